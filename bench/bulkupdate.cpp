// The bulk update of input files in the process: one master of KEYWORDS
// generated keywords over TARGETS existing targets in one directory (each
// target read, backed up, merged with the master and written), against
// reading the master alone as often, ROUNDS rounds. Every round starts from
// the same targets on disk. Not a test: it checks only that every target
// was updated.
//
// Usage: bench_bulkupdate [TARGETS [KEYWORDS [ROUNDS]]]   (1000 1000 3)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "bench/generator.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/updpan.h"

namespace {

int argument(int argc, char** argv, int i, int otherwise) {
  return argc > i ? QString::fromLocal8Bit(argv[i]).toInt() : otherwise;
}

double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  const qsizetype n = v.size();
  return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

QString targetName(int i) {
  return i == 0 ? QStringLiteral("MASTER.INP") : QString::asprintf("MASTER.INP_%04d", i);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int targets = argument(argc, argv, 1, 1000);
  const int keywords = argument(argc, argv, 2, 1000);
  const int rounds = argument(argc, argv, 3, 3);
  QTemporaryDir dir;
  if (!dir.isValid() || targets < 1 || keywords < 1 || rounds < 1) return 1;
  const QString d = dir.path();
  for (const char* sub : {"NEW", "TGT", "OUT"}) QDir().mkpath(d + QLatin1Char('/') + QLatin1String(sub));
  const QString menu = benchgen::writeConfiguration(d);
  QFile menuFile(menu);
  if (menu.isEmpty() || !menuFile.open(QIODevice::Append)) return 1;
  menuFile.write("\nPTH_MASTER 1  \"" + QFile::encodeName(d) + "/NEW\"\n");
  menuFile.close();

  // The targets are older versions of the master: the same keywords, other
  // values, one keyword fewer.
  const QByteArray master = benchgen::inputFile(keywords);
  QByteArray target = master;
  target.replace("\"A_", "\"OLD_A_");
  target.replace("\nRAW_0 2\n  \"one 0\"\n  \"two\"\n", "\n");
  const QString reportName = d + QStringLiteral("/REPORT.OUT");
  const QByteArray bulk = "OLDPAN 1  \"MASTER.INP\"\n  ## widget = lineedit; path = PTH_MASTER\n\n"
                          "RADIO_UPDDIR 1  \"1\"\n\nUPDDIR 1  \"" + QFile::encodeName(d) + "/TGT\"\n\n"
                          "RADIO_UPDLST 1  \"0\"\n\nUPDOPT 1  \"UPDATE\"\n\nEXIOPT 1  \"EXISTING\"\n\n"
                          "SYSOUT 1  \"" + QFile::encodeName(reportName) + "\"\n  ## widget = lineedit\n";
  const QString bulkName = d + QStringLiteral("/UPDPAN.INP");
  if (!benchgen::writeBytes(d + QStringLiteral("/NEW/MASTER.INP"), master) ||
      !benchgen::writeBytes(bulkName, bulk))
    return 1;
  g_initmenu.batchMode = t_initmenu::kBatch;
  if (g_initmenu.init(menu) != 0) return 1;

  QList<double> updateMs;
  QList<double> readMs;
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < targets; ++i) {
      if (!benchgen::writeBytes(d + QStringLiteral("/TGT/") + targetName(i), target)) return 1;
    }
    QElapsedTimer clock;
    clock.start();
    const bool ok = updpan(bulkName);
    updateMs.append(double(clock.nsecsElapsed()) / 1e6);
    QFile report(reportName);
    int updated = 0;
    if (report.open(QIODevice::ReadOnly)) {
      for (const QByteArray& line : report.readAll().split('\n')) updated += line.startsWith("UPDATE ");
    }
    if (!ok || updated != targets) {
      std::fprintf(stderr, "bench_bulkupdate: round %d did not update every target\n", r + 1);
      return 1;
    }

    // What reading the master once per target costs by itself.
    clock.start();
    for (int i = 0; i < targets; ++i) t_inpfile masterFile(d + QStringLiteral("/NEW/MASTER.INP"), -1, true);
    readMs.append(double(clock.nsecsElapsed()) / 1e6);
  }
  std::printf("bulk update of %d targets of a master of %d keywords, %d rounds (milliseconds)\n", targets,
              keywords, rounds);
  std::printf("%-36s %10.1f   (%.1f per target)\n", "whole run, median", median(updateMs),
              median(updateMs) / targets);
  std::printf("%-36s %10.1f   (%.1f per reading)\n", "master read as often, median", median(readMs),
              median(readMs) / targets);
  return 0;
}
