/*
 * Runs one session's server: it wires the listener, timers and scripts, runs scheduling passes
 * under one read of the CPU file, and ends the session in phases. Poll and guard timers, queued
 * calls and peer wakes all lead to slotStartScripts, which runs a pass unless the session is
 * ending. finishSession moves the phase from Open to Ending and waits until no script runs.
 * tearDown then closes the listener, stops the clients that are not done and starts a grace timer.
 * completeEnd runs again at each client process end, and finishes only once no client process of a
 * current or retired script is alive. Servers that share a CPU file find each other through a
 * process-wide registry and wake each other when a CPU is given back.
 */
#include "engine/server.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/cpufile.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/session.h"
#include "core/utils.h"
#include "engine/campaignarchive.h"
#include "engine/connectionintake.h"
#include "engine/pcffile.h"
#include "engine/scheduler.h"
#include "engine/script.h"
#include "engine/vxm.h"
#include "engine/vxminp.h"
#include "engine/vxmlog.h"

namespace {

// The servers of each CPU file in this process: those of one run share
// the run's.
QHash<const t_cpufile*, QList<t_server*>>& cpuPeers() {
  // Process-wide map keyed by CPU file pointer: a server enters it in setUp and leaves it in its
  // destructor, and an emptied list is erased.
  static QHash<const t_cpufile*, QList<t_server*>> peers;
  return peers;
}

}  // namespace

// When init() does not report Prepared, the constructor returns early, and the poll interval and
// DEBUG flag keep their defaults.
t_server::t_server(t_vxm* vxm_, const QString& inputFileName, t_cpufile* cpuFile_,
                   t_session* session_, t_vxmlog* log_, const t_sessionOptions& o)
    : QObject(nullptr), vxm(vxm_), cpuFile(cpuFile_), log(log_), session(session_), options(o) {
  setUp();
  inputFile = std::make_unique<t_vxminp>(inputFileName, options.superMode);
  if (init() != Prepared) return;
  if (log)
    log->serverMessage(this, QString::asprintf("Server started at %d", port()), t_vxmlog::kEntry);
  // CPUUPDRATE is in seconds, and its sign is dropped: "-20" gives 20000 ms, while "0" or a
  // non-number gives 0 through toInt and falls back to 300000 ms.
  pollInterval = std::chrono::seconds(
      std::abs(qint64(inputFile->keyValue(QStringLiteral("CPUUPDRATE")).toInt())));
  if (pollInterval == std::chrono::milliseconds::zero()) pollInterval = kDefaultPollInterval;
  debug = inputFile->keyValue(QStringLiteral("DEBUG")) == QLatin1String("1");
}

// inputFile and vxm stay null here, which closeSessionFiles and finishCampaign both allow.
t_server::t_server(t_bareSetup, t_cpufile* cpuFile_, t_session* session_, t_vxmlog* log_,
                   const t_sessionOptions& o)
    : QObject(nullptr), cpuFile(cpuFile_), log(log_), session(session_), options(o) {
  setUp();
}

void t_server::setUp() {
  listener = new QTcpServer(this);
  m_intake = new t_connectionIntake(this);
  // One newConnection signal can stand for several pending sockets, so all of them are drained.
  connect(listener, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = listener->nextPendingConnection()) incomingConnection(s);
  });
  pollTimer = new QTimer(this);
  connect(pollTimer, &QTimer::timeout, this, &t_server::slotStartScripts);
  m_guardTimer = new QTimer(this);
  // Single shot: the next try for the pick guard is armed anew by each pass that still finds it
  // held.
  m_guardTimer->setSingleShot(true);
  connect(m_guardTimer, &QTimer::timeout, this, &t_server::slotStartScripts);
  joinCpuPeers();
}

void t_server::joinCpuPeers() {
  // Super mode reads a CPU file of its own: no peers.
  if (cpuFile) cpuPeers()[cpuFile].append(this);
}

t_server::~t_server() {
  // No wake reaches this server any more; the others still hear of the
  // CPUs it gives back below.
  for (auto it = cpuPeers().begin(); it != cpuPeers().end();) {
    it->removeAll(this);
    // erase returns the following entry, so the loop advances without invalidating the iterator.
    it = it->isEmpty() ? cpuPeers().erase(it) : std::next(it);
  }
  // A run killed midway: its clients are ended, then their CPU locks go,
  // while the CPU file is still there.
  const QList<t_script*> all = scripts + m_retired;
  for (t_script* s : all) s->stopClientProcess();
  for (t_script* s : all) s->releaseLock();
  closeSessionFiles();
  cpuFile = nullptr;
  scripts.clear();
  m_retired.clear();
  for (t_script* s : all) {
    s->disconnect(this);
    s->server = nullptr;
    delete s;
  }
}

