// The order of a session's scripts without sockets: which scripts may start
// (WAIT_FOR chains, fan-out, skipped predecessors, NEXTJOB ranges, parallel
// copies), which wait for each other, and a parked script coming back to
// the ready queue when the predecessor that held it back changes state.
//
// A script is written "PID[/SUB_PID][<WAIT_FOR PIDs][ NEXTJOB PIDs][:state]"
// with the state W (waiting, the default), S (skipped) or F (finished).

#include <QtTest>
#include <memory>
#include <vector>

#include "engine/scheduler.h"
#include "engine/script.h"

namespace {

struct t_scripts {
  std::vector<std::unique_ptr<t_script>> owned;
  QList<t_script*> list;
};

void makeScripts(const QStringList& specs, t_scripts& out) {
  for (QString spec : specs) {
    QChar state = QLatin1Char('W');
    if (spec.size() > 2 && spec.at(spec.size() - 2) == QLatin1Char(':')) {
      state = spec.back();
      spec.chop(2);
    }
    QMap<QString, QString> v;
    const qsizetype next = spec.indexOf(QLatin1String(" NEXTJOB "));
    if (next >= 0) {
      v.insert(QStringLiteral("PARAM1"), QStringLiteral("NEXTJOB"));
      const QStringList targets = spec.mid(next + 9).split(QLatin1Char(' '), Qt::SkipEmptyParts);
      for (int k = 0; k < targets.size(); ++k) v.insert(QString::asprintf("PARAM%d", k + 2), targets.at(k));
      spec.truncate(next);
    }
    const qsizetype lt = spec.indexOf(QLatin1Char('<'));
    if (lt >= 0) {
      v.insert(QStringLiteral("WAIT_FOR"), spec.mid(lt + 1));
      spec.truncate(lt);
    }
    const QStringList id = spec.split(QLatin1Char('/'));
    v.insert(QStringLiteral("PID"), id.at(0));
    v.insert(QStringLiteral("SUB_PID"), id.value(1, QStringLiteral("000")));
    auto s = std::make_unique<t_script>(nullptr, v, 0, nullptr, false);
    if (state == QLatin1Char('S')) s->skipIfWaiting();
    if (state == QLatin1Char('F')) s->setFinished();
    out.list.append(s.get());
    out.owned.push_back(std::move(s));
  }
}

// The ready queue as index digits, in list order.
QString readyOf(const t_scheduler& scheduler) {
  QString out;
  for (int i = scheduler.nextReady(-1); i >= 0; i = scheduler.nextReady(i)) out += QString::number(i);
  return out;
}

}  // namespace

class tst_scheduler : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void canStart_data();
  void canStart();
  void cycles_data();
  void cycles();
  void parkedScriptComesBack_data();
  void parkedScriptComesBack();
  void listChangeIsIndexedAgain();
};

void tst_scheduler::canStart_data() {
  QTest::addColumn<QStringList>("scripts");
  // y for each script that may start now, n for one that may not.
  QTest::addColumn<QString>("startable");

  QTest::newRow("chain: only its head") << QStringList{"010", "020<010", "030<020"} << "ynn";
  QTest::newRow("chain: the next one when its predecessor finished")
      << QStringList{"010:F", "020<010", "030<020"} << "nyn";
  QTest::newRow("fan-out: every successor at once") << QStringList{"010:F", "020<010", "030<010", "040<010"}
                                                    << "nyyy";
  QTest::newRow("fan-in: waits for all of its predecessors")
      << QStringList{"010:F", "020", "030<010 020"} << "nyn";
  QTest::newRow("skipped predecessor whose own are done counts as done")
      << QStringList{"010:F", "020<010:S", "030<020"} << "nyy";
  QTest::newRow("skipped predecessor whose own wait holds back its successors")
      << QStringList{"010", "020<010:S", "030<020"} << "ynn";
  QTest::newRow("through two skipped predecessors")
      << QStringList{"010", "020<010:S", "030<020:S", "040<030"} << "ynnn";
  QTest::newRow("unknown predecessor is no wait") << QStringList{"010<999"} << "y";
  QTest::newRow("a loop target waits for everything from it to itself")
      << QStringList{"010", "020", "030 NEXTJOB 010"} << "yyn";
  QTest::newRow("a loop target starts once its range is done")
      << QStringList{"010:F", "020:S", "030 NEXTJOB 010"} << "nyy";
  QTest::newRow("a loop target ahead of the script adds no wait")
      << QStringList{"010 NEXTJOB 020", "020"} << "yy";
  QTest::newRow("parallel copies never wait for each other")
      << QStringList{"010/001", "010/002", "020<010"} << "yyn";
  QTest::newRow("a successor waits for every copy") << QStringList{"010/001:F", "010/002", "020<010"} << "nyn";
  QTest::newRow("scripts that wait for each other never start") << QStringList{"010<020", "020<010"} << "nn";
  QTest::newRow("a finished script does not start again") << QStringList{"010:F"} << "n";
}

