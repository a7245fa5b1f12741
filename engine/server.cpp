#include "engine/server.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QLocale>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/cpufile.h"
#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/pcfedit.h"
#include "core/session.h"
#include "core/utils.h"
#include "engine/pcffile.h"
#include "engine/scheduler.h"
#include "engine/script.h"
#include "engine/startlooks.h"
#include "engine/vxm.h"
#include "engine/vxminp.h"
#include "engine/vxmlog.h"

namespace {

// Files and sizes of a tree, relative to its root: what a verified copy
// must hold.
QMap<QString, qint64> treeListing(const QString& root) {
  QMap<QString, qint64> out;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    out.insert(it.filePath().mid(root.size()), it.fileInfo().size());
  }
  return out;
}

// From this socket descriptor on the session warns (once): some platforms'
// descriptor sets hold only 64 entries, and as each running client holds one
// connection, the CPU file's slots are what keeps the number down.
constexpr qintptr kFdWarnFrom = 63;

// The servers of each CPU file in this process: those of one run share
// the run's.
QHash<const t_cpufile*, QList<t_server*>>& cpuPeers() {
  static QHash<const t_cpufile*, QList<t_server*>> peers;
  return peers;
}

}  // namespace

t_server::t_server(t_vxm* vxm_, const QString& inputFileName, t_cpufile* cpuFile_, t_session* session_,
                   t_vxmlog* log_, const t_sessionOptions& o)
    : QObject(nullptr), vxm(vxm_), cpuFile(cpuFile_), log(log_), session(session_), superMode(o.superMode),
      firstSession(o.firstSession), sessionCount(o.sessionCount), parallel(o.parallel), reprMode(o.reprMode) {
  setUp();
  inputFile = std::make_unique<t_vxminp>(inputFileName, superMode);
  if (init() != Prepared) return;
  if (log)
    log->serverMessage(session, pcfName(true), debug, QString::asprintf("Server started at %d", port()), t_vxmlog::kEntry);
  pollInterval = std::chrono::seconds(std::abs(qint64(inputFile->keyValue(QStringLiteral("CPUUPDRATE")).toInt())));
  if (pollInterval == std::chrono::milliseconds::zero()) pollInterval = kDefaultPollInterval;
  debug = inputFile->keyValue(QStringLiteral("DEBUG")) == QLatin1String("1");
}

t_server::t_server(t_bareSetup, t_cpufile* cpuFile_, t_session* session_, t_vxmlog* log_,
                   const t_sessionOptions& o)
    : QObject(nullptr), cpuFile(cpuFile_), log(log_), session(session_), superMode(o.superMode),
      firstSession(o.firstSession), sessionCount(o.sessionCount), parallel(o.parallel), reprMode(o.reprMode) {
  setUp();
}

void t_server::setUp() {
  listener = new QTcpServer(this);
  connect(listener, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = listener->nextPendingConnection()) incomingConnection(s);
  });
  pollTimer = new QTimer(this);
  connect(pollTimer, &QTimer::timeout, this, &t_server::slotStartScripts);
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
    r_file(expandSystemVariables(m_pcfFileName)).remove();
    pcf.reset();
  }
  if (m_ownCpuFile) {
    cpuFile = nullptr;
    m_ownCpuFile.reset();
  }
}

int t_server::port() const { return listener ? listener->serverPort() : 0; }

bool t_server::listenOn(const QString& host) {
  // Only the address the clients are told to use is listened on; a name
  // that is no address of this machine leaves every address open.
  QHostAddress address = QHostAddress::Any;
  bool local = false;
  QHostAddress named(host);
  QList<QHostAddress> candidates;
  if (!named.isNull())
    candidates.append(named);
  else
    candidates = QHostInfo::fromName(host).addresses();
  const QList<QHostAddress> own = QNetworkInterface::allAddresses();
  for (const QHostAddress& c : std::as_const(candidates)) {
    if (own.contains(c) || c.isLoopback()) {
      address = c;
      local = true;
      break;
    }
  }
  if (!local && log)
    log->serverMessage(session, pcfName(true), debug,
                       QStringLiteral("Host ") + host +
                           QStringLiteral(" is no address of this machine: listening on every address"),
                       t_vxmlog::kEntry);
  listener->setListenBacklogSize(30);
  return listener->listen(address, 0);
}

t_server::InitResult t_server::init() {
  inputFile->evaluate(true);
  // Without the name the clients are told to use, no client could connect.
  int undefined = 0;
  const QString host = expandSystemVariables(QStringLiteral("${VXM_SERVER_HOST}"), &undefined);
  if (undefined || host.trimmed().isEmpty()) {
    if (log) log->serverMessage(session, pcfName(true), debug, QStringLiteral("VXM_SERVER_HOST is not set"), t_vxmlog::kError);
    finishSession(Error, true);
    return NotPrepared;
  }
  m_pcfFileName = edtPCF(inputFile->keyValue(QStringLiteral("PCF_FILE")), true);
  if (m_pcfFileName.isEmpty()) {
    finishSession(Error, false);
    return NotPrepared;
  }
  pcf = std::make_unique<t_pcffile>(m_pcfFileName);
  if (superMode) {
    m_ownCpuFile = std::make_unique<t_cpufile>(inputFile->keyValue(QStringLiteral("CPU_FILE")));
    cpuFile = m_ownCpuFile.get();
    if (!cpuFile->valid) {
      finishSession(Error, true);
      return NotPrepared;
    }
  }
  if (!listenOn(host.trimmed())) {
    if (log)
      log->serverMessage(session, pcfName(true), debug,
                         QStringLiteral("Cannot listen: ") + listener->errorString(), t_vxmlog::kError);
    finishSession(Error, true);
    return NotPrepared;
  }
  initVariables();
  return Prepared;
}

