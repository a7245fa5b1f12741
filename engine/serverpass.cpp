#include "engine/serverpass.h"

#include "core/cpufile.h"
#include "engine/scheduler.h"
#include "engine/script.h"
#include "engine/server.h"
#include "engine/vxmlog.h"

bool t_serverPass::run() {
  m_heldForOthers = false;
  m_waitsForCpu = false;
  m_waitsForPickGuard = false;
  t_scheduler& scheduler = m_server.m_scheduler;
  scheduler.buildIndex();
  scheduler.forgetAnswers();
  scheduler.beginWalk();
  t_walk walk;
  // In list order over the ready queue; scripts that join it behind the
  // current one are still looked at in this pass, as in a walk of the list.
  // The scripts held under a request that failed in this pass are passed
  // over: their visits would find it failing again, as no CPU was freed.
  int passedOver = -1;
  for (int i = scheduler.nextToVisit(-1, passedOver); i >= 0;
       i = scheduler.nextToVisit(i, passedOver)) {
    if (passedOver >= 0) passOverHeld(walk, passedOver);
    switch (visit(walk, i)) {
      case t_visit::Next:
        break;
      case t_visit::Restart:
        // A new pass from the start.
        i = -1;
        walk = t_walk();
        break;
      case t_visit::SessionEnded:
        return true;
    }
  }
  // Nothing left to do, also for a process control file without scripts.
  if (scheduler.allDone()) {
    m_server.finishSession(t_server::Done, true);
    return true;
  }
  return false;
}

void t_serverPass::passOverHeld(t_walk& walk, int passedOver) {
  // What the last of those visits would have left behind.
  const t_script* held = m_server.scripts.at(passedOver);
  walk.lastPid = held->pid();
  walk.lastRequest = held->cpuRequest();
  walk.haveLastRequest = true;
  m_waitsForCpu = true;
}

t_serverPass::t_visit t_serverPass::visit(t_walk& walk, int i) {
  t_script* s = m_server.scripts.at(i);
  if (s->state() == t_script::Finished) {
    // Nothing a finished script does in a pass; it comes back when reset.
    m_server.m_scheduler.dropReady(i);
    return t_visit::Next;
  }
  const bool copy = s->subPid().toInt() > 1;
  if (!mayGoOn(walk, i, copy)) return t_visit::Next;
  if (s->isSkipped()) return skipScript(s);
  if (s->singleton) {
    t_visit outcome = t_visit::Next;
    if (singletonWaits(s, i, outcome)) return outcome;
  }
  startOnFreeCpu(walk, i, copy);
  return t_visit::Next;
}

bool t_serverPass::mayGoOn(t_walk& walk, int i, bool copy) {
  const t_script* s = m_server.scripts.at(i);
  const QString p = s->pid();
  const bool follower = copy && p == walk.lastPid;
  if (!follower) {
    if (!m_server.canStartScript(i)) {
      // A waiting script waits under the predecessor that holds it back;
      // a parallel copy may follow its first one and is not parked.
      if (!copy && (s->state() == t_script::Waiting || s->state() == t_script::Skipped))
        m_server.m_scheduler.park(i);
      return false;
    }
    walk.lastPid = p;
    return true;
  }
  if (walk.haveLastRequest && s->value(QStringLiteral("REQ_CPU")) == walk.lastRequest) return false;
  // A follower copy that is not waiting keeps what it is doing.
  return s->state() == t_script::Waiting || s->state() == t_script::Skipped;
}

t_serverPass::t_visit t_serverPass::skipScript(t_script* s) {
  if (m_server.log)
    m_server.log->scriptMessage(s->variables, QStringLiteral("Script skipped"), t_vxmlog::kEntry);
  s->setFinished();
  m_server.m_scheduler.forgetAnswers();
  if (m_server.m_scheduler.allDone()) {
    m_server.finishSession(t_server::Done, true);
    return t_visit::SessionEnded;
  }
  return t_visit::Next;
}

