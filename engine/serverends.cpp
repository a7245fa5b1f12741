// The session server's handling of a script's end: its finish line or the
// loss of its client, its statistics, GOTO jumps and parallel copies.

#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include "core/cpufile.h"
#include "core/fileaccess/r_file.h"
#include "core/session.h"
#include "core/utils.h"
#include "engine/connectionintake.h"
#include "engine/script.h"
#include "engine/server.h"
#include "engine/vxm.h"
#include "engine/vxmlog.h"

// sender() is the object that emitted the signal; qobject_cast gives null when that object is no
// t_script or the slot is called directly, and scriptFinishedBy then takes the null path and finds
// the script from the line.
void t_server::slotScriptFinished(QString line) {
  scriptFinishedBy(qobject_cast<t_script*>(sender()), line);
}

// Two routes: a script of this server ends at once by its pointer; anything else (null, or a
// script not in this server's list) is queued and looked up by the line's PID.
void t_server::scriptFinishedBy(t_script* script, const QString& line) {
  if (script && scripts.contains(script)) {
    // The connection decides which script ends, whatever the line names.
    const QString pid = assignmentValue(line, QStringLiteral("PID"));
    const QString subPid = assignmentValue(line, QStringLiteral("SUB_PID"));
    // An empty SUB_PID is not a mismatch. For example, PID=A with no SUB_PID matches A_002
    // silently, while PID=B logs the message and A_002 ends all the same.
    if (pid != script->pid() || (!subPid.isEmpty() && subPid != script->subPid())) {
      if (log)
        log->scriptMessage(script->variables,
                           QStringLiteral("Finish line names ") + pid + QLatin1Char('_') + subPid +
                               QStringLiteral(": it ends the script of its connection, ") +
                               script->pid() + QLatin1Char('_') + script->subPid(),
                           t_vxmlog::kEntry);
    }
    // The pointer, not the line, picks the script, so scriptEnded finds it by its index.
    scriptEnded(script, line);
    return;
  }
  // A line relayed from another server is handled after the relaying
  // server's own handling has returned.
  QPointer<t_server> self(this);
  // The queued lambda holds a QPointer, so a server deleted before the queue runs turns the call
  // into nothing.
  QMetaObject::invokeMethod(
      this,
      [self, line] {
        if (self) self->scriptEnded(nullptr, line);
      },
      Qt::QueuedConnection);
}

void t_server::scriptEnded(t_script* s, const QString& line) {
  // A server that no longer takes connections ignores every finish line.
  if (!takesConnections()) return;
  // The index is rebuilt first because removeScript invalidates it when the list shifts.
  m_scheduler.buildIndex();
  const int i = s ? m_scheduler.indexOf(s) : findScriptOfLine(line);
  // A line that names no script of this server is dropped without a message.
  if (i < 0) return;
  s = scripts.at(i);
  s->setFinished();
  // The CPU lock is given back before any of the steps below can end the session and return early.
  s->releaseLock();
  bool continued = false;
  const bool failed = endFailed(s, line, continued);
  if (s->singleton) {
    endSingleton(line, failed);
    // The singleton's relay can end this session; then nothing more is done here.
    if (hasEnded()) return;
  }
  // Statistics are added before logEnd, so a failed script is counted even though logEnd ends the
  // session.
  addScriptStatistics(s, failed);
  // Both logEnd and jumpAfter return false once they have ended the session with Error.
  if (!logEnd(s, failed, continued)) return;
  if (!jumpAfter(s, i, line)) return;
  // SLAVE names the PID of a parallel group that is expanded after this script has ended.
  const QString slave = s->value(QStringLiteral("SLAVE"));
  if (!slave.isEmpty()) {
    if (log)
      log->serverMessage(this, QStringLiteral("Initialize parallel script ") + slave,
                         t_vxmlog::kEntry);
    expandParallel(slave, line);
    if (hasEnded()) return;
  }
  retireParallelCopy(s);
  // Another pass is started while any script is left; otherwise the session ends Done.
  if (!m_scheduler.allDone())
    slotStartScripts();
  else
    finishSession(Done, true);
}

bool t_server::endFailed(const t_script* s, const QString& line, bool& continued) {
  // A missing or non-numeric STATUS reads as 0, which counts as success. With STATUS=1 and
  // continueOnError, continued becomes true, the result is false, and the log says "not OK but
  // continue".
  const bool failed = assignmentValue(line, QStringLiteral("STATUS")).toInt() != 0;
  continued = failed && s->continueOnError();
  return failed && !continued;
}

