// The session table and sessions: reading the table (and the standard one
// in its place), sessions moved by offsets in wildcard and fixed tables,
// unknown sessions, short rows, and the statistics text of a session.

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>

#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/mjd.h"
#include "core/session.h"
#include "testutil.h"

using testutil::writeFile;

namespace {

// Writes both lists straight into the global configuration, so every query made afterwards reads
// them. The lists may differ in length, and shortIdsAndRowsStayInRange relies on that.
void setTable(const QStringList& ids, const QStringList& starts) {
  g_initmenu.sessionIds = ids;
  g_initmenu.sessionStarts = starts;
}

// Every date text of a session at an offset, in one line.
QString texts(const t_session& s, int offset = 0) {
  // This order fixes the column order of every expected string below, for example
  // 2024|24|01|01|001|0|0010|60310|2295|1. A blank text keeps its width, so a session without a
  // date reads as runs of spaces between the bars.
  return QStringList{s.yearString4(offset), s.yearString2(offset), s.monthString(offset),
                     s.dayString(offset),   s.doyString(offset),   s.sessionChar(offset),
                     s.doySessionString(offset), s.mjdString(offset), s.gpsWeekString(offset),
                     s.weekDayString(offset)}
      .join(QLatin1Char('|'));
}

// Compared verbatim with the captured warnings, both for an offset that leaves a fixed table and
// for a session asked for when there is no table at all.
const QString kOutOfRange = QStringLiteral("Session offset out of session table range");

}  // namespace

// init and cleanup reset the one global g_initmenu around every test function. Each test must set
// its own table and session character rather than rely on an earlier test.
class tst_session : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Gives each test a fresh temporary directory and a freshly loaded menu whose SESSION_CHAR is
  // "0". It then empties the session table, so each test builds exactly the table it needs.
  void init();
  // Turns savesMenuFiles back on, because unknownSessionOfAWindowLessFormIsNotSaved switches it
  // off. It also clears the table and the session character so none of them reaches the next test.
  void cleanup();

  void readSessionTable_data();
  void readSessionTable();
  void oneRowWildcardTable_data();
  void oneRowWildcardTable();
  void twoRowWildcardTable_data();
  void twoRowWildcardTable();
  void queriesMoveFromTheSession();
  void fixedTable_data();
  void fixedTable();
  void unknownSessionStandsForTheFirstRow();
  void unknownSessionOfAWindowLessFormIsNotSaved();
  void unknownSessionKeepsTheCharacterOfAShortFirstRow_data();
  void unknownSessionKeepsTheCharacterOfAShortFirstRow();
  void startEpochThatIsNoDateFailsTheSession_data();
  void startEpochThatIsNoDateFailsTheSession();
  void shortIdsAndRowsStayInRange();
  void datesBeyondTheIntRangeAreNoDates_data();
  void datesBeyondTheIntRangeAreNoDates();
  void offsetsAtTheEndsOfTheIntRange_data();
  void offsetsAtTheEndsOfTheIntRange();
  void statisticsText();
  void statisticsDurationWrapsAfterADay();
  void statisticsHoldHugeTimesInRange_data();
  void statisticsHoldHugeTimesInRange();

 private:
  // Recreated in init, so MENU.INP and SESSIONS.SES of one test never survive into the next.
  // Replacing the pointer deletes the previous directory.
  std::unique_ptr<QTemporaryDir> m_tmp;
  QString menuName() const { return m_tmp->filePath("MENU.INP"); }
  // The @T@ placeholder becomes the encoded temporary path, so both input paths point into this
  // test's directory. The extra bytes are appended after SESSION_CHAR, and init must report 0 for
  // the menu to count as loaded.
  void loadMenu(const QByteArray& extra) {
    QByteArray t = "PTH_INP 1  \"@T@/\"\n\nPTH_INP_OUT 1  \"@T@/\"\n\nSESSION_CHAR 1  \"0\"\n\n" + extra;
    t.replace("@T@", QFile::encodeName(m_tmp->path()));
    writeFile(menuName(), t);
    QCOMPARE(g_initmenu.init(menuName()), 0);
  }
};

void tst_session::init() {
  m_tmp = std::make_unique<QTemporaryDir>();
  QVERIFY(m_tmp->isValid());
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  g_initmenu.remoteMode = false;
  loadMenu(QByteArray());
  g_initmenu.sessionChar = QStringLiteral("0");
  setTable({}, {});
}

void tst_session::cleanup() {
  g_initmenu.savesMenuFiles = true;
  g_initmenu.clearMenuFiles();
  setTable({}, {});
  g_initmenu.sessionChar.clear();
}

