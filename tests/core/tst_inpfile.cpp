// The input-file format both ways: what reading then writing keeps, what it
// normalises, and how malformed files are read without loss or crash.

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

#include "core/fileaccess/lockfile.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/panel.h"
#include "testutil.h"

using testutil::readFile;
using testutil::writeFile;

namespace {

// The file as its keywords and panels write it, without an evaluation.
QByteArray written(t_inpfile& file) {
  // The bytes are taken from out.data() rather than read back from a file on disk. Keywords are
  // written first and panels after them, which is why every expected text below puts the panels
  // last.
  r_file out(QStringLiteral("unused"));
  out.open(QIODevice::WriteOnly);
  // Each keyword writes itself, including the empty line in front of its name line. That is why
  // every expected text starts with "\n".
  for (t_keyword* k : file.keywords()) k->write(out);
  for (t_panel* p : file.panels()) writePanel(out, *p);
  return out.data();
}

// What the keywords of a file hold, one item a line.
QStringList contents(const t_inpfile& file) {
  // Builds one line for each thing a keyword holds, so that two reads can be compared item by item
  // instead of as bytes. For example, "T -1 3" gives the line "keyword T table 3", and "N 0" gives
  // just "keyword N".
  QStringList c;
  for (const t_keyword* k : file.keywords()) {
    c << "keyword " + k->name + (k->isTable ? " table " + QString::number(k->columns) : QString());
    for (const QString& v : k->comments) c << "  comment " + v;
    for (const QString& v : k->values) c << "  value " + v;
    for (const QString& v : k->input) c << "  input " + v;
    // Descriptor items are listed only for keywords whose descriptor names a widget. A keyword
    // without a widget gets no item lines.
    if (!k->descriptor->widget().isEmpty())
      for (const QString& v : k->descriptor->items()) c << "  item " + v;
  }
  // Each list entry starts with a two-blank indent and a label naming its kind. A comment and a
  // value holding the same text therefore still differ in the list.
  return c;
}

}  // namespace

// All the tests share one temporary directory and reuse names such as A.INP and B.INP. Each test
// rewrites these files with writeFile before reading them, so nothing depends on an earlier test's
// leftovers.
class tst_inpfile : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before every test function. It stops the test at once if the temporary directory could
  // not be created.
  void init() { QVERIFY(m_dir.isValid()); }
  // Runs after every test function. It clears the menu files that saveToInpOut loads through
  // g_initmenu.init, so the PTH_INP and PTH_INP_OUT set there do not carry into later tests.
  void cleanup() { g_initmenu.clearMenuFiles(); }

  void roundTrip_data();
  void roundTrip();
  void tablesWithGaps_data();
  void tablesWithGaps();
  void examplesReadBackUnchanged_data();
  void examplesReadBackUnchanged();
  void valuesAsRead_data();
  void valuesAsRead();
  void latin1BytesSurvive();
  void partsOfTheTextChangeAlone();
  void secondRoundTripChangesNothing();
  void rangeSelectionWritesExistingFilesOnly_data();
  void rangeSelectionWritesExistingFilesOnly();
  void panelsAndTheTextBetweenThem();
  void navigationStopsAtTheEnds();
  void unreadableFileIsEmptyAndNeverSaved();
  void fileTooLargeIsRefusedNotCut();
  void failedWriteIsReported();
  void saveToInpOutReplacesTheDirectory();
  void dependenciesConnectOnlyEarlierKeywords();
  void destructorReleasesOnlyItsOwnLock();

 private:
  // Joins a bare file name onto the temporary directory. For example, path("A.INP") gives
  // "<tmp>/A.INP".
  QString path(const char* name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }
  QTemporaryDir m_dir;
};

