// Path, file and text helpers: tables of paths with both separators, rows
// with quoted and "#" fields, assignments joined by "&&", copies and reads
// of real files (with their failure messages), script program lists read
// through a small menu file, and wildcard expansion over a real directory.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "core/fileaccess/r_dir.h"
#include "core/initmenu.h"
#include "core/utils.h"
#include "testutil.h"

using testutil::readFile;
using testutil::writeFile;

namespace {

// Builds 772 bytes: every byte value from 0 to 255 three times over, then a mix of carriage
// returns and line feeds. Zero bytes and line ends are included, so any text-mode change or early
// stop in a copy makes the bytes read back differ.
QByteArray allBytes() {
  QByteArray b;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 256; ++i) b.append(char(i));
  b.append("\r\n\n\r");
  return b;
}

// Makes the current directory another one for the life of the object.
class t_cwd {
 public:
  // The old path is taken in the member initializer, before setCurrent runs, so the destructor can
  // go back to it. This holds even when a QCOMPARE returns early from the test.
  explicit t_cwd(const QString& dir) : m_old(QDir::currentPath()) { QDir::setCurrent(dir); }
  ~t_cwd() { QDir::setCurrent(m_old); }
  // Copying is deleted so that only one object restores the old directory.
  t_cwd(const t_cwd&) = delete;
  t_cwd& operator=(const t_cwd&) = delete;

 private:
  QString m_old;
};

}  // namespace

// Each private slot is a test that QtTest runs in declaration order. A slot ending in _data fills
// the rows of the slot with the same name without the suffix.
class tst_utils : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void containsTextAsContains_data();
  void containsTextAsContains();

  void lastSeparatorFindsEither_data();
  void lastSeparatorFindsEither();
  void dirNameOf_data();
  void dirNameOf();
  void stripExtensionOf_data();
  void stripExtensionOf();
  void baseFileNameOf_data();
  void baseFileNameOf();
  void sharedPartLiesInItsWhole();
  void sharedPartOfAWholeWithoutStorageIsACopy_data();
  void sharedPartOfAWholeWithoutStorageIsACopy();
  void sharedPartsChangeAlone();
  void sharedPartsKeepTheirWholeAlive();

  void splitQuotedRows_data();
  void splitQuotedRows();
  void splitRowRows_data();
  void splitRowRows();
  void assignmentValueOf_data();
  void assignmentValueOf();
  void assignmentValueAgreesWithTheSplitReading();
  void appendNumberWritesTheDecimalForm_data();
  void appendNumberWritesTheDecimalForm();
  void nameFiltersAskedAgain();

  void wildcardPatterns_data();
  void wildcardPatterns();
  void wildcardText_data();
  void wildcardText();

  void copyFileCopiesBytes();
  void copyFileReplacesALongerTarget();
  void copyFileKeepsPermissions();
  void copyFileCreatesOneMissingLevel();
  void copyFileCreatesARelativeLevel();
  void copyFileFailures_data();
  void copyFileFailures();
  void copyFileExpandsNames();

  void readFileTextContent_data();
  void readFileTextContent();
  void readFileTextFailure();

  void scriptProgramsLists_data();
  void scriptProgramsLists();
  void scriptProgramsOfAMissingScript();

  void expandWildcardsLists_data();
  void expandWildcardsLists();
  void expandWildcardsRelative();

  void sleepSecondsSleeps();

 private:
  // The temporary directory is the root of every file the tests write. The tests reach it by
  // path() and by the variable TST_UTILS_DIR.
  QTemporaryDir m_dir;
  // Absolute path of the scripts directory that the menu file names. scriptPrograms finds RUNPGM
  // there.
  QString m_scripts;
  // Joins a name below the temporary directory. For example, "tree/camp1" becomes the directory
  // path plus "/tree/camp1".
  QString path(const QString& name) const { return m_dir.filePath(name); }
};

void tst_utils::initTestCase() {
  QVERIFY(m_dir.isValid());
  // The menu settings are fixed before init reads the menu file, so every later call sees the same
  // modes.
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  g_initmenu.remoteMode = false;
  // Names written as ${TST_UTILS_DIR}/... in later tests expand to the temporary directory through
  // this variable.
  qputenv("TST_UTILS_DIR", m_dir.path().toLocal8Bit());

  m_scripts = path(QStringLiteral("scripts"));
  QVERIFY(QDir().mkpath(m_scripts));
  qputenv("TST_UTILS_SCRIPTS", m_scripts.toLocal8Bit());
  // The script directory is named through a variable, as menu files do.
  writeFile(path(QStringLiteral("MENU.INP")), "PTH_SCRIPT 1  \"${TST_UTILS_SCRIPTS}\"\n\n");
  // A return of 0 is the success the test requires before any script lookup can find m_scripts.
  QCOMPARE(g_initmenu.init(path(QStringLiteral("MENU.INP"))), 0);

  // The tree of the wildcard tests; nothing else writes into it.
  for (const char* d : {"camp1", "camp2", "CAMP3", "other", "my camp", "my", "cx/sub1"})
    QVERIFY(QDir().mkpath(path(QStringLiteral("tree/") + QLatin1String(d))));
  // A file beside the camp directories. The wildcard rows never list it, so only directories come
  // back from an expansion.
  writeFile(path(QStringLiteral("tree/camp.txt")), "a file, not a directory\n");
  // plain.txt stands where a copy target expects a directory. adir is a directory given as a copy
  // target.
  writeFile(path(QStringLiteral("plain.txt")), "a file, not a directory\n");
  QVERIFY(QDir().mkpath(path(QStringLiteral("adir"))));
}

void tst_utils::cleanupTestCase() {
  // Menu files and the two variables are cleared so that nothing set here outlives the test run.
  g_initmenu.clearMenuFiles();
  qunsetenv("TST_UTILS_DIR");
  qunsetenv("TST_UTILS_SCRIPTS");
}

