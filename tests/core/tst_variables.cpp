// Menu variables: time tokens with their offsets and widths, ranges of
// offsets, per-session, server and user variables, the short date
// variables, and environment variables with their messages.

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/initmenu.h"
#include "core/inpfile.h"
#include "testutil.h"

using testutil::writeFile;

namespace {

// 2024-01-01, a Monday: day of year 001, GPS week 2295, day 1.
const double kMjd = 60310.0;

// The menu of every test; the user variables are a table whose rows a
// uniline widget wraps in one more pair of quotes.
QByteArray menuText(int varMinus, int varPlus) {
  // The "@T@" in both path keys is swapped for the temporary directory by loadMenu.
  // SERVER_VARIABLES is a flat list of name/value pairs in which "ODD" has no value, and the
  // USERVAR table repeats X so the tests can show which one wins; VAR_MINUS and VAR_PLUS are the
  // offset bounds that resolveToList expands a range over.
  return "PTH_INP 1  \"@T@/\"\n\nPTH_INP_OUT 1  \"@T@/\"\n\n"
         "SESSION_CHAR 1  \"0\"\n\nJOB_ID 1  \"J7\"\n\n"
         "VAR_MINUS 1  \"" + QByteArray::number(varMinus) + "\"\n\n"
         "VAR_PLUS 1  \"" + QByteArray::number(varPlus) + "\"\n\n"
         "SERVER_VARIABLES 1  \"X\" \"xval\" \"SITE\" \"zimm\" \"SELF\" \"<$(SELF)>\" "
         "\"SV\" \"$YD+1\" \"ODD\"\n\n"
         "USERVAR -1 2\n"
         "  U uval\n"
         "  LONGNAME long value words\n"
         "  ME $(ME)+\n"
         "  YV y$Y\n"
         "  X not-the-server-one\n"
         "  ## widget = uniline\n";
}

}  // namespace

// Every test works on the global g_initmenu, so init and cleanup have to put its shared state back
// between tests, or one test's session table or setvar rows would leak into the next.
class tst_variables : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void timeTokensTakeTheirOwnOffsets_data();
  void timeTokensTakeTheirOwnOffsets();
  void replaceTimeVariableTakesTheTokenOfHighestPriority();
  void resolveVariables_data();
  void resolveVariables();
  void perSessionVariablesAreKeyedBySessionText();
  void userVariableRowsWithoutName();
  void unknownSessionAddsAWildcardRowForItsCharacter();
  void resolveToList_data();
  void resolveToList();
  void expandSystemVariables_data();
  void expandSystemVariables();
  void savedFileKeepsItsExpandedName();

 private:
  // Replaced in init for each test, so the files a test writes go away with the directory.
  std::unique_ptr<QTemporaryDir> m_tmp;
  // The menu path is encoded for the file system before substitution, and the menu must load with
  // status 0; a failed QCOMPARE here only leaves this helper, the failure is still recorded for
  // the test.
  void loadMenu(const QByteArray& text) {
    QByteArray t = text;
    t.replace("@T@", QFile::encodeName(m_tmp->path()));
    writeFile(m_tmp->filePath("MENU.INP"), t);
    QCOMPARE(g_initmenu.init(m_tmp->filePath("MENU.INP")), 0);
  }
};

void tst_variables::init() {
  m_tmp = std::make_unique<QTemporaryDir>();
  QVERIFY(m_tmp->isValid());
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  g_initmenu.remoteMode = false;
  g_initmenu.setvarTable.clear();
  loadMenu(menuText(-1, 1));
  g_initmenu.modJulDate = kMjd;
  g_initmenu.sessionChar = QStringLiteral("0");
  g_initmenu.sessionIds = QStringList{"???0"};
  g_initmenu.sessionStarts = QStringList{""};
}

// Clears the global fields that init and the tests fill, so a later test starts with no menu
// files, no setvar rows and no date.
void tst_variables::cleanup() {
  g_initmenu.clearMenuFiles();
  g_initmenu.setvarTable.clear();
  g_initmenu.sessionIds.clear();
  g_initmenu.sessionStarts.clear();
  g_initmenu.modJulDate = 0;
  g_initmenu.sessionChar.clear();
}

