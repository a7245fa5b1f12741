/*
 * Runs one script of a session as a client program and follows it to its end. The script keeps its
 * variables, and each change of its state (Waiting, Skipped, Running, Finished) is reported to the
 * server. start() removes any old restart file, builds the command from a template and launches it
 * as a QProcess. The server then hands over the client's connection through setSocket(), which
 * sends the start line with every variable. Lines read from the client store SETVAR rows and end
 * the run on MESSAGE=FINISHED, whose timings are kept for figures(). A timeout, a failed launch or
 * a lost connection each end the run by their own signal.
 */
#include "engine/script.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/utils.h"
#include "engine/server.h"
#include "engine/startlooks.h"
#include "engine/vxmlog.h"

namespace {
// These names are compared on every setValue(); PID and SUB_PID are also part of the restart
// file's name.
const QString kPid = QStringLiteral("PID");
const QString kSubPid = QStringLiteral("SUB_PID");
const QString kReqCpu = QStringLiteral("REQ_CPU");

// The values the restart file's name is made of.
bool namesRestartFile(const QString& name) {
  // Built once on first call. A change of any of these clears the cached restart file name so
  // restartFileName() builds it again.
  static const QSet<QString> parts{QStringLiteral("PTH_VXMPRT"), QStringLiteral("TASKID"), QStringLiteral("YEAR"),
                                   QStringLiteral("SESSION"),    kPid,                     kSubPid};
  return parts.contains(name);
}

}  // namespace

// The refusal reporter logs each of its texts as an error. DEBUG and SINGLETON are read once here,
// so setting them later has no effect on these flags. resetState() already tells the server of the
// first state.
t_script::t_script(t_server* server_, const QMap<QString, QString>& variables_, int port_,
                   t_vxmlog* log_, bool reprMode_)
    : QObject(nullptr), port(port_), log(log_), server(server_), reprMode(reprMode_),
      m_variables(variables_), m_refusals(this, [this](const QString& text) {
        if (log) log->scriptMessage(variables, text, t_vxmlog::kError);
      }) {
  debug = value(QStringLiteral("DEBUG")) == QLatin1String("1");
  singleton = value(QStringLiteral("SINGLETON")) == QLatin1String("Y");
  resetState();
  timeoutTimer = new QTimer(this);
  timeoutTimer->setSingleShot(true);
  connect(timeoutTimer, &QTimer::timeout, this, &t_script::slotTimeout);
}

// Signals are cut before abort and kill, so neither calls back into a script being destroyed; the
// kill waits at most 5 seconds.
t_script::~t_script() {
  if (socket) {
    socket->disconnect(this);
    socket->abort();
  }
  if (m_process) m_process->disconnect(this);
  if (m_process && m_process->state() != QProcess::NotRunning) {
    m_process->kill();
    m_process->waitForFinished(5000);
  }
}

// PARAM1, PARAM2 and so on are read up to the first empty one: with PARAM1=A, PARAM2 empty and
// PARAM3=B the result is just [A].
QStringList t_script::params() const {
  QStringList out;
  for (int k = 1;; ++k) {
    const QString v = value(QString::asprintf("PARAM%d", k));
    if (v.isEmpty()) break;
    out.append(v);
  }
  return out;
}

// PARAM1 NEXTJOB with PARAM2 20 and PARAM3 30 gives [20, 30]. The scheduler makes every script
// from a target's first script up to this one a predecessor.
QStringList t_script::nextJobList() const {
  QStringList p = params();
  if (p.isEmpty() || p.first() != QLatin1String("NEXTJOB")) return {};
  p.removeFirst();
  return p;
}

bool t_script::continueOnError() const { return value(QStringLiteral("PARAM1")) == QLatin1String("CONT_ERR"); }

// Walks the log backwards and stops at the latest "SCRIPT  STARTED", so only a GOTO logged after
// the last start counts. The cut skips "GOTO PID" and one more character: "... GOTO PID 40" gives
// "40".
QString t_script::jumpTarget(const QStringList& lines) const {
  if (value(QStringLiteral("PARAM1")) != QLatin1String("NEXTJOB")) return {};
  for (qsizetype k = lines.size() - 1; k >= 0; --k) {
    const QString& line = lines.at(k);
    if (line.contains(QLatin1String("SCRIPT  STARTED"))) return {};
    const qsizetype c = line.indexOf(QLatin1String("GOTO PID"));
    if (c >= 0) return line.mid(c + 9).trimmed();
  }
  return {};
}

