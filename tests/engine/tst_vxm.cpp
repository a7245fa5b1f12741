// The processing run with fake session servers: the session list and the
// three modes, the session limit (also with sessions that end while they
// are started), the error limit, what the first session's server is told,
// sessions the session table cannot place, the super mode's names, the time
// limit, the end during the construction with its exit codes, the status
// report and the statistics.

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include "../core/testutil.h"
#include "core/session.h"
#include "engine/runform.h"
#include "engine/vxm.h"
#include "engine/vxmlog.h"
#include "runfixture.h"

using runfixture::t_keys;

namespace {

// What a fake server does.
struct t_plan {
  // Status the fake takes on in its constructor; with Error the constructor emits serverFinished
  // at once, before the factory has recorded the new server or returned it.
  t_server::Status constructedStatus = t_server::New;  // Error: the preparation fails
  // Makes run() call end(endStatus) after the fake has counted itself running, so running rises
  // and falls again inside one run() call.
  bool endInRun = false;      // the session ends inside run()
  // When not empty, run() emits singletonFinished with this line before any end, so a relay always
  // comes first.
  QString relayInRun;         // a singleton's end relayed inside run(), before its end
  // Used only when endInRun is set; tests that end a server by hand pass their own status to
  // end().
  t_server::Status endStatus = t_server::Done;
  // The constructor throws a QString before any status is set, so no object results and the
  // factory records nothing.
  bool throwText = false;     // the auxiliary program fails while it prepares
  // Returned unchanged by scriptStatus(), which feeds the run's status file.
  QList<t_scriptStatus> scripts;
};

// Declared ahead because t_record holds QPointers to fakes.
class t_fakeServer;

// Counts what the fakes see, across all of them.
struct t_record {
  // Fakes now in the Running state: run() adds one, and end() and the destructor subtract one only
  // while the status is still Running, so a server that is ended and then deleted is counted down
  // once.
  int running = 0;
  // Highest value running has reached, compared in the tests against the MAXSESS limit.
  int maxRunning = 0;
  // A QPointer turns null once the run deletes that server, so tests can see which fakes are gone.
  QList<QPointer<t_fakeServer>> created;  // in creation order
  // Parallel to created: entry i holds what the factory was given for server i.
  QList<t_serverArgs> args;
  // Position of each server's session in the run's session list, or -1 when indexOf finds none.
  QList<int> sessionIndex;
};
// Shared by all fakes, which only get the arguments the factory passes; init points it at the
// test's record and cleanup sets it back to null, which is why the destructor checks it.
t_record* g_record = nullptr;

class t_fakeServer : public t_runServer {
 public:
  // The plan is copied, so a case may change m_plans after the run is built without touching
  // servers that already exist.
  t_fakeServer(const t_serverArgs& a, const t_plan& plan) : args(a), m_plan(plan) {
    // Thrown before m_status is set; the factory's appends come after the new expression, so a
    // throwing plan leaves created, args and sessionIndex untouched.
    if (plan.throwText) throw QStringLiteral("t_keyword::menuaux: Error in menuaux");
    m_status = plan.constructedStatus;
    // A failed preparation ends the session before anyone is connected.
    if (m_status == t_server::Error) emit serverFinished(a.session);
  }
  // A server deleted while still Running leaves the count; one that ended first was counted down
  // in end().
  ~t_fakeServer() override {
    if (m_status == t_server::Running && g_record) --g_record->running;
  }
  t_server::Status serverStatus() const override { return m_status; }
  // Counting comes first so that maxRunning includes a server that relays or ends inside this
  // call.
  void run() override {
    m_status = t_server::Running;
    ++g_record->running;
    g_record->maxRunning = qMax(g_record->maxRunning, g_record->running);
    // The relay happens before the end, so a listener hears the line before the session's end.
    if (!m_plan.relayInRun.isEmpty()) relaySingleton(m_plan.relayInRun);
    if (m_plan.endInRun) end(m_plan.endStatus);
  }
  // Statuses are kept in the order the run reports them, one entry per report.
  void otherSessionEnded(t_server::Status status) override { told.append(status); }
  QList<t_scriptStatus> scriptStatus() const override { return m_plan.scripts; }
  // Lines the run forwards to this server; a test compares the whole list, so order and duplicates
  // count.
  void slotScriptFinished(QString line) override { relayed.append(line); }
  // A fixed marker, so one list shows both relayed lines and, last, the first session's end.
  void firstSessionEnded() override { relayed.append(QStringLiteral("first session ended")); }

  // Lets a test end a session at any time; the Running check keeps the count right for a fake that
  // failed in its constructor or has already ended.
  void end(t_server::Status status) {
    if (m_status == t_server::Running) --g_record->running;
    m_status = status;
    // The session pointer is the one the factory was given, so the run can match the end to its
    // session.
    emit serverFinished(args.session);
  }
  // Public so a test can make a given server emit singletonFinished as a real server would.
  void relaySingleton(const QString& line) { emit singletonFinished(line); }

  t_serverArgs args;
  QList<t_server::Status> told;
  QStringList relayed;

