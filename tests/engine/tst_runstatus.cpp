// The run's reports as whole texts under a fixed clock: the status file
// (also while it cannot be written) and the statistics in the run log, for
// one session, several sessions, failed scripts and no scripts.

#include <QtTest>

#include "../core/testutil.h"
#include "core/session.h"
#include "engine/vxm.h"
#include "engine/vxmlog.h"
#include "runfixture.h"

using runfixture::t_keys;

namespace {

// A session server that stands where its test puts it.
class t_standingServer : public t_runServer {
 public:
  // Keeps the session from the factory arguments, for serverFinished, and its own copy of the
  // script list. Changing the test's m_scripts later does not reach a server already made; only
  // setScripts does.
  t_standingServer(const t_serverArgs& a, const QList<t_scriptStatus>& scripts)
      : session(a.session), m_scripts(scripts) {}
  // Reports New until run() or end() changes it.
  t_server::Status serverStatus() const override { return m_status; }
  void run() override { m_status = t_server::Running; }
  void otherSessionEnded(t_server::Status) override {}
  QList<t_scriptStatus> scriptStatus() const override { return m_scripts; }
  void setScripts(const QList<t_scriptStatus>& scripts) { m_scripts = scripts; }
  void slotScriptFinished(QString) override {}
  // The status is set before serverFinished is emitted, so any slot that reads serverStatus() on
  // that signal already sees Done or Error.
  void end(t_server::Status status) {
    m_status = status;
    emit serverFinished(session);
  }
  const t_session* session;

 private:
  QList<t_scriptStatus> m_scripts;
  t_server::Status m_status = t_server::New;
};

// What one session did, for its statistics record.
struct t_sessionRun {
  // Decides whether the session counts under OK or under Error in the "Sessions finished" line.
  t_server::Status endStatus = t_server::Done;
  // Length of the session in seconds. The test ends it this many seconds after its start, e.g.
  // 3725 s takes 12:00:00 to 13:02:05, with a duration of 01:02:05.
  int vxm = 0;
  // Sums in seconds. The report cuts them to whole seconds, e.g. 100.9 prints as 100 and 40.5 as
  // 40.
  double cpu = 0, pgm = 0, aux = 0, delay = 0, queue = 0;
  // ok plus errors gives the PID count of jobs, and subs gives the SUB count, e.g. 2, 0 and 1
  // print as PID 2, SUB 1, OK 2, Error 0.
  int ok = 0, errors = 0, subs = 0;
};

using t_scriptList = QList<t_scriptStatus>;
using t_sessionRuns = QList<t_sessionRun>;
using t_results = QList<QPair<t_scriptResult, bool>>;

// A line of n dashes ended by a newline, e.g. rule(3) gives "---\n". The reports use widths 151,
// 83, 80 and 77.
QString rule(int n) { return QString(n, QLatin1Char('-')) + QLatin1Char('\n'); }

// A Wednesday, as the status headings say. The clock and the first session's start both begin
// here.
const QDateTime kT0(QDate(2024, 1, 10), QTime(12, 0, 0));

}  // namespace

class tst_runstatus : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();
  void reports_data();
  void reports();
  void manyCopiesOfOnePid();
  void unwritableStatusFileIsReportedOnce();
  void statusFileFollowsItsLines_data();
  void statusFileFollowsItsLines();

 private:
  // Builds a run over the fixture's CPU file that writes its status into status and its log into
  // RUN.OUT. The session count goes into NUM_SESS. Replacing m_run destroys any earlier run.
  t_vxm* makeRun(int sessions, const QString& status);

  std::unique_ptr<runfixture::t_installation> m_inst;
  // The time the run's clock returns. A test moves it forward to date the next status or the end
  // of the run.
  QDateTime m_now;
  t_scriptList m_scripts;  // of every server
  // QPointer, so a server deleted after it finished reads as null instead of dangling.
  QList<QPointer<t_standingServer>> m_servers;
  std::unique_ptr<t_vxm> m_run;
};