void t_server::closeSessionFiles() {
  inputFile.reset();
  if (pcf) {
    // The scratch copy is removed from disk under its expanded name before the object goes.
    r_file(expandSystemVariables(m_pcfFileName)).remove();
    pcf.reset();
  }
  if (m_ownCpuFile) {
    // cpuFile points at the owned file in super mode, so it is cleared before that file is freed.
    cpuFile = nullptr;
    m_ownCpuFile.reset();
  }
}

int t_server::port() const { return listener ? listener->serverPort() : 0; }

QString t_server::pcfName(bool dropExtension) const {
  return pcf ? pcf->pcfName(dropExtension) : QString();
}

// The server parents the script. The scheduler is invalidated because the list has changed, and
// each lambda captures its own script.
t_script* t_server::addScript(const QMap<QString, QString>& scriptVariables, bool ownCampaign) {
  auto* s = new t_script(this, scriptVariables, port(), log, options.reprMode);
  s->setParent(this);
  s->ownCampaign = ownCampaign;
  scripts.append(s);
  // Lambdas that know their script: sender() walks every connection into
  // the server, four per script, so each end would cost all the scripts.
  connect(s, &t_script::scriptFinished, this,
          [this, s](const QString& line) { scriptFinishedBy(s, line); });
  connect(s, &t_script::clientLost, this, [this, s] { clientLostBy(s); });
  connect(s, &t_script::clientFailed, this, [this, s] {
    // Acts only for a script still in the list and running while the session lasts. A retired or
    // done script's failure ends nothing.
    if (scripts.contains(s) && !hasEnded() && s->isRunning()) endLostScript(s, QString());
  });
  connect(s, &t_script::clientProcessEnded, this, &t_server::slotClientProcessEnded);
  connect(s, &t_script::launchTimedOut, this, [this, s] {
    relayFailedSingleton(s);
    // A launch timeout always ends the session as Error.
    finishSession(Error, true);
  });
  m_scheduler.invalidate();
  return s;
}

int t_server::findScript(const QString& pid, const QString& subPid) const {
  return m_scheduler.findScript(pid, subPid);
}

int t_server::findScriptOfLine(const QString& line) {
  const int i = findScript(assignmentValue(line, QStringLiteral("PID")),
                           assignmentValue(line, QStringLiteral("SUB_PID")));
  // Returns -1 when no script matches. The echoed line is bounded by the intake.
  if (i < 0)
    m_intake->peerMessage(QStringLiteral("Cannot Find Index of Script: \n") +
                          t_connectionIntake::echoedLine(line));
  return i;
}

// ---------------------------------------------------------------- connections

void t_server::incomingConnection(QTcpSocket* socket) { m_intake->take(socket); }

t_script* t_server::scriptAwaitingConnection(const QString& pid, const QString& subPid) {
  // The index is built before it is asked. An empty subPid matches any SUB_PID, and the first
  // matching script that awaits a connection is taken.
  m_scheduler.buildIndex();
  for (int i : m_scheduler.scriptsOf(pid)) {
    t_script* s = scripts.at(i);
    if ((subPid.isEmpty() || s->subPid() == subPid) && s->awaitsConnection()) return s;
  }
  return nullptr;
}

// ---------------------------------------------------------------- scheduling

void t_server::scriptStateChanged(const t_script* script, t_script::State oldState) {
  m_scheduler.scriptStateChanged(script, oldState);
}

void t_server::scriptRequestChanged(const t_script* script) { m_scheduler.requestChanged(script); }

bool t_server::canStartScript(int index) { return m_scheduler.canStart(index); }

void t_server::schedulePass() {
  // Queued, so the pass runs at a later turn of the event loop and not inside its caller.
  QMetaObject::invokeMethod(this, &t_server::slotStartScripts, Qt::QueuedConnection);
}