void t_script::setValue(const QString& name, const QString& value) {
  m_variables.insert(name, value);
  // A null name marks the cache as unbuilt. The server is told even when the value stays the same.
  if (!m_restartFileName.isNull() && namesRestartFile(name)) m_restartFileName = QString();
  // A script held under its request until it starts must come back when
  // what its visits read changes.
  if (server && (name == kReqCpu || name == kPid || name == kSubPid)) server->scriptRequestChanged(this);
}

void t_script::resetState() {
  // SKIP=TRUE gives Skipped, anything else Waiting; setState() ignores a state the script already
  // has.
  setState(value(QStringLiteral("SKIP")) == QLatin1String("TRUE") ? Skipped : Waiting);
}

// An unchanged state is not reported. The server is called after m_state is set, so it reads the
// new state and gets the old one as an argument, which the scheduler uses to keep its count of
// scripts not done.
void t_script::setState(State newState) {
  if (m_state == newState) return;
  const State oldState = m_state;
  m_state = newState;
  if (server) server->scriptStateChanged(this, oldState);
}

// Takes an int, so any value outside the enum names as "unknown".
QString t_script::stateName(int s) {
  switch (s) {
    case Waiting: return QStringLiteral("waiting");
    case Skipped: return QStringLiteral("skipped");
    case Running: return QStringLiteral("running");
    case Finished: return QStringLiteral("finished");
    default: return QStringLiteral("unknown");
  }
}

QString t_script::stateName() const { return stateName(m_state); }

// Built on first use and never cleared, so later changes of PID or session do not alter it. An
// empty SUB_PID becomes 000, as in PCFFIL name _ YEAR _ session _ PID _ 000.
QString t_script::jobId() {
  if (jobIdCache.isNull()) {
    const QString sub = subPid().isEmpty() ? QStringLiteral("000") : subPid();
    jobIdCache = joinedText({stripExtension(value(QStringLiteral("PCFFIL"))), u"_", value(QStringLiteral("YEAR")), u"_",
                         session(), u"_", pid(), u"_", sub});
  }
  return jobIdCache;
}

const QString& t_script::restartFileName() const {
  // Looked for at every pass that finds the script running: the name is not
  // built anew for each look.
  if (m_restartFileName.isNull())
    m_restartFileName = joinedText({value(QStringLiteral("PTH_VXMPRT")), value(QStringLiteral("TASKID")),
                                value(QStringLiteral("YEAR")), session(), u"_", pid(), u"_", subPid(), u".JOB"});
  // Cached in a mutable member; setValue() clears it when one of its parts changes.
  return m_restartFileName;
}

// Built anew on each call, from the log path and the EXT_VXMLOG extension.
QString t_script::clientLogFileName() const {
  return joinedText({value(QStringLiteral("PTH_VXMLOG")), value(QStringLiteral("TASKID")), value(QStringLiteral("YEAR")),
                 session(), u"_", pid(), u"_", subPid(), u".", value(QStringLiteral("EXT_VXMLOG"))});
}

// A running script is startable again only when its restart file exists. The file is removed so
// the next pass does not restart it once more, the old client run is retired, and Waiting is
// reported to the server, which readies the script again. A finished script is never startable.
bool t_script::isStartable() {
  if (m_state == Waiting || m_state == Skipped) return true;
  if (m_state != Running) return false;
  const QString& file = restartFileName();
  if (!fileExists(file)) return false;
  if (log) log->scriptMessage(variables, QStringLiteral("Script re-started because of file ") + file, t_vxmlog::kEntry);
  removeFile(file);
  retireClientRun();
  setState(Waiting);
  return true;
}

// Checks against the PIDs of the given list, with the file system answering the path tests.
int t_script::check(const QList<t_script*>& scripts) {
  QSet<QString> pids;
  for (const t_script* s : scripts) pids.insert(s->pid());
  return check(pids);
}

