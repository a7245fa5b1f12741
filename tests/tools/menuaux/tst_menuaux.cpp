// Runs the stand-in menu auxiliary program as a real process on generated
// input files, as the menu does, and compares the files it leaves byte by byte.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Test texts are written in UTF-8 here and stored as Latin-1, like every file.
QByteArray latin1(const char* utf8) { return QString::fromUtf8(utf8).toLatin1(); }
// Used for the temporary paths, which enter both the request and the expected bytes through this
// same conversion, so the two sides always agree on how the path is spelled.
QByteArray latin1(const QString& text) { return text.toLatin1(); }

// A file that cannot be opened reads as empty, so absent and empty look the same here; tests that
// must tell them apart also check QFileInfo::exists.
QByteArray readBytes(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// Opening for writing truncates an existing file. An empty array writes zero bytes, which equals
// its size, so it still succeeds and leaves an empty file behind.
bool writeBytes(const QString& name, const QByteArray& bytes) {
  QFile file(name);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Builds a one-value keyword block in the request layout: a leading blank line, the name, the
// count 1, two blanks and the quoted value. For example, block("PATTERN", "*.txt") gives
// "\nPATTERN 1  \"*.txt\"\n".
QByteArray block(const QByteArray& name, const QString& value) {
  return "\n" + name + " 1  \"" + latin1(value) + "\"\n";
}

// The blocks that the menu writes after the caller's keywords.
QByteArray requestText(const QByteArray& caller, const QByteArray& action, const QString& syserr) {
  // Order matters: the caller's blocks come first, then the fixed blocks, and MENUAUX_IRCODE with
  // the placeholder "9" comes last. answered() looks for exactly that placeholder text and appends
  // any result after it. SYSOUT 0 carries no value at all.
  return caller +
         "\nENVIRONMENT 2\n"
         "  \"HOME\" \"/home/user\"\n"
         "  \"TMPDIR\" \"/tmp\"\n"
         "  ## widget = initmenu; pointer = ENVIR_LIST\n"
         "\nCONST 1  \"/gen/CONST.\"\n"
         "\nDATUM 1  \"/gen/DATUM.\"\n"
         "\nSYSOUT 0\n" +
         block("SYSERR", syserr) + block("MENUAUX_ACTION", QString::fromLatin1(action)) +
         "\nMENUAUX_IRCODE 1  \"9\"\n";
}

// The request as the program must leave it: only the code changed, and the
// result block, when there is one, added after it.
QByteArray answered(QByteArray request, const QByteArray& code, const QByteArray& result) {
  // Every occurrence is replaced, but requestText writes the code block once, and no caller text
  // in these tests contains it.
  request.replace("MENUAUX_IRCODE 1  \"9\"", "MENUAUX_IRCODE 1  \"" + code + "\"");
  // An empty result adds nothing, which is how the failure cases expect the answer. Otherwise the
  // result is separated by one extra line end, like every other block.
  if (!result.isEmpty()) request += "\n" + result;
  return request;
}

// The defaults describe a process that never started: not finished and exit code -1. err holds
// whatever the program wrote on its error channel.
struct t_run {
  bool finished = false;
  int exitCode = -1;
  QByteArray err;
};

// The lines differ on purpose: one has a trailing flag and one lacks it, one begins with a blank
// (an empty first cell), one has two blanks in a row (an empty second cell), and one has a
// non-ASCII name stored as Latin-1. kStationRows is how the edit must show these lines, and saving
// must give these exact bytes back.
const QByteArray kStationFile = latin1(
    "ZIMM 14001M004 4331297.0 567555.6 4633133.7 A\n"
    "WTZR 14201M010 4075580.4 931853.9 4801568.2\n"
    " LEADING 1.0\n"
    "ONSA  3370658.6 711877.1 #FIXED#\n"
    "ZüRICH 1 2 3\n");

// One row per line of kStationFile, in the same order. A leading blank becomes an empty first cell
// and a double blank becomes an empty cell in between, e.g. "ONSA  3370658.6" turns into "ONSA" ""
// "3370658.6".
const QByteArray kStationRows = latin1(
    "STATION_TABLE 5\n"
    "  \"ZIMM\" \"14001M004\" \"4331297.0\" \"567555.6\" \"4633133.7\" \"A\"\n"
    "  \"WTZR\" \"14201M010\" \"4075580.4\" \"931853.9\" \"4801568.2\"\n"
    "  \"\" \"LEADING\" \"1.0\"\n"
    "  \"ONSA\" \"\" \"3370658.6\" \"711877.1\" \"#FIXED#\"\n"
    "  \"ZüRICH\" \"1\" \"2\" \"3\"\n");

// The table as the panel holds it before an edit, with two '#' lines after its descriptor.
// stationRoundTrip expects the descriptor line to be kept and both '#' lines to be dropped.
const QByteArray kOldTable =
    "STATION_TABLE 2\n"
    "  \"OLD1\" \"1.0\"\n"
    "  \"OLD2\" \"2.0\"\n"
    "  ## widget = uniline; numlines = 8\n"
    "  # \"OLD1\" \"1.0\" \n"
    "  # \"OLD2\" \"2.0\" \n";

// A panel file of station files; @KEY@ is the keyword naming the saved file.
const QByteArray kStationPanel =
    "! Panel of a station file, filled by the auxiliary program\n"
    "\n" +
    kOldTable +
    "\n"
    "! The file that saving writes\n"
    "@KEY@ 1  \"/old/OLD.STA\"\n"
    "  ## widget = lineedit; path = PTH_ANY\n"
    "  # /old/OTHER.STA\n"
    "\n"
    "TITLE 1  \"Station file\"\n"
    "  ## widget = lineedit\n"
    "\n"
    "# BEGIN_PANEL NO_CONDITION ##############################################\n"
    "#                                                                       #\n"
    "# Saved into  > %%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%% <  # @KEY@\n"
    "# Stations    > NAME DOMES X Y Z FLAG <                                 # STATION_TABLE\n"
    "# END_PANEL #############################################################\n";

// A station panel's text with its table under another keyword.
QByteArray withTable(QByteArray text, const QByteArray& table) {
  // text is taken by value, so the caller's copy stays unchanged. Every occurrence is replaced,
  // including the keyword named at the end of the panel layout line, so the block and the layout
  // keep naming the same keyword.
  return text.replace("STATION_TABLE", table);
}

// The rows have 3, 7 and 8 fields, some of them empty. There is a value with a blank inside ("P
// 2"), and there are rows in the two other sections. Saving the edited panel must give these bytes
// back unchanged.
const QByteArray kPcf =
    "[SCRIPTS]\n"
    "010|RNXGRA|OPT_A\n"
    "020|ORBGEN|OPT_B|CAMP1|ANY||010\n"
    "030|GPSEST|OPT_C||IDLE|S|010|020\n"
    "[SPECIALS]\n"
    "020|||PARALLEL||030\n"
    "[PARAMETERS]\n"
    "010|||P1|P 2|P3\n";

// The panel starts with a placeholder script row and has no SPECIALS or PARAMETERS keywords, so an
// edit has to replace the list and add the two blocks.
const QByteArray kPcfPanel =
    "! Panel of a process control file\n"
    "\n"
    "PCFFILRS 1  \"/old/OLD.PCF\"\n"
    "  ## widget = lineedit; path = PTH_ANY\n"
    "\n"
    "LIST_OF_SCRIPTS 1  \"999\" \"OLD\" \"OLD\"\n"
    "  ## widget = uniline; numlines = 10\n"
    "\n"
    "# BEGIN_PANEL NO_CONDITION ##############################\n"
    "# File > %%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%% <  # PCFFILRS\n"
    "# > PID SCRIPT OPT_DIR CAMPAIGN CPU S WAIT1 WAIT2 <     # LIST_OF_SCRIPTS\n"
    "# END_PANEL #############################################\n";

}  // namespace

// Each test runs the built program at MENUAUX_EXE as a separate process, inside a fresh temporary
// directory, and judges it only by the files and the error output it leaves.
class tst_menuaux : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before each test function, so no test sees files or a changed m_request
  // left by another test.
  void init();

  void valueActions_data();
  void valueActions();
  void listDirectory_data();
  void listDirectory();
  void failuresOfAnAction_data();
  void failuresOfAnAction();

  void stationRoundTrip_data();
  void stationRoundTrip();
  void stationSaveOfEditedPanel_data();
  void stationSaveOfEditedPanel();
  void stationEditOfNewFile_data();
  void stationEditOfNewFile();
  void stationKeywordsMissingFromPanel();
  void stationFailuresLeaveFilesAlone_data();
  void stationFailuresLeaveFilesAlone();

  void pcfRoundTrip();
  void pcfSaveOfEditedPanel();
  void pcfCommentsRoundTrip_data();
  void pcfCommentsRoundTrip();
  void pcfCommentsFollowTheirRows();
  void pcfCommentsOfAnotherFileGo();
  void pcfFailuresLeaveFilesAlone_data();
  void pcfFailuresLeaveFilesAlone();

  void binaryRoundTrip_data();
  void binaryRoundTrip();
  void dumpLayout();
  void editedDumpRebuildsBinary();
  void malformedDumpLeavesBinaryAlone_data();
  void malformedDumpLeavesBinaryAlone();

  void injectedCodes_data();
  void injectedCodes();
  void injectedModes_data();
  void injectedModes();

  void nameArrivesAsOneArgument();
  void nameFromStdin_data();
  void nameFromStdin();
  void silentStdinIsNotWaitedFor();
  void malformedRequests_data();
  void malformedRequests();
  void answerKeepsEveryOtherByte_data();
  void answerKeepsEveryOtherByte();

 private:
  // Every file a test creates lives under the current temporary directory, which keeps entries()
  // meaningful.
  QString path(const QString& name) const { return m_tmp->filePath(name); }
  // env entries are added on top of the inherited environment. input is written to standard input,
  // which is then closed.
  t_run run(const QStringList& args, const QMap<QString, QString>& env = {},
            const QByteArray& input = QByteArray());
  // Writes a request with these caller blocks and runs the program on it.
  t_run call(const QByteArray& caller, const QByteArray& action,
             const QMap<QString, QString>& env = {});
  // The expected answer is rebuilt from the same arguments that call() wrote, so any byte the
  // program changes outside the code and result blocks makes the comparison fail.
  QByteArray request(const QByteArray& caller, const QByteArray& action) const {
    return requestText(caller, action, m_syserr);
  }
  // Hidden names are included and dot entries are left out, so a leftover temporary or backup file
  // shows up in the comparisons.
  QStringList entries() const {
    return QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                         QDir::Name);
  }

  // Replacing the pointer in init() destroys the previous QTemporaryDir, which by default removes
  // its directory and everything in it.
  std::unique_ptr<QTemporaryDir> m_tmp;
  // The request file's name follows the menu's pattern. nameArrivesAsOneArgument points it
  // somewhere else, and init() resets it for the next test.
  QString m_request;
  // Tests only name this file in the SYSERR block and never create it, so its existence alone
  // shows that the program wrote an error.
  QString m_syserr;
};

