#include "engine/runform.h"

#include <QCoreApplication>
#include <memory>

#include "core/startup.h"
#include "engine/vxm.h"

int processingRunForm(const QString& runInput) {
  auto run = std::make_unique<t_vxm>(nullptr, runInput);
  // A run that ended while it was built asked to quit before any event loop
  // ran; that request is lost, so its end is taken from the run.
  if (run->hasEnded()) return run->exitCode();
  return QCoreApplication::exec();
}

void installProcessingRun() { setRunForm(&processingRunForm); }