// Each failed check logs one error and adds one to the count; 0 means every check passed. When
// `looks` is given, it answers the directory and file tests in place of the file system.
int t_script::check(const QSet<QString>& pids, t_startLooks* looks) {
  int errors = 0;
  auto isDir = [looks](const QString& path) { return looks ? looks->isDir(path) : r_dir(path).exists(); };
  auto isFile = [looks](const QString& path) { return looks ? looks->isFile(path) : fileExists(path); };
  auto error = [&](const QString& text) {
    ++errors;
    if (log) log->scriptMessage(variables, text, t_vxmlog::kError);
  };
  auto hasPid = [&](const QString& p) { return pids.contains(p); };
  for (const QString& w : splitWords(value(QStringLiteral("WAIT_FOR")))) {
    if (w == pid())
      error(QStringLiteral("Cannot wait for itself "));
    else if (!hasPid(w))
      error(QStringLiteral("Cannot wait for script ") + w);
  }
  for (const QString& n : nextJobList())
    if (!hasPid(n)) error(QStringLiteral("Cannot jump to ") + n);
  const QString optDir = value(QStringLiteral("OPT_DIR"));
  if (!isDir(expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_OPT")) + optDir)))
    error(QStringLiteral("Directory ") + optDir + QStringLiteral(" does not exist"));
  const QString req = value(QStringLiteral("REQ_CPU"));
  // A negative capacity means the CPU is unknown, 0 means it takes no jobs. Without a server the
  // capacity is -1, so the CPU is reported as not available.
  const int c = server ? server->cpuCapacity(req) : -1;
  if (c < 0)
    error(QStringLiteral("Required CPU ") + req + QStringLiteral(" not available"));
  else if (c == 0)
    error(QStringLiteral("Required CPU ") + req + QStringLiteral(" with MAXJ = 0"));
  const QString script = value(QStringLiteral("SCRIPT"));
  if (!isFile(expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_SCRIPT")) + script)))
    error(QStringLiteral("Script file ") + script + QStringLiteral(" does not exist"));
  const QString prt = value(QStringLiteral("PTH_VXMPRT"));
  if (!isDir(prt)) error(QStringLiteral("Directory ") + prt + QStringLiteral(" does not exist"));
  const QString lg = value(QStringLiteral("PTH_VXMLOG"));
  if (!isDir(lg)) error(QStringLiteral("Directory ") + lg + QStringLiteral(" does not exist"));
  // Skipped for an own campaign or in repr mode; an empty V_CAMP always passes.
  if (!ownCampaign && !reprMode) {
    const QString vc = value(QStringLiteral("V_CAMP"));
    if (!vc.isEmpty() && vc != value(QStringLiteral("CAMPAIGN")))
      error(QStringLiteral("Required campaign ") + vc);
  }
  return errors;
}

QString t_script::buildCommand(const QString& commandTemplate) const {
  return buildCommand(commandTemplate, clientLogFileName());
}

// The arguments are host, port, PID and SUB_PID joined by spaces. Every occurrence of each
// placeholder is replaced.
QString t_script::buildCommand(const QString& commandTemplate, const QString& clientLog) const {
  const QString argv = value(QStringLiteral("VXM_SERVER_HOST")) + QLatin1Char(' ') + QString::number(port) +
                       QLatin1Char(' ') + pid() + QLatin1Char(' ') + subPid();
  // Literal replacement: a value holding "\1" stays as it is.
  QString command = commandTemplate;
  command.replace(QStringLiteral("<COMMAND>"), value(QStringLiteral("VXM_CLIENT")));
  command.replace(QStringLiteral("<ARGV>"), argv);
  command.replace(QStringLiteral("<LOG>"), clientLog);
  return command;
}

// Only the first launch, before launchTime is ever started, removes a leftover restart file. The
// state is set to Running before the CPU is stored. A timeout of 0 or less starts no timer. The
// client writes its own log when the template names <LOG>. Always returns 0.
int t_script::start(const QString& cpu, const QString& commandTemplate, int timeout) {
  // A restart file left by an earlier run of the same job would restart
  // the first launch at once.
  if (!launchTime.isValid()) {
    const QString& stale = restartFileName();
    if (fileExists(stale)) removeFile(stale);
  }
  retireClientRun();
  launchTime.start();
  setState(Running);
  cpuName = cpu;
  setValue(QStringLiteral("CPU"), cpu);
  m_awaitingConnection = true;
  m_finishReceived = false;
  // Made once: the command names it and the output may go to it.
  const QString clientLog = clientLogFileName();
  const QString command = buildCommand(commandTemplate, clientLog);
  if (log) log->scriptMessage(variables, command, t_vxmlog::kProtocol);
  if (timeout > 0) timeoutTimer->start(timeout * 1000);

  launchClient(command, clientLog, commandTemplate.contains(QLatin1String("<LOG>")));
  if (log) log->scriptMessage(variables, QStringLiteral("Client started"), t_vxmlog::kEntry);
  return 0;
}

// The command is split at whitespace, so each word becomes one argument and quotes get no special
// meaning. An empty command returns without launching anything.
void t_script::launchClient(const QString& command, const QString& clientLog, bool clientWritesLog) {
  // Everything the launch needs is taken here, on the main thread; the
  // process starts without blocking and reports its end by signal.
  const QStringList pieces = command.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (pieces.isEmpty()) return;
  const QString program = expandSystemVariables(pieces.first());
  QStringList arguments;
  for (qsizetype k = 1; k < pieces.size(); ++k) arguments.append(expandSystemVariables(pieces.at(k)));
  // The still-running program loses its parent and deletes itself when it ends. After that
  // m_process is null, so the delete below only removes a process that has already ended.
  if (m_process && m_process->state() != QProcess::NotRunning) {
    // A restarted script's earlier program is let go: its end no longer
    // tells anything about this launch.
    m_process->disconnect(this);
    m_process->setParent(nullptr);
    connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
    m_process = nullptr;
  }
  delete m_process;
  m_process = new QProcess(this);
  // Output nobody reads goes to the client log, or nowhere when the
  // client writes that log itself. Both streams share one opened file:
  // a second open per launch costs the next script's start.
  m_process->setProcessChannelMode(QProcess::MergedChannels);
  // Output is appended to the client log only when the client does not write that log itself and
  // its directory exists.
  if (!clientWritesLog && r_dir(dirName(clientLog)).exists())
    m_process->setStandardOutputFile(localname::toQt(clientLog), QIODevice::Append);
  else
    m_process->setStandardOutputFile(QProcess::nullDevice());
  m_process->setStandardInputFile(QProcess::nullDevice());
  connect(m_process, &QProcess::finished, this, &t_script::slotProcessFinished);
  // Qt emits no finished signal for a process that failed to start, so that error is routed to the
  // same handler.
  connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) slotProcessFinished();
  });
  QStringList words;
  words.reserve(arguments.size());
  for (const QString& a : arguments) words.append(localname::toQt(a));
  m_process->start(localname::toQt(program), words);
}

bool t_script::clientProcessRunning() const {
  return m_process && m_process->state() != QProcess::NotRunning;
}

void t_script::stopClientProcess() {
  if (clientProcessRunning()) m_process->kill();
}

void t_script::releaseLock() {
  // The flag is cleared first, so a second call does nothing.
  if (!m_lockHeld) return;
  m_lockHeld = false;
  if (server) server->releaseCpuLock(jobId(), cpuName);
}

void t_script::releaseClientObjects() {
  // Objects are kept until the script is finished, its program has ended and no connection is
  // awaited. Deletion is deferred because this may run inside their own signals.
  if (m_state != Finished || clientProcessRunning() || m_awaitingConnection) return;
  if (socket) {
    QTcpSocket* old = socket;
    socket = nullptr;
    old->disconnect(this);
    old->abort();
    old->deleteLater();
  }
  if (m_process) {
    QProcess* old = m_process;
    m_process = nullptr;
    old->disconnect(this);
    old->deleteLater();
  }
}

// Three cases. Not running and no connection awaited: the objects go. Not running while a
// connection is still awaited, as after a timeout: the CPU lock kept by slotTimeout() is released
// now that the program has ended. Running: a lost client is looked for.
void t_script::slotProcessFinished() {
  emit clientProcessEnded();
  // A client whose launch timed out keeps its CPU until its program ends.
  if (m_state != Running && !m_awaitingConnection) {
    releaseClientObjects();
    return;
  }
  if (m_state != Running) {
    releaseLock();
    return;
  }
  checkClientLost();
}

void t_script::slotDisconnected() {
  // Ignores a disconnect from a socket that has already been replaced.
  if (sender() != socket) return;
  checkClientLost();
}

// A client counts as lost only while running, before its finish line and after its program has
// ended. A connected socket means it is alive. Without a socket, a start failure, a crash or a
// non-zero exit code is given up on, while a clean exit 0 keeps waiting.
void t_script::checkClientLost() {
  if (m_state != Running || m_finishReceived || clientProcessRunning()) return;
  if (socket) {
    if (socket->state() == QAbstractSocket::ConnectedState) return;
  } else {
    // Not connected yet: only a launch that plainly failed is given up;
    // a submitted job may still connect later.
    if (!m_process) return;
    const bool failed = m_process->error() == QProcess::FailedToStart ||
                        m_process->exitStatus() == QProcess::CrashExit || m_process->exitCode() != 0;
    if (!failed) return;
  }
  m_refusals.reportLeftOut();
  emit clientLost();
}

// A connection stops the launch timeout. The new socket takes the script as parent, so it goes
// with the script. The start line is sent before the start is logged.
void t_script::setSocket(QTcpSocket* s) {
  if (timeoutTimer->isActive()) timeoutTimer->stop();
  m_awaitingConnection = false;
  if (socket) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  socket = s;
  // A new client run: its own finish line counts.
  m_finishReceived = false;
  socket->setParent(this);
  connect(socket, &QTcpSocket::readyRead, this, &t_script::slotReadLine);
  connect(socket, &QTcpSocket::disconnected, this, &t_script::slotDisconnected);
  sendStart();
  if (log) log->scriptMessage(variables, QStringLiteral("Script started"), t_vxmlog::kEntry);
  // Lines that came with the first one are not announced again.
  if (socket->canReadLine()) queueReading();
}

// COMMAND=START and the server variables are set first, so the line carries them. The reserve is
// each key=value plus a separator, and 11 characters for "STARTCOUNT=" plus the count. Variables
// A=1 and B=22 on the first start give "A=1 && B=22 && STARTCOUNT=1".
QString t_script::startLine() {
  setValue(QStringLiteral("COMMAND"), QStringLiteral("START"));
  evalServerVariables();
  // One text made in place: a piece per variable and their join cost a heap
  // block each.
  static const QLatin1String separator(" && ");
  qsizetype size = 0;
  for (auto it = variables.cbegin(); it != variables.cend(); ++it)
    size += it.key().size() + 1 + it.value().size() + separator.size();
  ++startCount;
  const QString count = QString::number(startCount);
  QString line;
  line.reserve(size + 11 + count.size());
  for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
    if (it != variables.cbegin()) line += separator;
    line += it.key();
    line += QLatin1Char('=');
    line += it.value();
  }
  line += separator;
  line += QLatin1String("STARTCOUNT=");
  line += count;
  return line;
}