// Paths.

void tst_utils::lastSeparatorFindsEither_data() {
  // The index is that of the last '/' or '\\', whichever comes later, or -1 when there is neither.
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("index");
  QTest::newRow("slash last") << "a\\b/c" << 3;
  QTest::newRow("backslash last") << "a/b\\c" << 3;
  QTest::newRow("none") << "abc" << -1;
  QTest::newRow("empty") << "" << -1;
  QTest::newRow("only a separator") << "/" << 0;
  QTest::newRow("trailing") << "a/b/" << 3;
}

void tst_utils::lastSeparatorFindsEither() {
  QFETCH(QString, path);
  QFETCH(int, index);
  // The result is cast to int so that it compares with the int column.
  QCOMPARE(int(lastSeparator(path)), index);
}

void tst_utils::dirNameOf_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("dir");
  // The rows expect everything before the last separator of either kind. Nothing is trimmed, and
  // for "/file" the root separator is dropped, leaving an empty text.
  QTest::newRow("slashes") << "/data/camp/file.inp" << "/data/camp";
  QTest::newRow("backslashes") << "C:\\data\\file.inp" << "C:\\data";
  QTest::newRow("backslash after slash") << "/data/sub\\file" << "/data/sub";
  QTest::newRow("slash after backslash") << "C:\\data/file" << "C:\\data";
  QTest::newRow("bare name") << "file.inp" << "";
  QTest::newRow("ends in separator") << "/data/camp/" << "/data/camp";
  QTest::newRow("root file") << "/file" << "";
  QTest::newRow("nothing trimmed") << " a /b " << " a ";
  QTest::newRow("empty") << "" << "";
}

void tst_utils::dirNameOf() {
  QFETCH(QString, path);
  QFETCH(QString, dir);
  QCOMPARE(dirName(path), dir);
}

void tst_utils::stripExtensionOf_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("stripped");
  QTest::addColumn<QString>("extension");
  QTest::newRow("one point") << "/d/file.inp" << "/d/file" << "inp";
  QTest::newRow("two points") << "/d/file.tar.gz" << "/d/file" << "tar.gz";
  QTest::newRow("points only in directories") << "/d.x/e.y/file" << "/d.x/e.y/file" << "";
  QTest::newRow("point in directory, backslash") << "C:\\d.x\\file.txt" << "C:\\d.x\\file" << "txt";
  QTest::newRow("backslash after the point") << "a.b/c.d\\e" << "a.b/c.d\\e" << "";
  QTest::newRow("blanks trimmed") << "  name . ext  " << "name" << "ext";
  QTest::newRow("no point, trimmed") << "  name  " << "name" << "";
  QTest::newRow("leading point") << ".hidden" << "" << "hidden";
  QTest::newRow("trailing point") << "name." << "name" << "";
  QTest::newRow("empty") << "" << "" << "";
}

void tst_utils::stripExtensionOf() {
  QFETCH(QString, path);
  QFETCH(QString, stripped);
  QFETCH(QString, extension);
  // ext starts as "stale" so that a row with no extension proves the out-parameter is overwritten
  // with an empty text.
  QString ext = QStringLiteral("stale");
  // The extension begins at the first point after the last separator, so "file.tar.gz" gives
  // "tar.gz". The input is trimmed first, and so are both sides of the point.
  QCOMPARE(stripExtension(path, &ext), stripped);
  QCOMPARE(ext, extension);
  // The call without the out-parameter must strip the same way.
  QCOMPARE(stripExtension(path), stripped);
}

void tst_utils::baseFileNameOf_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("drop");
  QTest::addColumn<QString>("base");
  // drop cuts from the first point of the name, so "file.a.b" becomes "file". A point in a
  // directory name never counts.
  QTest::newRow("keep extension") << "/d/file.inp" << false << "file.inp";
  QTest::newRow("drop extension") << "/d/file.inp" << true << "file";
  QTest::newRow("backslash after slash") << "/d/sub\\file.inp" << false << "file.inp";
  QTest::newRow("slash after backslash") << "C:\\d/file.a.b" << true << "file";
  QTest::newRow("point in directory") << "/d.x/file" << true << "file";
  QTest::newRow("bare name") << "file.inp" << false << "file.inp";
  QTest::newRow("blanks trimmed") << "/d/ file.inp " << true << "file";
  QTest::newRow("ends in separator") << "/d/" << false << "";
  QTest::newRow("empty") << "" << true << "";
}

void tst_utils::baseFileNameOf() {
  QFETCH(QString, path);
  QFETCH(bool, drop);
  QFETCH(QString, base);
  QCOMPARE(baseFileName(path, drop), base);
}

// Rows.

// A part shares its whole's characters in place: nothing ends it but its
// size, and the character after it is the whole's own. A text for a use
// that reads up to a '\0' is a copy of it.
void tst_utils::sharedPartLiesInItsWhole() {
  const QString whole = QString::fromLatin1("alpha beta gamma");
  // The view is cut from whole itself, starting 6 characters in with length 4. That lets
  // sharedPart point into whole's storage.
  const QString part = sharedPart(whole, QStringView(whole).mid(6, 4));
  QCOMPARE(part, QStringLiteral("beta"));
  QCOMPARE(part.size(), 4);
  QCOMPARE(part.constData(), whole.constData() + 6);
  // Index 4 is one past the part. It still reads whole's blank, which shows the part has no
  // terminator of its own.
  QCOMPARE(part.constData()[4], QLatin1Char(' '));
  const QString copy = QStringView(part).toString();
  QCOMPARE(copy, part);
  QVERIFY(copy.constData() != part.constData());
  // QString keeps a terminating '\0' after its own data, so the copy ends where the part did not.
  QCOMPARE(copy.utf16()[4], u'\0');

  // All of it is the whole itself; nothing of it is an empty text.
  QCOMPARE(sharedPart(whole, whole).constData(), whole.constData());
  // An empty view taken at offset 3. The empty part must not point into whole.
  const QString none = sharedPart(whole, QStringView(whole).mid(3, 0));
  QVERIFY(none.isEmpty());
  QVERIFY(none.constData() != whole.constData() + 3);
}

