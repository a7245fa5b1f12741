#include "core/runcommand.h"

#include <QProcess>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"

namespace {

bool runRemote(const QString& program, const QString& arguments, bool echo) {
  const QString line = echo ? QStringLiteral("echo ") + arguments + QStringLiteral(" | ") + program
                            : program + QLatin1Char(' ') + arguments;
  return runFile(expandSystemVariables(line));
}

bool runLocal(const QString& program, const QStringList& arguments, bool detach) {
  const QString exe = expandSystemVariables(program);
  QStringList args;
  args.reserve(arguments.size());
  for (const QString& a : arguments) args.append(expandSystemVariables(a));
  if (detach) {
    QProcess::startDetached(exe, args);
    return false;
  }
  QProcess child;
  // Nobody reads the child's output: let it go nowhere instead of piling up.
  child.setStandardOutputFile(QProcess::nullDevice());
  child.setStandardErrorFile(QProcess::nullDevice());
  child.start(exe, args, QIODevice::ReadWrite);
  if (child.waitForStarted(-1)) {
    child.closeWriteChannel();
    child.waitForFinished(-1);
  }
  return false;
}

// Blanks inside an argument would split it on the server's command line.
QString joinForCommandLine(const QStringList& arguments) {
  QStringList quoted;
  for (const QString& a : arguments) {
    quoted.append(a.contains(QLatin1Char(' ')) ? QLatin1Char('"') + a + QLatin1Char('"') : a);
  }
  return quoted.join(QLatin1Char(' '));
}

}  // namespace

QStringList splitCommandArguments(const QString& arguments) {
  if (arguments.contains(QLatin1Char('"'))) return QStringList{arguments};
  return arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool runCommand(const QString& program, const QString& arguments, bool background, bool echo,
                bool detach) {
  Q_UNUSED(background);
  if (g_initmenu.remoteMode) return runRemote(program, arguments, echo);
  return runLocal(program, splitCommandArguments(arguments), detach);
}

bool runCommand(const QString& program, const QStringList& arguments, bool background, bool echo,
                bool detach) {
  Q_UNUSED(background);
  if (g_initmenu.remoteMode) return runRemote(program, joinForCommandLine(arguments), echo);
  return runLocal(program, arguments, detach);
}
