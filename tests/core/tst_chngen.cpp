// The change of general options: the option triples of a change-options
// file, the files it reaches, how each triple changes a file, the report
// lines, and the failures that leave files as they were.

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <unistd.h>

#include "core/chngen.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "testutil.h"

using testutil::readFile;
using testutil::writeFile;

namespace {

// A list-form value that holds quotes: the reader drops one at each end.
QByteArray row(const QByteArray& fields) { return "  \"" + fields + "\"\n"; }

// A keyword block of list form from value lines as row() makes them: a
// single value stands on the name line.
QByteArray listBlock(const QByteArray& name, const QByteArray& rows) {
  // Counts the value lines by their newlines. A single row such as `  "a"\n` loses its newline and
  // goes on the name line, giving `NAME 1  "a"\n\n`; two rows give `NAME 2\n` followed by the rows
  // and a blank line that ends the block.
  const int n = int(rows.count('\n'));
  if (n == 1) return name + " 1" + rows.chopped(1) + "\n\n";
  return name + " " + QByteArray::number(n) + "\n" + rows + "\n";
}

// A one-value keyword with a lineedit widget. The change cases show that such a keyword's input is
// read back by inputsOf, unlike a keyword without widget.
QByteArray lineedit(const QByteArray& name, const QByteArray& value) {
  return name + " 1  \"" + value + "\"\n  ## widget = lineedit\n\n";
}

// Triples as "key|old|new".
QStringList flat(const QList<t_optionTriple>& triples) {
  // An empty old value shows as two bars in a row, as in "A||a2".
  QStringList out;
  for (const t_optionTriple& t : triples) out.append(t.key + "|" + t.oldValue + "|" + t.newValue);
  return out;
}

// The first input of each keyword named key, in the order the file holds them; an empty list when
// no keyword has that name.
QStringList inputsOf(const QString& file, const QString& key) {
  t_inpfile f(file, -1, true);
  QStringList out;
  for (const t_keyword* k : f.keywordsNamed(key)) out.append(k->firstInput());
  return out;
}

}  // namespace