// Worked numbers: "$YD-1" steps from day 001 of 2024 back to day 365 of 2023, giving "23365"; 2024
// has 366 days, so "$YD+(366)" lands on 2025 day 001; "$S" is the day of year followed by the
// session character, "001"+"0", and "$YSS" puts the two-digit year in front, "24"+"0010"; "$WD-1"
// gives the Sunday of the same GPS week, day digit 0.
void tst_variables::timeTokensTakeTheirOwnOffsets_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  QTest::newRow("YMD_STR") << "$YMD_STR+0" << "2024 01 01";
  QTest::newRow("YMD_STR back over the year") << "$YMD_STR-1" << "2023 12 31";
  QTest::newRow("YSS") << "$YSS+0" << "240010";
  QTest::newRow("YSS next") << "$YSS+1" << "240020";
  QTest::newRow("YD") << "$YD+0" << "24001";
  QTest::newRow("YD back") << "$YD-1" << "23365";
  QTest::newRow("YD nine on") << "$YD+9" << "24010";
  QTest::newRow("YD twelve back") << "$YD-(12)" << "23354";
  QTest::newRow("YD a leap year on") << "$YD+(366)" << "25001";
  QTest::newRow("WD") << "$WD+0" << "22951";
  QTest::newRow("WD Sunday before") << "$WD-1" << "22950";
  QTest::newRow("JD") << "$JD+0" << "60310";
  QTest::newRow("JD ten back") << "$JD-(10)" << "60300";
  QTest::newRow("M") << "$M+0" << "2401";
  QTest::newRow("M back") << "$M-1" << "2312";
  QTest::newRow("W") << "$W+0" << "2295";
  QTest::newRow("W back") << "$W-2" << "2294";
  QTest::newRow("Y") << "$Y+0" << "2024";
  QTest::newRow("Y back") << "$Y-1" << "2023";
  QTest::newRow("S") << "$S+0" << "0010";
  QTest::newRow("S back") << "$S-1" << "3650";
  QTest::newRow("day of year") << "$+0" << "001";
  QTest::newRow("day of year back") << "$-1" << "365";
  QTest::newRow("day of year, parentheses") << "$+(31)" << "032";
  QTest::newRow("inside a path") << "x/$YSS+0/y" << "x/240010/y";
  // A day beyond the int range is no date: the token goes, as for any
  // session without a date.
  QTest::newRow("far on, beyond the dates") << "x/$JD+(2147483647)/$Y+(2147483647)/y" << "x///y";
  // 60310 + 99999999 = 100060309 still fits in an int, so the token is replaced.
  QTest::newRow("far on, still a date") << "$JD+(99999999)" << "100060309";
  // A sign and digit that does not follow a time token is not read as an offset, and "${HOME}" is
  // left for the environment step.
  QTest::newRow("sign-digit before the token") << "${HOME}/data-1/$YD+0" << "${HOME}/data-1/24001";
  QTest::newRow("sign-digit before, token back") << "data+2/$YD-1" << "data+2/23365";
  QTest::newRow("each token its offset") << "$YD+0_$S-1_$JD+(2)" << "24001_3650_60312";
  // Without an offset the token stays here, and resolveVariables later reads "$Y" in it as the
  // short year.
  QTest::newRow("token without offset") << "$YD" << "$YD";
  QTest::newRow("range left alone") << "$YD+-" << "$YD+-";
  QTest::newRow("not a time token") << "$(SITE)+1" << "$(SITE)+1";
}

// Besides the text, each row must log nothing and leave the session table as it was, since session
// "0" is in it (compare the unknown-session test).
void tst_variables::timeTokensTakeTheirOwnOffsets() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  t_warningCapture log;
  QString t = text;
  g_initmenu.replaceTimeVariables(t);
  QCOMPARE(t, expected);
  QCOMPARE(log.lines(), QStringList());
  QCOMPARE(g_initmenu.sessionIds, QStringList{"???0"});
}

// The offset passed in replaces the one written after the token, and the last argument is how much
// longer the written offset is than "+0".
void tst_variables::replaceTimeVariableTakesTheTokenOfHighestPriority() {
  // One call replaces one token: the first one of the highest priority.
  QString t = QStringLiteral("$S+0 $YD+0 $YD+0");
  // Offset 1 turns day 001 into 002; "$YD" is chosen over the earlier "$S", and only its first
  // occurrence is replaced.
  QVERIFY(g_initmenu.replaceTimeVariable(kMjd, QStringLiteral("0"), t, 1, 0));
  QCOMPARE(t, QStringLiteral("$S+0 24002 $YD+0"));
  // The parenthesised form is that much wider.
  t = QStringLiteral("a$JD-(10)b");
  // "-(10)" is five characters against the two of "+0", hence the extra width 3.
  QVERIFY(g_initmenu.replaceTimeVariable(kMjd, QStringLiteral("0"), t, -10, 3));
  QCOMPARE(t, QStringLiteral("a60300b"));
  t = QStringLiteral("no tokens");
  // Without a token the call returns false and leaves the text as it was.
  QVERIFY(!g_initmenu.replaceTimeVariable(kMjd, QStringLiteral("0"), t, 0, 0));
  QCOMPARE(t, QStringLiteral("no tokens"));
}

