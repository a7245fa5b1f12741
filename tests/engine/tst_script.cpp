// A script on its own: the START line byte for byte, the finish line's
// figures, parameters and jump targets, the job id, the command built from
// a CPU's template, and the handling of what a client sends.

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "core/initmenu.h"
#include "engine/script.h"
#include "serverfixture.h"
#include "tunable.h"

using serverfixture::t_world;

using t_vars = QMap<QString, QString>;
// The alias gives the map type one name that the macro can take. Registering it lets QTest data
// columns and QFETCH carry a whole variable set per row.
Q_DECLARE_METATYPE(t_vars)

class tst_script : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each *_data slot fills a table that QtTest reads before calling the slot of the same name once
  // per row. Inside that slot, QFETCH and QTEST read the current row's columns.
  void startLine_data();
  void startLine();
  void startCountGrowsPerClientRun();
  void setvarsReachLaterStartLines();
  void setvarBudgetCountsReplacedValuesOnce_data();
  void setvarBudgetCountsReplacedValuesOnce();
  void refusedNamesAreReportedAFewAMinute();
  void aScriptFailedByItsSetvarsGetsItsEndLine();
  void serverVariablesTakeTheScriptsDateInMemoryOnly();

  void readStatistics_data();
  void readStatistics();
  void params_data();
  void params();
  void jumpTarget_data();
  void jumpTarget();
  void jobIdIsKeptOnceBuilt();
  void restartFileNameFollowsItsValues_data();
  void restartFileNameFollowsItsValues();
  void buildCommand_data();
  void buildCommand();
  void stateNames();

  // These slots drive a script over real loopback sockets from t_pair. Reads only happen when the
  // event loop runs, so they wait with the QTRY macros instead of checking at once.
  void everyLineOfOneSegmentIsHandled();
  void linesThatCameBeforeTheHandOverAreHandled();
  void linesOfAnEarlierConnectionAreIgnored();
  void overlongLineDropsTheConnection();
  void aBurstOfLinesLetsOtherClientsIn();
  void bytesAfterTheFinishLineAreNotKept();
  void launchOutputGoesToTheClientLog_data();
  void launchOutputGoesToTheClientLog();
};

void tst_script::startLine_data() {
  QTest::addColumn<t_vars>("variables");
  QTest::addColumn<QByteArray>("line");
  // Each variable appears as NAME=VALUE, joined by " && ", with COMMAND=START merged in.
  // STARTCOUNT is not sorted with the rest: it always comes last, even after the small-letter
  // names in the next row.
  QTest::newRow("two variables") << t_vars{{"PID", "100"}, {"CPU", "A"}}
                                 << QByteArray("COMMAND=START && CPU=A && PID=100 && STARTCOUNT=1");
  // By character code: digits, capitals, "_", small letters.
  QTest::newRow("character order")
      << t_vars{{"a", "1"}, {"A_", "2"}, {"AB", "3"}, {"A1", "4"}, {"B", "5"}}
      << QByteArray("A1=4 && AB=3 && A_=2 && B=5 && COMMAND=START && a=1 && STARTCOUNT=1");
  // An empty value still writes its "=" with nothing after it. The non-ASCII Latin-1 characters
  // must come out as the same single bytes, which is why the comparison goes through toLatin1.
  QTest::newRow("empty value and Latin-1")
      << t_vars{{"E", ""}, {"N", QString::fromLatin1("\xe9t\xe9")}}
      << QByteArray("COMMAND=START && E= && N=\xe9t\xe9 && STARTCOUNT=1");
  // A COMMAND variable supplied by the caller does not appear twice: START takes its place in the
  // sorted list.
  QTest::newRow("a COMMAND of the row is replaced")
      << t_vars{{"COMMAND", "X"}} << QByteArray("COMMAND=START && STARTCOUNT=1");
}

void tst_script::startLine() {
  QFETCH(t_vars, variables);
  QFETCH(QByteArray, line);
  t_world world;
  t_script s(nullptr, variables, 1234, nullptr, false);
  // The line is compared as Latin-1 bytes, so the character rows are checked byte for byte and not
  // as QString text.
  QCOMPARE(s.startLine().toLatin1(), line);
}

void tst_script::startCountGrowsPerClientRun() {
  t_world world;
  t_script s(nullptr, {{"PID", "100"}, {"CPU", "A"}}, 1, nullptr, false);
  // Every startLine call counts as one more client run. The first call yields 1, and calling it
  // again yields 2 and leaves startCount at 2.
  QVERIFY(s.startLine().endsWith(" && STARTCOUNT=1"));
  QCOMPARE(s.startLine(), QStringLiteral("COMMAND=START && CPU=A && PID=100 && STARTCOUNT=2"));
  QCOMPARE(s.startCount, 2);
}

