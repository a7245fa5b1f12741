#include "engine/script.h"

#include <QHash>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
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
const QString kPid = QStringLiteral("PID");
const QString kSubPid = QStringLiteral("SUB_PID");
const QString kReqCpu = QStringLiteral("REQ_CPU");

// The values the restart file's name is made of.
bool namesRestartFile(const QString& name) {
  static const QSet<QString> parts{QStringLiteral("PTH_VXMPRT"), QStringLiteral("TASKID"), QStringLiteral("YEAR"),
                                   QStringLiteral("SESSION"),    kPid,                     kSubPid};
  return parts.contains(name);
}

}  // namespace

t_script::t_script(t_server* server_, const QMap<QString, QString>& variables_, int port_,
                   t_vxmlog* log_, bool reprMode_)
    : QObject(nullptr), port(port_), log(log_), server(server_), reprMode(reprMode_),
      m_variables(variables_) {
  debug = value(QStringLiteral("DEBUG")) == QLatin1String("1");
  singleton = value(QStringLiteral("SINGLETON")) == QLatin1String("Y");
  resetState();
  timeoutTimer = new QTimer(this);
  timeoutTimer->setSingleShot(true);
  connect(timeoutTimer, &QTimer::timeout, this, &t_script::slotTimeout);
}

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

QStringList t_script::params() const {
  QStringList out;
  for (int k = 1;; ++k) {
    const QString v = value(QString::asprintf("PARAM%d", k));
    if (v.isEmpty()) break;
    out.append(v);
  }
  return out;
}

QStringList t_script::nextJobList() const {
  QStringList p = params();
  if (p.isEmpty() || p.first() != QLatin1String("NEXTJOB")) return {};
  p.removeFirst();
  return p;
}

bool t_script::continueOnError() const { return value(QStringLiteral("PARAM1")) == QLatin1String("CONT_ERR"); }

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
  if (!m_restartFileName.isNull() && namesRestartFile(name)) m_restartFileName = QString();
  // A script held under its request until it starts must come back when
  // what its visits read changes.
  if (server && (name == kReqCpu || name == kPid || name == kSubPid)) server->scriptRequestChanged(this);
}

void t_script::resetState() {
  setState(value(QStringLiteral("SKIP")) == QLatin1String("TRUE") ? Skipped : Waiting);
}

void t_script::setState(State newState) {
  if (m_state == newState) return;
  const State oldState = m_state;
  m_state = newState;
  if (server) server->scriptStateChanged(this, oldState);
}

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
  return m_restartFileName;
}

QString t_script::clientLogFileName() const {
  return joinedText({value(QStringLiteral("PTH_VXMLOG")), value(QStringLiteral("TASKID")), value(QStringLiteral("YEAR")),
                 session(), u"_", pid(), u"_", subPid(), u".", value(QStringLiteral("EXT_VXMLOG"))});
}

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

int t_script::check(const QList<t_script*>& scripts) {
  QSet<QString> pids;
  for (const t_script* s : scripts) pids.insert(s->pid());
  return check(pids);
}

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

  // Everything the launch needs is taken here, on the main thread; the
  // process starts without blocking and reports its end by signal.
  const QStringList pieces = command.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (!pieces.isEmpty()) {
    const QString program = expandSystemVariables(pieces.first());
    QStringList arguments;
    for (qsizetype k = 1; k < pieces.size(); ++k) arguments.append(expandSystemVariables(pieces.at(k)));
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
    const bool clientWritesLog = commandTemplate.contains(QLatin1String("<LOG>"));
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    if (!clientWritesLog && r_dir(dirName(clientLog)).exists())
      m_process->setStandardOutputFile(localname::toQt(clientLog), QIODevice::Append);
    else
      m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, &t_script::slotProcessFinished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
      if (e == QProcess::FailedToStart) slotProcessFinished();
    });
    QStringList words;
    words.reserve(arguments.size());
    for (const QString& a : arguments) words.append(localname::toQt(a));
    m_process->start(localname::toQt(program), words);
  }
  if (log) log->scriptMessage(variables, QStringLiteral("Client started"), t_vxmlog::kEntry);
  return 0;
}

bool t_script::clientProcessRunning() const {
  return m_process && m_process->state() != QProcess::NotRunning;
}

void t_script::stopClientProcess() {
  if (clientProcessRunning()) m_process->kill();
}