// A value that holds its own token is put in once and not expanded again, while a value holding a
// time token or a short variable is resolved, as "$YD+1" gives "24002".
void tst_variables::resolveVariables_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  QTest::newRow("short year, letter stays") << "$YD" << "24D";
  QTest::newRow("short date") << "$Y-$M-$D" << "24-01-01";
  QTest::newRow("job id") << "job$J" << "jobJ7";
  QTest::newRow("time token and short year") << "$YD+0/$Y" << "24001/24";
  QTest::newRow("server variables") << "$(SITE)/$X" << "zimm/xval";
  QTest::newRow("server variable without value") << "$(ODD)" << "$(ODD)";
  QTest::newRow("server value holds its token") << "$(SELF)$(SELF)" << "<$(SELF)><$(SELF)>";
  QTest::newRow("server value holds a time token") << "$(SV)" << "24002";
  QTest::newRow("user variables") << "$U/$(LONGNAME)" << "uval/long value words";
  QTest::newRow("user value holds its token") << "$(ME)" << "$(ME)+";
  QTest::newRow("user value holds a short variable") << "$(YV)" << "y24";
  QTest::newRow("server before user") << "$X" << "xval";
  QTest::newRow("unknown") << "$(UNKNOWN)" << "$(UNKNOWN)";
  QTest::newRow("environment left for later") << "${HOME}/$YD+0" << "${HOME}/24001";
  QTest::newRow("nothing to do") << "plain text" << "plain text";
}

void tst_variables::resolveVariables() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  t_warningCapture log;
  QString t = text;
  g_initmenu.resolveVariables(t);
  QCOMPARE(t, expected);
  QCOMPARE(log.lines(), QStringList());
}

// The key is the current session text, day of year 001 and character "0"; rows under "0" alone or
// another day are not used. The keys are applied in ascending QMap order, "@RUN@", "@SRV@", "AA",
// "BB", "LOOP", which is why AA's value BB is then replaced by BB's.
void tst_variables::perSessionVariablesAreKeyedBySessionText() {
  // The processing run stores them under day of year and session character.
  g_initmenu.setvarTable[QStringLiteral("0010")] = {
      {"@RUN@", "r1"}, {"AA", "BB"}, {"BB", "cc"}, {"LOOP", "xLOOPx"}, {"@SRV@", "$(SITE)"}};
  g_initmenu.setvarTable[QStringLiteral("0")] = {{"@RUN@", "by character alone"}};
  g_initmenu.setvarTable[QStringLiteral("0020")] = {{"@RUN@", "another day"}};
  const QMap<QString, QString> none;
  QCOMPARE(g_initmenu.sessionVariables(QStringLiteral("0030")), none);
  QCOMPARE(g_initmenu.currentSessionText(), QStringLiteral("0010"));

  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"run @RUN@", "run r1"},      // no "$" needed
      {"AA", "cc"},                 // names in ascending order, one after the other
      {"LOOP LOOP", "xLOOPx xLOOPx"},  // replaced once, resolution goes on behind
      {"@SRV@", "zimm"},            // server variables come after
  };
  for (const auto& c : cases) {
    QString t = QLatin1String(c.text);
    g_initmenu.resolveVariables(t);
    QCOMPARE(t, QLatin1String(c.expected));
  }

  // Another day has its own variables.
  g_initmenu.modJulDate = kMjd + 1;
  QString t = QStringLiteral("@RUN@");
  g_initmenu.resolveVariables(t);
  QCOMPARE(t, QStringLiteral("another day"));
  // Forty days on is day 041, giving "0410".
  g_initmenu.modJulDate = kMjd + 40;
  QCOMPARE(g_initmenu.currentSessionText(), QStringLiteral("0410"));
}

// A row with an empty name is skipped, so "$()" stays as written, while a name without a value
// resolves to an empty string.
void tst_variables::userVariableRowsWithoutName() {
  loadMenu("USERVAR 3\n  \"\" \"skipped\"\n  \"V\" \"vee\"\n  \"NOVALUE\"\n");
  QString t = QStringLiteral("$()/$V/$(NOVALUE)/");
  g_initmenu.resolveVariables(t);
  QCOMPARE(t, QStringLiteral("$()/vee//"));
}

