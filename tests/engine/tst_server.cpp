// The session server: scheduling passes over the scripts (predecessors,
// CPUs, skipped chains, jumps, continuation after errors, parallel copies),
// the end of a session, and real clients that connect, forge, stay silent,
// die, never connect or ask for a restart.

#include <QHostAddress>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../core/testutil.h"
#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_dir.h"
#include "core/initmenu.h"
#include "engine/campaignarchive.h"
#include "engine/script.h"
#include "engine/server.h"
#include "serverfixture.h"
#include "tunable.h"
#include "tests/timescale.h"

using serverfixture::row;
using serverfixture::t_row;
using serverfixture::t_sessionUnderTest;
using serverfixture::t_world;

using t_rows = QList<t_row>;
// Registers the row list as a metatype so that `QTest::addColumn<t_rows>` and `QFETCH` can carry a
// whole script table in one data column.
Q_DECLARE_METATYPE(t_rows)

namespace {

// A client command that exits at once with success. It is used where the test itself drives each
// script by feeding its finish line through `handleLine`, so nothing depends on what the process
// does.
const QString kTrue = QStringLiteral("/bin/true");
// The time-out of the polled waits below, scaled through `testtime::ms`.
// `clientThatNeverConnects_data` also derives a CPU time-out from it, which keeps that time-out
// out of reach of those waits.
const int kLong = testtime::ms(60000);

// "PID/SUB && FIELD=value ..." as a finish line.
QString finishLine(const QString& wanted) {
  // Only the first word is the id, and the rest keeps its leading blank so it joins as " && ...".
  // For example, "010 && CONTROL_FILE_CONTENT=a&b&c" gives id "010" and rest " &&
  // CONTROL_FILE_CONTENT=a&b&c", hence "MESSAGE=FINISHED && PID=010 && SUB_PID=000 &&
  // CONTROL_FILE_CONTENT=a&b&c".
  const qsizetype blank = wanted.indexOf(QLatin1Char(' '));
  const QString id = blank < 0 ? wanted : wanted.left(blank);
  const QString rest = blank < 0 ? QString() : wanted.mid(blank);
  const QStringList parts = id.split(QLatin1Char('/'));
  // With no slash, `parts.value(1, …)` falls back to SUB_PID 000. "020/002" becomes PID 020 with
  // SUB_PID 002.
  return QStringLiteral("MESSAGE=FINISHED && PID=") + parts.value(0) + QStringLiteral(" && SUB_PID=") +
         parts.value(1, QStringLiteral("000")) + rest;
}

}  // namespace

// A QtTest object: `QTEST_GUILESS_MAIN` runs each private slot as a test case. Each `_data` slot
// fills the table of the slot named like it without the suffix, and that slot then runs once per
// row.
class tst_server : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once before any test case, so every server built below sees USER set to "tester".
  void initTestCase();

  // Cases that drive scheduling passes and the session's end by calling the server's slots
  // directly.
  void scheduling_data();
  void scheduling();
  void schedulingOrder_data();
  void schedulingOrder();
  void fanOutLogsEachWaitForACpuOnce();
  void skippedScriptsWaitingForEachOtherEndThePass();
  void checkReportsScriptsThatWaitForEachOther();
  void checkReportsWhatIsMissingAtEachStart_data();
  void checkReportsWhatIsMissingAtEachStart();
  void noScriptsEndTheSession();
  void scriptsWaitWhileNoCpuLockCanBeCreated();
  void finishSessionIsIdempotent();
  void tooManyParallelCopiesFailTheSession();
  void emptyControlListFinishesTheSlave();

  // Cases on which address the listener binds to.
  void listenerBindsToTheClientsAddress();
  void unknownHostListensEverywhereWithALogLine();

  // Cases with client processes or raw sockets that connect to the server's port.
  void clientsRunASessionToItsEnd();
  void noOpClientRunsASession();
  void forgedFirstLinesAreDropped();
  void silentConnectionBlocksNothing();
  void silentConnectionIsDroppedAfterItsWait();
  void clientThatDiesEndsTheSession_data();
  void clientThatDiesEndsTheSession();
  void clientThatNeverConnects_data();
  void clientThatNeverConnects();
  void restartFileRunsTheScriptAgain();
  void failedSingletonLeavesRunningScriptsTheirCpus();
  void singletonAcrossTwoSessions_data();
  void singletonAcrossTwoSessions();
  void relayedFinishLinesAreHandledLater();
  void overlongFirstLineIsDropped();
  void floodOfBadFirstLinesKeepsTheLogSmall_data();
  void floodOfBadFirstLinesKeepsTheLogSmall();
  void childOutputGoesToTheClientLog();
  void clientsRunAsManyAsTheCpuFileAllows();

  // Cases on server construction without a host, on the `superSessions` list and on
  // `archiveCampaign`.
  void unsetServerHostFailsTheSessionAtOnce();
  void superSessions_data();
  void superSessions();
  void archiveCampaign_data();
  void archiveCampaign();
  void archiveCampaignOfAnyBytes_data();
  void archiveCampaignOfAnyBytes();
};

void tst_server::initTestCase() { qputenv("USER", "tester"); }

