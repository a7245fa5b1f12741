// Stand-in for the script client that a processing run launches for each
// script: it speaks the client side of the line protocol and does what the
// directives of its script file say (see README.md). It runs no programs.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

QString g_logFile;

void logLine(const QString& text) {
  if (g_logFile.isEmpty()) return;
  QFile f(g_logFile);
  if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(text.toLatin1() + '\n');
}

void sleepMs(qint64 ms) {
  if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

// The fields of a protocol line: NAME=VALUE pieces joined by " && ".
QMap<QString, QString> fields(const QString& line) {
  QMap<QString, QString> out;
  const QStringList pieces = line.split(QStringLiteral("&&"), Qt::SkipEmptyParts);
  for (const QString& p : pieces) {
    const qsizetype eq = p.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString name = p.left(eq).trimmed();
    if (!out.contains(name)) out.insert(name, p.mid(eq + 1).trimmed());
  }
  return out;
}

bool readLine(QTcpSocket& socket, QString& line, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!socket.canReadLine()) {
    if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
      return false;
    const qint64 left = timeoutMs - clock.elapsed();
    if (left <= 0) return false;
    if (!socket.waitForReadyRead(static_cast<int>(qMin<qint64>(left, 1000))) &&
        socket.state() != QAbstractSocket::ConnectedState && !socket.canReadLine())
      return false;
  }
  line = QString::fromLatin1(socket.readLine());
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
  return true;
}

bool sendAll(QTcpSocket& socket, const QByteArray& bytes) {
  if (socket.write(bytes) != bytes.size()) return false;
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(30000)) return false;
  }
  return true;
}

// Waits until the peer closes the connection (or the time is up).
void waitForClose(QTcpSocket& socket, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
    socket.waitForReadyRead(500);
    socket.readAll();
  }
}

struct t_directives {
  int exitStatus = 0;
  bool haveStatus = false;
  double sleepSeconds = 0;
  QStringList setvars;  // each a SETVAR row of quoted pairs
  QStringList prtLines;
  QStringList controlItems;
  bool restart = false;
  bool close = false;
  bool hang = false;
  bool kill = false;
  QString finishPid;
  QString rerunCount;
  QString timePgm;
  QString timeScript;
};

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Reads the directives that apply to this start count.
t_directives readDirectives(const QString& fileName, int startCount) {
  t_directives d;
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) {
    logLine(QStringLiteral("NO SCRIPT FILE: ") + fileName);
    return d;
  }
  const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
  for (QString line : lines) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('@'))) {
      const qsizetype blank = line.indexOf(QLatin1Char(' '));
      if (blank < 0) continue;
      if (line.mid(1, blank - 1).toInt() != startCount) continue;
      line = line.mid(blank + 1).trimmed();
    }
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString word = blank < 0 ? line : line.left(blank);
    const QString rest = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
    const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (word == QLatin1String("EXIT")) {
      d.exitStatus = rest.toInt();
      d.haveStatus = true;
    } else if (word == QLatin1String("SLEEP")) {
      d.sleepSeconds += rest.toDouble();
    } else if (word == QLatin1String("SETVAR")) {
      QStringList row;
      for (const QString& a : args) row.append(quoted(a));
      d.setvars.append(row.join(QLatin1Char(' ')));
    } else if (word == QLatin1String("PRT")) {
      d.prtLines.append(rest);
    } else if (word == QLatin1String("GOTO")) {
      d.prtLines.append(QStringLiteral("GOTO PID ") + rest);
    } else if (word == QLatin1String("CONTROL")) {
      d.controlItems.append(rest);
    } else if (word == QLatin1String("RESTART")) {
      d.restart = true;
    } else if (word == QLatin1String("CLOSE")) {
      d.close = true;
    } else if (word == QLatin1String("HANG")) {
      d.hang = true;
    } else if (word == QLatin1String("KILL")) {
      d.kill = true;
    } else if (word == QLatin1String("FINISH_PID")) {
      d.finishPid = rest;
    } else if (word == QLatin1String("RERUN")) {
      d.rerunCount = rest;
    } else if (word == QLatin1String("TIME_PGM")) {
      d.timePgm = rest;
    } else if (word == QLatin1String("TIME_SCRIPT")) {
      d.timeScript = rest;
    } else {
      logLine(QStringLiteral("UNKNOWN DIRECTIVE: ") + line);
    }
  }
  return d;
}

