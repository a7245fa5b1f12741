#include "engine/vxm.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "core/cpufile.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/message.h"
#include "core/session.h"
#include "core/utils.h"
#include "engine/server.h"
#include "engine/vxminp.h"
#include "engine/vxmlog.h"

namespace {

t_serverFactory& serverFactory() {
  static t_serverFactory factory;
  return factory;
}

// Restores a flag however the block is left.
class t_flagScope {
 public:
  t_flagScope(bool& flag, bool value) : m_flag(flag), m_was(flag) { m_flag = value; }
  ~t_flagScope() { m_flag = m_was; }

 private:
  bool& m_flag;
  bool m_was;
};

}  // namespace

t_vxm::t_vxm(QObject* parent, const QString& inputFile) : QObject(parent) {
  startTime.start();
  m_started = t_vxmlog::now();
  statusTimer = new QTimer(this);
  statusTimer->setSingleShot(true);
  connect(statusTimer, &QTimer::timeout, this, &t_vxm::slotWriteStatus);
  const bool wasEvaluating = g_initmenu.evaluating;
  g_initmenu.evaluating = true;
  m_constructing = true;
  try {
    construct(inputFile);
  } catch (const QString& text) {
    g_initmenu.evaluating = wasEvaluating;
    showMessage(text, false);
    endDuringConstruction(0);
  }
  g_initmenu.evaluating = wasEvaluating;
  m_constructing = false;
}

void t_vxm::kill() {
  if (m_ended) return;
  m_ended = true;
  if (statusTimer) statusTimer->stop();
  deleteServers();
  removeScratchCopies();
}

void t_vxm::deleteServers() {
  // The servers stop their clients and free their CPUs as they go.
  for (t_runServer* s : std::as_const(servers)) m_retired.append(s);
  servers.clear();
  m_serverSession.clear();
  for (const QPointer<t_runServer>& s : std::as_const(m_retired)) delete s.data();
  m_retired.clear();
}

t_vxm::~t_vxm() {
  kill();
  // Whatever is still held: a run killed before its end, or one that ended
  // with servers waiting for deferred deletion. The servers go first: they
  // use the sessions, the log and the CPU file as they end.
  deleteServers();
  releaseRunParts();
}

void t_vxm::construct(const QString& inputFile) {
  inputCopy = g_initmenu.keyPath(QStringLiteral("PTH_SCR")) + baseFileName(inputFile, false) +
              QLatin1Char('_') + g_initmenu.uniqueId();
  // Scratch copies under generated names: no link of another user followed.
  copyFile(inputFile, inputCopy, localfile::t_links::OwnOnly);
  t_vxminp input(inputCopy, false);
  input.evaluate(true);

  pcfFile = input.keyValue(QStringLiteral("PCF_FILE"));
  pcfName = baseFileName(pcfFile, false);

  // Only reprocessing mode reads the campaign-creation copy; a menu
  // without that file runs all else.
  const QString newcamp = g_initmenu.keyValue(QStringLiteral("NEWCAMP_INP"));
  if (!newcamp.isEmpty()) {
    newcampCopy = g_initmenu.keyPath(QStringLiteral("PTH_SCR")) + baseFileName(newcamp, false) +
                  QLatin1Char('_') + g_initmenu.uniqueId();
    copyFile(newcamp, newcampCopy, localfile::t_links::OwnOnly);
  }

  const QString cpuName = input.keyValue(QStringLiteral("CPU_FILE"));
  std::unique_ptr<t_cpufile> checkCpu = std::make_unique<t_cpufile>(cpuName);
  if (!checkCpu->valid) {
    endDuringConstruction(1);
    return;
  }

  maxTime = input.keyValue(QStringLiteral("VXM_MAXTIME")).toInt();

  const int n = readMode(input);

  if (mode != Super) {
    cpuFile = std::make_unique<t_cpufile>(cpuName);
    if (!cpuFile->valid) {
      endDuringConstruction(1);
      return;
    }
  }

  errorLimit = input.keyValue(QStringLiteral("NEXTSESS")).toInt();
  buildSessions(input, n);

  if (mode == Super) {
    input.superMode = true;
    // The servers run the process control file the prefixed key names:
    // status and statistics name that one.
    pcfFile = input.keyValue(QStringLiteral("PCF_FILE"));
    pcfName = baseFileName(pcfFile, false);
  }
  if (checkCpu->isPcfSuspended(pcfName)) showMessage(QStringLiteral("PCF ") + pcfName + QStringLiteral(" suspended"));

  openLogAndStatus(input);

  writeStatusHeader();
  scheduleSessions();
  if (!m_ended) slotWriteStatus();
}