void tst_utils::sharedPartOfAWholeWithoutStorageIsACopy_data() {
  QTest::addColumn<QString>("whole");
  // The array holds 11 characters, but fromRawData takes only 10, so "!" lies outside the text in
  // both rows.
  static const QChar raw[] = {u'a', u'l', u'p', u'h', u'a', u' ', u'b', u'e', u't', u'a', u'!'};
  QTest::newRow("literal") << QStringLiteral("alpha beta!");
  // fromRawData makes a QString over the static array without copying it.
  QTest::newRow("raw data") << QString::fromRawData(raw, 10);
}

// Such a whole may go with the storage it names (raw data): the part
// cannot count on it, and gets a '\0' as any copy does.
void tst_utils::sharedPartOfAWholeWithoutStorageIsACopy() {
  QFETCH(QString, whole);
  const QString part = sharedPart(whole, QStringView(whole).mid(6, 4));
  QCOMPARE(part, QStringLiteral("beta"));
  // Neither whole owns storage that a part could share, so the part is its own copy.
  QVERIFY(part.constData() != whole.constData() + 6);
  QCOMPARE(part.utf16()[4], u'\0');
}

// Parts and their whole share until one of them changes: the change, in
// place or growing it, reaches no other.
void tst_utils::sharedPartsChangeAlone() {
  QString whole = QString::fromLatin1("alpha beta gamma");
  // Three parts of one whole: "alpha", "beta" and "gamma". They are changed in turn to show that
  // none reaches the others.
  QString first = sharedPart(whole, QStringView(whole).left(5));
  QString second = sharedPart(whole, QStringView(whole).mid(6, 4));
  const QString third = sharedPart(whole, QStringView(whole).mid(11));

  // The appended text is longer than the rest of the whole, so first must grow beyond the shared
  // storage without writing over " beta gamma".
  first.append(QStringLiteral(" and more than the rest of the whole holds"));
  QCOMPARE(first, QStringLiteral("alpha and more than the rest of the whole holds"));
  QCOMPARE(whole, QStringLiteral("alpha beta gamma"));
  QCOMPARE(second, QStringLiteral("beta"));

  // Writing one character and chopping one are both changes in place, yet whole stays "alpha beta
  // gamma".
  second[0] = QLatin1Char('B');
  second.chop(1);
  QCOMPARE(second, QStringLiteral("Bet"));
  QCOMPARE(whole, QStringLiteral("alpha beta gamma"));

  // whole changes last, while third still shares its storage. third keeps "gamma".
  whole[11] = QLatin1Char('G');
  whole.append(QLatin1Char('!'));
  QCOMPARE(whole, QStringLiteral("alpha beta Gamma!"));
  QCOMPARE(third, QStringLiteral("gamma"));
}

// A part kept after its whole has gone holds the whole's storage: it stays
// what it was, and can change and grow as any text.
void tst_utils::sharedPartsKeepTheirWholeAlive() {
  QString kept;
  QString sibling;
  {
    // 13 characters repeated 100 times give 1300. Both parts come from the first copy, at offsets
    // 4 and 8.
    const QString whole = QString::fromLatin1("one two three").repeated(100);
    kept = sharedPart(whole, QStringView(whole).mid(4, 3));
    sibling = sharedPart(whole, QStringView(whole).mid(8, 5));
  }
  QCOMPARE(kept, QStringLiteral("two"));
  QCOMPARE(sibling, QStringLiteral("three"));
  // kept changes while sibling still shares the storage. sibling must still read "three"
  // afterwards.
  kept.append(QStringLiteral(" and four"));
  kept.replace(0, 3, QStringLiteral("TWO"));
  QCOMPARE(kept, QStringLiteral("TWO and four"));
  QCOMPARE(sibling, QStringLiteral("three"));
  // Alone with the storage now: it grows in place, then beyond it.
  const QChar* at = sibling.constData();
  // The five appended characters fit in the storage that follows "three", so the data pointer does
  // not move.
  sibling.append(QStringLiteral(" four"));
  QCOMPARE(sibling.constData(), at);
  QCOMPARE(sibling, QStringLiteral("three four"));
  // 2000 more characters exceed the storage. sibling ends at 10 + 2000 = 2010 characters and keeps
  // its start.
  sibling.append(QString(2000, QLatin1Char('x')));
  QCOMPARE(sibling.size(), 2010);
  QVERIFY(sibling.startsWith(QStringLiteral("three fourxx")));
  QCOMPARE(kept, QStringLiteral("TWO and four"));
}