void tst_server::scheduling_data() {
  // The script table of the session. The second argument of `row` lists the predecessors separated
  // by blanks, the third holds extra fields and the fourth names a script file.
  QTest::addColumn<t_rows>("rows");
  // The number of places of the single CPU row "A" in group "G" that the world is built with.
  QTest::addColumn<int>("cpuSlots");
  // Each step: a finish line ("" for the first pass), "=>", the states
  // after it (W waiting, S skipped, R running, F finished) or END.
  QTest::addColumn<QStringList>("steps");
  // Texts that must each occur somewhere in the session's log once the last step is done.
  QTest::addColumn<QStringList>("logTexts");

  // A diamond: 002 and 003 each wait for 001, and 004 waits for both. The state strings have one
  // letter per script in table order.
  const t_rows diamond{row("001"), row("002", "001"), row("003", "001"), row("004", "002 003")};
  // With four places, 002 and 003 both start in the pass after 001 ends, which gives "FRRW".
  QTest::newRow("predecessors") << diamond << 4
                                << QStringList{" => RWWW", "001 => FRRW", "002 => FFRW", "003 => FFFR", "004 => END"}
                                << QStringList{"Session finished OK"};
  // With one place, 002 takes it when 001 ends, and 003 stays waiting with its wait written to the
  // log.
  QTest::newRow("one free CPU") << diamond << 1
                                << QStringList{" => RWWW", "001 => FRWW", "002 => FFRW", "003 => FFFR", "004 => END"}
                                << QStringList{"003_000  OK       OPTA     : Waiting for CPU: ",
                                               "Session finished OK"};
  // 010 names 020 as SLAVE, and its CONTROL_FILE_CONTENT "a & b&c" yields the three copies 020/001
  // to 020/003, whether or not blanks stand around the separator. The state string grows from
  // three letters to five and shrinks again as copies end. 030 starts only after the last copy.
  QTest::newRow("waits on parallel copies")
      << t_rows{row("010", "", {{"SLAVE", "020"}}), row("020", "010"), row("030", "020")} << 4
      << QStringList{" => RWW", "010 && CONTROL_FILE_CONTENT=a & b&c => FRWRR", "020/002 => FRWR", "020/001 => FFWR",
                     "020/003 => FFR", "030 => END"}
      << QStringList{"Initialize parallel script 020", "Session finished OK"};
  // 002 is skipped in the first pass, and 003, which waits only for 002, starts as soon as 001
  // ends. A skipped predecessor thus counts as done.
  QTest::newRow("skipped chain") << t_rows{row("001"), row("002", "001", {{"SKIP", "TRUE"}}), row("003", "002")} << 4
                                 << QStringList{" => RSW", "001 => FFR", "003 => END"}
                                 << QStringList{"002_000  OK       OPTA     : Script skipped", "Session finished OK"};
  // The session ends as soon as 001 finishes, because the only other script is skipped.
  QTest::newRow("a skipped last script ends the session")
      << t_rows{row("001"), row("002", "001", {{"SKIP", "TRUE"}})} << 4 << QStringList{" => RS", "001 => END"}
      << QStringList{"Session finished OK"};
  // 005's finish line says GOTO PID 010. 006 and 008, which wait for 005, become F without
  // running, and 010 starts while 007, which has no predecessor, keeps running.
  QTest::newRow("jump forwards")
      << t_rows{row("005", "", {{"PARAM1", "NEXTJOB"}, {"PARAM2", "010"}}), row("006", "005"), row("007"),
                row("008", "005"), row("010", "005")}
      << 5
      << QStringList{" => RWRWW", "005 && PRT_FILE_CONTENT=SCRIPT  STARTED & GOTO PID 010 => FFRFR", "007 => FFFFR",
                     "010 => END"}
      << QStringList{"Jump forwards to 010", "Session finished OK"};
  // The GOTO in 007's first finish line puts all three scripts back to RWW. Its second finish line
  // has none, so the session ends.
  QTest::newRow("jump backwards")
      << t_rows{row("005"), row("006", "005"), row("007", "006", {{"PARAM1", "NEXTJOB"}, {"PARAM2", "005"}})} << 4
      << QStringList{" => RWW", "005 => FRW", "006 => FFR", "007 && PRT_FILE_CONTENT=GOTO PID 005 => RWW",
                     "005 => FRW", "006 => FFR", "007 => END"}
      << QStringList{"Jump backwards to 005", "Session finished OK"};
  // On the second round 006 is skipped again, so SKIP survives the jump backwards.
  QTest::newRow("jump backwards keeps SKIP")
      << t_rows{row("005"), row("006", "005", {{"SKIP", "TRUE"}}),
                row("007", "006", {{"PARAM1", "NEXTJOB"}, {"PARAM2", "005"}})}
      << 4
      << QStringList{" => RSW", "005 => FFR", "007 && PRT_FILE_CONTENT=GOTO PID 005 => RSW", "005 => FFR",
                     "007 => END"}
      << QStringList{"Jump backwards to 005", "Session finished OK"};
  // PARAM2 says 007, but the line's GOTO names 009. The error names 009, so the jump target comes
  // from the finish line, and a target missing from the table fails the session.
  QTest::newRow("jump to a missing PID") << t_rows{row("005", "", {{"PARAM1", "NEXTJOB"}, {"PARAM2", "007"}})} << 4
                                         << QStringList{" => R", "005 && PRT_FILE_CONTENT=GOTO PID 009 => END"}
                                         << QStringList{"VXM ERROR: Cannot jump to 009", "Session finished ERROR"};
  // STATUS=3 fails 001, yet CONT_ERR lets 002 run after it, and the session still ends OK.
  QTest::newRow("CONT_ERR") << t_rows{row("001", "", {{"PARAM1", "CONT_ERR"}}), row("002", "001")} << 4
                            << QStringList{" => RW", "001 && STATUS=3 => FR", "002 => END"}
                            << QStringList{"Script finished not OK but continue", "Session finished OK"};
  // 001's STATUS=2 leaves 003 waiting for good. The session ends only once 002, already running,
  // finishes, and it ends with ERROR.
  QTest::newRow("failure waits for running scripts")
      << t_rows{row("001"), row("002"), row("003", "001")} << 4
      << QStringList{" => RRW", "001 && STATUS=2 => FRW", "002 => END"}
      << QStringList{"001_000  OK       OPTA     : Script finished  ERROR", "Session finished ERROR"};
  // A STATUS that is not a number counts as success: 002 starts and the session ends OK.
  QTest::newRow("status that is no number is success")
      << t_rows{row("001"), row("002", "001")} << 4 << QStringList{" => RW", "001 && STATUS=x => FR", "002 => END"}
      << QStringList{"Session finished OK"};
  // "001>" sends the line through 001's connection: it ends 001, whatever
  // script the line names.
  QTest::newRow("a finish line ends the script that sent it")
      << t_rows{row("001"), row("002")} << 4 << QStringList{" => RR", "001>002 => FR", "002 => END"}
      << QStringList{"Session finished OK"};
}

// Builds one session per row on a one-row CPU world. Each step either runs a pass or feeds a
// finish line to a running script, then compares the states or waits for the end.
void tst_server::scheduling() {
  QFETCH(t_rows, rows);
  QFETCH(int, cpuSlots);
  QFETCH(QStringList, steps);
  QFETCH(QStringList, logTexts);
  t_world world({t_world::row("A", "G", cpuSlots)});
  t_sessionUnderTest s(world, rows, kTrue);
  for (const QString& step : std::as_const(steps)) {
    // For the first step, " => RWWW" splits into " " and "RWWW", and its left side trims to empty.
    const QStringList parts = step.split(QStringLiteral(" => "));
    const QString wanted = parts.at(0).trimmed();
    // An empty left side means one scheduling pass with no finish line.
    if (wanted.isEmpty()) {
      s.server->slotStartScripts();
    } else {
      QString named = wanted;
      QString via;
      // "001>002" splits into via "001" and named "002": the line names 002 but is handed to 001's
      // `handleLine`.
      if (wanted.contains(QLatin1Char('>'))) {
        via = wanted.section(QLatin1Char('>'), 0, 0);
        named = wanted.section(QLatin1Char('>'), 1);
      }
      const QString line = finishLine(named);
      // The script that receives the line: the via part if there is one, otherwise the first word
      // of the named part, so "010 && …" gives "010".
      const QString id = via.isEmpty() ? named.section(QLatin1Char(' '), 0, 0) : via;
      // "020/002" becomes PID "020" and SUB_PID "002", and an id without a slash gets "000".
      t_script* sc = s.script(id.section('/', 0, 0), id.section('/', 1, 1).isEmpty() ? "000" : id.section('/', 1, 1));
      QVERIFY2(sc, qPrintable(step));
      // Lines go only to running scripts. A table whose step order does not match the schedule
      // fails here, with the current states in the message.
      QVERIFY2(sc->isRunning(), qPrintable(step + " " + s.states()));
      sc->handleLine(line + "\n");
    }
    // The end is polled up to `kLong`, so it may arrive after `handleLine` has returned.
    if (parts.at(1) == QLatin1String("END")) {
      QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
    } else {
      // Appending " after <step>" to both sides makes a failing comparison show which step went
      // wrong.
      QCOMPARE(s.states() + " after " + wanted, parts.at(1) + " after " + wanted);
      QVERIFY(!s.ended());
    }
  }
  const QString log = s.logText();
  for (const QString& t : std::as_const(logTexts)) QVERIFY2(log.contains(t), qPrintable(t + "\n" + log));
  // Exactly one finished signal per session, and no CPU lock file left in the world.
  QCOMPARE(s.finished->count(), 1);
  QCOMPARE(world.locks(), QStringList());
}

// What each pass did, in log order: "+" a client started, "s" a script
// skipped, "w" a script waiting for a CPU, "r" a script restarted; the PID
// with its SUB_PID when that is not 000.
static QString passEvents(const QString& log, qsizetype& from) {
  // Matches log lines of the form " word word  digits PID_SUB  … : text", capturing PID, SUB_PID
  // and the text. The pattern is static so it compiles once, and the multiline option lets ^ and $
  // match at each line.
  static const QRegularExpression entry(QStringLiteral("^ \\S+ \\S+  \\d+ (\\d+)_(\\d+)  .* : (.*)$"),
                                        QRegularExpression::MultilineOption);
  QStringList out;
  // Only the part of the log after `from` is scanned, which is what the previous call left unread.
  auto it = entry.globalMatch(log.mid(from));
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const QString text = m.captured(3);
    QString kind;
    if (text == QLatin1String("Client started"))
      kind = QStringLiteral("+");
    else if (text == QLatin1String("Script skipped"))
      kind = QStringLiteral("s");
    else if (text.startsWith(QLatin1String("Waiting for CPU")))
      kind = QStringLiteral("w");
    else if (text.startsWith(QLatin1String("Script re-started")))
      kind = QStringLiteral("r");
    else
      continue;
    // For example, PID "020", SUB_PID "002" and a wait text give "w020/002", while "001", "000"
    // and "Client started" give "+001".
    out.append(kind + m.captured(1) + (m.captured(2) == QLatin1String("000") ? QString() : "/" + m.captured(2)));
  }
  // Moves `from` to the log's end, so the next call reports only the lines that came after this
  // one.
  from = log.size();
  return out.join(QLatin1Char(' '));
}