 private:
  // Copied from m_plans or m_default at creation; later changes to those do not reach this fake.
  t_plan m_plan;
  t_server::Status m_status = t_server::New;
};

// The run deletes ended servers by deferred deletion, so without an event loop the deletions are
// delivered here; after the last flush in eachEndStartsTheNext every QPointer in created is null.
void flushDeletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

class tst_vxm : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void sessionOffsets_data();
  void sessionOffsets();
  void modes_data();
  void modes();
  void eachEndStartsTheNext();
  void sessionsEndingWhileStartedKeepTheLimit_data();
  void sessionsEndingWhileStartedKeepTheLimit();
  void errorLimit_data();
  void errorLimit();
  void firstServerHearsOfSessionsThatWillNotRun();
  void laterServersAreWiredToTheFirstSessionsServer();
  void laterParallelServersHearOfTheFirstSessionsEnd_data();
  void laterParallelServersHearOfTheFirstSessionsEnd();
  void sessionsTheTableCannotPlaceFail_data();
  void sessionsTheTableCannotPlaceFail();
  void superModeNamesThePrefixedFiles();
  void timeLimitAddsThePidsCumulativeTotal();
  void endsDuringConstruction_data();
  void endsDuringConstruction();
  void statusReport();
  void statisticsReport();
  void runFormReturnsForARunThatEndedWhileBuilt_data();
  void runFormReturnsForARunThatEndedWhileBuilt();

 private:
  // Builds the run from the fixture's default keys with the case's keys put in their place, and
  // keeps it in m_run so cleanup destroys it.
  t_vxm* makeRun(const t_keys& keys);
  // The run's SYSOUT file, where the end summary and statistics are counted.
  QString out() const { return m_inst->path(QStringLiteral("RUN.OUT")); }
  // The run's SYSERR file, where error blocks are counted.
  QString err() const { return m_inst->path(QStringLiteral("RUN.ERR")); }
  // QList::value gives a null QPointer for an index never created, so this returns nullptr for
  // those and for deleted servers alike.
  t_fakeServer* server(int i) const { return m_record.created.value(i).data(); }
  // Counts each occurrence of text in the file read as Latin-1, so an exact count of 1 shows a
  // summary was written once only.
  int count(const QString& path, const QString& text) const {
    return int(QString::fromLatin1(testutil::readFile(path)).count(text));
  }

  std::unique_ptr<runfixture::t_installation> m_inst;
  // Replaced with a fresh record in each init; fakes reach it through g_record.
  t_record m_record;
  // Plan for any session that has no entry in m_plans.
  t_plan m_default;
  // An entry made with operator[] starts from t_plan's defaults, not from m_default, so it
  // replaces m_default as a whole for that session.
  QHash<int, t_plan> m_plans;  // by session index
  std::unique_ptr<t_vxm> m_run;
};

// Every test starts from a fresh installation in batch mode with the menu and CPU file written,
// before any run is built.
void tst_vxm::init() {
  m_inst = std::make_unique<runfixture::t_installation>();
  QVERIFY(m_inst->valid());
  g_initmenu.batchMode = t_initmenu::kBatch;
  m_inst->loadMenu();
  m_inst->writeCpuFile();
  m_record = t_record();
  g_record = &m_record;
  m_default = t_plan();
  m_plans.clear();
  // Installed before makeRun, because the run creates its servers through this factory while it is
  // constructed.
  t_vxm::setServerFactory([this](const t_serverArgs& a) -> t_runServer* {
    // The session's position in the run's list picks the plan: m_plans for that index, otherwise
    // m_default, also for -1.
    const int index = int(a.run->sessions.indexOf(a.session));
    auto* s = new t_fakeServer(a, m_plans.value(index, m_default));
    // Appended only after the constructor returns, so a fake whose constructor emits
    // serverFinished is not in created yet when the run reacts.
    m_record.created.append(s);
    m_record.args.append(a);
    m_record.sessionIndex.append(index);
    return s;
  });
}

// The run is destroyed and its posted deletions delivered while g_record still points at m_record,
// since fake destructors use it; only then are the factory and the pointer cleared.
void tst_vxm::cleanup() {
  m_run.reset();
  flushDeletions();
  t_vxm::setServerFactory(nullptr);
  g_record = nullptr;
  // Restores the session table that sessionsTheTableCannotPlaceFail replaces.
  g_initmenu.sessionIds = QStringList{QStringLiteral("???0")};
  g_initmenu.sessionStarts = QStringList{QString()};
}

// Defaults: the fixture CPU file, DEMO.PCF, year 2024, session 0100 and the test's SYSOUT and
// SYSERR paths.
t_vxm* tst_vxm::makeRun(const t_keys& keys) {
  t_keys all{{"CPU_FILE", m_inst->path(QStringLiteral("CPU.INP"))},
             {"PCF_FILE", "DEMO.PCF"},
             {"YEAR", "2024"},
             {"SESSION", "0100"},
             {"SYSOUT", out()},
             {"SYSERR", err()}};
  // Later keys of the same name would be ignored: the case's win.
  for (const auto& k : keys) {
    // removeAt(i--) keeps the index on the element that moved into place, so every default of that
    // name goes, not only the first.
    for (int i = 0; i < all.size(); ++i) {
      if (all.at(i).first == k.first) all.removeAt(i--);
    }
  }
  // The case's keys come first in their own order, followed by the defaults they left.
  all = keys + all;
  // The run is built from the written input file; any servers it starts are created by the factory
  // before this returns.
  m_run = std::make_unique<t_vxm>(nullptr, m_inst->writeRunInput(all));
  return m_run.get();
}

// Session 0100 is day 010; the count spans days and the step thins them: 5 with step 2 covers
// offsets 0 to 4 and keeps 0, 2 and 4, giving 010, 012 and 014, and -4 with step 2 keeps 0 and -2,
// giving 010 and 008.
void tst_vxm::sessionOffsets_data() {
  QTest::addColumn<QString>("numSess");
  QTest::addColumn<QString>("modulo");
  QTest::addColumn<QStringList>("days");
  QTest::newRow("absent") << QString() << QString() << QStringList{"010"};
  QTest::newRow("zero counts as one") << "0" << "" << QStringList{"010"};
  QTest::newRow("not a number") << "many" << "" << QStringList{"010"};
  QTest::newRow("three") << "3" << "" << QStringList{"010", "011", "012"};
  QTest::newRow("five in steps of two") << "5" << "2" << QStringList{"010", "012", "014"};
  QTest::newRow("negative walks downwards") << "-3" << "" << QStringList{"010", "009", "008"};
  QTest::newRow("negative in steps of two") << "-4" << "2" << QStringList{"010", "008"};
  QTest::newRow("a step of zero counts as one") << "2" << "0" << QStringList{"010", "011"};
  QTest::newRow("a negative step counts as its size") << "5" << "-2" << QStringList{"010", "012", "014"};
}