void tst_utils::splitQuotedRows_data() {
  QTest::addColumn<QString>("row");
  QTest::addColumn<QStringList>("fields");
  // Rows of quoted fields split at runs of blanks and tabs. Blanks inside the quotes are trimmed.
  QTest::newRow("three fields") << "\"a\" \"b c\" \"d\"" << QStringList{"a", "b c", "d"};
  QTest::newRow("tabs and several blanks") << "\"a\"\t \"b\"   \"c\"" << QStringList{"a", "b", "c"};
  QTest::newRow("blanks inside trimmed") << "\"  a \" \" b\"" << QStringList{"a", "b"};
  // A field in "#...#" loses its two '#' only in the middle. The first and last fields keep
  // theirs, "##" in the middle gives an empty field, and a lone "#" stays as it is.
  QTest::newRow("middle # field") << "\"a\" \"#x y#\" \"c\"" << QStringList{"a", "x y", "c"};
  QTest::newRow("first and last # fields keep #")
      << "\"#a#\" \"b\" \"#c#\"" << QStringList{"#a#", "b", "#c#"};
  QTest::newRow("middle ## field") << "\"a\" \"##\" \"c\"" << QStringList{"a", "", "c"};
  QTest::newRow("single # in the middle") << "\"a\" \"#\" \"c\"" << QStringList{"a", "#", "c"};
  QTest::newRow("empty fields kept") << "\"\" \"\" \"\"" << QStringList{"", "", ""};
  QTest::newRow("one quoted field") << "\"abc def\"" << QStringList{"abc def"};
  // Text with no quotes comes back as one field. Quotes with nothing between them join, so "a""b"
  // gives "ab".
  QTest::newRow("no quotes at all") << "abc def" << QStringList{"abc def"};
  QTest::newRow("no blank between quotes") << "\"a\"\"b\"" << QStringList{"ab"};
  // An empty row gives no fields, while a blank row gives one empty field.
  QTest::newRow("empty row") << "" << QStringList{};
  QTest::newRow("blank row") << "   " << QStringList{""};
}

void tst_utils::splitQuotedRows() {
  QFETCH(QString, row);
  QFETCH(QStringList, fields);
  // out starts with "stale" to show that splitQuoted clears the list before filling it.
  QStringList out{"stale"};
  splitQuoted(row, out);
  QCOMPARE(out, fields);
}

void tst_utils::splitRowRows_data() {
  QTest::addColumn<QString>("row");
  QTest::addColumn<QStringList>("fields");
  // Blanks, tabs and the line end separate fields. A row of only blanks yields nothing.
  QTest::newRow("white space") << "  a  b\tc \n" << QStringList{"a", "b", "c"};
  QTest::newRow("empty") << "" << QStringList{};
  QTest::newRow("blanks only") << " \t " << QStringList{};
  QTest::newRow("quoted") << "\"a b\" \"c\"" << QStringList{"a b", "c"};
  // The rows expect that with a quote anywhere, "x \"y z\"" yields a single field "x y z".
  QTest::newRow("one quote anywhere") << "x \"y z\"" << QStringList{"x y z"};
  QTest::newRow("# is an ordinary character") << "#a# b" << QStringList{"#a#", "b"};
}

void tst_utils::splitRowRows() {
  QFETCH(QString, row);
  QFETCH(QStringList, fields);
  // The same "stale" entry checks that splitRow replaces the list rather than appending to it.
  QStringList out{"stale"};
  splitRow(row, out);
  QCOMPARE(out, fields);
}

void tst_utils::assignmentValueOf_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("value");
  // A line holds name=value parts joined by "&&". Blanks around "&&" are ignored, and the value is
  // trimmed.
  QTest::newRow("second field") << "A=1&&B=2" << "B" << "2";
  QTest::newRow("blanks around &&") << "A=1  &&  B=2 && C=3" << "B" << "2";
  QTest::newRow("value trimmed") << "A=1&&B=  two words  " << "B" << "two words";
  // The name is compared with everything before '=', so "B " with a blank or "  A" with leading
  // blanks never equals the name asked for.
  QTest::newRow("blank before = never matches") << "A=1 && B =2" << "B" << "";
  QTest::newRow("leading blank stays on the name") << "  A=1" << "A" << "";
  // The first matching part wins. An empty value gives an empty result, as does an absent name.
  QTest::newRow("first of two wins") << "A=1&&A=2" << "A" << "1";
  QTest::newRow("empty value") << "A=&&B=2" << "A" << "";
  // Runs of '=' count as one. Exactly two pieces must remain, so "A==x" gives "x" and "A=x=y"
  // gives nothing.
  QTest::newRow("further =") << "A=x=y&&B=2" << "A" << "";
  QTest::newRow("doubled = is one") << "A==x" << "A" << "x";
  QTest::newRow("case-sensitive") << "a=1" << "A" << "";
  QTest::newRow("empty parts") << "&&&&A=1&&" << "A" << "1";
  QTest::newRow("absent") << "A=1&&B=2" << "C" << "";
  QTest::newRow("empty line") << "" << "A" << "";
  QTest::newRow("no =") << "A&&B" << "A" << "";
}

void tst_utils::assignmentValueOf() {
  QFETCH(QString, line);
  QFETCH(QString, name);
  QFETCH(QString, value);
  QCOMPARE(assignmentValue(line, name), value);
}

// The reading the scan replaced, kept as the reference: split at "&&" with
// the blanks around it, then at '=' runs.
static QString splitAssignmentValue(const QString& line, const QString& name) {
  // Compiled once for all calls. It swallows the blanks on both sides of "&&", but not blanks at
  // the start or end of the line.
  static const QRegularExpression joiner(QStringLiteral("\\s*&&\\s*"));
  // SkipEmptyParts drops the empty parts that "&&&&" or a trailing "&&" leave.
  for (const QString& part : line.split(joiner, Qt::SkipEmptyParts)) {
    // For example, "A=" splits into {"A"}, a single piece, so it never matches. "A==x" splits into
    // {"A", "x"} and gives "x".
    const QStringList pieces = part.split(QLatin1Char('='), Qt::SkipEmptyParts);
    if (pieces.size() == 2 && pieces.at(0) == name) return pieces.at(1).trimmed();
  }
  return QString();
}