void tst_session::readSessionTable_data() {
  QTest::addColumn<QByteArray>("menuKey");  // the SESSION_TABLE block, "@F@" the table file
  QTest::addColumn<QByteArray>("table");    // content of the table file; null: no file
  QTest::addColumn<int>("result");
  QTest::addColumn<QStringList>("ids");
  QTest::addColumn<QStringList>("starts");
  QTest::addColumn<QStringList>("messages");
  const QByteArray key = "SESSION_TABLE 1  \"@F@\"\n";
  const QString standard = QStringLiteral("Using standard session definition");
  constexpr int kRead = t_initmenu::kSessionTableRead;
  constexpr int kStandard = t_initmenu::kStandardSessionTable;
  // The "## widget" line is not taken as a row, and each wildcard row gets an empty start.
  QTest::newRow("wildcard") << key << QByteArray("LIST_OF_SESSIONS -1 2\n  ???A\n  ???B\n  ## widget = uniline\n")
                            << kRead << QStringList{"???A", "???B"} << QStringList{"", ""} << QStringList{};
  QTest::newRow("fixed") << key
                         << QByteArray("! fixed sessions\n\nLIST_OF_SESSIONS -1 2\n"
                                       "  1230 2024 05 02 00 00 00\n  1231 2024 05 02 12 00 00\n")
                         << kRead << QStringList{"1230", "1231"}
                         << QStringList{"2024 05 02 00 00 00", "2024 05 02 12 00 00"} << QStringList{};
  QTest::newRow("mixture") << key << QByteArray("LIST_OF_SESSIONS -1 2\n  ???A\n  1230 2024 05 02\n")
                           << kRead << QStringList{"???A", "1230"} << QStringList{"", "2024 05 02"}
                           << QStringList{"Mixture of wildcard session definitions and\nfixed sessions in @F@"};
  QTest::newRow("row of one field") << key << QByteArray("LIST_OF_SESSIONS -1 2\n  1230\n  1231 2024 05 02\n")
                                    << kRead << QStringList{"1230", "1231"} << QStringList{"", "2024 05 02"}
                                    << QStringList{};
  QTest::newRow("empty list") << key << QByteArray("LIST_OF_SESSIONS -1 2\n  ## widget = uniline\n") << kStandard
                              << QStringList{"???0"} << QStringList{""} << QStringList{standard};
  QTest::newRow("empty list without widget") << key << QByteArray("LIST_OF_SESSIONS -1 2\n") << kStandard
                                             << QStringList{"???0"} << QStringList{""} << QStringList{standard};
  QTest::newRow("empty list form") << key << QByteArray("LIST_OF_SESSIONS 0\n") << kStandard << QStringList{"???0"}
                                   << QStringList{""} << QStringList{standard};
  QTest::newRow("no list") << key << QByteArray("OTHER 1  \"x\"\n") << kStandard << QStringList{"???0"}
                           << QStringList{""} << QStringList{standard};
  // A null table means no file is written, so opening fails and two messages come, the open error
  // first.
  QTest::newRow("unreadable") << key << QByteArray() << kStandard << QStringList{"???0"} << QStringList{""}
                              << QStringList{"Cannot open INP file @F@", standard};
  // The file content is never read here, since the name is empty or the key is missing.
  QTest::newRow("empty name") << QByteArray("SESSION_TABLE 1  \"\"\n") << QByteArray("unused") << kStandard
                              << QStringList{"???0"} << QStringList{""} << QStringList{};
  QTest::newRow("no key") << QByteArray() << QByteArray("unused") << kStandard << QStringList{"???0"}
                          << QStringList{""} << QStringList{};
}

// The table file is written only for non-null content, the path is put into the menu key, and the
// menu is reloaded before reading.
void tst_session::readSessionTable() {
  QFETCH(QByteArray, menuKey);
  QFETCH(QByteArray, table);
  QFETCH(int, result);
  QFETCH(QStringList, ids);
  QFETCH(QStringList, starts);
  QFETCH(QStringList, messages);
  const QString file = m_tmp->filePath("SESSIONS.SES");
  if (!table.isNull()) writeFile(file, table);
  menuKey.replace("@F@", QFile::encodeName(file));
  loadMenu(menuKey);
  // Stale lists show that every outcome, the fallback included, overwrites both lists instead of
  // keeping earlier content.
  setTable({"stale"}, {"stale"});
  t_warningCapture log;
  QCOMPARE(g_initmenu.readSessionTable(), result);
  QCOMPARE(g_initmenu.sessionIds, ids);
  QCOMPARE(g_initmenu.sessionStarts, starts);
  // The file path is only known at run time, so the placeholder in the expected messages is filled
  // in here.
  for (QString& m : messages) m.replace(QStringLiteral("@F@"), file);
  QCOMPARE(log.lines(), messages);
}