void tst_runstatus::init() {
  m_inst = std::make_unique<runfixture::t_installation>();
  QVERIFY(m_inst->valid());
  g_initmenu.batchMode = t_initmenu::kBatch;
  m_inst->loadMenu();
  m_inst->writeCpuFile();
  m_now = kT0;
  // The clock reads m_now at each call, so assigning m_now is enough to move the time the run
  // sees.
  t_vxmlog::setClock([this] { return m_now; });
  m_servers.clear();
  m_scripts.clear();
  // Each server the run asks for gets the m_scripts of that moment and is kept in m_servers in the
  // order of creation.
  t_vxm::setServerFactory([this](const t_serverArgs& a) -> t_runServer* {
    auto* s = new t_standingServer(a, m_scripts);
    m_servers.append(s);
    return s;
  });
}

void tst_runstatus::cleanup() {
  // The run goes first, then any deferred deletions are delivered. Only then are the factory and
  // the clock dropped, since both capture this test object.
  m_run.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  t_vxm::setServerFactory(nullptr);
  t_vxmlog::setClock({});
}

t_vxm* tst_runstatus::makeRun(int sessions, const QString& status) {
  t_keys keys{{"CPU_FILE", m_inst->path(QStringLiteral("CPU.INP"))},
              {"PCF_FILE", "DEMO.PCF"},
              {"YEAR", "2024"},
              {"SESSION", "0100"},
              {"NUM_SESS", QString::number(sessions)},
              {"STATUS", status},
              {"SYSOUT", m_inst->path(QStringLiteral("RUN.OUT"))}};
  m_run = std::make_unique<t_vxm>(nullptr, m_inst->writeRunInput(keys));
  return m_run.get();
}

