// The statistics report a run writes into its log when it ends, as whole
// texts: the counts and the run's time, one block per session, the summary
// over the sessions, the PID table and the CPU table.

#include <QtTest>
#include <array>

#include "core/cpufile.h"
#include "core/session.h"
#include "engine/runstatistics.h"
#include "runfixture.h"

namespace {

// Base time for every session record: starts are seconds after it, so 600 means 12:10:00 on
// 10-Jan-2024 in the expected text.
const QDateTime kT0(QDate(2024, 1, 10), QTime(12, 0, 0));

// A line of n dashes; the report uses width 151 for sessions, 83 for the PID table and 77 for the
// CPU table.
QString rule(int n) { return QString(n, QLatin1Char('-')) + QLatin1Char('\n'); }

// The headings the report repeats in every run.
const QString kSessionHead =
    QStringLiteral("\n\n") + rule(151) +
    QStringLiteral("                 Statistics concerning time in sec                Statistics concerning # of jobs"
                   "                                                      \n"
                   "Session      VXM     CPU  =  PGM  +  Aux + Delay Queuing      PID  +  SUB   =  OK + Error   Rerun  "
                   "Start                 End                   Duration\n") +
    rule(151);
// PID table heading; its third line is run.pcfFile as report() receives it, and an empty table is
// this heading followed directly by rule(83).
const QString kPidHead = QStringLiteral("\n\nPCF-related VXM statistics:\n===========================\nDEMO.PCF\n") +
                         rule(83) +
                         QStringLiteral("                           Mean time in sec                                        \n"
                                        "PID  Script    OPT dir     CPU = PGM + Aux  Max CPU  Session  PID_SUB  Rerun  Error\n") +
                         rule(83);
// CPU table heading; CPU.INP is the name the t_cpufile is built with, and the heading is absent
// when run.cpuFile is null.
const QString kCpuHead = QStringLiteral("\n\nCPU-related VXM statistics:\n===========================\nCPU.INP\n") +
                         rule(77) +
                         QStringLiteral("                            CPU time in sec     Queuing time                 \n"
                                        "CPU name  # of jobs    Total  Mean   Max   Min  Total   Max  Session  PID_SUB\n") +
                         rule(77);

// One session's record as its server leaves it. A session that never ran
// has neither start nor end.
struct t_sessionRecord {
  int startAt = -1;  // seconds after kT0; -1: never ran
  int vxm = 0;       // start to end
  QString label;     // empty while no script has ended
  std::array<double, 5> sums{};    // CPU, PGM, Aux, Delay, Queuing
  std::array<double, 5> maxima{};  // the same, of the longest script each
  QString maxJob;
  std::array<int, 5> counts{};  // PID, SUB, OK, Error, Rerun
};

using t_records = QList<t_sessionRecord>;
using t_pids = QMap<QString, t_pidstat>;
using t_cpus = QMap<QString, t_cpuStatistics>;

// Copies a record into t_sessionStatistics field by field; a record with startAt -1 leaves start
// and end at their defaults, which the report prints as blank date columns and a 00:00:00
// duration.
t_sessionStatistics statisticsOf(const t_sessionRecord& r) {
  t_sessionStatistics st;
  if (r.startAt >= 0) {
    st.start = kT0.addSecs(r.startAt);
    st.end = st.start.addSecs(r.vxm);
  }
  st.label = r.label;
  st.sumCpu = r.sums[0];
  st.sumPgm = r.sums[1];
  st.sumAux = r.sums[2];
  st.sumDelay = r.sums[3];
  st.sumQueue = r.sums[4];
  st.maxCpu = r.maxima[0];
  st.maxPgm = r.maxima[1];
  st.maxAux = r.maxima[2];
  st.maxDelay = r.maxima[3];
  st.maxQueue = r.maxima[4];
  // One job name serves as the longest job in all five time columns, so each session's PID_SUB
  // line repeats it five times; an empty maxJob leaves that line as PID_SUB and blanks.
  st.maxCpuJob = st.maxPgmJob = st.maxAuxJob = st.maxDelayJob = st.maxQueueJob = r.maxJob;
  st.mainJobs = r.counts[0];
  st.subJobs = r.counts[1];
  st.okJobs = r.counts[2];
  st.errorJobs = r.counts[3];
  st.reruns = r.counts[4];
  return st;
}

// Builds a PID table entry; elapsed, program and auxiliary are sums over count runs, and the table
// prints each divided by count and cut to a whole number, so 1000, 700 and 200 over 10 print 100,
// 70 and 20.
t_pidstat pid(const char* script, const char* optDir, int count, double elapsed, double program, double auxiliary,
              double maxElapsed, const char* maxSession, const char* maxPidSub, int reruns, int errors) {
  t_pidstat e;
  e.script = QLatin1String(script);
  e.optionDirectory = QLatin1String(optDir);
  e.count = count;
  e.elapsedSum = elapsed;
  e.programSum = program;
  e.auxiliarySum = auxiliary;
  e.maxElapsed = maxElapsed;
  e.maxSession = QLatin1String(maxSession);
  e.maxPidSub = QLatin1String(maxPidSub);
  e.reruns = reruns;
  e.errors = errors;
  return e;
}

// Builds a CPU table entry from sums; the table prints total, mean (sum over jobs, truncated), max
// and min, then queuing total and max and where that maximum fell, so 149.5 over 3 jobs prints 149
// and 49.
t_cpuStatistics cpu(int jobs, double sum, double max, double min, double queue, double maxQueue, const char* session,
                    const char* job) {
  t_cpuStatistics st;
  st.jobs = jobs;
  st.sumCpu = sum;
  st.maxCpu = max;
  st.minCpu = min;
  st.sumQueue = queue;
  st.maxQueue = maxQueue;
  st.maxQueueSession = QLatin1String(session);
  st.maxQueueJob = QLatin1String(job);
  return st;
}

}  // namespace

