// Stand-in for the suite's menu auxiliary program: reads the generated input
// file named by its argument, or by one line of standard input, does the
// action of MENUAUX_ACTION and writes the answer back into the same file.
// It never waits for input that does not come.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define MENUAUX_ISATTY(fd) _isatty(fd)
#define MENUAUX_FILENO(f) _fileno(f)
#else
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#define MENUAUX_ISATTY(fd) isatty(fd)
#define MENUAUX_FILENO(f) fileno(f)
#endif

#include "tools/menuaux/actions.h"
#include "tools/menuaux/auxfile.h"

namespace {

void complain(const QString& text) {
  std::fprintf(stderr, "menuaux: %s\n", text.toLocal8Bit().constData());
}

// One line per call, so that a test sees exactly what arrived.
void logCall(const QString& source, const QStringList& items) {
  const QString path = qEnvironmentVariable("MENUAUX_STANDIN_LOG");
  if (path.isEmpty()) return;
  QString line = source + QLatin1Char(' ') + QString::number(items.size());
  for (const QString& item : items) line += QStringLiteral(" [") + item + QLatin1Char(']');
  QFile log(path);
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append) ||
      log.write(line.toLatin1() + '\n') < 0)
    complain(QStringLiteral("Cannot write into log file %1: %2").arg(path, log.errorString()));
}

#ifndef Q_OS_WIN
// The remote form's echo writes the name at once; a standard input that
// stays silent this long holds none.
constexpr int kStdinGraceMs = 2000;

// The first line of standard input, taken as it arrives: the wait ends at
// the line's end, at the end of the input, or after the grace time, so a
// silent standard input that is never closed cannot hold the program.
QByteArray firstLineOfStdin() {
  QByteArray line;
  const QDeadlineTimer deadline(kStdinGraceMs);
  while (!line.contains('\n')) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&fd, 1, int(qMax<qint64>(0, deadline.remainingTime())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(fd.revents & (POLLIN | POLLHUP))) break;
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buffer, n);
  }
  const qsizetype end = line.indexOf('\n');
  if (end >= 0) line.truncate(end + 1);
  return line;
}
#else
QByteArray firstLineOfStdin() {
  QFile in;
  return in.open(stdin, QIODevice::ReadOnly) ? in.readLine() : QByteArray();
}
#endif

// The name from standard input, as the remote form hands it over. A terminal
// is not read: nobody would be typing there, and the call must not hang.
QString nameFromStdin() {
  if (MENUAUX_ISATTY(MENUAUX_FILENO(stdin))) {
    logCall(QStringLiteral("STDIN"), {});
    return QString();
  }
  QByteArray line = firstLineOfStdin();
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  const QString name = QFile::decodeName(line);
  logCall(QStringLiteral("STDIN"), name.isEmpty() ? QStringList() : QStringList{name});
  return name;
}

void writeErrorFile(const QString& name, const QString& text) {
  if (name.isEmpty()) return;
  QByteArray bytes = text.toLatin1();
  if (!bytes.endsWith('\n')) bytes += '\n';
  QString error;
  if (!writeWholeFile(name, bytes, &error)) complain(error);
}

int answerRequest(const QString& name) {
  t_auxfile request;
  QString error;
  if (!request.load(name, &error)) {
    complain(error);
    return 1;
  }
  if (!request.find(QStringLiteral("MENUAUX_IRCODE"))) {
    complain(name + QStringLiteral(": no keyword MENUAUX_IRCODE, so not a request of the menu"));
    return 1;
  }

  t_auxanswer answer;
  const QString injected = qEnvironmentVariable("MENUAUX_STANDIN_CODE").trimmed();
  if (!injected.isEmpty()) {
    answer.code = injected;
    answer.error = qEnvironmentVariable("MENUAUX_STANDIN_ERRTEXT");
  } else {
    runAction(t_auxrequest(request), &answer);
  }
  if (!answer.error.isEmpty()) {
    complain(answer.error);
    writeErrorFile(request.firstValue(QStringLiteral("SYSERR")), answer.error);
  }

  const bool withResult = answer.code == QLatin1String("0") && answer.hasResult;
  if (!request.setValues(QStringLiteral("MENUAUX_IRCODE"), QStringList{answer.code}, QString(),
                         &error) ||
      (withResult && !request.setValues(QStringLiteral("MENUAUX_RESULT"), answer.result,
                                        QStringLiteral("MENUAUX_IRCODE"), &error)) ||
      !writeWholeFile(name, request.content(), &error)) {
    complain(error);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments().mid(1);
  QString name;
  if (!args.isEmpty()) {
    logCall(QStringLiteral("ARGV"), args);
    name = args.first();
  } else {
    name = nameFromStdin();
  }
  if (name.isEmpty()) {
    complain(QStringLiteral("no input file: give its name as the first argument or as one line "
                            "on standard input"));
    return 1;
  }

  const QString mode = qEnvironmentVariable("MENUAUX_STANDIN_MODE");
  if (mode == QLatin1String("untouched")) return 0;
  if (mode == QLatin1String("delete")) {
    if (QFile::remove(name)) return 0;
    complain(QStringLiteral("Cannot remove file ") + name);
    return 1;
  }
  if (!mode.isEmpty()) {
    complain(QStringLiteral("unknown MENUAUX_STANDIN_MODE \"%1\" (untouched or delete)").arg(mode));
    return 1;
  }
  return answerRequest(name);
}