int usage() {
  std::fprintf(stderr,
               "usage: scriptclient [--never-connect] [--sleep-before S] [--silent] "
               "[--first-pid PID] host port PID SUB_PID [logfile]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  bool neverConnect = false;
  bool silent = false;
  double sleepBefore = 0;
  QString firstPid;
  bool haveFirstPid = false;
  while (!args.isEmpty() && args.first().startsWith(QStringLiteral("--"))) {
    const QString opt = args.takeFirst();
    if (opt == QLatin1String("--never-connect")) {
      neverConnect = true;
    } else if (opt == QLatin1String("--silent")) {
      silent = true;
    } else if (opt == QLatin1String("--sleep-before") && !args.isEmpty()) {
      sleepBefore = args.takeFirst().toDouble();
    } else if (opt == QLatin1String("--first-pid") && !args.isEmpty()) {
      firstPid = args.takeFirst();
      haveFirstPid = true;
    } else {
      return usage();
    }
  }
  if (args.size() < 4 || args.size() > 5) return usage();
  const QString host = args.at(0);
  const quint16 port = static_cast<quint16>(args.at(1).toUInt());
  const QString pid = args.at(2);
  const QString subPid = args.at(3);
  if (args.size() == 5) g_logFile = args.at(4);
  logLine(QStringLiteral("LAUNCHED: ") + args.join(QLatin1Char(' ')));

  sleepMs(static_cast<qint64>(sleepBefore * 1000));
  if (neverConnect) return 1;

  QTcpSocket socket;
  socket.connectToHost(host, port);
  if (!socket.waitForConnected(30000)) {
    logLine(QStringLiteral("CANNOT CONNECT"));
    return 1;
  }
  if (silent) {
    waitForClose(socket, 120000);
    logLine(QStringLiteral("DROPPED"));
    return 0;
  }
  const QString namedPid = haveFirstPid ? firstPid : pid;
  if (!sendAll(socket, (QStringLiteral("PID=") + namedPid + QStringLiteral(" && SUB_PID=") + subPid +
                        QLatin1Char('\n'))
                           .toLatin1()))
    return 1;

  QString start;
  if (!readLine(socket, start, 120000)) {
    logLine(QStringLiteral("NO START LINE"));
    return 1;
  }
  QElapsedTimer scriptClock;
  scriptClock.start();
  logLine(QStringLiteral("START: ") + start);
  const QMap<QString, QString> vars = fields(start);
  const int startCount = vars.value(QStringLiteral("STARTCOUNT")).toInt();
  const QString scriptFile = vars.value(QStringLiteral("S_PTH_SCRIPT")) + vars.value(QStringLiteral("SCRIPT"));
  const t_directives d = readDirectives(scriptFile, startCount);

  if (d.restart) {
    const QString job = vars.value(QStringLiteral("PTH_VXMPRT")) + vars.value(QStringLiteral("TASKID")) +
                        vars.value(QStringLiteral("YEAR")) + vars.value(QStringLiteral("SESSION")) +
                        QLatin1Char('_') + vars.value(QStringLiteral("PID")) + QLatin1Char('_') +
                        vars.value(QStringLiteral("SUB_PID")) + QStringLiteral(".JOB");
    QFile f(job);
    if (f.open(QIODevice::WriteOnly)) f.write("restart\n");
    f.close();
    logLine(QStringLiteral("RESTART FILE: ") + job);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(5000);
    return 0;
  }

  sleepMs(static_cast<qint64>(d.sleepSeconds * 1000));
  if (d.kill) {
    // A client that dies: no finish line, no orderly close, no exit code.
    logLine(QStringLiteral("KILLED"));
    ::kill(::getpid(), SIGKILL);
  }
  if (d.hang) {
    waitForClose(socket, 3600 * 1000);
    logLine(QStringLiteral("DROPPED"));
    return 0;
  }
  if (d.close) {
    logLine(QStringLiteral("CLOSED"));
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(5000);
    return 0;
  }

  // Every line of the end goes out in one write, as one segment.
  QString out;
  for (const QString& row : d.setvars) out += QStringLiteral("SETVAR=") + row + QLatin1Char('\n');
  const double elapsed = scriptClock.elapsed() / 1000.0;
  QStringList finish;
  finish << QStringLiteral("MESSAGE=FINISHED")
         << QStringLiteral("PID=") + (d.finishPid.isEmpty() ? pid : d.finishPid)
         << QStringLiteral("SUB_PID=") + subPid;
  if (d.haveStatus) finish << QStringLiteral("STATUS=") + QString::number(d.exitStatus);
  finish << QStringLiteral("RERUN_COUNT=") + (d.rerunCount.isEmpty() ? QStringLiteral("1") : d.rerunCount)
         << QStringLiteral("TIME_PGM=") + (d.timePgm.isEmpty() ? QString::number(d.sleepSeconds) : d.timePgm)
         << QStringLiteral("TIME_SCRIPT=") +
                (d.timeScript.isEmpty() ? QString::number(elapsed, 'f', 3) : d.timeScript);
  if (!d.prtLines.isEmpty())
    finish << QStringLiteral("PRT_FILE_CONTENT=") + d.prtLines.join(QStringLiteral(" & "));
  if (!d.controlItems.isEmpty())
    finish << QStringLiteral("CONTROL_FILE_CONTENT=") + d.controlItems.join(QStringLiteral(" & "));
  out += finish.join(QStringLiteral(" && ")) + QLatin1Char('\n');
  if (!sendAll(socket, out.toLatin1())) {
    logLine(QStringLiteral("CANNOT SEND"));
    return 1;
  }
  QString quit;
  if (!readLine(socket, quit, 120000)) {
    logLine(QStringLiteral("NO QUIT LINE"));
    return 1;
  }
  logLine(QStringLiteral("END: ") + quit);
  return 0;
}