void t_server::setTimeVariables() {
  if (!session) return;
  variables.insert(QStringLiteral("YEAR"), session->yearString2(0));
  variables.insert(QStringLiteral("YR_4"), session->yearString4(0));
  variables.insert(QStringLiteral("SESSION"), session->doySessionString(0));
  variables.insert(QStringLiteral("DAYYEAR"), session->doyString(0));
  variables.insert(QStringLiteral("DAY"), session->dayString(0));
  variables.insert(QStringLiteral("MONTH"), session->monthString(0));
  variables.insert(QStringLiteral("GPSWEEK"), session->gpsWeekString(0));
  variables.insert(QStringLiteral("DAYWEEK"), session->weekDayString(0));
  variables.insert(QStringLiteral("SESSID"), session->sessionChar(0));
  variables.insert(QStringLiteral("MJD"), session->mjdString(0));
}

void t_server::initVariables() {
  auto key = [this](const char* name) { return inputFile->keyValue(QLatin1String(name)); };
  variables.insert(QStringLiteral("VXM_SERVER_HOST"), expandSystemVariables(QStringLiteral("${VXM_SERVER_HOST}")));
  variables.insert(QStringLiteral("VXM_CLIENT"), key("VXM_CLIENT"));
  variables.insert(QStringLiteral("PORT"), QString::asprintf("%d", port()));
  variables.insert(QStringLiteral("CLIENT_ENV"), key("CLIENT_ENV"));
  variables.insert(QStringLiteral("TASKID"), baseFileName(key("TASKID"), false));
  variables.insert(QStringLiteral("DEBUG"), key("DEBUG"));
  variables.insert(QStringLiteral("NOCLEAN"), key("NOCLEAN"));
  variables.insert(QStringLiteral("PCFFIL"), pcfName(false));
  variables.insert(QStringLiteral("CPUFIL"), cpuFile ? cpuFile->name() : QString());
  variables.insert(QStringLiteral("SESSION_TABLE"),
                   baseFileName(g_initmenu.keyValue(QStringLiteral("SESSION_TABLE")), false));
  setTimeVariables();

  QString campaign;
  QString campDir;
  if (reprMode) {
    campaign = key("REPR_MODE_CAMPAIGN") + variables.value(QStringLiteral("YEAR")) +
               variables.value(QStringLiteral("SESSION"));
    campDir = key("REPR_MODE_PATH");
    const QString path = campDir + campaign;
    // Only a campaign this session makes is removed at its end.
    const bool existed = QFileInfo::exists(localname::toQt(expandSystemVariables(path)));
    newCamp(vxm ? vxm->newcampCopy : QString(), path);
    m_createdCampaign = !existed && QFileInfo::exists(localname::toQt(expandSystemVariables(path)));
  } else {
    const QString v = key("VXM_CAMPAIGN");
    campaign = baseFileName(v, false);
    campDir = dirName(v) + pathSeparator();
  }
  variables.insert(QStringLiteral("CAMPAIGN"), campaign);
  variables.insert(QStringLiteral("CAMP_PTH"), expandSystemVariables(campDir));
  variables.insert(QStringLiteral("CAMP_DRV"), campDir);
  variables.insert(QStringLiteral("S_PTH_SCRIPT"),
                   expandSystemVariables(g_initmenu.keyValue(QStringLiteral("PTH_SCRIPT"))));
  variables.insert(QStringLiteral("S_PTH_OPT"), expandSystemVariables(g_initmenu.keyValue(QStringLiteral("PTH_OPT"))));
  variables.insert(QStringLiteral("USER"), expandSystemVariables(QStringLiteral("${USER}")));

  if (t_keyword* k = inputFile->findKeyword(QStringLiteral("SERVER_VARIABLES"))) {
    QString s;
    const QStringList rows = k->input;
    for (const QString& row : rows) {
      QStringList f;
      splitQuoted(row, f);
      if (f.size() < 2 || f.at(0).isEmpty()) continue;
      variables.insert(f.at(0), f.at(1));
      QString name = f.at(0);
      if (name.startsWith(QLatin1String("V_"))) name = name.mid(2);
      s += QLatin1Char('"') + name + QStringLiteral("\" \"") + f.at(1) + QStringLiteral("\" ");
    }
    if (!s.isEmpty()) variables.insert(QStringLiteral("SERVER_VARIABLES"), s);
  }

  if (superMode)
    variables.insert(QStringLiteral("SVXM_OPTIONS"),
                     superSessions(inputFile->fileName(), key("YEAR"), key("SESSION"), key("NUM_SESS").toInt(),
                                   key("MODULO_SESS").toInt(),
                                   expandSystemVariables(g_initmenu.keyValue(QStringLiteral("SESSION_TABLE")))));
}

QString t_server::superSessions(const QString& inputName, const QString& year, const QString& sessionId, int n,
                                int step, const QString& table) {
  // A negative step would never reach the end.
  qint64 m = std::abs(qint64(step));
  if (m == 0) m = 1;
  QStringList parts;
  for (qint64 k = 0; k < std::abs(qint64(n)); k += m) {
    const t_session s(year, sessionId, n >= 0 ? int(k) : -int(k));
    parts.append(inputName + QLatin1Char(' ') + s.mjdString(0) + QLatin1Char(' ') + s.sessionChar(0) +
                 QLatin1Char(' ') + table);
  }
  return parts.join(QStringLiteral(" & "));
}