void tst_server::schedulingOrder_data() {
  QTest::addColumn<t_rows>("rows");
  QTest::addColumn<int>("cpuSlots");
  // Each step: a finish line ("" for the first pass, "!PID" makes that
  // script's restart file and runs a pass), "=>", what the passes did.
  QTest::addColumn<QStringList>("steps");

  // 001 waits for 003, which stands later in the table. The first pass starts only 002 and 003,
  // and 001 starts in the pass after 003 ends.
  QTest::newRow("a script waits for a later one")
      << t_rows{row("001", "003"), row("002"), row("003"), row("004", "001")} << 4
      << QStringList{" => +002 +003", "003 => +001", "002 => ", "001 => +004", "004 => "};
  // 002 may start before the skipped 003 it waits for is passed over.
  QTest::newRow("an earlier script waits for a skipped later one")
      << t_rows{row("001"), row("002", "003"), row("003", "001", {{"SKIP", "TRUE"}}), row("004", "003")} << 4
      << QStringList{" => +001", "001 => +002 s003 +004", "004 => ", "002 => "};
  // When 001 ends, the skipped 002 and 003 are logged, and 004 (after 003) and 005 (after 002)
  // start in that same pass.
  QTest::newRow("a skipped chain behind a running script")
      << t_rows{row("001"), row("002", "001", {{"SKIP", "TRUE"}}), row("003", "002", {{"SKIP", "TRUE"}}),
                row("004", "003"), row("005", "002")}
      << 4 << QStringList{" => +001", "001 => s002 s003 +004 +005", "005 => ", "004 => "};
  // Two places: after 001, scripts 002 and 003 start and 004 to 006 each log one wait. Every later
  // end starts one more script without logging the waits again.
  QTest::newRow("fan-out on two CPUs")
      << t_rows{row("001"), row("002", "001"), row("003", "001"), row("004", "001"), row("005", "001"),
                row("006", "001")}
      << 2
      << QStringList{" => +001", "001 => +002 +003 w004 w005 w006", "003 => +004", "002 => +005", "005 => +006",
                     "004 => ", "006 => "};
  // 001 and 002 hold both places, so 003 waits. 004 needs all three, and 005 starts right after
  // 003.
  QTest::newRow("fan-in on two CPUs")
      << t_rows{row("001"), row("002"), row("003"), row("004", "001 002 003"), row("005", "003")} << 2
      << QStringList{" => +001 +002 w003", "002 => +003", "003 => +005", "001 => +004", "005 => ", "004 => "};
  // NEXTJOB with PARAM2 002 makes 004 wait for 002 and 003, the scripts from 002 up to itself. 004
  // starts when 002 ends, although 001 is still running.
  QTest::newRow("NEXTJOB waits for the range before it")
      << t_rows{row("001"), row("002"), row("003"), row("004", "", {{"PARAM1", "NEXTJOB"}, {"PARAM2", "002"}}),
                row("005", "004")}
      << 4 << QStringList{" => +001 +002 +003", "003 => ", "002 => +004", "004 => +005", "001 => ", "005 => "};
  // 040 shares the two places with 010. Each copy end or 040's end lets the next copy start, and
  // 030 follows only the last copy.
  QTest::newRow("parallel copies on two CPUs")
      << t_rows{row("010", "", {{"SLAVE", "020"}}), row("020", "010"), row("030", "020"), row("040")} << 2
      << QStringList{" => +010 +040", "010 && CONTROL_FILE_CONTENT=a & b & c => +020/001 w020/002",
                     "040 => +020/002 w020/003", "020/001 => +020/003", "020/002 => ", "020/003 => +030",
                     "030 => "};
  // 008's line jumps to 006 although PARAM2 is 005. The pass restarts 006, leaves 005 finished and
  // logs 007's wait again.
  QTest::newRow("jump backwards on one CPU")
      << t_rows{row("005"), row("006", "005"), row("007"),
                row("008", "006", {{"PARAM1", "NEXTJOB"}, {"PARAM2", "005"}})}
      << 1
      << QStringList{" => +005 w007", "005 => +006", "006 => +007", "007 => +008",
                     "008 && PRT_FILE_CONTENT=GOTO PID 006 => +006 w007", "006 => +007", "007 => +008", "008 => "};
  // The jump to 008 skips 006 and 007, which were still waiting. 009 depends only on the skipped
  // 007, so it starts in the same pass.
  QTest::newRow("jump forwards skips the waiting ones")
      << t_rows{row("005", "", {{"PARAM1", "NEXTJOB"}, {"PARAM2", "008"}}), row("006", "005"), row("007", "006"),
                row("008", "005"), row("009", "007")}
      << 4
      << QStringList{" => +005", "005 && PRT_FILE_CONTENT=GOTO PID 008 => s006 s007 +008 +009", "008 => ",
                     "009 => "};
  // "!001" writes 001's restart file before the pass. The pass logs the restart and then a new
  // client start, and 003 starts only when 001's second run ends.
  QTest::newRow("restart file of a running script")
      << t_rows{row("001"), row("002"), row("003", "001")} << 2
      << QStringList{" => +001 +002", "!001 => r001 +001", "002 => ", "001 => +003", "003 => "};
  // A pass has found 001 running without its file: a later file counts.
  QTest::newRow("restart file after a pass found none")
      << t_rows{row("001"), row("002"), row("003", "001")} << 2
      << QStringList{" => +001 +002", "002 => ", "!001 => r001 +001", "001 => +003", "003 => "};
}

// Records what each step's passes logged, by PID and kind, and compares the whole sequence against
// the table's steps at once.
void tst_server::schedulingOrder() {
  QFETCH(t_rows, rows);
  QFETCH(int, cpuSlots);
  QFETCH(QStringList, steps);
  t_world world({t_world::row("A", "G", cpuSlots)});
  t_sessionUnderTest s(world, rows, kTrue);
  qsizetype seen = 0;
  QStringList done;
  for (const QString& step : std::as_const(steps)) {
    const QStringList parts = step.split(QStringLiteral(" =>"));
    const QString wanted = parts.at(0).trimmed();
    if (wanted.isEmpty()) {
      s.server->slotStartScripts();
    } else if (wanted.startsWith(QLatin1Char('!'))) {
      t_script* sc = s.script(wanted.mid(1));
      QVERIFY2(sc && sc->isRunning(), qPrintable(step + " " + s.states()));
      serverfixture::writeFile(sc->restartFileName(), "");
      s.server->slotStartScripts();
    } else {
      const QString id = wanted.section(QLatin1Char(' '), 0, 0);
      // Same id parsing as in `scheduling`: "020/001" gives PID "020" and SUB_PID "001", and no
      // slash gives "000".
      t_script* sc = s.script(id.section('/', 0, 0), id.section('/', 1, 1).isEmpty() ? "000" : id.section('/', 1, 1));
      QVERIFY2(sc && sc->isRunning(), qPrintable(step + " " + s.states()));
      sc->handleLine(finishLine(wanted) + "\n");
    }
    // Both sides are trimmed, so a pass that logged nothing after "002" gives "002 =>", as does
    // the trimmed expectation "002 => ". A first pass gives "=> +002 +003".
    done.append((wanted + " => " + passEvents(s.logText(), seen)).trimmed());
  }
  // The whole table at once, so that a difference shows in its context.
  QStringList expected;
  for (const QString& step : std::as_const(steps)) expected.append(step.trimmed());
  QCOMPARE(done.join(QStringLiteral(" | ")), expected.join(QStringLiteral(" | ")));
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QVERIFY2(s.logText().contains("Session finished OK"), qPrintable(s.logText()));
  QCOMPARE(world.locks(), QStringList());
}