void t_script::releaseLock() {
  if (!m_lockHeld) return;
  m_lockHeld = false;
  if (server) server->releaseCpuLock(jobId(), cpuName);
}

void t_script::releaseClientObjects() {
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
  if (sender() != socket) return;
  checkClientLost();
}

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
  reportLeftOutRefusals();
  emit clientLost();
}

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

void t_script::retireClientRun() {
  if (!socket) return;
  QTcpSocket* old = socket;
  socket = nullptr;
  old->disconnect(this);
  const bool hadFinished = m_finishReceived;
  m_finishReceived = false;
  connect(old, &QTcpSocket::disconnected, old, &QObject::deleteLater);
  if (hadFinished) {
    old->abort();
    old->deleteLater();
    return;
  }
  // The earlier client may still report: it gets its QUIT line and a log
  // line, and ends nothing.
  connect(old, &QTcpSocket::readyRead, this, [this, old] { drainRetired(old); });
  if (old->canReadLine()) QTimer::singleShot(0, old, [this, old] { drainRetired(old); });
}

void t_script::drainRetired(QTcpSocket* old) {
  for (int lines = 0; old->canReadLine(); ++lines) {
    if (lines == linesPerTurn) {
      // The socket is the script's child: the script outlives the call.
      QTimer::singleShot(0, old, [this, old] { drainRetired(old); });
      return;
    }
    if (!takeLine(old)) {
      old->abort();
      return;
    }
    if (assignmentValue(takenText(), QStringLiteral("MESSAGE")) != QLatin1String("FINISHED"))
      continue;
    if (log)
      log->scriptMessage(
          variables,
          QStringLiteral("Finish line of an earlier client run ignored: the script was restarted"),
          t_vxmlog::kEntry);
    old->disconnect(this);
    old->write("COMMAND=QUIT\n");
    old->flush();
    old->disconnectFromHost();
    return;
  }
  if (old->bytesAvailable() > maxLineLength) old->abort();
}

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
  const QMap<QString, QString>& table = g_initmenu.sessionVariables(session());
  for (auto it = table.cbegin(); it != table.cend(); ++it) {
    QString name = it.key();
    if (name.startsWith(QLatin1String("$(")))
      name = name.mid(2).remove(QLatin1Char(')'));
    else if (name.startsWith(QLatin1Char('$')))
      name = name.mid(1);
    m.insert(name, it.value());
  }
  QString s;
  for (auto it = m.cbegin(); it != m.cend(); ++it) {
    setValue(QStringLiteral("V_") + it.key(), it.value());
    s += QLatin1Char('"') + it.key() + QStringLiteral("\" \"") + it.value() + QStringLiteral("\" ");
  }
  if (!s.isEmpty()) setValue(QStringLiteral("SERVER_VARIABLES"), s);
}

void t_script::slotReadLine() {
  // Only the current connection speaks for the script.
  if (!socket || (sender() && sender() != socket)) return;
  // A burst still being read goes on at its turn, in order.
  if (m_readQueued) return;
  readLines();
}

void t_script::queueReading() {
  if (m_readQueued) return;
  m_readQueued = true;
  QMetaObject::invokeMethod(this, &t_script::readLines, Qt::QueuedConnection);
}

namespace {
// Room for a line kept from one line to the next; a longer line's goes.
constexpr qsizetype kKeptLineRoom = 64 * 1024;
// The first room a line gets; it doubles while the line goes on.
constexpr qint64 kFirstLineRoom = 256;
}  // namespace

bool t_script::takeLine(QTcpSocket* from) {
  // The room grows with the line itself, never to all that is buffered
  // behind it: many short lines cost their own bytes.
  const qint64 most = maxLineLength + 1;  // with its line feed
  qint64 got = 0;
  while (got < most) {
    const qint64 room = qMin(qMax(kFirstLineRoom, got), most - got);
    if (m_line.size() < got + room + 1) m_line.resize(got + room + 1);
    const qint64 n = from->readLine(m_line.data() + got, room + 1);
    if (n <= 0) break;
    got += n;
    if (m_line.at(got - 1) == '\n') break;
  }
  m_line.resize(got);
  if (m_line.endsWith('\n')) return true;
  m_line = QByteArray();
  return false;
}