// Each row pairs a file as written to disk with what written() must produce after reading it.
void tst_inpfile::roundTrip_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QByteArray>("expected");

  // A single value stays on the name line, now two blanks after the count instead of one.
  QTest::newRow("single value on the name line")
      << QByteArray("NAME 1 \"a b\"\n") << QByteArray("\nNAME 1  \"a b\"\n");
  // Two or more values each go on their own line, indented by two blanks.
  QTest::newRow("several values, count corrected")
      << QByteArray("NAME 2\n  \"x\"\n  \"y\"\n") << QByteArray("\nNAME 2\n  \"x\"\n  \"y\"\n");
  QTest::newRow("no value") << QByteArray("NAME 0\n") << QByteArray("\nNAME 0\n");
  QTest::newRow("empty value") << QByteArray("NAME 1 \"\"\n") << QByteArray("\nNAME 1  \"\"\n");
  // A count of 1 with nothing after it reads as one empty value. The empty line in front of NEXT
  // is still kept.
  QTest::newRow("nothing after the count") << QByteArray("NAME 1\n\nNEXT 0\n")
                                           << QByteArray("\nNAME 1  \"\"\n\nNEXT 0\n");
  // Blank lines before the first comment and between comments are dropped. The three blank lines
  // before OTHER shrink to the single one the writer puts before each keyword.
  QTest::newRow("comments and blank lines are normalised")
      << QByteArray("\n\n! first\n\n! second\nNAME 1 \"v\"\n\n\n\nOTHER 0\n")
      << QByteArray("\n! first\n! second\nNAME 1  \"v\"\n\nOTHER 0\n");
  // The END OF INPUT line is not kept as a keyword, and it does not stop the read: B is still
  // found after it.
  QTest::newRow("END OF INPUT is dropped")
      << QByteArray("A 0\n\nEND OF INPUT\n\nB 0\n") << QByteArray("\nA 0\n\nB 0\n");
  // The old single-# descriptor gives its words in a fixed order (widget, path, extension). They
  // are written back as the named items widget, path and ext.
  QTest::newRow("old descriptor form is written as ##")
      << QByteArray("N 1 \"v\"\n# lineedit PTH_X EXT_X\n")
      << QByteArray("\nN 1  \"v\"\n  ## widget = lineedit; path = PTH_X; ext = EXT_X\n");
  // Two ## lines become one, and the blanks around ";" are normalised to "; ". The blanks inside
  // each item are left as they were, as "check_type = integer" shows.
  QTest::newRow("## lines are re-laid out")
      << QByteArray("N 1 \"v\"\n  ##widget=lineedit ;check_type = integer\n  ## check_min=1\n")
      << QByteArray("\nN 1  \"v\"\n  ## widget=lineedit; check_type = integer; check_min=1\n");
  // The # inside the input line "x#y" is dropped on reading, which gives "xy". Because that
  // differs from the value "/data/x", the input line is written.
  QTest::newRow("input that differs from the values is kept")
      << QByteArray("N 1 \"/data/x\"\n  ## widget = lineedit\n  # x#y\n")
      << QByteArray("\nN 1  \"/data/x\"\n  ## widget = lineedit\n  # xy\n");
  // When the input equals the values, the input line is left out of the written file.
  QTest::newRow("input equal to the values is not written")
      << QByteArray("N 1 \"x\"\n  ## widget = lineedit\n  # x\n")
      << QByteArray("\nN 1  \"x\"\n  ## widget = lineedit\n");
  // A descriptor without a widget item is dropped completely, including its path item.
  QTest::newRow("descriptor without widget is dropped")
      << QByteArray("N 1 \"x\"\n  ## path = PTH_X\n") << QByteArray("\nN 1  \"x\"\n");
  // The value keeps only the file name after the last slash or backslash. The descriptor and the
  // input line are written as read.
  QTest::newRow("path keyword keeps the file name only")
      << QByteArray("N 1 \"/a/b\\\\c.OBS\"\n  ## widget = selwin; path = PTH_X\n  # c\n")
      << QByteArray("\nN 1  \"c.OBS\"\n  ## widget = selwin; path = PTH_X\n  # c\n");
  // With three columns, a row of five words gives "a", "b" and then "c d e" as the last column.
  // Written back, the row is unchanged.
  QTest::newRow("table rows: the last column takes the rest")
      << QByteArray("T -1 3\n  a b c d e\n  ## widget = uniline\n")
      << QByteArray("\nT -1 3\n  a b c d e\n  ## widget = uniline\n");
  // A last row with no newline at the end of the file is still read. It is written back with a
  // newline.
  QTest::newRow("table ends the file") << QByteArray("T -1 2\n  a b\n  c d")
                                       << QByteArray("\nT -1 2\n  a b\n  c d\n");
  // "BEGIN_PANEL" inside a descriptor item does not start a panel. Only the real panel line does,
  // and the writer puts two empty lines in front of it in place of the one that was read.
  QTest::newRow("descriptor text holding BEGIN_PANEL")
      << QByteArray("C 1 \"a\"\n  ## widget = combobox; cards = a BEGIN_PANEL b\n  # b\n\nN 0\n"
                    "\n# BEGIN_PANEL #\n# > % < # C\n# END_PANEL #\n")
      << QByteArray("\nC 1  \"a\"\n  ## widget = combobox; cards = a BEGIN_PANEL b\n  # b\n\nN 0\n"
                    "\n\n# BEGIN_PANEL #\n# > % < # C\n# END_PANEL #\n");
  // A table's two ## lines are joined into one like a block's. The help item holding "BEGIN_PANEL"
  // stays part of the descriptor.
  QTest::newRow("table descriptor holding BEGIN_PANEL")
      << QByteArray("T -1 2\n  a b\n  ## widget = uniline\n  ## help = BEGIN_PANEL\n\nN 0\n")
      << QByteArray("\nT -1 2\n  a b\n  ## widget = uniline; help = BEGIN_PANEL\n\nN 0\n");
  // A name line right after another block still starts a new keyword. The writer separates them
  // with an empty line.
  QTest::newRow("block directly followed by a block")
      << QByteArray("A 1 \"x\"\nB 1 \"y\"\n  ## widget = lineedit\nC 0\n")
      << QByteArray("\nA 1  \"x\"\n\nB 1  \"y\"\n  ## widget = lineedit\n\nC 0\n");
  QTest::newRow("block directly followed by a panel")
      << QByteArray("A 1 \"x\"\n  ## widget = lineedit\n# BEGIN_PANEL #\n# > % < # A\n# END_PANEL #\n")
      << QByteArray("\nA 1  \"x\"\n  ## widget = lineedit\n\n\n# BEGIN_PANEL #\n# > % < # A\n# END_PANEL #\n");
  QTest::newRow("table directly followed by a panel")
      << QByteArray("T -1 2\n  a b\n# BEGIN_PANEL #\n# END_PANEL #\n")
      << QByteArray("\nT -1 2\n  a b\n\n\n# BEGIN_PANEL #\n# END_PANEL #\n");
  // An empty row is kept as the quoted empty word "". Without the quotes it would read as an empty
  // line, and the row would disappear.
  QTest::newRow("empty table row is an empty quoted word")
      << QByteArray("T -1 2\n  a b\n  \"\"\n  c d\n  ## widget = uniline\n")
      << QByteArray("\nT -1 2\n  a b\n  \"\"\n  c d\n  ## widget = uniline\n");
  // A row starting with # or ! is written with one double quote in front, so that it is not read
  // back as a descriptor or a comment.
  QTest::newRow("table row beginning with # keeps one quote in front")
      << QByteArray("T -1 1\n  \"#x y\n  \"!z\n  ## widget = uniline\n")
      << QByteArray("\nT -1 1\n  \"#x y\n  \"!z\n  ## widget = uniline\n");
  // Comments after the last keyword are kept at the end of the file, with the empty line before
  // them.
  QTest::newRow("trailing comments are kept")
      << QByteArray("A 0\n\n! the end\n") << QByteArray("\nA 0\n\n! the end\n");
  // A single-# line between blocks joins no keyword and is not written again.
  QTest::newRow("stray # lines belong to no keyword")
      << QByteArray("A 0\n\n# stray\n\nB 0\n") << QByteArray("\nA 0\n\nB 0\n");
  // A uniline keyword with no value is given one empty row, which turns its count from 0 into 1.
  QTest::newRow("uniline without value gets one empty row")
      << QByteArray("U 0\n  ## widget = uniline\n")
      << QByteArray("\nU 1  \"\"\n  ## widget = uniline\n");
}

// Writes the row's input as A.INP, checks that it reads without errors, and compares the rewritten
// text with the row's expected column.
void tst_inpfile::roundTrip() {
  QFETCH(QByteArray, file);
  writeFile(path("A.INP"), file);
  t_inpfile f(path("A.INP"));
  QCOMPARE(f.state, t_inpfile::Read);
  QTEST(written(f), "expected");
}