void tst_script::setvarsReachLaterStartLines() {
  t_world world;
  t_script first(nullptr, {{"PID", "010"}, {"SESSION", "0010"}}, 1, nullptr, false);
  // The pairs are Y=7 and ORBIT=final, and the trailing "LONE" has no value. The checks below show
  // that a one-letter name is stored as "$Y", a longer one as "$(ORBIT)", and a name without a
  // value is not stored at all.
  first.handleLine(QStringLiteral("SETVAR=\"Y\" \"7\" \"ORBIT\" \"final\" \"LONE\"\n"));
  // The table lives in the global g_initmenu, keyed by the SESSION value. It therefore outlives
  // the script that filled it and is seen by later scripts of the same session.
  const QMap<QString, QString> table = g_initmenu.setvarTable.value("0010");
  QCOMPARE(table.value("$Y"), QStringLiteral("7"));
  QCOMPARE(table.value("$(ORBIT)"), QStringLiteral("final"));
  QVERIFY(!table.contains("$(LONE)"));

  // A server variable of the same name gives way to the client's value.
  t_script later(nullptr,
                 {{"PID", "020"}, {"SESSION", "0010"}, {"SERVER_VARIABLES", "\"ORBIT\" \"rapid\" \"X\" \"1\" "}},
                 1, nullptr, false);
  // The client's SETVAR values join the server variables as V_ entries in name order. ORBIT takes
  // the client's "final" over the server's "rapid", and Y is added.
  const QString line = later.startLine();
  QVERIFY2(line.contains("V_ORBIT=final && V_X=1 && V_Y=7"), qPrintable(line));
  // SERVER_VARIABLES itself is rewritten with the merged set. Each name and value is quoted and
  // followed by a space, in name order.
  QCOMPARE(later.value("SERVER_VARIABLES"), QStringLiteral("\"ORBIT\" \"final\" \"X\" \"1\" \"Y\" \"7\" "));
  // Another session sees none of it.
  t_script other(nullptr, {{"PID", "020"}, {"SESSION", "0020"}}, 1, nullptr, false);
  // Session 0020 has its own, empty table, so nothing set under 0010 leaks into its START line.
  QVERIFY(!other.startLine().contains("V_Y"));
}

void tst_script::setvarBudgetCountsReplacedValuesOnce_data() {
  // SETVAR lines of one client, in order, under a session budget of 15
  // bytes of keys and values ("$(AB)" is 5, "$C" 2).
  QTest::addColumn<t_vars>("before");  // the session's table before them
  QTest::addColumn<QStringList>("lines");
  QTest::addColumn<t_vars>("stored");
  QTest::addColumn<QString>("refusal");
  const QString none;
  // One line naming AB twice counts AB once: 5 + 10 = 15 fits. Counting both values would give 25.
  QTest::newRow("a name given twice in one line")
      << t_vars{} << QStringList{"\"AB\" \"12345\" \"AB\" \"1234567890\""} << t_vars{{"$(AB)", "1234567890"}} << none;
  // A name sent again in a later line replaces the earlier value in the count too, so the total is
  // 15 again and not 25.
  QTest::newRow("a name given again in a later line")
      << t_vars{} << QStringList{"\"AB\" \"12345\"", "\"AB\" \"1234567890\""} << t_vars{{"$(AB)", "1234567890"}}
      << none;
  // 5 + 10 = 15 at first, then AB shrinks to 5 + 1 = 6. That leaves room for "$C" with 2 + 7 = 9,
  // ending at exactly 15.
  QTest::newRow("a shorter value gives its bytes back")
      << t_vars{} << QStringList{"\"AB\" \"1234567890\"", "\"AB\" \"1\"", "\"C\" \"1234567\""}
      << t_vars{{"$(AB)", "1"}, {"$C", "1234567"}} << none;
  // Replacing AB's value with 11 bytes gives 5 + 11 = 16, which is past 15. The replacement is
  // refused and the earlier "12345" stays stored.
  QTest::newRow("a replacement past the budget")
      << t_vars{} << QStringList{"\"AB\" \"12345\"", "\"AB\" \"12345678901\""} << t_vars{{"$(AB)", "12345"}}
      << "SETVAR values of the session too large: 16 bytes (at most 15); script failed";
  // 15 bytes are already used, and adding "$C" with "1" gives 15 + 2 + 1 = 18. C is refused and
  // the stored AB is kept.
  QTest::newRow("a new name past the budget")
      << t_vars{} << QStringList{"\"AB\" \"1234567890\"", "\"C\" \"1\""} << t_vars{{"$(AB)", "1234567890"}}
      << "SETVAR values of the session too large: 18 bytes (at most 15); script failed";
  // The 10 bytes held before (5 + 5) plus the new 5 + 5 make 20. The table is left as it was
  // before.
  QTest::newRow("values the session held before count")
      << t_vars{{"$(XY)", "12345"}} << QStringList{"\"AB\" \"12345\""} << t_vars{{"$(XY)", "12345"}}
      << "SETVAR values of the session too large: 20 bytes (at most 15); script failed";
  // A refused pair costs its name and value, as sent.
  QTest::newRow("refused pairs past the budget")
      << t_vars{} << QStringList{"\"{\" \"1234567\" \"A B\" \"12345\""} << t_vars{}
      << "SETVAR values of the session too large: 16 bytes (at most 15); script failed";
  // The refused "{" with "12345" still costs 1 + 5 = 6. The valid AB pair then brings the total to
  // 6 + 10 = 16, so it is refused as well. In the row above, the refused pairs cost 1 + 7 and 3 +
  // 5, also 16.
  QTest::newRow("refused pairs of an earlier line count")
      << t_vars{} << QStringList{"\"{\" \"12345\"", "\"AB\" \"12345\""} << t_vars{}
      << "SETVAR values of the session too large: 16 bytes (at most 15); script failed";
  // An empty name costs 0 but its 10-byte value counts. With AB at 5 + 1, the total is 16, so even
  // the valid pair of the same line is not stored.
  QTest::newRow("an empty name's value counts")
      << t_vars{} << QStringList{"\"\" \"1234567890\" \"AB\" \"1\""} << t_vars{}
      << "SETVAR values of the session too large: 16 bytes (at most 15); script failed";
}

