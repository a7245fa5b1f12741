// Benchmarks of the core: loading, evaluating and saving generated input
// files of 1,000, 10,000 and 100,000 keywords against a floor that only
// moves the same bytes, warm (rounds in one process) and cold (the first
// and only round of a fresh process, as a conversion or a window meets its
// file), the conversion form of the program as a process against an empty
// Qt program, variable resolution and CPU picks.
// Each QBENCHMARK body also runs under a stopwatch of its own, so the
// summary at the end can set the figures side by side.

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "bench/generator.h"
#include "core/cpufile.h"
#include "core/fileaccess/localfile.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"

namespace {

const int kSizes[] = {1000, 10000, 100000};

// Milliseconds of the fastest run of each figure, by size: on a machine
// shared with other work the fastest run is the one least disturbed.
QMap<QString, QMap<int, double>>& figures() {
  static QMap<QString, QMap<int, double>> f;
  return f;
}

// Times the measured part of every run of a QBENCHMARK body and keeps the
// fastest for the summary; what QBENCHMARK itself reports is not its.
class t_stopwatch {
 public:
  t_stopwatch(const QString& figure, int size) : m_figure(figure), m_size(size) {}
  ~t_stopwatch() {
    if (m_fastest >= 0) figures()[m_figure][m_size] = double(m_fastest) / 1e6;
  }
  void start() { m_timer.start(); }
  void stop() {
    const qint64 ns = m_timer.nsecsElapsed();
    if (m_fastest < 0 || ns < m_fastest) m_fastest = ns;
  }