void t_server::slotStartScripts() {
  if (!takesConnections()) return;
  // A call during a pass, such as a CPU released within it, only marks that another pass is due;
  // that pass is queued when this one ends.
  if (m_inPass) {
    m_passAgain = true;
    return;
  }
  pollTimer->stop();
  m_guardTimer->stop();
  // Once ending, each pass goes back to finishSession, which tears down when no script runs. An
  // Error status wins over the stored end status.
  if (status == Error || m_phase == t_phase::Ending) {
    finishSession(status == Error ? Error : m_endStatus, true);
    return;
  }
  bool ended = false;
  if (!passOverCpuFile(ended)) {
    // Suspended: no pass now; the next poll looks again.
    pollTimer->start(pollInterval);
    return;
  }
  if (ended || !takesConnections()) return;
  followPickGuardWait();
  updateWaitsForOthers();
  if (m_passAgain) {
    m_passAgain = false;
    schedulePass();
  }
  pollTimer->start(pollInterval);
}

bool t_server::passOverCpuFile(bool& ended) {
  // One read of the CPU file and one count of its locks for the pass. A
  // CPU file of the server's own goes with the session the pass ends.
  const t_cpuPass cpuPass(cpuFile);
  if (cpuFile && cpuFile->isPcfSuspended(pcfName(false))) {
    if (log) log->serverMessage(this, QStringLiteral("Suspended"), t_vxmlog::kEntry);
    return false;
  }
  m_inPass = true;
  ended = m_pass.run();
  m_inPass = false;
  return true;
}

void t_server::followPickGuardWait() {
  if (!m_pass.waitsForPickGuard() || !cpuFile) {
    m_guardWait.invalidate();
    m_guardWaitLogged = false;
    return;
  }
  // The wait is timed from the first pass that found the guard held. The log line comes at the
  // first pass at least 3000 ms later, and only once per wait.
  if (!m_guardWait.isValid()) m_guardWait.start();
  if (!m_guardWaitLogged && m_guardWait.elapsed() >= pickGuardWaitLogMs) {
    m_guardWaitLogged = true;
    const QString holder = cpuFile->pickGuardHolder();
    if (log)
      log->serverMessage(this,
                         QStringLiteral("Waiting for the pick guard ") + cpuFile->pickGuardPath() +
                             QStringLiteral(" of the CPU file, held by ") +
                             (holder.isEmpty() ? QStringLiteral("a process it does not name") : holder),
                         t_vxmlog::kEntry);
  }
  m_guardTimer->start(kPickGuardRetry);
}

void t_server::updateWaitsForOthers() {
  // The server waits only when the pass holds scripts for others and none runs. The signal fires
  // only on the change from not waiting to waiting.
  bool waits = m_pass.heldForOthers();
  for (const t_script* s : std::as_const(scripts)) {
    if (!waits) break;
    if (s->isRunning()) waits = false;
  }
  const bool became = waits && !m_waitsForOthers;
  m_waitsForOthers = waits;
  if (became) emit waitingForOtherSessions();
}

void t_server::slotStartTail() {
  auto* other = qobject_cast<t_server*>(sender());
  // The sender is null for a direct call, and then nothing is skipped. Another session's Error
  // skips this one's waiting singletons.
  if (other && other->status == Error) {
    for (t_script* s : std::as_const(scripts))
      if (s->singleton) s->skipIfWaiting();
  }
  ++finishedOthers;
  schedulePass();
}

int t_server::cpuCapacity(const QString& request) const {
  return cpuFile ? cpuFile->capacity(request) : -1;
}

void t_server::releaseCpuLock(const QString& jobId, const QString& cpu) {
  if (!cpuFile) return;
  cpuFile->releaseLock(jobId, cpu);
  cpuReleased();
}

void t_server::cpuReleased() {
  if (!cpuFile) return;
  // A copy of the peer list is iterated. Only peers whose pass waits for a CPU are woken; the
  // scheduler of every peer, and of this server, hears of the freed CPU.
  const QList<t_server*> peers = cpuPeers().value(cpuFile);
  // A pass under way (this one's, or one that led here) may serve its held
  // scripts again.
  m_scheduler.cpuFreed();
  for (t_server* peer : peers) {
    if (peer == this) continue;
    peer->m_scheduler.cpuFreed();
    if (peer->m_pass.waitsForCpu()) peer->wakeForCpu();
  }
}

void t_server::wakeForCpu() {
  // One pass for any number of CPUs given back meanwhile.
  if (m_wakeQueued || !takesConnections()) return;
  // Several releases before the queued call runs result in one pass. QPointer drops the call if
  // the server has been deleted meanwhile.
  m_wakeQueued = true;
  QPointer<t_server> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        self->m_wakeQueued = false;
        self->slotStartScripts();
      },
      Qt::QueuedConnection);
}

