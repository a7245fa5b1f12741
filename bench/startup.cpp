// The start of the window-less menu as whole processes, against a bare
// QCoreApplication program: the conversion of a file of 10 keywords, the
// conversion of the example survey file (whose evaluation starts the menu
// auxiliary program once), that program's own start and the conversion of
// 10,000 keywords (where the end of the process shows), in turn, round
// after round, so that the load of the machine falls on all alike.
// Not a test: it checks only that every start did its work.
//
// Usage: bench_startup [ROUNDS [OTHER_MENU]]   (20 rounds unless given)
// With OTHER_MENU, another build's menu converts the 10 and the 10,000
// keywords in every round as well, after this build's (for a comparison
// with another version).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/generator.h"

namespace {

// Milliseconds of one whole process, start to end; negative on a failure.
double runMs(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  p.start(program, args);
  if (!p.waitForFinished(600000)) return -1;
  const double ms = double(clock.nsecsElapsed()) / 1e6;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? ms : -1;
}

double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  const qsizetype n = v.size();
  return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

struct t_figure {
  const char* name;
  QString program;
  QStringList args;
  QProcessEnvironment env;
  QList<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;
  QTemporaryDir dir;
  QTemporaryDir scratch;
  if (!dir.isValid() || !scratch.isValid() || rounds < 1) return 1;
  QDir().mkpath(dir.filePath(QStringLiteral("OUT")));
  const QString menu = benchgen::writeConfiguration(dir.path());
  const QString input = dir.filePath(QStringLiteral("SMALL.INP"));
  const QString large = dir.filePath(QStringLiteral("LARGE.INP"));
  if (menu.isEmpty() || !benchgen::writeBytes(input, benchgen::inputFile(10)) ||
      !benchgen::writeBytes(large, benchgen::inputFile(10000)))
    return 1;
  const QString mode =
      benchgen::writeConversionMode(dir.path(), input, dir.filePath(QStringLiteral("OUT/SMALL.INP")));
  const QString largeMode =
      benchgen::writeConversionMode(dir.path(), large, dir.filePath(QStringLiteral("OUT/LARGE.INP")));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("MENU_EXAMPLE"), QStringLiteral(MENU_SOURCE_DIR "/examples"));
  env.insert(QStringLiteral("MENU_TOOLS"), QStringLiteral(MENU_TOOLS_DIR));
  // The example installation works on a copy in a scratch directory.
  for (const char* d : {"SCR", "PAN", "OUT"}) QDir().mkpath(scratch.filePath(QLatin1String(d)));
  if (!benchgen::copyTree(QStringLiteral(MENU_SOURCE_DIR "/examples/CAMPAIGN"),
                scratch.filePath(QStringLiteral("CAMPAIGN"))))
    return 1;
  QProcessEnvironment exampleEnv = env;
  exampleEnv.insert(QStringLiteral("MENU_SCRATCH"), scratch.path());
  QProcessEnvironment auxEnv = env;
  // The stand-in only starts and ends.
  auxEnv.insert(QStringLiteral("MENUAUX_STANDIN_MODE"), QStringLiteral("untouched"));

  std::vector<t_figure> figures = {
      {"bare QCoreApplication", QStringLiteral(QTEMPTY_PROGRAM), {}, env, {}},
      {"menu, conversion of 10 keywords", QStringLiteral(MENU_PROGRAM), {menu, mode}, env, {}},
      {"menu, conversion of the survey file", QStringLiteral(MENU_PROGRAM),
       {QStringLiteral(MENU_SOURCE_DIR "/examples/GPSUSER/PAN/MENU.INP"),
        QStringLiteral(MENU_SOURCE_DIR "/examples/GPSUSER/PAN/CONVERT.INP")},
       exampleEnv, {}},
      {"menu auxiliary program, start", QStringLiteral(MENUAUX_PROGRAM), {input}, auxEnv, {}},
  };
  figures.push_back({"menu, conversion of 10,000 keywords", QStringLiteral(MENU_PROGRAM), {menu, largeMode}, env, {}});
  if (argc > 2) {
    const QString other = QString::fromLocal8Bit(argv[2]);
    figures.push_back({"other menu, conversion of 10 keywords", other, {menu, mode}, env, {}});
    figures.push_back({"other menu, conversion of 10,000 keywords", other, {menu, largeMode}, env, {}});
  }
  QList<double> smallRatio;
  QList<double> surveyRatio;
  for (int r = 0; r < rounds; ++r) {
    for (t_figure& f : figures) {
      const double ms = runMs(f.program, f.args, f.env);
      if (ms < 0) {
        std::fprintf(stderr, "bench_startup: %s failed in round %d\n", f.name, r + 1);
        return 1;
      }
      f.ms.append(ms);
    }
    const double empty = figures[0].ms.last();
    smallRatio.append(figures[1].ms.last() / empty);
    surveyRatio.append(figures[2].ms.last() / (2 * empty + figures[3].ms.last()));
  }
  std::printf("medians of %d interleaved rounds (milliseconds, start to end)\n", rounds);
  for (const t_figure& f : figures) {
    QList<double> v = f.ms;
    std::sort(v.begin(), v.end());
    std::printf("%-40s %8.1f   (%.1f to %.1f)\n", f.name, median(f.ms), v.first(), v.last());
  }
  const double empty = median(figures[0].ms);
  std::printf("conversion of 10 keywords / bare:                  %5.2f (median of the rounds' ratios %.2f)\n",
              median(figures[1].ms) / empty, median(smallRatio));
  if (figures.size() > 6) {
    std::printf("other menu, 10 keywords / bare:                    %5.2f\n", median(figures[5].ms) / empty);
    std::printf("10,000 keywords, this menu / other menu:           %5.2f\n",
                median(figures[4].ms) / median(figures[6].ms));
  }
  std::printf("survey file / bare:                                %5.2f\n", median(figures[2].ms) / empty);
  std::printf("survey file / (2 x bare + auxiliary program):      %5.2f (median of the rounds' ratios %.2f)\n",
              median(figures[2].ms) / (2 * empty + median(figures[3].ms)), median(surveyRatio));
  return 0;
}