void t_script::sendStart() {
  // connectTime is the base of cpuTime in readStatistics(). queueTime is the seconds from launch
  // to connection, 0 when there was no launch. toLatin1 turns characters outside Latin-1 into '?'.
  connectTime.start();
  queueTime = launchTime.isValid() ? launchTime.elapsed() / 1000.0 : 0.0;
  const QString line = startLine();
  if (socket) {
    socket->write(line.toLatin1() + '\n');
    socket->flush();
  }
  if (log) log->scriptMessage(variables, line, t_vxmlog::kProtocol);
}

void t_script::evalServerVariables() {
  QMap<QString, QString> m;
  // SERVER_VARIABLES is read as name and value pairs, and a lone name at the end is ignored. The
  // global date and session character are set from MJD and the session's last character while
  // values resolve, then put back.
  if (variables.contains(QStringLiteral("SERVER_VARIABLES"))) {
    // The date and session change for this line only, in memory: the menu
    // file is not written per script.
    const double keptMjd = g_initmenu.modJulDate;
    const QString keptChar = g_initmenu.sessionChar;
    g_initmenu.modJulDate = value(QStringLiteral("MJD")).toDouble();
    g_initmenu.sessionChar = session().trimmed().right(1);
    QStringList f;
    splitQuoted(value(QStringLiteral("SERVER_VARIABLES")), f);
    for (qsizetype k = 0; k + 1 < f.size(); k += 2) {
      QString v = f.at(k + 1);
      g_initmenu.resolveVariables(v);
      m.insert(f.at(k), v);
    }
    g_initmenu.modJulDate = keptMjd;
    g_initmenu.sessionChar = keptChar;
  }
  // Names written $(X) or $X become X. Entries of the session table are inserted after the server
  // variables, so they win over a server variable of the same name.
  const QMap<QString, QString>& table = g_initmenu.sessionVariables(session());
  for (auto it = table.cbegin(); it != table.cend(); ++it) {
    QString name = it.key();
    if (name.startsWith(QLatin1String("$(")))
      name = name.mid(2).remove(QLatin1Char(')'));
    else if (name.startsWith(QLatin1Char('$')))
      name = name.mid(1);
    m.insert(name, it.value());
  }
  // Each value is stored as V_name, and SERVER_VARIABLES is rewritten as "name" "value" pairs,
  // which the next start line parses again.
  QString s;
  for (auto it = m.cbegin(); it != m.cend(); ++it) {
    setValue(QStringLiteral("V_") + it.key(), it.value());
    s += QLatin1Char('"') + it.key() + QStringLiteral("\" \"") + it.value() + QStringLiteral("\" ");
  }
  if (!s.isEmpty()) setValue(QStringLiteral("SERVER_VARIABLES"), s);
}