// init gives each case its own scratch directory and a fresh menu configuration that points every
// path into it; cleanup undoes both, so no case sees another's files.
class tst_chngen : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void triples_data();
  void triples();
  void inputFilesOfADirectory_data();
  void inputFilesOfADirectory();
  void changes_data();
  void changes();
  void filesReached_data();
  void filesReached();
  void wrongOptions_data();
  void wrongOptions();
  void failures_data();
  void failures();

 private:
  // out() maps a path below PAN to the same path below PANOUT, the PTH_INP_OUT directory where
  // chngen writes the changed files.
  QString path(const QString& rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
  QString out(const QString& rel) const { return path("PANOUT/" + rel); }
  QString report() const { return QString::fromLatin1(readFile(path("REPORT.OUT"))); }
  QString changeFile() const { return path("PAN/CHNGEN.INP"); }
  // The change-options file: where to look, then the given blocks.
  void writeChange(const QByteArray& where, const QByteArray& blocks) {
    // SYSOUT comes after the given blocks and names REPORT.OUT, the file that report() reads back.
    writeFile(changeFile(), where + blocks + "SYSOUT 1  \"" + path("REPORT.OUT").toLatin1() +
                                "\"\n  ## widget = lineedit\n");
  }
  // Chooses the listed-files way (RADIO_UPDFIL) and puts one name per UPDFIL row; a single name
  // goes on the name line.
  QByteArray files(const QStringList& names) const {
    QByteArray rows;
    for (const QString& n : names) rows += "  \"" + n.toLatin1() + "\"\n";
    return "RADIO_UPDFIL 1  \"1\"\n\n" + listBlock("UPDFIL", rows);
  }
  // One triple that marks every file it reaches.
  static QByteArray markTriple() {
    // No OLD_MARK, so the expected value is empty and any MARK matches; the report line then reads
    // "Old:  New: done".
    return "CHK_MARK 1  \"1\"\n\nNEW_MARK 1  \"done\"\n\n";
  }

  std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_chngen::init() {
  // Each case builds a new directory here and drops it in cleanup, which removes the directory and
  // its contents.
  m_dir = std::make_unique<QTemporaryDir>();
  QVERIFY(m_dir->isValid());
  for (const char* d : {"PAN", "PANOUT", "OUT", "SCR"}) QDir().mkpath(path(QLatin1String(d)));
  const QByteArray t = m_dir->path().toLatin1();
  // MENU.INP sends input, output and scratch paths into the scratch directory; EXT_INP makes INP
  // the extension of input files.
  writeFile(path("MENU.INP"),
            "PTH_INP 1  \"" + t + "/PAN\"\n\nPTH_INP_OUT 1  \"" + t + "/PANOUT\"\n\n"
            "PTH_OUT 1  \"" + t + "/OUT\"\n\nDIR_OUT 1  \"OUT\"\n\nPTH_SCR 1  \"" + t + "/SCR\"\n\n"
            "EXT_INP 1  \"INP\"\n\nMAXJOBNUM 1  \"99\"\n\nMENUAUX_INP 1  \"MENUAUX.INP\"\n\n"
            "MENUAUX_ERR 1  \"MENUAUX.ERR\"\n\nCMD_PATH 1  \"" + t + "/nowhere\"\n\n"
            "MENUAUX_EXE 1  \"menuaux\"\n");
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  // The configuration must load without error before any case runs.
  QCOMPARE(g_initmenu.init(path("MENU.INP")), 0);
  g_initmenu.activeCampaign = path("CAMP");
}

void tst_chngen::cleanup() {
  // Clears the loaded menu files first, and only then removes the directory they came from.
  g_initmenu.clearMenuFiles();
  m_dir.reset();
}

// Triples.

void tst_chngen::triples_data() {
  QTest::addColumn<QByteArray>("blocks");
  QTest::addColumn<QStringList>("triples");

  // NEW_B stands before CHK_B and OLD_B after it, yet B still comes first, because B's option is
  // met before A's. A has no OLD_A, so its old value is empty.
  QTest::newRow("checked options in file order")
      << QByteArray("NEW_B 1  \"b2\"\n\nCHK_B 1  \"1\"\n\nOLD_B 1  \"b1\"\n\n"
                    "NEW_A 1  \"a2\"\n\nCHK_A 1  \"1\"\n\n")
      << QStringList{"B|b1|b2", "A||a2"};
  // CHK_A is "0", B has no CHK_B, and C's "yes" is not "1"; none of them gives a triple.
  QTest::newRow("unchecked or without check")
      << QByteArray("NEW_A 1  \"a2\"\n\nCHK_A 1  \"0\"\n\nNEW_B 1  \"b2\"\n\nNEW_C 1  \"c2\"\n\n"
                    "CHK_C 1  \"yes\"\n\n")
      << QStringList();
  // Only the upper-case NEW_ prefix counts.
  QTest::newRow("the prefix is exact") << QByteArray("new_A 1  \"a2\"\n\nCHK_A 1  \"1\"\n\n") << QStringList();
  // UNIVERSAL rows count only while ADVANCED_USERS is "1".
  QTest::newRow("rows only for advanced users")
      << "ADVANCED_USERS 1  \"0\"\n\n" + listBlock("UNIVERSAL", row("\"K\" \"o\" \"n\""))
      << QStringList();
  // The UNIVERSAL block stands first in the file, but its rows come after the option triples.
  QTest::newRow("rows after the options")
      << "ADVANCED_USERS 1  \"1\"\n\n" +
             listBlock("UNIVERSAL", row("\"K\" \"o\" \"n\"") + row("\"L\" \"\" \"m\"")) +
             "NEW_A 1  \"a2\"\n\nCHK_A 1  \"1\"\n\n"
      << QStringList{"A||a2", "K|o|n", "L||m"};
  // Dropped rows: an empty key, two fields and one field. Only the full row M p q stays.
  QTest::newRow("rows without a keyword or without three fields are left out")
      << "ADVANCED_USERS 1  \"1\"\n\n" +
             listBlock("UNIVERSAL", row("\"\" \"o\" \"n\"") + row("\"K\" \"o\"") + row("\"K\"") +
                                        row("\"M\" \"p\" \"q\""))
      << QStringList{"M|p|q"};
  QTest::newRow("an empty row") << QByteArray("ADVANCED_USERS 1  \"1\"\n\nUNIVERSAL 1  \"\"\n\n")
                                << QStringList();
}

void tst_chngen::triples() {
  QFETCH(QByteArray, blocks);
  QFETCH(QStringList, triples);
  writeFile(changeFile(), blocks);
  // Reads the change file directly; nothing is changed on disk in these cases.
  t_inpfile file(changeFile(), -1, true);
  QCOMPARE(flat(optionTriples(file)), triples);
}

void tst_chngen::inputFilesOfADirectory_data() {
  QTest::addColumn<QStringList>("present");
  QTest::addColumn<QStringList>("found");

  // An input file ends in the INP extension, optionally followed by an underscore and exactly two
  // characters: _01 counts, while _1 and _001 do not.
  QTest::newRow("two characters after the underscore")
      << QStringList{"X.INP", "X.INP_01", "X.INP_1", "X.INP_001"} << QStringList{"X.INP", "X.INP_01"};
  QTest::newRow("other extensions") << QStringList{"X.TXT", "X.INPX", "XINP", "Y.INP"}
                                    << QStringList{"Y.INP"};
  // Sorted by name without regard to case (A, b, C), and the case of the extension is ignored too.
  QTest::newRow("by name, letter case ignored") << QStringList{"b.inp", "A.INP", "C.Inp_AB"}
                                                << QStringList{"A.INP", "b.inp", "C.Inp_AB"};
}

void tst_chngen::inputFilesOfADirectory() {
  QFETCH(QStringList, present);
  QFETCH(QStringList, found);
  for (const QString& f : present) writeFile(path("PAN/D/") + f, "K 1  \"v\"\n");
  // SUB.INP fits the name pattern but is a directory and must not be listed.
  QDir().mkpath(path("PAN/D/SUB.INP"));  // not a file
  QStringList expected;
  for (const QString& f : found) expected.append(path("PAN/D/") + f);
  QCOMPARE(inputFilesOf(path("PAN/D")), expected);
}

// Changes.

void tst_chngen::changes_data() {
  QTest::addColumn<QByteArray>("target");
  QTest::addColumn<QByteArray>("rows");  // UNIVERSAL rows
  QTest::addColumn<QStringList>("inputs");  // of the keywords named K, after
  QTest::addColumn<QStringList>("lines");   // "key old new" of the report
  QTest::addColumn<QByteArray>("written");  // the file written, when it is compared

  const QByteArray one = lineedit("K", "a");
  // A row with an empty expected value matches any value. "K  z" splits into "K", "" and "z",
  // which gives "Old:  New: z".
  QTest::newRow("any value is replaced") << one << row("\"K\" \"\" \"z\"") << QStringList{"z"}
                                         << QStringList{"K  z"} << QByteArray();
  // The file is written back with a leading blank line and keeps the widget descriptor.
  QTest::newRow("the expected value is replaced") << one << row("\"K\" \"a\" \"z\"") << QStringList{"z"}
                                                  << QStringList{"K a z"}
                                                  << QByteArray("\nK 1  \"z\"\n  ## widget = lineedit\n");
  // "A" is not "a": the expected value is compared with letter case.
  QTest::newRow("another value stays") << one << row("\"K\" \"A\" \"z\"") << QStringList{"a"}
                                       << QStringList() << QByteArray();
  QTest::newRow("the keyword name is exact") << one << row("\"k\" \"\" \"z\"") << QStringList{"a"}
                                             << QStringList() << QByteArray();
  // Both rows act on the same keyword in turn, so the result is c and both changes are reported.
  QTest::newRow("the second triple sees the first one's value")
      << one << row("\"K\" \"a\" \"b\"") + row("\"K\" \"b\" \"c\"") << QStringList{"c"}
      << QStringList{"K a b", "K b c"} << QByteArray();
  // Only the keyword whose value is "a" changes; the first one, "x", stays.
  QTest::newRow("the first keyword whose value is the expected one")
      << lineedit("K", "x") + lineedit("K", "a") << row("\"K\" \"a\" \"z\"") << QStringList{"x", "z"}
      << QStringList{"K a z"} << QByteArray();
  // Without an expected value only the first K changes; the second keeps "a".
  QTest::newRow("without an expected value the first keyword")
      << lineedit("K", "x") + lineedit("K", "a") << row("\"K\" \"\" \"z\"") << QStringList{"z", "a"}
      << QStringList{"K  z"} << QByteArray();
  // The new value " NEW.XYZ " is read back as NEW, without the spaces and the extension, while the
  // report shows NEW.XYZ.
  QTest::newRow("the extension is dropped from the input")
      << QByteArray("K 1  \"a\"\n  ## widget = lineedit; ext = EXT_INP\n\n") << row("\"K\" \"\" \" NEW.XYZ \"")
      << QStringList{"NEW"} << QStringList{"K  NEW.XYZ"} << QByteArray();
  // No row matches, so no report line appears, yet PANOUT still gets a copy with K unchanged.
  QTest::newRow("a file without a match is written back") << one << row("\"OTHER\" \"\" \"z\"")
                                                          << QStringList{"a"} << QStringList() << QByteArray();
  // What a reported change writes: the file holds the new value, also for a
  // keyword without widget, whose input is never written (and is empty, so
  // only a triple without an expected value matches it).
  QTest::newRow("a keyword without widget")
      << QByteArray("N 1  \"n1\"\n") << row("\"N\" \"\" \"n2\"") << QStringList() << QStringList{"N  n2"}
      << QByteArray("\nN 1  \"n2\"\n");
  // The two values collapse into the single new value n2.
  QTest::newRow("a keyword without widget with several values")
      << QByteArray("N 2\n  \"a\"\n  \"b\"\n") << row("\"N\" \"\" \"n2\"") << QStringList()
      << QStringList{"N  n2"} << QByteArray("\nN 1  \"n2\"\n");
  QTest::newRow("a keyword with a descriptor but no widget")
      << QByteArray("N 1  \"n1\"\n  ## check_type = integer\n") << row("\"N\" \"\" \"7\"") << QStringList()
      << QStringList{"N  7"} << QByteArray("\nN 1  \"7\"\n");
  QTest::newRow("a keyword without widget and an expected value")
      << QByteArray("N 1  \"n1\"\n") << row("\"N\" \"n1\" \"n2\"") << QStringList() << QStringList()
      << QByteArray("\nN 1  \"n1\"\n");
}

void tst_chngen::changes() {
  QFETCH(QByteArray, target);
  QFETCH(QByteArray, rows);
  QFETCH(QStringList, inputs);
  QFETCH(QStringList, lines);
  QFETCH(QByteArray, written);

  const QString file = path("PAN/X.INP");
  writeFile(file, target);
  // Triples come only from the UNIVERSAL rows; the advanced-users switch is turned on for them.
  writeChange(files({file}), "ADVANCED_USERS 1  \"1\"\n\n" + listBlock("UNIVERSAL", rows));
  QVERIFY(chngen(changeFile()));

  QString expected;
  for (const QString& l : lines) {
    const QStringList f = l.split(' ');
    // mid(2).join keeps a new value whole even when it holds spaces.
    expected += "File: " + file + " Key: " + f.at(0) + " Old: " + f.at(1) + " New: " + f.mid(2).join(' ') + "\n";
  }
  QCOMPARE(report(), expected);
  // Written under the output input directory; the file read stays.
  QCOMPARE(inputsOf(out("X.INP"), "K"), inputs);
  // An empty written value means that only the inputs are compared, not the exact bytes.
  if (!written.isEmpty()) QCOMPARE(readFile(out("X.INP")), written);
  // The source file below PAN stays as it was.
  QCOMPARE(readFile(file), target);
}

void tst_chngen::filesReached_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QStringList>("reached");  // below PAN, in order

  // PAN//D1/A.INP names the same file as PAN/D1/A.INP and is reached only once; files keep the
  // order in which they are first named.
  QTest::newRow("listed files, one of them twice")
      << "files" << QStringList{"D1/A.INP", "D2/C.INP", "D1/B.INP_01"};
  QTest::newRow("a directory") << "dir" << QStringList{"D1/A.INP", "D1/B.INP_01"};
  // D? matches D1 and D2, and their files come in that order.
  QTest::newRow("a directory with a wildcard")
      << "wildcard" << QStringList{"D1/A.INP", "D1/B.INP_01", "D2/C.INP"};
  // Directories come in list-file order, D2 before D1.
  QTest::newRow("a list file of directories")
      << "list" << QStringList{"D2/C.INP", "D1/A.INP", "D1/B.INP_01"};
}

