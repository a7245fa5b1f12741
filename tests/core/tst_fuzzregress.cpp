// The findings of the fuzz targets, each as an input that once broke a
// property, run through the same checks as the targets; and the seed
// corpus of the targets, which must pass the checks as well.

#include <QDir>
#include <QTemporaryFile>
#include <QtTest>

#include "core/inpfile.h"
#include "core/keyword.h"
#include "fuzz/checks.h"

namespace {

using t_check = QString (*)(const QByteArray&);

t_check checkNamed(const QString& name) {
  if (name == QLatin1String("inputFile")) return fuzzcheck::inputFile;
  if (name == QLatin1String("sessionTable")) return fuzzcheck::sessionTable;
  if (name == QLatin1String("cpuFile")) return fuzzcheck::cpuFile;
  if (name == QLatin1String("textHelpers")) return fuzzcheck::textHelpers;
  if (name == QLatin1String("tvxFrames")) return fuzzcheck::tvxFrames;
  if (name == QLatin1String("remoteListing")) return fuzzcheck::remoteListing;
  if (name == QLatin1String("serverEnvironment")) return fuzzcheck::serverEnvironment;
  return nullptr;
}

// Seed directory of each check.
const char* const kCorpora[][2] = {{"inputFile", "inpfile"},
                                   {"sessionTable", "session"},
                                   {"cpuFile", "cpufile"},
                                   {"textHelpers", "text"},
                                   {"tvxFrames", "tvxframe"},
                                   {"remoteListing", "listing"},
                                   {"serverEnvironment", "environment"}};

}  // namespace

// Every finding of the fuzz targets as a case of the test suite; not a
// fuzzer itself: it runs fixed inputs only.
class tst_fuzzregress : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { fuzzcheck::setUp(); }

  void findings_data();
  void findings();
  void readerPassesOver_data();
  void readerPassesOver();
  void seeds_data();
  void seeds();
};

void tst_fuzzregress::findings_data() {
  QTest::addColumn<QString>("check");
  QTest::addColumn<QByteArray>("input");

  // A name holding a NUL byte reached the system cut at it: another file.
  QTest::newRow("NUL byte in a name")
      << "inputFile" << QByteArray("\"\n#lineedit;path=DIR_OBS\n#\0~~", 29);
  QTest::newRow("NUL byte before a session range in a selection")
      << "inputFile"
      << QByteArray(
             "FILES 0\n  ## widget = selwin; path = DIR_OBS; ext = EXT_OBS; maxfiles = 9\n  # "
             "\0$S~~\n",
             84);
  // An old-form field holding ";" became an item that a save wrote as two.
  QTest::newRow("old form, ';' in the menu auxiliary keys")
      << "inputFile" << QByteArray("B 1 \"y\"\n# lineedit MENUAUX COUNT A;ext = X\n");
  QTest::newRow("old form, ';' in the cards")
      << "inputFile" << QByteArray("C 1 \"y\"\n# combobox false ONE;;TWO; \n");
  // A single value is written on the name line, where its text was taken
  // for the markers of the file.
  QTest::newRow("single value holding BEGIN_PANEL")
      << "inputFile" << QByteArray("N 2\n\"aBEGIN_PANELb\"\n\nM 1 \"v\"\n");
  QTest::newRow("single value holding END OF INPUT") << "inputFile" << QByteArray("N 2\n\"END OF INPUT\"\n");
  QTest::newRow("quoted name holding BEGIN_PANEL")
      << "inputFile" << QByteArray("A 0\n\n\"BEGIN_PANEL 1 \"x\"\n");
  // Table rows lose their double quotes when written: what is left must
  // still read back as a row.
  QTest::newRow("table row that becomes a '#' line")
      << "inputFile" << QByteArray("T -1 2\n  \"\"#a b\n  c d\n#\n");
  QTest::newRow("table row that becomes a comment")
      << "inputFile" << QByteArray("T -1 2\n  \"\"!a b\n  c d\n#\n");
  QTest::newRow("one-column row that begins with '#' once its path is taken off")
      << "inputFile" << QByteArray("O -3\n/#\n#lineedit M");
  QTest::newRow("table row that a path leaves empty after a save")
      << "inputFile" << QByteArray("O -1 3\n\"\n##widget=lineedit;path=DIR_OUT");
  QTest::newRow("one-column row that a path leaves empty after a save")
      << "inputFile" << QByteArray("O -1 1\n/\n##widget=lineedit;path=DIR_OUT");
  QTest::newRow("table row of quotes only") << "inputFile" << QByteArray("T -1 2\n  x y\n  \"\" \"\n  c d\n");
  // An input line loses its '#' characters when read; the entry read may
  // then hold BEGIN_PANEL, and written as it was it started a panel there.
  QTest::newRow("input entry holding BEGIN_PANEL") << "inputFile"
                                                   << QByteArray(
                                                          "N 2\n  \"BEGIN_PANEL x\"\n  \"y\"\n  ## widget = "
                                                          "lineedit\n  # BEGIN_PANE#L x\n\nM 1 \"after\"\n");
  QTest::newRow("comments before a panel")
      << "inputFile" << QByteArray("! c\n# BEGIN_PANEL #\n# > % < # A\n# END_PANEL #\n");
  // A panel whose first line is a '!' line right after a table: written
  // after the empty lines of a save, it passed into the table's gap.
  QTest::newRow("comment-like panel line after a table")
      << "inputFile" << QByteArray("C 1 a\nT -1 2\n#x END OF INPUT BEGIN_PANEL\n!x BEGIN_PANEL\n##\n");
  QTest::newRow("comment-like panel line after table rows")
      << "inputFile" << QByteArray("T -1 2\n  a b\n!x BEGIN_PANEL #\n# > % < # T\n# END_PANEL #\n");
  QTest::newRow("panel line ending in carriage returns")
      << "inputFile"
      << QByteArray(
             "A 0\n\n# BEGIN_PANEL #\n# END_PANEL #\n\n# BEGIN_PANEL ##\r\r\r\n# x #\r\r\n# END_PANEL #\n");
  // A column count far beyond the words filled every row with millions of
  // empty columns; the smallest count overflowed into the largest.
  QTest::newRow("table of two thousand million columns")
      << "inputFile" << QByteArray("LIST_OF_SESSIONS -1 2121253407 200\n  a b\n  c\n");
  QTest::newRow("table of the smallest column count")
      << "inputFile" << QByteArray("T -1 -2147483648\n  a b\n#\n");
  QTest::newRow("session table of two thousand million columns")
      << "sessionTable"
      << QByteArray("LIST_OF_SESSIONS -1 2121253407 200 2020 2\n 0 00 00 40\n  24 05 03.5\n");
  // Start epochs whose day number is no int: the date texts converted it
  // to integers. Such a session has no date, and its texts are blanks.
  QTest::newRow("session start epoch of no number")
      << "sessionTable" << QByteArray("LIST_OF_SESSIONS 1  \"1230\" \"2024 1 nan\"\n");
  QTest::newRow("session start epoch far out")
      << "sessionTable" << QByteArray("LIST_OF_SESSIONS 1  \"1230\" \"2147483647 1 1\"\n");
  QTest::newRow("session start epoch day far out")
      << "sessionTable" << QByteArray("LIST_OF_SESSIONS 1  \"1230\" \"2024 1 1e300\"\n");
  // Row + offset overflowed an int; the check moves every session by the
  // ends of the int range.
  QTest::newRow("session offset at the end of the int range")
      << "sessionTable" << QByteArray("LIST_OF_SESSIONS -1 2\n  ???A\n  ???0\n");
  // Time variables with offsets of many digits: a wildcard session far on
  // had a day number beyond the int range, and one far back was brought
  // into the table one row at a time (some 2^31 steps).
  QTest::newRow("time variable far on")
      << "inputFile" << QByteArray("A 1  \"$Y+(2147483647)\"\n  ## widget = lineedit\n");
  QTest::newRow("time variable far back")
      << "inputFile" << QByteArray("A 1  \"$Y-(2147483647) $S-(99999999)\"\n  ## widget = lineedit\n");
  // The listing reader split its lines at blanks only and trimmed Latin-1
  // spaces, where the reply check that let the listing in splits at every
  // white space byte: an entry was lost or named otherwise.
  QTest::newRow("listing field after a tab") << "remoteListing" << QByteArray("a 1\td\n");
  QTest::newRow("listing name after a no-break space") << "remoteListing" << QByteArray("\xa0" "a 1 f\n");
}