void tst_script::setvarBudgetCountsReplacedValuesOnce() {
  QFETCH(t_vars, before);
  QFETCH(QStringList, lines);
  QFETCH(t_vars, stored);
  QFETCH(QString, refusal);
  t_world world;
  // Every row runs under a session budget of 15 bytes, so the byte sums in the data rows are small
  // enough to trace.
  t_tunable<qsizetype> budget(t_script::maxSetvarSessionBytes, 15);
  // Seeding the session table with the row's "before" values lets values stored by earlier scripts
  // count against the budget.
  g_initmenu.setvarTable.insert("0010", before);
  const QString logPath = world.root + "/RUN.LOG";
  // The run log is a real file, so the refusal text can be read back and searched after the lines
  // are handled.
  t_vxmlog log(nullptr, QStringLiteral("test"), logPath, QString(), nullptr);
  t_script s(nullptr, {{"PID", "010"}, {"SUB_PID", "000"}, {"SESSION", "0010"}}, 1, &log, false);
  QSignalSpy failed(&s, &t_script::clientFailed);
  // Each line is given as the client would send it, with the "SETVAR=" prefix and the closing
  // newline.
  for (const QString& line : lines) s.handleLine("SETVAR=" + line + "\n");
  QCOMPARE(g_initmenu.setvarTable.value("0010"), stored);
  // A refusal fails the script exactly once. A row without a refusal must emit no clientFailed at
  // all.
  QCOMPARE(failed.count(), refusal.isEmpty() ? 0 : 1);
  const QString text = QString::fromLatin1(serverfixture::readFile(logPath));
  // With no refusal expected, the log must not carry any "too large" message.
  if (refusal.isEmpty())
    QVERIFY2(!text.contains("too large"), qPrintable(text));
  else
    QVERIFY2(text.contains(refusal), qPrintable(text));
}

// Refused names are written a few a minute of the run's clock; one line
// counts the rest when the minute is over or the client run ends.
void tst_script::refusedNamesAreReportedAFewAMinute() {
  t_world world;
  QDateTime now(QDate(2024, 1, 10), QTime(12, 0));
  // The log's clock is replaced by one the test moves by hand, which puts the minute boundaries
  // under its control.
  t_vxmlog::setClock([&now] { return now; });
  // The guard restores the real clock when the function returns. This includes an early return
  // from a failing QCOMPARE, so the next test is not left with a frozen clock.
  const auto clockBack = qScopeGuard([] { t_vxmlog::setClock({}); });
  const QString logPath = world.root + "/RUN.LOG";
  t_vxmlog log(nullptr, QStringLiteral("test"), logPath, QString(), nullptr);
  t_script s(nullptr, {{"PID", "010"}, {"SUB_PID", "000"}, {"SESSION", "0010"}}, 1, &log, false);
  QSignalSpy failed(&s, &t_script::clientFailed);
  // Each "{k}" name contains a character outside letters, digits and _ and is refused. The valid
  // pair OK=1 ends every line and must still be stored despite the refusals before it.
  auto refused = [](int from, int to) {
    QString row;
    for (int k = from; k < to; ++k) row += QStringLiteral("\"{%1}\" \"v\" ").arg(k);
    return QStringLiteral("SETVAR=") + row + QStringLiteral("\"OK\" \"1\"\n");
  };
  // The name is 150 bytes long: a brace and 149 x's. The log shows only its first 100 characters,
  // followed by "... (150 bytes)".
  const QString longName = QLatin1Char('{') + QString(149, QLatin1Char('x'));
  // This is the first refusal of the minute, so it is written in full.
  s.handleLine("SETVAR=\"" + longName + "\" \"v\"\n");
  // Names 1 to 7 arrive. 1 to 4 are written, which makes five in this minute, and 5, 6 and 7 are
  // only counted.
  s.handleLine(refused(1, 8));  // four more written, three left out
  now = now.addSecs(30);
  // At 30 seconds the run is still in the same minute, so 8 and 9 are counted as well, making five
  // left out.
  s.handleLine(refused(8, 10));
  now = now.addSecs(31);  // the next minute
  // At 61 seconds the minute is over. The line "5 more ..." comes first, then 10 to 14 are
  // written, and 15 and 16 are held back.
  s.handleLine(refused(10, 17));
  // The end of the client run writes the count of what is still held back: "2 more".
  s.handleLine(QStringLiteral("MESSAGE=FINISHED && PID=010 && SUB_PID=000\n"));
  // Refused names alone do not fail the script, unlike a budget overflow.
  QCOMPARE(failed.count(), 0);
  QCOMPARE(g_initmenu.setvarTable.value("0010").value("$(OK)"), QStringLiteral("1"));

  const QString text = QString::fromLatin1(serverfixture::readFile(logPath));
  const QString prefix = QStringLiteral("SETVAR name refused (letters, digits and _ only): ");
  QStringList expected{prefix + longName.left(100) + "... (150 bytes)"};
  for (int k = 1; k < 5; ++k) expected.append(prefix + QStringLiteral("{%1}").arg(k));
  expected.append(QStringLiteral("5 more SETVAR names refused in the last minute"));
  for (int k = 10; k < 15; ++k) expected.append(prefix + QStringLiteral("{%1}").arg(k));
  expected.append(QStringLiteral("2 more SETVAR names refused in the last minute"));
  // The pattern takes only these two kinds of message from each log line, dropping whatever
  // precedes them on the line. MultilineOption makes $ match at every line end.
  static const QRegularExpression said(
      QStringLiteral("(SETVAR name refused.*|\\d+ more SETVAR names.*)$"),
      QRegularExpression::MultilineOption);
  QStringList found;
  // globalMatch yields the matches in log order, so the comparison checks both the order and the
  // wording.
  for (auto it = said.globalMatch(text); it.hasNext();) found.append(it.next().captured(1));
  QCOMPARE(found, expected);
}