// With one row, each step of the offset is a whole day. Day 001 of 2024 is MJD 60310, and -1 gives
// 2023-12-31, doy 365, MJD 60309. Going 365 days back lands on 2023-01-01, since 2023 has 365
// days, and 366 back on 2022-12-31. The week day counts from Sunday: 60309 is day 0 of week 2295.
void tst_session::oneRowWildcardTable_data() {
  QTest::addColumn<int>("offset");
  QTest::addColumn<QString>("expected");
  // year4|year2|month|day|doy|char|doy+char|mjd|week|weekday
  QTest::newRow("same day") << 0 << "2024|24|01|01|001|0|0010|60310|2295|1";
  QTest::newRow("next day") << 1 << "2024|24|01|02|002|0|0020|60311|2295|2";
  QTest::newRow("day before, year before") << -1 << "2023|23|12|31|365|0|3650|60309|2295|0";
  QTest::newRow("a year back") << -365 << "2023|23|01|01|001|0|0010|59945|2243|0";
  QTest::newRow("one more") << -366 << "2022|22|12|31|365|0|3650|59944|2242|6";
}

void tst_session::oneRowWildcardTable() {
  QFETCH(int, offset);
  QFETCH(QString, expected);
  setTable({"???0"}, {""});
  t_warningCapture log;
  // The id is the day of year followed by the session character: "0010" is doy 001, character 0.
  const t_session s(QStringLiteral("2024"), QStringLiteral("0010"), offset);
  QVERIFY(s.found);
  QVERIFY(s.wildcard);
  QCOMPARE(s.index, 0);
  QCOMPARE(texts(s), expected);
  QCOMPARE(log.lines(), QStringList());
}

// The offset steps through the rows first and carries whole days when it passes either end. B + 1
// gives row 2, which wraps to row 0 of the next day: 002 A. A - 3 gives row -3, that is two days
// back at row 1: 2023 day 364, B. B - 5 gives -4, two days back at row 0.
void tst_session::twoRowWildcardTable_data() {
  QTest::addColumn<QString>("id");
  QTest::addColumn<int>("offset");
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("expected");  // year4|doy|char|mjd
  QTest::newRow("A") << "001A" << 0 << 0 << "2024|001|A|60310";
  QTest::newRow("B") << "001B" << 0 << 1 << "2024|001|B|60310";
  QTest::newRow("A +1") << "001A" << 1 << 1 << "2024|001|B|60310";
  QTest::newRow("B +1: next day, A") << "001B" << 1 << 0 << "2024|002|A|60311";
  QTest::newRow("A -1: day before, B") << "001A" << -1 << 1 << "2023|365|B|60309";
  QTest::newRow("B -2: day before, B") << "001B" << -2 << 1 << "2023|365|B|60309";
  QTest::newRow("A +3") << "001A" << 3 << 1 << "2024|002|B|60311";
  QTest::newRow("A -3") << "001A" << -3 << 1 << "2023|364|B|60308";
  QTest::newRow("B -5") << "001B" << -5 << 0 << "2023|364|A|60308";
}

void tst_session::twoRowWildcardTable() {
  QFETCH(QString, id);
  QFETCH(int, offset);
  QFETCH(int, index);
  QFETCH(QString, expected);
  setTable({"???A", "???B"}, {"", ""});
  const t_session s(QStringLiteral("2024"), id, offset);
  QVERIFY(s.found);
  QCOMPARE(s.index, index);
  QCOMPARE(QStringList({s.yearString4(), s.doyString(), s.sessionChar(), s.mjdString()}).join(QLatin1Char('|')),
           expected);
  // doySessionString must always equal the day of year followed by the session character.
  QCOMPARE(s.doySessionString(), s.doyString() + s.sessionChar());
}

// The offset given to each query moves from the session itself, so one const object serves every
// case. From B (row 1) in three rows, -2 gives row -1, the day before at C. -4 gives -3, the day
// before at A. -5 gives -4, two days back at C: 2023 day 364.
void tst_session::queriesMoveFromTheSession() {
  setTable({"???A", "???B", "???C"}, {"", "", ""});
  const t_session s(QStringLiteral("2024"), QStringLiteral("001B"), 0);
  struct {
    int offset;
    const char* expected;  // year4|doy|char
  } cases[] = {{0, "2024|001|B"},  {1, "2024|001|C"},  {2, "2024|002|A"},  {4, "2024|002|C"},
               {-1, "2024|001|A"}, {-2, "2023|365|C"}, {-4, "2023|365|A"}, {-5, "2023|364|C"}};
  for (const auto& c : cases) {
    QCOMPARE(QStringList({s.yearString4(c.offset), s.doyString(c.offset), s.sessionChar(c.offset)})
                 .join(QLatin1Char('|')),
             QLatin1String(c.expected));
  }
  // dateOfOffset returns 0 on success and fills in the day of that row: two rows back from 001B is
  // 2023-12-31, MJD 60309.
  t_mjd date;
  QCOMPARE(s.dateOfOffset(-2, date), 0);
  QCOMPARE(date.mjd(), 60309.0);
}