void tst_fuzzregress::findings() {
  QFETCH(QString, check);
  QFETCH(QByteArray, input);
  const t_check run = checkNamed(check);
  QVERIFY(run);
  const QString broken = run(input);
  QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

// Lines that the file reader passes over or that end the keyword section
// mean the same among the comments of a block.
void tst_fuzzregress::readerPassesOver_data() {
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QStringList>("names");
  QTest::addColumn<int>("panels");
  QTest::newRow("END OF INPUT among comments")
      << QByteArray("A 0\n\n! c\nEND OF INPUT\nB 0\n") << QStringList{"A", "B"} << 0;
  QTest::newRow("stray '#' line among comments")
      << QByteArray("! c\n# stray\nA 0\n") << QStringList{"A"} << 0;
  QTest::newRow("a panel after comments")
      << QByteArray("A 0\n\n! c\n\n# BEGIN_PANEL #\n# END_PANEL #\n") << QStringList{"A", ""} << 1;
  QTest::newRow("markers inside a quoted value are text")
      << QByteArray("A 1  \"x END OF INPUT\"\n\nB 1  \"# BEGIN_PANEL\"\n") << QStringList{"A", "B"} << 0;
}

void tst_fuzzregress::readerPassesOver() {
  QFETCH(QByteArray, input);
  QFETCH(QStringList, names);
  QFETCH(int, panels);
  QTemporaryFile file;
  QVERIFY(file.open());
  file.write(input);
  file.close();
  const t_inpfile f(file.fileName());
  QStringList read;
  for (const t_keyword* k : f.keywords()) read << k->name;
  QCOMPARE(read, names);
  QCOMPARE(int(f.panels().size()), panels);
  // The comments stay with the keyword that follows them, or at the end.
  for (const t_keyword* k : f.keywords()) {
    for (const QString& c : k->comments) QVERIFY2(c.startsWith(QLatin1Char('!')), qPrintable(c));
  }
}

void tst_fuzzregress::seeds_data() {
  QTest::addColumn<QString>("check");
  QTest::addColumn<QString>("file");
  for (const auto& corpus : kCorpora) {
    const QDir dir(QStringLiteral(MENU_SOURCE_DIR "/fuzz/corpus/") + QLatin1String(corpus[1]));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& f : files) {
      QTest::newRow(qPrintable(QLatin1String(corpus[1]) + QLatin1Char('/') + f))
          << QString::fromLatin1(corpus[0]) << dir.filePath(f);
    }
  }
}

void tst_fuzzregress::seeds() {
  QFETCH(QString, check);
  QFETCH(QString, file);
  QFile f(file);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QString broken = checkNamed(check)(f.readAll());
  QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

QTEST_GUILESS_MAIN(tst_fuzzregress)
#include "tst_fuzzregress.moc"