// A client that passes a SETVAR limit fails its script: the run log gets
// the error and the end line of a failed script, then the session's end.
void tst_script::aScriptFailedByItsSetvarsGetsItsEndLine() {
  t_world world;
  serverfixture::t_sessionUnderTest s(world, {serverfixture::row("001")},
                                      QStringLiteral("/bin/true"));
  s.server->slotStartScripts();
  QVERIFY(s.script("001")->isRunning());
  // The value is one byte longer than the per-value limit, which is enough to fail the script.
  const QString big(int(t_script::maxSetvarValueBytes) + 1, QLatin1Char('x'));
  s.script("001")->handleLine("SETVAR=\"BIG\" \"" + big + "\"\n");
  // The failed script ends its session, so the whole session end is awaited, with a long timeout.
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), 60000);
  const QString text = s.logText();
  const qsizetype error = text.indexOf(QLatin1String("SETVAR value of BIG too long"));
  const qsizetype end = text.indexOf(QLatin1String("Script finished  ERROR"));
  const qsizetype session = text.indexOf(QLatin1String("Session finished ERROR"));
  // The log must hold the error first, then the script's failed end line, then the session's end
  // line.
  QVERIFY2(error >= 0 && end > error && session > end, qPrintable(text));
  // The script gets exactly one end line. Its failure is counted as one error job in the session's
  // statistics.
  QCOMPARE(s.count(QStringLiteral("Script finished")), 1);
  QCOMPARE(s.session->statistics_.errorJobs, 1);
}

void tst_script::serverVariablesTakeTheScriptsDateInMemoryOnly() {
  t_world world;
  // The menu file is read before the script runs, so the test can show afterwards that the
  // expansion did not rewrite it.
  const QByteArray menuBefore = serverfixture::readFile(world.root + "/MENU.INP");
  // Known values in the global date and session character let the checks below show that they are
  // left untouched.
  g_initmenu.modJulDate = 50000;
  g_initmenu.sessionChar = "0";
  t_script s(nullptr,
             {{"PID", "010"}, {"SESSION", "0450"}, {"MJD", "60314"}, {"SERVER_VARIABLES", "\"D\" \"$S+0\" "}}, 1,
             nullptr, false);
  // The server variable's value is expanded from this script's own MJD and SESSION, not from the
  // global modJulDate set above.
  const QString line = s.startLine();
  // 60314 is 2024-01-05, day 005 of the year.
  QVERIFY2(line.contains("V_D=0050 &&"), qPrintable(line));
  // After the expansion, the globals and MENU.INP are as they were: the script's date is used in
  // memory only.
  QCOMPARE(g_initmenu.modJulDate, 50000.0);
  QCOMPARE(g_initmenu.sessionChar, QStringLiteral("0"));
  QCOMPARE(serverfixture::readFile(world.root + "/MENU.INP"), menuBefore);
}

void tst_script::readStatistics_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<int>("rerun");
  QTest::addColumn<double>("pgm");
  QTest::addColumn<double>("aux");
  // Auxiliary time is TIME_SCRIPT minus TIME_PGM: 4 - 1.5 = 2.5.
  QTest::newRow("all figures") << "MESSAGE=FINISHED && RERUN_COUNT=2 && TIME_PGM=1.5 && TIME_SCRIPT=4" << 2 << 1.5
                               << 2.5;
  // Missing fields read as zero.
  QTest::newRow("no times") << "MESSAGE=FINISHED && PID=1" << 0 << 0.0 << 0.0;
  // Fields that do not parse as numbers also read as zero, instead of failing.
  QTest::newRow("not numbers") << "MESSAGE=FINISHED && RERUN_COUNT=x && TIME_PGM=a && TIME_SCRIPT=b" << 0 << 0.0
                               << 0.0;
  // "&&" without spaces and blanks around the values are accepted. TIME_PGM is 2, and the
  // auxiliary time is 3 - 2 = 1.
  QTest::newRow("white space around fields") << "MESSAGE=FINISHED&&TIME_PGM= 2 &&  TIME_SCRIPT=3  " << 0 << 2.0
                                             << 1.0;
}

void tst_script::readStatistics() {
  QFETCH(QString, line);
  QFETCH(int, rerun);
  QFETCH(double, pgm);
  QFETCH(double, aux);
  t_script s(nullptr, {{"PID", "1"}}, 1, nullptr, false);
  // The connection timer is started first, as it is for a connected client, before the figures are
  // read.
  s.connectTime.start();
  s.readStatistics(line);
  QCOMPARE(s.rerunCount, rerun);
  QCOMPARE(s.programTime, pgm);
  QCOMPARE(s.auxiliaryTime, aux);
  // Whatever the client did not account for is delay.
  QCOMPARE(s.delayTime, s.cpuTime - pgm - aux);
}