int t_vxm::readMode(const t_vxminp& input) {
  int n = input.keyValue(QStringLiteral("NUM_SESS")).toInt();
  if (n == 0) n = 1;
  mode = OneAfterAnother;
  if (std::abs(qint64(n)) < 2 || input.keyValue(QStringLiteral("SUPERVXM")) != QLatin1String("1"))
    return n;
  if (input.keyValue(QStringLiteral("RADIO_P")) == QLatin1String("1")) {
    mode = Parallel;
    maxSessions = input.keyValue(QStringLiteral("MAXSESS")).toInt();
    reprMode = input.keyValue(QStringLiteral("REPR_MODE")) == QLatin1String("1");
    return n;
  }
  mode = Super;
  return 1;
}

void t_vxm::buildSessions(const t_vxminp& input, int n) {
  // A negative step would never reach the end: it counts as its size.
  qint64 m = std::abs(qint64(input.keyValue(QStringLiteral("MODULO_SESS")).toInt()));
  if (m == 0) m = 1;
  const QString year = input.keyValue(QStringLiteral("YEAR"));
  const QString sessionId = input.keyValue(QStringLiteral("SESSION"));
  const qint64 count = std::abs(qint64(n));
  for (qint64 o = 0; o < count; o += m) {
    const int offset = int(n < 0 ? -o : o);
    m_sessionStore.push_back(std::make_unique<t_session>(year, sessionId, offset));
    sessions.append(m_sessionStore.back().get());
    m_offsets.append(offset);
  }
}

void t_vxm::openLogAndStatus(const t_vxminp& input) {
  const QString out = input.keyValue(QStringLiteral("SYSOUT"));
  const QString err = input.keyValue(QStringLiteral("ERRMRG")) == QLatin1String("1")
                          ? QString()
                          : input.keyValue(QStringLiteral("SYSERR"));
  log = std::make_unique<t_vxmlog>(
      parent(),
      QStringLiteral("VXM Server: ") +
          baseFileName(input.keyValue(QStringLiteral("PCF_FILE")), false),
      out, err, this);
  m_hasView = log->view() != nullptr;

  const QString status =
      input.keyValue(mode == Super ? QStringLiteral("S_STATUS") : QStringLiteral("STATUS"));
  if (!status.isEmpty()) statusFile = std::make_unique<r_file>(expandSystemVariables(status));
}

void t_vxm::endDuringConstruction(int code) {
  if (m_ended) {
    // A run that finished while it was built keeps its code (0) unless the
    // construction failed after that.
    m_exitCode = code;
    return;
  }
  m_ended = true;
  m_exitCode = code;
  if (statusTimer) statusTimer->stop();
  releaseRunParts();
  removeScratchCopies();
}

void t_vxm::releaseRunParts() {
  for (t_runServer* s : std::as_const(servers)) {
    m_retired.append(s);
    s->deleteLater();
  }
  servers.clear();
  m_serverSession.clear();
  // Servers awaiting their deferred deletion still point at their sessions,
  // which the store keeps.
  sessions.clear();
  log.reset();
  cpuFile.reset();
  statusFile.reset();
}

void t_vxm::removeScratchCopies() {
  if (!inputCopy.isEmpty()) r_file(expandSystemVariables(inputCopy)).remove();
  if (!newcampCopy.isEmpty()) r_file(expandSystemVariables(newcampCopy)).remove();
}

t_runServer* t_vxm::firstSessionServer() const {
  if (sessions.isEmpty()) return nullptr;
  const int k = serverIndex(sessions.first());
  return k < 0 ? nullptr : servers.at(k);
}

