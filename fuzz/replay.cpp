// Runs one check of the fuzz targets on one file, without libFuzzer: to
// reproduce a finding in any build.
// Usage: fuzz_replay inputFile|sessionTable|cpuFile|textHelpers|tvxFrames|remoteListing|serverEnvironment FILE [TIMES]

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/checks.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s CHECK FILE [TIMES]\n", argv[0]);
    return 2;
  }
  QFile f(QString::fromLocal8Bit(argv[2]));
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  const QByteArray data = f.readAll();
  QString (*check)(const QByteArray&) = nullptr;
  if (std::strcmp(argv[1], "inputFile") == 0) check = fuzzcheck::inputFile;
  if (std::strcmp(argv[1], "sessionTable") == 0) check = fuzzcheck::sessionTable;
  if (std::strcmp(argv[1], "cpuFile") == 0) check = fuzzcheck::cpuFile;
  if (std::strcmp(argv[1], "textHelpers") == 0) check = fuzzcheck::textHelpers;
  if (std::strcmp(argv[1], "tvxFrames") == 0) check = fuzzcheck::tvxFrames;
  if (std::strcmp(argv[1], "remoteListing") == 0) check = fuzzcheck::remoteListing;
  if (std::strcmp(argv[1], "serverEnvironment") == 0) check = fuzzcheck::serverEnvironment;
  if (!check) {
    std::fprintf(stderr, "unknown check %s\n", argv[1]);
    return 2;
  }
  fuzzcheck::setUp();
  // Repeated runs show what one input leaves behind for the next.
  const int times = argc == 4 ? std::atoi(argv[3]) : 1;
  for (int i = 0; i < times; ++i) {
    const QString broken = check(data);
    if (!broken.isEmpty()) {
      std::fprintf(stderr, "property broken: %s\n", qPrintable(broken));
      return 1;
    }
  }
  return 0;
}