void tst_server::fanOutLogsEachWaitForACpuOnce() {
  // One script and forty that wait for it, on two CPU places; a poll's pass
  // between every two ends, as a long wait has them.
  const int fan = 40;
  t_rows rows{row("001")};
  // Rows 002 to 041 all wait for 001. "%3.3d" pads to three digits, so k = 41 gives "041".
  for (int k = 2; k <= fan + 1; ++k) rows.append(row(QString::asprintf("%3.3d", k), "001"));
  t_world world({t_world::row("A", "G", 2)});
  t_sessionUnderTest s(world, rows, kTrue);
  s.server->slotStartScripts();
  // The PID of the first running script in table order, or empty once none runs, which ends the
  // loop below.
  auto running = [&s] {
    for (const t_script* sc : std::as_const(s.server->scripts))
      if (sc->isRunning()) return sc->pid();
    return QString();
  };
  // The last one asks for another request while it waits: that wait is
  // logged again, once.
  bool changed = false;
  // Ends one running script at a time and runs one pass after each end, as the poll timer would.
  for (QString pid = running(); !pid.isEmpty(); pid = running()) {
    s.script(pid)->handleLine(finishLine(pid) + "\n");
    // No pass may run after the session has ended.
    if (s.ended()) break;
    s.server->slotStartScripts();
    // The first time 041 is found waiting, it gets a REQ_CPU of "G". `changed` keeps this to once,
    // so 041 logs exactly one second wait.
    if (!changed && s.script("041")->state() == t_script::Waiting) {
      s.script("041")->setValue("REQ_CPU", "G");
      changed = true;
    }
  }
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  const QString log = s.logText();
  QVERIFY2(log.contains("Session finished OK"), qPrintable(log));
  // Scripts 002 to 040 log at most one wait each. 041 is checked on its own below, because it must
  // log one wait with an empty request and one with "G".
  for (int k = 2; k <= fan; ++k) {
    const QString waited = QString::asprintf("%3.3d_000  OK       OPTA     : Waiting for CPU: ", k);
    QVERIFY2(log.count(waited) <= 1, qPrintable(waited + "\n" + log));
  }
  QCOMPARE(log.count("041_000  OK       OPTA     : Waiting for CPU: \n"), 1);
  QCOMPARE(log.count("041_000  OK       OPTA     : Waiting for CPU: G\n"), 1);
  // Every script but the first two of the fan waited once.
  QCOMPARE(log.count(": Waiting for CPU: "), fan - 2 + 1);
  QCOMPARE(world.locks(), QStringList());
}

void tst_server::skippedScriptsWaitingForEachOtherEndThePass() {
  t_world world;
  t_sessionUnderTest s(world,
                       {row("001", "002", {{"SKIP", "TRUE"}}), row("002", "001", {{"SKIP", "TRUE"}}), row("003")},
                       kTrue);
  // 001 and 002 are skipped and wait for each other. The pass must still end, with 003 running and
  // the poll timer going on.
  s.server->slotStartScripts();
  QCOMPARE(s.states(), QStringLiteral("SSR"));
  QVERIFY(s.server->pollTimer->isActive());
  // Ends the session by hand, since 003 is never given a finish line.
  s.server->finishSession(t_server::Error, true);
}

void tst_server::checkReportsScriptsThatWaitForEachOther() {
  t_world world;
  // 001, 002 and 003 wait for one another in a ring. The check reports this and fails the session
  // with status 3, while 004 stands outside the ring.
  t_sessionUnderTest s(world, {row("001", "003"), row("002", "001"), row("003", "002"), row("004")}, kTrue);
  s.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QVERIFY2(s.logText().contains("Scripts wait for each other"), qPrintable(s.logText()));
  QVERIFY(s.logText().contains("Session finished ERROR"));
  QCOMPARE(s.server->status, 3);
}

void tst_server::checkReportsWhatIsMissingAtEachStart_data() {
  QTest::addColumn<QString>("missing");  // below the world's root
  QTest::addColumn<bool>("isDirectory");
  QTest::addColumn<QString>("error");    // @ROOT@ for the root
  // Each row removes one item below the world's root before the first session.
  QTest::newRow("options directory") << "OPT/OPTA" << true << "Directory OPTA does not exist";
  QTest::newRow("script file") << "SCRIPT/OK" << false << "Script file OK does not exist";
  QTest::newRow("protocol directory") << "PRT" << true << "Directory @ROOT@/PRT/ does not exist";
  QTest::newRow("log directory") << "LOG" << true << "Directory @ROOT@/LOG/ does not exist";
}

// Every script that names what is missing gets its error, though the start
// looks at each name once; a later start looks again and finds it back.
void tst_server::checkReportsWhatIsMissingAtEachStart() {
  QFETCH(QString, missing);
  QFETCH(bool, isDirectory);
  QFETCH(QString, error);
  t_world world;
  const QString path = world.root + "/" + missing;
  error.replace("@ROOT@", world.root);
  // Directories go with their whole content, while the script file is a single file.
  if (isDirectory)
    QVERIFY(QDir(path).removeRecursively());
  else
    QVERIFY(QFile::remove(path));
  {
    // In the first session both 001 and 002 name what is missing, so the error is counted twice,
    // and no client starts.
    t_sessionUnderTest s(world, {row("001"), row("002", "001")}, NOOPCLIENT);
    s.server->checkAndStart();
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
    QCOMPARE(s.count(error), 2);
    QVERIFY(s.logText().contains("Session finished ERROR"));
    QCOMPARE(s.count("Client started"), 0);
  }
  // Restores the item. A script file comes back empty under the name after the slash, so
  // "SCRIPT/OK" becomes "OK".
  if (isDirectory)
    QVERIFY(QDir().mkpath(path));
  else
    world.script(missing.section('/', 1), "");
  // A second session on the same world must not report the item as missing now that it is back.
  t_sessionUnderTest later(world, {row("001"), row("002", "001")}, NOOPCLIENT, true, 1, false, "0020");
  later.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(later.ended(), kLong);
  QVERIFY2(later.logText().contains("Session finished OK"), qPrintable(later.logText()));
  QCOMPARE(later.count("does not exist"), 0);
}

void tst_server::noScriptsEndTheSession() {
  t_world world;
  // With an empty table the session ends with status 2 and stops the poll timer.
  t_sessionUnderTest s(world, {}, kTrue);
  s.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QCOMPARE(s.server->status, 2);
  QVERIFY(!s.server->pollTimer->isActive());
}

// A script starts only with its CPU lock; while none can be created the
// scripts wait as for a full CPU, the reason in the log once.
void tst_server::scriptsWaitWhileNoCpuLockCanBeCreated() {
  t_world world({t_world::row("A", "G", 4)});
  t_sessionUnderTest s(world, {row("001"), row("002")}, kTrue);
  // The lock directory is replaced by a plain file of the same name.
  const QString dir = world.lockDir();
  QVERIFY(QDir(dir).removeRecursively());
  serverfixture::writeFile(dir, QByteArray());  // no directory: no lock file can be made
  // Two passes log the lock error only once between them, while the waits are logged for both
  // scripts.
  s.server->slotStartScripts();
  s.server->slotStartScripts();
  QCOMPARE(s.states(), QStringLiteral("WW"));
  QCOMPARE(s.count("Cannot create CPU lock files in "), 1);
  QVERIFY(s.count("Waiting for CPU") >= 2);
  QVERIFY(s.server->pollTimer->isActive());  // the next pass tries again
  // With the directory back, the next pass starts both scripts, each holding one lock file, and
  // logs no new lock error.
  QVERIFY(QFile::remove(dir));
  QVERIFY(QDir().mkpath(dir));
  s.server->slotStartScripts();
  QCOMPARE(s.states(), QStringLiteral("RR"));
  QCOMPARE(world.locks().size(), 2);
  QCOMPARE(s.count("Cannot create CPU lock files in "), 1);
}

