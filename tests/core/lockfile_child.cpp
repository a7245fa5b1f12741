// A contender for lock files, started several times at once by the lock
// tests. It says "ready", waits for "go T" on its input and tries its
// locks at the wall-clock time T (milliseconds since the epoch), so that
// all contenders try at the same moment.
//
// Usage:
//   lockfile_child keep DIR ROUNDS GAP_MS
//     round k (from 0) tries DIR/RACE<k>.J once at T + k * GAP_MS; a
//     winner keeps the lock. Prints "<k> won|lost <pid>" per round.
//   lockfile_child turn NAME TRIES SECONDS LOG
//     tries NAME until it wins, then writes "enter"/"leave" lines to LOG
//     around a short hold and gives the lock back. Prints "won|lost <pid>".

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "core/fileaccess/lockfile.h"
#include "core/initmenu.h"
#include "core/utils.h"

namespace {

qint64 nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Sleeps most of the way, then spins, so the start is sharp.
void waitUntil(qint64 ms) {
  while (nowMs() < ms - 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (nowMs() < ms) {
  }
}

bool appendLine(const QString& log, const QByteArray& line) {
  QFile f(log);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  return f.write(line) == line.size();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  g_initmenu.quiet = t_initmenu::kQuiet;
  const QByteArray pid = QByteArray::number(g_initmenu.processId);

  std::printf("ready\n");
  std::fflush(stdout);
  std::string go;
  if (!std::getline(std::cin, go) || go.rfind("go ", 0) != 0) return 3;
  const qint64 start = std::stoll(go.substr(3));

  if (args.value(1) == QLatin1String("keep") && args.size() == 5) {
    const QString dir = args.at(2);
    const int rounds = args.at(3).toInt();
    const int gap = args.at(4).toInt();
    for (int k = 0; k < rounds; ++k) {
      waitUntil(start + qint64(k) * gap);
      const bool won = lockFile(dir + QStringLiteral("/RACE%1.J").arg(k), 1, 0);
      std::printf("%d %s %s\n", k, won ? "won" : "lost", pid.constData());
    }
    std::fflush(stdout);
    return 0;
  }

  if (args.value(1) == QLatin1String("turn") && args.size() == 6) {
    const QString name = args.at(2);
    const QString log = args.at(5);
    waitUntil(start);
    const bool won = lockFile(name, args.at(3).toInt(), args.at(4).toDouble());
    if (won) {
      if (!appendLine(log, "enter " + pid + "\n")) return 4;
      sleepSeconds(0.01);
      if (!appendLine(log, "leave " + pid + "\n")) return 4;
      if (!unlockFile(name)) return 5;
    }
    std::printf("%s %s\n", won ? "won" : "lost", pid.constData());
    std::fflush(stdout);
    return 0;
  }
  return 2;
}