// Scripts are released only on failure, but the line is relayed to the waiting sessions in every
// case.
void t_server::endSingleton(const QString& line, bool failed) {
  if (failed) {
    // Scripts whose clients still run keep their CPUs until they end.
    for (t_script* o : std::as_const(scripts)) {
      if (o->isRunning()) continue;
      o->setFinished();
      o->releaseLock();
    }
  }
  emit singletonFinished(line);
}

// The checks run in this order: the script's own failure, the expired time, then an Error status
// the server already holds. Each one ends the session and returns false.
bool t_server::logEnd(const t_script* s, bool failed, bool continued) {
  if (failed) {
    if (log)
      log->scriptMessage(s->variables, QStringLiteral("Script finished  ERROR"), t_vxmlog::kEntry);
    finishSession(Error, true);
    return false;
  }
  if (vxm && vxm->timeExpired) {
    if (log)
      log->scriptMessage(s->variables, QStringLiteral("Script finished - Time Expired"),
                         t_vxmlog::kEntry);
    finishSession(Error, true);
    return false;
  }
  if (log)
    log->scriptMessage(s->variables,
                       continued ? QStringLiteral("Script finished not OK but continue")
                                 : QStringLiteral("Script finished  OK"),
                       t_vxmlog::kEntry);
  if (status == Error) {
    finishSession(Error, true);
    return false;
  }
  return true;
}

bool t_server::jumpAfter(const t_script* s, int i, const QString& line) {
  // The separator is a space, an ampersand and an optional space, so both "A & B" and "A &B" give
  // A and B.
  static const QRegularExpression prtSplit(QStringLiteral(" & ?"));
  const QStringList prt =
      assignmentValue(line, QStringLiteral("PRT_FILE_CONTENT")).split(prtSplit, Qt::SkipEmptyParts);
  const QString target = s->jumpTarget(prt);
  if (target.isEmpty()) return true;
  const int j = findScript(target, QString());
  if (j < 0) {
    if (log) log->serverMessage(this, QStringLiteral("Cannot jump to ") + target, t_vxmlog::kError);
    finishSession(Error, true);
    return false;
  }
  // For a jump forwards from i=2 to j=5, scripts 3 and 4 are skipped if waiting and the target
  // itself runs. For a jump backwards from i=5 to j=2, scripts 2 to 5 are reset; a jump to itself
  // (j==i) takes this branch as well.
  if (j > i) {
    if (log)
      log->serverMessage(this, QStringLiteral("Jump forwards to ") + target, t_vxmlog::kEntry);
    for (int k = i + 1; k < j; ++k) scripts.at(k)->skipIfWaiting();
  } else {
    if (log)
      log->serverMessage(this, QStringLiteral("Jump backwards to ") + target, t_vxmlog::kEntry);
    for (int k = j; k <= i; ++k) scripts.at(k)->resetState();
  }
  return true;
}

// The first copy, 001, goes back to 000 so that a later expansion of the group can find it again.
// Copies 002 and higher are removed, and a script that was never expanded (000) stays.
void t_server::retireParallelCopy(t_script* s) {
  if (s->subPid() == QLatin1String("001"))
    s->setValue(QStringLiteral("SUB_PID"), QStringLiteral("000"));
  else if (s->subPid() != QLatin1String("000"))
    removeScript(int(scripts.indexOf(s)));
}

void t_server::addScriptStatistics(t_script* s, bool failed) {
  QString label;
  // The figures are taken once, and that one value goes to the session and to the CPU file.
  const t_scriptFigures fig = s->figures();
  if (session) session->addScriptStatistics(fig, failed, label);
  if (vxm) vxm->addScriptStatistics(s, failed, label);
  if (cpuFile) cpuFile->addStatistics(fig, label);
}

