// The call of the menu auxiliary program, against our stand-in: the file it
// is given, the return codes and their messages, and what the receiving
// keyword gets.

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "testutil.h"

using testutil::readFile;
using testutil::writeFile;

// Drives t_keyword::menuaux through the program at MENUAUX_DIR, steered per test by the
// MENUAUX_STANDIN_* environment variables, and checks the return code, the warning, the receiving
// keyword and what stays in the scratch directory. All tests share g_initmenu, so a test that
// switches the menu file to debugging switches it back with menu(..., "0").
class tst_menuaux_call : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once; it builds the scratch directory and the menu file that every test after it relies
  // on.
  void initTestCase();
  void init();
  void cleanupTestCase() { g_initmenu.clearMenuFiles(); }

  void resultReachesTheKeyword_data();
  void resultReachesTheKeyword();
  void successWithoutResultChangesNothing();
  void returnCodes_data();
  void returnCodes();
  void deletedAnswerFailsTheCall();
  void duringAnEvaluationTheTextIsThrown();
  void scratchFilesGoUnlessDebugging();
  void scratchCopyIsNoWiderThanItsFile_data();
  void scratchCopyIsNoWiderThanItsFile();
  void generatedFileLayout();
  void staleScratchFileIsNotTakenForTheAnswer();
  void scratchDirectoryFromAVariable();
  void failedCallLeavesTheChangeToTakeIn_data();
  void failedCallLeavesTheChangeToTakeIn();

 private:
  // Rewrites MENU.INP with the given scratch path and MENUAUX_DEBUG value and reads it into
  // g_initmenu again; "1" keeps the scratch files after a call, "0" removes them.
  void menu(const QByteArray& scratch, const QByteArray& debug);
  QString program() const { return QStringLiteral(MENUAUX_DIR "/menuaux"); }
  // Lives for the whole run and holds MENU.INP, calls.log, the scratch directory and the .INP
  // files that single tests write.
  QTemporaryDir m_dir;
  QString m_scratch;
  // Where the called program logs its calls; init() hands it over through MENUAUX_STANDIN_LOG.
  QString m_log;
};

void tst_menuaux_call::initTestCase() {
  QVERIFY(m_dir.isValid());
  // A scratch directory with a blank in its name: the file name must reach
  // the program as one argument.
  m_scratch = m_dir.path() + "/scratch dir";
  QDir().mkpath(m_scratch);
  m_log = m_dir.path() + "/calls.log";
  // Debugging off, so a finished call removes its scratch files, which init() then checks.
  menu(m_scratch.toLatin1(), "0");
}

void tst_menuaux_call::menu(const QByteArray& scratch, const QByteArray& debug) {
  // SPECIAL_PATH and MENUAUX_EXE point at the program in MENUAUX_DIR. PTH_GEN joined with
  // GEN_CONST_FILE gives "/gen/CONST.", and the same holds for DATUM; generatedFileLayout expects
  // both in the written file.
  writeFile(m_dir.path() + "/MENU.INP",
            "PTH_SCR 1 \"" + scratch + "\"\n\nMENUAUX_INP 1 \"MENUAUX.INP\"\n\nMENUAUX_ERR 1 \"MENUAUX.ERR\"\n\n"
            "SPECIAL_PATH 1 \"MENUAUX\" \"" MENUAUX_DIR "\"\n\nMENUAUX_EXE 1 \"menuaux\"\n\n"
            "MENUAUX_DEBUG 1 \"" + debug + "\"\n\nPTH_GEN 1 \"/gen\"\n\n"
            "GEN_CONST_FILE 1 \"CONST.\"\n\nGEN_DATUM_FILE 1 \"DATUM.\"\n\n"
            "ENVIR_LIST 1 \"HOME\"\n");
  // init() returns 0 on success; QCOMPARE ends the calling test on any other value.
  QCOMPARE(g_initmenu.init(m_dir.path() + "/MENU.INP"), 0);
}