void tst_chngen::filesReached() {
  QFETCH(QString, how);
  QFETCH(QStringList, reached);
  // NOT.TXT lacks the input extension, so no way of choosing files reaches it.
  for (const char* f : {"D1/A.INP", "D1/B.INP_01", "D2/C.INP", "D1/NOT.TXT"})
    writeFile(path("PAN/") + f, lineedit("MARK", "no"));
  // The output keeps each file's path below PAN, so D1 and D2 are made below PANOUT first.
  QDir().mkpath(out("D1"));
  QDir().mkpath(out("D2"));

  QByteArray where;
  if (how == "files") {
    where = files({path("PAN/D1/A.INP"), path("PAN/D2/C.INP"), path("PAN//D1/A.INP"), path("PAN/D1/B.INP_01")});
  } else if (how == "dir" || how == "wildcard") {
    where = "RADIO_UPDFIL 1  \"0\"\n\nRADIO_UPDDIR 1  \"1\"\n\nUPDDIR 1  \"" +
            path(how == "dir" ? "PAN/D1" : "PAN/D?").toLatin1() + "\"\n\n";
  } else {
    // The spaces around the name and the blank line must not stop the list from being read.
    writeFile(path("DIRS.LST"), "  " + path("PAN/D2").toLatin1() + "  \n\n" + path("PAN/D1").toLatin1() + "\n");
    where = "RADIO_UPDLST 1  \"1\"\n\nUPDLST 1  \"" + path("DIRS.LST").toLatin1() +
            "\"\n  ## widget = lineedit\n\n";
  }
  writeChange(where, markTriple());
  QVERIFY(chngen(changeFile()));

  QString expected;
  for (const QString& r : reached) {
    expected += "File: " + path("PAN/") + r + " Key: MARK Old:  New: done\n";
    QCOMPARE(inputsOf(out(r), "MARK"), QStringList{"done"});
  }
  QCOMPARE(report(), expected);
  // NOT.TXT was not reached, so nothing was written for it.
  QVERIFY(!QFile::exists(out("D1/NOT.TXT")));
}