QString t_server::pcfName(bool dropExtension) const { return pcf ? pcf->pcfName(dropExtension) : QString(); }

t_script* t_server::addScript(const QMap<QString, QString>& scriptVariables, bool ownCampaign) {
  auto* s = new t_script(this, scriptVariables, port(), log, reprMode);
  s->setParent(this);
  s->ownCampaign = ownCampaign;
  scripts.append(s);
  // Lambdas that know their script: sender() walks every connection into
  // the server, four per script, so each end would cost all the scripts.
  connect(s, &t_script::scriptFinished, this, [this, s](const QString& line) { scriptFinishedBy(s, line); });
  connect(s, &t_script::clientLost, this, [this, s] { clientLostBy(s); });
  connect(s, &t_script::clientFailed, this, [this, s] {
    if (scripts.contains(s) && !m_ended && s->isRunning()) endLostScript(s, QString());
  });
  connect(s, &t_script::clientProcessEnded, this, &t_server::slotClientProcessEnded);
  connect(s, &t_script::launchTimedOut, this, [this, s] {
    relayFailedSingleton(s);
    finishSession(Error, true);
  });
  m_scheduler.invalidate();
  return s;
}

void t_server::run() {
  status = Running;
  if (session) session->statistics_.start = QDateTime::currentDateTime();
  QString start = inputFile ? inputFile->keyValue(QStringLiteral("SCRIPT_START")) : QString();
  if (start.contains(QLatin1Char(' '))) start = start.left(start.indexOf(QLatin1Char(' ')));
  // The process control file's messages are boxes in a run with windows:
  // the server is used after them only while it is alive.
  QPointer<t_server> self(this);
  const int n = pcf ? pcf->numScripts() : 0;
  if (!self) return;
  // The rows name the same few directories: each is looked at once.
  t_startLooks looks;
  QString startPid;
  for (int i = 0; i < n; ++i) {
    QMap<QString, QString> copy = variables;
    bool own = false;
    const int failed = pcf->scriptVariables(copy, i, own, &looks);
    if (!self) return;
    if (failed != 0) {
      finishSession(Error, true);
      return;
    }
    t_script* s = addScript(copy, own);
    if (!start.isEmpty() && s->pid() == start && startPid.isEmpty()) startPid = start;
  }
  if (!startPid.isEmpty()) {
    for (t_script* s : std::as_const(scripts)) {
      if (s->pid() == startPid) break;
      s->skipIfWaiting();
    }
  }
  if (t_keyword* k = inputFile ? inputFile->findKeyword(QStringLiteral("SCRIPT_SKIP")) : nullptr) {
    for (QString v : k->values) {
      if (v.contains(QLatin1Char(' '))) v = v.left(v.indexOf(QLatin1Char(' ')));
      for (t_script* s : std::as_const(scripts)) {
        if (s->pid() != v) continue;
        s->skipIfWaiting();
        s->setValue(QStringLiteral("SKIP"), QStringLiteral("TRUE"));
      }
    }
  }
  checkAndStart(&looks);
}

void t_server::checkAndStart(t_startLooks* looks) {
  t_startLooks ownLooks;
  if (!looks) looks = &ownLooks;
  int errors = 0;
  QSet<QString> pids;
  for (const t_script* s : std::as_const(scripts)) pids.insert(s->pid());
  for (int i = 0; i < scripts.size(); ++i) {
    t_script* s = scripts.at(i);
    errors += s->check(pids, looks);
    if (i == 0)
      removeOldFiles(s->value(QStringLiteral("TASKID")), s->value(QStringLiteral("YEAR")), s->session(),
                     s->value(QStringLiteral("PTH_VXMPRT")), s->value(QStringLiteral("PTH_VXMLOG")),
                     s->value(QStringLiteral("EXT_VXMPRT")), s->value(QStringLiteral("EXT_VXMLOG")));
  }
  errors += checkCycles();
  if (errors > 0) {
    finishSession(Error, true);
    return;
  }
  slotStartScripts();
}

int t_server::checkCycles() {
  const QList<QPair<int, int>> cycles = m_scheduler.cycles();
  if (log)
    for (const auto& [script, predecessor] : cycles)
      log->scriptMessage(scripts.at(script)->variables,
                         QStringLiteral("Scripts wait for each other: ") + scripts.at(script)->pid() +
                             QLatin1Char(' ') + scripts.at(predecessor)->pid(),
                         t_vxmlog::kError);
  return int(cycles.size());
}

void t_server::removeOldFiles(const QString& taskId, const QString& year, const QString& sess,
                              const QString& prtDir, const QString& logDir, const QString& prtExt,
                              const QString& logExt) {
  const QList<QPair<QString, QString>> pairs{{prtDir, prtExt}, {logDir, logExt}};
  for (const auto& [dirPath, ext] : pairs) {
    r_dir dir(dirPath);
    if (!dir.exists()) continue;
    const QStringList names =
        dir.entryList(taskId + year + sess + QStringLiteral("_*.") + ext, QDir::Files, QDir::NoSort);
    for (const QString& name : names) removeFile(dir.path() + pathSeparator() + name);
  }
}

int t_server::findScript(const QString& pid, const QString& subPid) const {
  return m_scheduler.findScript(pid, subPid);
}

