// Stand-in for the processing programs of the example installation: built
// under the name of each program, it reads the input file named by its
// argument (or by one line of standard input, the remote form), writes its
// output file, and writes an error file when the input file asks for one
// with STOP_WITH_ERROR = 1. It computes nothing; it only shows what it got.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>

#include "tools/menuaux/auxfile.h"

namespace {

QString g_program;

void complain(const QString& text) {
  std::fprintf(stderr, "%s: %s\n", g_program.toLocal8Bit().constData(),
               text.toLocal8Bit().constData());
}

// One line per call: how the program was called, for tests to look at.
void logCall(const QStringList& arguments) {
  const QString path = qEnvironmentVariable("PROGRAM_STANDIN_LOG");
  if (path.isEmpty()) return;
  QString line = g_program + QLatin1Char(' ') + QString::number(arguments.size());
  for (const QString& a : arguments) line += QStringLiteral(" [") + a + QLatin1Char(']');
  QFile log(path);
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append) || log.write(line.toLatin1() + '\n') < 0)
    complain(QStringLiteral("Cannot write into log file ") + path);
}

// "${NAME}" as the environment has it, as the menu writes names into files.
// The menu has a loop like it; a stand-in links nothing of the menu, so it
// keeps its own.
QString expanded(const QString& text) {
  static const QRegularExpression variable(QStringLiteral("\\$\\{([^}]*)\\}"));
  QString out;
  qsizetype from = 0;
  QRegularExpressionMatchIterator it = variable.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += text.mid(from, m.capturedStart() - from);
    out += qEnvironmentVariable(m.captured(1).toLocal8Bit().constData());
    from = m.capturedEnd();
  }
  return out + text.mid(from);
}

bool writeText(const QString& name, const QString& text) {
  QSaveFile file(name);
  if (file.open(QIODevice::WriteOnly) && file.write(text.toLatin1()) >= 0 && file.commit())
    return true;
  complain(QStringLiteral("Cannot write into file ") + name);
  return false;
}

QString nameFromStdin() {
  QFile in;
  QByteArray line;
  if (in.open(stdin, QIODevice::ReadOnly)) line = in.readLine();
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  return QString::fromLatin1(line).trimmed();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  g_program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  const QStringList args = QCoreApplication::arguments().mid(1);
  logCall(args);
  const QString name = args.isEmpty() ? nameFromStdin() : args.first();
  if (name.isEmpty()) {
    complain(QStringLiteral("no input file: give its name as the first argument"));
    return 1;
  }

  t_auxfile input;
  QString error;
  if (!input.load(expanded(name), &error)) {
    complain(error);
    return 1;
  }
  const QString outName = expanded(input.firstValue(QStringLiteral("SYSOUT")));
  const QString errName = expanded(input.firstValue(QStringLiteral("SYSERR")));
  const bool merged = input.firstValue(QStringLiteral("ERRMRG")) == QLatin1String("1");

  QString out = QStringLiteral(" PROGRAM ") + g_program +
                QStringLiteral(" (stand-in of the example installation)\n") +
                QStringLiteral(" ") + QString(60, QLatin1Char('-')) + QLatin1Char('\n') +
                QStringLiteral(" Input file: ") + name + QStringLiteral("\n\n");
  for (const t_auxblock& b : input.blocks()) {
    if (b.name.isEmpty()) continue;
    out += QStringLiteral(" ") + b.name.leftJustified(16) + QLatin1Char(' ') +
           b.values.join(QStringLiteral(" | ")) + QLatin1Char('\n');
  }

  int code = 0;
  if (input.firstValue(QStringLiteral("STOP_WITH_ERROR")) == QLatin1String("1")) {
    const QString text = QStringLiteral(" *** PROGRAM ") + g_program +
                         QStringLiteral(": stopped with an error, as its input file asked\n") +
                         QStringLiteral("     Input file: ") + name + QLatin1Char('\n');
    if (merged || errName.isEmpty()) {
      out += QLatin1Char('\n') + text;
    } else if (!writeText(errName, text)) {
      return 1;
    }
    code = 2;
  } else {
    out += QStringLiteral("\n Normal end of program ") + g_program + QLatin1Char('\n');
  }
  if (!outName.isEmpty() && !writeText(outName, out)) return 1;
  return code;
}
