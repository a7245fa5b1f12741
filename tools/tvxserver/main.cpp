// The stand-in remote file server: serves a directory tree over the menu's
// remote file protocol on the loopback address, for tests and for trying the
// remote mode by hand.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <type_traits>

#include "tools/tvxserver/fileops.h"
#include "tools/tvxserver/fileserver.h"
#include "tools/tvxserver/lifeline.h"
#include "tools/tvxserver/options.h"

namespace {

// Decimal only; text that is not a number, or lies outside low..high inclusive, gives false and
// leaves value untouched.
bool toNumber(const QString& text, qint64 low, qint64 high, qint64* value) {
  bool ok = false;
  const qint64 n = text.toLongLong(&ok, 10);
  if (!ok || n < low || n > high) return false;
  *value = n;
  return true;
}

// Usage errors end with status 2; failures while setting up end with 1.
int usageError(const QString& text) {
  logLine(text);
  logLine(QStringLiteral("try --help"));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tvxserver"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Serves the directory ROOT over the remote file protocol on 127.0.0.1:PORT\n"
      "(PORT 0: any free port). Prints \"PORT <n>\" on standard output once it listens.\n"
      "Ends when standard input reaches its end, or on SIGTERM/SIGINT/SIGHUP."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("ROOT"),
                               QStringLiteral("Directory of relative names and of commands."));
  parser.addPositionalArgument(QStringLiteral("PORT"), QStringLiteral("TCP port, 0 for any."));
  const QCommandLineOption noGreeting(QStringLiteral("no-greeting"),
                                      QStringLiteral("Never send the greeting."));
  const QCommandLineOption greeting(QStringLiteral("greeting"),
                                    QStringLiteral("Greet with TEXT instead."),
                                    QStringLiteral("TEXT"));
  const QCommandLineOption greetingDelay(QStringLiteral("greeting-delay"),
                                         QStringLiteral("Wait MS before the greeting."),
                                         QStringLiteral("MS"));
  const QCommandLineOption delay(QStringLiteral("delay"),
                                 QStringLiteral("Wait MS before each answer."),
                                 QStringLiteral("MS"));
  const QCommandLineOption chunk(QStringLiteral("chunk"),
                                 QStringLiteral("Send frames in pieces of at most N bytes."),
                                 QStringLiteral("N"));
  const QCommandLineOption chunkPause(QStringLiteral("chunk-pause"),
                                      QStringLiteral("Pause MS between pieces (default 50)."),
                                      QStringLiteral("MS"));
  const QCommandLineOption closeBefore(
      QStringLiteral("close-before-reply"),
      QStringLiteral("On a request WORD (or ANY): close without answering or acting."),
      QStringLiteral("WORD"));
  const QCommandLineOption closeInside(
      QStringLiteral("close-inside-reply"),
      QStringLiteral("On a request WORD (or ANY): act, send half the answer, close."),
      QStringLiteral("WORD"));
  const QCommandLineOption flood(QStringLiteral("flood"),
                                 QStringLiteral("Answer every file GET with N bytes \"x\"."),
                                 QStringLiteral("N"));
  const QCommandLineOption emptyGet(
      QStringLiteral("empty-get"),
      QStringLiteral("Answer every file GET with an empty text, as if no file could be read."));
  const QCommandLineOption maxFrame(
      QStringLiteral("max-frame"),
      QStringLiteral("Refuse requests whose text exceeds N bytes (default 268435456)."),
      QStringLiteral("N"));
  const QCommandLineOption ignoreStdin(QStringLiteral("ignore-stdin"),
                                       QStringLiteral("Do not end at the end of standard input."));
  const QCommandLineOption verbose(QStringLiteral("verbose"),
                                   QStringLiteral("Log every request on standard error."));
  parser.addOptions({noGreeting, greeting, greetingDelay, delay, chunk, chunkPause, closeBefore,
                     closeInside, flood, emptyGet, maxFrame, ignoreStdin, verbose});
  // process answers --help and unknown options itself and ends the program there.
  parser.process(app);

  const QStringList positional = parser.positionalArguments();
  if (positional.size() != 2) return usageError(QStringLiteral("ROOT and PORT are needed"));

  t_serverOptions options;
  const QFileInfo root(positional.at(0));
  if (!root.isDir()) return usageError(QStringLiteral("no directory: %1").arg(positional.at(0)));
  // Names are confined to the root as the system resolves it, links included.
  options.root = root.canonicalFilePath();
  qint64 n = 0;
  if (!toNumber(positional.at(1), 0, 65535, &n))
    return usageError(QStringLiteral("not a port: %1").arg(positional.at(1)));
  // Port 0 lets the system choose; the real port is printed once listening.
  options.port = static_cast<quint16>(n);

  // Each numeric option: its range, or a usage error.
  QString badOption;
  // Only the first bad option is reported; later ones are skipped. Each value is cast to its
  // field's type (int for the times and chunk size, qint64 for flood and max-frame), and their
  // ranges are chosen to fit.
  const auto number = [&](const QCommandLineOption& option, qint64 low, qint64 high, auto* target) {
    if (!parser.isSet(option) || !badOption.isEmpty()) return;
    qint64 value = 0;
    if (toNumber(parser.value(option), low, high, &value))
      *target = static_cast<std::remove_pointer_t<decltype(target)>>(value);
    else
      badOption = QStringLiteral("--%1 needs a number from %2 to %3")
                      .arg(option.names().constFirst())
                      .arg(low)
                      .arg(high);
  };
  // One hour is 3,600,000 ms, the largest pause accepted.
  const qint64 hour = 3600 * 1000;
  number(greetingDelay, 0, hour, &options.greetingDelayMs);
  number(delay, 0, hour, &options.replyDelayMs);
  // At most 2^30 bytes per piece, which still fits the int field.
  number(chunk, 1, 1 << 30, &options.chunkBytes);
  number(chunkPause, 0, hour, &options.chunkPauseMs);
  number(flood, 1, qint64(1) << 30, &options.floodBytes);
  // The limit reaches 2^40 bytes, up to 1 TiB.
  number(maxFrame, 1, qint64(1) << 40, &options.maxFrameBytes);
  if (!badOption.isEmpty()) return usageError(badOption);
  options.greet = !parser.isSet(noGreeting);
  if (parser.isSet(greeting)) options.greeting = parser.value(greeting).toLatin1();
  // An option not given has an empty value, which names no request word.
  options.closeBeforeReply = parser.value(closeBefore).toLatin1();
  options.closeInsideReply = parser.value(closeInside).toLatin1();
  options.verbose = parser.isSet(verbose);
  options.emptyGet = parser.isSet(emptyGet);
  options.watchStdin = !parser.isSet(ignoreStdin);

  // The lifeline is set up before the server, so it outlives the server when main returns.
  t_lifeline lifeline(options.watchStdin);
  QString error;
  if (!lifeline.ok(&error)) {
    logLine(error);
    return 1;
  }
  // quit makes app.exec return, and the server and its connections then go in their destructors.
  QObject::connect(&lifeline, &t_lifeline::ended, &app, [](const QString& why) {
    logLine(QStringLiteral("ending: %1").arg(why));
    QCoreApplication::quit();
  });

  t_fileServer server(options);
  if (!server.listen(&error)) {
    logLine(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(options.port).arg(error));
    return 1;
  }
  // stdout into a pipe is fully buffered, so the flush lets a parent read the port line at once.
  std::printf("PORT %u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  return app.exec();
}