bool t_serverPass::singletonWaits(t_script* s, int i, t_visit& outcome) {
  const t_sessionOptions& o = m_server.options;
  if (!o.firstSession) {
    if (i > 0) {
      m_server.finishSession(t_server::Done, true);
      outcome = t_visit::SessionEnded;
      return true;
    }
    if (o.parallel) {
      outcome = t_visit::Next;
      if (!m_server.m_firstSessionEnded) return true;
      if (m_server.log)
        m_server.log->scriptMessage(
            s->variables, QStringLiteral("First session ended without this singleton's end"),
            t_vxmlog::kEntry);
      m_server.scriptEnded(s, t_server::failedFinishLine(s));
      outcome = t_visit::SessionEnded;
      return true;
    }
    s->setFinished();
    m_server.m_scheduler.forgetAnswers();
    m_server.m_scheduler.beginWalk();
    outcome = t_visit::Restart;
    return true;
  }
  if (i > 0 && o.parallel && m_server.finishedOthers < o.sessionCount - 1) {
    m_heldForOthers = true;
    outcome = t_visit::Next;
    return true;
  }
  return false;
}

void t_serverPass::startOnFreeCpu(t_walk& walk, int i, bool copy) {
  t_script* s = m_server.scripts.at(i);
  const QString r = s->value(QStringLiteral("REQ_CPU"));
  if (walk.haveLastRequest && r == walk.lastRequest) {
    logCpuWait(s, r);
    holdForCpu(i, s, r, copy);
    return;
  }
  // A restarted or reset script gives back the CPU of its earlier launch
  // before it asks for one again.
  s->releaseLock();
  QString cpu;
  QString command;
  int timeout = 0;
  // The counts of this pass's read say when every place is taken: no pick
  // guard and no new read for a look that cannot succeed.
  t_cpufile* const file = m_server.cpuFile;
  if (!file || !file->hasFreeCpu(r) || !file->findFreeCpu(s->jobId(), r, cpu, command, timeout) ||
      cpu.isEmpty()) {
    if (file && file->passFindsGuardHeld()) {
      // No answer about the CPUs at all: the script is not held under its
      // request, and its wait is not one for a CPU.
      m_waitsForPickGuard = true;
      return;
    }
    walk.lastRequest = r;
    walk.haveLastRequest = true;
    m_server.m_scheduler.requestFailed(r);
    logCpuWait(s, r);
    holdForCpu(i, s, r, copy);
    logNoCpu(s, r);
    return;
  }
  s->setLockHeld(true);
  s->setCpuWaitLogged(false);
  // Its lock is taken: other processes may pick while the client starts.
  file->releasePassGuard();
  s->start(cpu, command, timeout);
}

void t_serverPass::logNoCpu(t_script* s, const QString& request) {
  t_cpufile* const file = m_server.cpuFile;
  t_vxmlog* const log = m_server.log;
  if (!log || !file) return;
  // Locks a killed run left behind would keep this wait for ever.
  for (const QString& note : file->takeDeadLockNotes(request))
    log->scriptMessage(s->variables, note, t_vxmlog::kEntry);
  const QString why = file->takeLockFailure();
  if (!why.isEmpty()) log->scriptMessage(s->variables, why, t_vxmlog::kEntry);
}

void t_serverPass::logCpuWait(t_script* s, const QString& request) {
  m_waitsForCpu = true;
  // Once when the wait begins, not at every pass: a wide fan-out would
  // write the square of its scripts otherwise.
  if (s->cpuWaitLogged(request)) return;
  s->setCpuWaitLogged(true, request);
  if (m_server.log)
    m_server.log->scriptMessage(s->variables, QStringLiteral("Waiting for CPU: ") + request,
                                t_vxmlog::kEntry);
}

void t_serverPass::holdForCpu(int index, const t_script* s, const QString& request, bool copy) {
  // A parallel copy follows its first one and a singleton waits for the
  // other sessions: their visits do more than ask for a CPU. A restarted
  // script still holds the lock its next visit gives back.
  if (copy || s->singleton || s->state() != t_script::Waiting || s->holdsLock()) return;
  m_server.m_scheduler.holdForCpu(index, request);
}