void tst_script::params_data() {
  QTest::addColumn<t_vars>("variables");
  QTest::addColumn<QStringList>("params");
  QTest::addColumn<QStringList>("nextJobs");
  QTest::addColumn<bool>("contErr");
  QTest::newRow("none") << t_vars{} << QStringList{} << QStringList{} << false;
  // NEXTJOB in PARAM1 turns the params after it into the list of next jobs: 005 and 007.
  QTest::newRow("NEXTJOB list") << t_vars{{"PARAM1", "NEXTJOB"}, {"PARAM2", "005"}, {"PARAM3", "007"}}
                                << QStringList{"NEXTJOB", "005", "007"} << QStringList{"005", "007"} << false;
  // An empty PARAM2 ends the params, so NEXTJOB stands alone with no targets.
  QTest::newRow("NEXTJOB without targets") << t_vars{{"PARAM1", "NEXTJOB"}, {"PARAM2", ""}}
                                           << QStringList{"NEXTJOB"} << QStringList{} << false;
  // Params are read in order and stop at the first missing one. PARAM3 is never reached because
  // PARAM2 is absent.
  QTest::newRow("a gap ends the list") << t_vars{{"PARAM1", "a"}, {"PARAM3", "c"}} << QStringList{"a"}
                                       << QStringList{} << false;
  // CONT_ERR among the params makes continueOnError true.
  QTest::newRow("CONT_ERR") << t_vars{{"PARAM1", "CONT_ERR"}} << QStringList{"CONT_ERR"} << QStringList{} << true;
}

void tst_script::params() {
  QFETCH(t_vars, variables);
  t_script s(nullptr, variables, 1, nullptr, false);
  QTEST(s.params(), "params");
  QTEST(s.nextJobList(), "nextJobs");
  QTEST(s.continueOnError(), "contErr");
}

void tst_script::jumpTarget_data() {
  QTest::addColumn<QString>("param1");
  QTest::addColumn<QStringList>("lines");
  QTest::addColumn<QString>("target");
  // With NEXTJOB, a "GOTO PID" line after the start line gives the jump target, with the trailing
  // blank dropped.
  QTest::newRow("goto after start") << "NEXTJOB" << QStringList{"SCRIPT  STARTED", "x", "GOTO PID 005 "} << "005";
  // When several GOTO lines appear, the last one decides.
  QTest::newRow("last goto wins") << "NEXTJOB" << QStringList{"GOTO PID 003", "GOTO PID 004"} << "004";
  // A start line after a GOTO cancels it, so no target is left.
  QTest::newRow("start after goto") << "NEXTJOB" << QStringList{"GOTO PID 003", "SCRIPT  STARTED"} << "";
  // Without NEXTJOB in PARAM1, GOTO lines are ignored.
  QTest::newRow("no NEXTJOB") << "" << QStringList{"GOTO PID 003"} << "";
  QTest::newRow("no goto") << "NEXTJOB" << QStringList{"a", "b"} << "";
}

void tst_script::jumpTarget() {
  QFETCH(QString, param1);
  QFETCH(QStringList, lines);
  t_script s(nullptr, {{"PARAM1", param1}}, 1, nullptr, false);
  QTEST(s.jumpTarget(lines), "target");
}

void tst_script::jobIdIsKeptOnceBuilt() {
  t_script s(nullptr, {{"PCFFIL", "RUN.PCF"}, {"YEAR", "24"}, {"SESSION", "0010"}, {"PID", "020"}}, 1, nullptr,
             false);
  // The id is built from the PCFFIL name without its extension, then YEAR, SESSION, PID, and
  // SUB_PID as 000 because it is absent.
  QCOMPARE(s.jobId(), QStringLiteral("RUN_24_0010_020_000"));
  s.setValue("SUB_PID", "002");
  // Once built, the id is kept: changing SUB_PID later does not alter it.
  QCOMPARE(s.jobId(), QStringLiteral("RUN_24_0010_020_000"));
  t_script copy(nullptr, s.variables, 1, nullptr, false);
  // setValue did change the variables: a new script made from them builds its id with SUB_PID 002.
  QCOMPARE(copy.jobId(), QStringLiteral("RUN_24_0010_020_002"));
}

void tst_script::restartFileNameFollowsItsValues_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("file");
  // The name is PTH_VXMPRT, TASKID, YEAR and SESSION run together, then _PID_SUB_PID and ".JOB".
  // Unlike jobId, it is rebuilt from the current values on every call.
  QTest::newRow("protocol directory") << "PTH_VXMPRT" << "/Q/" << "/Q/TK240010_010_000.JOB";
  QTest::newRow("task") << "TASKID" << "XY" << "/P/XY240010_010_000.JOB";
  QTest::newRow("year") << "YEAR" << "25" << "/P/TK250010_010_000.JOB";
  QTest::newRow("session") << "SESSION" << "0020" << "/P/TK240020_010_000.JOB";
  QTest::newRow("PID") << "PID" << "011" << "/P/TK240010_011_000.JOB";
  QTest::newRow("SUB_PID") << "SUB_PID" << "002" << "/P/TK240010_010_002.JOB";
  // A value that takes no part in the name leaves the file name as it was.
  QTest::newRow("another value") << "CPU" << "A" << "/P/TK240010_010_000.JOB";
}