// In a fixed table the offset steps rows without wrapping, and each row's date comes from its own
// start epoch. "first +1" is row 1, 2024-05-02 12:00, so it is still day 123 with character 1. MJD
// 60432 is printed without the half day. Row 2's "2024 1 1.75" lands on 2024-01-01 with the
// character 0 of its id. "2024 05" has no day, so its texts are blank except the character, yet no
// warning comes.
void tst_session::fixedTable_data() {
  QTest::addColumn<QString>("id");
  QTest::addColumn<int>("offset");
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<bool>("outOfRange");
  // Every column is blank here, the session character included, as for a session outside the
  // table.
  const QString blank = QStringLiteral("    |  |  |  |   | |    |     |    | ");
  QTest::newRow("first") << "1230" << 0 << 0 << "2024|24|05|02|123|0|1230|60432|2312|4" << false;
  QTest::newRow("first +1") << "1230" << 1 << 1 << "2024|24|05|02|123|1|1231|60432|2312|4" << false;
  // The date comes from the start epoch, whatever the id says.
  QTest::newRow("second +1") << "1231" << 1 << 2 << "2024|24|01|01|001|0|0010|60310|2295|1" << false;
  QTest::newRow("only two numbers") << "1240" << 0 << 3 << QStringLiteral("    |  |  |  |   |0|    |     |    | ")
                                    << false;
  QTest::newRow("last +1") << "1240" << 1 << -1 << blank << true;
  QTest::newRow("first -1") << "1230" << -1 << -1 << blank << true;
}

void tst_session::fixedTable() {
  QFETCH(QString, id);
  QFETCH(int, offset);
  QFETCH(int, index);
  QFETCH(QString, expected);
  QFETCH(bool, outOfRange);
  setTable({"1230", "1231", "5550", "1240"},
           {"2024 05 02 00 00 00", "2024 05 02 12 00 00", "2024 1 1.75", "2024 05"});
  t_warningCapture log;
  const t_session s(QStringLiteral("2024"), id, offset);
  QVERIFY(s.found);
  QVERIFY(!s.wildcard);
  // A fixed session keeps mjd at 0.0. Only wildcard sessions fill it, as
  // offsetsAtTheEndsOfTheIntRange checks.
  QCOMPARE(s.mjd, 0.0);
  QCOMPARE(s.index, index);
  QCOMPARE(texts(s), expected);
  QCOMPARE(log.lines(), outOfRange ? QStringList{kOutOfRange} : QStringList{});
  t_mjd date;
  // Beyond the out-of-range rows, dateOfOffset also fails for the row whose start has only two
  // numbers.
  QCOMPARE(s.dateOfOffset(0, date), outOfRange || id == QLatin1String("1240") ? 1 : 0);
}

// An unknown id warns, clears found and uses row 0 with the requested day, ignoring the offset of
// 5: 001|A. The global session character becomes row 0's fourth character, and it is written to
// the menu file, which is read back here.
void tst_session::unknownSessionStandsForTheFirstRow() {
  setTable({"???A", "???B"}, {"", ""});
  g_initmenu.sessionChar = QStringLiteral("Z");
  t_warningCapture log;
  const t_session s(QStringLiteral("2024"), QStringLiteral("001Z"), 5);
  QCOMPARE(log.lines(), QStringList{"Session 001Z not found in session table"});
  QVERIFY(!s.found);
  QCOMPARE(s.index, 0);  // the offset is not applied
  QCOMPARE(QStringList({s.doyString(), s.sessionChar()}).join(QLatin1Char('|')), QStringLiteral("001|A"));
  QCOMPARE(g_initmenu.sessionChar, QStringLiteral("A"));
  const t_inpfile saved(menuName(), -1, true);
  QCOMPARE(saved.keyValue(QStringLiteral("SESSION_CHAR")), QStringLiteral("A"));

  // In a fixed table as well.
  setTable({"1230", "1231"}, {"2024 05 02", "2024 05 03"});
  log.clear();
  // In the fixed table, row 0's start gives day 123, and its id "1230" gives the session character
  // "0".
  const t_session f(QStringLiteral("2024"), QStringLiteral("9991"), 1);
  QCOMPARE(log.lines(), QStringList{"Session 9991 not found in session table"});
  QCOMPARE(f.index, 0);
  QCOMPARE(f.doyString(), QStringLiteral("123"));
  QCOMPARE(g_initmenu.sessionChar, QStringLiteral("0"));
}