void tst_server::finishSessionIsIdempotent() {
  t_world world;
  t_sessionUnderTest s(world, {row("001")}, kTrue);
  QVERIFY(s.server->listener->isListening());
  // A long-running poll timer, started so the test can check that the first `finishSession` stops
  // it.
  s.server->pollTimer->start(100000);
  s.server->finishSession(t_server::Done, true);
  // The later calls change neither the status nor the log: only one "Session finished" line
  // appears.
  s.server->finishSession(t_server::Error, true);
  s.server->finishSession(t_server::Done, true);
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QCOMPARE(s.finished->count(), 1);
  QVERIFY(!s.server->listener->isListening());
  QVERIFY(!s.server->pollTimer->isActive());
  QCOMPARE(s.count("Session finished"), 1);
  // Nothing that comes later starts anything again.
  s.server->slotStartScripts();
  QCOMPARE(s.finished->count(), 1);
}

void tst_server::tooManyParallelCopiesFailTheSession() {
  t_world world;
  // Lowers `t_server::maxParallelCopies` to 2 for this test.
  t_tunable<int> copies(t_server::maxParallelCopies, 2);
  t_sessionUnderTest s(world, {row("010", "", {{"SLAVE", "020"}}), row("020", "010")}, kTrue);
  s.server->slotStartScripts();
  // "a&b&c" asks for three copies, one more than the limit, so the session fails with status 3 and
  // the count in the log.
  s.script("010")->handleLine(finishLine("010 && CONTROL_FILE_CONTENT=a&b&c") + "\n");
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QVERIFY2(s.logText().contains("Too many parallel scripts: 3"), qPrintable(s.logText()));
  QCOMPARE(s.server->status, 3);
}

void tst_server::emptyControlListFinishesTheSlave() {
  t_world world;
  t_warningCapture messages;
  t_sessionUnderTest s(world, {row("010", "", {{"SLAVE", "020"}}), row("020", "010"), row("030", "020")}, kTrue);
  s.server->slotStartScripts();
  // A finish line without CONTROL_FILE_CONTENT. The empty list is warned about, 020 ends as F
  // without any copy, and 030 starts.
  s.script("010")->handleLine(finishLine("010") + "\n");
  QVERIFY(messages.lines().contains("Empty list of parallel scripts"));
  QCOMPARE(s.states(), QStringLiteral("FFR"));
  s.script("030")->handleLine(finishLine("030") + "\n");
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
}

void tst_server::listenerBindsToTheClientsAddress() {
  t_world world;
  t_sessionUnderTest s(world, {}, kTrue);
  // The fixture's session binds to the local host only, and a port above 0 shows it is really
  // bound.
  QCOMPARE(s.server->listener->serverAddress(), QHostAddress(QHostAddress::LocalHost));
  QVERIFY(s.server->port() > 0);
  QVERIFY(!s.logText().contains("listening on every address"));
}

void tst_server::unknownHostListensEverywhereWithALogLine() {
  t_world world;
  // Builds the fixture server directly with a host name in the .invalid domain, which never
  // resolves.
  t_session session("2024", "0010", 0);
  t_vxmlog log(nullptr, "t", world.root + "/ANY.LOG", QString(), nullptr);
  serverfixture::t_fixtureServer server(world.cpuFile.get(), &session, &log, true, 1, false,
                                        "no-such-host.invalid");
  QVERIFY(server.listener->isListening());
  // The unresolvable host makes the listener fall back to every address and write a line to the
  // log.
  QCOMPARE(server.listener->serverAddress(), QHostAddress(QHostAddress::Any));
  QVERIFY(serverfixture::readFile(world.root + "/ANY.LOG").contains("listening on every address"));
}

void tst_server::clientsRunASessionToItsEnd() {
  t_world world({t_world::row("A", "G", 2)});
  // Directives for the script client. The SETVAR values must reach the next script's client log.
  world.script("SETV", "SETVAR Y 5 ORBIT final\nSLEEP 0.2\nTIME_PGM 0.1\nTIME_SCRIPT 0.15\n");
  // 001 runs the SETV script, and 002, which waits for 001, runs the default script.
  t_sessionUnderTest s(world, {row("001", "", {}, "SETV"), row("002", "001")}, SCRIPTCLIENT);
  s.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  const QString log = s.logText();
  QVERIFY2(log.contains("Session finished OK"), qPrintable(log));
  QCOMPARE(s.count("Script started"), 2);
  QCOMPARE(s.count("Script finished  OK"), 2);
  // The SETVAR lines came in one segment with the finish line; the next
  // script's START line carries them.
  const QByteArray client2 = serverfixture::readFile(world.root + "/LOG/TK240010_002_000.LOG");
  QVERIFY2(client2.contains("V_ORBIT=final") && client2.contains("V_Y=5"), client2.constData());
  QVERIFY(client2.contains("END: COMMAND=QUIT"));
  // Both scripts count as OK in the session's statistics.
  QCOMPARE(s.session->statistics_.okJobs, 2);
  QCOMPARE(world.locks(), QStringList());
}

void tst_server::noOpClientRunsASession() {
  t_world world;
  t_sessionUnderTest s(world, {row("001"), row("002", "001"), row("003", "001")}, NOOPCLIENT);
  s.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QVERIFY2(s.logText().contains("Session finished OK"), qPrintable(s.logText()));
  QCOMPARE(s.count("Script finished  OK"), 3);
  QCOMPARE(world.locks(), QStringList());
  // The no-op client also has to exit with 0 when run with "--offline".
  QCOMPARE(QProcess::execute(NOOPCLIENT, {"--offline"}), 0);
}

void tst_server::forgedFirstLinesAreDropped() {
  t_world world;
  // A script long enough that 001 is still running while the forged connections come in.
  world.script("SLOW", "SLEEP 1.5\n");
  t_warningCapture messages;
  t_sessionUnderTest s(world, {row("001", "", {}, "SLOW"), row("002", "001")}, SCRIPTCLIENT);
  s.server->checkAndStart();
  t_script* first = s.script("001");
  // Waits until 001's client has connected, so the first forged line claims a script that already
  // has its connection.
  QTRY_VERIFY_WITH_TIMEOUT(!first->awaitsConnection(), kLong);
  // One names the connected script, one a script not launched.
  for (const QByteArray& line : {QByteArray("PID=001 && SUB_PID=000\n"), QByteArray("PID=002 && SUB_PID=000\n")}) {
    QTcpSocket forged;
    forged.connectToHost(QHostAddress::LocalHost, quint16(s.server->port()));
    QVERIFY(forged.waitForConnected(10000));
    forged.write(line);
    forged.flush();
    // Each forged connection is closed by the server, and nothing is sent back to it.
    QTRY_VERIFY_WITH_TIMEOUT(forged.state() == QAbstractSocket::UnconnectedState, kLong);
    QVERIFY(!forged.canReadLine());
  }
  // Only the line that claims 001 is checked here: it is warned about exactly once, with its text.
  QCOMPARE(messages.lines().count(QStringLiteral("Cannot Find Index of Script: \nPID=001 && SUB_PID=000\n")), 1);
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QVERIFY2(s.logText().contains("Session finished OK"), qPrintable(s.logText()));
  QCOMPARE(s.count("Script finished  OK"), 2);
  QCOMPARE(world.locks(), QStringList());
}

