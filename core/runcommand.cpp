/*
 * Starts external programs, locally as QProcess children or, in remote mode, as one shell command
 * line handed to runFile. The text form splits its arguments and expands variables itself; the
 * list form passes its words unchanged locally and quotes each with shellWord remotely. A waited
 * local run also takes the one function stored by doWhileNextProgramRuns and calls it once the
 * child has been started.
 */
#include "core/runcommand.h"

#include <QProcess>
#include <QRegularExpression>
#include <utility>

#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"

namespace {

bool isPlainShellCharacter(QChar c) {
  const char16_t u = c.unicode();
  // Only ASCII letters, digits and these marks pass unquoted; any other character, every non-ASCII
  // one included, makes the word quoted.
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
         u == '_' || u == '-' || u == '.' || u == '/' || u == ',' || u == ':' || u == '=' ||
         u == '+' || u == '@' || u == '%';
}

QString singleQuoted(const QString& text) {
  QString out = text;
  // Each quote closes the quoted text, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  out.replace(QLatin1Char('\''), QLatin1String("'\\''"));
  return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// The remote command line, from words already made safe for the shell.
bool runRemoteLine(const QString& program, const QString& arguments, bool echo) {
  // With echo, program prog and arguments a b give the line echo a b | prog.
  const QString line = echo ? QStringLiteral("echo ") + arguments + QStringLiteral(" | ") + program
                            : program + QLatin1Char(' ') + arguments;
  return runFile(line);
}

// QProcess encodes as UTF-8: each word is handed over as the bytes we hold.
QStringList forQProcess(const QStringList& words) {
  QStringList out;
  for (const QString& w : words) out.append(localname::toQt(w));
  return out;
}

std::function<void()>& workWhileWaiting() {
  static std::function<void()> work;
  return work;
}

bool runLocal(const QString& programName, const QStringList& argumentList, bool detach) {
  const QString program = localname::toQt(programName);
  const QStringList arguments = forQProcess(argumentList);
  // A detached start leaves any stored work in its slot for the next waited run.
  if (detach) {
    QProcess::startDetached(program, arguments);
    return false;
  }
  QProcess child;
  // Nobody reads the child's output: let it go nowhere instead of piling up.
  child.setStandardOutputFile(QProcess::nullDevice());
  child.setStandardErrorFile(QProcess::nullDevice());
  child.start(program, arguments, QIODevice::ReadWrite);
  // The slot is emptied before the work runs, so it runs once, and a doWhileNextProgramRuns call
  // made inside it sets work for the following program. It runs even when the program fails to
  // start.
  if (const std::function<void()> work = std::exchange(workWhileWaiting(), {})) work();
  if (child.waitForStarted(-1)) {
    // Closing the child's standard input lets a program that reads it see its end instead of
    // waiting.
    child.closeWriteChannel();
    child.waitForFinished(-1);
  }
  return false;
}

}  // namespace

void doWhileNextProgramRuns(std::function<void()> work) { workWhileWaiting() = std::move(work); }

QString shellWord(const QString& word) {
  // An empty word stays one argument as a pair of quotes instead of vanishing from the line.
  if (word.isEmpty()) return QStringLiteral("''");
  bool plain = true;
  for (const QChar c : word) plain = plain && isPlainShellCharacter(c);
  if (plain) return word;
  static const QRegularExpression variable(QStringLiteral("\\$\\{[A-Za-z_][A-Za-z0-9_]*\\}"));
  QString out;
  qsizetype from = 0;
  QRegularExpressionMatchIterator it = variable.globalMatch(word);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    // Text between variables goes in single quotes: a b${HOME}c becomes 'a b'"${HOME}"'c'; a $NAME
    // without braces does not match and stays literal.
    if (m.capturedStart() > from) out += singleQuoted(word.mid(from, m.capturedStart() - from));
    out += QLatin1Char('"') + m.captured() + QLatin1Char('"');
    from = m.capturedEnd();
  }
  if (from < word.size()) out += singleQuoted(word.mid(from));
  return out;
}

QStringList splitCommandArguments(const QString& arguments) {
  // With a double quote anywhere the whole text is one argument, quotes included; otherwise it
  // splits at blanks only, so tabs split nothing.
  if (arguments.contains(QLatin1Char('"'))) return QStringList{arguments};
  return arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool runCommand(const QString& program, const QString& arguments, t_runOptions options) {
  const bool echo = options.testFlag(kRunEchoed);
  const bool detach = options.testFlag(kRunDetached);
  if (g_initmenu.remoteMode) {
    // Program and arguments each on their own: an assembled line is never
    // expanded, and no value becomes shell syntax.
    return runRemoteLine(expandSystemVariablesForShell(program),
                         expandSystemVariablesForShell(arguments), echo);
  }
  QStringList args = splitCommandArguments(arguments);
  // Each piece is expanded after the split, so a value holding blanks stays one argument.
  for (QString& a : args) a = expandSystemVariables(a);
  return runLocal(expandSystemVariables(program), args, detach);
}

bool runCommand(const QString& program, const QStringList& arguments, t_runOptions options) {
  const bool echo = options.testFlag(kRunEchoed);
  const bool detach = options.testFlag(kRunDetached);
  if (g_initmenu.remoteMode) {
    QStringList words;
    words.reserve(arguments.size());
    for (const QString& a : arguments) words.append(shellWord(a));
    return runRemoteLine(shellWord(program), words.join(QLatin1Char(' ')), echo);
  }
  return runLocal(program, arguments, detach);
}