// Without windows the stand-in session holds in memory only: the menu file
// keeps its bytes.
void tst_session::unknownSessionOfAWindowLessFormIsNotSaved() {
  // The bytes are taken before saving is switched off. The in-memory key then changes to "A",
  // while the file must stay byte for byte the same.
  const QByteArray before = testutil::readFile(menuName());
  g_initmenu.savesMenuFiles = false;
  setTable({"???A", "???B"}, {"", ""});
  g_initmenu.sessionChar = QStringLiteral("Z");
  t_warningCapture log;
  const t_session s(QStringLiteral("2024"), QStringLiteral("001Z"), 0);
  QCOMPARE(log.lines(), QStringList{"Session 001Z not found in session table"});
  QCOMPARE(s.index, 0);
  QCOMPARE(g_initmenu.sessionChar, QStringLiteral("A"));
  QCOMPARE(g_initmenu.keyValue(QStringLiteral("SESSION_CHAR")), QStringLiteral("A"));
  QCOMPARE(testutil::readFile(menuName()), before);
}

// The first row has no session character to give: the configuration keeps
// its own, in memory and in the menu file.
void tst_session::unknownSessionKeepsTheCharacterOfAShortFirstRow_data() {
  QTest::addColumn<QStringList>("ids");
  // The first row offers no usable character in each case: too short, no fourth character, or a
  // blank fourth character. So "0" from the menu remains.
  QTest::newRow("id of two characters") << QStringList{"12", "???A"};
  QTest::newRow("wildcard without character") << QStringList{"???", "???A"};
  QTest::newRow("blank fourth character") << QStringList{"123 ", "1231"};
}

void tst_session::unknownSessionKeepsTheCharacterOfAShortFirstRow() {
  QFETCH(QStringList, ids);
  // One empty start per id, so the starts list is as long as the ids list.
  setTable(ids, QStringList(ids.size(), QString()));
  t_warningCapture log;
  const t_session s(QStringLiteral("2024"), QStringLiteral("001Z"), 0);
  QCOMPARE(log.lines(), QStringList{"Session 001Z not found in session table"});
  QVERIFY(!s.found);
  QCOMPARE(g_initmenu.sessionChar, QStringLiteral("0"));
  const t_inpfile saved(menuName(), -1, true);
  QCOMPARE(saved.keyValue(QStringLiteral("SESSION_CHAR")), QStringLiteral("0"));

  // Nor does the setter take a blank from anyone else.
  g_initmenu.setSessionChar(QStringLiteral("  "));
  g_initmenu.setSessionChar(QString());
  QCOMPARE(g_initmenu.sessionChar, QStringLiteral("0"));
  QCOMPARE(t_inpfile(menuName(), -1, true).keyValue(QStringLiteral("SESSION_CHAR")), QStringLiteral("0"));
  // For " AB " the menu file receives "B": the blanks are dropped and one character, here the
  // last, is kept. Only the file value is checked for this call.
  g_initmenu.setSessionChar(QStringLiteral(" AB "));
  QCOMPARE(t_inpfile(menuName(), -1, true).keyValue(QStringLiteral("SESSION_CHAR")), QStringLiteral("B"));
}

// A start epoch is a date or the session fails, with a message and
// nothing but blanks for its texts; the other rows keep their dates.
void tst_session::startEpochThatIsNoDateFailsTheSession_data() {
  // Rejected starts include a month outside 1..12, a day beyond its month or below 1, year 0 or
  // five digits, a fractional year, and a trailing letter. A fractional day inside its month is
  // accepted, and words after the third number are ignored.
  QTest::addColumn<QString>("epoch");
  QTest::addColumn<bool>("valid");
  QTest::newRow("words") << "year month day" << false;
  QTest::newRow("month 13") << "2024 13 02" << false;
  QTest::newRow("month 0") << "2024 0 02" << false;
  QTest::newRow("day 40") << "2024 05 40" << false;
  QTest::newRow("day 0.5") << "2024 05 0.5" << false;
  QTest::newRow("30 February") << "2024 02 30" << false;
  QTest::newRow("29 February of a common year") << "2023 02 29" << false;
  QTest::newRow("year 0") << "0 05 02" << false;
  QTest::newRow("year of five digits") << "20245 05 02" << false;
  QTest::newRow("year with a fraction") << "2024.5 05 02" << false;
  QTest::newRow("day with a letter") << "2024 05 02x" << false;
  QTest::newRow("29 February of a leap year, with a fraction") << "2024 02 29.75" << true;
  QTest::newRow("last moment of a month") << "2024 04 30.999" << true;
  QTest::newRow("further words are not read") << "2024 05 02 noon sharp" << true;
}