// init() cannot return a value, so QVERIFY here aborts the test that follows if the directory
// could not be created.
void tst_menuaux::init() {
  m_tmp = std::make_unique<QTemporaryDir>();
  QVERIFY(m_tmp->isValid());
  m_request = path(QStringLiteral("MENUAUX.INP_4711_1"));
  m_syserr = path(QStringLiteral("MENUAUX.ERR_4711_1"));
}

// Returns a default t_run when the program cannot be started, so ANSWERED and the explicit checks
// fail on finished rather than on a stale exit code.
t_run tst_menuaux::run(const QStringList& args, const QMap<QString, QString>& env,
                       const QByteArray& input) {
  // Standard output is sent to the null device, so only the files and the error channel are
  // inspected.
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Inherited MENUAUX_STANDIN_ variables are removed first, so a variable set in the shell running
  // the tests cannot change a case that does not set it itself.
  for (const QString& key : environment.keys())
    if (key.startsWith(QLatin1String("MENUAUX_STANDIN_"))) environment.remove(key);
  for (auto it = env.begin(); it != env.end(); ++it) environment.insert(it.key(), it.value());
  process.setProcessEnvironment(environment);
  process.setStandardOutputFile(QProcess::nullDevice());
  // The name is passed as a separate argument, not through a shell, so paths with blanks arrive as
  // one argument.
  process.start(QStringLiteral(MENUAUX_EXE), args);
  t_run result;
  if (!process.waitForStarted()) return result;
  // QProcess buffers the input. Closing the write channel afterwards gives the program an end of
  // input, which the standard input cases rely on.
  process.write(input);
  process.closeWriteChannel();
  // Only a guard against a hang, not a measure of speed.
  result.finished = process.waitForFinished(120000);
  if (!result.finished) {
    process.kill();
    process.waitForFinished();
  }
  // A crash or a kill maps to -1, so an abnormal end can never pass as exit code 0 or 1.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.err = process.readAllStandardError();
  return result;
}

// If the request cannot be written, a default t_run comes back and the caller's checks fail at
// once instead of running the program on an old file.
t_run tst_menuaux::call(const QByteArray& caller, const QByteArray& action,
                        const QMap<QString, QString>& env) {
  if (!writeBytes(m_request, request(caller, action))) return t_run();
  return run({m_request}, env);
}

// The program ran, wrote its answer and said nothing on its error channel
// (where the sanitizers report as well).
#define ANSWERED(run_)                                  \
  do {                                                  \
    const t_run answered_ = (run_);                     \
    QVERIFY(answered_.finished);                        \
    QVERIFY2(answered_.err.isEmpty(), answered_.err.constData()); \
    QCOMPARE(answered_.exitCode, 0);                    \
  } while (0)

// ---------------------------------------------------------------------------
// Value actions

void tst_menuaux::valueActions_data() {
  // Each row gives the caller's blocks, the action name, and the result block expected after the
  // code.
  QTest::addColumn<QByteArray>("caller");
  QTest::addColumn<QByteArray>("action");
  QTest::addColumn<QByteArray>("result");

  // A blank inside a quoted value stays part of the one value.
  QTest::newRow("echo one value with a blank")
      << QByteArray("\nSTATION 1  \"ZIMM 14001M004\"\n  ## widget = lineedit\n") << QByteArray("ECHO")
      << QByteArray("MENUAUX_RESULT 1  \"ZIMM 14001M004\"\n");
  // Only the first keyword after the request's start is echoed. The empty value is kept, while the
  // descriptor and '#' lines and the OTHER block are not echoed.
  QTest::newRow("echo takes the first keyword only")
      << QByteArray("\n! the names\nNAMES 3\n  \"A\"\n  \"\"\n  \"C c\"\n"
                    "  ## widget = selwin; maxfiles = 0\n  # A\n"
                    "\nOTHER 1  \"x\"\n")
      << QByteArray("ECHO") << QByteArray("MENUAUX_RESULT 3\n  \"A\"\n  \"\"\n  \"C c\"\n");
  // "-1 3" marks a table of three columns. The last column takes the rest of the line, so "A B C
  // D" gives "A", "B" and "C D". The blank line between the rows counts as no row, which leaves 2.
  QTest::newRow("echo of table rows")
      << QByteArray("\nSTATIONS -1 3\n  A B C D\n\n  E F G\n  ## widget = uniline\n")
      << QByteArray("ECHO")
      << QByteArray("MENUAUX_RESULT 2\n  \"A\" \"B\" \"C D\"\n  \"E\" \"F\" \"G\"\n");
  QTest::newRow("echo of quoted rows keeps empty cells")
      << QByteArray("\nROWS 2\n  \"A\" \"\" \"C\"\n  \"\" \"B\" \"\"\n  ## widget = uniline\n")
      << QByteArray("ECHO") << QByteArray("MENUAUX_RESULT 2\n  \"A\" \"\" \"C\"\n  \"\" \"B\" \"\"\n");
  QTest::newRow("echo without a passed keyword")
      << QByteArray() << QByteArray("ECHO") << QByteArray("MENUAUX_RESULT 0\n");
  // Only letters whose upper case exists in Latin-1 change. ß, ÿ and µ have their upper case
  // outside Latin-1 and stay as they are, while ü becomes Ü.
  QTest::newRow("upper within Latin-1")
      << latin1("\nNAMES 2\n  \"zürich\"\n  \"straße ÿ µ\"\n") << QByteArray("UPPER")
      << latin1("MENUAUX_RESULT 2\n  \"ZÜRICH\"\n  \"STRAßE ÿ µ\"\n");
  // Only the values of the first keyword are counted: NAMES has 3, and MORE is ignored.
  QTest::newRow("count") << QByteArray("\nNAMES 3\n  \"a\"\n  \"b\"\n  \"c\"\n\nMORE 1  \"d\"\n")
                         << QByteArray("COUNT") << QByteArray("MENUAUX_RESULT 1  \"3\"\n");
  QTest::newRow("count of none") << QByteArray("\nNAMES 0\n") << QByteArray("COUNT")
                                 << QByteArray("MENUAUX_RESULT 1  \"0\"\n");
}