// Where a table ends. Its rows run up to the first '#' line; after empty
// or '!' lines it ends before the next block only when that block begins
// with a name line as the writer writes it: `NAME 1  "value"`, `NAME 0`,
// `NAME -1 C`, or `NAME n` alone followed by n lines that each begin with a
// double quote (or before a line of the file level). Every other line there
// is one more row, even when it looks like a name line. A name line
// indented as the writer indents rows is a row too when it has the table's
// columns (the name, the count and what follows the count, each one
// column) and the '#' lines after it describe a table; at the start of its
// line, where the writer puts name lines, it ends the table. Each case is
// read and saved, and the saved file saved once more changes nothing.
void tst_inpfile::tablesWithGaps_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QByteArray>("expected");

  // Rows that read as name lines only to a loose eye.
  QTest::newRow("a comment, then a row with a count and words")
      << QByteArray("STAINFO -1 3\n  ALPHA 1.234 first station\n! southern stations\n"
                    "  BRAVO 1 second station\n  ## widget = uniline; check_type.2 = real\n")
      << QByteArray("\nSTAINFO -1 3\n  ALPHA 1.234 first station\n  BRAVO 1 second station\n"
                    "  ## widget = uniline; check_type.2 = real\n");
  // WTZR's count is 14, but no quoted lines follow it, so the line stays a row. The empty line in
  // front of it is dropped.
  QTest::newRow("an empty line, then a row with a count and no quoted lines after it")
      << QByteArray("STATIONS -1 2\n  ALGO 1\n\n  WTZR 14\n  ZIMM 2\n  ## widget = uniline\n\n"
                    "NEXT 1  \"v\"\n  ## widget = lineedit\n")
      << QByteArray("\nSTATIONS -1 2\n  ALGO 1\n  WTZR 14\n  ZIMM 2\n  ## widget = uniline\n\n"
                    "NEXT 1  \"v\"\n  ## widget = lineedit\n");
  // "WTZR 1" has a count of 1 but no value, so it is not a writer's name line and stays a row.
  QTest::newRow("a comment, then a row with the count 1 and no value")
      << QByteArray("STATIONS -1 2\n  ALGO 1\n! Europe\n  WTZR 1\n  ZIMM 2\n  ## widget = uniline\n")
      << QByteArray("\nSTATIONS -1 2\n  ALGO 1\n  WTZR 1\n  ZIMM 2\n  ## widget = uniline\n");
  // "v" and "v x" are not quoted at both ends, so neither ONE nor TWO can begin a block.
  QTest::newRow("a count 1 whose value is not quoted at both ends")
      << QByteArray("T -1 3\n  a b c\n\n  ONE 1 v\n\n  TWO 1 v x\n  ## widget = uniline\n")
      << QByteArray("\nT -1 3\n  a b c\n  ONE 1 v\n  TWO 1 v x\n  ## widget = uniline\n");
  // "NAME 0" and "NAME -1 C" end a table only when nothing else follows them. "0.5" after the 0,
  // and "3" after "-1 2", keep these lines as rows.
  QTest::newRow("a count 0 or -1 with more after it")
      << QByteArray("T -1 3\n  a b c\n\n  ZIMM 0 0.5\n\n  U -1 2 3\n  ## widget = uniline\n")
      << QByteArray("\nT -1 3\n  a b c\n  ZIMM 0 0.5\n  U -1 2 3\n  ## widget = uniline\n");
  // Reading a block does accept "+2" and "002" as counts (see valuesAsRead). Here, forms such as
  // "-2", "01" and "+0" still do not end the table.
  QTest::newRow("counts the writer never writes")
      << QByteArray("T -1 3\n  a b c\n\n  A -2 3\n\n  B 01 x\n\n  C +0 y\n  ## widget = uniline\n")
      << QByteArray("\nT -1 3\n  a b c\n  A -2 3\n  B 01 x\n  C +0 y\n  ## widget = uniline\n");
  // Only one quoted line follows WTZR's count of two billion, so WTZR stays a row. The line
  // starting with a quote becomes the row "x y", without its quote.
  QTest::newRow("a count far beyond the quoted lines after it")
      << QByteArray("T -1 2\n  a b\n\n  WTZR 2000000000\n  \"x y\n  ZIMM 2\n  ## widget = uniline\n")
      << QByteArray("\nT -1 2\n  a b\n  WTZR 2000000000\n  x y\n  ZIMM 2\n  ## widget = uniline\n");
  // Three quoted lines are promised but the file ends after two. N and both quoted lines become
  // rows, written without their quotes.
  QTest::newRow("a count whose quoted lines end with the file")
      << QByteArray("T -1 2\n  a b\n\n  N 3\n  \"x y\n  \"z w")
      << QByteArray("\nT -1 2\n  a b\n  N 3\n  x y\n  z w\n");

  // Name lines as the writer writes them end a table without descriptor.
  QTest::newRow("table without descriptor before a block of several values")
      << QByteArray("T -1 2\n  a b\n\n! about N\nN 2\n  \"x\"\n  \"y\"\n\nU -1 2\n  c d\n  ## widget = uniline\n")
      << QByteArray("\nT -1 2\n  a b\n\n! about N\nN 2\n  \"x\"\n  \"y\"\n\nU -1 2\n  c d\n  ## widget = uniline\n");
  // `N 1  ""`, written the way the writer writes it and starting at the beginning of its line,
  // ends a table that has no descriptor.
  QTest::newRow("table without descriptor before a block with an empty value")
      << QByteArray("T -1 2\n  a b\n\nN 1  \"\"\n") << QByteArray("\nT -1 2\n  a b\n\nN 1  \"\"\n");
  // A single blank before the value still ends the table, because the name line starts at the
  // beginning of its line. The writer then adds the second blank.
  QTest::newRow("table without descriptor ends before the next block")
      << QByteArray("T -1 2\n  a b\n  c d\n\nNEXT 1 \"v\"\n  ## widget = lineedit\n")
      << QByteArray("\nT -1 2\n  a b\n  c d\n\nNEXT 1  \"v\"\n  ## widget = lineedit\n");
  // The comment goes to N, not to T. The empty line between the comment and N is dropped.
  QTest::newRow("table without descriptor leaves the next block its comments")
      << QByteArray("T -1 2\n  a b\n\n! about N\n\nN 1 \"v\"\n  ## widget = lineedit\n")
      << QByteArray("\nT -1 2\n  a b\n\n! about N\nN 1  \"v\"\n  ## widget = lineedit\n");
  // With no empty line between T's row and the comment, the writer still puts one there, because
  // the comment now belongs to N.
  QTest::newRow("table without descriptor, a comment line, then the next block")
      << QByteArray("T -1 2\n  a b\n! about N\nN 0\n") << QByteArray("\nT -1 2\n  a b\n\n! about N\nN 0\n");
  // A table keyword at the start of its line ends the table in front of it, even when that earlier
  // table has no descriptor.
  QTest::newRow("table without descriptor before another table")
      << QByteArray("T -1 2\n  a b\n\nU -1 2\n  c d\n  ## widget = uniline\n")
      << QByteArray("\nT -1 2\n  a b\n\nU -1 2\n  c d\n  ## widget = uniline\n");
  // Empty lines between rows are removed, so the rows are written one after another.
  QTest::newRow("table keeps its rows after an empty line")
      << QByteArray("T -1 3\n  a b c\n\n  d e f\n\n\n  g h i\n  ## widget = uniline\n\nNEXT 0\n")
      << QByteArray("\nT -1 3\n  a b c\n  d e f\n  g h i\n  ## widget = uniline\n\nNEXT 0\n");
  // Comment lines between the rows are not kept. Only the rows and the descriptor are written.
  QTest::newRow("table keeps a row after a comment line")
      << QByteArray("T -1 3\n  a b c\n! note\n  d e f\n\n! more\n  g h i\n  ## widget = uniline\n")
      << QByteArray("\nT -1 3\n  a b c\n  d e f\n  g h i\n  ## widget = uniline\n");
  // "14001M004" is no count, so these lines cannot be name lines. They stay rows after the empty
  // lines.
  QTest::newRow("rows whose second word begins with digits, after an empty line")
      << QByteArray("S -1 3\n  ZIMM 14001M004 Zimmerwald\n\n  ONSA 10402M004 Onsala\n"
                    "\n  WTZR 14201 Wettzell\n  ## widget = uniline\n")
      << QByteArray("\nS -1 3\n  ZIMM 14001M004 Zimmerwald\n  ONSA 10402M004 Onsala\n"
                    "  WTZR 14201 Wettzell\n  ## widget = uniline\n");
  // Three empty lines before the final comment collapse into one. The comment is kept as trailing
  // text.
  QTest::newRow("table ends the file after empty lines and a comment")
      << QByteArray("T -1 2\n  a b\n\n\n! last\n") << QByteArray("\nT -1 2\n  a b\n\n! last\n");
  // A descriptor on the file's last line, with no newline after it, still belongs to the table.
  QTest::newRow("table with descriptor ends the file")
      << QByteArray("T -1 2\n  a b\n\n  c d\n  ## widget = uniline")
      << QByteArray("\nT -1 2\n  a b\n  c d\n  ## widget = uniline\n");
  // END OF INPUT after a table is dropped in the same way as between blocks. It does not become a
  // row.
  QTest::newRow("END OF INPUT after a table is no row")
      << QByteArray("T -1 2\n  a b\n\nEND OF INPUT\n\nB 0\n") << QByteArray("\nT -1 2\n  a b\n\nB 0\n");
  // A panel after empty lines ends the table. The writer then puts its usual two empty lines in
  // front of the panel.
  QTest::newRow("table followed by a panel after empty lines")
      << QByteArray("T -1 2\n  a b\n\n\n# BEGIN_PANEL #\n# END_PANEL #\n")
      << QByteArray("\nT -1 2\n  a b\n\n\n# BEGIN_PANEL #\n# END_PANEL #\n");
  // A panel start written as "## BEGIN_PANEL ##" is still a panel. It is not taken as a table
  // descriptor.
  QTest::newRow("table without descriptor before a panel whose first line begins with ##")
      << QByteArray("T -1 2\n  a b\n\n\n## BEGIN_PANEL ##\n# END_PANEL #\n")
      << QByteArray("\nT -1 2\n  a b\n\n\n## BEGIN_PANEL ##\n# END_PANEL #\n");
  // An empty line between the rows and the ## line does not separate them: the descriptor still
  // describes T.
  QTest::newRow("table with widget keeps its descriptor after an empty line")
      << QByteArray("T -1 2\n  a b\n\n  ## widget = uniline\n\nNEXT 0\n")
      << QByteArray("\nT -1 2\n  a b\n  ## widget = uniline\n\nNEXT 0\n");

  // Rows shaped like name lines ("NAME 0", "NAME -1 C", "NAME 1 "v"",
  // "NAME n" and n quoted lines): after a gap they stay rows when they have
  // the table's number of columns, stand where the writer puts rows
  // (indented) and the '#' lines after them describe a table.
  QTest::newRow("an empty line, then a row with the count 0")
      << QByteArray("STAFLAGS -1 2\n  ALPHA 1\n\n  BRAVO 0\n  CHARLIE 1\n  ## widget = uniline\n")
      << QByteArray("\nSTAFLAGS -1 2\n  ALPHA 1\n  BRAVO 0\n  CHARLIE 1\n  ## widget = uniline\n");
  // "BRAVO -1 4" has three words, matching the table's three columns, and the uniline descriptor
  // after it describes a table. So it stays a row.
  QTest::newRow("an empty line, then a row with the count -1 in a table of three columns")
      << QByteArray("STAFLAGS -1 3\n  ALPHA 1 x\n\n  BRAVO -1 4\n  CHARLIE 1 y\n  ## widget = uniline\n")
      << QByteArray("\nSTAFLAGS -1 3\n  ALPHA 1 x\n  BRAVO -1 4\n  CHARLIE 1 y\n  ## widget = uniline\n");
  // Each of these lines matches T's two columns, and the single uniline descriptor at the end
  // covers them all. Gaps made of empty lines or comments are dropped.
  QTest::newRow("several such rows, each after a gap")
      << QByteArray("T -1 2\n  a 0\n\n  b 0\n! more\n  c 0\n\n\n  d 0\n  ## widget = uniline\n\nNEXT 0\n")
      << QByteArray("\nT -1 2\n  a 0\n  b 0\n  c 0\n  d 0\n  ## widget = uniline\n\nNEXT 0\n");
  // The old form "# uniline" also counts as a table's descriptor. It is written in the new ##
  // form.
  QTest::newRow("such rows before a descriptor of the old form")
      << QByteArray("T -1 2\n  a b\n\n  N 0\n# uniline\n")
      << QByteArray("\nT -1 2\n  a b\n  N 0\n  ## widget = uniline\n");
  // "A -1 3" and "B -1 3" have three words each, and the descriptor is a table's, so they and
  // their following lines all become rows of T.
  QTest::newRow("such rows in three columns, each after a gap")
      << QByteArray("T -1 3\n  a b c\n\n  A -1 3\n  x y z\n\n  B -1 3\n  u v w\n  ## widget = uniline\n")
      << QByteArray("\nT -1 3\n  a b c\n  A -1 3\n  x y z\n  B -1 3\n  u v w\n  ## widget = uniline\n");

  // The quotes around a row's last column are turned into apostrophes, in the first row as well as
  // in the row after the gap.
  QTest::newRow("an empty line, then a row with the count 1 and a quoted value")
      << QByteArray(
             "STATIONS -1 3\n  WTZR 1 \"Wettzell\"\n\n  ZIMM 1 \"Zimmerwald\"\n"
             "  ## widget = uniline\n")
      << QByteArray(
             "\nSTATIONS -1 3\n  WTZR 1 'Wettzell'\n  ZIMM 1 'Zimmerwald'\n"
             "  ## widget = uniline\n");
  // The comment between the two rows is dropped, and both quoted values come out with apostrophes.
  QTest::newRow("a comment, then a row with the count 1 and a quoted value")
      << QByteArray(
             "STATIONS -1 3\n  WTZR 1 \"Wettzell\"\n! Switzerland\n  ZIMM 1 \"Zimmerwald\"\n"
             "  ## widget = uniline\n")
      << QByteArray(
             "\nSTATIONS -1 3\n  WTZR 1 'Wettzell'\n  ZIMM 1 'Zimmerwald'\n"
             "  ## widget = uniline\n");
  // The quoted "antenna swapped" counts as one column, so DELTA's line has exactly three columns.
  // It stays a row, written with apostrophes.
  QTest::newRow("an empty line, then a row whose quoted value holds blanks")
      << QByteArray(
             "EVENTS -1 3\n  GAMMA 2 receiver replaced\n\n  DELTA 1 \"antenna swapped\"\n"
             "  EPSILON 3 radome\n  ## widget = uniline\n\nNEXT 0\n")
      << QByteArray(
             "\nEVENTS -1 3\n  GAMMA 2 receiver replaced\n  DELTA 1 'antenna swapped'\n"
             "  EPSILON 3 radome\n  ## widget = uniline\n\nNEXT 0\n");
  // "N 2" has two columns and is followed by exactly two quoted lines. All three lines become
  // rows, the quoted ones without their leading quote.
  QTest::newRow("an empty line, then a row with a count and as many quoted lines")
      << QByteArray("T -1 2\n  a b\n\n  N 2\n  \"x y\n  \"z w\n  ## widget = uniline\n")
      << QByteArray("\nT -1 2\n  a b\n  N 2\n  x y\n  z w\n  ## widget = uniline\n");

  // The same shapes begin the next block where they cannot be rows.
  QTest::newRow("a count 0 before a descriptor of no table")
      << QByteArray("T -1 2\n  a b\n\n  N 0\n  ## widget = lineedit\n")
      << QByteArray("\nT -1 2\n  a b\n\nN 0\n  ## widget = lineedit\n");
  // "N 0" has only two columns against the table's three. It therefore starts a uniline keyword
  // with no value, which then gets one empty row, as in roundTrip.
  QTest::newRow("a count 0 in a table of three columns")
      << QByteArray("T -1 3\n  a b c\n\n  N 0\n  ## widget = uniline\n")
      << QByteArray("\nT -1 3\n  a b c\n\nN 1  \"\"\n  ## widget = uniline\n");
  // "U -1 2" has three words against T's two columns, so it starts a table of its own. The writer
  // removes its indent.
  QTest::newRow("a count -1 in a table of two columns")
      << QByteArray("T -1 2\n  a b\n\n  U -1 2\n  c d\n  ## widget = uniline\n")
      << QByteArray("\nT -1 2\n  a b\n\nU -1 2\n  c d\n  ## widget = uniline\n");
  // No # line follows "N 0", so nothing shows it belongs to a table. It and the indented "M 0"
  // both become blocks, and M keeps its comment.
  QTest::newRow("a count 0 with no '#' line after it")
      << QByteArray("T -1 2\n  a b\n\n  N 0\n\n! about M\n  M 0\n")
      << QByteArray("\nT -1 2\n  a b\n\nN 0\n\n! about M\nM 0\n");
  // The descriptor after U belongs to U. It cannot vouch for "N 0", which therefore starts a
  // block.
  QTest::newRow("a count 0 whose '#' lines lie past the next block")
      << QByteArray("T -1 2\n  a b\n\n  N 0\n\nU -1 2\n  c d\n  ## widget = uniline\n")
      << QByteArray("\nT -1 2\n  a b\n\nN 0\n\nU -1 2\n  c d\n  ## widget = uniline\n");
  // These are the same lines as in the three-column case above, but with no descriptor after them.
  // So A and B each become a table without a descriptor.
  QTest::newRow("tables of three columns, each after a gap, without descriptor")
      << QByteArray("T -1 3\n  a b c\n\n  A -1 3\n  x y z\n\n  B -1 3\n  u v w\n")
      << QByteArray("\nT -1 3\n  a b c\n\nA -1 3\n  x y z\n\nB -1 3\n  u v w\n");
  // "N 1 "v w"" has the table's three columns, but lineedit describes no table, so N starts a
  // block.
  QTest::newRow("a count 1 before a descriptor of no table")
      << QByteArray("T -1 3\n  a b c\n\n  N 1 \"v w\"\n  ## widget = lineedit\n")
      << QByteArray("\nT -1 3\n  a b c\n\nN 1  \"v w\"\n  ## widget = lineedit\n");
  // `N 1 "v"` has three columns against T's two, so the uniline descriptor goes to N as a block.
  QTest::newRow("a count 1 in a table of two columns")
      << QByteArray("T -1 2\n  a b\n\n  N 1 \"v\"\n  ## widget = uniline\n")
      << QByteArray("\nT -1 2\n  a b\n\nN 1  \"v\"\n  ## widget = uniline\n");
  // "N 2" has two columns against the table's three, so it and its two quoted values form a block.
  QTest::newRow("a count and its quoted lines in a table of three columns")
      << QByteArray("T -1 3\n  a b c\n\n  N 2\n  \"x\"\n  \"y\"\n  ## widget = uniline\n")
      << QByteArray("\nT -1 3\n  a b c\n\nN 2\n  \"x\"\n  \"y\"\n  ## widget = uniline\n");
  // The descriptor after "N 1 "v"" belongs to U, past an empty line and U's name line. So N starts
  // a block of its own.
  QTest::newRow("a count 1 with the table's columns before a block with a descriptor")
      << QByteArray("T -1 3\n  a b c\n\n  N 1 \"v\"\n\nU -1 3\n  d e f\n  ## widget = uniline\n")
      << QByteArray("\nT -1 3\n  a b c\n\nN 1  \"v\"\n\nU -1 3\n  d e f\n  ## widget = uniline\n");
  // Nothing but a panel follows the row-shaped "N 0", so it becomes a block in front of the panel.
  QTest::newRow("a panel after such a row")
      << QByteArray("T -1 2\n  a b\n\n  N 0\n\n# BEGIN_PANEL #\n# END_PANEL #\n")
      << QByteArray("\nT -1 2\n  a b\n\nN 0\n\n\n# BEGIN_PANEL #\n# END_PANEL #\n");

  // The writer puts a name line at the start of its line: what follows a
  // table without descriptor is never taken into it.
  QTest::newRow("table without descriptor before a table keyword without rows")
      << QByteArray("T -1 2\n  a b\n\nN 0\n  ## widget = uniline\n")
      << QByteArray("\nT -1 2\n  a b\n\nN 1  \"\"\n  ## widget = uniline\n");
  // N starts its line, so it ends T even though its three columns and the uniline descriptor would
  // fit T.
  QTest::newRow("table without descriptor before a block with the table's columns")
      << QByteArray("T -1 3\n  a b c\n\nN 1 \"v\"\n  ## widget = uniline\n")
      << QByteArray("\nT -1 3\n  a b c\n\nN 1  \"v\"\n  ## widget = uniline\n");
  // "N 2" followed by two quoted lines starts a block here, because it starts its line, even
  // though the count matches T's two columns.
  QTest::newRow("table without descriptor before a block of as many values as columns")
      << QByteArray("T -1 2\n  a b\n! about N\nN 2\n  \"x\"\n  \"y\"\n  ## widget = uniline\n")
      << QByteArray("\nT -1 2\n  a b\n\n! about N\nN 2\n  \"x\"\n  \"y\"\n  ## widget = uniline\n");
  // U starts its line, so it begins a new table even though it has the same column count as T.
  QTest::newRow("table without descriptor before a table of as many columns")
      << QByteArray("T -1 3\n  a b c\n\nU -1 3\n  d e f\n  ## widget = uniline\n")
      << QByteArray("\nT -1 3\n  a b c\n\nU -1 3\n  d e f\n  ## widget = uniline\n");
}