void tst_utils::assignmentValueAgreesWithTheSplitReading() {
  // Lines made of the characters that matter, in every arrangement a
  // fixed-seed generator reaches.
  const QString alphabet = QStringLiteral("AB=& \t\n\r\x0b\x0c\x85\xa0x");
  // The names include " A" with a blank and the empty name. These can only match when the
  // reference finds exactly that text before '='.
  const QStringList names{"A", "B", "AB", "x", " A", ""};
  // A fixed seed makes every run produce the same 20000 lines, so a failure repeats.
  quint32 seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 20000; ++i) {
    QString line;
    // The upper bits of each step give the length, 0 to 13 characters, so empty lines are included
    // too.
    const int length = int(next() >> 16) % 14;
    for (int c = 0; c < length; ++c) line += alphabet.at(int(next() >> 16) % alphabet.size());
    for (const QString& name : names) {
      const QString expected = splitAssignmentValue(line, name);
      // The message shows the line, the name and both results, so a mismatch can be reproduced by
      // hand.
      if (assignmentValue(line, name) != expected)
        QFAIL(qPrintable(QStringLiteral("line \"%1\", name \"%2\": got \"%3\", not \"%4\"")
                             .arg(line, name, assignmentValue(line, name), expected)));
    }
  }
}

void tst_utils::nameFiltersAskedAgain() {
  // Filters are compiled once and kept: the same filter asked with and
  // without case, and more filters than are kept, still match as asked.
  for (int round = 0; round < 2; ++round) {
    QVERIFY(matchesNameFilter(QStringLiteral("DEMO.PCF"), QStringLiteral("*.pcf"), Qt::CaseInsensitive));
    QVERIFY(!matchesNameFilter(QStringLiteral("DEMO.PCF"), QStringLiteral("*.pcf"), Qt::CaseSensitive));
    // A filter may list several patterns separated by ';'. Here the second pattern matches.
    QVERIFY(matchesNameFilter(QStringLiteral("DEMO.PCF"), QStringLiteral("X*;DEMO.*"), Qt::CaseSensitive));
    // An empty filter matches any name.
    QVERIFY(matchesNameFilter(QStringLiteral("anything"), QString(), Qt::CaseSensitive));
    for (int i = 0; i < 200; ++i) {
      const QString filter = QStringLiteral("F%1_*").arg(i);
      // Each i gives a new filter, 200 in all. The negative check pairs F(i)_* with F(i+1)_X; for
      // example, "F1_*" must not match "F2_X".
      QVERIFY(matchesNameFilter(QStringLiteral("F%1_X").arg(i), filter, Qt::CaseSensitive));
      QVERIFY(!matchesNameFilter(QStringLiteral("F%1_X").arg(i + 1), filter, Qt::CaseSensitive));
    }
  }
}

// Wildcards.

void tst_utils::wildcardPatterns_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<bool>("anchored");
  QTest::addColumn<bool>("caseSensitive");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("matches");
  // Columns: pattern, whether it must cover the whole text, case mode, text and expected result.
  QTest::newRow("star crosses separators") << "a*b" << true << false << "a/x\\yb" << true;
  QTest::newRow("anchored end") << "a*b" << true << false << "a/xbc" << false;
  QTest::newRow("unanchored found inside") << "x?z" << false << false << "..xyz.." << true;
  QTest::newRow("question is one character") << "a?c" << true << false << "abbc" << false;
  QTest::newRow("point is literal") << "a.b" << true << false << "axb" << false;
  QTest::newRow("plus is literal") << "a+b" << true << false << "a+b" << true;
  QTest::newRow("set") << "[ab]x" << true << false << "bx" << true;
  QTest::newRow("negated set") << "[!a]b" << true << false << "ab" << false;
  QTest::newRow("negated set, other") << "[!a]b" << true << false << "cb" << true;
  QTest::newRow("range") << "f[0-9]" << true << false << "f7" << true;
  // A '[' with no closing ']' is matched as itself.
  QTest::newRow("unclosed bracket literal") << "[ab" << true << false << "[ab" << true;
  // In the pattern, the C++ literal is the set "[\x]". The backslash inside the set is literal, so
  // it matches a one-backslash text.
  QTest::newRow("backslash in set") << "[\\x]" << true << false << "\\" << true;
  QTest::newRow("case ignored") << "CAMP*" << true << false << "camp1" << true;
  QTest::newRow("case kept") << "CAMP*" << true << true << "camp1" << false;
  QTest::newRow("newline crossed") << "a*b" << true << false << "a\nb" << true;
}

void tst_utils::wildcardPatterns() {
  QFETCH(QString, pattern);
  QFETCH(bool, anchored);
  QFETCH(bool, caseSensitive);
  QFETCH(QString, text);
  QFETCH(bool, matches);
  const QRegularExpression re =
      wildcardRegExp(pattern, anchored, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
  // The expression must compile before its match is compared. The error text is the failure
  // message.
  QVERIFY2(re.isValid(), qPrintable(re.errorString()));
  QCOMPARE(re.match(text).hasMatch(), matches);
}

void tst_utils::wildcardText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("wild");
  QTest::newRow("star") << "a*" << true;
  QTest::newRow("question") << "a?" << true;
  QTest::newRow("set") << "[ab]" << true;
  // A bracket alone on either side does not make a wildcard. Only '*', '?' or a closed set does.
  QTest::newRow("open bracket only") << "a[b" << false;
  QTest::newRow("close bracket only") << "a]b" << false;
  QTest::newRow("plain") << "plain.txt" << false;
  QTest::newRow("empty") << "" << false;
}

void tst_utils::wildcardText() {
  QFETCH(QString, text);
  QFETCH(bool, wild);
  QCOMPARE(isWildcardText(text), wild);
}

// Copies.

void tst_utils::copyFileCopiesBytes() {
  // The capture must stay empty, so a copy that succeeds writes no warning.
  t_warningCapture warnings;
  writeFile(path(QStringLiteral("src.bin")), allBytes());
  // A return of 0 is success. The failure rows expect 1.
  QCOMPARE(copyFile(path(QStringLiteral("src.bin")), path(QStringLiteral("dst.bin"))), 0);
  QCOMPARE(readFile(path(QStringLiteral("dst.bin"))), allBytes());
  QCOMPARE(warnings.lines(), QStringList{});
}