int t_server::findScriptOfLine(const QString& line) {
  const int i = findScript(assignmentValue(line, QStringLiteral("PID")), assignmentValue(line, QStringLiteral("SUB_PID")));
  if (i < 0) peerMessage(QStringLiteral("Cannot Find Index of Script: \n") + echoedLine(line));
  return i;
}

QString t_server::echoedLine(const QString& line) {
  const bool feed = line.endsWith(QLatin1Char('\n'));
  const qsizetype length = line.size() - (feed ? 1 : 0);
  if (length <= peerEchoLength) return line;
  return line.left(peerEchoLength) + QStringLiteral("... (") + QLocale(QLocale::English).toString(qint64(length)) +
         QStringLiteral(" bytes)") + (feed ? QStringLiteral("\n") : QString());
}

void t_server::peerMessage(const QString& text, PeerKind kind) {
  if (kind != OtherPeerMessage) {
    // Any local process may connect again and again: the log must not grow
    // faster than a few lines a minute for it.
    t_peerWindow& w = m_peerWindows[kind];
    const QDateTime now = t_vxmlog::now();
    if (!w.start.isValid() || w.start.secsTo(now) >= 60 || now < w.start) {
      reportLeftOutPeerMessages(kind);
      w.start = now;
      w.written = 0;
    }
    if (w.written >= peerMessagesPerMinute) {
      if (++w.leftOut == 1) {
        if (!w.end) {
          w.end = new QTimer(this);
          w.end->setSingleShot(true);
          connect(w.end, &QTimer::timeout, this, [this, kind] { reportLeftOutPeerMessages(kind); });
        }
        w.end->start(int(qBound(qint64(0), now.msecsTo(w.start.addSecs(60)), qint64(60000))));
      }
      return;
    }
    ++w.written;
  }
  // Whatever a client sends must not stop the run on a box: the text goes to
  // the run log and its window, and to the warning line of a run without
  // windows (which never opens a box). No event loop runs here.
  if (log) log->serverMessage(session, pcfName(true), debug, text, t_vxmlog::kError);
  if (g_initmenu.batchMode != t_initmenu::kWindows) showMessage(text);
}

void t_server::reportLeftOutPeerMessages(PeerKind kind) {
  t_peerWindow& w = m_peerWindows[kind];
  if (w.end) w.end->stop();
  const int n = w.leftOut;
  if (n == 0) return;
  w.leftOut = 0;
  const QString what = kind == NoScriptNamed ? QStringLiteral("with a first line that names no script")
                                             : QStringLiteral("without a first line in time");
  peerMessage(QString::asprintf("%d more connections ", n) + what + QStringLiteral(" in the last minute"));
}

void t_server::reportLeftOutPeerMessages() {
  for (int k = 0; k < kRepeatedPeerKinds; ++k) reportLeftOutPeerMessages(PeerKind(k));
}

// ---------------------------------------------------------------- connections

void t_server::incomingConnection(QTcpSocket* socket) {
  if (m_ended || m_tearingDown) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  const qintptr fd = socket->socketDescriptor();
  if (fd >= kFdWarnFrom && log && !m_fdWarned) {
    // Once a session: any local process could fill the log otherwise.
    m_fdWarned = true;
    log->serverMessage(session, pcfName(true), debug,
                       QString::asprintf("Warning: socket fd reaches %d. This may cause problems on some "
                                         "platforms Please, check the local socket descriptor limit and set "
                                         "the CPU-file accordingly",
                                         int(fd)),
                       t_vxmlog::kEntry);
  }
  socket->setParent(this);
  // Each connection waits for its first line on its own timer; the event
  // loop goes on meanwhile.
  auto* wait = new QTimer(socket);
  wait->setSingleShot(true);
  m_pending.insert(socket, wait);
  connect(wait, &QTimer::timeout, this, [this, socket] {
    if (!m_pending.contains(socket)) return;
    // Dropped first: nothing of the connection is used after the message.
    dropConnection(socket);
    peerMessage(QStringLiteral("Too long delay"), NoFirstLine);
  });
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handleFirstLine(socket); });
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
    if (m_pending.contains(socket)) dropConnection(socket);
  });
  wait->start(firstLineWaitMs);
  if (socket->bytesAvailable() > 0) handleFirstLine(socket);
}