// Besides the exact answer, the directory must hold only the request file afterwards: no error
// file and no temporary file.
void tst_menuaux::valueActions() {
  QFETCH(QByteArray, caller);
  QFETCH(QByteArray, action);
  QFETCH(QByteArray, result);
  const t_run r = call(caller, action);
  ANSWERED(r);
  // The action succeeded, so the code becomes "0" and the result block follows it.
  QCOMPARE(readBytes(m_request), answered(request(caller, action), "0", result));
  QCOMPARE(entries(), QStringList{QFileInfo(m_request).fileName()});
}

// Each row gives a PATTERN, where empty means no PATTERN block at all, and the listing expected
// for it.
void tst_menuaux::listDirectory_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QByteArray>("result");
  // Sorting by character code puts "B.txt" (0x42) before "a.txt" (0x61). The hidden file and the
  // directory d.txt are not listed.
  QTest::newRow("all files, by character code")
      << QString() << QByteArray("MENUAUX_RESULT 3\n  \"B.txt\"\n  \"a.txt\"\n  \"c.dat\"\n");
  QTest::newRow("wildcard") << QStringLiteral("*.txt")
                            << QByteArray("MENUAUX_RESULT 2\n  \"B.txt\"\n  \"a.txt\"\n");
  // "b*" matches nothing, because the only name starting with b in any case is "B.txt".
  QTest::newRow("wildcard is case-sensitive")
      << QStringLiteral("b*") << QByteArray("MENUAUX_RESULT 0\n");
  QTest::newRow("one match") << QStringLiteral("c.*") << QByteArray("MENUAUX_RESULT 1  \"c.dat\"\n");
}

void tst_menuaux::listDirectory() {
  QFETCH(QString, pattern);
  QFETCH(QByteArray, result);
  // The directory name holds a blank, so the path must reach the program as one value.
  const QString dir = path(QStringLiteral("data dir"));
  QVERIFY(QDir().mkpath(dir + QStringLiteral("/d.txt")));  // a directory, not listed
  for (const char* name : {"a.txt", "B.txt", "c.dat", ".hidden.txt"})
    QVERIFY(writeBytes(dir + QLatin1Char('/') + QLatin1String(name), "x"));
  QByteArray caller = block("DIRECTORY", dir);
  if (!pattern.isEmpty()) caller += block("PATTERN", pattern);
  const t_run r = call(caller, "LIST_DIR");
  ANSWERED(r);
  QCOMPARE(readBytes(m_request), answered(request(caller, "LIST_DIR"), "0", result));
}

// These cases must answer with code 2 and the given text in the SYSERR file.
void tst_menuaux::failuresOfAnAction_data() {
  QTest::addColumn<QByteArray>("caller");
  QTest::addColumn<QByteArray>("action");
  QTest::addColumn<QByteArray>("errorText");
  QTest::newRow("unknown action") << QByteArray("\nNAMES 1  \"a\"\n") << QByteArray("NOPE")
                                  << QByteArray("Unknown action \"NOPE\"\n");
  QTest::newRow("missing directory")
      << block("DIRECTORY", QStringLiteral("/no/such/dir")) << QByteArray("LIST_DIR")
      << QByteArray("Directory not found: /no/such/dir\n");
  QTest::newRow("keyword of a file action missing")
      << QByteArray() << QByteArray("CRD_SAVE")
      << QByteArray("Keyword FILE_OUTPUT is missing or empty\n");
}

// The exit code is 0 because an answer was written. The same text must also appear on the error
// channel; it is trimmed so that the channel does not have to end with the same line end.
void tst_menuaux::failuresOfAnAction() {
  QFETCH(QByteArray, caller);
  QFETCH(QByteArray, action);
  QFETCH(QByteArray, errorText);
  const t_run r = call(caller, action);
  QVERIFY(r.finished);
  // The directory is not compared here, since the SYSERR file is expected to appear beside the
  // request.
  QCOMPARE(r.exitCode, 0);  // the answer was written; it carries the code
  QCOMPARE(readBytes(m_request), answered(request(caller, action), "2", QByteArray()));
  QCOMPARE(readBytes(m_syserr), errorText);
  QVERIFY(r.err.contains(errorText.trimmed()));
}

// ---------------------------------------------------------------------------
// Station files

void tst_menuaux::stationRoundTrip_data() {
  QTest::addColumn<QByteArray>("kind");
  QTest::addColumn<QByteArray>("key");
  const QList<QPair<const char*, const char*>> kinds = {
      {"CRD", "COORDRS"},  {"STAX", "STACRXRS"}, {"ABB", "ABBREVRS"},  {"ECC", "ECCENRS"},
      {"VEL", "VELORS"},   {"FIX", "STALSTRS"},  {"SIG", "SIGMARS"},   {"CLU", "STACLURS"},
      {"SOS", "STAWGTRS"}, {"BSL", "BASLINRS"},  {"PLD", "PLATERS"}};
  // The row name is the action prefix, e.g. "CRD" runs CRD_EDIT and then CRD_SAVE.
  for (const auto& kind : kinds) QTest::newRow(kind.first) << QByteArray(kind.first) << QByteArray(kind.second);
}

// The edit fills the panel from EXAMPLE.STA. The save then writes that panel to SAVED.STA, and the
// bytes written must equal the original station file.
void tst_menuaux::stationRoundTrip() {
  QFETCH(QByteArray, kind);
  QFETCH(QByteArray, key);
  // The station files sit in a directory whose name holds a blank.
  QVERIFY(QDir().mkpath(path(QStringLiteral("sta files"))));
  const QString station = path(QStringLiteral("sta files/EXAMPLE.STA"));
  const QString panel = path(QStringLiteral("EDIT.INP"));
  const QString target = path(QStringLiteral("sta files/SAVED.STA"));
  QVERIFY(writeBytes(station, kStationFile));
  // The abbreviation table has a keyword of its own.
  const QByteArray table = kind == "ABB" ? "LIST_OF_ABBREV" : "STATION_TABLE";
  // The @KEY@ placeholders are replaced afterwards, so both the keyword line and the layout line
  // name this kind's file keyword.
  QByteArray skeleton = withTable(kStationPanel, table);
  skeleton.replace("@KEY@", key);
  QVERIFY(writeBytes(panel, skeleton));

  // FILE_CRD is given but empty. The station file exists here, so its rows are what fill the
  // table.
  const QByteArray editCaller = block("FILE_EDIT", station) + block("FILE_SKELETON", panel) +
                                block("FILE_SCRATCH", path(QStringLiteral("SCRATCH"))) +
                                "\nFILE_CRD 1  \"\"\n";
  const t_run edit = call(editCaller, kind + "_EDIT");
  ANSWERED(edit);
  QCOMPARE(readBytes(m_request),
           answered(request(editCaller, kind + "_EDIT"), "0",
                    "MENUAUX_RESULT 1  \"" + latin1(panel) + "\"\n"));

  // The table and the file name are new; comments, descriptors, the other
  // keyword and the panel are the bytes they were; old input lines are gone.
  QByteArray filled = skeleton;
  // The expected panel: the new rows followed by the old table's descriptor line, with the old
  // table's '#' lines gone.
  filled.replace(withTable(kOldTable, table),
                 withTable(kStationRows, table) + "  ## widget = uniline; numlines = 8\n");
  // The file keyword now holds the edited file's path, and its '#' line of old input is dropped.
  filled.replace(key + " 1  \"/old/OLD.STA\"\n  ## widget = lineedit; path = PTH_ANY\n"
                       "  # /old/OTHER.STA\n",
                 key + " 1  \"" + latin1(station) + "\"\n  ## widget = lineedit; path = PTH_ANY\n");
  QCOMPARE(readBytes(panel), filled);

  // The save reads the panel just written by the edit, not a hand-made one, so the two actions are
  // tested together.
  const QByteArray saveCaller = block("FILE_INPUT", panel) + block("FILE_OUTPUT", target);
  const t_run save = call(saveCaller, kind + "_SAVE");
  ANSWERED(save);
  QCOMPARE(readBytes(target), kStationFile);
  QCOMPARE(readBytes(m_request), answered(request(saveCaller, kind + "_SAVE"), "0",
                                          "MENUAUX_RESULT 1  \"" + latin1(target) + "\"\n"));
}