void tst_script::restartFileNameFollowsItsValues() {
  QFETCH(QString, name);
  QFETCH(QString, value);
  t_script s(nullptr,
             {{"PTH_VXMPRT", "/P/"}, {"TASKID", "TK"}, {"YEAR", "24"}, {"SESSION", "0010"}, {"PID", "010"},
              {"SUB_PID", "000"}},
             1, nullptr, false);
  QCOMPARE(s.restartFileName(), QStringLiteral("/P/TK240010_010_000.JOB"));
  s.setValue(name, value);
  QTEST(s.restartFileName(), "file");
}

void tst_script::buildCommand_data() {
  QTest::addColumn<QString>("tmpl");
  QTest::addColumn<QString>("command");
  const QString log = "/L/TK240010_010_000.LOG";
  // <COMMAND> becomes VXM_CLIENT. <ARGV> becomes the server host, the constructor's number 77, PID
  // and SUB_PID. <LOG> becomes the client log path built from PTH_VXMLOG, TASKID, YEAR, SESSION,
  // PID, SUB_PID and EXT_VXMLOG.
  QTest::newRow("local") << "<COMMAND> <ARGV> <LOG>" << "/bin/cl host 77 010 000 " + log;
  // Text around the placeholders, including the double space, is kept as written.
  QTest::newRow("remote shell") << "ssh node1 <COMMAND>  <ARGV>" << "ssh node1 /bin/cl  host 77 010 000";
  QTest::newRow("no ARGV") << "<COMMAND> -q" << "/bin/cl -q";
  // A backslash followed by a digit in the template is copied literally, not treated as a
  // back-reference.
  QTest::newRow("back-reference text stays") << "x\\1 <COMMAND>" << "x\\1 /bin/cl";
}

void tst_script::buildCommand() {
  QFETCH(QString, tmpl);
  t_script s(nullptr,
             {{"VXM_SERVER_HOST", "host"}, {"VXM_CLIENT", "/bin/cl"}, {"PID", "010"}, {"SUB_PID", "000"},
              {"PTH_VXMLOG", "/L/"}, {"TASKID", "TK"}, {"YEAR", "24"}, {"SESSION", "0010"}, {"EXT_VXMLOG", "LOG"}},
             77, nullptr, false);
  QTEST(s.buildCommand(tmpl), "command");
}

void tst_script::stateNames() {
  const QStringList names{"waiting", "skipped", "running", "finished", "unknown"};
  // States 0 to 3 have names, and 4 already reads "unknown".
  for (int k = 0; k < 5; ++k) QCOMPARE(t_script::stateName(k), names.at(k));
  // Negative numbers also read as "unknown".
  QCOMPARE(t_script::stateName(-1), QStringLiteral("unknown"));
}

namespace {

// A connected pair of sockets: the script's end and the client's.
struct t_pair {
  QTcpServer listener;
  QTcpSocket client;
  QTcpSocket* serverSide = nullptr;
  // The listener takes any free loopback port. Any step that does not finish within 10 seconds
  // makes the connection fail.
  bool connect() {
    if (!listener.listen(QHostAddress::LocalHost)) return false;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    if (!listener.waitForNewConnection(10000)) return false;
    // The accepted socket is a child of the listener, so it lives as long as the pair does.
    serverSide = listener.nextPendingConnection();
    return client.waitForConnected(10000);
  }
};

}  // namespace

void tst_script::everyLineOfOneSegmentIsHandled() {
  t_world world;
  t_pair pair;
  QVERIFY(pair.connect());
  t_script s(nullptr, {{"PID", "010"}, {"SUB_PID", "000"}, {"SESSION", "0010"}}, 1, nullptr, false);
  QSignalSpy finished(&s, &t_script::scriptFinished);
  // Handing over the socket sends the START line at once, and the client reads it before replying.
  s.setSocket(pair.serverSide);
  QTRY_VERIFY_WITH_TIMEOUT(pair.client.canReadLine(), 10000);
  QVERIFY(pair.client.readLine().startsWith("COMMAND=START"));
  // All four lines go out in one write. Both SETVARs must be handled before the first finish line
  // ends the run.
  pair.client.write("SETVAR=\"A\" \"1\"\nSETVAR=\"BB\" \"2\"\nMESSAGE=FINISHED && PID=010 && SUB_PID=000\n"
                    "MESSAGE=FINISHED && PID=010 && SUB_PID=000\n");
  pair.client.flush();
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
  QCOMPARE(g_initmenu.setvarTable.value("0010").value("$A"), QStringLiteral("1"));
  QCOMPARE(g_initmenu.setvarTable.value("0010").value("$(BB)"), QStringLiteral("2"));
  QTRY_VERIFY_WITH_TIMEOUT(pair.client.canReadLine(), 10000);
  // The script answers the finish line with QUIT.
  QCOMPARE(pair.client.readLine(), QByteArray("COMMAND=QUIT\n"));
  // Nothing after the end: once all the client sent has been read, the
  // second finish line has not been handled.
  pair.client.disconnectFromHost();
  QTRY_VERIFY_WITH_TIMEOUT(pair.serverSide->state() == QAbstractSocket::UnconnectedState, 10000);
  // The server side has no bytes left, so the second finish line was read. finished staying at 1
  // shows it was dropped, not handled.
  QCOMPARE(pair.serverSide->bytesAvailable(), qint64(0));
  QCOMPARE(finished.count(), 1);
}