// A valid start gives index 0 and no warning. A broken one gives index -1, blank texts and one
// warning that quotes the epoch as written.
void tst_session::startEpochThatIsNoDateFailsTheSession() {
  QFETCH(QString, epoch);
  QFETCH(bool, valid);
  setTable({"1230", "1231"}, {epoch, "2024 05 03"});
  t_warningCapture log;
  const t_session s(QStringLiteral("2024"), QStringLiteral("1230"), 0);
  QVERIFY(s.found);
  QCOMPARE(s.isValid(), valid);
  t_mjd date;
  QCOMPARE(s.dateOfOffset(0, date), valid ? 0 : 1);
  if (valid) {
    QCOMPARE(s.index, 0);
    QCOMPARE(log.lines(), QStringList());
  } else {
    QCOMPARE(s.index, -1);
    QCOMPARE(texts(s), QStringLiteral("    |  |  |  |   | |    |     |    | "));
    QCOMPARE(log.lines(),
             QStringList{"Session 1230: start epoch \"" + epoch + "\" in session table is no date"});
  }

  // Seen from the next row, the broken one is no date either, and the
  // next row's own date stands.
  log.clear();
  // Building a session on a good row gives no warning about the broken row, and that row keeps its
  // own date: 2024-05-03 is day 124.
  const t_session next(QStringLiteral("2024"), QStringLiteral("1231"), 0);
  QVERIFY(next.isValid());
  QCOMPARE(next.doyString(), QStringLiteral("124"));
  QCOMPARE(next.dateOfOffset(-1, date), valid ? 0 : 1);
  if (!valid) QCOMPARE(next.doyString(-1), QStringLiteral("   "));
  QCOMPARE(log.lines(), QStringList());

  // The same for the session at an offset that lands on the broken row.
  const t_session moved(QStringLiteral("2024"), QStringLiteral("1231"), -1);
  QCOMPARE(moved.isValid(), valid);
}

// The first part checks only that the index stays within -1..2 and that texts at offsets 0, +7 and
// -7 can be produced with ids shorter than four characters.
void tst_session::shortIdsAndRowsStayInRange() {
  t_warningCapture log;
  // Ids shorter than four characters, in the table and asked for.
  setTable({"??", "???", "1"}, {"", ""});
  const t_session a(QStringLiteral("2024"), QStringLiteral("12"), 1);
  QVERIFY(a.index >= -1 && a.index < 3);
  texts(a, 0);
  texts(a, 7);
  texts(a, -7);

  // Fewer start epochs than ids.
  setTable({"1230", "1231"}, {"2024 05 02"});
  // Row 1 has no start, so its day is blank, while one row back reaches row 0's 2024-05-02, day
  // 123.
  const t_session b(QStringLiteral("2024"), QStringLiteral("1231"), 0);
  QCOMPARE(b.index, 1);
  QCOMPARE(b.doyString(), QStringLiteral("   "));
  QCOMPARE(b.doyString(-1), QStringLiteral("123"));

  // No table at all.
  setTable({}, {});
  log.clear();
  // Without a table, the not-found warning is followed by the out-of-range warning, and the index
  // is -1.
  const t_session c(QStringLiteral("2024"), QStringLiteral("0010"), 0);
  QCOMPARE(c.index, -1);
  QCOMPARE(texts(c), QStringLiteral("    |  |  |  |   | |    |     |    | "));
  QCOMPARE(log.lines(), (QStringList{"Session 0010 not found in session table", kOutOfRange}));

  // A session kept over a reload that shortened the table.
  setTable({"1230", "1231", "1232"}, {"2024 05 02", "2024 05 03", "2024 05 04"});
  const t_session d(QStringLiteral("2024"), QStringLiteral("1232"), 0);
  QCOMPARE(d.doyString(), QStringLiteral("125"));
  // Queries read the current global table, not a copy taken at construction. Row 2 no longer
  // exists, so its texts are blank, yet -2 from it still reaches row 0.
  setTable({"1230"}, {"2024 05 02"});
  QCOMPARE(texts(d), QStringLiteral("    |  |  |  |   | |    |     |    | "));
  QCOMPARE(d.doyString(-2), QStringLiteral("123"));
}

// A day number that is no int (no number, or far out) is no date: its
// texts are blanks, as for a session outside a fixed table.
// A fixed session whose own start epoch is no date fails (index -1).
void tst_session::datesBeyondTheIntRangeAreNoDates_data() {
  // NaN, infinite and 1e300 days, and a year at INT_MAX, each make the fixed row fail with index
  // -1. The wildcard row keeps index 0, but INT_MAX days added to MJD 60310 exceed the int range,
  // so it has no date.
  QTest::addColumn<QStringList>("ids");
  QTest::addColumn<QStringList>("starts");
  QTest::addColumn<int>("offset");
  QTest::addColumn<int>("index");
  QTest::newRow("start day of no number") << QStringList{"1230"} << QStringList{"2024 1 nan"} << 0 << -1;
  QTest::newRow("start day infinite") << QStringList{"1230"} << QStringList{"2024 1 inf"} << 0 << -1;
  QTest::newRow("start day far out") << QStringList{"1230"} << QStringList{"2024 1 1e300"} << 0 << -1;
  QTest::newRow("start year at the end of the int range")
      << QStringList{"1230"} << QStringList{"2147483647 1 1"} << 0 << -1;
  QTest::newRow("wildcard day moved beyond the int range") << QStringList{"???0"} << QStringList{""}
                                                           << std::numeric_limits<int>::max() << 0;
}