// Each row gives a table as a panel might hold it after editing, and the station file bytes a save
// must write from it.
void tst_menuaux::stationSaveOfEditedPanel_data() {
  QTest::addColumn<QByteArray>("table");
  QTest::addColumn<QByteArray>("saved");
  // Rows as the table field gives them back: every column, empty or not.
  QTest::newRow("padded rows and an empty row")
      << QByteArray("STATION_TABLE 4\n"
                    "  \"ZIMM\" \"14001M004\" \"\" \"\"\n"
                    "  \"\" \"\" \"\" \"\"\n"
                    "  \"WTZR\" \"\" \"1.0\" \"\"\n"
                    "  \"ONSA\" \"X\" \"\" \"2.0\"\n"
                    "  ## widget = uniline\n")
      << QByteArray("ZIMM 14001M004\nWTZR  1.0\nONSA X  2.0\n");
  // A single row may stand on the keyword line itself, and its trailing empty cell is dropped.
  QTest::newRow("one row on the name line")
      << QByteArray("STATION_TABLE 1  \"A\" \"B\" \"\"\n  ## widget = uniline\n")
      << QByteArray("A B\n");
  // In the table form, several blanks between values count as one separator, so "D   E" gives "D
  // E".
  QTest::newRow("table form")
      << QByteArray("STATION_TABLE -1 3\n  A B C\n  D   E\n  ## widget = uniline\n")
      << QByteArray("A B C\nD E\n");
  // No rows gives an empty file, not a missing one.
  QTest::newRow("no rows") << QByteArray("STATION_TABLE 0\n  ## widget = uniline\n") << QByteArray();
}

// The target is given old content first, so the comparison proves it was overwritten. The exists
// check matters for the "no rows" case, where readBytes cannot tell empty from absent.
void tst_menuaux::stationSaveOfEditedPanel() {
  QFETCH(QByteArray, table);
  QFETCH(QByteArray, saved);
  const QString panel = path(QStringLiteral("EDIT.INP"));
  const QString target = path(QStringLiteral("SAVED.CRD"));
  QVERIFY(writeBytes(panel, "\nCOORDRS 1  \"" + latin1(target) + "\"\n\n" + table));
  QVERIFY(writeBytes(target, "old content\n"));
  const t_run r = call(block("FILE_INPUT", panel) + block("FILE_OUTPUT", target), "CRD_SAVE");
  ANSWERED(r);
  QCOMPARE(readBytes(target), saved);
  QVERIFY(QFileInfo::exists(target));
}

// The station file to edit does not exist yet. FILE_CRD either is empty, giving an empty table, or
// names a coordinate file whose station names become the rows.
void tst_menuaux::stationEditOfNewFile_data() {
  QTest::addColumn<QByteArray>("crd");
  QTest::addColumn<QByteArray>("rows");
  QTest::addColumn<QByteArray>("saved");
  QTest::newRow("empty table") << QByteArray() << QByteArray("STATION_TABLE 0\n") << QByteArray();
  // Only the first column of each coordinate line is taken, and the blank line is skipped.
  QTest::newRow("stations of a coordinate file")
      << QByteArray("ZIMM 14001M004 1 2 3\n\nWTZR 14201M010 4 5 6\n")
      << QByteArray("STATION_TABLE 2\n  \"ZIMM\"\n  \"WTZR\"\n") << QByteArray("ZIMM\nWTZR\n");
}

// The edit must fill the panel but must not create the new station file; only the save creates it.
void tst_menuaux::stationEditOfNewFile() {
  QFETCH(QByteArray, crd);
  QFETCH(QByteArray, rows);
  QFETCH(QByteArray, saved);
  const QString station = path(QStringLiteral("NEW.ABB"));
  const QString panel = path(QStringLiteral("ABBREV.INP"));
  QByteArray skeleton = withTable(kStationPanel, "LIST_OF_ABBREV");
  skeleton.replace("@KEY@", "ABBREVRS");
  QVERIFY(writeBytes(panel, skeleton));
  QString crdFile;
  if (!crd.isEmpty()) {
    crdFile = path(QStringLiteral("SKELETON.CRD"));
    QVERIFY(writeBytes(crdFile, crd));
  }
  // FILE_SCRATCH is empty, and when the crd row is empty block() gives FILE_CRD an empty value
  // too.
  const t_run edit = call(block("FILE_EDIT", station) + block("FILE_SKELETON", panel) +
                              "\nFILE_SCRATCH 1  \"\"\n" + block("FILE_CRD", crdFile),
                          "ABB_EDIT");
  ANSWERED(edit);
  QVERIFY(!QFileInfo::exists(station));
  // The new table takes the old one's place: its descriptor is kept, the '#' lines are gone, and a
  // blank line still follows.
  QVERIFY(readBytes(panel).contains("\n" + withTable(rows, "LIST_OF_ABBREV") +
                                    "  ## widget = uniline; numlines = 8\n\n"));
  QVERIFY(readBytes(panel).contains("\nABBREVRS 1  \"" + latin1(station) + "\"\n"));

  const t_run save = call(block("FILE_INPUT", panel) + block("FILE_OUTPUT", station), "ABB_SAVE");
  ANSWERED(save);
  QVERIFY(QFileInfo::exists(station));
  QCOMPARE(readBytes(station), saved);
}

// The panel holds neither the table keyword nor the file keyword, so the edit must add both rather
// than fail.
void tst_menuaux::stationKeywordsMissingFromPanel() {
  const QString station = path(QStringLiteral("EXAMPLE.CRD"));
  const QString panel = path(QStringLiteral("BARE.INP"));
  QVERIFY(writeBytes(station, "A B\n"));
  const QByteArray panelTail =
      "# BEGIN_PANEL NO_CONDITION ####\n"
      "# > %%%%%%%%%% < # TITLE\n"
      "# END_PANEL ####\n";
  QVERIFY(writeBytes(panel, "TITLE 1  \"x\"\n  ## widget = lineedit\n\n" + panelTail));
  const t_run r = call(block("FILE_EDIT", station) + block("FILE_SKELETON", panel), "CRD_EDIT");
  ANSWERED(r);
  // Both keywords are added before the panels, each block on its own.
  QCOMPARE(readBytes(panel), "TITLE 1  \"x\"\n  ## widget = lineedit\n\n"
                             "STATION_TABLE 1  \"A\" \"B\"\n\n"
                             "COORDRS 1  \"" + latin1(station) + "\"\n\n" + panelTail);
}

// Each row is an action, file contents, and a part of the error text. On failure, no file may
// change and no file may be added except the SYSERR file.
void tst_menuaux::stationFailuresLeaveFilesAlone_data() {
  QTest::addColumn<QByteArray>("action");
  QTest::addColumn<QByteArray>("stationText");
  QTest::addColumn<QByteArray>("panelText");
  QTest::addColumn<QByteArray>("errorPart");
  const QByteArray panel = "\nCOORDRS 1  \"x\"\n\nSTATION_TABLE 1  \"A\"\n  ## widget = uniline\n";
  // The quote is on the second line of the station file, and the message names that line.
  QTest::newRow("double quote in a station file")
      << QByteArray("CRD_EDIT") << QByteArray("A B\nC \"D\"\n") << panel
      << QByteArray("EXAMPLE.CRD, line 2: a double quote cannot stand in a station file");
  // An empty panelText means the panel file is never written.
  QTest::newRow("panel file missing")
      << QByteArray("CRD_EDIT") << QByteArray("A B\n") << QByteArray() << QByteArray("Cannot open file");
  QTest::newRow("malformed panel file")
      << QByteArray("CRD_EDIT") << QByteArray("A B\n") << QByteArray("\nSTATION_TABLE many\n")
      << QByteArray("PANEL.INP: line 2: keyword STATION_TABLE has no number of values");
  // "ZIMM 2" is a single cell of row 2 holding a blank, which a station file line could not hold
  // as one cell.
  QTest::newRow("blank inside a cell")
      << QByteArray("CRD_SAVE") << QByteArray("A B\n")
      << QByteArray("\nSTATION_TABLE 2\n  \"A\" \"B\"\n  \"ZIMM 2\" \"C\"\n  ## widget = uniline\n")
      << QByteArray("row 2, column 1: a station file cell cannot hold a blank");
  QTest::newRow("no table in the panel file")
      << QByteArray("CRD_SAVE") << QByteArray("A B\n") << QByteArray("\nCOORDRS 1  \"x\"\n")
      << QByteArray("No keyword STATION_TABLE in");
}