// Saves to B and reads B back. A second save, to C, must give exactly the same text, so the first
// save is already in its final written form.
void tst_inpfile::tablesWithGaps() {
  QFETCH(QByteArray, file);
  QFETCH(QByteArray, expected);
  // Every row is written to the same A.INP; writeFile overwrites it for each data row.
  writeFile(path("A.INP"), file);
  t_inpfile first(path("A.INP"));
  QCOMPARE(first.state, t_inpfile::Read);
  QVERIFY(first.save(path("B.INP")));
  QCOMPARE(readFile(path("B.INP")), expected);
  t_inpfile second(path("B.INP"));
  QVERIFY(second.save(path("C.INP")));
  QCOMPARE(readFile(path("C.INP")), expected);
}

// The example installation's input files keep what they hold through a
// read and a write (their keywords, comments, values, input and
// descriptors), and what is written is written so again. The survey file
// with a comment put among its table's rows (one row with a whole number
// as its height) writes as the survey file without that comment: the
// table keeps its rows and its descriptor.
void tst_inpfile::examplesReadBackUnchanged_data() {
  // Each example file is its own reference. The one extra row pairs a changed survey file with its
  // uncommented form.
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QByteArray>("reference");  // what the file must write like
  // MENU_SOURCE_DIR is a compile-time macro. It comes from the build, not from this file.
  const QString examples = QStringLiteral(MENU_SOURCE_DIR "/examples");
  // Collects every *.INP file under the examples directory, including those in subdirectories.
  QDirIterator it(examples, QStringList{QStringLiteral("*.INP")}, QDir::Files, QDirIterator::Subdirectories);
  QStringList names;
  while (it.hasNext()) names.append(it.next());
  // Sorting gives the data rows a fixed order whatever order the directory listing returns.
  names.sort();
  // Without this check, an empty or missing examples directory would make the test pass with no
  // rows at all.
  QVERIFY(!names.isEmpty());
  for (const QString& n : std::as_const(names)) {
    const QByteArray bytes = readFile(n);
    // The row is named by the path relative to the examples directory, and the file is used both
    // as input and as reference.
    QTest::newRow(qPrintable(n.mid(examples.size() + 1))) << bytes << bytes;
  }
  QByteArray survey = readFile(examples + QStringLiteral("/GPSUSER/PAN/SURVEY.INP"));
  const QByteArray row = "  BRAVO 0.980 second station\n";
  // Guards the replacements below. Without it, a changed example would make both replace calls do
  // nothing, and the row would test nothing new.
  QVERIFY(survey.contains(row));
  // A height of 0.980 becomes 1, so the row "BRAVO 1 second station" looks like a name line with
  // the count 1. This is the shape that the comment in front of it must not turn into a block.
  survey.replace(row, "  BRAVO 1 second station\n");
  QByteArray commented = survey;
  commented.replace("  BRAVO 1 second station\n", "! southern stations\n  BRAVO 1 second station\n");
  QTest::newRow("SURVEY.INP with a comment in its table") << commented << survey;
}