// Without SUPERVXM the run is one after another, so whatever the count only the first session's
// server exists after construction.
void tst_vxm::sessionOffsets() {
  QFETCH(QString, numSess);
  QFETCH(QString, modulo);
  QFETCH(QStringList, days);
  t_keys keys;
  if (!numSess.isEmpty()) keys.append({"NUM_SESS", numSess});
  if (!modulo.isEmpty()) keys.append({"MODULO_SESS", modulo});
  t_vxm* run = makeRun(keys);
  QVERIFY(!run->hasEnded());
  QStringList got;
  // Each session's day of year at offset 0, in list order.
  for (const t_session* s : std::as_const(run->sessions)) got.append(s->doyString(0));
  QCOMPARE(got, days);
  QCOMPARE(run->mode, t_vxm::OneAfterAnother);
  QCOMPARE(m_record.created.size(), 1);
}

// mode is compared as an int: 0 in the one-after-another rows, 1 in the parallel rows and 2 in the
// super rows, where superMode and a null CPU file are expected.
void tst_vxm::modes_data() {
  QTest::addColumn<QString>("numSess");
  QTest::addColumn<QString>("superVxm");
  QTest::addColumn<QString>("radioP");
  QTest::addColumn<QString>("maxSess");
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("sessions");
  // Its length is the number of servers created while the run is built.
  QTest::addColumn<QList<bool>>("parallel");  // of the servers started at once

  // A single session stays one after another even with SUPERVXM 1.
  QTest::newRow("one session ignores SUPERVXM") << "1" << "1" << "1" << "0" << 0 << 1 << QList<bool>{false};
  QTest::newRow("sessions one after another") << "3" << "" << "1" << "0" << 0 << 3 << QList<bool>{false};
  // SUPERVXM 1 with RADIO_P 0 is super mode, which keeps one session although NUM_SESS is 5.
  QTest::newRow("super mode: one session") << "5" << "1" << "0" << "0" << 2 << 1 << QList<bool>{false};
  QTest::newRow("parallel without a limit: all parallel")
      << "4" << "1" << "1" << "0" << 1 << 4 << QList<bool>{true, true, true, true};
  // MAXSESS 2 lets only two of the five parallel servers start while the run is built.
  QTest::newRow("parallel up to two") << "5" << "1" << "1" << "2" << 1 << 5 << QList<bool>{true, true};
  QTest::newRow("a negative limit is none") << "3" << "1" << "1" << "-1" << 1 << 3 << QList<bool>{true, true, true};
  // Only the value 1 turns SUPERVXM on, so yes leaves the run one after another.
  QTest::newRow("SUPERVXM lower case one only") << "3" << "yes" << "1" << "0" << 0 << 3 << QList<bool>{false};
  // A count of -2 still gives two sessions, here run in parallel.
  QTest::newRow("negative count in parallel") << "-2" << "1" << "1" << "0" << 1 << 2 << QList<bool>{true, true};
}

void tst_vxm::modes() {
  QFETCH(QString, numSess);
  QFETCH(QString, superVxm);
  QFETCH(QString, radioP);
  QFETCH(QString, maxSess);
  QFETCH(int, mode);
  QFETCH(int, sessions);
  QFETCH(QList<bool>, parallel);
  t_vxm* run = makeRun({{"NUM_SESS", numSess}, {"SUPERVXM", superVxm}, {"RADIO_P", radioP}, {"MAXSESS", maxSess}});
  QCOMPARE(int(run->mode), mode);
  QCOMPARE(run->sessions.size(), sessions);
  QCOMPARE(m_record.created.size(), parallel.size());
  QCOMPARE(run->servers.size(), parallel.size());
  // Only the servers created so far are checked, in creation order, so session i is the one server
  // i was made for.
  for (int i = 0; i < parallel.size(); ++i) {
    const t_serverArgs& a = m_record.args.at(i);
    QCOMPARE(a.parallel, parallel.at(i));
    QCOMPARE(a.superMode, mode == 2);
    QCOMPARE(a.firstSession, i == 0);
    QCOMPARE(a.sessionCount, sessions);
    QCOMPARE(a.log, run->log.get());
    QCOMPARE(a.inputCopy, run->inputCopy);
    // The servers of super mode read their own CPU file.
    QCOMPARE(a.cpuFile == nullptr, mode == 2);
    QCOMPARE(run->sessions.at(i)->state, t_session::Running);
  }
}