void tst_runstatus::reports_data() {
  QTest::addColumn<t_scriptList>("scripts");
  QTest::addColumn<t_sessionRuns>("runs");
  QTest::addColumn<t_results>("results");
  QTest::addColumn<QString>("status");      // the first status, after its heading
  QTest::addColumn<QString>("lastStatus");  // the one written at the end
  QTest::addColumn<QString>("report");      // the statistics up to the CPU table

  // Three copies of PID 030, one running and two waiting, fold into one line in the status.
  const t_scriptList scripts{{"010", "000", "RNXGRA", "OPT_A", "finished"},
                             {"020", "000", "ORBGEN", "OPT_B", "running"},
                             {"030", "000", "GPSEST", "OPT_C", "waiting"},
                             {"030", "001", "GPSEST", "OPT_C", "running"},
                             {"030", "002", "GPSEST", "OPT_C", "waiting"},
                             {"040", "000", "ADDNEQ", "OPT_D", "waiting"}};
  // Running scripts carry "<". A PID with several copies gets one line in the state of its running
  // copy, counting the other copies, here 2 of the three copies of 030.
  const QString runningLines = QStringLiteral(
      "  010 RNXGRA   OPT_A       finished\n"
      "  020 ORBGEN   OPT_B       running   <\n"
      "  030 GPSEST   OPT_C       running   <      (2 remaining)\n"
      "  040 ADDNEQ   OPT_D       waiting\n");
  // In the PID table, Aux is total minus pgm, e.g. 15 - 12 = 3 and 39 - 30 = 9. Rerun is the mean
  // of reruns minus one, e.g. 2 gives 1, and 3 with 1 gives 1.
  auto result = [](const char* pid, const char* sub, const char* script, double elapsed, double pgm,
                   double total, int reruns) {
    t_scriptResult r;
    r.pid = QLatin1String(pid);
    r.subPid = QLatin1String(sub);
    r.script = QLatin1String(script);
    // RNXGRA gives OPT_R, which is what the PID table shows, not the OPT_A of the status list.
    r.optDir = QStringLiteral("OPT_") + r.script.left(1);
    r.elapsed = elapsed;
    r.timePgm = pgm;
    r.timeScript = total;
    r.rerunCount = reruns;
    return r;
  };
  // Both heading lines are padded to 151 characters, the width of the rules around them.
  const QString sessionHead =
      QStringLiteral("\n\n") + rule(151) +
      QStringLiteral("                 Statistics concerning time in sec                Statistics concerning # of jobs")
          .leftJustified(151) +
      QLatin1Char('\n') +
      QStringLiteral("Session      VXM     CPU  =  PGM  +  Aux + Delay Queuing      PID  +  SUB   =  OK + Error   Rerun  "
                     "Start                 End                   Duration")
          .leftJustified(151) +
      QLatin1Char('\n') + rule(151);
  // The PCF table is 83 characters wide and names the PCF given in makeRun.
  const QString pidHead = QStringLiteral("\n\nPCF-related VXM statistics:\n===========================\nDEMO.PCF\n") +
                          rule(83) +
                          QStringLiteral("                           Mean time in sec                                        \n"
                                         "PID  Script    OPT dir     CPU = PGM + Aux  Max CPU  Session  PID_SUB  Rerun  Error\n") +
                          rule(83);
  auto sessionLine = [](const char* line) { return QLatin1String(line) + QLatin1Char('\n'); };
  // Each session line is followed by its maxima block. The test clears every max job name, so that
  // block shows zeros and a blank four-character PID_SUB.
  auto maxBlock = [](const char* pidSub) {
    return QStringLiteral("Max                    0       0       0       0       0\nPID_SUB          ") +
           QLatin1String(pidSub) + QLatin1Char('\n') + rule(151);
  };

  // With a single session the report has no Total, Mean, Std dev, Max or Min rows.
  QTest::newRow("one session")
      << scripts << t_sessionRuns{{t_server::Done, 3725, 100.9, 60, 40.5, 3, 2, 2, 0, 1}}
      << t_results{{result("010", "000", "RNXGRA", 20, 12, 15, 1), false},
                   {result("030", "001", "GPSEST", 41, 30, 39, 2), false}}
      << QStringLiteral("Session 0100: running\n") + runningLines
      << QStringLiteral("Session 0100: finished\n")
      << QStringLiteral(" Sessions finished: OK: 1    Error: 0              Total Time:   01:02:05\n") + sessionHead +
             sessionLine("240100    3725     100      60      40       3       2        2       1       2       0       0"
                         "  10-Jan-2024 12:00:00  10-Jan-2024 13:02:05  01:02:05") +
             maxBlock("    ") + pidHead +
             QStringLiteral("010       RNXGRA    OPT_R        20    12     3      20   240100   010_000      0      0\n"
                            "030       GPSEST    OPT_G        41    30     9      41   240100   030_001      1      0\n") +
             rule(83);

  // Sessions of 600, 1200 and 600 s run back to back from 12:00 to 12:40. Means and deviations are
  // cut to whole numbers: VXM 2400 / 3 = 800, PGM 650 / 3 = 216, and the VXM deviation sqrt(240000
  // / 3) = 282. Total Time still reads 01:02:05, the clock at the end. The two 010 results merge
  // into one line: CPU (20 + 50) / 2 = 35, PGM 21, Aux (3 + 14) / 2 = 8, Max CPU 50.
  QTest::newRow("several sessions")
      << scripts
      << t_sessionRuns{{t_server::Done, 600, 300, 200, 100, 10, 5, 4, 0, 0},
                       {t_server::Done, 1200, 500, 400, 100, 20, 1, 2, 0, 1},
                       {t_server::Done, 600, 100, 50, 50, 30, 9, 3, 0, 0}}
      << t_results{{result("010", "000", "RNXGRA", 20, 12, 15, 1), false},
                   {result("010", "000", "RNXGRA", 50, 30, 44, 1), false}}
      << QStringLiteral("Session 0100: running\n") + runningLines +
             QStringLiteral("Session 0110: waiting\nSession 0120: waiting\n")
      << QStringLiteral("Session 0100: finished\nSession 0110: finished\nSession 0120: finished\n")
      << QStringLiteral(" Sessions finished: OK: 3    Error: 0              Total Time:   01:02:05\n") + sessionHead +
             sessionLine("240100     600     300     200     100      10       5        4       0       4       0       0"
                         "  10-Jan-2024 12:00:00  10-Jan-2024 12:10:00  00:10:00") +
             maxBlock("    ") +
             sessionLine("240110    1200     500     400     100      20       1        2       1       2       0       0"
                         "  10-Jan-2024 12:10:00  10-Jan-2024 12:30:00  00:20:00") +
             maxBlock("    ") +
             sessionLine("240120     600     100      50      50      30       9        3       0       3       0       0"
                         "  10-Jan-2024 12:30:00  10-Jan-2024 12:40:00  00:10:00") +
             maxBlock("    ") +
             sessionLine("Total       2400     900     650     250      60      15        9       1       9       0       0"
                         "  10-Jan-2024 12:00:00  10-Jan-2024 12:40:00  00:40:00") +
             rule(151) +
             sessionLine("Mean         800     300     216      83      20       5        3       0       3       0       0") +
             sessionLine("Std dev      282     163     143      23       8       3") + rule(151) +
             sessionLine("Max         1200     500     400     100      30       9        4       1       4       0       0") +
             sessionLine("Session   240110  240110  240110  240100  240120  240120   240100  240110  240100  240100  240100") +
             rule(151) +
             sessionLine("Min          600     100      50      50      10       1        2       0       2       0       0") +
             sessionLine("Session   240100  240120  240120  240120  240100  240110   240110  240100  240110  240100  240100") +
             rule(151) + pidHead +
             QStringLiteral("010       RNXGRA    OPT_R        35    21     8      50   240100   010_000      0      0\n") +
             rule(83);

  // Both results are flagged as failed, so the PID line counts 2 errors and Aux (2 + 3) / 2 = 2.
  // The session ended in Error counts under Error in the Sessions finished line.
  QTest::newRow("failed scripts")
      << t_scriptList{{"010", "000", "RNXGRA", "OPT_A", "error"}, {"020", "000", "ORBGEN", "OPT_B", "waiting"}}
      << t_sessionRuns{{t_server::Error, 90, 7, 5, 2, 0, 0, 0, 2, 0}}
      << t_results{{result("010", "000", "RNXGRA", 7, 5, 7, 3), true},
                   {result("010", "000", "RNXGRA", 9, 5, 8, 1), true}}
      << QStringLiteral("Session 0100: running\n  010 RNXGRA   OPT_A       error\n  020 ORBGEN   OPT_B       waiting\n")
      << QStringLiteral("Session 0100: error\n")
      << QStringLiteral(" Sessions finished: OK: 0    Error: 1              Total Time:   01:02:05\n") + sessionHead +
             sessionLine("240100      90       7       5       2       0       0        2       0       0       2       0"
                         "  10-Jan-2024 12:00:00  10-Jan-2024 12:01:30  00:01:30") +
             maxBlock("    ") + pidHead +
             QStringLiteral("010       RNXGRA    OPT_R         8     5     2       9   240100   010_000      1      2\n") +
             rule(83);

  // With no scripts the status holds only the session line, and the PID table only its heading and
  // closing rule.
  QTest::newRow("no scripts")
      << t_scriptList{} << t_sessionRuns{{t_server::Done, 0, 0, 0, 0, 0, 0, 0, 0, 0}} << t_results{}
      << QStringLiteral("Session 0100: running\n") << QStringLiteral("Session 0100: finished\n")
      << QStringLiteral(" Sessions finished: OK: 1    Error: 0              Total Time:   01:02:05\n") + sessionHead +
             sessionLine("240100       0       0       0       0       0       0        0       0       0       0       0"
                         "  10-Jan-2024 12:00:00  10-Jan-2024 12:00:00  00:00:00") +
             maxBlock("    ") + pidHead + rule(83);
}

