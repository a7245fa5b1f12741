// Writes one file whole through r_file, for the file-access tests that must
// write as another user or under a tracer. Not a general tool: one name,
// one text, no options beyond the copy.
//
// Usage: filewriter NAME TEXT
//   replaces NAME with TEXT; exit 0 when written, 1 otherwise (the reason
//   is the warning line on standard error). With FILEWRITER_STOP set in the
//   environment it stops itself (SIGSTOP) before it writes, for a tracer to
//   attach once the start-up is over.
// Usage: filewriter -c SOURCE TARGET
//   the same for a copy of SOURCE onto TARGET (copyFile).
// Usage: filewriter -o NAME TEXT
//   the same for NAME as a name the program made up (a counter).

#include <QCoreApplication>

#include <csignal>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/utils.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  g_initmenu.batchMode = t_initmenu::kBatch;
  const bool copy = args.size() == 4 && args.at(1) == QLatin1String("-c");
  const bool own = args.size() == 4 && args.at(1) == QLatin1String("-o");
  if (args.size() != 3 && !copy && !own) return 2;
  if (qEnvironmentVariableIsSet("FILEWRITER_STOP")) std::raise(SIGSTOP);
  if (copy) return copyFile(args.at(2), args.at(3));
  r_file out(args.at(own ? 2 : 1));
  out.setOwnName(own);
  out.open(QIODevice::WriteOnly);
  out << args.at(own ? 3 : 2);
  return out.close() ? 0 : 1;
}