// Runs one report comparison per data row against a fresh installation, with the working directory
// moved into it between init and cleanup.
class tst_runstatistics : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();
  void report_data();
  void report();

 private:
  // Created afresh in init, which QtTest calls before each data row, so every row reads its own
  // CPU file.
  std::unique_ptr<runfixture::t_installation> m_inst;
  // The working directory from before init, restored by cleanup.
  QString m_cwd;
};

void tst_runstatistics::init() {
  m_inst = std::make_unique<runfixture::t_installation>();
  QVERIFY(m_inst->valid());
  m_inst->loadMenu();
  m_inst->writeCpuFile();
  // The CPU file is named as a run input file names it, without a path.
  m_cwd = QDir::currentPath();
  QVERIFY(QDir::setCurrent(m_inst->path()));
}

// Restores the working directory before m_inst goes, so the next row or test does not start inside
// the installation's path.
void tst_runstatistics::cleanup() {
  QDir::setCurrent(m_cwd);
  m_inst.reset();
}

// Each row gives the run counts and time, the session records in order, the PID and CPU entries
// and the whole expected report; finished and failed go straight into the first line, and seconds
// prints as hh:mm:ss, e.g. 95 as 00:01:35.
void tst_runstatistics::report_data() {
  QTest::addColumn<int>("finished");
  QTest::addColumn<int>("failed");
  QTest::addColumn<int>("seconds");  // the run's time
  QTest::addColumn<t_records>("sessions");
  QTest::addColumn<t_pids>("pids");
  QTest::addColumn<bool>("cpuFile");  // none in super mode
  QTest::addColumn<t_cpus>("cpus");
  QTest::addColumn<QString>("text");

  // A single record starting at kT0 with no run time and no label: its row begins with blanks,
  // start and end are both 12:00:00, and with one session no Total, Mean, Max or Min block
  // follows; both tables are empty.
  QTest::newRow("one session without scripts")
      << 1 << 0 << 65 << t_records{{0, 0, {}, {}, {}, {}, {}}} << t_pids{} << true << t_cpus{}
      << QStringLiteral(R"( Sessions finished: OK: 1    Error: 0              Total Time:   00:01:05
)") + kSessionHead + QStringLiteral(R"(       0       0       0       0       0       0        0       0       0       0       0  10-Jan-2024 12:00:00  10-Jan-2024 12:00:00  00:00:00
Max                    0       0       0       0       0
)") + QStringLiteral("PID_SUB              \n") + QStringLiteral(R"(-------------------------------------------------------------------------------------------------------------------------------------------------------
)") + kPidHead + rule(83) + kCpuHead + rule(77);

  // Fractions are cut, not rounded: sums 7.9, 2.5 and 0.4 print as 7, 2 and 0, and the CPU row for
  // one job prints 7 as total, mean, max and min.
  QTest::newRow("a failed script")
      << 0 << 1 << 95
      << t_records{{0, 90, "PR240100", {7.9, 5, 2.5, 0.4, 1}, {7.9, 5, 2.5, 0.4, 1}, "010_000", {1, 0, 0, 1, 1}}}
      << t_pids{{"010", pid("RNXGRA", "OPT_A", 1, 9, 5, 3, 9, "240100", "010_000", 1, 1)}} << true
      << t_cpus{{"LOCAL", cpu(1, 7.9, 7.9, 7.9, 1, 1, "PR240100", "010_000")}}
      << QStringLiteral(R"( Sessions finished: OK: 0    Error: 1              Total Time:   00:01:35
)") + kSessionHead + QStringLiteral(R"(PR240100      90       7       5       2       0       1        1       0       0       1       1  10-Jan-2024 12:00:00  10-Jan-2024 12:01:30  00:01:30
Max                    7       5       2       0       1
PID_SUB          010_000 010_000 010_000 010_000 010_000
-------------------------------------------------------------------------------------------------------------------------------------------------------
)") + kPidHead + QStringLiteral(R"(010       RNXGRA    OPT_A         9     5     3       9   240100   010_000      1      1
)") + rule(83) + kCpuHead + QStringLiteral(R"(LOCAL             1        7     7     7     7      1     1   PR240100  010_000
)") + rule(77);

  // Ties go to the first session; counts are averaged as whole numbers.
  QTest::newRow("several sessions")
      << 2 << 1 << 4000
      << t_records{{0, 600, "PR240100", {300.7, 200, 100, 0.7, 10}, {90, 60, 30, 0.5, 4}, "020_000", {5, 4, 9, 0, 0}},
                   {600, 1200, "PR240110", {500, 400, 100, 0, 20}, {120, 100, 30, 0, 5}, "030_002", {5, 2, 6, 1, 2}},
                   {1800, 600, "PR240120", {100, 50, 50, 0, 30}, {40, 20, 20, 0, 9}, "010_000", {4, 0, 3, 1, 0}}}
      << t_pids{{"100", pid("ADDNEQ", "OPT_D", 3, 90.5, 60, 20, 40, "240100", "100_000", 0, 1)},
                {"020", pid("ORBITGENERATOR", "OPT_LONGER", 2, 11, 4, 4, 6, "240110", "020_000", 1, 0)},
                {"030", pid("GPSEST", "OPT_C", 10, 1000, 700, 200, 150, "240120", "030_002", 2, 1)}}
      << true << t_cpus{{"LOCAL", cpu(30, 900.7, 120, 0.5, 60, 9, "PR240120", "010_000")}}
      << QStringLiteral(R"( Sessions finished: OK: 2    Error: 1              Total Time:   01:06:40
)") + kSessionHead + QStringLiteral(R"(PR240100     600     300     200     100       0      10        5       4       9       0       0  10-Jan-2024 12:00:00  10-Jan-2024 12:10:00  00:10:00
Max                   90      60      30       0       4
PID_SUB          020_000 020_000 020_000 020_000 020_000
-------------------------------------------------------------------------------------------------------------------------------------------------------
PR240110    1200     500     400     100       0      20        5       2       6       1       2  10-Jan-2024 12:10:00  10-Jan-2024 12:30:00  00:20:00
Max                  120     100      30       0       5
PID_SUB          030_002 030_002 030_002 030_002 030_002
-------------------------------------------------------------------------------------------------------------------------------------------------------
PR240120     600     100      50      50       0      30        4       0       3       1       0  10-Jan-2024 12:30:00  10-Jan-2024 12:40:00  00:10:00
Max                   40      20      20       0       9
PID_SUB          010_000 010_000 010_000 010_000 010_000
-------------------------------------------------------------------------------------------------------------------------------------------------------
Total       2400     900     650     250       0      60       14       6      18       2       2  10-Jan-2024 12:00:00  10-Jan-2024 12:40:00  00:40:00
-------------------------------------------------------------------------------------------------------------------------------------------------------
Mean         800     300     216      83       0      20        4       2       6       0       0
Std dev      282     163     143      23       0       8
-------------------------------------------------------------------------------------------------------------------------------------------------------
Max         1200     500     400     100       0      30        5       4       9       1       2
Session   240110  240110  240110  240100  240100  240120   240100  240100  240100  240110  240110
-------------------------------------------------------------------------------------------------------------------------------------------------------
Min          600     100      50      50       0      10        4       0       3       0       0
Session   240100  240120  240120  240120  240110  240100   240120  240120  240120  240100  240100
-------------------------------------------------------------------------------------------------------------------------------------------------------
)") + kPidHead + QStringLiteral(R"(020       ORBITGENERATOR  OPT_LONGER      5     2     2       6   240110   020_000      1      0
030       GPSEST    OPT_C       100    70    20     150   240120   030_002      2      1
100       ADDNEQ    OPT_D        30    20     6      40   240100   100_000      0      1
)") + rule(83) + kCpuHead + QStringLiteral(R"(LOCAL            30      900    30   120     0     60     9   PR240120  010_000
)") + rule(77);

  // CPU rows come out in key order, BIGCLUSTER, LOCAL, NODE1; BIGCLUSTER with no jobs prints
  // zeros, mean included, and blank session and job columns. A start 5 s after kT0 with 650 s of
  // VXM gives 12:00:05 to 12:10:55, duration 00:10:50.
  QTest::newRow("several CPUs")
      << 1 << 0 << 700
      << t_records{{5, 650, "PR240100", {400, 300, 90, 10, 50}, {100, 80, 30, 5, 20}, "010_001", {2, 6, 8, 0, 1}}}
      << t_pids{{"010", pid("GPSEST", "OPT_C", 8, 400, 300, 90, 100, "240100", "010_001", 1, 0)}} << true
      << t_cpus{{"NODE1", cpu(5, 250.5, 100, 20, 30, 20, "PR240100", "010_001")},
                {"LOCAL", cpu(3, 149.5, 60, 40, 20, 10, "PR240100", "010_003")},
                {"BIGCLUSTER", cpu(0, 0, 0, 0, 0, 0, "", "")}}
      << QStringLiteral(R"( Sessions finished: OK: 1    Error: 0              Total Time:   00:11:40
)") + kSessionHead + QStringLiteral(R"(PR240100     650     400     300      90      10      50        2       6       8       0       1  10-Jan-2024 12:00:05  10-Jan-2024 12:10:55  00:10:50
Max                  100      80      30       5      20
PID_SUB          010_001 010_001 010_001 010_001 010_001
-------------------------------------------------------------------------------------------------------------------------------------------------------
)") + kPidHead + QStringLiteral(R"(010       GPSEST    OPT_C        50    37    11     100   240100   010_001      1      0
)") + rule(83) + kCpuHead + QStringLiteral("BIGCLUSTER          0        0     0     0     0      0     0     \n") + QStringLiteral(R"(LOCAL             3      149    49    60    40     20    10   PR240100  010_003
NODE1             5      250    50   100    20     30    20   PR240100  010_001
)") + rule(77);

  // With cpuFile false the report stops after the PID table's closing rule; no CPU heading is
  // written.
  QTest::newRow("no CPU file")
      << 1 << 0 << 30 << t_records{{0, 20, "PR240100", {12, 10, 2, 0, 3}, {12, 10, 2, 0, 3}, "010_000", {1, 0, 1, 0, 0}}}
      << t_pids{{"010", pid("RNXGRA", "OPT_A", 1, 15, 10, 2, 15, "240100", "010_000", 0, 0)}} << false << t_cpus{}

      << QStringLiteral(R"( Sessions finished: OK: 1    Error: 0              Total Time:   00:00:30
)") + kSessionHead + QStringLiteral(R"(PR240100      20      12      10       2       0       3        1       0       1       0       0  10-Jan-2024 12:00:00  10-Jan-2024 12:00:20  00:00:20
Max                   12      10       2       0       3
PID_SUB          010_000 010_000 010_000 010_000 010_000
-------------------------------------------------------------------------------------------------------------------------------------------------------
)") + kPidHead + QStringLiteral(R"(010       RNXGRA    OPT_A        15    10     2      15   240100   010_000      0      0
)") + rule(83);

  // The run's time and the durations wrap at a day.
  QTest::newRow("longer than a day")
      << 2 << 0 << 90061
      << t_records{{0, 86400 + 3600, "PR240100", {80000, 70000, 9000, 1000, 50}, {5000, 4000, 900, 100, 5}, "010_000",
                    {20, 0, 20, 0, 0}},
                   {86400 + 3600, 1800, "PR240110", {1500, 1200, 300, 0, 10}, {700, 600, 100, 0, 2}, "010_000",
                    {20, 0, 20, 0, 0}}}
      << t_pids{} << true << t_cpus{}
      << QStringLiteral(R"( Sessions finished: OK: 2    Error: 0              Total Time:   01:01:01
)") + kSessionHead + QStringLiteral(R"(PR240100   90000   80000   70000    9000    1000      50       20       0      20       0       0  10-Jan-2024 12:00:00  11-Jan-2024 13:00:00  01:00:00
Max                 5000    4000     900     100       5
PID_SUB          010_000 010_000 010_000 010_000 010_000
-------------------------------------------------------------------------------------------------------------------------------------------------------
PR240110    1800    1500    1200     300       0      10       20       0      20       0       0  11-Jan-2024 13:00:00  11-Jan-2024 13:30:00  00:30:00
Max                  700     600     100       0       2
PID_SUB          010_000 010_000 010_000 010_000 010_000
-------------------------------------------------------------------------------------------------------------------------------------------------------
Total      91800   81500   71200    9300    1000      60       40       0      40       0       0  10-Jan-2024 12:00:00  11-Jan-2024 13:30:00  01:30:00
-------------------------------------------------------------------------------------------------------------------------------------------------------
Mean       45900   40750   35600    4650     500      30       20       0      20       0       0
Std dev    44100   39250   34400    4350     500      20
-------------------------------------------------------------------------------------------------------------------------------------------------------
Max        90000   80000   70000    9000    1000      50       20       0      20       0       0
Session   240100  240100  240100  240100  240100  240100   240100  240100  240100  240100  240100
-------------------------------------------------------------------------------------------------------------------------------------------------------
Min         1800    1500    1200     300       0      10       20       0      20       0       0
Session   240110  240110  240110  240110  240110  240110   240100  240100  240100  240100  240100
-------------------------------------------------------------------------------------------------------------------------------------------------------
)") + kPidHead + rule(83) + kCpuHead + rule(77);

  // A session the error limit kept from running counts with zeros and
  // leaves the earliest start and the latest end to the others.
  QTest::newRow("a session that never ran")
      << 0 << 1 << 200
      << t_records{{0, 150, "PR240100", {40, 30, 8, 2, 6}, {20, 15, 4, 1, 3}, "010_000", {2, 0, 1, 1, 0}}, {}}
      << t_pids{{"010", pid("RNXGRA", "OPT_A", 2, 44, 30, 8, 25, "240100", "010_000", 0, 1)}} << true << t_cpus{}

      << QStringLiteral(R"( Sessions finished: OK: 0    Error: 1              Total Time:   00:03:20
)") + kSessionHead + QStringLiteral(R"(PR240100     150      40      30       8       2       6        2       0       1       1       0  10-Jan-2024 12:00:00  10-Jan-2024 12:02:30  00:02:30
Max                   20      15       4       1       3
PID_SUB          010_000 010_000 010_000 010_000 010_000
-------------------------------------------------------------------------------------------------------------------------------------------------------
       0       0       0       0       0       0        0       0       0       0       0      00:00:00
Max                    0       0       0       0       0
)") + QStringLiteral("PID_SUB              \n") + QStringLiteral(R"(-------------------------------------------------------------------------------------------------------------------------------------------------------
Total        150      40      30       8       2       6        2       0       1       1       0  10-Jan-2024 12:00:00  10-Jan-2024 12:02:30  00:02:30
-------------------------------------------------------------------------------------------------------------------------------------------------------
Mean          75      20      15       4       1       3        1       0       0       0       0
Std dev       75      20      15       4       1       3
-------------------------------------------------------------------------------------------------------------------------------------------------------
Max          150      40      30       8       2       6        2       0       1       1       0
Session   240100  240100  240100  240100  240100  240100   240100  240100  240100  240100  240100
-------------------------------------------------------------------------------------------------------------------------------------------------------
Min            0       0       0       0       0       0        0       0       0       0       0
Session   240110  240110  240110  240110  240110  240110   240110  240100  240110  240110  240100
-------------------------------------------------------------------------------------------------------------------------------------------------------
)") + kPidHead + QStringLiteral(R"(010       RNXGRA    OPT_A        22    15     4      25   240100   010_000      0      1
)") + rule(83) + kCpuHead + rule(77);
}