QString t_script::takenText() {
  // The text ends at a NUL byte.
  const qsizetype nul = m_line.indexOf('\0');
  const QString text = QString::fromLatin1(m_line.constData(), nul >= 0 ? nul : m_line.size());
  if (m_line.capacity() > kKeptLineRoom) m_line = QByteArray();
  return text;
}

void t_script::discardInput() {
  if (socket && socket->bytesAvailable() > 0) socket->skip(socket->bytesAvailable());
}

void t_script::readLines() {
  m_readQueued = false;
  // Every complete line that has arrived, in order; none after the end.
  int lines = 0;
  qint64 bytes = 0;
  while (socket && !m_finishReceived && socket->canReadLine()) {
    if (lines >= linesPerTurn || bytes >= lineBytesPerTurn) {
      // One client's burst must not hold up the others and the run.
      queueReading();
      return;
    }
    if (!takeLine(socket)) {
      if (log) log->scriptMessage(variables, QStringLiteral("Protocol line too long"), t_vxmlog::kError);
      socket->abort();
      return;
    }
    ++lines;
    bytes += m_line.size();
    handleLine(takenText());
  }
  if (!socket) return;
  if (m_finishReceived) {
    // The dialogue is over: what the client still sends is not kept.
    discardInput();
    return;
  }
  if (!socket->canReadLine() && socket->bytesAvailable() > maxLineLength) {
    if (log) log->scriptMessage(variables, QStringLiteral("Protocol line too long"), t_vxmlog::kError);
    socket->abort();
  }
}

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

void t_script::failClient() {
  // The script has failed: nothing more of this client counts.
  m_finishReceived = true;
  reportLeftOutRefusals();
  if (socket) socket->abort();
  stopClientProcess();
  // The end line of a failed script; an ended session takes no more ends.
  if (log && m_state == Running && !(server && server->hasEnded()))
    log->scriptMessage(variables, QStringLiteral("Script finished  ERROR"), t_vxmlog::kEntry);
  emit clientFailed();
}

void t_script::refusalMessage(const QString& name) {
  // A client may send refused names without end: the log must not grow
  // faster than a few lines a minute for them.
  t_refusalWindow& w = m_refusals;
  const QDateTime now = t_vxmlog::now();
  if (!w.start.isValid() || w.start.secsTo(now) >= 60 || now < w.start) {
    reportLeftOutRefusals();
    w.start = now;
    w.written = 0;
  }
  if (w.written >= setvarRefusalsPerMinute) {
    if (++w.leftOut == 1) {
      if (!w.end) {
        w.end = new QTimer(this);
        w.end->setSingleShot(true);
        connect(w.end, &QTimer::timeout, this, &t_script::reportLeftOutRefusals);
      }
      w.end->start(int(qBound(qint64(0), now.msecsTo(w.start.addSecs(60)), qint64(60000))));
    }
    return;
  }
  ++w.written;
  // A long name is shown cut, with its length.
  static constexpr qsizetype kShownName = 100;
  const QString shown = name.size() <= kShownName
                            ? name
                            : name.left(kShownName) + QStringLiteral("... (") +
                                  QLocale(QLocale::English).toString(qint64(name.size())) +
                                  QStringLiteral(" bytes)");
  if (log)
    log->scriptMessage(variables,
                       QStringLiteral("SETVAR name refused (letters, digits and _ only): ") + shown,
                       t_vxmlog::kError);
}

void t_script::reportLeftOutRefusals() {
  if (m_refusals.end) m_refusals.end->stop();
  const int n = m_refusals.leftOut;
  if (n == 0) return;
  m_refusals.leftOut = 0;
  if (log)
    log->scriptMessage(variables,
                       QString::asprintf("%d more SETVAR names refused in the last minute", n),
                       t_vxmlog::kError);
}