// Five parallel sessions, two at once: each pass ends the oldest running server; with next 2 the
// third is created and two run, with next 5 the fifth already exists and min(2, 5 - 4) = 1 runs.
void tst_vxm::eachEndStartsTheNext() {
  t_vxm* run = makeRun({{"NUM_SESS", "5"}, {"SUPERVXM", "1"}, {"RADIO_P", "1"}, {"MAXSESS", "2"}});
  QCOMPARE(m_record.created.size(), 2);
  for (int next = 2; next <= 5; ++next) {
    // The oldest running server ends; one more starts while fewer than five exist.
    server(next - 2)->end(t_server::Done);
    // Delivers the deletion of the ended server before the counts are compared.
    flushDeletions();
    QCOMPARE(m_record.created.size(), qMin(next + 1, 5));
    QCOMPARE(m_record.running, qMin(2, 5 - (next - 1)));
  }
  QVERIFY(!run->hasEnded());
  // The last running server; its end ends the run itself.
  server(4)->end(t_server::Done);
  QVERIFY(run->hasEnded());
  QCOMPARE(run->exitCode(), 0);
  // All five ended Done, so the summary counts five OK and no error, once.
  QCOMPARE(count(out(), QStringLiteral(" Sessions finished: OK: 5    Error: 0")), 1);
  flushDeletions();
  for (const auto& s : m_record.created) QVERIFY(s.isNull());
}

// endsAtOnce repeats over session indices, and a 1 makes that session end inside run(): with 110
// and 30 sessions, indices 0, 1, 3, 4 and so on end at once while 2, 5, 8 and so on stay running.
void tst_vxm::sessionsEndingWhileStartedKeepTheLimit_data() {
  QTest::addColumn<QString>("numSess");
  QTest::addColumn<QString>("superVxm");
  QTest::addColumn<QString>("maxSess");
  QTest::addColumn<QString>("endsAtOnce");  // per session, repeated: 1 ends inside run()
  QTest::addColumn<int>("maxRunning");
  // A maximum of 1 shows no second server was running while another was inside run(), even with a
  // limit of two.
  QTest::newRow("parallel, two at once, all end at once") << "50" << "1" << "2" << "1" << 1;
  QTest::newRow("parallel, two at once, the first ends at once") << "6" << "1" << "2" << "100000" << 2;
  QTest::newRow("parallel, two at once, every other ends at once") << "12" << "1" << "2" << "10" << 2;
  QTest::newRow("parallel, three at once, two of three end at once") << "30" << "1" << "3" << "110" << 3;
  QTest::newRow("parallel, one at once") << "20" << "1" << "1" << "10" << 1;
  // Three thousand sessions that each end inside run(), one after another, must all be created and
  // counted.
  QTest::newRow("one after another, thousands") << "3000" << "" << "0" << "1" << 1;
  QTest::newRow("parallel, thousands, two at once") << "3000" << "1" << "2" << "1" << 1;
}

void tst_vxm::sessionsEndingWhileStartedKeepTheLimit() {
  QFETCH(QString, numSess);
  QFETCH(QString, superVxm);
  QFETCH(QString, maxSess);
  QFETCH(QString, endsAtOnce);
  QFETCH(int, maxRunning);
  const int n = numSess.toInt();
  // Gives every session an entry, so m_default does not apply here.
  for (int i = 0; i < n; ++i) m_plans[i].endInRun = endsAtOnce.at(i % endsAtOnce.size()) == QLatin1Char('1');
  t_vxm* run = makeRun({{"NUM_SESS", numSess}, {"SUPERVXM", superVxm}, {"RADIO_P", "1"}, {"MAXSESS", maxSess}});
  // The servers still running end one by one, the oldest first.
  for (int guard = 0; !run->hasEnded() && guard < n; ++guard) {
    t_fakeServer* oldest = nullptr;
    // created is in creation order, so the first fake still Running is the oldest.
    for (const auto& s : std::as_const(m_record.created)) {
      if (s && s->serverStatus() == t_server::Running) {
        oldest = s.data();
        break;
      }
    }
    QVERIFY(oldest);
    oldest->end(t_server::Done);
    flushDeletions();
  }
  QVERIFY(run->hasEnded());
  QCOMPARE(m_record.created.size(), n);
  QCOMPARE(m_record.maxRunning, maxRunning);
  QCOMPARE(run->exitCode(), 0);
  // Only one summary line however the sessions ended.
  QCOMPARE(count(out(), QStringLiteral("Sessions finished:")), 1);
  QCOMPARE(count(out(), QString::asprintf(" Sessions finished: OK: %d    Error: 0", n)), 1);
}

// NEXTSESS sets how many failures still let new sessions start, and -1 starts none at all.
void tst_vxm::errorLimit_data() {
  QTest::addColumn<QString>("nextSess");
  QTest::addColumn<QString>("maxSess");
  QTest::addColumn<int>("failing");   // session whose preparation fails; -1 none
  QTest::addColumn<int>("started");   // servers created
  QTest::addColumn<QString>("counts");
  QTest::newRow("NEXTSESS -1 starts nothing") << "-1" << "2" << -1 << 0 << "OK: 0    Error: 0";
  // Session 1 fails with none allowed: sessions 0 and 1 are created, 0 ends OK, and sessions 2 and
  // 3 never start.
  QTest::newRow("the first failure stops the starts") << "0" << "1" << 1 << 2 << "OK: 1    Error: 1";
  // One failure allowed: all four are created, and the failure of session 1 gives OK 3, Error 1.
  QTest::newRow("one failure allowed") << "1" << "1" << 1 << 4 << "OK: 3    Error: 1";
  QTest::newRow("the first session fails") << "0" << "1" << 0 << 1 << "OK: 0    Error: 1";
}

void tst_vxm::errorLimit() {
  QFETCH(QString, nextSess);
  QFETCH(QString, maxSess);
  QFETCH(int, failing);
  QFETCH(int, started);
  QFETCH(QString, counts);
  // Every session ends inside run(); the failing session's own entry starts from t_plan's
  // defaults, so it ends through its constructor's Error instead.
  m_default.endInRun = true;
  if (failing >= 0) m_plans[failing].constructedStatus = t_server::Error;
  t_vxm* run = makeRun({{"NUM_SESS", "4"},
                        {"SUPERVXM", "1"},
                        {"RADIO_P", "1"},
                        {"MAXSESS", maxSess},
                        {"NEXTSESS", nextSess}});
  QCOMPARE(m_record.created.size(), started);
  // Every server ended while the run was built, so the run is over before makeRun returns.
  QVERIFY(run->hasEnded());
  QCOMPARE(count(out(), QStringLiteral(" Sessions finished: ") + counts), 1);
}