// Reads the reference too, so the check compares against the reference as the writer writes it,
// not against its raw bytes.
void tst_inpfile::examplesReadBackUnchanged() {
  QFETCH(QByteArray, file);
  QFETCH(QByteArray, reference);
  writeFile(path("REF.INP"), reference);
  t_inpfile ref(path("REF.INP"));
  writeFile(path("A.INP"), file);
  t_inpfile f(path("A.INP"));
  QCOMPARE(f.state, t_inpfile::Read);
  // The first write must match the reference's write, and the second read must give the same items
  // and the same bytes. This way both the content and the written form are checked to be stable.
  const QByteArray once = written(f);
  QCOMPARE(once, written(ref));
  writeFile(path("B.INP"), once);
  t_inpfile back(path("B.INP"));
  QCOMPARE(contents(back), contents(ref));
  QCOMPARE(written(back), once);
}

// Each row gives a file and the values and input that the first keyword must hold after reading.
void tst_inpfile::valuesAsRead_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QStringList>("values");
  QTest::addColumn<QStringList>("input");

  // Only one double quote is removed from each end, so `""a""` keeps the inner quotes and becomes
  // "a" in quotes.
  QTest::newRow("one quote off each end") << QByteArray("N 1 \"\"a\"\"\n") << QStringList{"\"a\""}
                                          << QStringList{};
  // A count of 5 with only two quoted lines before the end of the file gives two values. Reading
  // does not fail.
  QTest::newRow("count beyond the end of the file")
      << QByteArray("N 5\n  \"a\"\n  \"b\"\n") << QStringList{"a", "b"} << QStringList{};
  // With a count of 2 and one quoted line, the descriptor line is taken as the second value
  // exactly as written.
  QTest::newRow("count larger than the values takes the descriptor")
      << QByteArray("N 2\n  \"a\"\n  ## widget = lineedit\n") << QStringList{"a", "## widget = lineedit"}
      << QStringList{};
  // A count that is not a number gives a keyword with no values.
  QTest::newRow("count that is no number") << QByteArray("N x \"a\"\n") << QStringList{} << QStringList{};
  // A leading plus sign is accepted as part of the count when reading a block.
  QTest::newRow("count with a plus sign")
      << QByteArray("N +2\n  \"a\"\n  \"b\"\n") << QStringList{"a", "b"} << QStringList{};
  // Leading zeros are accepted too: "002" reads as two values.
  QTest::newRow("count with leading zeros")
      << QByteArray("N 002\n  \"a\"\n  \"b\"\n") << QStringList{"a", "b"} << QStringList{};
  // 2147483648 is one above the largest int, so the count counts as no number, and no value is
  // read.
  QTest::newRow("count beyond the int range is no number")
      << QByteArray("N 2147483648 \"a\"\n") << QStringList{} << QStringList{};
  // -2147483649 is one below the smallest int, so it is treated the same as a count that is no
  // number.
  QTest::newRow("count below the int range is no number")
      << QByteArray("N -2147483649 \"a\"\n") << QStringList{} << QStringList{};
  // The smallest int is still negative and so marks a table. With two columns, the row becomes the
  // quoted words "a" and "b".
  QTest::newRow("smallest int count is a table")
      << QByteArray("T -2147483648 2\n  a b\n#\n") << QStringList{"\"a\" \"b\""} << QStringList{};
  // With two columns, the last column takes "b "c"". Its inner quotes become apostrophes, and for
  // this uniline table the input holds the same text as the values.
  QTest::newRow("table row quotes become apostrophes")
      << QByteArray("T -1 2\n  a b \"c\"\n  ## widget = uniline\n") << QStringList{"\"\"a\" \"b 'c'\"\""}
      << QStringList{"\"\"a\" \"b 'c'\"\""};
  // One word in a four-column row: the missing columns are stored as empty quoted words, as the
  // expected value shows.
  QTest::newRow("table row shorter than its columns")
      << QByteArray("T -1 4\n  a\n#\n") << QStringList{"\"a\" \"\" \"\" \""} << QStringList{};
  // With zero columns the whole row is kept as one quoted word, "a b".
  QTest::newRow("table with no columns") << QByteArray("T -1 0\n  a b\n#\n") << QStringList{"\"a b\""}
                                         << QStringList{};
  // A negative column count is handled like zero columns.
  QTest::newRow("table with a negative column count")
      << QByteArray("T -1 -4\n  a b\n#\n") << QStringList{"\"a b\""} << QStringList{};
  // Each input line loses its leading #, and any # inside it is removed as well. So "one # two"
  // keeps both of its blanks.
  QTest::newRow("input lines without their #")
      << QByteArray("N 1 \"v\"\n  ## widget = lineedit\n  # one # two\n  # three\n") << QStringList{"v"}
      << QStringList{"one  two", "three"};
  // For the initmenu widget the "# ignored" line is not read as input. With a count of 0, there
  // are no values either.
  QTest::newRow("initmenu reads no input")
      << QByteArray("N 0\n  ## widget = initmenu; pointer = X\n  # ignored\n") << QStringList{}
      << QStringList{};
}