// The line is logged without its newlines. A SETVAR row that cannot be stored fails the client,
// and the same line is then not checked for FINISHED.
void t_script::handleLine(const QString& line) {
  QString shown = line;
  shown.remove(QLatin1Char('\n'));
  if (log) log->scriptMessage(variables, shown, t_vxmlog::kProtocol);
  const QString setvar = assignmentValue(line, QStringLiteral("SETVAR"));
  if (!setvar.isEmpty() && !storeSetvar(setvar)) {
    failClient();
    return;
  }
  if (assignmentValue(line, QStringLiteral("MESSAGE")) == QLatin1String("FINISHED")) finished(line);
}

// Marking the finish first makes checkClientLost() ignore the disconnect caused by the abort. The
// ERROR end is logged only while running and before the session has ended.
void t_script::failClient() {
  // The script has failed: nothing more of this client counts.
  m_finishReceived = true;
  m_refusals.reportLeftOut();
  if (socket) socket->abort();
  stopClientProcess();
  // The end line of a failed script; an ended session takes no more ends.
  if (log && m_state == Running && !(server && server->hasEnded()))
    log->scriptMessage(variables, QStringLiteral("Script finished  ERROR"), t_vxmlog::kEntry);
  emit clientFailed();
}

// Refused names go to the reporter, limited per minute. A non-empty failure text means the row was
// not stored.
bool t_script::storeSetvar(const QString& row) {
  const setvarstore::t_outcome out =
      setvarstore::store(session(), row, maxSetvarValueBytes, maxSetvarSessionBytes);
  for (const QString& name : out.refusedNames) m_refusals.refused(name, setvarRefusalsPerMinute);
  if (out.failure.isEmpty()) return true;
  if (log) log->scriptMessage(variables, out.failure, t_vxmlog::kError);
  return false;
}