void tst_vxm::firstServerHearsOfSessionsThatWillNotRun() {
  // Four parallel sessions, two at once, no failure allowed: the second
  // fails while it is prepared, the third and fourth never start.
  m_plans[1].constructedStatus = t_server::Error;
  t_vxm* run = makeRun({{"NUM_SESS", "4"}, {"SUPERVXM", "1"}, {"RADIO_P", "1"}, {"MAXSESS", "2"}, {"NEXTSESS", "0"}});
  // MAXSESS 2 lets two start; the failure of the second then stops further starts.
  QCOMPARE(m_record.created.size(), 2);
  t_fakeServer* first = server(0);
  QVERIFY(first);
  // Its singletons wait for the three other sessions: all three are counted.
  QCOMPARE(first->told, (QList<t_server::Status>{t_server::Error, t_server::Error, t_server::Error}));
  QVERIFY(!run->hasEnded());
  // The first session is the only one left running, so its end ends the run.
  first->end(t_server::Done);
  QVERIFY(run->hasEnded());
  // The two sessions that never started are counted in neither total, although the first server
  // was told of them as errors.
  QCOMPARE(count(out(), QStringLiteral(" Sessions finished: OK: 1    Error: 1")), 1);
}

void tst_vxm::laterServersAreWiredToTheFirstSessionsServer() {
  // NEXTSESS 9 allows failures, so the second session's error does not stop the third and fourth
  // from starting.
  t_vxm* run = makeRun({{"NUM_SESS", "4"}, {"SUPERVXM", "1"}, {"RADIO_P", "1"}, {"MAXSESS", "2"}, {"NEXTSESS", "9"}});
  QCOMPARE(m_record.created.size(), 2);
  t_fakeServer* first = server(0);
  t_fakeServer* second = server(1);
  // The first session's singletons reach the second; its end reaches the first.
  first->relaySingleton(QStringLiteral("PID=020 && SUB_PID=000"));
  QCOMPARE(second->relayed, QStringList{"PID=020 && SUB_PID=000"});
  second->end(t_server::Error);
  flushDeletions();
  // The second's end freed a slot, so the third server starts.
  QCOMPARE(m_record.created.size(), 3);
  t_fakeServer* third = server(2);
  // The third session is wired to the first session's server, still running.
  first->relaySingleton(QStringLiteral("PID=030 && SUB_PID=000"));
  QCOMPARE(third->relayed, QStringList{"PID=030 && SUB_PID=000"});
  first->end(t_server::Done);
  flushDeletions();
  // The first's end freed a slot for the fourth.
  QCOMPARE(m_record.created.size(), 4);
  t_fakeServer* fourth = server(3);
  // With the first session over, no later server is wired to whatever
  // server stands first in the list now.
  third->relaySingleton(QStringLiteral("PID=040 && SUB_PID=000"));
  QVERIFY(fourth->relayed.isEmpty());
  third->end(t_server::Done);
  // The fourth server was told nothing of the third session's end.
  QVERIFY(fourth->told.isEmpty());
  fourth->end(t_server::Done);
  QVERIFY(run->hasEnded());
}

// Rows differ in how the first session's server ends: later by hand, inside run(), or through an
// Error in its constructor.
void tst_vxm::laterParallelServersHearOfTheFirstSessionsEnd_data() {
  QTest::addColumn<int>("constructedStatus");  // of the first session's server
  QTest::addColumn<bool>("endInRun");
  QTest::addColumn<QString>("relayInRun");
  QTest::addColumn<int>("endStatus");  // the first session's, by hand when not in run()
  QTest::addColumn<QStringList>("relayed");  // what each later parallel server hears
  const QString ok = QStringLiteral("PID=001 && SUB_PID=000");
  const QString end = QStringLiteral("first session ended");
  QTest::newRow("ends later, having relayed") << int(t_server::New) << false << ok << int(t_server::Error) << QStringList{ok, end};
  QTest::newRow("ends later without relaying") << int(t_server::New) << false << QString() << int(t_server::Error) << QStringList{end};
  QTest::newRow("ends while it starts, having relayed") << int(t_server::New) << true << ok << int(t_server::Done) << QStringList{ok, end};
  QTest::newRow("ends while it starts") << int(t_server::New) << true << QString() << int(t_server::Error) << QStringList{end};
  // A first server that fails while it is prepared still lets the later parallel servers hear that
  // the first session ended.
  QTest::newRow("fails while it is prepared") << int(t_server::Error) << false << QString() << int(t_server::Error) << QStringList{end};
}