void t_server::expandParallel(const QString& slavePid, const QString& line) {
  // Only the group's head at 000 can be expanded. A head that is already at 001 is not found, and
  // the peer is told the options are wrong.
  const int j = findScript(slavePid, QStringLiteral("000"));
  if (j < 0) {
    m_intake->peerMessage(QStringLiteral("Wrong Parallel Options"));
    return;
  }
  static const QRegularExpression split(QStringLiteral("\\s*&\\s*"));
  const QStringList items = assignmentValue(line, QStringLiteral("CONTROL_FILE_CONTENT"))
                                .split(split, Qt::SkipEmptyParts);
  t_script* m = scripts.at(j);
  // An empty list finishes the head, so it does not start without a line of its own.
  if (items.isEmpty()) {
    m_intake->peerMessage(QStringLiteral("Empty list of parallel scripts"));
    m->setFinished();
    return;
  }
  if (items.size() > maxParallelCopies) {
    if (log)
      log->scriptMessage(m->variables,
                         QString::asprintf("Too many parallel scripts: %d (at most %d)",
                                           int(items.size()), maxParallelCopies),
                         t_vxmlog::kError);
    m->setFinished();
    finishSession(Error, true);
    return;
  }
  // The first item stays with the head, which becomes 001.
  m->setValue(QStringLiteral("CONTROL_FILE_LINE"), items.first());
  m->setValue(QStringLiteral("SUB_PID"), QStringLiteral("001"));
  // A skipped head gets its line, but no copies are made.
  if (m->isSkipped()) return;
  for (int k = 1; k < items.size(); ++k) {
    QMap<QString, QString> v = m->variables;
    v.insert(QStringLiteral("CONTROL_FILE_LINE"), items.at(k));
    // Copies are numbered from 002: k=1 gives "002" and k=9 gives "010". Each one starts from the
    // head's variables and its start count.
    v.insert(QStringLiteral("SUB_PID"), QString::asprintf("%3.3d", k + 1));
    t_script* c = addScript(v, m->ownCampaign);
    c->startCount = m->startCount;
  }
}

void t_server::removeScript(int index) {
  // An index out of range, including -1 from indexOf, does nothing.
  if (index < 0 || index >= scripts.size()) return;
  t_script* s = scripts.takeAt(index);
  // The list has shifted, so the scheduler's indices no longer hold.
  m_scheduler.invalidate();
  // This drops every connection from the script to the server; the one made just below is made
  // afterwards and so stays.
  s->disconnect(this);
  // Its client may still be on its way out: the script goes when it has.
  if (s->clientProcessRunning()) {
    m_retired.append(s);
    connect(s, &t_script::clientProcessEnded, this, [this, s] {
      // removeOne is true only once, so the script is scheduled for deletion only once.
      if (m_retired.removeOne(s)) s->deleteLater();
      if (m_phase >= t_phase::TearingDown) completeEnd();
    });
  } else {
    s->deleteLater();
  }
}

// ---------------------------------------------------------------- clients

void t_server::clientLostBy(t_script* s) {
  // The loss is ignored for scripts of other servers, after the session's end, and for scripts
  // that are not running, for example one already finished by its line.
  if (!s || !scripts.contains(s) || hasEnded() || !s->isRunning()) return;
  if (fileExists(s->restartFileName())) {
    // The client asked for a restart: the next pass starts it again.
    schedulePass();
    return;
  }
  endLostScript(s, s->cpuName + QStringLiteral(": client ended without finishing"));
}

void t_server::endLostScript(t_script* s, const QString& text) {
  // The timer is stopped so that its timeout cannot end the script a second time.
  if (s->timeoutTimer->isActive()) s->timeoutTimer->stop();
  s->setFinished();
  if (log && !text.isEmpty()) log->scriptMessage(s->variables, text, t_vxmlog::kError);
  s->releaseLock();
  relayFailedSingleton(s);
  // The lost script counts as failed, and the whole session ends with Error.
  addScriptStatistics(s, true);
  finishSession(Error, true);
}

void t_server::relayFailedSingleton(const t_script* s) {
  // However the first session's singleton ended, the later sessions that
  // wait for it go on: as after a failed finish line.
  if (!s->singleton || !options.firstSession) return;
  emit singletonFinished(failedFinishLine(s));
}

QString t_server::failedFinishLine(const t_script* s) {
  // The line has the same form as a client's finish line. STATUS=1 makes endFailed report a
  // failure, for example "MESSAGE=FINISHED && PID=X && SUB_PID=000 && STATUS=1".
  return QStringLiteral("MESSAGE=FINISHED && PID=") + s->pid() + QStringLiteral(" && SUB_PID=") +
         s->subPid() + QStringLiteral(" && STATUS=1");
}

void t_server::firstSessionEnded() {
  // This acts only in later sessions and only once. The flag set here lets the pass's
  // singletonWaits end the parallel singleton at index 0 with a failed finish line, instead of
  // leaving it waiting.
  if (options.firstSession || m_firstSessionEnded) return;
  m_firstSessionEnded = true;
  // The pass ends the singleton that waits; a jump back to it later ends
  // it the same way.
  slotStartScripts();
}
