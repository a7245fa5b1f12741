// Passes of a session server over scripts held under the CPU they wait
// for: a held script that asks for another CPU is looked at even while its
// old request fails, and a CPU given back within a pass (by a restarted
// script) goes to a held script behind it in the same pass. The clients
// never connect: the states and the log say what a pass did.

#include <QtTest>

#include "engine/script.h"
#include "engine/server.h"
#include "serverfixture.h"

using namespace serverfixture;

namespace {

const QString kTrue = QStringLiteral("/bin/true");

t_row rowFor(const QString& pid, const QString& reqCpu, const QString& waitFor = QString()) {
  t_row r = row(pid, waitFor);
  r.reqCpu = reqCpu;
  return r;
}

QString finishLine(const QString& pid) {
  return QStringLiteral("MESSAGE=FINISHED && PID=") + pid + QStringLiteral(" && SUB_PID=000\n");
}

}  // namespace

class tst_schedulerpass : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void heldScriptAskingForAnotherCpuStarts();
  void cpuGivenBackWithinThePassGoesToAHeldScript();
};

void tst_schedulerpass::heldScriptAskingForAnotherCpuStarts() {
  // One place in each group; 002 and 003 wait for G, then 003 asks for H,
  // which is free. 002 still finds G taken first in the pass.
  t_world world({t_world::row("A", "G", 1), t_world::row("B", "H", 1)});
  t_sessionUnderTest s(world, {rowFor("001", "G"), rowFor("002", "G"), rowFor("003", "G")}, kTrue);
  s.server->slotStartScripts();
  QCOMPARE(s.states(), QStringLiteral("RWW"));
  s.script("003")->setValue(QStringLiteral("REQ_CPU"), QStringLiteral("H"));
  s.server->slotStartScripts();
  QCOMPARE(s.states(), QStringLiteral("RWR"));
  QCOMPARE(s.script("003")->cpuName, QStringLiteral("B"));
  QCOMPARE(s.count(QStringLiteral("Waiting for CPU: G")), 2);
}

void tst_schedulerpass::cpuGivenBackWithinThePassGoesToAHeldScript() {
  // 003 runs on A, the one place of G; 002 and 004 wait for it once 009
  // (on C) has ended. 003 is then restarted asking for H, whose one place
  // 001 holds: in one pass 002 finds G taken, 003 gives A back and finds H
  // taken, and 004 takes A.
  t_world world({t_world::row("A", "G", 1), t_world::row("B", "H", 1), t_world::row("C", "K", 1)});
  t_sessionUnderTest s(world,
                       {rowFor("001", "H"), rowFor("002", "G", "009"), rowFor("003", "G"), rowFor("004", "G", "009"),
                        rowFor("009", "K")},
                       kTrue);
  s.server->slotStartScripts();
  QCOMPARE(s.states(), QStringLiteral("RWRWR"));
  s.script("009")->handleLine(finishLine("009"));
  QCOMPARE(s.states(), QStringLiteral("RWRWF"));
  QCOMPARE(s.count(QStringLiteral("Waiting for CPU: G")), 2);

  t_script* restarted = s.script("003");
  writeFile(restarted->restartFileName(), QByteArray());
  restarted->setValue(QStringLiteral("REQ_CPU"), QStringLiteral("H"));
  s.server->slotStartScripts();
  QCOMPARE(s.states(), QStringLiteral("RWWRF"));
  QCOMPARE(s.script("004")->cpuName, QStringLiteral("A"));
  QCOMPARE(s.count(QStringLiteral("003_000  OK       OPTA     : Waiting for CPU: H")), 1);
}

QTEST_GUILESS_MAIN(tst_schedulerpass)
#include "tst_schedulerpass.moc"