void tst_script::linesThatCameBeforeTheHandOverAreHandled() {
  t_world world;
  t_pair pair;
  QVERIFY(pair.connect());
  // Sent with the first line, before the server hands the connection over:
  // no further notification comes for them.
  const QByteArray sent("SETVAR=\"Q\" \"9\"\nMESSAGE=FINISHED && PID=010 && SUB_PID=000\n");
  pair.client.write(sent);
  pair.client.flush();
  // The whole buffer is waiting on the server side before setSocket, so the readyRead for it has
  // already passed.
  QTRY_COMPARE_WITH_TIMEOUT(pair.serverSide->bytesAvailable(), qint64(sent.size()), 10000);
  t_script s(nullptr, {{"PID", "010"}, {"SUB_PID", "000"}, {"SESSION", "0010"}}, 1, nullptr, false);
  QSignalSpy finished(&s, &t_script::scriptFinished);
  // setSocket must read what is already buffered, or these lines would never be handled.
  s.setSocket(pair.serverSide);
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
  QCOMPARE(g_initmenu.setvarTable.value("0010").value("$Q"), QStringLiteral("9"));
}

void tst_script::linesOfAnEarlierConnectionAreIgnored() {
  t_world world;
  t_pair first;
  QVERIFY(first.connect());
  t_pair second;
  QVERIFY(second.connect());
  t_script s(nullptr, {{"PID", "010"}, {"SUB_PID", "000"}, {"SESSION", "0010"}}, 1, nullptr, false);
  QSignalSpy finished(&s, &t_script::scriptFinished);
  s.setSocket(first.serverSide);
  // The second socket replaces the first, and the script closes the earlier connection.
  s.setSocket(second.serverSide);
  // The first connection is closed; what it still sends ends nothing.
  first.client.write("MESSAGE=FINISHED && PID=010 && SUB_PID=000\n");
  first.client.flush();
  // The client seeing its socket unconnected shows that the script closed the old connection.
  QTRY_VERIFY_WITH_TIMEOUT(first.client.state() == QAbstractSocket::UnconnectedState, 10000);
  QCOMPARE(finished.count(), 0);
  second.client.write("MESSAGE=FINISHED && PID=010 && SUB_PID=000\n");
  second.client.flush();
  // Only the current connection's finish line ends the script.
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
}

void tst_script::overlongLineDropsTheConnection() {
  t_world world;
  t_pair pair;
  QVERIFY(pair.connect());
  // Lines are limited to 1000 bytes for this test. The 5000 bytes below contain no newline at all.
  t_tunable<qint64> lineLength(t_script::maxLineLength, 1000);
  t_script s(nullptr, {{"PID", "010"}, {"SUB_PID", "000"}, {"SESSION", "0010"}}, 1, nullptr, false);
  QSignalSpy finished(&s, &t_script::scriptFinished);
  s.setSocket(pair.serverSide);
  pair.client.write(QByteArray(5000, 'x'));
  pair.client.flush();
  // The script drops the connection instead of waiting for a line end, and it never reports the
  // script as finished.
  QTRY_VERIFY_WITH_TIMEOUT(pair.client.state() == QAbstractSocket::UnconnectedState, 10000);
  QCOMPARE(finished.count(), 0);
}

// One client's burst of lines, all buffered at once, is read a part per
// turn of the event loop: another client is answered before its end, and
// every line of the burst is handled, in order.
void tst_script::aBurstOfLinesLetsOtherClientsIn() {
  t_world world;
  t_pair flood;
  QVERIFY(flood.connect());
  t_pair other;
  QVERIFY(other.connect());
  // The burst is twenty turns' worth of lines, so it cannot be read in one turn.
  const int n = 20 * t_script::linesPerTurn;
  QByteArray burst;
  // Each line sets V<k> and LAST to k. LAST ends up holding the value of the last line handled.
  for (int k = 0; k < n; ++k)
    burst += "SETVAR=\"V" + QByteArray::number(k) + "\" \"" + QByteArray::number(k) +
             "\" \"LAST\" \"" + QByteArray::number(k) + "\"\n";
  burst += "MESSAGE=FINISHED && PID=010 && SUB_PID=000\n";
  flood.client.write(burst);
  flood.client.flush();
  other.client.write("MESSAGE=FINISHED && PID=020 && SUB_PID=000\n");
  other.client.flush();
  // All of it has come before the scripts take their connections.
  QTRY_COMPARE_WITH_TIMEOUT(flood.serverSide->bytesAvailable(), qint64(burst.size()), 10000);
  QTRY_VERIFY_WITH_TIMEOUT(other.serverSide->canReadLine(), 10000);

  t_script a(nullptr, {{"PID", "010"}, {"SUB_PID", "000"}, {"SESSION", "0010"}}, 1, nullptr, false);
  t_script b(nullptr, {{"PID", "020"}, {"SUB_PID", "000"}, {"SESSION", "0010"}}, 1, nullptr, false);
  QSignalSpy aFinished(&a, &t_script::scriptFinished);
  // The value stays -1 until b finishes. It then records how much of a's burst was still unread at
  // that moment.
  qint64 burstLeft = -1;
  connect(&b, &t_script::scriptFinished, this,
          [&] { burstLeft = flood.serverSide->bytesAvailable(); });
  a.setSocket(flood.serverSide);
  b.setSocket(other.serverSide);
  QTRY_VERIFY_WITH_TIMEOUT(burstLeft >= 0, 10000);
  // Bytes still waiting from the burst show that b was answered before a had read everything.
  QVERIFY2(burstLeft > 0, "the other client waited for the whole burst");
  QCOMPARE(aFinished.count(), 0);

  QTRY_COMPARE_WITH_TIMEOUT(aFinished.count(), 1, 60000);
  const QMap<QString, QString> table = g_initmenu.setvarTable.value("0010");
  // There are n V entries plus LAST. LAST holding n - 1 shows the lines were handled in order.
  QCOMPARE(table.size(), n + 1);
  QCOMPARE(table.value("$(V0)"), QStringLiteral("0"));
  QCOMPARE(table.value(QStringLiteral("$(V%1)").arg(n - 1)), QString::number(n - 1));
  QCOMPARE(table.value("$(LAST)"), QString::number(n - 1));
}