void tst_utils::copyFileReplacesALongerTarget() {
  writeFile(path(QStringLiteral("short.txt")), "short\n");
  writeFile(path(QStringLiteral("long.txt")), QByteArray(10000, 'L'));
  // The target is 10000 bytes before the copy. Reading back exactly "short\n" shows the old tail
  // was truncated and not left behind.
  QCOMPARE(copyFile(path(QStringLiteral("short.txt")), path(QStringLiteral("long.txt"))), 0);
  QCOMPARE(readFile(path(QStringLiteral("long.txt"))), QByteArray("short\n"));
}

void tst_utils::copyFileKeepsPermissions() {
  const QString script = path(QStringLiteral("run.sh"));
  writeFile(script, "#!/bin/sh\n");
  const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup;
  QVERIFY(QFile::setPermissions(script, mode));
  QCOMPARE(copyFile(script, path(QStringLiteral("copy.sh"))), 0);
  // Only the permission bits kept by the mask are compared, on both sides.
  QCOMPARE(QFile::permissions(path(QStringLiteral("copy.sh"))) & 0x7077, mode & 0x7077);
}

void tst_utils::copyFileCreatesOneMissingLevel() {
  writeFile(path(QStringLiteral("src.bin")), allBytes());
  // newdir does not exist yet. A single missing level is created, while two missing levels fail.
  const QString target = path(QStringLiteral("newdir")) + QStringLiteral("/copy.bin");
  QCOMPARE(copyFile(path(QStringLiteral("src.bin")), target), 0);
  QCOMPARE(readFile(target), allBytes());
}

void tst_utils::copyFileCreatesARelativeLevel() {
  t_warningCapture warnings;
  writeFile(path(QStringLiteral("src.bin")), allBytes());
  // The copy takes names relative to the temporary directory, which becomes the working directory
  // until this test returns.
  t_cwd cwd(m_dir.path());
  QCOMPARE(copyFile(QStringLiteral("src.bin"), QStringLiteral("reldir/copy.bin")), 0);
  QCOMPARE(readFile(path(QStringLiteral("reldir/copy.bin"))), allBytes());
  // reldir must be created once, relative to the working directory, not nested inside itself.
  QVERIFY(!QFileInfo::exists(path(QStringLiteral("reldir/reldir"))));
  QCOMPARE(warnings.lines(), QStringList{});
}

void tst_utils::copyFileFailures_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("absent");  // must not have been created

  // Columns: source and target below the temporary directory, the one expected warning, and a path
  // that must not exist afterwards.
  QTest::newRow("missing source") << "missing.bin" << "never.bin"
                                  << "Could not read file ${TST_UTILS_DIR}/missing.bin"
                                  << "never.bin";
  QTest::newRow("two missing levels") << "src.bin" << "lvl1/lvl2/copy.bin"
                                      << "Could not write into file ${TST_UTILS_DIR}/lvl1/lvl2/copy.bin"
                                      << "lvl1";
  // A regular file where a directory should be: fails for root as well.
  QTest::newRow("file as directory") << "src.bin" << "plain.txt/copy.bin"
                                     << "Could not write into file ${TST_UTILS_DIR}/plain.txt/copy.bin"
                                     << "plain.txt/copy.bin";
  // A directory as target fails, and the source is not placed inside it.
  QTest::newRow("directory as target") << "src.bin" << "adir"
                                       << "Could not write into file ${TST_UTILS_DIR}/adir"
                                       << "adir/src.bin";
}

void tst_utils::copyFileFailures() {
  QFETCH(QString, source);
  QFETCH(QString, target);
  QFETCH(QString, message);
  QFETCH(QString, absent);
  // src.bin is rewritten for every row, so the rows depend on nothing earlier tests left.
  writeFile(path(QStringLiteral("src.bin")), allBytes());
  // plain.txt is saved before the copy to show that a failed copy leaves it unchanged.
  const QByteArray plainFile = readFile(path(QStringLiteral("plain.txt")));
  t_warningCapture warnings;

  // Messages quote the names as they were passed, variables unexpanded.
  const QString prefix = QStringLiteral("${TST_UTILS_DIR}/");
  QCOMPARE(copyFile(prefix + source, prefix + target), 1);
  // Exactly one warning must carry the message.
  QCOMPARE(warnings.count(message), 1);
  QVERIFY(!QFileInfo::exists(path(absent)));
  QCOMPARE(readFile(path(QStringLiteral("plain.txt"))), plainFile);
  QVERIFY(QFileInfo(path(QStringLiteral("adir"))).isDir());
}

void tst_utils::copyFileExpandsNames() {
  writeFile(path(QStringLiteral("env.src")), "through variables\n");
  // Both names expand through TST_UTILS_DIR before the files are opened.
  QCOMPARE(copyFile(QStringLiteral("${TST_UTILS_DIR}/env.src"), QStringLiteral("${TST_UTILS_DIR}/env.dst")), 0);
  QCOMPARE(readFile(path(QStringLiteral("env.dst"))), QByteArray("through variables\n"));
}

// Reads.

void tst_utils::readFileTextContent_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("text");
  // The bytes are decoded as Latin-1. The text ends at the first zero byte, and line ends are kept
  // as written.
  QTest::newRow("plain") << QByteArray("abc\ndef\n") << "abc\ndef\n";
  QTest::newRow("latin-1") << QByteArray("\xe9t\xe9 \xfc") << QString::fromLatin1("\xe9t\xe9 \xfc");
  QTest::newRow("cut at zero byte") << QByteArray("ab\0cd", 5) << "ab";
  QTest::newRow("zero byte first") << QByteArray("\0cd", 3) << "";
  QTest::newRow("line ends kept") << QByteArray("a\r\nb") << "a\r\nb";
  QTest::newRow("empty file") << QByteArray() << "";
}

