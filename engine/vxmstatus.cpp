// The run's reports: the status (log, status window and status file) every
// five seconds and at the end, and the statistics of its scripts, PIDs and
// sessions. What the figures mean is runstatistics'; when a report is made
// is the run's.

#include "engine/vxm.h"

#include <QHash>
#include <QTimer>

#include "core/fileaccess/r_file.h"
#include "core/message.h"
#include "core/session.h"
#include "engine/vxmlog.h"

namespace {

QString dashes(int n) { return QString(n, QLatin1Char('-')) + QLatin1Char('\n'); }

}  // namespace

void t_vxm::writeStatusHeader() {
  if (!log) return;
  log->write(QStringLiteral(" Time                  Sess PID      Script   Option     Status\n") + dashes(80),
             t_vxmlog::kEntry);
}

void t_vxm::slotWriteStatus() {
  if (statusTimer && statusTimer->isActive()) statusTimer->stop();
  const QString heading = QStringLiteral("\nStatus of ") + pcfName + QStringLiteral(" at ") +
                          t_vxmlog::now().toString(Qt::TextDate) + QStringLiteral("\n\n");
  QString body;
  m_statusLines.resize(sessions.size());
  for (qsizetype i = 0; i < sessions.size(); ++i) {
    const t_session* s = sessions.at(i);
    const QString label = s->doySessionString(0);
    switch (s->state) {
      case t_session::Waiting:
        body += QStringLiteral("Session %1: waiting\n").arg(label);
        break;
      case t_session::Finished:
        body += QStringLiteral("Session %1: finished\n").arg(label);
        break;
      case t_session::Failed:
        body += QStringLiteral("Session %1: error\n").arg(label);
        break;
      case t_session::Running: {
        body += QStringLiteral("Session %1: running\n").arg(label);
        const int k = serverIndex(s);
        if (k < 0) break;
        body += statusLines(m_statusLines[i], servers.at(k)->scriptStatus());
        break;
      }
    }
  }
  if (log) log->write(heading + body, t_vxmlog::kStatus, 0);
  // Written at every status, with the time of writing: a file removed
  // meanwhile comes back, and its heading says how fresh it is.
  if (statusFile) {
    // A fresh buffer per write: a failed write must not pile its text in
    // front of the next one. The file is replaced whole, never half written.
    const QString name = statusFile->name();
    statusFile = std::make_unique<r_file>(name);
    statusFile->setOwnName(true);  // a generated name in a shared directory
    statusFile->setReportFailures(false);
    statusFile->open(QIODevice::WriteOnly | QIODevice::Text);
    statusFile->writeBlock((heading + body).toLatin1());
    if (statusFile->flush(false)) {
      m_statusFailed = false;
    } else if (!m_statusFailed) {
      // Once, not every five seconds; the run goes on.
      m_statusFailed = true;
      showMessage(QStringLiteral("Cannot write into file ") + name);
    }
  }
  if (statusTimer) statusTimer->start(5000);
}

const QString& t_vxm::statusLines(t_statusLines& cache, const QList<t_scriptStatus>& list) {
  bool sameScripts = list.size() == cache.scripts.size();
  for (qsizetype i = 0; sameScripts && i < list.size(); ++i)
    sameScripts = list.at(i).pid == cache.scripts.at(i).pid && list.at(i).subPid == cache.scripts.at(i).subPid;
  if (!sameScripts) {
    // The PIDs and their copies in one pass: a long list of copies must
    // not cost its square.
    cache.firsts.clear();
    cache.copies.clear();
    QHash<QString, qsizetype> group;
    for (qsizetype i = 0; i < list.size(); ++i) {
      const t_scriptStatus& st = list.at(i);
      auto it = group.find(st.pid);
      if (it == group.end()) {
        it = group.insert(st.pid, cache.firsts.size());
        cache.firsts.append(int(i));
        cache.copies.append(0);
      }
      if (st.subPid != QLatin1String("000")) ++cache.copies[it.value()];
    }
    cache.lines = QStringList();
    cache.lines.resize(cache.firsts.size());
  }
  bool changed = !sameScripts;
  for (qsizetype g = 0; g < cache.firsts.size(); ++g) {
    const t_scriptStatus& first = list.at(cache.firsts.at(g));
    if (sameScripts) {
      const t_scriptStatus& was = cache.scripts.at(cache.firsts.at(g));
      if (first.script == was.script && first.optDir == was.optDir && first.stateName == was.stateName) continue;
    }
    const int n = cache.copies.at(g);
    const QString state = n > 0 ? QStringLiteral("running") : first.stateName;
    QString line = QStringLiteral("  ") + first.pid + QLatin1Char(' ') + first.script.leftJustified(8) +
                   QLatin1Char(' ') + first.optDir.leftJustified(8) + QStringLiteral("    ") + state;
    if (state == QLatin1String("running")) line += QStringLiteral("   <");
    if (n > 0) line += QString::asprintf("      (%d remaining)", n);
    line += QLatin1Char('\n');
    cache.lines[g] = line;
    changed = true;
  }
  cache.scripts = list;
  if (changed) cache.text = cache.lines.join(QString());
  return cache.text;
}

qint64 t_vxm::runSeconds() const {
  // A fixed clock (tests) gives the run's time; otherwise the monotonic
  // timer, which a change of the system time does not disturb.
  if (t_vxmlog::clockFixed()) return qMax<qint64>(0, m_started.msecsTo(t_vxmlog::now()) / 1000);
  return startTime.elapsed() / 1000;
}

void t_vxm::addScriptStatistics(const t_scriptResult& script, bool failed, const QString& label) {
  t_pidstat& e = pidStats[script.pid];
  e.script = script.script;
  e.optionDirectory = script.optDir;
  ++e.count;
  e.elapsedSum += script.elapsed;
  e.programSum += script.timePgm;
  e.auxiliarySum += script.timeScript - script.timePgm;
  if (maxTime > 0) {
    // The PID's cumulative total, as intended: 30, 30 and 30 seconds of one
    // PID accumulate 30, 90 and 180.
    accumulatedTime += e.elapsedSum;
    if (accumulatedTime > maxTime) timeExpired = true;
  }
  if (e.maxSession.isEmpty() || e.maxElapsed < script.elapsed) {
    e.maxElapsed = script.elapsed;
    e.maxSession = label.size() > 6 ? label.mid(2) : label;
    e.maxPidSub = script.pid + QLatin1Char('_') + script.subPid;
  }
  if (script.rerunCount > 1) ++e.reruns;
  if (failed) ++e.errors;
}

void t_vxm::writeStatistics(int finished, int failed) {
  if (!log) return;
  log->write(dashes(80), t_vxmlog::kEntry);
  t_runFigures run;
  run.finished = finished;
  run.failed = failed;
  run.seconds = runSeconds();
  run.sessions = constSessions();
  run.pcfFile = pcfFile;
  run.pids = pidStats;
  run.cpuFile = cpuFile.get();
  log->write(runstatistics::report(run), t_vxmlog::kEntry);
}

QString t_vxm::sessionStatistics() const { return runstatistics::sessionSummary(constSessions()); }

QString t_vxm::pidStatistics() const { return runstatistics::pidTable(pcfFile, pidStats); }

QList<const t_session*> t_vxm::constSessions() const {
  return QList<const t_session*>(sessions.cbegin(), sessions.cend());
}