void t_server::slotClientProcessEnded() {
  // Client ends matter only once the session tears down; each one may be the last that completeEnd
  // waits for.
  if (m_phase >= t_phase::TearingDown) completeEnd();
}

// ---------------------------------------------------------------- the end

void t_server::finishSession(Status st, bool logIt) {
  if (!takesConnections()) return;
  // Error sticks: finishSession(Done) after Error leaves the status Error. m_endStatus is taken
  // only on the first call from Open.
  if (status != Error) status = st;
  if (m_phase == t_phase::Open) {
    m_endStatus = st;
    m_phase = t_phase::Ending;
  }
  pollTimer->stop();
  m_guardTimer->stop();
  // Scripts that still run end first; every later pass comes back here.
  if (!noScriptRuns()) return;
  tearDown(logIt);
}

bool t_server::noScriptRuns() const {
  for (const t_script* s : std::as_const(scripts))
    if (s->isRunning()) return false;
  return true;
}

void t_server::tearDown(bool logIt) {
  m_phase = t_phase::TearingDown;
  m_intake->reportLeftOut();
  if (logIt && log)
    log->serverMessage(this,
                       status == Error ? QStringLiteral("Session finished ERROR")
                                       : QStringLiteral("Session finished OK"),
                       t_vxmlog::kEntry);
  listener->close();
  m_intake->dropPending();
  // Clients whose script has not ended are stopped; the others have had
  // their QUIT line and get a little time to leave.
  for (t_script* s : std::as_const(scripts))
    if (s->state() != t_script::Finished || s->awaitsConnection()) s->stopClientProcess();
  m_graceTimer = new QTimer(this);
  m_graceTimer->setSingleShot(true);
  connect(m_graceTimer, &QTimer::timeout, this, [this] {
    for (t_script* s : std::as_const(scripts)) s->stopClientProcess();
    for (t_script* s : std::as_const(m_retired)) s->stopClientProcess();
  });
  // clientExitGraceMs (10000 by default) later, all remaining clients, retired ones included, are
  // stopped.
  m_graceTimer->start(clientExitGraceMs);
  // Called at once, in case no client process is alive any more.
  completeEnd();
}

void t_server::completeEnd() {
  if (m_phase != t_phase::TearingDown) return;
  // Returns while any client lives; slotClientProcessEnded calls it again at each later client
  // end.
  for (const t_script* s : std::as_const(scripts))
    if (s->clientProcessRunning()) return;
  for (const t_script* s : std::as_const(m_retired))
    if (s->clientProcessRunning()) return;
  if (m_graceTimer) m_graceTimer->stop();
  m_phase = t_phase::Ended;
  // No lock outlives its client, and none is released before it.
  for (t_script* s : std::as_const(scripts)) s->releaseLock();

  // Runs before closeSessionFiles because it reads the input file's REPR_MODE keys.
  if (options.reprMode) finishCampaign();
  closeSessionFiles();
  for (t_script* s : std::as_const(scripts)) {
    s->disconnect(this);
    s->server = nullptr;
    // deleteLater, since this can run inside a script's own clientProcessEnded emission.
    s->deleteLater();
  }
  scripts.clear();
  m_scheduler.invalidate();
  if (session) session->statistics_.end = QDateTime::currentDateTime();
  emit serverFinished(session);
}

void t_server::finishCampaign() {
  const bool error = status == Error;
  const QString action = inputFile
                             ? inputFile->keyValue(error ? QStringLiteral("REPR_MODE_ON_ERROR")
                                                         : QStringLiteral("REPR_MODE_ON_SUCCESS"))
                             : QString();
  const QString targetBase =
      inputFile ? inputFile->keyValue(error ? QStringLiteral("REPR_MODE_ON_ERROR_PATH")
                                            : QStringLiteral("REPR_MODE_ON_SUCCESS_PATH"))
                : QString();
  const QString campaign = variables.value(QStringLiteral("CAMPAIGN"));
  // No CAMPAIGN: nothing is archived. Without an input file, the action and target base are empty.
  if (campaign.isEmpty()) return;
  // CAMP_PTH is joined without a separator: "/data/" and "C1" give "/data/C1". The target base
  // gets one, giving base/C1.
  const QString dir = expandSystemVariables(variables.value(QStringLiteral("CAMP_PTH")) + campaign);
  const QString target = expandSystemVariables(targetBase + pathSeparator() + campaign);
  QString problem;
  if (!archiveCampaign(dir, action, target, m_createdCampaign, problem) && log)
    log->serverMessage(this, problem, t_vxmlog::kError);
}