// After the finish line a client that goes on sending is read and
// dropped: nothing it sends piles up in the connection.
void tst_script::bytesAfterTheFinishLineAreNotKept() {
  t_world world;
  t_pair pair;
  QVERIFY(pair.connect());
  t_script s(nullptr, {{"PID", "010"}, {"SUB_PID", "000"}, {"SESSION", "0010"}}, 1, nullptr, false);
  QSignalSpy finished(&s, &t_script::scriptFinished);
  s.setSocket(pair.serverSide);
  QTRY_VERIFY_WITH_TIMEOUT(pair.client.canReadLine(), 10000);
  QVERIFY(pair.client.readLine().startsWith("COMMAND=START"));
  pair.client.write("MESSAGE=FINISHED && PID=010 && SUB_PID=000\n");
  pair.client.flush();
  QTRY_VERIFY_WITH_TIMEOUT(pair.client.canReadLine(), 10000);
  QCOMPARE(pair.client.readLine(), QByteArray("COMMAND=QUIT\n"));
  // Connected after the script's own slot: what the script left behind.
  qint64 mostLeft = 0;
  connect(pair.serverSide, &QTcpSocket::readyRead, this,
          [&] { mostLeft = qMax(mostLeft, pair.serverSide->bytesAvailable()); });
  // Eight megabytes follow the finish line. A second finish line sits in the middle and must not
  // count.
  const QByteArray chunk(1024 * 1024, 'x');
  for (int k = 0; k < 8; ++k)
    pair.client.write(k == 4 ? "MESSAGE=FINISHED && PID=010\n" + chunk : chunk);
  pair.client.disconnectFromHost();
  // The end of the stream has come: so has all of it.
  QTRY_VERIFY_WITH_TIMEOUT(pair.serverSide->state() == QAbstractSocket::UnconnectedState, 60000);
  // Once the connection is closed, nothing is left unread, and the extra finish line did not end
  // the script a second time.
  QCOMPARE(pair.serverSide->bytesAvailable(), qint64(0));
  QCOMPARE(mostLeft, qint64(0));
  QCOMPARE(finished.count(), 1);
}

void tst_script::launchOutputGoesToTheClientLog_data() {
  QTest::addColumn<QString>("commandTemplate");
  QTest::addColumn<QByteArray>("expected");
  // Both streams, in the order written, behind what the log held.
  QTest::newRow("no <LOG>") << QStringLiteral("<COMMAND>") << QByteArray("earlier\nout 1\nerr 1\nout 2\n");
  // A client that writes its log itself gets none of its output there.
  QTest::newRow("<LOG>") << QStringLiteral("<COMMAND> <LOG>") << QByteArray("earlier\n");
}

void tst_script::launchOutputGoesToTheClientLog() {
  QFETCH(QString, commandTemplate);
  QFETCH(QByteArray, expected);
  t_world world;
  const QString program = world.root + "/SCRIPT/talk.sh";
  serverfixture::writeFile(program, "#!/bin/sh\necho out 1\necho err 1 >&2\necho out 2\n");
  // The script file needs the owner's execute bit before it can be launched as the client.
  QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
  const t_vars v{{"PID", "010"},       {"SUB_PID", "000"},         {"SESSION", "0010"},
                 {"TASKID", "TK"},     {"YEAR", "24"},             {"EXT_VXMLOG", "LOG"},
                 {"VXM_CLIENT", program}, {"PTH_VXMLOG", world.root + "/LOG/"}};
  t_script s(nullptr, v, 1, nullptr, false);
  // The log is given prior content, so the test can show that output is appended and not written
  // over it.
  serverfixture::writeFile(s.clientLogFileName(), "earlier\n");
  QSignalSpy ended(&s, &t_script::clientProcessEnded);
  // The script is started on CPU "A" with the row's template, which launches talk.sh.
  s.start(QStringLiteral("A"), commandTemplate, 0);
  // The process end is awaited before the log is read, so all of the output has been written.
  QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
  QCOMPARE(serverfixture::readFile(s.clientLogFileName()), expected);
}

// QTEST_GUILESS_MAIN gives the tests a QCoreApplication event loop, which the sockets, QTRY waits
// and the launched process depend on.
QTEST_GUILESS_MAIN(tst_script)
#include "tst_script.moc"