void tst_server::silentConnectionBlocksNothing() {
  t_world world;
  // A first-line wait ten times `kLong`, so the silent socket cannot be dropped for silence within
  // these checks.
  t_tunable<int> wait(t_server::firstLineWaitMs, 10 * kLong);
  t_sessionUnderTest s(world, {row("001"), row("002", "001")}, SCRIPTCLIENT);
  QTcpSocket silent;
  silent.connectToHost(QHostAddress::LocalHost, quint16(s.server->port()));
  QVERIFY(silent.waitForConnected(10000));
  // The silent connection is opened before the clients are started, and the session must still run
  // to its end.
  s.server->checkAndStart();
  // The session runs while the silent connection still waits.
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QVERIFY(s.logText().contains("Session finished OK"));
  // The socket closes within `kLong`, well before its first-line wait could run out, so this close
  // comes with the session's end.
  QTRY_VERIFY_WITH_TIMEOUT(silent.state() == QAbstractSocket::UnconnectedState, kLong);
}

void tst_server::silentConnectionIsDroppedAfterItsWait() {
  t_world world;
  // A 300 ms first-line wait: the silent socket is dropped and warned about once.
  t_tunable<int> wait(t_server::firstLineWaitMs, 300);
  t_warningCapture messages;
  t_sessionUnderTest s(world, {row("001")}, kTrue);
  QTcpSocket silent;
  silent.connectToHost(QHostAddress::LocalHost, quint16(s.server->port()));
  QVERIFY(silent.waitForConnected(10000));
  QTRY_VERIFY_WITH_TIMEOUT(silent.state() == QAbstractSocket::UnconnectedState, kLong);
  QCOMPARE(messages.count("Too long delay"), 1);
  // Ends the session by hand, since 001 is not driven here.
  s.server->finishSession(t_server::Done, false);
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
}

void tst_server::clientThatDiesEndsTheSession_data() {
  QTest::addColumn<QString>("directives");
  // The client closes its connection, or it sleeps and is then killed while running.
  QTest::newRow("closes its connection") << "CLOSE\n";
  QTest::newRow("is killed mid-run") << "SLEEP 0.2\nKILL\n";
}

void tst_server::clientThatDiesEndsTheSession() {
  QFETCH(QString, directives);
  t_world world;
  world.script("DIE", directives.toLatin1());
  // 001 dies, 002 runs on its own and 003 waits for 001. The session ends with ERROR once 002 has
  // finished, and 003 never starts.
  t_sessionUnderTest s(world, {row("001", "", {}, "DIE"), row("002"), row("003", "001")}, SCRIPTCLIENT);
  s.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  const QString log = s.logText();
  QVERIFY2(log.contains("A: client ended without finishing"), qPrintable(log));
  // The other running script was not lost: it ended first.
  QVERIFY(log.contains("002_000  OK       OPTA     : Script finished  OK"));
  QVERIFY(log.contains("Session finished ERROR"));
  QVERIFY(!log.contains("003_000  OK       OPTA     : Client started"));
  QCOMPARE(world.locks(), QStringList());
  // Both ended scripts are in the statistics, the lost one as failed.
  QCOMPARE(s.session->statistics_.mainJobs, 2);
  QCOMPARE(s.session->statistics_.okJobs, 1);
  QCOMPARE(s.session->statistics_.errorJobs, 1);
}

void tst_server::clientThatNeverConnects_data() {
  QTest::addColumn<QString>("options");
  QTest::addColumn<int>("timeoutS");
  QTest::addColumn<QString>("logged");
  QTest::addColumn<bool>("lost");
  // The CPU's time-out is out of reach where the client's exit is under
  // test, and short where the time-out is.
  QTest::newRow("exits at once") << "--never-connect" << 10 * kLong / 1000 << "A: client ended without finishing"
                                 << true;
  // The client sleeps before never connecting, and the 1 s CPU time-out ends it first. Its
  // statistics are not checked.
  QTest::newRow("hangs past its timeout") << "--sleep-before 600 --never-connect" << 1 << "A: timeout" << false;
}

void tst_server::clientThatNeverConnects() {
  QFETCH(QString, options);
  QFETCH(QString, logged);
  QFETCH(int, timeoutS);
  QFETCH(bool, lost);
  // A CPU row with the row's time-out in seconds and a command template that adds the client
  // options.
  t_world world({t_world::row("A", "G", 2, timeoutS, "<COMMAND> " + options + " <ARGV> <LOG>")});
  t_sessionUnderTest s(world, {row("001"), row("002", "001")}, SCRIPTCLIENT);
  s.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  const QString log = s.logText();
  QVERIFY2(log.contains(logged), qPrintable(log));
  QVERIFY(log.contains("Session finished ERROR"));
  QCOMPARE(world.locks(), QStringList());
  if (lost) {
    // A client lost before it connected counts as a failed script.
    QCOMPARE(s.session->statistics_.mainJobs, 1);
    QCOMPARE(s.session->statistics_.errorJobs, 1);
  }
}

void tst_server::restartFileRunsTheScriptAgain() {
  t_world world;
  // The AGAIN script makes 001's client ask for a restart. Its .JOB file is gone afterwards, and
  // the client log shows a second start.
  world.script("AGAIN", "@1 RESTART\n");
  t_sessionUnderTest s(world, {row("001", "", {}, "AGAIN"), row("002", "001")}, SCRIPTCLIENT);
  s.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  const QString log = s.logText();
  QVERIFY2(log.contains("Script re-started because of file " + world.root + "/PRT/TK240010_001_000.JOB"),
           qPrintable(log));
  QVERIFY(log.contains("Session finished OK"));
  QVERIFY(!QFileInfo::exists(world.root + "/PRT/TK240010_001_000.JOB"));
  const QByteArray client = serverfixture::readFile(world.root + "/LOG/TK240010_001_000.LOG");
  QVERIFY2(client.contains("STARTCOUNT=2"), client.constData());
  QCOMPARE(world.locks(), QStringList());
}

void tst_server::failedSingletonLeavesRunningScriptsTheirCpus() {
  t_world world;
  world.script("FAIL", "EXIT 1\n");
  world.script("SLOW", "SLEEP 8\n");
  // 001 is a singleton that fails at once, while 002 sleeps 8 seconds.
  t_sessionUnderTest s(world, {row("001", "", {{"SINGLETON", "Y"}}, "FAIL"), row("002", "", {}, "SLOW")},
                       SCRIPTCLIENT);
  s.server->checkAndStart();
  t_script* slow = s.script("002");
  // Waits for 001's failure, then checks that 002 keeps running with its single lock until it ends
  // OK.
  QTRY_VERIFY_WITH_TIMEOUT(s.logText().contains("001_000  FAIL     OPTA     : Script finished  ERROR"), kLong);
  // 002 sleeps on: its client runs, so it keeps its state and its CPU.
  QVERIFY(!s.ended());
  QVERIFY(slow->isRunning());
  QVERIFY(slow->holdsLock());
  QCOMPARE(world.locks().size(), 1);
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QVERIFY(s.logText().contains("002_000  SLOW     OPTA     : Script finished  OK"));
  QVERIFY(s.logText().contains("Session finished ERROR"));
  QCOMPARE(world.locks(), QStringList());
}

void tst_server::singletonAcrossTwoSessions_data() {
  QTest::addColumn<QString>("laterFirstScript");
  QTest::addColumn<bool>("singletonRuns");
  QTest::newRow("both sessions fine") << "OK" << true;
  QTest::newRow("later session fails") << "FAIL" << false;
}