void tst_utils::readFileTextContent() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, text);
  writeFile(path(QStringLiteral("read.txt")), bytes);
  t_warningCapture warnings;
  QCOMPARE(readFileText(path(QStringLiteral("read.txt"))), text);
  // The same file read through the variable must give the same text without any warning.
  QCOMPARE(readFileText(QStringLiteral("${TST_UTILS_DIR}/read.txt")), text);
  QCOMPARE(warnings.lines(), QStringList{});
}

void tst_utils::readFileTextFailure() {
  t_warningCapture warnings;
  // A missing file gives an empty QString and exactly one warning that names the path unexpanded.
  QCOMPARE(readFileText(QStringLiteral("${TST_UTILS_DIR}/absent.txt")), QString());
  QCOMPARE(warnings.count(QStringLiteral("Could not read file ${TST_UTILS_DIR}/absent.txt")), 1);
}

// Script programs.

void tst_utils::scriptProgramsLists_data() {
  QTest::addColumn<QByteArray>("script");
  QTest::addColumn<QStringList>("programs");
  // Each RUN_PGMS adds the name from the latest PGMNAM = "..." line. The keywords may share a
  // line, and blanks around '=' are allowed.
  QTest::newRow("one program")
      << QByteArray("#!/bin/sh\nPGMNAM = \"CODSPP\"\nRUN_PGMS\n") << QStringList{"CODSPP"};
  QTest::newRow("two programs")
      << QByteArray("PGMNAM=\"A\"\nRUN_PGMS\nPGMNAM  =  \"B\"\ncall RUN_PGMS now\n")
      << QStringList{"A", "B"};
  QTest::newRow("listed at every run") << QByteArray("PGMNAM=\"A\"\nRUN_PGMS\nRUN_PGMS\n")
                                       << QStringList{"A", "A"};
  QTest::newRow("same line") << QByteArray("PGMNAM=\"A\"; RUN_PGMS\n") << QStringList{"A"};
  // Lines whose first character after blanks is '#' are skipped, so this script lists nothing.
  QTest::newRow("comment lines skipped")
      << QByteArray("  # PGMNAM=\"X\"\nRUN_PGMS\n\t#RUN_PGMS\nPGMNAM=\"Y\"\n  # RUN_PGMS\n")
      << QStringList{};
  // A RUN_PGMS before any name adds nothing.
  QTest::newRow("run before any name") << QByteArray("RUN_PGMS\nPGMNAM=\"A\"\n") << QStringList{};
  // Without a closing quote, the name runs to the end of the line.
  QTest::newRow("no closing quote") << QByteArray("PGMNAM = \"OPEN END\nRUN_PGMS\n")
                                    << QStringList{"OPEN END"};
  // The rows expect "my PGMNAM=X RUN_PGMS" as the name of a line with no quote, and "x" for "x\"y
  // ...".
  QTest::newRow("no quote at all") << QByteArray("my PGMNAM=X RUN_PGMS\n")
                                   << QStringList{"my PGMNAM=X RUN_PGMS"};
  QTest::newRow("quote only before")
      << QByteArray("x\"y PGMNAM = Z RUN_PGMS\n") << QStringList{"x"};
  // The keywords are case-sensitive, and CRLF line ends give the same names as LF.
  QTest::newRow("case-sensitive") << QByteArray("pgmnam=\"A\"\nrun_pgms\n") << QStringList{};
  QTest::newRow("crlf lines") << QByteArray("PGMNAM=\"A\"\r\nRUN_PGMS\r\n") << QStringList{"A"};
  QTest::newRow("empty script") << QByteArray() << QStringList{};
}

void tst_utils::scriptProgramsLists() {
  QFETCH(QByteArray, script);
  QFETCH(QStringList, programs);
  // The script is written into the directory named in MENU.INP. The call passes only the bare
  // name.
  writeFile(m_scripts + QStringLiteral("/RUNPGM"), script);
  std::unique_ptr<QStringList> list = scriptPrograms(QStringLiteral("RUNPGM"));
  // A script that exists gives a list, even an empty one, so the pointer is never null here.
  QVERIFY(list);
  QCOMPARE(*list, programs);
}

void tst_utils::scriptProgramsOfAMissingScript() {
  t_warningCapture warnings;
  // A missing script gives a null pointer and writes no warning.
  QVERIFY(!scriptPrograms(QStringLiteral("NO_SUCH_SCRIPT")));
  QCOMPARE(warnings.lines(), QStringList{});
}

// Wildcard directories.

void tst_utils::expandWildcardsLists_data() {
  QTest::addColumn<QString>("pattern");  // below the test directory
  QTest::addColumn<QStringList>("names");  // in any order

  // Matching is case-insensitive, so CAMP3 is listed. The file camp.txt is not, and only
  // directories come back.
  QTest::newRow("star") << "camp*" << QStringList{"camp1", "camp2", "CAMP3"};
  QTest::newRow("question") << "camp?" << QStringList{"camp1", "camp2", "CAMP3"};
  QTest::newRow("blank in the pattern") << "my camp*" << QStringList{"my camp"};
  QTest::newRow("star alone") << "*" << QStringList{"camp1", "camp2", "CAMP3", "other", "my camp", "my", "cx"};
  QTest::newRow("no match") << "zz*" << QStringList{};
  // Only the last component expands, so "c*" is taken literally and nothing matches.
  QTest::newRow("earlier components not expanded") << "c*/sub*" << QStringList{};
  QTest::newRow("deeper directory") << "cx/s?b*" << QStringList{"cx/sub1"};
}