// Checks that a failed edit or save leaves both files byte for byte as they were, answers with
// code 2, and creates nothing besides the SYSERR file.
void tst_menuaux::stationFailuresLeaveFilesAlone() {
  QFETCH(QByteArray, action);
  QFETCH(QByteArray, stationText);
  QFETCH(QByteArray, panelText);
  QFETCH(QByteArray, errorPart);
  const QString station = path(QStringLiteral("EXAMPLE.CRD"));
  const QString panel = path(QStringLiteral("PANEL.INP"));
  QVERIFY(writeBytes(station, stationText));
  if (!panelText.isEmpty()) QVERIFY(writeBytes(panel, panelText));
  // Edit actions read the station file and fill the panel; save actions do the opposite, with the
  // station file as the output.
  const QByteArray caller = action.endsWith("_EDIT")
                                ? block("FILE_EDIT", station) + block("FILE_SKELETON", panel)
                                : block("FILE_INPUT", panel) + block("FILE_OUTPUT", station);
  QVERIFY(writeBytes(m_request, request(caller, action)));
  // The listing is taken after the request is written but before the run, so the only new name
  // allowed is the SYSERR file.
  QStringList expected = entries() << QFileInfo(m_syserr).fileName();
  const t_run r = run({m_request});
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(readBytes(m_request), answered(request(caller, action), "2", QByteArray()));
  QVERIFY2(readBytes(m_syserr).contains(errorPart), readBytes(m_syserr).constData());
  QCOMPARE(readBytes(station), stationText);
  // For the missing panel this compares empty with empty; the directory check below also proves
  // the file was not created.
  QCOMPARE(readBytes(panel), panelText);
  QStringList after = entries();
  // The expected list has the SYSERR name appended at the end, so both lists are sorted before
  // comparing.
  std::sort(expected.begin(), expected.end());
  std::sort(after.begin(), after.end());
  QCOMPARE(after, expected);  // nothing half-written left behind
}

// ---------------------------------------------------------------------------
// Process control files

void tst_menuaux::pcfRoundTrip() {
  const QString pcf = path(QStringLiteral("PPP DEMO.PCF"));
  const QString panel = path(QStringLiteral("EDITPCF.INP"));
  const QString target = path(QStringLiteral("SAVED.PCF"));
  QVERIFY(writeBytes(pcf, kPcf));
  QVERIFY(writeBytes(panel, kPcfPanel));

  // PCF_EDIT takes the process control file under FILE_PCF, not FILE_EDIT.
  const QByteArray editCaller = block("FILE_PCF", pcf) + block("FILE_SKELETON", panel);
  ANSWERED(call(editCaller, "PCF_EDIT"));
  QCOMPARE(readBytes(m_request), answered(request(editCaller, "PCF_EDIT"), "0",
                                          "MENUAUX_RESULT 1  \"" + latin1(panel) + "\"\n"));
  // Script rows get at least the six fields of a script row; the missing
  // keywords follow the script list.
  QCOMPARE(readBytes(panel),
           "! Panel of a process control file\n"
           "\n"
           "PCFFILRS 1  \"" + latin1(pcf) + "\"\n"
           "  ## widget = lineedit; path = PTH_ANY\n"
           "\n"
           "LIST_OF_SCRIPTS 3\n"
           "  \"010\" \"RNXGRA\" \"OPT_A\" \"\" \"\" \"\"\n"
           "  \"020\" \"ORBGEN\" \"OPT_B\" \"CAMP1\" \"ANY\" \"\" \"010\"\n"
           "  \"030\" \"GPSEST\" \"OPT_C\" \"\" \"IDLE\" \"S\" \"010\" \"020\"\n"
           "  ## widget = uniline; numlines = 10\n"
           "\n"
           "SPECIALS 1  \"020\" \"\" \"\" \"PARALLEL\" \"\" \"030\"\n"
           "\n"
           "PARAMETERS 1  \"010\" \"\" \"\" \"P1\" \"P 2\" \"P3\"\n"
           "\n"
           "# BEGIN_PANEL NO_CONDITION ##############################\n"
           "# File > %%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%% <  # PCFFILRS\n"
           "# > PID SCRIPT OPT_DIR CAMPAIGN CPU S WAIT1 WAIT2 <     # LIST_OF_SCRIPTS\n"
           "# END_PANEL #############################################\n");

  // The save must drop the padding the edit added, since the file written must equal kPcf.
  const QByteArray saveCaller = block("FILE_INPUT", panel) + block("FILE_OUTPUT", target);
  ANSWERED(call(saveCaller, "PCF_SAVE"));
  QCOMPARE(readBytes(target), kPcf);
}

// The panel holds an all-empty row, padded rows, and a cell with surrounding blanks. SPECIALS has
// no rows and PARAMETERS is not there at all.
void tst_menuaux::pcfSaveOfEditedPanel() {
  const QString panel = path(QStringLiteral("EDITPCF.INP"));
  const QString target = path(QStringLiteral("SAVED.PCF"));
  QVERIFY(writeBytes(panel,
                     "\nLIST_OF_SCRIPTS 3\n"
                     "  \"010\" \"RNXGRA\" \"OPT_A\" \"\" \"\" \"\" \"\" \"\"\n"
                     "  \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"\n"
                     "  \"020\" \" ORBGEN \" \"OPT_B\" \"\" \"\" \"\" \"010\" \"\"\n"
                     "  ## widget = uniline\n"
                     "\nSPECIALS 0\n  ## widget = uniline\n"));
  ANSWERED(call(block("FILE_INPUT", panel) + block("FILE_OUTPUT", target), "PCF_SAVE"));
  // The empty row is dropped, " ORBGEN " is trimmed, trailing empty fields go and inner ones stay.
  // The sections without rows do not appear at all.
  QCOMPARE(readBytes(target), QByteArray("[SCRIPTS]\n010|RNXGRA|OPT_A\n020|ORBGEN|OPT_B||||010\n"));
}

// Comment lines come back where they stood when nothing was edited: the
// file saved unchanged is the file read.
void tst_menuaux::pcfCommentsRoundTrip_data() {
  // A QVERIFY failure in a data function makes the whole test function fail.
  QTest::addColumn<QByteArray>("pcfText");
  // The example file is read from the source tree through MENU_SOURCE_DIR, so this row depends on
  // that file being there.
  QFile demo(QStringLiteral(MENU_SOURCE_DIR "/examples/GPSUSER/PCF/DEMO.PCF"));
  QVERIFY(demo.open(QIODevice::ReadOnly));
  QTest::newRow("the example's DEMO.PCF") << demo.readAll();
  QTest::newRow("in and between the sections")
      << QByteArray("! head\n!\n[SCRIPTS]\n! first script\n010|RNXGRA|OPT_A\n!between\n"
                    "020|ORBGEN|OPT_B\n! after the last script\n[SPECIALS]\n020|||SKIP\n"
                    "[PARAMETERS]\n010|||P1\n! at the end |with| bars\n");
  // A line whose first non-blank character is '!' counts as a comment, even with a bar in it.
  QTest::newRow("indented, with a bar") << QByteArray("  ! a|b\n[SCRIPTS]\n010|A|B\n");
}

// The edit must store the comments in the panel under PCF_COMMENTS.
void tst_menuaux::pcfCommentsRoundTrip() {
  QFETCH(QByteArray, pcfText);
  const QString pcf = path(QStringLiteral("DEMO.PCF"));
  const QString panel = path(QStringLiteral("EDITPCF.INP"));
  QVERIFY(writeBytes(pcf, pcfText));
  QVERIFY(writeBytes(panel, kPcfPanel));
  ANSWERED(call(block("FILE_PCF", pcf) + block("FILE_SKELETON", panel), "PCF_EDIT"));
  QVERIFY(readBytes(panel).contains("\nPCF_COMMENTS "));
  // The original is deleted before the save, so the bytes compared can only come from the panel.
  QVERIFY(QFile::remove(pcf));
  ANSWERED(call(block("FILE_INPUT", panel) + block("FILE_OUTPUT", pcf), "PCF_SAVE"));
  QCOMPARE(readBytes(pcf), pcfText);
}