void tst_server::singletonAcrossTwoSessions() {
  QFETCH(QString, laterFirstScript);
  QFETCH(bool, singletonRuns);
  t_world world;
  world.script("FAIL", "EXIT 1\n");
  world.script("SLOW", "SLEEP 1\n");
  const t_rows rows{row("001", "", {}, "SLOW"), row("002", "001", {{"SINGLETON", "Y"}}), row("003", "002")};
  t_rows laterRows = rows;
  // Only the later session's 001 takes the row's script, OK or FAIL.
  laterRows[0].script = laterFirstScript;
  // Both sessions share one world and one CPU file, and use the session ids 0010 and 0020.
  t_sessionUnderTest first(world, rows, SCRIPTCLIENT, true, 2, true, "0010");
  t_sessionUnderTest later(world, laterRows, SCRIPTCLIENT, false, 2, true, "0020");
  // The first's `singletonFinished` reaches the later server as a finish line, and the later
  // server's end calls the first's `slotStartTail`.
  QObject::connect(first.server.get(), &t_server::singletonFinished, later.server.get(), &t_server::slotScriptFinished);
  QObject::connect(later.server.get(), &t_server::serverFinished, first.server.get(), &t_server::slotStartTail);
  first.server->checkAndStart();
  later.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(first.ended() && later.ended(), kLong);
  const QString log1 = first.logText();
  const QString log2 = later.logText();
  // The later session ends where the singleton stands, after its running
  // script: it never runs the singleton.
  QVERIFY2(!log2.contains("002_000  OK       OPTA     : Client started"), qPrintable(log2));
  QVERIFY(log2.contains(singletonRuns ? "Session finished OK" : "Session finished ERROR"));
  // The first session runs its singleton only when the later one ended OK. Otherwise it logs it as
  // skipped, and 003 runs either way.
  QCOMPARE(log1.contains("002_000  OK       OPTA     : Script finished  OK"), singletonRuns);
  QCOMPARE(log1.contains("002_000  OK       OPTA     : Script skipped"), !singletonRuns);
  QVERIFY(log1.contains("003_000  OK       OPTA     : Script finished  OK"));
  QVERIFY2(log1.contains("Session finished OK"), qPrintable(log1));
  QCOMPARE(first.server->finishedOthers, 1);
  QCOMPARE(world.locks(), QStringList());
}

void tst_server::relayedFinishLinesAreHandledLater() {
  t_world world;
  // A later session, as the `false` fourth argument also gives in `singletonAcrossTwoSessions`,
  // whose 001 is a singleton.
  t_sessionUnderTest later(world, {row("001", "", {{"SINGLETON", "Y"}}), row("002", "001")}, kTrue, false, 2, true);
  // A relay reaches the later server while the first is still inside its
  // own handling: it is taken up only after that has returned.
  later.server->slotScriptFinished(finishLine("001"));
  // Right after the call nothing has changed. 001 becomes F from the relay alone, without ever
  // running, once the event loop takes the line up.
  QCOMPARE(later.states(), QStringLiteral("WW"));
  QTRY_COMPARE_WITH_TIMEOUT(later.states(), QStringLiteral("FR"), kLong);
  later.script("002")->handleLine(finishLine("002") + "\n");
  QTRY_VERIFY_WITH_TIMEOUT(later.ended(), kLong);
}

void tst_server::overlongFirstLineIsDropped() {
  t_world world;
  t_sessionUnderTest s(world, {row("001")}, kTrue);
  QTcpSocket flood;
  flood.connectToHost(QHostAddress::LocalHost, quint16(s.server->port()));
  QVERIFY(flood.waitForConnected(10000));
  // Four times the first-line limit, with no newline, must get the connection closed.
  flood.write(QByteArray(int(t_server::maxFirstLineLength) * 4, 'P'));
  flood.flush();
  QTRY_VERIFY_WITH_TIMEOUT(flood.state() == QAbstractSocket::UnconnectedState, kLong);
  s.server->finishSession(t_server::Done, false);
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
}

void tst_server::floodOfBadFirstLinesKeepsTheLogSmall_data() {
  QTest::addColumn<int>("connections");
  QTest::newRow("a few") << 3;
  QTest::newRow("many") << 60;
}

void tst_server::floodOfBadFirstLinesKeepsTheLogSmall() {
  QFETCH(int, connections);
  t_world world;
  // The run's clock stands still: the whole flood falls into one minute.
  QDateTime now = QDateTime(QDate(2024, 1, 5), QTime(12, 0));
  t_vxmlog::setClock([&now] { return now; });
  // Clears the clock hook when the test returns, also on an early return from a failed check.
  struct t_clockBack {
    ~t_clockBack() { t_vxmlog::setClock({}); }
  } clockBack;
  t_warningCapture messages;
  t_sessionUnderTest s(world, {row("001")}, kTrue);
  // A first line that names no script and is far longer than the 96 characters the echo keeps.
  const QByteArray line = "PID=" + QByteArray(4000, 'Z') + "\n";
  auto flood = [&](int n) {
    // Connections follow one another, each waiting until the server has closed it. A failed
    // connect or wait makes the lambda return false.
    for (int k = 0; k < n; ++k) {
      QTcpSocket c;
      c.connectToHost(QHostAddress::LocalHost, quint16(s.server->port()));
      if (!c.waitForConnected(10000)) return false;
      c.write(line);
      c.flush();
      // Dropped by the server once it has read the line.
      if (!QTest::qWaitFor([&c] { return c.state() == QAbstractSocket::UnconnectedState; }, kLong)) return false;
    }
    return true;
  };
  QVERIFY(flood(connections));
  // Within one minute only the first `peerMessagesPerMinute` connections are written out, and the
  // rest are only counted.
  const int written = qMin(connections, t_server::peerMessagesPerMinute);
  // The echo keeps 96 Z characters and then gives the line's full size.
  const QString echoed = "Cannot Find Index of Script: \nPID=" + QString(96, 'Z') + "... (4,004 bytes)\n";
  QCOMPARE(s.count(echoed), written);
  QCOMPARE(messages.count(echoed), written);
  // However many came: the messages of one minute and their echoes are short.
  QVERIFY2(s.logText().size() < 4000, qPrintable(s.logText()));
  // A minute later the rest are counted in one line, and the next is shown.
  now = now.addSecs(61);
  QVERIFY(flood(1));
  const QString counted =
      QString::asprintf("%d more connections with a first line that names no script in the last minute",
                        connections - written);
  QCOMPARE(s.count(counted), connections > written ? 1 : 0);
  QCOMPARE(s.count(echoed), written + 1);
  s.server->finishSession(t_server::Done, false);
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
}

void tst_server::childOutputGoesToTheClientLog() {
  // A template without <LOG>: what the client prints lands in its log file.
  t_world world({t_world::row("A", "G", 2, 0, "<COMMAND> --bogus-option <ARGV>")});
  t_sessionUnderTest s(world, {row("001")}, SCRIPTCLIENT);
  s.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  const QByteArray client = serverfixture::readFile(world.root + "/LOG/TK240010_001_000.LOG");
  // The client's usage text ends up in its own log file.
  QVERIFY2(client.contains("usage: scriptclient"), client.constData());
  QCOMPARE(world.locks(), QStringList());
}

void tst_server::clientsRunAsManyAsTheCpuFileAllows() {
  // More clients at once than the machine has cores: the CPU file decides.
  const int n = qMax(12, QThread::idealThreadCount() + 4);
  t_world world({t_world::row("A", "G", n)});
  world.script("SLOW", "SLEEP 6\n");
  t_rows rows;
  for (int k = 1; k <= n; ++k) rows.append(row(QString::asprintf("%3.3d", k), "", {}, "SLOW"));
  t_sessionUnderTest s(world, rows, SCRIPTCLIENT);
  s.server->checkAndStart();
  auto connected = [&] {
    int c = 0;
    // Counts the running scripts whose client has already connected.
    for (const t_script* sc : std::as_const(s.server->scripts)) c += sc->isRunning() && !sc->awaitsConnection();
    return c;
  };
  QTRY_COMPARE_WITH_TIMEOUT(connected(), n, kLong);
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QCOMPARE(s.count("Script finished  OK"), n);
  QCOMPARE(world.locks(), QStringList());
}