// MAXSESS 3 starts sessions 0 to 2 together as parallel servers; the fourth is created only after
// the first session's end frees a slot.
void tst_vxm::laterParallelServersHearOfTheFirstSessionsEnd() {
  QFETCH(int, constructedStatus);
  QFETCH(bool, endInRun);
  QFETCH(QString, relayInRun);
  QFETCH(int, endStatus);
  QFETCH(QStringList, relayed);
  // Their singletons in the first position wait for the first session's
  // end of it: once that session is over, nothing more can come.
  m_plans[0].constructedStatus = t_server::Status(constructedStatus);
  m_plans[0].endInRun = endInRun;
  m_plans[0].endStatus = t_server::Status(endStatus);
  m_plans[0].relayInRun = relayInRun;
  t_vxm* run = makeRun({{"NUM_SESS", "4"}, {"SUPERVXM", "1"}, {"RADIO_P", "1"}, {"MAXSESS", "3"}, {"NEXTSESS", "9"}});
  // Ends the first server by hand only when it is still Running; in rows where it ended in run()
  // or failed in its constructor it has already ended.
  if (t_fakeServer* first = server(0); first && first->serverStatus() == t_server::Running) first->end(t_server::Status(endStatus));
  flushDeletions();
  QCOMPARE(m_record.created.size(), 4);
  // Servers 1 and 2 were started in parallel with the first session.
  for (int i = 1; i < 3; ++i) {
    QVERIFY(m_record.args.at(i).parallel);
    QCOMPARE(server(i)->relayed, relayed);
  }
  // The fourth runs after the others: it never waits for the first session.
  QVERIFY(!m_record.args.at(3).parallel);
  QCOMPARE(server(3)->relayed, QStringList());
  // The three later servers end by hand; the first session is already over.
  for (int i = 1; i < 4; ++i) server(i)->end(t_server::Done);
  QVERIFY(run->hasEnded());
}

// The table set in the test holds 0100 and 0110: 0990 is missing, NUM_SESS 3 asks for offsets 0, 1
// and 2 where 2 is beyond it, and -2 asks for 0 and -1 where -1 is before it.
void tst_vxm::sessionsTheTableCannotPlaceFail_data() {
  QTest::addColumn<QString>("session");
  QTest::addColumn<QString>("numSess");
  QTest::addColumn<int>("started");
  QTest::addColumn<QString>("error");
  QTest::newRow("a session id not in the table") << "0990" << "1" << 0
                                                  << "Session not found in the session table";
  QTest::newRow("an offset beyond a fixed table") << "0100" << "3" << 2
                                                  << "Session offset 2 outside the session table";
  QTest::newRow("an offset before a fixed table") << "0100" << "-2" << 1
                                                  << "Session offset -1 outside the session table";
}

void tst_vxm::sessionsTheTableCannotPlaceFail() {
  QFETCH(QString, session);
  QFETCH(QString, numSess);
  QFETCH(int, started);
  QFETCH(QString, error);
  // Two sessions only; cleanup restores the table after the test.
  g_initmenu.sessionIds = QStringList{QStringLiteral("0100"), QStringLiteral("0110")};
  g_initmenu.sessionStarts = QStringList{QStringLiteral("2024 01 10 00 00 00"), QStringLiteral("2024 01 11 00 00 00")};
  // Placed sessions end inside run(), so each case ends while the run is built.
  m_default.endInRun = true;
  t_warningCapture warnings;
  t_vxm* run = makeRun({{"SESSION", session},
                        {"NUM_SESS", numSess},
                        {"SUPERVXM", "1"},
                        {"RADIO_P", "1"},
                        {"MAXSESS", "0"},
                        {"NEXTSESS", "9"}});
  QCOMPARE(m_record.created.size(), started);
  QVERIFY(run->hasEnded());
  // The error stands in the run's error file as a block of its own, exactly once.
  QCOMPARE(count(err(), QStringLiteral("\n *** VXM ERROR: ") + error + QLatin1Char('\n')), 1);
  // The session the table cannot place counts as the one error beside the sessions that ran.
  QCOMPARE(count(out(), QString::asprintf(" Sessions finished: OK: %d    Error: 1", started)), 1);
}

// In super mode the S_ keys take over: the PCF, status and output names come from S_PCF_FILE,
// S_STATUS and S_SYSOUT, and neither plain status nor plain SYSOUT file is written.
void tst_vxm::superModeNamesThePrefixedFiles() {
  const QString status = m_inst->path(QStringLiteral("SUPER.RUN"));
  const QString superOut = m_inst->path(QStringLiteral("SUPER.OUT"));
  t_vxm* run = makeRun({{"NUM_SESS", "3"},
                        {"SUPERVXM", "1"},
                        {"RADIO_P", "0"},
                        {"PCF_FILE", "PLAIN.PCF"},
                        {"S_PCF_FILE", "SUPER.PCF"},
                        {"STATUS", m_inst->path(QStringLiteral("PLAIN.RUN"))},
                        {"S_STATUS", status},
                        {"S_SYSOUT", superOut}});
  QCOMPARE(run->mode, t_vxm::Super);
  QCOMPARE(run->pcfFile, QStringLiteral("SUPER.PCF"));
  QCOMPARE(run->pcfName, QStringLiteral("SUPER.PCF"));
  // The status file starts with an empty line and names the PCF in use.
  QVERIFY(QString::fromLatin1(testutil::readFile(status)).startsWith(QStringLiteral("\nStatus of SUPER.PCF at ")));
  QVERIFY(!QFile::exists(m_inst->path(QStringLiteral("PLAIN.RUN"))));
  QVERIFY(testutil::readFile(superOut).startsWith(" Time                  Sess PID"));
  QVERIFY(!QFile::exists(out()));
}