// Rows removed in the panel take nothing with them: a comment stays before
// the row it stood before, and one whose row is gone follows the section.
void tst_menuaux::pcfCommentsFollowTheirRows() {
  const QString panel = path(QStringLiteral("EDITPCF.INP"));
  const QString target = path(QStringLiteral("SAVED.PCF"));
  QVERIFY(writeBytes(panel,
                     "\nLIST_OF_SCRIPTS 2\n"
                     "  \"010\" \"A\" \"B\"\n"
                     "  \"\" \"\" \"\"\n"
                     "  ## widget = uniline\n"
                     "\nSPECIALS 0\n  ## widget = uniline\n"
                     "\nPCF_COMMENTS 5\n"
                     "  \"-1|0|! head\"\n"
                     "  \"0|1|! before the second script\"\n"
                     "  \"0|3|! after the third script\"\n"
                     "  \"1|0|! before the first special\"\n"
                     "  \"2|0|! of a section the panel lacks\"\n"));
  ANSWERED(call(block("FILE_INPUT", panel) + block("FILE_OUTPUT", target), "PCF_SAVE"));
  // Row 2 is all-empty and dropped, so nothing is left to stand before, and the four remaining
  // comments follow 010|A|B in their own order.
  QCOMPARE(readBytes(target), QByteArray("! head\n[SCRIPTS]\n010|A|B\n! before the second script\n"
                                         "! after the third script\n! before the first special\n"
                                         "! of a section the panel lacks\n"));
}

// A panel file that held another file's comments gets this file's: none.
void tst_menuaux::pcfCommentsOfAnotherFileGo() {
  const QString pcf = path(QStringLiteral("X.PCF"));
  const QString panel = path(QStringLiteral("EDITPCF.INP"));
  const QString target = path(QStringLiteral("SAVED.PCF"));
  QVERIFY(writeBytes(pcf, "! old comment\n[SCRIPTS]\n010|A|B\n"));
  QVERIFY(writeBytes(panel, kPcfPanel));
  ANSWERED(call(block("FILE_PCF", pcf) + block("FILE_SKELETON", panel), "PCF_EDIT"));
  QVERIFY(writeBytes(pcf, kPcf));
  ANSWERED(call(block("FILE_PCF", pcf) + block("FILE_SKELETON", panel), "PCF_EDIT"));
  // The stored comments must be replaced by this file's own count of zero, not kept from the
  // earlier edit.
  QVERIFY(readBytes(panel).contains("\nPCF_COMMENTS 0\n"));
  ANSWERED(call(block("FILE_INPUT", panel) + block("FILE_OUTPUT", target), "PCF_SAVE"));
  QCOMPARE(readBytes(target), kPcf);
}

// Each row is an action, file contents, and a part of the error text. On failure, the panel and
// the process control file must keep their bytes.
void tst_menuaux::pcfFailuresLeaveFilesAlone_data() {
  QTest::addColumn<QByteArray>("action");
  QTest::addColumn<QByteArray>("pcfText");
  QTest::addColumn<QByteArray>("panelText");
  QTest::addColumn<QByteArray>("errorPart");
  // A row before any section header is rejected; the message names the file and the line.
  QTest::newRow("row before a section")
      << QByteArray("PCF_EDIT") << QByteArray("010|A|B\n") << kPcfPanel
      << QByteArray("X.PCF, line 1: a row before the first section");
  QTest::newRow("unknown section")
      << QByteArray("PCF_EDIT") << QByteArray("[SCRIPTS]\n010|A|B\n[SCRIPT]\n") << kPcfPanel
      << QByteArray("X.PCF, line 3: unknown section [SCRIPT]");
  QTest::newRow("double quote")
      << QByteArray("PCF_EDIT") << QByteArray("[SCRIPTS]\n010|\"A\"|B\n") << kPcfPanel
      << QByteArray("X.PCF, line 2: a double quote cannot stand");
  // Comments are held to the same rule as rows: no double quote.
  QTest::newRow("double quote in a comment")
      << QByteArray("PCF_EDIT") << QByteArray("! a \"quoted\" word\n[SCRIPTS]\n010|A|B\n") << kPcfPanel
      << QByteArray("X.PCF, line 1: a double quote cannot stand");
  // pcfText is empty, so X.PCF is never written and must still be absent, or empty, afterwards.
  QTest::newRow("process control file missing")
      << QByteArray("PCF_EDIT") << QByteArray() << kPcfPanel << QByteArray("Cannot open file");
  // The bar is the field separator, so a cell holding one could not be written. The message gives
  // the keyword, the row and the column.
  QTest::newRow("bar inside a cell")
      << QByteArray("PCF_SAVE") << QByteArray("[SCRIPTS]\n010|A|B\n")
      << QByteArray("\nLIST_OF_SCRIPTS 1  \"010\" \"A|B\" \"C\"\n  ## widget = uniline\n")
      << QByteArray("LIST_OF_SCRIPTS row 1, column 2: a cell cannot hold '|'");
  QTest::newRow("no script list")
      << QByteArray("PCF_SAVE") << QByteArray("[SCRIPTS]\n010|A|B\n")
      << QByteArray("\nSPECIALS 0\n") << QByteArray("No keyword LIST_OF_SCRIPTS in");
}

// For PCF_SAVE the output is X.PCF itself, so an unchanged X.PCF proves that a failing save wrote
// nothing.
void tst_menuaux::pcfFailuresLeaveFilesAlone() {
  QFETCH(QByteArray, action);
  QFETCH(QByteArray, pcfText);
  QFETCH(QByteArray, panelText);
  QFETCH(QByteArray, errorPart);
  const QString pcf = path(QStringLiteral("X.PCF"));
  const QString panel = path(QStringLiteral("EDITPCF.INP"));
  if (!pcfText.isEmpty()) QVERIFY(writeBytes(pcf, pcfText));
  QVERIFY(writeBytes(panel, panelText));
  const QByteArray caller = action == "PCF_EDIT"
                                ? block("FILE_PCF", pcf) + block("FILE_SKELETON", panel)
                                : block("FILE_INPUT", panel) + block("FILE_OUTPUT", pcf);
  const t_run r = call(caller, action);
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(readBytes(m_request), answered(request(caller, action), "2", QByteArray()));
  QVERIFY2(readBytes(m_syserr).contains(errorPart), readBytes(m_syserr).constData());
  QCOMPARE(readBytes(panel), panelText);
  QCOMPARE(readBytes(pcf), pcfText);
}

// ---------------------------------------------------------------------------
// Binary files

void tst_menuaux::binaryRoundTrip_data() {
  // withCompanion says whether a second binary file is passed under BINARY_FILE_2 and rebuilt too.
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<bool>("withCompanion");
  QTest::addColumn<QByteArray>("companion");
  QByteArray all;
  // Every value from 0 to 255, once each, so no byte can be lost in the dump and rebuild.
  for (int b = 0; b < 256; ++b) all += char(b);
  QTest::newRow("empty file") << QByteArray() << false << QByteArray();
  QTest::newRow("every byte value") << all << false << QByteArray();
  // 37 bytes leave the last dump line short.
  QTest::newRow("odd length") << all.left(37) << false << QByteArray();
  // The companion holds a line feed, a carriage return, a NUL, a bar and a '#'. The explicit
  // length 5 is needed because the literal contains a NUL.
  QTest::newRow("with companion") << all.mid(200) << true << QByteArray("\n\r\0|#", 5);
  // An empty companion must still come back as an existing, empty file.
  QTest::newRow("empty companion") << QByteArray("abc") << true << QByteArray();
}

// Dumps one or two binary files into a text file and rebuilds them from it, expecting the same
// bytes.
void tst_menuaux::binaryRoundTrip() {
  QFETCH(QByteArray, data);
  QFETCH(bool, withCompanion);
  QFETCH(QByteArray, companion);
  const QString binary = path(QStringLiteral("OBS FILE.PZH"));
  const QString second = path(QStringLiteral("OBS FILE.PZO"));
  const QString ascii = path(QStringLiteral("OBS FILE.ascii"));
  QVERIFY(writeBytes(binary, data));
  if (withCompanion) QVERIFY(writeBytes(second, companion));
  // Without a companion there is no BINARY_FILE_2 block, and the dump must not mention one.
  const QByteArray pair = withCompanion ? block("BINARY_FILE_2", second) : QByteArray();
  ANSWERED(call(block("BINARY_FILE", binary) + pair + block("ASCII_FILE", ascii), "B2A_OBSFILE"));
  const QByteArray dumped = readBytes(ascii);
  QVERIFY(dumped.startsWith("# BINARY_FILE " + latin1(binary) + "\n"));
  QCOMPARE(dumped.contains("# BINARY_FILE_2 " + latin1(second) + "\n"), withCompanion);

  // Rebuilt under new names, so that nothing could be left over.
  const QString rebuilt = path(QStringLiteral("REBUILT.PZH"));
  const QString rebuiltSecond = path(QStringLiteral("REBUILT.PZO"));
  const QByteArray pairBack = withCompanion ? block("BINARY_FILE_2", rebuiltSecond) : QByteArray();
  ANSWERED(call(block("BINARY_FILE", rebuilt) + pairBack + block("ASCII_FILE", ascii), "A2B_OBSFILE"));
  QVERIFY(QFileInfo::exists(rebuilt));
  // Besides the comparison, the existence check shows that an empty input came back as an empty
  // file and not as no file.
  QCOMPARE(readBytes(rebuilt), data);
  QCOMPARE(QFileInfo::exists(rebuiltSecond), withCompanion);
  // Without a companion this compares empty with empty; the existence check above carries the
  // meaning.
  QCOMPARE(readBytes(rebuiltSecond), companion);
}