void tst_scheduler::canStart() {
  QFETCH(QStringList, scripts);
  QFETCH(QString, startable);
  t_scripts s;
  makeScripts(scripts, s);
  t_scheduler scheduler(s.list);
  scheduler.buildIndex();
  scheduler.forgetAnswers();
  QString got;
  for (int i = 0; i < s.list.size(); ++i) got += scheduler.canStart(i) ? QLatin1Char('y') : QLatin1Char('n');
  QCOMPARE(got, startable);
}

void tst_scheduler::cycles_data() {
  QTest::addColumn<QStringList>("scripts");
  // Each edge that closes a cycle: "script predecessor", by PID.
  QTest::addColumn<QStringList>("reported");

  QTest::newRow("chain") << QStringList{"010", "020<010", "030<020"} << QStringList{};
  QTest::newRow("a script naming itself") << QStringList{"010<010"} << QStringList{};
  QTest::newRow("a loop back is no cycle") << QStringList{"010", "020<010", "030 NEXTJOB 010"} << QStringList{};
  QTest::newRow("two waiting for each other") << QStringList{"010<020", "020<010"} << QStringList{"020 010"};
  QTest::newRow("three in a ring") << QStringList{"010<030", "020<010", "030<020"} << QStringList{"020 010"};
  QTest::newRow("two rings apart")
      << QStringList{"010<020", "020<010", "030", "040<050", "050<040"} << QStringList{"020 010", "050 040"};
}

void tst_scheduler::cycles() {
  QFETCH(QStringList, scripts);
  QFETCH(QStringList, reported);
  t_scripts s;
  makeScripts(scripts, s);
  t_scheduler scheduler(s.list);
  QStringList got;
  for (const auto& [script, predecessor] : scheduler.cycles())
    got.append(s.list.at(script)->pid() + QLatin1Char(' ') + s.list.at(predecessor)->pid());
  QCOMPARE(got, reported);
}

void tst_scheduler::parkedScriptComesBack_data() {
  QTest::addColumn<QStringList>("scripts");
  // The ready queue after a pass that parks what cannot start.
  QTest::addColumn<QString>("readyAfterPass");
  // The script that then finishes, and the ready queue after it (the
  // finished one leaves it at the next pass).
  QTest::addColumn<int>("finishes");
  QTest::addColumn<QString>("readyAfterFinish");

  QTest::newRow("chain: the next link only") << QStringList{"010", "020<010", "030<020"} << "0" << 0 << "01";
  QTest::newRow("fan-out: every successor") << QStringList{"010", "020<010", "030<010"} << "0" << 0 << "012";
  QTest::newRow("parked through a skipped predecessor")
      << QStringList{"010", "020<010:S", "030<020"} << "0" << 0 << "012";
  QTest::newRow("the others stay parked") << QStringList{"010", "020", "030<010", "040<020"} << "01" << 1 << "013";
  QTest::newRow("a cycle: each parked on the other") << QStringList{"010<020", "020<010"} << "" << 0 << "1";
}

void tst_scheduler::parkedScriptComesBack() {
  QFETCH(QStringList, scripts);
  QFETCH(QString, readyAfterPass);
  QFETCH(int, finishes);
  QFETCH(QString, readyAfterFinish);
  t_scripts s;
  makeScripts(scripts, s);
  t_scheduler scheduler(s.list);
  scheduler.buildIndex();
  scheduler.forgetAnswers();
  for (int i = scheduler.nextReady(-1); i >= 0; i = scheduler.nextReady(i))
    if (!scheduler.canStart(i)) scheduler.park(i);
  QCOMPARE(readyOf(scheduler), readyAfterPass);

  // As the server hears of it from the script.
  t_script* done = s.list.at(finishes);
  const int oldState = done->state();
  done->setFinished();
  scheduler.scriptStateChanged(done, oldState);
  QCOMPARE(readyOf(scheduler), readyAfterFinish);
}

void tst_scheduler::listChangeIsIndexedAgain() {
  // A copy added behind the list is found, ready and waited for once the
  // change is told.
  t_scripts s;
  makeScripts({"010/001", "020<010"}, s);
  t_scheduler scheduler(s.list);
  QVERIFY(!scheduler.allDone());
  QCOMPARE(scheduler.findScript("010", "002"), -1);
  t_scripts more;
  makeScripts({"010/002"}, more);
  s.list.append(more.list.first());
  scheduler.invalidate();
  scheduler.buildIndex();
  QCOMPARE(scheduler.findScript("010", "002"), 2);
  QCOMPARE(readyOf(scheduler), QStringLiteral("012"));
  QCOMPARE(scheduler.predecessors(1), (QList<int>{0, 2}));
  for (t_script* script : std::as_const(s.list)) script->setFinished();
  scheduler.invalidate();
  QVERIFY(scheduler.allDone());
}

QTEST_GUILESS_MAIN(tst_scheduler)
#include "tst_scheduler.moc"