// With VXM_MAXTIME 100 every script end adds its PID's running total, so three ends of 30 seconds
// give 30, 30 + 60 = 90 and 90 + 90 = 180, and only 180 exceeds the limit.
void tst_vxm::timeLimitAddsThePidsCumulativeTotal() {
  t_vxm* run = makeRun({{"VXM_MAXTIME", "100"}});
  QCOMPARE(run->maxTime, 100);
  t_scriptResult r;
  r.pid = QStringLiteral("010");
  r.subPid = QStringLiteral("000");
  r.script = QStringLiteral("RNXGRA");
  r.optDir = QStringLiteral("OPT_A");
  r.elapsed = 30;
  // Each end adds the PID's total so far: 30, 90, 180.
  const QList<double> accumulated{30, 90, 180};
  for (int i = 0; i < 3; ++i) {
    // The second argument is true only on the third end, which yields the one error counted below.
    run->addScriptStatistics(r, i == 2, QStringLiteral("24010") + QString::number(i + 1));
    QCOMPARE(run->accumulatedTime, accumulated.at(i));
    QCOMPARE(run->timeExpired, i == 2);
  }
  const t_pidstat& e = run->pidStats.value(QStringLiteral("010"));
  QCOMPARE(e.count, 3);
  QCOMPARE(e.elapsedSum, 90.0);
  QCOMPARE(e.errors, 1);
  QCOMPARE(e.maxElapsed, 30.0);
  QCOMPARE(e.maxSession, QStringLiteral("240101"));  // the first of the ties, whole at six characters
  QCOMPARE(e.maxPidSub, QStringLiteral("010_000"));

  // Without a limit nothing accumulates.
  m_run.reset();
  flushDeletions();
  t_vxm* unlimited = makeRun({});
  unlimited->addScriptStatistics(r, false, QStringLiteral("ABCDEFGH"));
  QCOMPARE(unlimited->accumulatedTime, 0.0);
  QVERIFY(!unlimited->timeExpired);
  // A session name longer than six characters keeps its last six: ABCDEFGH becomes CDEFGH.
  QCOMPARE(unlimited->pidStats.value(QStringLiteral("010")).maxSession, QStringLiteral("CDEFGH"));
}

// An unreadable CPU file ends the run with code 1; a failure of every server, also by a thrown
// text, ends it with code 0.
void tst_vxm::endsDuringConstruction_data() {
  QTest::addColumn<QString>("cpuFile");
  QTest::addColumn<bool>("throwText");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("message");
  QTest::newRow("unreadable CPU file") << "MISSING.INP" << false << 1 << QString();
  QTest::newRow("the auxiliary program fails while a server prepares")
      << "" << true << 0 << "t_keyword::menuaux: Error in menuaux";
  QTest::newRow("every session fails") << "" << false << 0 << QString();
}

void tst_vxm::endsDuringConstruction() {
  QFETCH(QString, cpuFile);
  QFETCH(bool, throwText);
  QFETCH(int, code);
  QFETCH(QString, message);
  m_default.throwText = throwText;
  // Every server fails while it is prepared; NEXTSESS 5 allows more failures than the three
  // sessions.
  m_default.constructedStatus = t_server::Error;
  t_keys keys{{"NUM_SESS", "3"}, {"NEXTSESS", "5"}};
  if (!cpuFile.isEmpty()) keys.append({"CPU_FILE", m_inst->path(cpuFile)});
  t_warningCapture warnings;
  t_vxm* run = makeRun(keys);
  QVERIFY(run->hasEnded());
  QCOMPARE(run->exitCode(), code);
  // A text thrown by a server's constructor ends up as a warning line.
  if (!message.isEmpty()) QVERIFY2(warnings.lines().contains(message), qPrintable(warnings.lines().join('|')));
  // The evaluating flag is left off, also after a server's constructor threw.
  QVERIFY(!g_initmenu.evaluating);
  // The scratch copy of the run input file is gone.
  QCOMPARE(QDir(m_inst->path(QStringLiteral("SCR"))).entryList(QStringList{"RUN.INP_*"}, QDir::Files), QStringList{});
}

// Five script rows for the first session: the three rows of PID 030 become one line marked running
// with 2 remaining, and each running line is marked with <.
void tst_vxm::statusReport() {
  const QString status = m_inst->path(QStringLiteral("DEMO.RUN"));
  m_plans[0].scripts = {{"010", "000", "RNXGRA", "OPT_A", "finished"},
                        {"020", "000", "ORBGEN", "OPT_B", "running"},
                        {"030", "000", "GPSEST", "OPT_C", "waiting"},
                        {"030", "001", "GPSEST", "OPT_C", "running"},
                        {"030", "002", "GPSEST", "OPT_C", "waiting"}};
  // Without SUPERVXM the two sessions run one after another, so session 0110 is still waiting.
  t_vxm* run = makeRun({{"NUM_SESS", "2"}, {"STATUS", status}});
  QVERIFY(run->statusTimer && run->statusTimer->isActive());
  const QString text = QString::fromLatin1(testutil::readFile(status));
  // The body starts after the first blank line found from index 1, past the leading newline of the
  // header.
  const qsizetype body = text.indexOf(QStringLiteral("\n\n"), 1);
  QVERIFY(text.startsWith(QStringLiteral("\nStatus of DEMO.PCF at ")));
  QCOMPARE(text.mid(body + 2), QStringLiteral("Session 0100: running\n"
                                              "  010 RNXGRA   OPT_A       finished\n"
                                              "  020 ORBGEN   OPT_B       running   <\n"
                                              "  030 GPSEST   OPT_C       running   <      (2 remaining)\n"
                                              "Session 0110: waiting\n"));
  // Ending the first session starts the second; the flush delivers the deletion of the first
  // server.
  server(0)->end(t_server::Done);
  flushDeletions();
  server(1)->end(t_server::Error);
  QVERIFY(run->hasEnded());
  // The last status is written at the end, and the timer is gone.
  const QString last = QString::fromLatin1(testutil::readFile(status));
  // The final status lists each session's end state and no script rows.
  QVERIFY2(last.endsWith(QStringLiteral("\n\nSession 0100: finished\nSession 0110: error\n")), qPrintable(last));
  QVERIFY(!run->statusTimer);
}

