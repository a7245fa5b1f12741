// The order of a session's scripts without sockets: which scripts may start
// (WAIT_FOR chains, fan-out, skipped predecessors, NEXTJOB ranges, parallel
// copies), which wait for each other, a parked script coming back to
// the ready queue when the predecessor that held it back changes state,
// and the scripts held under the CPU they wait for: passed over while
// their request fails, looked at again when a CPU is freed or when they
// start, change state or ask for another request.
//
// A script is written "PID[/SUB_PID][<WAIT_FOR PIDs][ NEXTJOB PIDs][:state]"
// with the state W (waiting, the default), S (skipped) or F (finished).

#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

#include "engine/scheduler.h"
#include "engine/script.h"

namespace {

struct t_scripts {
  std::vector<std::unique_ptr<t_script>> owned;
  QList<t_script*> list;
};

void makeScripts(const QStringList& rows, t_scripts& out) {
  for (QString row : rows) {
    QChar state = QLatin1Char('W');
    if (row.size() > 2 && row.at(row.size() - 2) == QLatin1Char(':')) {
      state = row.back();
      row.chop(2);
    }
    QMap<QString, QString> v;
    const qsizetype next = row.indexOf(QLatin1String(" NEXTJOB "));
    if (next >= 0) {
      v.insert(QStringLiteral("PARAM1"), QStringLiteral("NEXTJOB"));
      const QStringList targets = row.mid(next + 9).split(QLatin1Char(' '), Qt::SkipEmptyParts);
      for (int k = 0; k < targets.size(); ++k) v.insert(QString::asprintf("PARAM%d", k + 2), targets.at(k));
      row.truncate(next);
    }
    const qsizetype lt = row.indexOf(QLatin1Char('<'));
    if (lt >= 0) {
      v.insert(QStringLiteral("WAIT_FOR"), row.mid(lt + 1));
      row.truncate(lt);
    }
    const QStringList id = row.split(QLatin1Char('/'));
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

// One walk over the ready queue and the held scripts, in list order: the
// index of each script visited, after "k>" when the held script k was the
// last one passed over before it.
QString walkOf(const t_scheduler& scheduler) {
  QStringList out;
  int passed = -1;
  for (int i = scheduler.nextToVisit(-1, passed); i >= 0; i = scheduler.nextToVisit(i, passed))
    out.append(passed >= 0 ? QString::number(passed) + QLatin1Char('>') + QString::number(i) : QString::number(i));
  return out.join(QLatin1Char(' '));
}

// As the server hears of a state change from the script.
void changeState(t_scheduler& scheduler, t_script* script, const std::function<void()>& change) {
  const t_script::State oldState = script->state();
  change();
  if (script->state() != oldState) scheduler.scriptStateChanged(script, oldState);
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
  void heldForCpu_data();
  void heldForCpu();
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
  const t_script::State oldState = done->state();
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

void tst_scheduler::heldForCpu_data() {
  QTest::addColumn<QStringList>("scripts");
  // "index:request" for each script held, in that order.
  QTest::addColumn<QStringList>("held");
  // Requests that then fail in the walk.
  QTest::addColumn<QStringList>("failed");
  QTest::addColumn<QString>("walkBefore");
  // What happens next: "freed" (a CPU given back), "walk" (a new walk),
  // "start K", "finish K", "skip K", "request K" (K asks for another CPU),
  // "reset K" (a finished K waits again), "finish K, freed".
  QTest::addColumn<QString>("event");
  QTest::addColumn<QString>("walkAfter");

  const QStringList fan{"010", "020", "030", "040"};
  const QStringList held{"1:A", "2:A", "3:A"};
  QTest::newRow("held under a request not failed: walked") << fan << held << QStringList{} << "0 1 2 3" << ""
                                                           << "0 1 2 3";
  QTest::newRow("a failed request: its scripts passed over") << fan << held << QStringList{"A"} << "0" << ""
                                                             << "0";
  QTest::newRow("a freed CPU: walked again") << fan << held << QStringList{"A"} << "0" << "freed" << "0 1 2 3";
  QTest::newRow("a new walk: walked again") << fan << held << QStringList{"A"} << "0" << "walk" << "0 1 2 3";
  QTest::newRow("one that starts leaves its request") << fan << held << QStringList{"A"} << "0" << "start 2"
                                                      << "0 1>2";
  QTest::newRow("one that is skipped leaves its request") << fan << held << QStringList{"A"} << "0" << "skip 2"
                                                          << "0 1>2";
  QTest::newRow("one that asks for another request leaves it")
      << fan << held << QStringList{"A"} << "0" << "request 2" << "0 1>2";
  QTest::newRow("one that finishes is gone for good")
      << fan << held << QStringList{"A"} << "0" << "finish 2, freed" << "0 1 3";
  QTest::newRow("a predecessor waiting again: every held script looked at")
      << QStringList{"010:F", "020<010", "030<010", "040"} << QStringList{"1:A", "2:A", "3:A"}
      << QStringList{"A"} << "" << "reset 0" << "0 1 2 3";
  QTest::newRow("two requests, one failed: merged in list order")
      << QStringList{"010", "020", "030", "040", "050"} << QStringList{"1:A", "2:B", "3:A"} << QStringList{"A"}
      << "0 1>2 3>4" << ""
      << "0 1>2 3>4";
  QTest::newRow("both failed: only the ready queue")
      << QStringList{"010", "020", "030", "040", "050"} << QStringList{"1:A", "2:B", "3:A"}
      << QStringList{"A", "B"} << "0 3>4" << "" << "0 3>4";
  QTest::newRow("held again under another request") << fan << QStringList{"1:A", "2:A", "1:B"} << QStringList{"A"}
                                                    << "0 1 2>3" << "" << "0 1 2>3";
}

void tst_scheduler::heldForCpu() {
  QFETCH(QStringList, scripts);
  QFETCH(QStringList, held);
  QFETCH(QStringList, failed);
  QFETCH(QString, walkBefore);
  QFETCH(QString, event);
  QFETCH(QString, walkAfter);
  t_scripts s;
  makeScripts(scripts, s);
  t_scheduler scheduler(s.list);
  scheduler.buildIndex();
  scheduler.forgetAnswers();
  scheduler.beginWalk();
  for (const QString& h : std::as_const(held)) {
    const QStringList f = h.split(QLatin1Char(':'));
    scheduler.holdForCpu(f.at(0).toInt(), f.at(1));
    QCOMPARE(scheduler.heldRequest(f.at(0).toInt()), f.at(1));
  }
  for (const QString& r : std::as_const(failed)) scheduler.requestFailed(r);
  if (!walkBefore.isEmpty()) QCOMPARE(walkOf(scheduler), walkBefore);

  for (const QString& step : event.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
    const QStringList w = step.split(QLatin1Char(' '));
    t_script* target = w.size() > 1 ? s.list.at(w.at(1).toInt()) : nullptr;
    if (w.at(0) == QLatin1String("freed")) {
      scheduler.cpuFreed();
    } else if (w.at(0) == QLatin1String("walk")) {
      scheduler.beginWalk();
    } else if (w.at(0) == QLatin1String("start")) {
      changeState(scheduler, target, [target] { target->start(QStringLiteral("A"), QString(), 0); });
      QVERIFY(target->isRunning());
    } else if (w.at(0) == QLatin1String("finish")) {
      changeState(scheduler, target, [target] { target->setFinished(); });
    } else if (w.at(0) == QLatin1String("skip")) {
      changeState(scheduler, target, [target] { target->skipIfWaiting(); });
    } else if (w.at(0) == QLatin1String("reset")) {
      changeState(scheduler, target, [target] { target->resetState(); });
    } else if (w.at(0) == QLatin1String("request")) {
      target->setValue(QStringLiteral("REQ_CPU"), QStringLiteral("B"));
      scheduler.requestChanged(target);
    } else {
      QFAIL(qPrintable("unknown event " + step));
    }
    if (target) QCOMPARE(scheduler.heldRequest(w.at(1).toInt()), QString());
  }
  QCOMPARE(walkOf(scheduler), walkAfter);
}

QTEST_GUILESS_MAIN(tst_scheduler)
#include "tst_scheduler.moc"
