#include "engine/runform.h"

#include <QCoreApplication>
#include <QPointer>

#include "core/startup.h"
#include "engine/runsignals.h"
#include "engine/vxm.h"

int processingRunForm(const QString& runInput) {
  // A stop signal leaves every event loop; the run is then stopped here,
  // outside of any of its calls, and the process ends with the signal's
  // code. Installed before the run is built: a signal while it is built
  // waits for the end of the construction.
  t_stopSignals stopSignals;
  QObject::connect(&stopSignals, &t_stopSignals::stopRequested, [](int signalNumber) {
    QCoreApplication::exit(t_stopSignals::exitCode(signalNumber));
  });
  // The run's status window may delete a killed run itself; what is left
  // of it when the loop returns is deleted here.
  QPointer<t_vxm> run = new t_vxm(nullptr, runInput);
  // A run that ended while it was built asked to quit before any event loop
  // ran; that request is lost, so its end is taken from the run.
  int code = 0;
  if (run->hasEnded() && !run->hasStatusWindow()) {
    code = run->exitCode();
  } else if (stopSignals.caught()) {
    // A signal while the run was built: it is stopped below.
  } else if (run->hasEnded()) {
    // Its window stays with the error blocks until the user closes it.
    code = run->exitCode();
    QCoreApplication::exec();
  } else {
    code = QCoreApplication::exec();
  }
  // The loop's own code may have been replaced by a later quit (a question
  // box that was open): the signal decides.
  if (const int signalNumber = stopSignals.caught()) {
    if (run) run->stop(t_stopSignals::name(signalNumber));
    code = t_stopSignals::exitCode(signalNumber);
  }
  delete run.data();
  return code;
}

void installProcessingRun() { setRunForm(&processingRunForm); }