// Session 0 lasts 100 s with 50.5 s of CPU and session 1 lasts 300 s with 10 s: totals 400 and 60,
// means 200 and 30, deviations 100 and 20, maxima 300 and 50, over 10:00:00 to 10:06:40.
void tst_vxm::statisticsReport() {
  t_vxm* run = makeRun({{"NUM_SESS", "2"}});
  const QDateTime t0(QDate(2024, 1, 10), QTime(10, 0, 0));
  // Fills one session's statistics; every job counted is both OK and a main job.
  auto fill = [&](int i, int vxm, double cpu, int ok) {
    t_sessionStatistics& st = run->sessions.at(i)->statistics_;
    st.start = t0.addSecs(i * 100);
    st.end = st.start.addSecs(vxm);
    st.sumCpu = cpu;
    st.okJobs = ok;
    st.mainJobs = ok;
  };
  fill(0, 100, 50.5, 3);
  fill(1, 300, 10, 4);
  const QString s = run->sessionStatistics();
  const QStringList lines = s.split(QLatin1Char('\n'));
  QCOMPARE(lines.value(0), QString::asprintf("Total    %7d %7d %7d %7d %7d  %6d   %6d  %6d  %6d  %6d  %6d", 400, 60, 0, 0,
                                             0, 0, 7, 0, 7, 0, 0) +
                               QStringLiteral("  10-Jan-2024 10:00:00  10-Jan-2024 10:06:40  00:06:40"));
  QCOMPARE(lines.value(2), QString::asprintf("Mean     %7d %7d %7d %7d %7d  %6d   %6d  %6d  %6d  %6d  %6d", 200, 30, 0, 0, 0,
                                             0, 3, 0, 3, 0, 0));
  QCOMPARE(lines.value(3), QString::asprintf("Std dev  %7d %7d %7d %7d %7d  %6d", 100, 20, 0, 0, 0, 0));
  // The maximum VXM time comes from session 240110 and the maximum CPU time from 240100, as the
  // Session line below shows.
  QCOMPARE(lines.value(5), QString::asprintf("Max      %7d %7d %7d %7d %7d  %6d   %6d  %6d  %6d  %6d  %6d", 300, 50, 0, 0,
                                             0, 0, 4, 0, 4, 0, 0));
  // Ties go to the first session.
  QCOMPARE(lines.value(6), QStringLiteral("Session   240110  240100  240100  240100  240100  240100   240110  240100  "
                                          "240110  240100  240100"));
  // A line of 151 dashes closes the session table.
  QCOMPARE(lines.value(7), QString(151, QLatin1Char('-')));

  t_scriptResult r;
  r.pid = QStringLiteral("010");
  r.subPid = QStringLiteral("000");
  r.script = QStringLiteral("RNXGRA");
  r.optDir = QStringLiteral("OPT_A");
  r.elapsed = 20;
  r.timePgm = 5;
  r.timeScript = 8;
  r.rerunCount = 2;
  // Two ends of PID 010 with 20 and 41 seconds: the line shows 30 for them and 41 as the maximum,
  // from session 240110.
  run->addScriptStatistics(r, false, QStringLiteral("240100"));
  r.elapsed = 41;
  run->addScriptStatistics(r, false, QStringLiteral("240110"));
  const QStringList pid = run->pidStatistics().split(QLatin1Char('\n'));
  QCOMPARE(pid.value(4), QStringLiteral("DEMO.PCF"));
  QCOMPARE(pid.value(9), QStringLiteral("010       RNXGRA    OPT_A        30     5     3      41   240110   010_000      2      0"));

  server(0)->end(t_server::Done);
  flushDeletions();
  server(1)->end(t_server::Done);
  QVERIFY(run->hasEnded());
  const QString report = QString::fromLatin1(testutil::readFile(out()));
  // The statistics reach SYSOUT only once the run has ended.
  QVERIFY(report.contains(QStringLiteral("\n\n") + QString(151, QLatin1Char('-')) +
                          QStringLiteral("\n                 Statistics concerning time in sec")));
  QVERIFY(report.contains(QStringLiteral("\nPCF-related VXM statistics:\n===========================\n")));
}

// The exit code expected from the form when the run ended while it was built.
void tst_vxm::runFormReturnsForARunThatEndedWhileBuilt_data() {
  QTest::addColumn<QString>("cpuFile");
  QTest::addColumn<int>("code");
  QTest::newRow("every session fails") << "CPU.INP" << 0;
  QTest::newRow("unreadable CPU file") << "MISSING.INP" << 1;
}

void tst_vxm::runFormReturnsForARunThatEndedWhileBuilt() {
  QFETCH(QString, cpuFile);
  QFETCH(int, code);
  m_default.constructedStatus = t_server::Error;
  const QString input = m_inst->writeRunInput({{"CPU_FILE", m_inst->path(cpuFile)},
                                               {"NUM_SESS", "2"},
                                               {"NEXTSESS", "5"},
                                               {"SYSOUT", out()}});
  // The quit() of a run that ended while it was built is lost: an event
  // loop entered after it would wait for ever. The watchdog ends that wait.
  bool hung = false;
  // Exits the event loop with 99 and sets hung if the form is still waiting after 20 s.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  connect(&watchdog, &QTimer::timeout, this, [&hung] {
    hung = true;
    QCoreApplication::exit(99);
  });
  watchdog.start(20000);
  t_warningCapture warnings;
  // Returns the run's exit code, or the watchdog's 99 if it had to end the wait.
  const int result = processingRunForm(input);
  QVERIFY(!hung);
  QCOMPARE(result, code);
}

// Only a core application is needed, since these runs are in batch mode.
QTEST_GUILESS_MAIN(tst_vxm)
#include "tst_vxm.moc"