void t_vxm::tellFirstServer(const t_session* session) {
  if (sessions.isEmpty() || session == sessions.first() || m_toldFirst.contains(session)) return;
  m_toldFirst.insert(session);
  if (t_runServer* first = firstSessionServer()) first->otherSessionEnded(t_server::Error);
}

t_vxm::t_sessionCounts t_vxm::countSessions() const {
  t_sessionCounts n;
  for (const t_session* s : sessions) {
    switch (s->state) {
      case t_session::Waiting:
        ++n.waiting;
        break;
      case t_session::Running:
        ++n.running;
        break;
      case t_session::Finished:
        ++n.finished;
        break;
      case t_session::Failed:
        ++n.failed;
        break;
    }
  }
  return n;
}

void t_vxm::scheduleSessions() {
  if (m_ended) return;
  // A pass asked for while one runs (a session that ended while it was
  // started) is taken up by the running pass: no nesting, no recursion.
  if (m_scheduling) {
    m_rescheduled = true;
    return;
  }
  t_flagScope scope(m_scheduling, true);
  do {
    m_rescheduled = false;
    const t_sessionCounts n = countSessions();
    if (n.waiting + n.running == 0) {
      endWithStatistics(n);
      return;
    }
    if (n.failed > errorLimit) {
      if (!tellFirstOfWaitingSessions()) return;
      if (m_rescheduled) continue;
      if (countSessions().running == 0) endWithStatistics(n);
      return;
    }
    startWaitingSessions();
  } while (m_rescheduled && !m_ended);
}

void t_vxm::endWithStatistics(const t_sessionCounts& n) {
  writeStatistics(n.finished, n.failed);
  finish();
}

bool t_vxm::tellFirstOfWaitingSessions() {
  for (const t_session* s : std::as_const(sessions)) {
    if (s->state == t_session::Waiting) tellFirstServer(s);
    if (m_ended) return false;
  }
  return true;
}

void t_vxm::startWaitingSessions() {
  for (int i = 0; i < sessions.size() && !m_ended; ++i) {
    if (sessions.at(i)->state != t_session::Waiting) continue;
    if (!roomForAnotherSession()) break;
    startSession(i);
    if (mode != Parallel) {
      // One session at a time: the next comes with the next pass.
      if (sessions.value(i) && sessions.at(i)->state != t_session::Running) m_rescheduled = true;
      break;
    }
  }
}

bool t_vxm::roomForAnotherSession() const {
  if (mode == Parallel) {
    if (maxSessions > 0 && occupyingCount() >= maxSessions) return false;
  } else if (countSessions().running > 0) {
    return false;
  }
  return countSessions().failed <= errorLimit;
}

int t_vxm::occupyingCount() const {
  int r = 0;
  for (const t_runServer* server : std::as_const(servers)) {
    const t_session* s = m_serverSession.value(server);
    if (s && s->state == t_session::Running && !server->waitsForOtherSessions()) ++r;
  }
  return r;
}

bool t_vxm::sessionUsable(int index) {
  t_session* s = sessions.at(index);
  QString why;
  if (!s->found)
    why = QStringLiteral("Session not found in the session table");
  else if (s->index < 0 || s->doyString(0).trimmed().isEmpty())
    why = QStringLiteral("Session offset %1 outside the session table").arg(m_offsets.value(index));
  if (why.isEmpty()) return true;
  if (log) log->serverMessage(s, stripExtension(pcfName), false, why, t_vxmlog::kError);
  return false;
}

t_runServer* t_vxm::makeServer(int index) {
  t_session* session = sessions.at(index);
  t_serverArgs args;
  args.run = this;
  args.inputCopy = inputCopy;
  args.cpuFile = mode == Super ? nullptr : cpuFile.get();
  args.session = session;
  args.log = log.get();
  args.superMode = mode == Super;
  args.firstSession = index == 0;
  args.sessionCount = int(sessions.size());
  // Without a limit every session runs beside the others.
  args.parallel = mode == Parallel && (maxSessions <= 0 || index < maxSessions);
  args.reprMode = reprMode;
  const t_serverFactory& factory = serverFactory() ? serverFactory() : defaultServerFactory();
  try {
    return factory ? factory(args) : nullptr;
  } catch (const QString& text) {
    // During the construction the text ends the run there; later it
    // fails this session only (it must not pass a signal emission).
    if (m_constructing) {
      session->state = t_session::Failed;
      throw;
    }
    showMessage(text, false);
    return nullptr;
  }
}