 private:
  QString m_figure;
  int m_size;
  QElapsedTimer m_timer;
  qint64 m_fastest = -1;
};

// What the core does with a file, reduced to the bare moving of its bytes:
// read and written as a save reads and writes (localfile, which syncs the
// temporary file before it renames it over the old one), split into lines.
void floorPass(const QString& in, const QString& out) {
  QByteArray bytes;
  if (!localfile::read(in, &bytes).ok) qFatal("cannot read %s", qPrintable(in));
  const QStringList lines = QString::fromLatin1(bytes).split(QLatin1Char('\n'));
  if (!localfile::replace(out, lines.join(QLatin1Char('\n')).toLatin1()).ok)
    qFatal("cannot write %s", qPrintable(out));
}

// The least any reader of the format must do: read, decode Latin-1, split
// into lines and each line into its words (views into the one decoded
// text, no copies), join the words again and write with the same sync as a
// save. The words floor is the one the targets are measured against.
void floorWordsPass(const QString& in, const QString& out) {
  QByteArray bytes;
  if (!localfile::read(in, &bytes).ok) qFatal("cannot read %s", qPrintable(in));
  const QString text = QString::fromLatin1(bytes);
  std::vector<QStringView> words;
  std::vector<size_t> lineEnds;  // index into words after each line's last word
  words.reserve(size_t(text.size() / 4));
  for (QStringView line : QStringView(text).tokenize(u'\n')) {
    for (QStringView word : line.tokenize(u' ', Qt::SkipEmptyParts)) words.push_back(word);
    lineEnds.push_back(words.size());
  }
  QString joined;
  joined.reserve(text.size());
  size_t w = 0;
  for (size_t end : lineEnds) {
    for (size_t first = w; w < end; ++w) {
      if (w > first) joined.append(QLatin1Char(' '));
      joined.append(words[w]);
    }
    joined.append(QLatin1Char('\n'));
  }
  if (!localfile::replace(out, joined.toLatin1()).ok) qFatal("cannot write %s", qPrintable(out));
}

// Processor time of all children waited for so far, their own children
// included: what a process cost, whatever else the machine was doing.
double childCpuMs() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Medians of the interleaved rounds in this process, by figure and size.
QMap<QString, QMap<int, double>>& warmMedians() {
  static QMap<QString, QMap<int, double>> m;
  return m;
}

// Medians of the passes that were the first of a fresh process.
QMap<QString, QMap<int, double>>& coldMedians() {
  static QMap<QString, QMap<int, double>> m;
  return m;
}

// Median kilobytes a fresh process's pass held at its peak above what the
// process held before it.
QMap<QString, QMap<int, double>>& peakAdded() {
  static QMap<QString, QMap<int, double>> m;
  return m;
}

void keepFastest(const QString& figure, double ms) {
  QMap<int, double>& row = figures()[figure];
  if (!row.contains(0) || ms < row.value(0)) row[0] = ms;
}

// Where the files of the benchmarks are written: $MENU_BENCH_DIR, else a
// file system in memory where there is one. Every save replaces its file
// with a sync to the disk, and on a disk the syncs of files of megabytes
// vary by more than all the rest of a save.
QString benchDirectory() {
  const QString dir = qEnvironmentVariable("MENU_BENCH_DIR");
  if (!dir.isEmpty()) return dir;
  return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

// What a fresh process does: the one pass it measures, and what it is.
enum class t_pass { Floor, FloorWords, LoadAndSave };

const struct {
  t_pass pass;
  const char* argument;
  const char* figure;
} kPasses[] = {
    {t_pass::Floor, "floor", "floor"},
    {t_pass::FloorWords, "words", "floor (words)"},
    {t_pass::LoadAndSave, "loadsave", "load + save"},
};

bool runPass(t_pass pass, const QString& in, const QString& out) {
  switch (pass) {
    case t_pass::Floor:
      floorPass(in, out);
      return true;
    case t_pass::FloorWords:
      floorWordsPass(in, out);
      return true;
    case t_pass::LoadAndSave: {
      t_inpfile file(in);
      return file.save(out);
    }
  }
  return false;
}

// Kilobytes of a "Vm..." line of /proc/self/status; -1 if there is none.
long statusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray key = QByteArray(field) + ':';
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

// Sets the process's peak resident size back to what it holds now, so that
// the peak read after a pass is the pass's own.
bool resetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The fresh process's side: "bench_core --fresh PASS MENU_FILE IN OUT"
// loads the configuration, runs the pass once and prints its milliseconds
// and the kilobytes its peak lay above the process before it (-1 where the
// peak cannot be set back).
int freshPass(int argc, char** argv) {
  if (argc != 6) return 2;
  const auto* p = std::find_if(std::begin(kPasses), std::end(kPasses), [&](const auto& k) {
    return std::strcmp(k.argument, argv[2]) == 0;
  });
  if (p == std::end(kPasses)) return 2;
  if (g_initmenu.init(QString::fromLocal8Bit(argv[3])) != 0) return 1;
  const bool peak = resetPeak();
  const long base = statusKb("VmRSS");
  QElapsedTimer t;
  t.start();
  const bool done =
      runPass(p->pass, QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
  const double ms = t.nsecsElapsed() / 1e6;
  const long high = statusKb("VmHWM");
  if (!done) return 1;
  std::printf("%.3f %ld\n", ms, peak && base >= 0 && high >= 0 ? high - base : -1L);
  g_initmenu.clearMenuFiles();
  return 0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int runProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(program, args);
  if (!p.waitForFinished(600000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

// The benchmarks of the core, one data row per size; run by hand, not by
// the test suite, and asserting only that each measured step did its work.
class bench_core : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();

  void floor_data() { sizes(); }
  void floor();
  void floorWords_data() { sizes(); }
  void floorWords();
  void load_data() { sizes(); }
  void load();
  void evaluate_data() { sizes(); }
  void evaluate();
  void save_data() { sizes(); }
  void save();
  void loadAndSave_data() { sizes(); }
  void loadAndSave();
  void interleaved();
  void cold();
  void tableGaps_data() { sizes(); }
  void tableGaps();
  void conversion_data() { sizes(); }
  void conversion();
  void startup();
  void resolveVariables();
  void findFreeCpu_data();
  void findFreeCpu();

 private:
  void sizes() {
    QTest::addColumn<int>("size");
    for (int s : kSizes) QTest::newRow(qPrintable(QString::number(s))) << s;
  }
  QString input(int size) const { return m_dir.filePath(QStringLiteral("GEN%1.INP").arg(size)); }
  QString output(int size) const { return m_dir.filePath(QStringLiteral("OUT/GEN%1.INP").arg(size)); }

  QTemporaryDir m_dir{benchDirectory() + QStringLiteral("/menu-bench-XXXXXX")};
  QString m_menu;
  QProcessEnvironment m_env;
};

void bench_core::initTestCase() {
  // The allocator keeps its defaults, as in the program: the page faults
  // of a fresh block of tens of megabytes are part of what a save pays.
  QVERIFY(m_dir.isValid());
  QDir().mkpath(m_dir.filePath(QStringLiteral("OUT")));
  m_menu = benchgen::writeConfiguration(m_dir.path());
  QVERIFY(!m_menu.isEmpty());
  for (int s : kSizes) QVERIFY(benchgen::writeBytes(input(s), benchgen::inputFile(s)));
  QVERIFY(benchgen::writeBytes(input(10), benchgen::inputFile(10)));
  QCOMPARE(g_initmenu.init(m_menu), 0);
  m_env = QProcessEnvironment::systemEnvironment();
  m_env.insert(QStringLiteral("MENU_EXAMPLE"), QStringLiteral(MENU_SOURCE_DIR "/examples"));
  m_env.insert(QStringLiteral("MENU_TOOLS"), QStringLiteral(MENU_TOOLS_DIR));
}

void bench_core::floor() {
  QFETCH(int, size);
  t_stopwatch watch(QStringLiteral("floor"), size);
  QBENCHMARK {
    watch.start();
    floorPass(input(size), output(size));
    watch.stop();
  }
}

void bench_core::floorWords() {
  QFETCH(int, size);
  t_stopwatch watch(QStringLiteral("floor (words)"), size);
  QBENCHMARK {
    watch.start();
    floorWordsPass(input(size), output(size));
    watch.stop();
  }
}

void bench_core::load() {
  QFETCH(int, size);
  // The copies are deleted after the measurement: loading is measured,
  // not the deletion of the copy before.
  std::vector<std::unique_ptr<t_inpfile>> made;
  t_stopwatch watch(QStringLiteral("load"), size);
  QBENCHMARK {
    watch.start();
    made.push_back(std::make_unique<t_inpfile>(input(size)));
    watch.stop();
  }
  QCOMPARE(made.back()->keywords().size(), qsizetype((size + 9) / 10 * 10 + 4));
}

void bench_core::evaluate() {
  QFETCH(int, size);
  t_inpfile file(input(size));
  t_stopwatch watch(QStringLiteral("evaluate"), size);
  QBENCHMARK {
    watch.start();
    file.evaluate(true);
    watch.stop();
  }
  QCOMPARE(file.state, t_inpfile::Read);
  QVERIFY(!file.sysoutName().isEmpty());
}

void bench_core::save() {
  QFETCH(int, size);
  t_inpfile file(input(size));
  t_stopwatch watch(QStringLiteral("save"), size);
  QBENCHMARK {
    watch.start();
    const bool saved = file.save(output(size));
    watch.stop();
    QVERIFY(saved);
  }
}

void bench_core::loadAndSave() {
  QFETCH(int, size);
  t_stopwatch watch(QStringLiteral("load + save"), size);
  QBENCHMARK {
    watch.start();
    bool saved;
    {
      t_inpfile file(input(size));
      saved = file.save(output(size));
    }
    watch.stop();
    QVERIFY(saved);
  }
}

namespace {

int roundsFrom(const char* variable, int byDefault) {
  const int n = qEnvironmentVariableIntValue(variable);
  return n > 0 ? n : byDefault;
}

}  // namespace

void bench_core::interleaved() {
  // The targets' warm figures: every round runs the floors and load + save
  // of each size one after the other, so the load of the machine falls on
  // them alike; the medians of the rounds go to the summary. Not a
  // QBENCHMARK: its iteration counts would differ from figure to figure.
  const int rounds = roundsFrom("MENU_BENCH_ROUNDS", 21);
  QMap<QString, QMap<int, std::vector<double>>> ms;
  QElapsedTimer t;
  for (int r = 0; r < rounds; ++r) {
    for (int size : kSizes) {
      for (const auto& p : kPasses) {
        t.start();
        const bool done = runPass(p.pass, input(size), output(size));
        ms[QLatin1String(p.figure)][size].push_back(t.nsecsElapsed() / 1e6);
        QVERIFY(done);
      }
    }
  }
  for (auto it = ms.begin(); it != ms.end(); ++it) {
    for (auto row = it.value().begin(); row != it.value().end(); ++row)
      warmMedians()[it.key()][row.key()] = median(row.value());
  }
  std::printf("interleaved: %d rounds\n", rounds);
}

void bench_core::cold() {
  // The same passes as a user meets them: each the first and only one of a
  // fresh process (after its configuration is read), the processes of one
  // round one after the other as in interleaved; medians over the rounds.
  // The same processes give the memory a pass adds to the process before it.
  const int rounds = roundsFrom("MENU_BENCH_COLD_ROUNDS", 11);
  QMap<QString, QMap<int, std::vector<double>>> ms;
  QMap<QString, QMap<int, std::vector<double>>> kb;
  for (int r = 0; r < rounds; ++r) {
    for (int size : kSizes) {
      for (const auto& p : kPasses) {
        QProcess child;
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--fresh"), QLatin1String(p.argument), m_menu, input(size),
                     output(size)});
        QVERIFY(child.waitForFinished(600000));
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(words.size(), qsizetype(2));
        ms[QLatin1String(p.figure)][size].push_back(words.at(0).toDouble());
        if (words.at(1).toLong() >= 0)
          kb[QLatin1String(p.figure)][size].push_back(words.at(1).toDouble());
      }
    }
  }
  for (auto it = ms.begin(); it != ms.end(); ++it) {
    for (auto row = it.value().begin(); row != it.value().end(); ++row)
      coldMedians()[it.key()][row.key()] = median(row.value());
  }
  for (auto it = kb.begin(); it != kb.end(); ++it) {
    for (auto row = it.value().begin(); row != it.value().end(); ++row)
      peakAdded()[it.key()][row.key()] = median(row.value());
  }
  std::printf("cold: %d rounds of fresh processes\n", rounds);
}

void bench_core::tableGaps() {
  // Empty lines between a table's rows, as many as the size: half inside a
  // table that has a descriptor after them, half after a table without one
  // and before the next block. Reading must stay linear in the lines.
  QFETCH(int, size);
  const QByteArray gap(size / 2, '\n');
  const QByteArray text = "WITH -1 2\n  a b\n" + gap + "  c d\n  ## widget = uniline\n\n"
                          "WITHOUT -1 2\n  e f\n" + gap + "NEXT 1  \"v\"\n";
  const QString name = m_dir.filePath(QStringLiteral("GAPS%1.INP").arg(size));
  QVERIFY(benchgen::writeBytes(name, text));
  std::vector<std::unique_ptr<t_inpfile>> made;
  t_stopwatch watch(QStringLiteral("table gaps"), size);
  QBENCHMARK {
    watch.start();
    made.push_back(std::make_unique<t_inpfile>(name));
    watch.stop();
  }
  const QList<t_keyword*>& k = made.back()->keywords();
  QCOMPARE(k.size(), qsizetype(3));
  QCOMPARE(k.at(0)->values.size(), qsizetype(2));
  QCOMPARE(k.at(1)->values.size(), qsizetype(1));
}

void bench_core::conversion() {
  QFETCH(int, size);
  const QString mode = benchgen::writeConversionMode(m_dir.path(), input(size), output(size));
  QVERIFY(!mode.isEmpty());
  t_stopwatch watch(QStringLiteral("conversion process"), size);
  QBENCHMARK {
    watch.start();
    const int code = runProcess(QStringLiteral(MENU_PROGRAM), {m_menu, mode}, m_env);
    watch.stop();
    QCOMPARE(code, 0);
  }
}

void bench_core::startup() {
  // The example installation works on a copy in a scratch directory.
  QTemporaryDir scratch;
  for (const char* d : {"SCR", "PAN", "OUT"}) QDir().mkpath(scratch.filePath(QLatin1String(d)));
  QVERIFY(benchgen::copyTree(QStringLiteral(MENU_SOURCE_DIR "/examples/CAMPAIGN"),
                   scratch.filePath(QStringLiteral("CAMPAIGN"))));
  QProcessEnvironment exampleEnv = m_env;
  exampleEnv.insert(QStringLiteral("MENU_SCRATCH"), scratch.path());
  const QString small = benchgen::writeConversionMode(m_dir.path(), input(10), output(10));
  const QStringList example{QStringLiteral(MENU_SOURCE_DIR "/examples/GPSUSER/PAN/MENU.INP"),
                            QStringLiteral(MENU_SOURCE_DIR "/examples/GPSUSER/PAN/CONVERT.INP")};
  // The three start one after the other in every round, so that the load
  // of the machine falls on all of them alike.
  t_stopwatch empty(QStringLiteral("start: empty Qt program"), 0);
  t_stopwatch tiny(QStringLiteral("start: conversion of 10 keywords"), 0);
  t_stopwatch survey(QStringLiteral("start: conversion of the example file"), 0);
  QBENCHMARK {
    double cpu = childCpuMs();
    empty.start();
    const int e = runProcess(QStringLiteral(QTEMPTY_PROGRAM), {}, m_env);
    empty.stop();
    keepFastest(QStringLiteral("cpu: empty Qt program"), childCpuMs() - cpu);
    cpu = childCpuMs();
    tiny.start();
    const int t = runProcess(QStringLiteral(MENU_PROGRAM), {m_menu, small}, m_env);
    tiny.stop();
    keepFastest(QStringLiteral("cpu: conversion of 10 keywords"), childCpuMs() - cpu);
    cpu = childCpuMs();
    survey.start();
    const int s = runProcess(QStringLiteral(MENU_PROGRAM), example, exampleEnv);
    survey.stop();
    keepFastest(QStringLiteral("cpu: conversion of the example file"), childCpuMs() - cpu);
    QCOMPARE(e, 0);
    QCOMPARE(t, 0);
    QCOMPARE(s, 0);
  }
}

void bench_core::resolveVariables() {
  // Ten tokens: time variables with offsets, user variables, a short date.
  const QString value = QStringLiteral("$YSS+0 $YD-1 $WD+0 $JD+1 $M+0 $W+0 $Y+0 $S+1 $(AGENCY) $R");
  QString text;
  t_stopwatch watch(QStringLiteral("resolveVariables, 10 tokens"), 0);
  QBENCHMARK {
    text = value;
    watch.start();
    g_initmenu.resolveVariables(text);
    watch.stop();
  }
  QVERIFY(!text.contains(QLatin1Char('$')));
  QVERIFY(text.contains(QLatin1String("BENCH_AGENCY REGIONAL")));
}

void bench_core::findFreeCpu_data() {
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("locks");
  QTest::addColumn<bool>("withJob");
  QTest::newRow("50 rows, 1000 locks, look only") << 50 << 1000 << false;
  QTest::newRow("50 rows, 1000 locks, lock and release") << 50 << 1000 << true;
  QTest::newRow("500 rows, 10000 locks, look only") << 500 << 10000 << false;
  QTest::newRow("500 rows, 10000 locks, lock and release") << 500 << 10000 << true;
}

void bench_core::findFreeCpu() {
  QFETCH(int, rows);
  QFETCH(int, locks);
  QFETCH(bool, withJob);
  const QString name = benchgen::writeCpuFile(m_dir.path(), rows, locks);
  QVERIFY(!name.isEmpty());
  t_cpufile cpus(name);
  QVERIFY(cpus.valid);
  const QString job = withJob ? QStringLiteral("BENCHJOB") : QString();
  const QString last = QStringLiteral("CPU%1").arg(rows - 1, 4, 10, QLatin1Char('0'));
  QString cpu, command;
  int timeout = 0;
  t_stopwatch watch(QStringLiteral("findFreeCpu%1, %2 rows")
                        .arg(withJob ? QStringLiteral(" + releaseLock") : QString())
                        .arg(rows),
                    locks);
  QBENCHMARK {
    watch.start();
    const bool found = cpus.findFreeCpu(job, QStringLiteral("BENCH"), cpu, command, timeout);
    if (withJob) cpus.releaseLock(job, cpu);
    watch.stop();
    QVERIFY(found);
  }
  QCOMPARE(cpu, last);
}

void bench_core::cleanupTestCase() {
  const QMap<QString, QMap<int, double>>& f = figures();
  // Ratios are to the words floor, the least a reader of the format does.
  const QMap<int, double> floorMs = f.value(QStringLiteral("floor (words)"));
  bool header = false;
  for (const char* name :
       {"floor", "floor (words)", "load", "evaluate", "save", "load + save", "conversion process", "table gaps"}) {
    const QMap<int, double> row = f.value(QLatin1String(name));
    if (row.isEmpty()) continue;
    if (!std::exchange(header, true)) {
      std::printf("\nSummary (milliseconds, fastest run; ratio to the words floor)\n");
      std::printf("%-24s %12s %12s %12s   %8s %8s %8s\n", "figure", "1000", "10000", "100000",
                  "ratio1k", "ratio10k", "ratio100k");
    }
    std::printf("%-24s", name);
    for (int s : kSizes) std::printf(" %12.3f", row.value(s));
    std::printf("  ");
    for (int s : kSizes)
      std::printf(" %8.1f", floorMs.value(s) > 0 ? row.value(s) / floorMs.value(s) : 0.0);
    std::printf("\n");
  }
  for (auto it = f.constBegin(); it != f.constEnd(); ++it) {
    if (!it.key().startsWith(QLatin1String("start: ")) && !it.key().startsWith(QLatin1String("cpu: ")) &&
        !it.key().startsWith(QLatin1String("findFreeCpu")) &&
        !it.key().startsWith(QLatin1String("resolveVariables")))
      continue;
    for (auto r = it.value().constBegin(); r != it.value().constEnd(); ++r) {
      const QString label = r.key() > 0 ? it.key() + QStringLiteral(", %1 locks").arg(r.key()) : it.key();
      std::printf("%-52s %12.4f ms\n", qPrintable(label), r.value());
    }
  }
  const double empty = f.value(QStringLiteral("start: empty Qt program")).value(0);
  if (empty > 0) {
    std::printf("conversion of 10 keywords / empty Qt program:       %6.2f\n",
                f.value(QStringLiteral("start: conversion of 10 keywords")).value(0) / empty);
    std::printf("conversion of the example file / empty Qt program:  %6.2f\n",
                f.value(QStringLiteral("start: conversion of the example file")).value(0) / empty);
  }
  const double emptyCpu = f.value(QStringLiteral("cpu: empty Qt program")).value(0);
  if (emptyCpu > 0) {
    std::printf("processor time, 10 keywords / empty Qt program:     %6.2f\n",
                f.value(QStringLiteral("cpu: conversion of 10 keywords")).value(0) / emptyCpu);
    std::printf("processor time, example file / empty Qt program:    %6.2f\n",
                f.value(QStringLiteral("cpu: conversion of the example file")).value(0) / emptyCpu);
  }
  // Warm and cold side by side, each against the words floor measured the
  // same way: a cold pass pays first touches of pages a warm one reuses.
  const struct {
    const char* title;
    const QMap<QString, QMap<int, double>>& medians;
  } kinds[] = {{"warm: medians of the interleaved rounds", warmMedians()},
               {"cold: medians of first passes of fresh processes", coldMedians()}};
  for (const auto& kind : kinds) {
    if (kind.medians.isEmpty()) continue;
    std::printf("\n%s (milliseconds; ratio to the words floor of the same kind)\n", kind.title);
    const QMap<int, double> mf = kind.medians.value(QStringLiteral("floor (words)"));
    for (const auto& p : kPasses) {
      const QMap<int, double> row = kind.medians.value(QLatin1String(p.figure));
      std::printf("%-24s", p.figure);
      for (int s : kSizes) std::printf(" %12.3f", row.value(s));
      std::printf("  ");
      for (int s : kSizes) std::printf(" %8.2f", mf.value(s) > 0 ? row.value(s) / mf.value(s) : 0.0);
      std::printf("\n");
    }
  }
  const QMap<QString, QMap<int, double>>& kb = peakAdded();
  if (!kb.isEmpty()) {
    std::printf(
        "\npeak memory a fresh process's pass adds to the process before it (MB; ratio to the "
        "words floor)\n");
    const QMap<int, double> mf = kb.value(QStringLiteral("floor (words)"));
    for (const auto& p : kPasses) {
      const QMap<int, double> row = kb.value(QLatin1String(p.figure));
      std::printf("%-24s", p.figure);
      for (int s : kSizes) std::printf(" %12.1f", row.value(s) / 1024);
      std::printf("  ");
      for (int s : kSizes)
        std::printf(" %8.2f", mf.value(s) > 0 ? row.value(s) / mf.value(s) : 0.0);
      std::printf("\n");
    }
  }
  const double lines10k = f.value(QStringLiteral("floor")).value(10000);
  const double words10k = floorMs.value(10000);
  const double loadSave10k = f.value(QStringLiteral("load + save")).value(10000);
  if (lines10k > 0 && loadSave10k > 0)
    std::printf("load + save of 10000 keywords / floor (lines):      %6.2f\n", loadSave10k / lines10k);
  if (words10k > 0 && loadSave10k > 0)
    std::printf("load + save of 10000 keywords / floor (words):      %6.2f\n", loadSave10k / words10k);
  g_initmenu.clearMenuFiles();
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--fresh") == 0) return freshPass(argc, argv);
  bench_core benchmarks;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&benchmarks, argc, argv);
}
#include "bench_core.moc"