void t_server::dropConnection(QTcpSocket* socket) {
  if (QTimer* t = m_pending.take(socket)) t->stop();
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void t_server::handleFirstLine(QTcpSocket* socket) {
  if (!m_pending.contains(socket)) return;
  if (!socket->canReadLine()) {
    if (socket->bytesAvailable() > maxFirstLineLength) dropConnection(socket);
    return;
  }
  QByteArray bytes = socket->readLine(maxFirstLineLength + 1);
  if (!bytes.endsWith('\n')) {
    dropConnection(socket);
    return;
  }
  const qsizetype nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  const QString line = QString::fromLatin1(bytes);
  const QString pid = assignmentValue(line, QStringLiteral("PID"));
  const QString subPid = assignmentValue(line, QStringLiteral("SUB_PID"));
  // Only a script launched here and not yet connected takes a connection.
  int found = -1;
  m_scheduler.buildIndex();
  for (int i : m_scheduler.scriptsOf(pid)) {
    const t_script* s = scripts.at(i);
    if ((subPid.isEmpty() || s->subPid() == subPid) && s->awaitsConnection()) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    dropConnection(socket);
    peerMessage(QStringLiteral("Cannot Find Index of Script: \n") + echoedLine(line), NoScriptNamed);
    return;
  }
  // Deleted at once, not later: the line did not come through the timer,
  // and a deferred delete wakes the event loop once more per connection.
  delete m_pending.take(socket);
  socket->disconnect(this);
  scripts.at(found)->setSocket(socket);
}

// ---------------------------------------------------------------- scheduling

void t_server::scriptStateChanged(const t_script* script, t_script::State oldState) {
  m_scheduler.scriptStateChanged(script, oldState);
}

void t_server::scriptRequestChanged(const t_script* script) { m_scheduler.requestChanged(script); }

bool t_server::canStartScript(int index) { return m_scheduler.canStart(index); }

void t_server::schedulePass() {
  QMetaObject::invokeMethod(this, &t_server::slotStartScripts, Qt::QueuedConnection);
}

void t_server::slotStartScripts() {
  if (m_ended || m_tearingDown) return;
  if (m_inPass) {
    m_passAgain = true;
    return;
  }
  pollTimer->stop();
  if (status == Error || m_endRequested) {
    finishSession(status == Error ? Error : m_endStatus, true);
    return;
  }
  // One read of the CPU file and one count of its locks for the pass.
  t_cpufile* const passFile = cpuFile;
  if (passFile) {
    passFile->beginPass();
    if (passFile->isPcfSuspended(pcfName(false))) {
      passFile->endPass();
      if (log) log->serverMessage(session, pcfName(true), debug, QStringLiteral("Suspended"), t_vxmlog::kEntry);
      pollTimer->start(pollInterval);
      return;
    }
  }
  m_inPass = true;
  m_heldForOthers = false;
  m_waitsForCpu = false;
  const bool ended = pass();
  m_inPass = false;
  // A CPU file of the server's own is gone with the session it ended.
  if (passFile && passFile == cpuFile) passFile->endPass();
  if (ended || m_ended || m_tearingDown) return;
  updateWaitsForOthers();
  if (m_passAgain) {
    m_passAgain = false;
    schedulePass();
  }
  pollTimer->start(pollInterval);
}

void t_server::updateWaitsForOthers() {
  bool waits = m_heldForOthers;
  for (const t_script* s : std::as_const(scripts)) {
    if (!waits) break;
    if (s->isRunning()) waits = false;
  }
  const bool became = waits && !m_waitsForOthers;
  m_waitsForOthers = waits;
  if (became) emit waitingForOtherSessions();
}

bool t_server::pass() {
  m_scheduler.buildIndex();
  m_scheduler.forgetAnswers();
  m_scheduler.beginWalk();
  t_passWalk walk;
  // In list order over the ready queue; scripts that join it behind the
  // current one are still looked at in this pass, as in a walk of the list.
  // The scripts held under a request that failed in this pass are passed
  // over: their visits would find it failing again, as no CPU was freed.
  int passedOver = -1;
  for (int i = m_scheduler.nextToVisit(-1, passedOver); i >= 0; i = m_scheduler.nextToVisit(i, passedOver)) {
    if (passedOver >= 0) passOverHeld(walk, passedOver);
    switch (visit(walk, i)) {
      case t_visit::Next:
        break;
      case t_visit::Restart:
        // A new pass from the start.
        i = -1;
        walk = t_passWalk();
        break;
      case t_visit::SessionEnded:
        return true;
    }
  }
  // Nothing left to do, also for a process control file without scripts.
  if (m_scheduler.allDone()) {
    finishSession(Done, true);
    return true;
  }
  return false;
}

void t_server::passOverHeld(t_passWalk& walk, int passedOver) {
  // What the last of those visits would have left behind.
  const t_script* held = scripts.at(passedOver);
  walk.lastPid = held->pid();
  walk.lastRequest = held->cpuRequest();
  walk.haveLastRequest = true;
  m_waitsForCpu = true;
}

t_server::t_visit t_server::visit(t_passWalk& walk, int i) {
  t_script* s = scripts.at(i);
  if (s->state() == t_script::Finished) {
    // Nothing a finished script does in a pass; it comes back when reset.
    m_scheduler.dropReady(i);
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

bool t_server::mayGoOn(t_passWalk& walk, int i, bool copy) {
  const t_script* s = scripts.at(i);
  const QString p = s->pid();
  const bool follower = copy && p == walk.lastPid;
  if (!follower) {
    if (!canStartScript(i)) {
      // A waiting script waits under the predecessor that holds it back;
      // a parallel copy may follow its first one and is not parked.
      if (!copy && (s->state() == t_script::Waiting || s->state() == t_script::Skipped)) m_scheduler.park(i);
      return false;
    }
    walk.lastPid = p;
    return true;
  }
  if (walk.haveLastRequest && s->value(QStringLiteral("REQ_CPU")) == walk.lastRequest) return false;
  // A follower copy that is not waiting keeps what it is doing.
  return s->state() == t_script::Waiting || s->state() == t_script::Skipped;
}

t_server::t_visit t_server::skipScript(t_script* s) {
  if (log) log->scriptMessage(s->variables, QStringLiteral("Script skipped"), t_vxmlog::kEntry);
  s->setFinished();
  m_scheduler.forgetAnswers();
  if (m_scheduler.allDone()) {
    finishSession(Done, true);
    return t_visit::SessionEnded;
  }
  return t_visit::Next;
}

bool t_server::singletonWaits(t_script* s, int i, t_visit& outcome) {
  if (!firstSession) {
    if (i > 0) {
      finishSession(Done, true);
      outcome = t_visit::SessionEnded;
      return true;
    }
    if (parallel) {
      outcome = t_visit::Next;
      if (!m_firstSessionEnded) return true;
      if (log)
        log->scriptMessage(s->variables, QStringLiteral("First session ended without this singleton's end"),
                           t_vxmlog::kEntry);
      scriptEnded(s, failedFinishLine(s));
      outcome = t_visit::SessionEnded;
      return true;
    }
    s->setFinished();
    m_scheduler.forgetAnswers();
    m_scheduler.beginWalk();
    outcome = t_visit::Restart;
    return true;
  }
  if (i > 0 && parallel && finishedOthers < sessionCount - 1) {
    m_heldForOthers = true;
    outcome = t_visit::Next;
    return true;
  }
  return false;
}

void t_server::startOnFreeCpu(t_passWalk& walk, int i, bool copy) {
  t_script* s = scripts.at(i);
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
  if (!cpuFile || !cpuFile->hasFreeCpu(r) || !cpuFile->findFreeCpu(s->jobId(), r, cpu, command, timeout) ||
      cpu.isEmpty()) {
    walk.lastRequest = r;
    walk.haveLastRequest = true;
    m_scheduler.requestFailed(r);
    logCpuWait(s, r);
    holdForCpu(i, s, r, copy);
    // Locks a killed run left behind would keep this wait for ever.
    if (log && cpuFile) {
      for (const QString& note : cpuFile->takeDeadLockNotes(r)) log->scriptMessage(s->variables, note, t_vxmlog::kEntry);
      const QString why = cpuFile->takeLockFailure();
      if (!why.isEmpty()) log->scriptMessage(s->variables, why, t_vxmlog::kEntry);
    }
    return;
  }
  s->setLockHeld(true);
  s->setCpuWaitLogged(false);
  s->start(cpu, command, timeout);
}

void t_server::logCpuWait(t_script* s, const QString& request) {
  m_waitsForCpu = true;
  // Once when the wait begins, not at every pass: a wide fan-out would
  // write the square of its scripts otherwise.
  if (s->cpuWaitLogged(request)) return;
  s->setCpuWaitLogged(true, request);
  if (log) log->scriptMessage(s->variables, QStringLiteral("Waiting for CPU: ") + request, t_vxmlog::kEntry);
}

void t_server::holdForCpu(int index, const t_script* s, const QString& request, bool copy) {
  // A parallel copy follows its first one and a singleton waits for the
  // other sessions: their visits do more than ask for a CPU. A restarted
  // script still holds the lock its next visit gives back.
  if (copy || s->singleton || s->state() != t_script::Waiting || s->holdsLock()) return;
  m_scheduler.holdForCpu(index, request);
}

void t_server::slotStartTail() {
  auto* other = qobject_cast<t_server*>(sender());
  if (other && other->status == Error) {
    for (t_script* s : std::as_const(scripts))
      if (s->singleton) s->skipIfWaiting();
  }
  ++finishedOthers;
  schedulePass();
}

void t_server::slotScriptFinished(QString line) { scriptFinishedBy(qobject_cast<t_script*>(sender()), line); }

void t_server::scriptFinishedBy(t_script* script, const QString& line) {
  if (script && scripts.contains(script)) {
    // The connection decides which script ends, whatever the line names.
    const QString pid = assignmentValue(line, QStringLiteral("PID"));
    const QString subPid = assignmentValue(line, QStringLiteral("SUB_PID"));
    if (pid != script->pid() || (!subPid.isEmpty() && subPid != script->subPid())) {
      if (log)
        log->scriptMessage(script->variables,
                           QStringLiteral("Finish line names ") + pid + QLatin1Char('_') + subPid +
                               QStringLiteral(": it ends the script of its connection, ") + script->pid() +
                               QLatin1Char('_') + script->subPid(),
                           t_vxmlog::kEntry);
    }
    scriptEnded(script, line);
    return;
  }
  // A line relayed from another server is handled after the relaying
  // server's own handling has returned.
  QPointer<t_server> self(this);
  QMetaObject::invokeMethod(
      this, [self, line] {
        if (self) self->scriptEnded(nullptr, line);
      },
      Qt::QueuedConnection);
}

void t_server::scriptEnded(t_script* s, const QString& line) {
  if (m_ended || m_tearingDown) return;
  m_scheduler.buildIndex();
  const int i = s ? m_scheduler.indexOf(s) : findScriptOfLine(line);
  if (i < 0) return;
  s = scripts.at(i);
  s->setFinished();
  s->releaseLock();
  bool continued = false;
  const bool failed = endFailed(s, line, continued);
  if (s->singleton) {
    endSingleton(line, failed);
    if (m_ended) return;
  }
  addScriptStatistics(s, failed);
  if (!logEnd(s, failed, continued)) return;
  if (!jumpAfter(s, i, line)) return;
  const QString slave = s->value(QStringLiteral("SLAVE"));
  if (!slave.isEmpty()) {
    if (log)
      log->serverMessage(session, pcfName(true), debug, QStringLiteral("Initialize parallel script ") + slave, t_vxmlog::kEntry);
    expandParallel(slave, line);
    if (m_ended) return;
  }
  retireParallelCopy(s);
  if (!m_scheduler.allDone())
    slotStartScripts();
  else
    finishSession(Done, true);
}

bool t_server::endFailed(const t_script* s, const QString& line, bool& continued) {
  const bool failed = assignmentValue(line, QStringLiteral("STATUS")).toInt() != 0;
  continued = failed && s->continueOnError();
  return failed && !continued;
}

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

bool t_server::logEnd(const t_script* s, bool failed, bool continued) {
  if (failed) {
    if (log) log->scriptMessage(s->variables, QStringLiteral("Script finished  ERROR"), t_vxmlog::kEntry);
    finishSession(Error, true);
    return false;
  }
  if (vxm && vxm->timeExpired) {
    if (log) log->scriptMessage(s->variables, QStringLiteral("Script finished - Time Expired"), t_vxmlog::kEntry);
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
  static const QRegularExpression prtSplit(QStringLiteral(" & ?"));
  const QStringList prt = assignmentValue(line, QStringLiteral("PRT_FILE_CONTENT")).split(prtSplit, Qt::SkipEmptyParts);
  const QString target = s->jumpTarget(prt);
  if (target.isEmpty()) return true;
  const int j = findScript(target, QString());
  if (j < 0) {
    if (log) log->serverMessage(session, pcfName(true), debug, QStringLiteral("Cannot jump to ") + target, t_vxmlog::kError);
    finishSession(Error, true);
    return false;
  }
  if (j > i) {
    if (log) log->serverMessage(session, pcfName(true), debug, QStringLiteral("Jump forwards to ") + target, t_vxmlog::kEntry);
    for (int k = i + 1; k < j; ++k) scripts.at(k)->skipIfWaiting();
  } else {
    if (log) log->serverMessage(session, pcfName(true), debug, QStringLiteral("Jump backwards to ") + target, t_vxmlog::kEntry);
    for (int k = j; k <= i; ++k) scripts.at(k)->resetState();
  }
  return true;
}

void t_server::retireParallelCopy(t_script* s) {
  if (s->subPid() == QLatin1String("001"))
    s->setValue(QStringLiteral("SUB_PID"), QStringLiteral("000"));
  else if (s->subPid() != QLatin1String("000"))
    removeScript(int(scripts.indexOf(s)));
}

void t_server::addScriptStatistics(t_script* s, bool failed) {
  QString label;
  const t_scriptFigures fig = s->figures();
  if (session) session->addScriptStatistics(fig, failed, label);
  if (vxm) vxm->addScriptStatistics(s, failed, label);
  if (cpuFile) cpuFile->addStatistics(fig, label);
}

void t_server::expandParallel(const QString& slavePid, const QString& line) {
  const int j = findScript(slavePid, QStringLiteral("000"));
  if (j < 0) {
    peerMessage(QStringLiteral("Wrong Parallel Options"));
    return;
  }
  static const QRegularExpression split(QStringLiteral("\\s*&\\s*"));
  const QStringList items = assignmentValue(line, QStringLiteral("CONTROL_FILE_CONTENT")).split(split, Qt::SkipEmptyParts);
  t_script* m = scripts.at(j);
  if (items.isEmpty()) {
    peerMessage(QStringLiteral("Empty list of parallel scripts"));
    m->setFinished();
    return;
  }
  if (items.size() > maxParallelCopies) {
    if (log)
      log->scriptMessage(m->variables,
                         QString::asprintf("Too many parallel scripts: %d (at most %d)", int(items.size()),
                                           maxParallelCopies),
                         t_vxmlog::kError);
    m->setFinished();
    finishSession(Error, true);
    return;
  }
  m->setValue(QStringLiteral("CONTROL_FILE_LINE"), items.first());
  m->setValue(QStringLiteral("SUB_PID"), QStringLiteral("001"));
  if (m->isSkipped()) return;
  for (int k = 1; k < items.size(); ++k) {
    QMap<QString, QString> v = m->variables;
    v.insert(QStringLiteral("CONTROL_FILE_LINE"), items.at(k));
    v.insert(QStringLiteral("SUB_PID"), QString::asprintf("%3.3d", k + 1));
    t_script* c = addScript(v, m->ownCampaign);
    c->startCount = m->startCount;
  }
}

void t_server::removeScript(int index) {
  if (index < 0 || index >= scripts.size()) return;
  t_script* s = scripts.takeAt(index);
  m_scheduler.invalidate();
  s->disconnect(this);
  // Its client may still be on its way out: the script goes when it has.
  if (s->clientProcessRunning()) {
    m_retired.append(s);
    connect(s, &t_script::clientProcessEnded, this, [this, s] {
      if (m_retired.removeOne(s)) s->deleteLater();
      if (m_tearingDown) completeEnd();
    });
  } else {
    s->deleteLater();
  }
}

// ---------------------------------------------------------------- clients

void t_server::clientLostBy(t_script* s) {
  if (!s || !scripts.contains(s) || m_ended || !s->isRunning()) return;
  if (fileExists(s->restartFileName())) {
    // The client asked for a restart: the next pass starts it again.
    schedulePass();
    return;
  }
  endLostScript(s, s->cpuName + QStringLiteral(": client ended without finishing"));
}

void t_server::endLostScript(t_script* s, const QString& text) {
  if (s->timeoutTimer->isActive()) s->timeoutTimer->stop();
  s->setFinished();
  if (log && !text.isEmpty()) log->scriptMessage(s->variables, text, t_vxmlog::kError);
  s->releaseLock();
  relayFailedSingleton(s);
  addScriptStatistics(s, true);
  finishSession(Error, true);
}

void t_server::relayFailedSingleton(const t_script* s) {
  // However the first session's singleton ended, the later sessions that
  // wait for it go on: as after a failed finish line.
  if (!s->singleton || !firstSession) return;
  emit singletonFinished(failedFinishLine(s));
}

QString t_server::failedFinishLine(const t_script* s) {
  return QStringLiteral("MESSAGE=FINISHED && PID=") + s->pid() + QStringLiteral(" && SUB_PID=") + s->subPid() +
         QStringLiteral(" && STATUS=1");
}

void t_server::firstSessionEnded() {
  if (firstSession || m_firstSessionEnded) return;
  m_firstSessionEnded = true;
  // The pass ends the singleton that waits; a jump back to it later ends
  // it the same way.
  slotStartScripts();
}

int t_server::cpuCapacity(const QString& request) const { return cpuFile ? cpuFile->capacity(request) : -1; }

void t_server::releaseCpuLock(const QString& jobId, const QString& cpu) {
  if (!cpuFile) return;
  cpuFile->releaseLock(jobId, cpu);
  cpuReleased();
}

void t_server::cpuReleased() {
  if (!cpuFile) return;
  const QList<t_server*> peers = cpuPeers().value(cpuFile);
  // A pass under way (this one's, or one that led here) may serve its held
  // scripts again.
  m_scheduler.cpuFreed();
  for (t_server* peer : peers) {
    if (peer == this) continue;
    peer->m_scheduler.cpuFreed();
    if (peer->m_waitsForCpu) peer->wakeForCpu();
  }
}

void t_server::wakeForCpu() {
  // One pass for any number of CPUs given back meanwhile.
  if (m_wakeQueued || m_ended || m_tearingDown) return;
  m_wakeQueued = true;
  QPointer<t_server> self(this);
  QMetaObject::invokeMethod(
      this, [self] {
        if (!self) return;
        self->m_wakeQueued = false;
        self->slotStartScripts();
      },
      Qt::QueuedConnection);
}

void t_server::slotClientProcessEnded() {
  if (m_tearingDown) completeEnd();
}

// ---------------------------------------------------------------- the end

void t_server::finishSession(Status st, bool logIt) {
  if (m_ended || m_tearingDown) return;
  if (status != Error) status = st;
  if (!m_endRequested) m_endStatus = st;
  m_endRequested = true;
  m_endLog = m_endLog && logIt;
  if (!logIt) m_endLog = false;
  pollTimer->stop();
  // Scripts that still run end first; every later pass comes back here.
  for (const t_script* s : std::as_const(scripts))
    if (s->isRunning()) return;
  m_tearingDown = true;
  reportLeftOutPeerMessages();
  if (logIt && log)
    log->serverMessage(session, pcfName(true), debug,
                       status == Error ? QStringLiteral("Session finished ERROR")
                                       : QStringLiteral("Session finished OK"),
                       t_vxmlog::kEntry);
  listener->close();
  for (QTcpSocket* socket : m_pending.keys()) dropConnection(socket);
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
  m_graceTimer->start(clientExitGraceMs);
  completeEnd();
}

void t_server::completeEnd() {
  if (m_ended || !m_tearingDown) return;
  for (const t_script* s : std::as_const(scripts))
    if (s->clientProcessRunning()) return;
  for (const t_script* s : std::as_const(m_retired))
    if (s->clientProcessRunning()) return;
  if (m_graceTimer) m_graceTimer->stop();
  m_ended = true;
  // No lock outlives its client, and none is released before it.
  for (t_script* s : std::as_const(scripts)) s->releaseLock();

  if (reprMode) finishCampaign();
  closeSessionFiles();
  for (t_script* s : std::as_const(scripts)) {
    s->disconnect(this);
    s->server = nullptr;
    s->deleteLater();
  }
  scripts.clear();
  m_scheduler.invalidate();
  if (session) session->statistics_.end = QDateTime::currentDateTime();
  emit serverFinished(session);
}

void t_server::finishCampaign() {
  const bool error = status == Error;
  const QString action =
      inputFile ? inputFile->keyValue(error ? QStringLiteral("REPR_MODE_ON_ERROR") : QStringLiteral("REPR_MODE_ON_SUCCESS"))
                : QString();
  const QString targetBase =
      inputFile ? inputFile->keyValue(error ? QStringLiteral("REPR_MODE_ON_ERROR_PATH")
                                            : QStringLiteral("REPR_MODE_ON_SUCCESS_PATH"))
                : QString();
  const QString campaign = variables.value(QStringLiteral("CAMPAIGN"));
  if (campaign.isEmpty()) return;
  const QString dir = expandSystemVariables(variables.value(QStringLiteral("CAMP_PTH")) + campaign);
  const QString target = expandSystemVariables(targetBase + pathSeparator() + campaign);
  QString problem;
  if (!archiveCampaign(dir, action, target, m_createdCampaign, problem) && log)
    log->serverMessage(session, pcfName(true), debug, problem, t_vxmlog::kError);
}

bool t_server::archiveCampaign(const QString& dir, const QString& action, const QString& target, bool created,
                               QString& problem) {
  if (action == QLatin1String("copy")) {
    // The tree goes only when its copy holds every file at its size.
    if (!copyDirRecursively(dir, target) || treeListing(dir) != treeListing(target)) {
      problem = QStringLiteral("Campaign ") + dir + QStringLiteral(" not copied to ") + target +
                QStringLiteral(": it stays");
      return false;
    }
  } else if (action != QLatin1String("remove")) {
    return true;
  }
  // Only a campaign this session made is removed.
  if (created) removeDirRecursively(dir);
  return true;
}