void tst_server::unsetServerHostFailsTheSessionAtOnce() {
  t_world world;
  // `qgetenv` returns a null array when the variable is unset, so the restore below tells unset
  // apart from empty.
  const QByteArray kept = qgetenv("VXM_SERVER_HOST");
  qunsetenv("VXM_SERVER_HOST");
  // An input file with one PCF_FILE line that points at a file that does not exist.
  serverfixture::writeFile(world.root + "/RUN.INP", "PCF_FILE 1  \"" + world.root.toLatin1() + "/NONE.PCF\"\n\n");
  t_session session("2024", "0010", 0);
  t_vxmlog log(nullptr, "t", world.root + "/HOST.LOG", QString(), nullptr);
  t_sessionOptions options;
  options.firstSession = true;
  // The variable is unset only while the server is built, since the failure happens in the
  // constructor.
  t_server server(nullptr, world.root + "/RUN.INP", world.cpuFile.get(), &session, &log, options);
  if (!kept.isNull()) qputenv("VXM_SERVER_HOST", kept);
  // The constructor itself fails the session: status Error, ended, the reason in the log and no
  // listener.
  QCOMPARE(server.status, t_server::Error);
  QVERIFY(server.hasEnded());
  const QByteArray text = serverfixture::readFile(world.root + "/HOST.LOG");
  QVERIFY2(text.contains("*** VXM ERROR: VXM_SERVER_HOST is not set"), text.constData());
  QVERIFY(text.contains("Session finished ERROR"));
  QVERIFY(!server.listener->isListening());
}

void tst_server::superSessions_data() {
  QTest::addColumn<int>("n");
  QTest::addColumn<int>("step");
  QTest::addColumn<QStringList>("mjds");
  // 2024, day 001 is MJD 60310.
  QTest::newRow("every session") << 3 << 1 << QStringList{"60310", "60311", "60312"};
  // n = 4 with step 2 gives offsets 0 and 2, which are 60310 and 60312.
  QTest::newRow("every second") << 4 << 2 << QStringList{"60310", "60312"};
  QTest::newRow("step 0 counts as 1") << 2 << 0 << QStringList{"60310", "60311"};
  // A negative step gives the same list as its absolute value here.
  QTest::newRow("negative step ends") << 4 << -2 << QStringList{"60310", "60312"};
  // A negative count goes back day by day from 60310.
  QTest::newRow("negative count walks back") << -3 << 1 << QStringList{"60310", "60309", "60308"};
}

void tst_server::superSessions() {
  QFETCH(int, n);
  QFETCH(int, step);
  QFETCH(QStringList, mjds);
  t_world world;
  QStringList expected;
  for (const QString& m : mjds) expected.append("R.INP " + m + " 0 T");
  QCOMPARE(t_server::superSessions("R.INP", "2024", "0010", n, step, "T"), expected.join(" & "));
}

void tst_server::archiveCampaign_data() {
  QTest::addColumn<QString>("action");
  // `created` tells `archiveCampaign` whether the tree was made by this run, and a tree is removed
  // only then.
  QTest::addColumn<bool>("created");
  QTest::addColumn<bool>("targetWritable");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<bool>("copied");
  QTest::addColumn<bool>("removed");
  QTest::newRow("copy") << "copy" << true << true << true << true << true;
  QTest::newRow("copy of a tree not made here") << "copy" << false << true << true << true << false;
  // A failed copy returns false and leaves the campaign tree in place.
  QTest::newRow("failed copy keeps the tree") << "copy" << true << false << false << false << false;
  QTest::newRow("remove") << "remove" << true << true << true << false << true;
  QTest::newRow("remove of a tree not made here") << "remove" << false << true << true << false << false;
  // Any other action neither copies nor removes, and it succeeds.
  QTest::newRow("other action") << "keep" << true << true << true << false << false;
}

void tst_server::archiveCampaign() {
  QFETCH(QString, action);
  QFETCH(bool, created);
  QFETCH(bool, targetWritable);
  t_world world;
  const QString dir = world.root + "/CAMP/R24010";
  serverfixture::writeFile(dir + "/OBS/A.OBS", "observations\n");
  // 10000 bytes, so the size check below can tell a complete copy from a partial one.
  serverfixture::writeFile(dir + "/ORB/B.ORB", QByteArray(10000, 'o'));
  // A plain file where the archive's directory should be: nothing can be
  // copied below it.
  const QString base = world.root + "/ARCHIVE";
  if (targetWritable)
    QDir().mkpath(base);
  else
    serverfixture::writeFile(base, "not a directory");
  const QString target = base + "/R24010";
  QString problem;
  // `QTEST` compares the result with the row's "ok" column.
  QTEST(::archiveCampaign(dir, action, target, created, problem), "ok");
  QTEST(QFileInfo::exists(target + "/ORB/B.ORB") && QFileInfo(target + "/ORB/B.ORB").size() == 10000, "copied");
  QTEST(!QFileInfo::exists(dir), "removed");
  // A problem text is set exactly when the target cannot be written.
  QCOMPARE(problem.isEmpty(), targetWritable);
}

// A tree named in bytes that are no UTF-8 (as read from a file): the copy
// is verified on those bytes, so a part that was not copied keeps it.
void tst_server::archiveCampaignOfAnyBytes_data() {
  QTest::addColumn<QByteArray>("campaign");
  QTest::newRow("ASCII") << QByteArray("R24010");
  QTest::newRow("Latin-1") << QByteArray("R24\xe9");
}

void tst_server::archiveCampaignOfAnyBytes() {
  QFETCH(QByteArray, campaign);
  t_world world;
  // The root as bytes, so the campaign's bytes can be appended unchanged.
  const QByteArray root = world.root.toLatin1();
  const QByteArray dir = root + "/CAMP/" + campaign;
  const QByteArray target = root + "/ARCHIVE/" + campaign;
  // The temporary directory's own clean-up cannot name these bytes.
  const auto cleanUp = qScopeGuard([&] {
    removeDirRecursively(localname::fromBytes(root + "/CAMP"));
    removeDirRecursively(localname::fromBytes(root + "/ARCHIVE"));
  });
  // Writes through POSIX `open` and `write`, so the path's bytes reach the file system as they
  // are.
  auto write = [](const QByteArray& path, const QByteArray& content) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok =
        fd >= 0 && ::write(fd, content.constData(), size_t(content.size())) == content.size();
    if (fd >= 0) ::close(fd);
    return ok;
  };
  // Parents first, and the archive's campaign directory is made beforehand too.
  for (const QByteArray& d :
       {root + "/CAMP", dir, dir + "/OBS", dir + "/ORB", root + "/ARCHIVE", target})
    QVERIFY(::mkdir(d.constData(), 0755) == 0);
  QVERIFY(write(dir + "/OBS/A.OBS", "observations\n"));
  QVERIFY(write(dir + "/ORB/B.ORB", QByteArray(10000, 'o')));
  // A plain file where the copy's OBS directory should be: OBS is not copied.
  QVERIFY(write(target + "/OBS", "not a directory"));
  QString problem;
  // The copy fails because OBS cannot be copied, so it returns false with a problem set.
  QVERIFY(!::archiveCampaign(localname::fromBytes(dir), "copy", localname::fromBytes(target), true,
                             problem));
  QVERIFY(!problem.isEmpty());
  struct stat st;
  // The source is kept, and ORB was still copied whole under the same bytes.
  QCOMPARE(::stat((dir + "/OBS/A.OBS").constData(), &st), 0);
  QCOMPARE(::stat((target + "/ORB/B.ORB").constData(), &st), 0);
  QCOMPARE(qint64(st.st_size), qint64(10000));
}

// Runs the test cases with a `QCoreApplication`. The moc include is needed because the Q_OBJECT
// class is declared in this file.
QTEST_GUILESS_MAIN(tst_server)
#include "tst_server.moc"