// Only the first keyword is checked. The QVERIFY stops the test before first() could be called on
// an empty list.
void tst_inpfile::valuesAsRead() {
  QFETCH(QByteArray, file);
  writeFile(path("A.INP"), file);
  t_inpfile f(path("A.INP"));
  QVERIFY(!f.keywords().isEmpty());
  const t_keyword* k = f.keywords().first();
  QTEST(k->values, "values");
  QTEST(k->input, "input");
}

void tst_inpfile::latin1BytesSurvive() {
  QByteArray bytes;
  // Every byte from 0x80 to 0xFF goes into both a comment and a value.
  for (int c = 0x80; c <= 0xFF; ++c) bytes.append(char(c));
  // The file is already in the writer's form (a leading empty line and two blanks before the
  // value), so saving must reproduce it byte for byte.
  const QByteArray file = "\n! " + bytes + "\nN 1  \"" + bytes + "\"\n";
  writeFile(path("A.INP"), file);
  t_inpfile f(path("A.INP"));
  // The value must decode as Latin-1, one character per byte.
  QCOMPARE(f.keywords().first()->values.first(), QString::fromLatin1(bytes));
  QVERIFY(f.save(path("B.INP")));
  QCOMPARE(readFile(path("B.INP")), file);
}

void tst_inpfile::partsOfTheTextChangeAlone() {
  // Names, values and comments as read share the file's text: a change to
  // one of them, in place or by growing it, reaches no other, and what is
  // kept of a file lives on after it.
  writeFile(path("A.INP"), "! one\nA 1  \"x\"\n  ## widget = lineedit\n\nB 2\n  \"y\"\n  \"z\"\n");
  // Declared outside the block so it can be checked after the t_inpfile that the value came from
  // has been destroyed.
  QString kept;
  {
    t_inpfile f(path("A.INP"));
    t_keyword* a = f.findKeyword("A");
    t_keyword* b = f.findKeyword("B");
    QVERIFY(a && b);
    kept = b->values.at(1);
    // Growing A's value must not spill into B's name or values, which the checks below read.
    a->values[0].append(QStringLiteral("long enough to run over the next keyword"));
    // Writing through data() changes only this comment. The written file shows "# one" in place of
    // "! one".
    a->comments[0].data()[0] = QLatin1Char('#');
    // Changing B's first value in place must leave its lastValues at "y".
    b->values[0][0] = QLatin1Char('Y');
    QCOMPARE(a->name, QStringLiteral("A"));
    // lastValues keep the values as they were read. The appended text does not reach them.
    QCOMPARE(a->lastValues, QStringList{"x"});
    // A had no input line, so its input is the value as read, "x". Since the value now differs,
    // written() emits "  # x".
    QCOMPARE(a->input, QStringList{"x"});
    QCOMPARE(b->name, QStringLiteral("B"));
    QCOMPARE(b->values, (QStringList{"Y", "z"}));
    QCOMPARE(b->lastValues, (QStringList{"y", "z"}));
    QCOMPARE(written(f), QByteArray("\n# one\nA 1  \"xlong enough to run over the next keyword\"\n"
                                    "  ## widget = lineedit\n  # x\n\nB 2\n  \"Y\"\n  \"z\"\n"));
  }
  // The copy taken from B's values is still "z" after the file object is gone.
  QCOMPARE(kept, QStringLiteral("z"));
}