void tst_session::datesBeyondTheIntRangeAreNoDates() {
  QFETCH(QStringList, ids);
  QFETCH(QStringList, starts);
  QFETCH(int, offset);
  setTable(ids, starts);
  // Wildcard tables are asked for day 001 with character 0, and fixed tables for their own first
  // id.
  const QString id = ids.first().startsWith(QLatin1String("???")) ? QStringLiteral("0010") : ids.first();
  const t_session s(QStringLiteral("2024"), id, offset);
  QTEST(s.index, "index");
  t_mjd date;
  QCOMPARE(s.dateOfOffset(0, date), 1);
  // The character column is compared with whatever sessionChar() returns, so only the date columns
  // are required to be blank.
  const QString c = s.sessionChar();
  QCOMPARE(texts(s), QStringLiteral("    |  |  |  |   |%1|    |     |    | ").arg(c));
}

// Row + offset is no int there: the row is counted round the table at once,
// and the day moves by whole table lengths.
void tst_session::offsetsAtTheEndsOfTheIntRange_data() {
  QTest::addColumn<QString>("id");
  QTest::addColumn<int>("offset");
  QTest::addColumn<int>("index");
  QTest::addColumn<double>("mjd");
  const int max = std::numeric_limits<int>::max();
  const int min = std::numeric_limits<int>::min();
  // 2^31 - 1 = 3 * 715827882 + 1, and -2^31 = 3 * -715827883 + 1.
  QTest::newRow("C + max") << "001C" << max << 0 << 60310.0 + 715827883;
  QTest::newRow("A + max") << "001A" << max << 1 << 60310.0 + 715827882;
  QTest::newRow("A + min") << "001A" << min << 1 << 60310.0 - 715827883;
  QTest::newRow("C + min") << "001C" << min << 0 << 60310.0 - 715827882;
}

void tst_session::offsetsAtTheEndsOfTheIntRange() {
  QFETCH(QString, id);
  QFETCH(int, offset);
  QFETCH(int, index);
  QFETCH(double, mjd);
  setTable({"???A", "???B", "???C"}, {"", "", ""});
  t_warningCapture log;
  // No warning is expected even at these extremes.
  const t_session s(QStringLiteral("2024"), id, offset);
  QCOMPARE(s.index, index);
  QCOMPARE(s.mjd, mjd);
  // s.mjd holds the whole day number. The session character is the row's letter, and offset -1 is
  // the row before, taken cyclically as (index + 2) % 3.
  QCOMPARE(s.sessionChar(), QString(QLatin1Char("ABC"[index])));
  QCOMPARE(s.mjdString(), QString::number(qint64(mjd)));
  QCOMPARE(s.sessionChar(-1), QString(QLatin1Char("ABC"[(index + 2) % 3])));
  QCOMPARE(log.lines(), QStringList());
}

