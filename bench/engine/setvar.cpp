// SETVAR pairs per second: one client line of N pairs stored into a
// session's table, for a small and a large N, and the resolution of a short
// text against the table so filled. Each pair must cost the same whatever
// the table holds. Run by hand (bench/README.md), never by CI.
// Usage: bench_setvar [PAIRS...]   (default 1000 150000)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

#include "core/initmenu.h"
#include "engine/script.h"

namespace {

// The line a client sends: "M000000" "v" "M000001" "v" ...
QString setvarLine(int pairs, int first) {
  QString line = QStringLiteral("SETVAR=");
  line.reserve(16 * pairs);
  for (int k = 0; k < pairs; ++k) line += QString::asprintf("\"M%06d\" \"v\" ", first + k);
  return line + QLatin1Char('\n');
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QList<int> sizes;
  for (int k = 1; k < argc; ++k) sizes.append(QString::fromLocal8Bit(argv[k]).toInt());
  if (sizes.isEmpty()) sizes = {1000, 150000};
  // Names of seven characters and a value of one: past about 95,000 of them
  // the session's budget would refuse the line; the cost is what is measured.
  t_script::maxSetvarSessionBytes = qsizetype(64) * 1024 * 1024;
  g_initmenu.modJulDate = 60310;
  g_initmenu.sessionChar = QStringLiteral("0");
  const QString session = g_initmenu.currentSessionText();
  std::printf("%10s %14s %12s %16s\n", "pairs", "pairs/s", "line ms", "resolve us/text");
  for (int n : sizes) {
    g_initmenu.setvarTable.clear();
    t_script script(nullptr, {{"PID", "010"}, {"SUB_PID", "000"}, {"SESSION", session}}, 1, nullptr, false);
    const QString line = setvarLine(n, 0);
    QElapsedTimer t;
    t.start();
    script.handleLine(line);
    const qint64 ns = qMax<qint64>(1, t.nsecsElapsed());
    if (g_initmenu.setvarTable.value(session).size() != n) {
      std::fprintf(stderr, "bench_setvar: %d pairs sent, %lld stored\n", n,
                   qint64(g_initmenu.setvarTable.value(session).size()));
      return 1;
    }
    // A text of the session naming two of its variables.
    const int texts = 1000;
    t.restart();
    for (int k = 0; k < texts; ++k) {
      QString text = QStringLiteral("/data/$(M000000)/orbit_$(M%1).dat").arg(n - 1, 6, 10, QLatin1Char('0'));
      g_initmenu.resolveVariables(text);
    }
    const double resolveUs = t.nsecsElapsed() / 1000.0 / texts;
    std::printf("%10d %14.0f %12.1f %16.2f\n", n, n * 1e9 / double(ns), ns / 1e6, resolveUs);
  }
  g_initmenu.setvarTable.clear();
  return 0;
}