void tst_inpfile::secondRoundTripChangesNothing() {
  // Mixes several forms in one file: values on unindented lines, an old single-# descriptor, a
  // table right after a block, a selwin with path and maxfiles, and a panel.
  writeFile(path("A.INP"),
            "! c\nA 3\n\"1\"\n\"2\"\n\"3\"\n# combobox false X Y\nT -1 2\n  x y z\n  ## widget = uniline\n"
            "S 1 \"/p/q.R\"\n  ## widget = selwin; path = PTH_Q; maxfiles = 3\n  # q\n"
            "# BEGIN_PANEL A = 1 #\n# >%%%< # A\n# END_PANEL #\n");
  t_inpfile first(path("A.INP"));
  QVERIFY(first.save(path("B.INP")));
  t_inpfile second(path("B.INP"));
  QVERIFY(second.save(path("C.INP")));
  // After one save the text must be stable. Saving the reread copy gives the same bytes and the
  // same number of keywords.
  QCOMPARE(readFile(path("C.INP")), readFile(path("B.INP")));
  QCOMPARE(second.keywords().size(), first.keywords().size());
}

// Each row gives the part of a selwin input line after the directory, and whether the value
// survives a save and a reread.
void tst_inpfile::rangeSelectionWritesExistingFilesOnly_data() {
  QTest::addColumn<QByteArray>("selection");  // after the directory
  QTest::addColumn<bool>("kept");

  // "~~" without a time variable stays in the name as "+-".
  QTest::newRow("existing file") << QByteArray("A.OBS~~") << true;
  // There is no B.OBS+- on disk, so the selection is not written as a value.
  QTest::newRow("missing file") << QByteArray("B.OBS~~") << false;
  // Cut at its NUL byte the name is that of the existing file; whole, it
  // names no file at all.
  QTest::newRow("NUL byte after an existing name") << QByteArray("A.OBS+-\0~~", 10) << false;
  // A name made of NUL bytes only matches no file and gives no value.
  QTest::newRow("NUL bytes only") << QByteArray("\0\0~~", 4) << false;
}

// Only A.OBS+- is created, empty, so an existing and a missing selection can be told apart.
void tst_inpfile::rangeSelectionWritesExistingFilesOnly() {
  QFETCH(QByteArray, selection);
  QFETCH(bool, kept);
  writeFile(path("A.OBS+-"), "");
  // encodeName gives the directory in the bytes that the file system uses. Those bytes are put
  // into the input line as they are.
  const QByteArray name = QFile::encodeName(m_dir.path()) + '/' + selection;
  writeFile(path("A.INP"), "FILES 0\n  ## widget = selwin; maxfiles = 9\n  # " + name + "\n");
  QByteArray saved;
  {
    t_inpfile f(path("A.INP"));
    QVERIFY(f.save(path("B.INP")));
    saved = readFile(path("B.INP"));
  }
  t_inpfile back(path("B.INP"));
  const t_keyword* k = back.findKeyword("FILES");
  QVERIFY(k);
  // The expected value is the input line read as Latin-1, with its "~~" shown as "+-".
  QString value = QString::fromLatin1(name);
  value.replace("~~", "+-");
  QCOMPARE(k->values, kept ? QStringList{value} : QStringList());
  // Rereading the saved file and writing it must give the saved bytes, and saving it again must
  // also change nothing.
  QCOMPARE(written(back), saved);
  QVERIFY(back.save(path("C.INP")));
  QCOMPARE(readFile(path("C.INP")), saved);
}

// The three panels are: one indented after a block, and two copies of a second panel padded with
// leading blanks and trailing blanks, a tab and CR. Free text lies between them.
void tst_inpfile::panelsAndTheTextBetweenThem() {
  const QByteArray panel1 = "# BEGIN_PANEL #\n# one > %% < # A\n# END_PANEL #\n";
  const QByteArray panel2 = "# BEGIN_PANEL A = 1 ####\n# two #\n# END_PANEL #\n";
  const QByteArray padded2 = "    # BEGIN_PANEL A = 1 ####  \t \r\n# two #\n# END_PANEL #\n";
  writeFile(path("A.INP"), "A 1 \"x\"\n  ## widget = lineedit\n\n  " + panel1 + "text between\n\n" +
                               padded2 + "after\n\n" + padded2);
  t_inpfile f(path("A.INP"));
  // The panel indexes count from 1 in reading order.
  QCOMPARE(f.panels().size(), 3);
  QCOMPARE(f.panels().at(0)->index, 1);
  QCOMPARE(f.panels().at(1)->index, 2);
  QCOMPARE(f.panels().at(2)->index, 3);
  // Every BEGIN_PANEL line comes trimmed, the first as the later ones: a
  // panel is as wide wherever it stands, and is written without the blanks.
  QCOMPARE(f.panels().at(0)->maxColumn, 14);
  // The trimmed begin line "# BEGIN_PANEL A = 1 ####" is 24 characters long, so its last column is
  // 23. The first panel's "# BEGIN_PANEL #" has 15 characters, which gives 14.
  QCOMPARE(f.panels().at(1)->maxColumn, 23);
  QCOMPARE(f.panels().at(2)->maxColumn, 23);
  // The stored first line is the begin line without its padding.
  QCOMPARE(f.panels().at(1)->lines.first(), QString::fromLatin1(panel2.left(panel2.indexOf('\n'))));
  // The text between the panels ("text between", "after") is not written. Each panel is written
  // with two empty lines in front of it.
  QCOMPARE(written(f), "\nA 1  \"x\"\n  ## widget = lineedit\n\n\n" + panel1 + "\n\n" + panel2 +
                           "\n\n" + panel2);
}