// Start and end are 3725 s apart, printed as 01:02:05. The sums are truncated: CPU 100.7 + 200.1 +
// 50 = 350.8 prints 350, delay 0.9 + 0.9 + 0.5 prints 2, and queue 6.5 prints 6. After them come
// main, sub, ok, error and rerun counts: 2 1 2 1 1.
void tst_session::statisticsText() {
  setTable({"???0"}, {""});
  t_session s(QStringLiteral("2024"), QStringLiteral("0010"), 0);
  s.statistics_.start = QDateTime(QDate(2024, 1, 1), QTime(8, 5, 3));
  s.statistics_.end = s.statistics_.start.addSecs(3725);

  t_scriptFigures a;
  a.taskId = QStringLiteral("PPP");
  a.pid = QStringLiteral("001");
  a.subPid = QStringLiteral("000");
  a.cpu = 100.7;
  a.pgm = 60.2;
  a.aux = 40.5;
  a.delay = 0.9;
  a.queue = 5.5;
  t_scriptFigures b;
  b.taskId = QStringLiteral("QQQ");
  b.pid = QStringLiteral("002");
  b.subPid = QStringLiteral("001");
  b.rerunCount = 2;
  b.cpu = 200.1;
  b.pgm = 30;
  b.aux = 170.1;
  b.delay = 0.9;  // a tie keeps the earlier job
  b.queue = 1;
  t_scriptFigures c;
  c.taskId = QStringLiteral("RRR");
  c.pid = QStringLiteral("003");
  c.subPid = QStringLiteral("000");
  c.rerunCount = 1;
  c.cpu = 50;
  c.pgm = 70;
  c.delay = 0.5;  // below the tie

  QString label;
  s.addScriptStatistics(a, false, label);
  // The label is the first script's task id, then year2, doy and character: "PPP" + "24" + "0010".
  QCOMPARE(label, QStringLiteral("PPP240010"));
  label.clear();
  s.addScriptStatistics(b, true, label);
  QCOMPARE(label, QStringLiteral("PPP240010"));  // the first script names the session
  s.addScriptStatistics(c, false, label);
  QCOMPARE(s.statistics_.mainJobs, 2);
  QCOMPARE(s.statistics_.subJobs, 1);
  QCOMPARE(s.statistics_.okJobs, 2);
  QCOMPARE(s.statistics_.errorJobs, 1);
  QCOMPARE(s.statistics_.reruns, 1);

  // On the Max line, the 0.9 delay prints 0. Each PID_SUB entry is pid_subPid of the job that held
  // that maximum: b for CPU and AUX, c for PGM, and a for delay (the tie) and queue.
  const QString expected = QStringLiteral(
      "PPP240010    3725     350     160     210       2       6        2       1       2       1       1"
      "  01-Jan-2024 08:05:03  01-Jan-2024 09:07:08  01:02:05\n"
      "Max                  200      70     170       0       5\n"
      "PID_SUB          002_001 003_000 002_001 001_000 001_000\n") +
      QString(151, QLatin1Char('-')) + QLatin1Char('\n');
  QCOMPARE(s.statistics(), expected);
}

// 90061 s is one day plus 3661 s. The sum column shows all 90061 s, while the hh:mm:ss field shows
// 01:01:01 and the end date two days later.
void tst_session::statisticsDurationWrapsAfterADay() {
  setTable({"???0"}, {""});
  t_session s(QStringLiteral("2024"), QStringLiteral("0010"), 0);
  s.statistics_.start = QDateTime(QDate(2024, 1, 9), QTime(23, 0, 0));
  s.statistics_.end = s.statistics_.start.addSecs(90061);
  const QStringList lines = s.statistics().split(QLatin1Char('\n'));
  // Sums, Max, PID_SUB, the dash line, and an empty piece after the final newline. No script was
  // added, so the label and the PID_SUB entries stay blank.
  QCOMPARE(lines.size(), 5);
  QCOMPARE(lines.at(0), QStringLiteral("   90061       0       0       0       0       0        0       0       0       0       0"
                                       "  09-Jan-2024 23:00:00  11-Jan-2024 00:01:01  01:01:01"));
  QCOMPARE(lines.at(2), QStringLiteral("PID_SUB              "));
}

// Times and durations beyond the int range print as its ends, as the CPU
// report does, and a time of no number as 0.
void tst_session::statisticsHoldHugeTimesInRange_data() {
  QTest::addColumn<double>("seconds");
  QTest::addColumn<QString>("printed");
  QTest::newRow("huge") << 1e12 << "2147483647";
  QTest::newRow("just beyond") << 2147483648.0 << "2147483647";
  QTest::newRow("huge below zero") << -1e12 << "-2147483648";
  QTest::newRow("no number") << std::nan("") << "0";
  QTest::newRow("within") << 2147483646.9 << "2147483646";
}

void tst_session::statisticsHoldHugeTimesInRange() {
  QFETCH(double, seconds);
  QFETCH(QString, printed);
  setTable({"???0"}, {""});
  t_session s(QStringLiteral("2024"), QStringLiteral("0010"), 0);
  t_sessionStatistics& st = s.statistics_;
  // From year 1 to 9999 is about 3.2e11 seconds, far beyond the int range, so the duration clamps
  // to 2147483647.
  st.start = QDateTime(QDate(1, 1, 1), QTime(0, 0));
  st.end = QDateTime(QDate(9999, 12, 31), QTime(0, 0));
  st.sumCpu = st.sumPgm = st.sumAux = st.sumDelay = st.sumQueue = seconds;
  st.maxCpu = st.maxPgm = st.maxAux = st.maxDelay = st.maxQueue = seconds;
  const QStringList lines = s.statistics().split(QLatin1Char('\n'));
  // The label is blank without scripts, so the first field is the duration and the next five are
  // the sums.
  const QStringList sums = lines.at(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QCOMPARE(sums.at(0), QStringLiteral("2147483647"));  // the duration of eight thousand years
  QCOMPARE(sums.mid(1, 5), QStringList(5, printed));
  QCOMPARE(lines.at(1).split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(1), QStringList(5, printed));
}

// Builds main on QCoreApplication, so the test runs without a GUI. The moc include follows because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_session)
#include "tst_session.moc"