namespace {

// The bytes of names and values a session's SETVAR table holds, kept as
// pairs are stored: a pair must not cost a walk of the whole table. The
// count holds a share of the table it counted; a table changed elsewhere
// (cleared, filled by hand) no longer shares it and is counted again.
struct t_setvarBudget {
  QMap<QString, QString> table;
  qsizetype bytes = 0;
  // Bytes of the pairs refused so far: they cost the session as stored
  // ones do, or a client could send them without end.
  qsizetype refused = 0;
};

// The session's table, handed to its budget for the stores of one line
// (sole owner, so an insert copies nothing) and back when the line is done.
class t_setvarStore {
 public:
  explicit t_setvarStore(const QString& session) : m_live(g_initmenu.setvarTable[session]) {
    static QHash<QString, t_setvarBudget> budgets;
    t_setvarBudget& b = budgets[session];
    if (!m_live.isSharedWith(b.table)) {
      b.table = m_live;
      b.bytes = 0;
      b.refused = 0;
      for (auto it = b.table.cbegin(); it != b.table.cend(); ++it) b.bytes += it.key().size() + it.value().size();
    }
    m_live = QMap<QString, QString>();
    // Data of its own even while empty: an empty table made anew elsewhere
    // shares nothing with it.
    b.table.detach();
    m_budget = &b;
  }
  ~t_setvarStore() { m_live = m_budget->table; }
  t_setvarStore(const t_setvarStore&) = delete;
  t_setvarStore& operator=(const t_setvarStore&) = delete;

  QMap<QString, QString>& table() { return m_budget->table; }
  qsizetype& bytes() { return m_budget->bytes; }
  qsizetype& refused() { return m_budget->refused; }

 private:
  QMap<QString, QString>& m_live;
  t_setvarBudget* m_budget = nullptr;
};

}  // namespace

bool t_script::storeSetvar(const QString& row) {
  // A name becomes a menu variable of the session's later texts: only
  // letters, digits and underscores, or "{" and the like would rewrite them.
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_]+$"));
  QStringList f;
  splitQuoted(row, f);
  t_setvarStore store(session());
  QMap<QString, QString>& table = store.table();
  auto tooLarge = [this](qsizetype total) {
    if (log)
      log->scriptMessage(
          variables,
          QString::asprintf("SETVAR values of the session too large: %lld bytes (at most %lld); "
                            "script failed",
                            qint64(total), qint64(maxSetvarSessionBytes)),
          t_vxmlog::kError);
    return false;
  };
  for (qsizetype k = 0; k + 1 < f.size(); k += 2) {
    const QString& name = f.at(k);
    const QString& value = f.at(k + 1);
    if (name.isEmpty() || !plainName.match(name).hasMatch()) {
      const qsizetype cost = name.size() + value.size();
      const qsizetype total = store.bytes() + store.refused() + cost;
      if (total > maxSetvarSessionBytes) return tooLarge(total);
      store.refused() += cost;
      if (!name.isEmpty()) refusalMessage(name);
      continue;
    }
    if (value.size() > maxSetvarValueBytes) {
      if (log)
        log->scriptMessage(variables,
                           QString::asprintf("SETVAR value of %s too long: %lld bytes (at most %lld); script failed",
                                             qPrintable(name), qint64(value.size()), qint64(maxSetvarValueBytes)),
                           t_vxmlog::kError);
      return false;
    }
    const QString key = name.size() == 1 ? QLatin1Char('$') + name : QStringLiteral("$(") + name + QLatin1Char(')');
    // The session's bytes with this value in place of the one it replaces.
    const auto old = table.constFind(key);
    const qsizetype replaced = old == table.cend() ? 0 : key.size() + old.value().size();
    const qsizetype total = store.bytes() + store.refused() - replaced + key.size() + value.size();
    if (total > maxSetvarSessionBytes) return tooLarge(total);
    table.insert(key, value);
    store.bytes() = total - store.refused();
  }
  return true;
}

void t_script::finished(const QString& line) {
  m_finishReceived = true;
  reportLeftOutRefusals();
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

void t_script::readStatistics(const QString& line) {
  rerunCount = assignmentValue(line, QStringLiteral("RERUN_COUNT")).toInt();
  cpuTime = connectTime.isValid() ? connectTime.elapsed() / 1000.0 : 0.0;
  programTime = assignmentValue(line, QStringLiteral("TIME_PGM")).toDouble();
  auxiliaryTime = assignmentValue(line, QStringLiteral("TIME_SCRIPT")).toDouble() - programTime;
  delayTime = cpuTime - programTime - auxiliaryTime;
}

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

void t_script::slotTimeout() {
  if (m_state != Running) return;
  setState(Finished);
  if (log) log->scriptMessage(variables, cpuName + QStringLiteral(": timeout"), t_vxmlog::kError);
  // The CPU stays taken while the launched program still runs.
  if (!clientProcessRunning()) releaseLock();
  emit launchTimedOut();
}