void tst_chngen::wrongOptions_data() {
  QTest::addColumn<QByteArray>("where");

  // Each row either chooses no way or chooses one that names nothing.
  QTest::newRow("nothing chosen") << QByteArray("RADIO_UPDFIL 1  \"0\"\n\nUPDFIL 1  \"X.INP\"\n\n");
  QTest::newRow("an empty directory") << QByteArray("RADIO_UPDDIR 1  \"1\"\n\nUPDDIR 1  \"\"\n\n");
  // "UPDFIL 0" is a block with no values.
  QTest::newRow("files chosen, none named") << QByteArray("RADIO_UPDFIL 1  \"1\"\n\nUPDFIL 0\n\n");
  QTest::newRow("a list file chosen, none named") << QByteArray("RADIO_UPDLST 1  \"1\"\n\nUPDLST 0\n\n");
}

void tst_chngen::wrongOptions() {
  QFETCH(QByteArray, where);
  // An empty directory must not be the one the program runs in.
  const QString here = QDir::currentPath();
  // Running inside PAN with HERE.INP present: had an empty choice fallen back to the current
  // directory, HERE.INP would be changed and PANOUT would not stay empty.
  QVERIFY(QDir::setCurrent(path("PAN")));
  writeFile(path("PAN/HERE.INP"), lineedit("MARK", "no"));
  writeChange(where, markTriple());
  // Set up before the call, so that the warning chngen gives is caught.
  t_warningCapture warnings;
  const bool ok = chngen(changeFile());
  // Restored before any check, because a failing QVERIFY returns at once and would leave the
  // program inside PAN.
  QDir::setCurrent(here);
  QVERIFY(!ok);
  QCOMPARE(warnings.lines(), QStringList{"chngen: wrong options"});
  // Wrong options stop chngen before it writes any report.
  QVERIFY(!QFile::exists(path("REPORT.OUT")));
  QCOMPARE(QDir(path("PANOUT")).entryList(QDir::Files), QStringList());
}