void tst_variables::unknownSessionAddsAWildcardRowForItsCharacter() {
  g_initmenu.sessionChar = QStringLiteral("9");
  t_warningCapture log;
  QString t = QStringLiteral("$S+0");
  g_initmenu.replaceTimeVariables(t);
  // The session stands for the table's first row, whose character becomes
  // the configuration's; the row added is for the character asked for.
  QCOMPARE(t, QStringLiteral("0010"));
  QCOMPARE(log.lines(), QStringList{"Session 0019 not found in session table"});
  QCOMPARE(g_initmenu.sessionChar, QStringLiteral("0"));
  QCOMPARE(g_initmenu.sessionIds, (QStringList{"???0", "???9"}));
  QCOMPARE(g_initmenu.sessionStarts, (QStringList{"", ""}));
  // Reading MENU.INP back shows the SESSION_CHAR stored on disk after the call.
  const t_inpfile saved(m_tmp->filePath("MENU.INP"), -1, true);
  QCOMPARE(saved.keyValue(QStringLiteral("SESSION_CHAR")), QStringLiteral("0"));
}

// "~~" is read as the range "+-", expanded over VAR_MINUS..VAR_PLUS after the value is trimmed.
// Equal neighbours collapse: "$Y" over -1..1 gives 2023, 2024, 2024 and so two entries. With minus
// above plus the list is empty, and an offset past the int range drops the token, leaving "d"
// once.
void tst_variables::resolveToList_data() {
  QTest::addColumn<QString>("value");
  QTest::addColumn<bool>("resolve");
  QTest::addColumn<int>("varMinus");
  QTest::addColumn<int>("varPlus");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("range") << "  $YD~~  " << true << -1 << 1 << QStringList{"23365", "24001", "24002"};
  QTest::newRow("range written +-") << "$YD+-" << true << -1 << 1 << QStringList{"23365", "24001", "24002"};
  // Unresolved, the value is only trimmed and has "~~" written as "+-".
  QTest::newRow("not resolved") << " $YD~~ " << false << -1 << 1 << QStringList{"$YD+-"};
  QTest::newRow("not resolved, no token") << "a~~b" << false << -1 << 1 << QStringList{"a+-b"};
  QTest::newRow("empty") << "   " << true << -1 << 1 << QStringList{};
  QTest::newRow("empty range") << "$YD~~" << true << 1 << -1 << QStringList{};
  QTest::newRow("equal neighbours") << "$Y~~" << true << -1 << 1 << QStringList{"2023", "2024"};
  QTest::newRow("all equal") << "$Y~~" << true << 0 << 2 << QStringList{"2024"};
  QTest::newRow("other tokens keep their offset") << "$YD~~/$S+0" << true << -1 << 0
                                                  << QStringList{"23365/0010", "24001/0010"};
  QTest::newRow("every range token") << "$YD~~_$S~~" << true << -1 << 0
                                     << QStringList{"23365_3650", "24001_0010"};
  QTest::newRow("no range") << "$YD+1" << true << -1 << 1 << QStringList{"24002"};
  QTest::newRow("range ending at the end of the int range")
      << "d$JD~~" << true << 2147483646 << 2147483647 << QStringList{"d"};
  QTest::newRow("variables resolved") << "$(SITE)$Y~~" << true << 0 << 0 << QStringList{"zimm2024"};
}

// The menu is reloaded with this row's bounds, and the list starts non-empty to show that
// resolveToList replaces its contents.
void tst_variables::resolveToList() {
  QFETCH(QString, value);
  QFETCH(bool, resolve);
  QFETCH(int, varMinus);
  QFETCH(int, varPlus);
  QFETCH(QStringList, expected);
  loadMenu(menuText(varMinus, varPlus));
  QStringList out{"left over"};
  g_initmenu.resolveToList(value, out, resolve);
  QCOMPARE(out, expected);
}