void tst_runstatistics::report() {
  QFETCH(int, finished);
  QFETCH(int, failed);
  QFETCH(int, seconds);
  QFETCH(t_records, sessions);
  QFETCH(t_pids, pids);
  QFETCH(bool, cpuFile);
  QFETCH(t_cpus, cpus);
  QFETCH(QString, text);

  // held owns the sessions and run.sessions only points at them, so held must outlive the report
  // call.
  QList<t_session> held;
  // Sessions go in record order, and that order settles ties in the Max and Min rows: Aux 100 in
  // both the first and second session is credited to 240100, the first.
  for (int i = 0; i < sessions.size(); ++i) {
    held.append(t_session(QStringLiteral("2024"), QStringLiteral("0100"), i));
    // In the never-ran row the second session, i 1, has an empty label yet is named 240110 in the
    // Min rows.
    held.last().statistics_ = statisticsOf(sessions.at(i));
  }
  t_cpufile cpuTable(QStringLiteral("CPU.INP"));
  // valid must hold for the file init wrote, which is named without a path and so is found through
  // the working directory init set.
  QVERIFY(cpuTable.valid);
  cpuTable.cpuStatistics = cpus;
  // t_runFigures carries everything report() reads: the counts, the run's time, the sessions, the
  // PCF name, the PID entries and the CPU file.
  t_runFigures run;
  run.finished = finished;
  run.failed = failed;
  // The run's time wraps at a day: 90061 s, that is 25 h 1 min 1 s, prints as 01:01:01, and
  // session durations wrap the same way.
  run.seconds = seconds;
  // The pointers are taken only after every append, since an append may move QList's elements;
  // std::as_const keeps the loop from detaching held.
  for (const t_session& s : std::as_const(held)) run.sessions.append(&s);
  run.pcfFile = QStringLiteral("DEMO.PCF");
  // QMap keeps PID entries sorted by key, so 020, 030 and 100 print in that order; a long script
  // name such as ORBITGENERATOR pushes the later columns of its line to the right.
  run.pids = pids;
  // A null cpuFile makes the report leave out the CPU table, as in the no-CPU-file row.
  run.cpuFile = cpuFile ? &cpuTable : nullptr;
  // With two or more sessions the report adds Total, Mean, Std dev, Max and Min rows: VXM times
  // 600, 1200 and 600 give mean 800 and, dividing by the count, sqrt(240000/3) = 282; PID counts
  // 5, 5 and 4 average to 4, and a session that never ran still counts, so 150 and nothing give
  // 75.
  const QString got = runstatistics::report(run);
  // Comparing the split lines makes a failure report the index of the first differing line instead
  // of two whole reports.
  QCOMPARE(got.split(QLatin1Char('\n')), text.split(QLatin1Char('\n')));
}

QTEST_GUILESS_MAIN(tst_runstatistics)
#include "tst_runstatistics.moc"