// Clears the steering variables so that each test starts with the program's default answer.
// Removing the log means readFile(m_log) sees only this test's calls.
void tst_menuaux_call::init() {
  qunsetenv("MENUAUX_STANDIN_CODE");
  qunsetenv("MENUAUX_STANDIN_ERRTEXT");
  qunsetenv("MENUAUX_STANDIN_MODE");
  qputenv("MENUAUX_STANDIN_LOG", m_log.toLocal8Bit());
  QFile::remove(m_log);
  g_initmenu.quiet = t_initmenu::kAudible;
  // A file left in the scratch directory by an earlier test is reported here by name.
  const QStringList left = QDir(m_scratch).entryList(QDir::Files);
  QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

// The target starts with "old" in both values and input. With ECHO and no code set, the answer
// carries A and B from LIST, and each row states where they should land for that widget.
void tst_menuaux_call::resultReachesTheKeyword_data() {
  QTest::addColumn<QString>("widget");
  QTest::addColumn<QStringList>("values");
  QTest::addColumn<QStringList>("input");

  QTest::newRow("lineedit: first value into the input")
      << "lineedit" << QStringList{"A", "B"} << QStringList{"A"};
  QTest::newRow("uniline: the result becomes the input") << "uniline" << QStringList{} << QStringList{"A", "B"};
  QTest::newRow("other widgets: the values only") << "selwin" << QStringList{"A", "B"} << QStringList{"old"};
  QTest::newRow("dummy receives nothing") << "dummy" << QStringList{"old"} << QStringList{"old"};
}

void tst_menuaux_call::resultReachesTheKeyword() {
  QFETCH(QString, widget);
  t_keyword source("LIST");
  source.setValues({"A", "B"});
  t_keyword target("TARGET");
  // The widget kind is set through a descriptor item, the same way an .INP file's "## widget =
  // ..." line sets it.
  target.descriptor->setItems(QStringList{"widget = " + widget});
  target.values = QStringList{"old"};
  target.input = QStringList{"old"};
  QCOMPARE(target.menuaux("ECHO", {&source}), 0);
  QTEST(target.values, "values");
  QTEST(target.input, "input");
  // One call, the file name as one argument although it holds a blank.
  const QList<QByteArray> calls = readFile(m_log).split('\n');
  // The logged argument is in brackets, so a name split at the blank in "scratch dir" would not
  // match this prefix.
  QVERIFY2(calls.first().startsWith("ARGV 1 [" + m_scratch.toLatin1() + "/MENUAUX.INP_"), calls.first().constData());
}

void tst_menuaux_call::successWithoutResultChangesNothing() {
  // Code 0 with no result: the call succeeds, and the values stay as they were.
  qputenv("MENUAUX_STANDIN_CODE", "0");
  t_keyword target("TARGET");
  target.descriptor->setItems(QStringList{"widget = lineedit"});
  target.values = QStringList{"old"};
  QCOMPARE(target.menuaux("ECHO", {}), 0);
  QCOMPARE(target.values, QStringList{"old"});
}

// code and mode go into the environment when not empty, result is the expected return value and
// message the expected warning. Code 7 is unknown and maps to 5; an answer file left untouched
// yields 9.
void tst_menuaux_call::returnCodes_data() {
  QTest::addColumn<QByteArray>("code");
  QTest::addColumn<QByteArray>("mode");
  QTest::addColumn<int>("result");
  QTest::addColumn<QString>("message");

  // The same path as program(), written out here as a literal.
  const QString p = QStringLiteral(MENUAUX_DIR "/menuaux");
  QTest::newRow("error with text") << QByteArray("2") << QByteArray() << 2
                                   << "Error in " + p + ":\n\nline one\nline two\nline three\n";
  QTest::newRow("fatal") << QByteArray("5") << QByteArray() << 5 << "Fatal Error in " + p;
  QTest::newRow("unknown code") << QByteArray("7") << QByteArray() << 5 << "Unknown menuaux return code 7";
  QTest::newRow("file left untouched") << QByteArray() << QByteArray("untouched") << 9
                                       << "Cannot find or execute " + p;
}

void tst_menuaux_call::returnCodes() {
  QFETCH(QByteArray, code);
  QFETCH(QByteArray, mode);
  if (!code.isEmpty()) qputenv("MENUAUX_STANDIN_CODE", code);
  if (!mode.isEmpty()) qputenv("MENUAUX_STANDIN_MODE", mode);
  // Set for every row, but only the message for code 2 quotes the text.
  qputenv("MENUAUX_STANDIN_ERRTEXT", "line one\nline two\nline three\n");
  t_keyword target("TARGET");
  target.descriptor->setItems(QStringList{"widget = lineedit"});
  QFETCH(QString, message);
  // The expected warning must be the exact text, matched once for the audible call.
  QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
  QTEST(target.menuaux("ECHO", {}), "result");
  QVERIFY(target.values.isEmpty());

  // Quiet mode keeps the code and drops the message.
  g_initmenu.quiet = t_initmenu::kQuiet;
  // The second call is quiet and has no ignoreMessage: only its code is compared.
  QTEST(target.menuaux("ECHO", {}), "result");
}

void tst_menuaux_call::deletedAnswerFailsTheCall() {
  // In this mode the program deletes its answer file, so menuaux cannot read it back and returns
  // 1.
  qputenv("MENUAUX_STANDIN_MODE", "delete");
  t_keyword target("TARGET");
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot open INP file .*MENUAUX.INP_"));
  QCOMPARE(target.menuaux("ECHO", {}), 1);
}

// With evaluating set, menuaux throws its message, prefixed with "t_keyword::menuaux: ", instead
// of warning.
void tst_menuaux_call::duringAnEvaluationTheTextIsThrown() {
  qputenv("MENUAUX_STANDIN_CODE", "5");
  t_keyword target("TARGET");
  g_initmenu.evaluating = true;
  QString thrown;
  try {
    target.menuaux("ECHO", {});
  } catch (const t_menuauxError& text) {
    thrown = text;
  }
  // Reset before any comparison, since a failing QCOMPARE returns at once and would leave
  // evaluating set for the tests that follow.
  g_initmenu.evaluating = false;
  QCOMPARE(thrown, "t_keyword::menuaux: Fatal Error in " + program());
  // The generated file stays for whoever caught the text to look at.
  const QStringList left = QDir(m_scratch).entryList(QDir::Files);
  QCOMPARE(left.size(), 1);
  // Removed here so the next init() finds the directory empty.
  QFile::remove(m_scratch + "/" + left.first());
}

// Octal permission bits: owner only, then owner plus group read.
void tst_menuaux_call::scratchCopyIsNoWiderThanItsFile_data() {
  QTest::addColumn<int>("mode");
  QTest::newRow("private file") << 0600;
  QTest::newRow("file for a group") << 0640;
}

void tst_menuaux_call::scratchCopyIsNoWiderThanItsFile() {
  QFETCH(int, mode);
  // The copy an evaluation keeps when the program fails holds the file's
  // values: readable by whom the file is, and no one else.
  const QString name = m_dir.path() + "/SURVEY.INP";
  writeFile(name, "SECRET 1  \"value\"\n");
  // Set before t_inpfile reads the file, so the copy is made from a file that already has these
  // bits.
  QCOMPARE(::chmod(QFile::encodeName(name).constData(), mode_t(mode)), 0);
  t_inpfile file(name);
  t_keyword* secret = file.findKeyword(QStringLiteral("SECRET"));
  QVERIFY(secret);
  qputenv("MENUAUX_STANDIN_CODE", "5");
  t_keyword target("TARGET");
  g_initmenu.evaluating = true;
  bool thrown = false;
  try {
    target.menuaux("ECHO", {secret});
  } catch (const t_menuauxError&) {
    thrown = true;
  }
  g_initmenu.evaluating = false;
  QVERIFY(thrown);
  const QStringList left = QDir(m_scratch).entryList(QDir::Files);
  QCOMPARE(left.size(), 1);
  const QString copy = m_scratch + "/" + left.first();
  struct stat st;
  QCOMPARE(::stat(QFile::encodeName(copy).constData(), &st), 0);
  // Removed before the comparison, so a failure still leaves the scratch directory empty.
  QFile::remove(copy);
  // The mask keeps the permission bits, setuid, setgid and sticky included, and drops the file
  // type.
  QCOMPARE(st.st_mode & 07777, mode_t(mode));
}

// Code 2 in quiet mode, first without debugging and then with it. Under debugging both the error
// file and the generated file stay; entryList sorts them by name, ERR before INP.
void tst_menuaux_call::scratchFilesGoUnlessDebugging() {
  qputenv("MENUAUX_STANDIN_CODE", "2");
  qputenv("MENUAUX_STANDIN_ERRTEXT", "why");
  t_keyword target("TARGET");
  g_initmenu.quiet = t_initmenu::kQuiet;
  target.menuaux("ECHO", {});
  QCOMPARE(QDir(m_scratch).entryList(QDir::Files), QStringList{});

  menu(m_scratch.toLatin1(), "1");
  target.menuaux("ECHO", {});
  const QStringList kept = QDir(m_scratch).entryList(QDir::Files);
  QCOMPARE(kept.size(), 2);
  QVERIFY(kept.at(0).startsWith("MENUAUX.ERR_"));
  QVERIFY(kept.at(1).startsWith("MENUAUX.INP_"));
  for (const QString& f : kept) QFile::remove(m_scratch + "/" + f);
  menu(m_scratch.toLatin1(), "0");
}

void tst_menuaux_call::generatedFileLayout() {
  menu(m_scratch.toLatin1(), "1");
  // The answer file is left as written, so reading it back shows exactly what menuaux generated.
  qputenv("MENUAUX_STANDIN_MODE", "untouched");
  g_initmenu.quiet = t_initmenu::kQuiet;
  t_keyword passed("PASSED");
  passed.setValue("v");
  t_keyword target("TARGET");
  // Generated names read MENUAUX.INP_<pid>_<counter>; the counter part is taken as the suffix
  // below.
  const QString id = QString::number(g_initmenu.processId) + "_";
  target.menuaux("MY_ACTION", {&passed});
  const QStringList files = QDir(m_scratch).entryList({"MENUAUX.INP_*"}, QDir::Files);
  QCOMPARE(files.size(), 1);
  QVERIFY(files.first().startsWith("MENUAUX.INP_" + id));
  const QString name = m_scratch + "/" + files.first();
  const QString suffix = files.first().mid(QStringLiteral("MENUAUX.INP_").size());
  // Passed keywords come first, then ENVIRONMENT from ENVIR_LIST, CONST and DATUM from PTH_GEN,
  // then SYSERR under the same suffix as this file. MENUAUX_IRCODE starts at 9, and that is the
  // code an untouched answer returns.
  const QByteArray expected = "\nPASSED 1  \"v\"\n"
                              "\nENVIRONMENT 1  \"HOME\" \"" + qgetenv("HOME") + "\"\n"
                              "  ## widget = initmenu; pointer = ENVIR_LIST\n"
                              "\nCONST 1  \"/gen/CONST.\"\n"
                              "\nDATUM 1  \"/gen/DATUM.\"\n"
                              "\nSYSOUT 0\n"
                              "\nSYSERR 1  \"" + m_scratch.toLatin1() + "/MENUAUX.ERR_" + suffix.toLatin1() + "\"\n"
                              "\nMENUAUX_ACTION 1  \"MY_ACTION\"\n"
                              "\nMENUAUX_IRCODE 1  \"9\"\n";
  QCOMPARE(readFile(name), expected);
  QFile::remove(name);

  // Two calls, two names.
  target.menuaux("MY_ACTION", {});
  target.menuaux("MY_ACTION", {});
  QCOMPARE(QDir(m_scratch).entryList({"MENUAUX.INP_*"}, QDir::Files).size(), 2);
  for (const QString& f : QDir(m_scratch).entryList(QDir::Files)) QFile::remove(m_scratch + "/" + f);
  menu(m_scratch.toLatin1(), "0");
}

void tst_menuaux_call::staleScratchFileIsNotTakenForTheAnswer() {
  // A file left under the name of the next call, answering success: the
  // call must not read it as the program's answer.
  qputenv("MENUAUX_STANDIN_MODE", "untouched");
  g_initmenu.quiet = t_initmenu::kQuiet;
  // uniqueId() gives "<pid>_<n>", so the next call will take n+1. For example, after "4711_7" the
  // stale name ends in "_8".
  const int last = g_initmenu.uniqueId().section('_', 1).toInt();
  const QString stale = m_scratch + QString::asprintf("/MENUAUX.INP_%d_%d", g_initmenu.processId, last + 1);
  writeFile(stale, "MENUAUX_IRCODE 1 \"0\"\n\nMENUAUX_RESULT 1 \"stale\"\n");
  t_keyword target("TARGET");
  // Code 9 rather than the 0 in the stale file shows the call did not read it.
  QCOMPARE(target.menuaux("X", {}), 9);
  QVERIFY(target.values.isEmpty());
}

// PTH_SCR is given as "${MENU_CALL_TEST_DIR}/scratch dir", which has to expand to the same
// directory as m_scratch.
void tst_menuaux_call::scratchDirectoryFromAVariable() {
  // PTH_SCR names its directory through an environment variable, as an
  // installation's menu file does.
  qputenv("MENU_CALL_TEST_DIR", m_dir.path().toLocal8Bit());
  menu("${MENU_CALL_TEST_DIR}/scratch dir", "0");
  qputenv("MENUAUX_STANDIN_CODE", "2");
  qputenv("MENUAUX_STANDIN_ERRTEXT", "why it failed");
  t_keyword target("TARGET");
  QTest::ignoreMessage(QtWarningMsg, qPrintable("Error in " + program() + ":\n\nwhy it failed\n"));
  // The code is kept now and compared only after the menu file is restored, so a failing
  // comparison does not leave the variable path in place.
  const int code = target.menuaux("ECHO", {});
  const QStringList left = QDir(m_scratch).entryList(QDir::Files);
  for (const QString& f : left) QFile::remove(m_scratch + "/" + f);
  menu(m_scratch.toLatin1(), "0");
  QCOMPARE(code, 2);
  // Both scratch files went, the error file included.
  QCOMPARE(left, QStringList{});
}

// One row evaluates the whole file and expects a warning; the other probes B directly while
// evaluating and expects the thrown text.
void tst_menuaux_call::failedCallLeavesTheChangeToTakeIn_data() {
  QTest::addColumn<bool>("probe");
  QTest::newRow("during an evaluation") << false;
  QTest::newRow("during a probe") << true;
}

void tst_menuaux_call::failedCallLeavesTheChangeToTakeIn() {
  // B is computed by the program from A whenever A changes.
  const QString name = m_dir.path() + "/DEP.INP";
  // B's descriptor makes it computed by menuaux with ECHO from A, and updated whenever A changes.
  writeFile(name,
            "A 1  \"old\"\n  ## widget = lineedit\n\n"
            "B 1  \"old\"\n  ## widget = lineedit; menuaux = yes; action = ECHO; menuauxkeys = A; "
            "updateifchanged = A; updateifsave = true\n");
  t_inpfile file(name);
  t_keyword* a = file.findKeyword("A");
  t_keyword* b = file.findKeyword("B");
  QVERIFY(a && b);
  QCOMPARE(b->updateState, t_keyword::UpToDate);
  // Only A's input changes, so B is now out of date with A.
  a->input = QStringList{"new"};

  QFETCH(bool, probe);
  qputenv("MENUAUX_STANDIN_CODE", "5");
  const QString failure = "t_keyword::menuaux: Fatal Error in " + program();
  if (probe) {
    QString thrown;
    g_initmenu.evaluating = true;
    try {
      b->slotThisKeyMayChanged(true);
    } catch (const QString& text) {
      thrown = text;
    }
    g_initmenu.evaluating = false;
    QCOMPARE(thrown, failure);
  } else {
    QTest::ignoreMessage(QtWarningMsg, qPrintable(failure));
    file.evaluate(false);
    QCOMPARE(file.state, t_inpfile::EvaluationFailed);
  }
  // Removes the files the failed call left, so the evaluation below and the next init() start from
  // an empty directory.
  for (const QString& f : QDir(m_scratch).entryList(QDir::Files)) QFile::remove(m_scratch + "/" + f);
  // The change of A is still to be taken in, and the old values are kept.
  QCOMPARE(b->updateState, t_keyword::DependencyChanged);
  QCOMPARE(b->values, QStringList{"old"});

  // The program works again: the next evaluation computes B and the file
  // no longer reads as failed.
  qunsetenv("MENUAUX_STANDIN_CODE");
  // With no code set, ECHO hands back A's new value as B's.
  file.evaluate(false);
  QCOMPARE(b->values, QStringList{"new"});
  QCOMPARE(b->updateState, t_keyword::UpToDate);
  QCOMPARE(file.state, t_inpfile::Read);
}

QTEST_GUILESS_MAIN(tst_menuaux_call)
#include "tst_menuaux_call.moc"