void tst_utils::expandWildcardsLists() {
  QFETCH(QString, pattern);
  QFETCH(QStringList, names);
  QStringList expected;
  for (const QString& n : names) expected.append(path(QStringLiteral("tree/") + n));
  expected.sort();

  // "kept" is there to show that results are appended after what the list already holds.
  QStringList out{"kept"};
  expandWildcards(out, path(QStringLiteral("tree/") + pattern));
  QCOMPARE(out.takeFirst(), QStringLiteral("kept"));
  // The order of the results is not fixed, so both sides are sorted before they are compared.
  out.sort();
  QCOMPARE(out, expected);

  // The same through a variable.
  QStringList viaVariable;
  // The expected paths are full ones, so the variable is expanded in the results as well.
  expandWildcards(viaVariable, QStringLiteral("${TST_UTILS_DIR}/tree/") + pattern);
  viaVariable.sort();
  QCOMPARE(viaVariable, expected);
}

void tst_utils::expandWildcardsRelative() {
  // With a relative pattern the results are names relative to tree.
  t_cwd cwd(path(QStringLiteral("tree")));
  QStringList out;
  expandWildcards(out, QStringLiteral("camp*"));
  out.sort();
  QCOMPARE(out, (QStringList{"CAMP3", "camp1", "camp2"}));

  // Without a wildcard the path comes back as given, existing or not.
  out.clear();
  expandWildcards(out, QStringLiteral("no/such/dir"));
  // A name without a wildcard comes back with its variable expanded.
  expandWildcards(out, QStringLiteral("${TST_UTILS_DIR}/tree/camp1"));
  // The row expects "camp[12]" back unchanged, although camp1 and camp2 exist.
  expandWildcards(out, QStringLiteral("camp[12]"));
  QCOMPARE(out, (QStringList{"no/such/dir", path(QStringLiteral("tree/camp1")), "camp[12]"}));
}

void tst_utils::sleepSecondsSleeps() {
  // Non-positive and sub-millisecond times return at once; no time is
  // measured for them.
  sleepSeconds(-1.0);
  sleepSeconds(0.0);
  sleepSeconds(0.0004);
  // The timer starts only after the calls that return at once, so it measures just the 0.12 second
  // sleep.
  QElapsedTimer t;
  t.start();
  sleepSeconds(0.12);
  // Seconds, not milliseconds: at least the time asked for has passed.
  QVERIFY2(t.elapsed() >= 120, qPrintable(QString::number(t.elapsed())));
}

// Counts as a writer appends them: the decimal form, a minus in front of
// a negative number, the ends of the range included, after what the text
// held already.
void tst_utils::appendNumberWritesTheDecimalForm_data() {
  QTest::addColumn<qint64>("number");
  QTest::addColumn<QString>("written");
  QTest::newRow("zero") << qint64(0) << "0";
  QTest::newRow("one digit") << qint64(7) << "7";
  QTest::newRow("a power of ten") << qint64(1000) << "1000";
  QTest::newRow("negative") << qint64(-1) << "-1";
  QTest::newRow("negative, several digits") << qint64(-1230) << "-1230";
  QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9223372036854775807";
  // The smallest value has no positive qint64 of the same size, so it tests the minus sign without
  // negating the number.
  QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "-9223372036854775808";
}

void tst_utils::appendNumberWritesTheDecimalForm() {
  QFETCH(qint64, number);
  QFETCH(QString, written);
  // The "N " prefix shows that the digits are appended and not written over the text.
  QString text = QStringLiteral("N ");
  appendNumber(text, number);
  QCOMPARE(text, QStringLiteral("N ") + written);
}

void tst_utils::containsTextAsContains_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("part");
  // Forty 'B' characters repeat the part's first letter, which tests a search that restarts after
  // a false start.
  const QString pad(40, QLatin1Char('B'));
  QTest::newRow("at the start") << "BEGIN_PANEL x"
                                << "BEGIN_PANEL";
  QTest::newRow("at the end") << "# x BEGIN_PANEL"
                              << "BEGIN_PANEL";
  QTest::newRow("the whole text") << "END_PANEL"
                                  << "END_PANEL";
  QTest::newRow("first letter again and again") << "BBBEGIN_PANE BEGIN_PANEL"
                                                << "BEGIN_PANEL";
  QTest::newRow("one letter short") << "# BEGIN_PANE"
                                    << "BEGIN_PANEL";
  QTest::newRow("shorter than the part") << "END"
                                         << "END OF INPUT";
  QTest::newRow("empty text") << ""
                              << "END";
  // An empty part is contained in any text, which is what QString::contains gives.
  QTest::newRow("empty part") << "abc"
                              << "";
  QTest::newRow("long, at the end") << pad + "BEGIN_PANEL"
                                    << "BEGIN_PANEL";
  QTest::newRow("long, cut off at the end") << pad + "BEGIN_PANE"
                                            << "BEGIN_PANEL";
  QTest::newRow("long, not there") << pad + pad << "BEGIN_PANEL";
  // 21 + 11 = 32 characters and 22 + 11 = 33, so the part ends exactly at the 32nd or the 33rd
  // character.
  QTest::newRow("32 characters, at the end") << QString(21, QLatin1Char('#')) + "BEGIN_PANEL"
                                             << "BEGIN_PANEL";
  QTest::newRow("33 characters, at the end") << QString(22, QLatin1Char('#')) + "BEGIN_PANEL"
                                             << "BEGIN_PANEL";
}

void tst_utils::containsTextAsContains() {
  QFETCH(QString, text);
  QFETCH(QString, part);
  // QString::contains is the reference, so every row is checked against it rather than against a
  // fixed answer.
  QCOMPARE(containsText(text, part), text.contains(part));
  // The same text as a part of a longer one: the search stays inside it.
  const QString longer = text + part;
  QCOMPARE(containsText(QStringView(longer).left(text.size()), part), text.contains(part));
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_utils)
#include "tst_utils.moc"