// A name is reported for each time it occurs, an empty name for a lone "$" or "${}", and an
// opening brace without a closing one counts as mismatched.
void tst_variables::expandSystemVariables_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<QStringList>("undefined");  // names reported, in order
  QTest::addColumn<bool>("mismatched");
  QTest::newRow("two braced") << "${MENU_TV_A}/${MENU_TV_B}" << "x/longer value" << QStringList{} << false;
  QTest::newRow("one letter") << "$Q/y" << "q1/y" << QStringList{} << false;
  QTest::newRow("undefined") << "${MENU_TV_UNDEF}/z" << "${MENU_TV_UNDEF}/z" << QStringList{"MENU_TV_UNDEF"}
                             << false;
  QTest::newRow("undefined twice") << "${MENU_TV_UNDEF}${MENU_TV_UNDEF}/${MENU_TV_A}"
                                   << "${MENU_TV_UNDEF}${MENU_TV_UNDEF}/x"
                                   << QStringList{"MENU_TV_UNDEF", "MENU_TV_UNDEF"} << false;
  QTest::newRow("dollar at the end") << "end$" << "end$" << QStringList{""} << false;
  QTest::newRow("empty braces") << "${}" << "${}" << QStringList{""} << false;
  QTest::newRow("value holds its own token") << "${MENU_TV_SELF}!" << "${MENU_TV_SELF}!" << QStringList{}
                                             << false;
  QTest::newRow("value not expanded again") << "${MENU_TV_DOLLAR}" << "$Q" << QStringList{} << false;
  QTest::newRow("no variables") << "plain" << "plain" << QStringList{} << false;
  QTest::newRow("mismatched") << "${MENU_TV_A}/${OPEN/$Q" << "x/${OPEN/$Q" << QStringList{} << true;
  QTest::newRow("undefined, then mismatched") << "${MENU_TV_UNDEF}/${OPEN" << "${MENU_TV_UNDEF}/${OPEN"
                                              << QStringList{"MENU_TV_UNDEF"} << true;
}

// Each row runs twice against the same environment: without the report pointer, and with it.
void tst_variables::expandSystemVariables() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  QFETCH(QStringList, undefined);
  QFETCH(bool, mismatched);
  qputenv("MENU_TV_A", "x");
  qputenv("MENU_TV_B", "longer value");
  qputenv("Q", "q1");
  qputenv("MENU_TV_SELF", "${MENU_TV_SELF}");
  qputenv("MENU_TV_DOLLAR", "$Q");
  qunsetenv("MENU_TV_UNDEF");
  // The mismatch message carries the whole input text.
  const QString mismatch = QStringLiteral("Mismatched Parentheses in\n") + text;

  // Without the flag every undefined name is a message.
  {
    t_warningCapture log;
    QCOMPARE(::expandSystemVariables(text), expected);
    QStringList messages;
    for (const QString& n : undefined) messages.append(QStringLiteral("System Variable not Defined:\n$") + n);
    if (mismatched) messages.append(mismatch);
    QCOMPARE(log.lines(), messages);
  }
  // With it the flag tells, and only the mismatch is a message.
  {
    t_warningCapture log;
    // Starting from 7 shows that the call writes 0 or 1 into the flag.
    int report = 7;
    QCOMPARE(::expandSystemVariables(text, &report), expected);
    QCOMPARE(report, undefined.isEmpty() ? 0 : 1);
    QCOMPARE(log.lines(), mismatched ? QStringList{mismatch} : QStringList{});
  }
  // The variables are unset so later rows and tests see only what they set.
  for (const char* n : {"MENU_TV_A", "MENU_TV_B", "Q", "MENU_TV_SELF", "MENU_TV_DOLLAR"}) qunsetenv(n);
}

// A value that holds what looks like a variable is expanded once: the file
// is written back where it was read from, not where "$H" would lead.
void tst_variables::savedFileKeepsItsExpandedName() {
  // The directory name holds a literal "$H" and H is set to "x", with an "axb" directory made as
  // well, so a second expansion would have somewhere real to write to.
  const QString dir = m_tmp->filePath(QStringLiteral("a$Hb"));
  qputenv("MENU_TV_DIR", QFile::encodeName(dir));
  qputenv("H", "x");
  writeFile(dir + QStringLiteral("/X.INP"), "NAME 1  \"value\"\n\n");
  QVERIFY(QDir().mkpath(m_tmp->filePath(QStringLiteral("axb"))));
  {
    t_inpfile file(QStringLiteral("${MENU_TV_DIR}/X.INP"), -1, true);
    QCOMPARE(file.fileName(), dir + QStringLiteral("/X.INP"));
    QVERIFY(file.saveToInpOut());
  }
  QVERIFY(testutil::readFile(dir + QStringLiteral("/X.INP")).contains("NAME 1  \"value\""));
  // Nothing may appear under the "axb" path that a second expansion of "$H" would lead to.
  QVERIFY(!QFileInfo::exists(m_tmp->filePath(QStringLiteral("axb/X.INP"))));
  qunsetenv("MENU_TV_DIR");
  qunsetenv("H");
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_variables)
#include "tst_variables.moc"