void tst_runstatus::reports() {
  QFETCH(t_scriptList, scripts);
  QFETCH(t_sessionRuns, runs);
  QFETCH(t_results, results);
  QFETCH(QString, status);
  QFETCH(QString, lastStatus);
  QFETCH(QString, report);
  // Set before makeRun, because each server copies the list when it is created.
  m_scripts = scripts;
  const QString statusName = m_inst->path(QStringLiteral("DEMO.RUN"));
  t_vxm* run = makeRun(int(runs.size()), statusName);
  // One session per NUM_SESS.
  QCOMPARE(run->sessions.size(), runs.size());

  // The heading carries the clock at the time of writing, here kT0.
  const QString heading = QStringLiteral("\nStatus of DEMO.PCF at Wed Jan 10 12:00:00 2024\n\n");
  // The first status is already on disk once the run is made, before any server ends.
  QCOMPARE(QString::fromLatin1(testutil::readFile(statusName)), heading + status);

  // Every result is recorded under the label 240100, which the PID table shows as its session.
  for (const auto& r : results) run->addScriptStatistics(r.first, r.second, QStringLiteral("240100"));
  QDateTime start = kT0;
  for (int i = 0; i < runs.size(); ++i) {
    const t_sessionRun& r = runs.at(i);
    // The statistics are filled in directly, so the report is built from these numbers alone.
    t_sessionStatistics& st = run->sessions.at(i)->statistics_;
    // Gives the labels 240100, 240110 and 240120 for the sessions 0100, 0110 and 0120.
    st.label = run->sessions.at(i)->yearString2(0) + run->sessions.at(i)->doyString(0) +
               run->sessions.at(i)->sessionChar(0);
    st.start = start;
    st.end = start.addSecs(r.vxm);
    // Each session starts where the one before it ended.
    start = st.end;
    st.sumCpu = r.cpu;
    st.sumPgm = r.pgm;
    st.sumAux = r.aux;
    st.sumDelay = r.delay;
    st.sumQueue = r.queue;
    st.mainJobs = r.ok + r.errors;
    st.subJobs = r.subs;
    st.okJobs = r.ok;
    st.errorJobs = r.errors;
    // Empty job names keep the PID_SUB line of every maxima block blank.
    st.maxCpuJob = st.maxPgmJob = st.maxAuxJob = st.maxDelayJob = st.maxQueueJob = QString();
  }
  // The run ends one hour, two minutes and five seconds after it began.
  m_now = kT0.addSecs(3725);
  // The clock is moved before any server ends, so the last status heading and Total Time both
  // carry 13:02:05 rather than the sessions' own ends.
  for (int i = 0; i < runs.size(); ++i) {
    // value() returns a null pointer for a missing index, so this catches both a server never made
    // and one already deleted.
    QVERIFY(!m_servers.value(i).isNull());
    m_servers.at(i)->end(runs.at(i).endStatus);
    // Delivers the deleteLater calls posted while this session ended, before the next server ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The run counts as ended only after every session's server has finished.
  QVERIFY(run->hasEnded());
  QCOMPARE(QString::fromLatin1(testutil::readFile(statusName)),
           QStringLiteral("\nStatus of DEMO.PCF at Wed Jan 10 13:02:05 2024\n\n") + lastStatus);

  const QString log = QString::fromLatin1(testutil::readFile(m_inst->path(QStringLiteral("RUN.OUT"))));
  // The log begins with its column heading and two 80-dash rules, and the statistics follow them.
  const QString head = QStringLiteral(" Time                  Sess PID      Script   Option     Status\n") + rule(80) + rule(80);
  QVERIFY2(log.startsWith(head), qPrintable(log));
  const QString body = log.mid(head.size());
  // A positive index means some report text comes before the CPU table.
  const qsizetype cpu = body.indexOf(QStringLiteral("\n\nCPU-related VXM statistics:"));
  QVERIFY(cpu > 0);
  // Line by line, so that a failure names the line.
  QCOMPARE(body.left(cpu).split(QLatin1Char('\n')), report.split(QLatin1Char('\n')));
  // The CPU table closes the report.
  QVERIFY(body.mid(cpu).contains(
      QStringLiteral("CPU name  # of jobs    Total  Mean   Max   Min  Total   Max  Session  PID_SUB\n")));
  // The 77-dash rule of the CPU table is the last thing in the log.
  QVERIFY(body.endsWith(rule(77)));
}

// Many parallel copies of one PID: one line with their count.
void tst_runstatus::manyCopiesOfOnePid() {
  // The first copy, sub-PID 000, waits. The 2000 copies after it run with sub-PIDs i % 1000, so
  // 001 to 999 each come up twice and 000 comes up twice more.
  m_scripts.append({"010", "000", "RNXGRA", "OPT_A", "waiting"});
  for (int i = 1; i <= 2000; ++i)
    m_scripts.append({"010", QString::asprintf("%03d", i % 1000), "RNXGRA", "OPT_A", "running"});
  m_scripts.append({"020", "000", "ORBGEN", "OPT_B", "waiting"});
  const QString statusName = m_inst->path(QStringLiteral("DEMO.RUN"));
  makeRun(1, statusName);
  // However many copies there are, the PID keeps one running line with a count.
  QCOMPARE(QString::fromLatin1(testutil::readFile(statusName)),
           QStringLiteral("\nStatus of DEMO.PCF at Wed Jan 10 12:00:00 2024\n\nSession 0100: running\n"
                          "  010 RNXGRA   OPT_A       running   <      (1998 remaining)\n"
                          "  020 ORBGEN   OPT_B       waiting\n"));
}

// A status file that cannot be written: one message, the run and its timer
// go on, and once the file can be written again it holds the latest status
// alone.
void tst_runstatus::unwritableStatusFileIsReportedOnce() {
  // The directory does not exist yet, so the status file cannot be created in it.
  const QString dir = m_inst->path(QStringLiteral("STATUSDIR"));
  const QString statusName = dir + QStringLiteral("/DEMO.RUN");
  t_warningCapture warnings;
  t_vxm* run = makeRun(1, statusName);
  // Two writes beyond the run's own first attempt, and still only one warning.
  run->slotWriteStatus();
  run->slotWriteStatus();
  const QString message = QStringLiteral("Cannot write into file ") + statusName;
  QCOMPARE(warnings.count(message), 1);
  // The failed writes leave the status timer running and the run going.
  QVERIFY(run->statusTimer && run->statusTimer->isActive());
  QVERIFY(!run->hasEnded());

  // With the directory in place the next write succeeds.
  QVERIFY(QDir().mkpath(dir));
  // Five seconds on, so the heading shows which write the file holds.
  m_now = kT0.addSecs(5);
  run->slotWriteStatus();
  // m_scripts is empty here, so the session line stands alone.
  QCOMPARE(QString::fromLatin1(testutil::readFile(statusName)),
           QStringLiteral("\nStatus of DEMO.PCF at Wed Jan 10 12:00:05 2024\n\nSession 0100: running\n"));
  // The write that succeeds adds no message.
  QCOMPARE(warnings.count(message), 1);
}

// The status file is written at every status with the time of writing,
// whether a line changed (that line anew) or none did; a file removed
// meanwhile comes back.
void tst_runstatus::statusFileFollowsItsLines_data() {
  QTest::addColumn<t_scriptList>("next");
  QTest::addColumn<QString>("lines");  // after the change

  // With no next list the test stops once the unchanged lines have been rewritten.
  QTest::newRow("nothing changed") << t_scriptList{} << QString();
  QTest::newRow("a state") << t_scriptList{{"010", "000", "RNXGRA", "OPT_A", "finished"},
                                           {"020", "000", "ORBGEN", "OPT_B", "waiting"}}
                           << QStringLiteral("  010 RNXGRA   OPT_A       finished\n  020 ORBGEN   OPT_B       waiting\n");
  QTest::newRow("the state of the last PID")
      << t_scriptList{{"010", "000", "RNXGRA", "OPT_A", "running"}, {"020", "000", "ORBGEN", "OPT_B", "running"}}
      << QStringLiteral("  010 RNXGRA   OPT_A       running   <\n  020 ORBGEN   OPT_B       running   <\n");
  QTest::newRow("an option directory")
      << t_scriptList{{"010", "000", "RNXGRA", "OPT_X", "running"}, {"020", "000", "ORBGEN", "OPT_B", "waiting"}}
      << QStringLiteral("  010 RNXGRA   OPT_X       running   <\n  020 ORBGEN   OPT_B       waiting\n");
  QTest::newRow("a parallel copy joins")
      << t_scriptList{{"010", "000", "RNXGRA", "OPT_A", "running"},
                      {"020", "000", "ORBGEN", "OPT_B", "waiting"},
                      {"020", "001", "ORBGEN", "OPT_B", "waiting"}}
      << QStringLiteral("  010 RNXGRA   OPT_A       running   <\n  020 ORBGEN   OPT_B       running   <      (1 remaining)\n");
  // The 020 line goes and a 030 line takes its place.
  QTest::newRow("a PID in place of another")
      << t_scriptList{{"010", "000", "RNXGRA", "OPT_A", "running"}, {"030", "000", "ORBGEN", "OPT_B", "waiting"}}
      << QStringLiteral("  010 RNXGRA   OPT_A       running   <\n  030 ORBGEN   OPT_B       waiting\n");
}

void tst_runstatus::statusFileFollowsItsLines() {
  QFETCH(t_scriptList, next);
  QFETCH(QString, lines);
  // The starting list, copied into the only server when makeRun creates it.
  m_scripts = {{"010", "000", "RNXGRA", "OPT_A", "running"}, {"020", "000", "ORBGEN", "OPT_B", "waiting"}};
  const QString statusName = m_inst->path(QStringLiteral("DEMO.RUN"));
  t_vxm* run = makeRun(1, statusName);
  QVERIFY(!m_servers.value(0).isNull());
  const QString first = QStringLiteral(
      "\nStatus of DEMO.PCF at Wed Jan 10 12:00:00 2024\n\nSession 0100: running\n"
      "  010 RNXGRA   OPT_A       running   <\n  020 ORBGEN   OPT_B       waiting\n");
  QCOMPARE(QString::fromLatin1(testutil::readFile(statusName)), first);

  // Five seconds on, the same lines, the file removed meanwhile: it is
  // there again, with the time of writing.
  QVERIFY(QFile::remove(statusName));
  m_now = kT0.addSecs(5);
  run->slotWriteStatus();
  QCOMPARE(QString::fromLatin1(testutil::readFile(statusName)),
           QString(first).replace(QStringLiteral("12:00:00"), QStringLiteral("12:00:05")));
  QVERIFY(run->statusTimer && run->statusTimer->isActive());
  // The timer repeats every 5000 ms.
  QCOMPARE(run->statusTimer->interval(), 5000);
  if (next.isEmpty()) return;

  // The server keeps its own copy of the list, so the new one has to be handed to it.
  m_servers.at(0)->setScripts(next);
  m_now = kT0.addSecs(10);
  run->slotWriteStatus();
  // Besides the changed lines, the heading moves to 12:00:10.
  const QString changed = QStringLiteral("\nStatus of DEMO.PCF at Wed Jan 10 12:00:10 2024\n\nSession 0100: running\n") + lines;
  QCOMPARE(QString::fromLatin1(testutil::readFile(statusName)), changed);
  // And back: the lines of before are shown again.
  m_servers.at(0)->setScripts(m_scripts);
  m_now = kT0.addSecs(15);
  run->slotWriteStatus();
  QCOMPARE(QString::fromLatin1(testutil::readFile(statusName)),
           QString(first).replace(QStringLiteral("12:00:00"), QStringLiteral("12:00:15")));
}

// A QCoreApplication without GUI runs the tests and delivers the posted deferred deletions.
QTEST_GUILESS_MAIN(tst_runstatus)
#include "tst_runstatus.moc"