void tst_menuaux::dumpLayout() {
  const QString binary = path(QStringLiteral("HEAD.PSH"));
  const QString ascii = path(QStringLiteral("HEAD.PSH_ascii"));
  // The literal is split after \xff because a hex escape takes every following hex digit, so
  // "\xffABCD" would be read as one escape. The explicit 23 keeps the NUL and everything after it.
  QVERIFY(writeBytes(binary, QByteArray("Hello, world\n\0\xff" "ABCD|xyz", 23)));
  ANSWERED(call(block("BINARY_FILE", binary) + block("ASCII_FILE", ascii), "B2A_OBSHEAD"));
  // Each line shows an eight-digit hex offset, 16 bytes in lowercase hex with an extra blank after
  // the eighth, and the bytes between bars, where 0x0a, 0x00 and 0xff show as '.'. The last, short
  // line is padded so its bars line up.
  QCOMPARE(readBytes(ascii),
           "# BINARY_FILE " + latin1(binary) + "\n"
           "00000000  48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 0a 00 ff 41  |Hello, world...A|\n"
           "00000010  42 43 44 7c 78 79 7a                              |BCD|xyz|\n");
}

// The rebuild reads only the hex bytes, in order. The header's path, the '#' remark, the blank
// line, the wrong offset 00000099, the uppercase digits and the text between bars change nothing,
// so the bytes simply follow each other.
void tst_menuaux::editedDumpRebuildsBinary() {
  // What the text window hands back: edited bytes, an added line with a
  // wrong offset, Windows line ends and no line end after the last line.
  const QString binary = path(QStringLiteral("HEAD.PSH"));
  const QString ascii = path(QStringLiteral("HEAD.PSH_ascii"));
  QVERIFY(writeBytes(binary, "Hello"));
  QVERIFY(writeBytes(ascii,
                     "# BINARY_FILE somewhere\r\n"
                     "# a remark\r\n"
                     "00000000  4A 65 6c 6c 6f                                    |Jello|\r\n"
                     "\r\n"
                     "00000099  21 0a"));
  ANSWERED(call(block("BINARY_FILE", binary) + block("ASCII_FILE", ascii), "A2B_OBSHEAD"));
  QCOMPARE(readBytes(binary), QByteArray("Jello!\n"));
}

// Each row is a dump that cannot be read and a part of the error text, which names the line.
void tst_menuaux::malformedDumpLeavesBinaryAlone_data() {
  QTest::addColumn<QByteArray>("dump");
  QTest::addColumn<QByteArray>("errorPart");
  QTest::newRow("not a byte") << QByteArray("# BINARY_FILE x\n00000000  41 4g 43\n")
                              << QByteArray("line 2: \"4g\" is not a byte of two hex digits");
  QTest::newRow("three digits") << QByteArray("00000000  41 414\n")
                                << QByteArray("line 1: \"414\" is not a byte");
  QTest::newRow("no offset") << QByteArray("\n  |ABC|\n")
                             << QByteArray("line 2: a dump line begins with its offset");
  QTest::newRow("text instead of a dump") << QByteArray("Hello world\n")
                                          << QByteArray("line 1: a dump line begins with its offset");
}

// The binary file must keep its bytes, and the answer carries code 2.
void tst_menuaux::malformedDumpLeavesBinaryAlone() {
  QFETCH(QByteArray, dump);
  QFETCH(QByteArray, errorPart);
  const QString binary = path(QStringLiteral("HEAD.PSH"));
  const QString ascii = path(QStringLiteral("HEAD.PSH_ascii"));
  QVERIFY(writeBytes(binary, "original"));
  QVERIFY(writeBytes(ascii, dump));
  const QByteArray caller = block("BINARY_FILE", binary) + block("ASCII_FILE", ascii);
  const t_run r = call(caller, "A2B_OBSHEAD");
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(readBytes(m_request), answered(request(caller, "A2B_OBSHEAD"), "2", QByteArray()));
  QVERIFY2(readBytes(m_syserr).contains(errorPart), readBytes(m_syserr).constData());
  QCOMPARE(readBytes(binary), QByteArray("original"));
}

// ---------------------------------------------------------------------------
// Failure injection

void tst_menuaux::injectedCodes_data() {
  // code is what MENUAUX_STANDIN_CODE is set to. errorText goes into MENUAUX_STANDIN_ERRTEXT when
  // it is not empty. errorFile is the SYSERR content expected afterwards.
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("errorText");
  QTest::addColumn<QByteArray>("errorFile");
  QTest::newRow("error with three lines")
      << QStringLiteral("2") << QStringLiteral("first line\nsecond line\nthird line")
      << QByteArray("first line\nsecond line\nthird line\n");
  // With no text, no SYSERR file may be written at all, even for code 2.
  QTest::newRow("error without text") << QStringLiteral("2") << QString() << QByteArray();
  QTest::newRow("fatal") << QStringLiteral("5") << QString() << QByteArray();
  // A code outside those used elsewhere, 7, is still written into the answer as given.
  QTest::newRow("unknown code") << QStringLiteral("7") << QStringLiteral("odd")
                                << QByteArray("odd\n");
  QTest::newRow("success without result") << QStringLiteral("0") << QString() << QByteArray();
}

// Whatever the code, the exit status is 0 and only the code changes in the request; no result
// block is added.
void tst_menuaux::injectedCodes() {
  QFETCH(QString, code);
  QFETCH(QString, errorText);
  QFETCH(QByteArray, errorFile);
  QMap<QString, QString> env{{QStringLiteral("MENUAUX_STANDIN_CODE"), code}};
  if (!errorText.isEmpty()) env.insert(QStringLiteral("MENUAUX_STANDIN_ERRTEXT"), errorText);
  const QByteArray caller = "\nNAMES 1  \"a\"\n";
  const t_run r = call(caller, "ECHO", env);
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(readBytes(m_request), answered(request(caller, "ECHO"), latin1(code), QByteArray()));
  QCOMPARE(QFileInfo::exists(m_syserr), !errorFile.isEmpty());
  QCOMPARE(readBytes(m_syserr), errorFile);
}

// Each row gives a MENUAUX_STANDIN_MODE value, the exit code expected, and whether the request
// file is still there afterwards.
void tst_menuaux::injectedModes_data() {
  QTest::addColumn<QString>("mode");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<bool>("exists");
  QTest::newRow("untouched") << QStringLiteral("untouched") << 0 << true;
  QTest::newRow("delete") << QStringLiteral("delete") << 0 << false;
  QTest::newRow("unknown mode") << QStringLiteral("sideways") << 1 << true;
}

// In every mode the request keeps its bytes or is gone, and no SYSERR file appears. The error
// channel is expected to be empty exactly when the exit code is 0.
void tst_menuaux::injectedModes() {
  QFETCH(QString, mode);
  QFETCH(int, exitCode);
  QFETCH(bool, exists);
  const QByteArray caller = "\nNAMES 1  \"a\"\n";
  const t_run r = call(caller, "ECHO", {{QStringLiteral("MENUAUX_STANDIN_MODE"), mode}});
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, exitCode);
  QCOMPARE(QFileInfo::exists(m_request), exists);
  if (exists) QCOMPARE(readBytes(m_request), request(caller, "ECHO"));
  QCOMPARE(r.err.isEmpty(), exitCode == 0);
  QVERIFY(!QFileInfo::exists(m_syserr));
}

// ---------------------------------------------------------------------------
// How the file name arrives, and what is not a request

void tst_menuaux::nameArrivesAsOneArgument() {
  QVERIFY(QDir().mkpath(path(QStringLiteral("scratch dir"))));
  // Both the directory and the file name hold a blank, so splitting at blanks would name a file
  // that does not exist.
  m_request = path(QStringLiteral("scratch dir/MENUAUX INP_4711_2"));
  const QString log = path(QStringLiteral("call log"));
  const QMap<QString, QString> env{{QStringLiteral("MENUAUX_STANDIN_LOG"), log}};
  const QByteArray caller = "\nNAMES 1  \"a\"\n";
  const QByteArray expected = answered(request(caller, "COUNT"), "0", "MENUAUX_RESULT 1  \"1\"\n");

  ANSWERED(call(caller, "COUNT", env));
  QCOMPARE(readBytes(m_request), expected);

  // The remote form: "echo NAME | program".
  QVERIFY(writeBytes(m_request, request(caller, "COUNT")));
  ANSWERED(run({}, env, latin1(m_request) + "\n"));
  QCOMPARE(readBytes(m_request), expected);

  // The log keeps both runs' lines in order, each with the full name between brackets.
  QCOMPARE(readBytes(log), "ARGV 1 [" + latin1(m_request) + "]\n"
                           "STDIN 1 [" + latin1(m_request) + "]\n");
}