// Three empty panels in a row. Each test below reads the current panel before and after moving.
void tst_inpfile::navigationStopsAtTheEnds() {
  writeFile(path("A.INP"),
            "# BEGIN_PANEL #\n# END_PANEL #\n# BEGIN_PANEL #\n# END_PANEL #\n# BEGIN_PANEL #\n# END_PANEL #\n");
  t_inpfile f(path("A.INP"));
  QCOMPARE(f.panels().size(), 3);
  // After reading, the current panel is the last one read.
  QCOMPARE(f.currentPanel(), f.panels().at(2));  // the last one read
  // Moving past the last panel returns nullptr and leaves the current panel where it was.
  QCOMPARE(f.nextPanel(), nullptr);
  QCOMPARE(f.currentPanel(), f.panels().at(2));
  // setCurrentPanel returns the panel's position in the list, here 0.
  QCOMPARE(f.setCurrentPanel(f.panels().at(0)), 0);
  // Moving before the first panel returns nullptr in the same way, without moving.
  QCOMPARE(f.prevPanel(), nullptr);
  QCOMPARE(f.currentPanel(), f.panels().at(0));
  QCOMPARE(f.nextPanel(), f.panels().at(1));
  // Setting nullptr returns -1 and leaves the file with no current panel.
  QCOMPARE(f.setCurrentPanel(nullptr), -1);
  QCOMPARE(f.currentPanel(), nullptr);

  writeFile(path("B.INP"), "A 0\n");
  t_inpfile none(path("B.INP"));
  // hasPanels gives a warning with the file's path when there are no panels. ignoreMessage expects
  // exactly that text.
  QTest::ignoreMessage(QtWarningMsg, qPrintable("No panels found in " + path("B.INP")));
  QVERIFY(!none.hasPanels());
}

void tst_inpfile::unreadableFileIsEmptyAndNeverSaved() {
  // The missing file must produce exactly this warning.
  QTest::ignoreMessage(QtWarningMsg, qPrintable("Cannot open INP file " + path("NONE.INP")));
  t_inpfile f(path("NONE.INP"));
  // An unreadable file is empty, has no file name, and refuses every save.
  QCOMPARE(f.state, t_inpfile::NotReadable);
  QCOMPARE(f.fileName(), QString());
  QVERIFY(f.keywords().isEmpty());
  writeFile(path("B.INP"), "KEEP 0\n");
  // The save is refused, so B.INP keeps the text written before the save was tried.
  QVERIFY(!f.save(path("B.INP")));
  QCOMPARE(readFile(path("B.INP")), QByteArray("KEEP 0\n"));
}

void tst_inpfile::fileTooLargeIsRefusedNotCut() {
  // The limit lowered to a few bytes stands for the 2 GiB one: a file over
  // it is taken as unreadable, so that no save writes a shortened copy.
  const qsizetype saved = t_inpfile::maxInputFileSize;
  // The 18-byte file is over the 8-byte limit.
  t_inpfile::maxInputFileSize = 8;
  writeFile(path("BIG.INP"), "A 1  \"123456789\"\n");
  QTest::ignoreMessage(QtWarningMsg,
                       qPrintable("Cannot open INP file " + path("BIG.INP") + ": the file is too large"));
  t_inpfile big(path("BIG.INP"));
  // The old limit is restored before any check, because a failing QCOMPARE returns from the
  // function and would otherwise leave the lowered static for later tests.
  t_inpfile::maxInputFileSize = saved;
  QCOMPARE(big.state, t_inpfile::NotReadable);
  QVERIFY(big.keywords().isEmpty());
  // Saving over the same file is refused, so its 18 bytes stay intact.
  QVERIFY(!big.save(path("BIG.INP")));
  QCOMPARE(readFile(path("BIG.INP")), QByteArray("A 1  \"123456789\"\n"));
  // With the normal limit back in place, the same file reads, and A's value is 123456789.
  t_inpfile fits(path("BIG.INP"));
  QCOMPARE(fits.state, t_inpfile::Read);
  QCOMPARE(fits.keyValue("A"), QString("123456789"));
}

void tst_inpfile::failedWriteIsReported() {
  writeFile(path("A.INP"), "A 0\n");
  // FILE is a regular file, so writing FILE/B.INP fails with ENOTDIR.
  writeFile(path("FILE"), "a file, not a directory");
  t_inpfile f(path("A.INP"));
  // The warning names the target path and the system's text for ENOTDIR.
  QTest::ignoreMessage(QtWarningMsg, qPrintable("Cannot write into file " + path("FILE") + "/B.INP: " +
                                                qt_error_string(ENOTDIR)));
  // save returns false when the file cannot be written.
  QVERIFY(!f.save(path("FILE") + "/B.INP"));
}

void tst_inpfile::saveToInpOutReplacesTheDirectory() {
  const QString in = path("in");
  const QString out = path("out");
  QDir().mkpath(out);
  // MENU.INP sets PTH_INP to "in" and PTH_INP_OUT to "out". Only "out" exists on disk until A.INP
  // is written into "in".
  writeFile(path("MENU.INP"), "PTH_INP 1 \"" + in.toLatin1() + "\"\n\nPTH_INP_OUT 1 \"" + out.toLatin1() + "\"\n");
  // init returns 0 when the menu file is read.
  QCOMPARE(g_initmenu.init(path("MENU.INP")), 0);
  writeFile(in + "/A.INP", "A 1 \"x\"\n");
  t_inpfile f(in + "/A.INP");
  QVERIFY(f.saveToInpOut());
  // A file under PTH_INP is saved with the same name under PTH_INP_OUT, in the writer's form.
  QCOMPARE(readFile(out + "/A.INP"), QByteArray("\nA 1  \"x\"\n"));

  // A name outside PTH_INP is saved under its own name.
  writeFile(path("B.INP"), "B 0\n");
  t_inpfile g(path("B.INP"));
  QVERIFY(g.saveToInpOut());
  // B.INP is outside PTH_INP, so it is rewritten in place in the writer's form.
  QCOMPARE(readFile(path("B.INP")), QByteArray("\nB 0\n"));
}

// B names both A and C in updateifchanged. Only A comes before B in the file.
void tst_inpfile::dependenciesConnectOnlyEarlierKeywords() {
  writeFile(path("A.INP"),
            "A 0\n  ## widget = lineedit\n\n"
            "B 0\n  ## widget = lineedit; updateifchanged = A C\n\n"
            "C 0\n  ## widget = lineedit\n");
  t_inpfile f(path("A.INP"));
  t_keyword* a = f.findKeyword("A");
  t_keyword* b = f.findKeyword("B");
  t_keyword* c = f.findKeyword("C");
  // A names nothing, so it has no dependencies, while B starts up to date.
  QCOMPARE(a->updateState, t_keyword::NoDependencies);
  QCOMPARE(b->updateState, t_keyword::UpToDate);
  // C comes after B, so its keyChanged does not reach B.
  Q_EMIT c->keyChanged(c);  // later keyword: not connected
  QCOMPARE(b->updateState, t_keyword::UpToDate);
  // A's keyChanged does reach B and marks one of B's dependencies as changed.
  Q_EMIT a->keyChanged(a);
  QCOMPARE(b->updateState, t_keyword::DependencyChanged);
}

void tst_inpfile::destructorReleasesOnlyItsOwnLock() {
  writeFile(path("A.INP"), "A 0\n");
  {
    // The lock is taken here and is listed in g_lockFiles.
    QVERIFY(lockFile(path("A.INP"), 1, 0));
    t_inpfile f(path("A.INP"));
  }
  // Destroying the t_inpfile removes the lock file and clears g_lockFiles.
  QVERIFY(!QFile::exists(path("A.INP_lk")));
  QVERIFY(g_lockFiles.isEmpty());

  // Another process's lock stays, and no message is given.
  writeFile(path("A.INP_lk"), "1\n");
  { t_inpfile f(path("A.INP")); }
  // A lock file written by hand is not in g_lockFiles, so destroying the file object leaves it on
  // disk.
  QVERIFY(QFile::exists(path("A.INP_lk")));
}

// Uses a QCoreApplication, with no GUI. The moc include is needed because the class with Q_OBJECT
// is declared in this .cpp.
QTEST_GUILESS_MAIN(tst_inpfile)
#include "tst_inpfile.moc"