// QUIT is sent before scriptFinished is emitted. The release is queued when the program has
// already ended, because this call may run inside the socket's read handler.
void t_script::finished(const QString& line) {
  m_finishReceived = true;
  m_refusals.reportLeftOut();
  readStatistics(line);
  if (socket) {
    socket->write("COMMAND=QUIT\n");
    socket->flush();
  }
  if (log) log->scriptMessage(variables, QStringLiteral("COMMAND=QUIT\n"), t_vxmlog::kProtocol);
  emit scriptFinished(line);
  // A client that ended before its finish line was read: its objects go
  // once the reading of this connection has returned.
  if (!clientProcessRunning())
    QMetaObject::invokeMethod(this, &t_script::releaseClientObjects, Qt::QueuedConnection);
}

// Missing fields read as 0. A connection of 100 s with TIME_PGM 60 and TIME_SCRIPT 90 gives
// auxiliary 30 and delay 10.
void t_script::readStatistics(const QString& line) {
  rerunCount = assignmentValue(line, QStringLiteral("RERUN_COUNT")).toInt();
  cpuTime = connectTime.isValid() ? connectTime.elapsed() / 1000.0 : 0.0;
  programTime = assignmentValue(line, QStringLiteral("TIME_PGM")).toDouble();
  auxiliaryTime = assignmentValue(line, QStringLiteral("TIME_SCRIPT")).toDouble() - programTime;
  delayTime = cpuTime - programTime - auxiliaryTime;
}

// A copy of the names and times, taken for the run's statistics report.
t_scriptFigures t_script::figures() const {
  t_scriptFigures f;
  f.taskId = value(QStringLiteral("TASKID"));
  f.pid = pid();
  f.subPid = subPid();
  f.cpuName = cpuName;
  f.session = session();
  f.rerunCount = rerunCount;
  f.cpu = cpuTime;
  f.pgm = programTime;
  f.aux = auxiliaryTime;
  f.delay = delayTime;
  f.queue = queueTime;
  return f;
}

// The timer starts in start() and setSocket() stops it, so it fires only when no connection came
// in time. m_awaitingConnection stays true, so slotProcessFinished() releases the lock once the
// program ends.
void t_script::slotTimeout() {
  if (m_state != Running) return;
  setState(Finished);
  if (log) log->scriptMessage(variables, cpuName + QStringLiteral(": timeout"), t_vxmlog::kError);
  // The CPU stays taken while the launched program still runs.
  if (!clientProcessRunning()) releaseLock();
  emit launchTimedOut();
}
