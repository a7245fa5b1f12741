#include "engine/runform.h"

#include <QCoreApplication>
#include <QPointer>

#include "core/startup.h"
#include "engine/vxm.h"

int processingRunForm(const QString& runInput) {
  // The run's status window may delete a killed run itself; what is left
  // of it when the loop returns is deleted here.
  QPointer<t_vxm> run = new t_vxm(nullptr, runInput);
  // A run that ended while it was built asked to quit before any event loop
  // ran; that request is lost, so its end is taken from the run.
  int code = 0;
  if (run->hasEnded() && !run->hasStatusWindow()) {
    code = run->exitCode();
  } else if (run->hasEnded()) {
    // Its window stays with the error blocks until the user closes it.
    code = run->exitCode();
    QCoreApplication::exec();
  } else {
    code = QCoreApplication::exec();
  }
  delete run.data();
  return code;
}

void installProcessingRun() { setRunForm(&processingRunForm); }