void t_vxm::startSession(int index) {
  t_session* session = sessions.at(index);
  t_runServer* server = sessionUsable(index) ? makeServer(index) : nullptr;
  if (!server) {
    session->state = t_session::Failed;
    tellFirstServer(session);
    if (index == 0) firstSessionOver();
    scheduleSessions();
    return;
  }
  server->setParent(this);
  servers.append(server);
  m_serverSession.insert(server, session);
  if (index == 0) {
    connect(server, &t_runServer::singletonFinished, this, [this](const QString& line) { m_singletonLines.append(line); });
  } else if (t_runServer* first = firstSessionServer()) {
    connect(first, &t_runServer::singletonFinished, server, &t_runServer::slotScriptFinished);
    connect(server, &t_runServer::serverFinished, first, &t_runServer::slotStartTail);
  }
  if (server->serverStatus() != t_server::New) {
    session->state = t_session::Failed;
    tellFirstServer(session);
    slotServerFinished(session);
    return;
  }
  session->state = t_session::Running;
  connect(server, &t_runServer::serverFinished, this, &t_vxm::slotServerFinished);
  // A first session that only waits for the others frees its place.
  connect(server, &t_runServer::waitingForOtherSessions, this, &t_vxm::scheduleSessions, Qt::QueuedConnection);
  const bool parallel = mode == Parallel && (maxSessions <= 0 || index < maxSessions);
  server->run();
  // A parallel session waits at its first singleton for the first
  // session's: what that session did before this one started counts too.
  if (index == 0 || !parallel || m_ended || serverIndex(session) < 0) return;
  for (const QString& line : std::as_const(m_singletonLines)) server->slotScriptFinished(line);
  if (m_firstOver) server->firstSessionEnded();
}

void t_vxm::firstSessionOver() {
  if (m_firstOver) return;
  m_firstOver = true;
  for (t_runServer* s : std::as_const(servers))
    if (m_serverSession.value(s) != sessions.value(0)) s->firstSessionEnded();
}

int t_vxm::serverIndex(const t_session* session) const {
  for (int i = 0; i < servers.size(); ++i) {
    if (m_serverSession.value(servers.at(i)) == session) return i;
  }
  return -1;
}

void t_vxm::slotServerFinished(const t_session* session) {
  if (m_ended) return;
  int at = -1;
  for (int i = 0; i < sessions.size(); ++i) {
    if (sessions.at(i) == session) at = i;
  }
  if (at < 0) {
    showMessage(QStringLiteral("vxm: session not found"));
    finish();
    return;
  }
  const int k = serverIndex(session);
  if (k < 0) {
    showMessage(QStringLiteral("vxm: server not found"));
    finish();
    return;
  }
  t_runServer* server = servers.takeAt(k);
  m_serverSession.remove(server);
  sessions.at(at)->state =
      server->serverStatus() == t_server::Error ? t_session::Failed : t_session::Finished;
  // The server may still be inside its emission.
  m_retired.append(server);
  server->deleteLater();
  if (at == 0) firstSessionOver();
  if (m_ended) return;
  scheduleSessions();
}

void t_vxm::finish() {
  if (m_finishing) return;
  m_finishing = true;
  slotWriteStatus();
  delete statusTimer;
  statusTimer = nullptr;
  releaseRunParts();
  m_ended = true;
  m_exitCode = 0;
  // A status window keeps the process; without one nothing would end it.
  if (g_initmenu.batchMode != t_initmenu::kWindows || !m_hasView) QCoreApplication::quit();
  removeScratchCopies();
}

void t_vxm::setServerFactory(t_serverFactory factory) { serverFactory() = std::move(factory); }

t_serverFactory t_vxm::defaultServerFactory() { return engineServerFactory(); }

