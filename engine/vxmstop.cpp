// The stop of a run from outside (a signal to the process, the status
// window's Kill): kept apart from the run's own course in vxm.cpp.
#include "core/session.h"
#include "core/utils.h"
#include "engine/vxm.h"
#include "engine/vxmlog.h"

void t_vxm::stop(const QString& reason) {
  if (m_ended || m_finishing) return;
  const QDateTime now = t_vxmlog::now();
  for (t_session* s : std::as_const(sessions)) {
    if (s->state != t_session::Running) continue;
    s->state = t_session::Failed;
    if (!s->statistics_.end.isValid()) s->statistics_.end = now;
    if (!log) continue;
    // The line in the run's course, the block for the error view.
    const QString text = QStringLiteral("Session stopped by ") + reason;
    log->serverMessage(s, stripExtension(pcfName), false, text, t_vxmlog::kEntry);
    log->serverMessage(s, stripExtension(pcfName), false, text, t_vxmlog::kError);
  }
  // Deleted here, not later: the process ends right after this, and a
  // server's end is what stops its clients and gives back their CPU locks
  // while the CPU file is still there. No server is inside a call now: the
  // stop runs from the top of the event loop, or after it.
  deleteServers();
  endWithStatistics(countSessions());
}