// Rows with a name give it with each kind of line end; rows without one give only an immediate end
// of input or an empty line.
void tst_menuaux::nameFromStdin_data() {
  QTest::addColumn<QByteArray>("suffix");
  QTest::addColumn<bool>("withName");
  QTest::newRow("line feed") << QByteArray("\n") << true;
  QTest::newRow("no line end") << QByteArray() << true;
  QTest::newRow("carriage return") << QByteArray("\r\n") << true;
  QTest::newRow("standard input at its end") << QByteArray() << false;
  QTest::newRow("an empty line") << QByteArray("\n") << false;
}

// With no argument, the name is read from standard input. Without a name the program must exit
// with 1, leave the request untouched, and log "STDIN 0".
void tst_menuaux::nameFromStdin() {
  QFETCH(QByteArray, suffix);
  QFETCH(bool, withName);
  const QString log = path(QStringLiteral("call log"));
  const QByteArray caller = "\nNAMES 1  \"a\"\n";
  QVERIFY(writeBytes(m_request, request(caller, "ECHO")));
  const t_run r = run({}, {{QStringLiteral("MENUAUX_STANDIN_LOG"), log}},
                      (withName ? latin1(m_request) : QByteArray()) + suffix);
  QVERIFY(r.finished);
  if (withName) {
    ANSWERED(r);
    QCOMPARE(readBytes(m_request),
             answered(request(caller, "ECHO"), "0", "MENUAUX_RESULT 1  \"a\"\n"));
    QCOMPARE(readBytes(log), "STDIN 1 [" + latin1(m_request) + "]\n");
  } else {
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("no input file"), r.err.constData());
    QCOMPARE(readBytes(m_request), request(caller, "ECHO"));
    QCOMPARE(readBytes(log), QByteArray("STDIN 0\n"));
  }
}

// Unlike run(), this never writes to or closes the program's standard input, so a program that
// simply blocked on reading would not end before the timeout.
void tst_menuaux::silentStdinIsNotWaitedFor() {
  // Started without an argument on a standard input that stays open and
  // says nothing: the program gives up on its own.
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(QStringLiteral(MENUAUX_EXE), QStringList{});
  QVERIFY(process.waitForStarted());
  // Only a guard against a hang, not a measure of speed.
  const bool finished = process.waitForFinished(60000);
  if (!finished) {
    process.kill();
    process.waitForFinished();
  }
  QVERIFY(finished);
  QCOMPARE(process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(process.exitCode(), 1);
  QVERIFY(process.readAllStandardError().contains("no input file"));
}

// Each row is a request that cannot be read and a part of the message expected on the error
// channel. Bad parts are added before or after a valid request.
void tst_menuaux::malformedRequests_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QByteArray>("errorPart");
  const QByteArray good = requestText("\nNAMES 1  \"a\"\n", "ECHO", QStringLiteral("/tmp/ERR"));
  QTest::newRow("count not a number")
      << QByteArray("\nNAMES abc\n  \"a\"\n") + good
      << QByteArray("line 2: keyword NAMES has no number of values");
  // The late keyword comes at the end, where only one value line follows its count of 3.
  QTest::newRow("more values announced than lines")
      << good + "\nLATE 3\n  \"a\"\n" << QByteArray("keyword LATE announces 3 values, but only 1");
  QTest::newRow("table without columns")
      << QByteArray("\nROWS -1 0\n  a b\n  ## widget = uniline\n") + good
      << QByteArray("line 2: table keyword ROWS needs a column count of at least 1");
  QTest::newRow("stray descriptor line")
      << QByteArray("\n  ## widget = lineedit\n") + good
      << QByteArray("line 2: a line beginning with '#' outside a keyword block");
  // The copy is needed because replace changes the array in place and good is const.
  QTest::newRow("no return code keyword")
      << QByteArray(good).replace("MENUAUX_IRCODE", "MENUAUX_IRCODX")
      << QByteArray("no keyword MENUAUX_IRCODE");
  QTest::newRow("empty file") << QByteArray() << QByteArray("no keyword MENUAUX_IRCODE");
  QTest::newRow("binary garbage") << QByteArray("\x01\x02\x03 \xff\xfe\n\0\0", 9) + good
                                  << QByteArray("line 1: keyword");
}

// An unreadable request exits with 1, keeps its bytes, and adds no file to the directory, not even
// an answer.
void tst_menuaux::malformedRequests() {
  QFETCH(QByteArray, content);
  QFETCH(QByteArray, errorPart);
  QVERIFY(writeBytes(m_request, content));
  const t_run r = run({m_request});
  QVERIFY(r.finished);
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains(errorPart), r.err.constData());
  QCOMPARE(readBytes(m_request), content);
  QCOMPARE(entries(), QStringList{QFileInfo(m_request).fileName()});

  // A file that is not there at all.
  const t_run missing = run({path(QStringLiteral("NO SUCH FILE"))});
  QVERIFY(missing.finished);
  QCOMPARE(missing.exitCode, 1);
  QVERIFY2(missing.err.contains("Cannot open file"), missing.err.constData());
  QCOMPARE(entries(), QStringList{QFileInfo(m_request).fileName()});
}

// Each row is a hand-written request with Windows line ends and the full file expected after the
// answer. Every byte outside the code and the result must be kept, including comments, blank
// lines, the extra blanks around "b" and the line "END OF INPUT".
void tst_menuaux::answerKeepsEveryOtherByte_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QByteArray>("expected");
  const QByteArray head =
      "! written by hand, with Windows line ends\r\n"
      "\r\n"
      "NAMES 2\r\n"
      "  \"a\"\r\n"
      "    \"b\"   \r\n"
      "  ## widget = selwin\r\n"
      "\r\n"
      "END OF INPUT\r\n"
      "ENVIRONMENT 0\r\n"
      "\r\n"
      "SYSERR 1  \"/tmp/ERR\"\r\n";
  // An old MENUAUX_RESULT is replaced where it stands. Its comment and descriptor are kept, its
  // '#' line goes, the new rows use CRLF, and the last line still has no line end.
  QTest::newRow("result replaced in place, no line end at the end")
      << head + "\r\n! old answer\r\nMENUAUX_RESULT 1  \"old\"\r\n  ## widget = lineedit\r\n"
                "  # old input\r\n\r\nMENUAUX_ACTION 1 ECHO\r\n\r\nMENUAUX_IRCODE 1  \"9\""
      << head + "\r\n! old answer\r\nMENUAUX_RESULT 2\r\n  \"a\"\r\n  \"b\"\r\n"
                "  ## widget = lineedit\r\n\r\nMENUAUX_ACTION 1 ECHO\r\n\r\nMENUAUX_IRCODE 1  \"0\"";
  // The unquoted code 9 is rewritten as "0" in quotes. The new result follows the code with a
  // blank line and comes before TRAILER, which is kept.
  QTest::newRow("result added after the code")
      << head + "\r\nMENUAUX_ACTION 1  \"ECHO\"\r\nMENUAUX_IRCODE 1 9\r\nTRAILER 1  \"t\"\r\n"
      << head + "\r\nMENUAUX_ACTION 1  \"ECHO\"\r\nMENUAUX_IRCODE 1  \"0\"\r\n"
                "\r\nMENUAUX_RESULT 2\r\n  \"a\"\r\n  \"b\"\r\n\r\nTRAILER 1  \"t\"\r\n";
}

// No MENUAUX_STANDIN_ variables are set, so the ECHO action runs on the file as written.
void tst_menuaux::answerKeepsEveryOtherByte() {
  QFETCH(QByteArray, content);
  QFETCH(QByteArray, expected);
  QVERIFY(writeBytes(m_request, content));
  ANSWERED(run({m_request}));
  QCOMPARE(readBytes(m_request), expected);
}

// The tests need no GUI, so only a QCoreApplication is created to run them.
QTEST_GUILESS_MAIN(tst_menuaux)
#include "tst_menuaux.moc"