void tst_chngen::failures_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("line");  // @ stands for the scratch directory

  // In each row the failed file's line is expected in the report; rows that name X.INP fail on its
  // output copy, not on the source.
  QTest::newRow("a listed file missing") << "missing" << "FAILED @/PAN/GONE.INP: cannot read the file";
  QTest::newRow("a directory in a listed file's place") << "dir read" << "FAILED @/PAN/DIR.INP: cannot read the file";
  QTest::newRow("a directory in the written file's place")
      << "dir write" << "FAILED @/PAN/X.INP: cannot write the file";
  QTest::newRow("an unwritable file") << "unwritable" << "FAILED @/PAN/X.INP: cannot write the file";
  QTest::newRow("a list file missing") << "list missing" << "FAILED @/NONE.LST: cannot open the list file";
  QTest::newRow("a directory missing") << "dir missing" << "FAILED @/PAN/NOWHERE: no such directory";
}

// X and Y are listed files, and DIR.INP is a directory named like an input file. X also gets an
// earlier output copy, so a failed write can be checked against it.
void tst_chngen::failures() {
  QFETCH(QString, kind);
  QFETCH(QString, line);
  // A superuser is not stopped by a read-only file, so the case runs again as nobody. It counts
  // only when that child passed exactly this case and skipped nothing.
  if (kind == "unwritable" && testutil::superuser()) {
    // Permissions do not stop the superuser: the case runs again as nobody.
    const testutil::t_run r = testutil::runCaseUnprivileged();
    QVERIFY2(testutil::passedUnprivileged(r), (r.out + r.err).constData());
    return;
  }
  line.replace("@", m_dir->path());

  const QByteArray before = lineedit("MARK", "no");
  writeFile(path("PAN/X.INP"), before);
  writeFile(path("PAN/Y.INP"), before);
  QDir().mkpath(path("PAN/DIR.INP"));
  const QByteArray written = lineedit("MARK", "earlier");
  writeFile(out("X.INP"), written);
  if (kind == "dir write") {
    QFile::remove(out("X.INP"));
    // The output X.INP is replaced by a directory holding a file.
    QVERIFY(QDir().mkpath(out("X.INP/keep")));
  }
  if (kind == "unwritable") QVERIFY(QFile::setPermissions(out("X.INP"), QFile::ReadOwner));

  QByteArray where;
  if (kind == "list missing") {
    where = "RADIO_UPDLST 1  \"1\"\n\nUPDLST 1  \"" + path("NONE.LST").toLatin1() + "\"\n  ## widget = lineedit\n\n";
  } else if (kind == "dir missing") {
    where = "RADIO_UPDDIR 1  \"1\"\n\nUPDDIR 1  \"" + path("PAN/NOWHERE").toLatin1() + "\"\n\n";
  } else if (kind == "missing" || kind == "dir read") {
    // The bad file stands between X and Y, so the cases show that the files after it are still
    // handled.
    const QString odd = kind == "missing" ? path("PAN/GONE.INP") : path("PAN/DIR.INP");
    where = files({path("PAN/X.INP"), odd, path("PAN/Y.INP")});
  } else {
    where = files({path("PAN/X.INP"), path("PAN/Y.INP")});
  }
  writeChange(where, markTriple());
  t_warningCapture warnings;
  // chngen returns false when any file fails, but it still writes its report.
  QVERIFY(!chngen(changeFile()));

  const QStringList lines = report().split('\n', Qt::SkipEmptyParts);
  QVERIFY2(lines.contains(line), qPrintable(report()));
  // In every kind the source X.INP keeps its bytes.
  QCOMPARE(readFile(path("PAN/X.INP")), before);
  if (kind == "list missing") {
    // A list file that cannot be opened gives one report line and one warning, and nothing else is
    // handled.
    QCOMPARE(lines, QStringList{line});
    QCOMPARE(warnings.count("Cannot open file " + path("NONE.LST")), 1);
  }
  if (kind == "dir write") {
    QVERIFY(QFileInfo::exists(out("X.INP/keep")));
  } else if (kind == "unwritable") {
    // After write permission is back, the earlier output copy shows no change.
    QFile::setPermissions(out("X.INP"), QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(readFile(out("X.INP")), written);
  }
  if (kind == "dir write" || kind == "unwritable") {
    // Only the change that reached the disk is reported.
    QCOMPARE(lines, (QStringList{line, "File: " + path("PAN/Y.INP") + " Key: MARK Old:  New: done"}));
  }
  if (kind == "missing" || kind == "dir read") {
    // A file that cannot be read does not stop the others: both X and Y are changed.
    QCOMPARE(inputsOf(out("Y.INP"), "MARK"), QStringList{"done"});
    QCOMPARE(inputsOf(out("X.INP"), "MARK"), QStringList{"done"});
  }
}

// The QtTest runner also takes a function:tag argument, which is how runCaseUnprivileged reruns a
// single case.
QTEST_GUILESS_MAIN(tst_chngen)
#include "tst_chngen.moc"
