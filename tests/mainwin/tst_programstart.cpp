// Programs started from the main window on the example installation: the
// stand-in programs with their arguments and template words, a missing
// program, the processing runs with their own files, and the CPU file reset.

#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QtTest>
#include <cerrno>

#include "core/gui/widgethooks.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/panel.h"
#include "mainwin/mainwin.h"
#include "mainwin/menuids.h"
#include "mainwin/mymenu.h"
#include "mainwin/runprogram.h"
#include "mainwin/windowform.h"
#include "mainwinfixture.h"
#include "mainwinutil.h"
#include "panels/selwin.h"
#include "panels/textwin.h"
#include "panels/uniline.h"

using namespace mainwinutil;
using namespace mainwinfixture;

// Each test works on the example installation that m_example holds, writing its input files
// through setValue or writeBytes before load() and reading the program calls recorded there
// afterwards. The tests that set g_initmenu.programPath clear it again when they end.
class tst_programstart : public t_exampleTests {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void programStart_data();
  void programStart();
  void argumentWithBlanksStaysWhole();
  void missingProgramRunsNothing();
  void templateWords_data();
  void templateWords();
  void templateWordsAreExpandedOnce();
  void processingRunStartsHaveTheirOwnFiles();
  void processingRunLeavesNoOutputToShow();
  void processingRunWritesThroughNoOtherUsersLink_data();
  void processingRunWritesThroughNoOtherUsersLink();
  void cpuFileReset();
};

// Each row sets four MENU_PGM.INP keys: background, use of the CPU file, the CPU file's name and
// the requested CPU. It gives the one program call expected, empty when nothing may start, and the
// last message box text, empty when no box may appear.
void tst_programstart::programStart_data() {
  QTest::addColumn<QString>("background");
  QTest::addColumn<QString>("useCpuFile");
  QTest::addColumn<QString>("cpuFile");
  QTest::addColumn<QString>("request");
  QTest::addColumn<QString>("call");
  QTest::addColumn<QString>("message");

  // The input file as the call record shows it, variables unexpanded; programStart replaces them
  // with the installation's directories before comparing.
  const QString in = "[${MENU_EXAMPLE}/GPSUSER/PAN/SURVEY.INP]";
  QTest::newRow("directly") << "0" << "0" << "CPU.INP" << "LOCAL" << "SURVEY 1 " + in << "";
  // LOCAL's template "<COMMAND> <ARGV> --log <LOG>" gives three arguments after the program name:
  // the input file, "--log" and the log path, hence the 3 in the record.
  QTest::newRow("through a template") << "0" << "1" << "CPU.INP" << "LOCAL"
                                      << "SURVEY 3 " + in + " [--log] [${MENU_SCRATCH}/OUT/PROGRAM.LOG]" << "";
  // "QUIET" names no CPU but is the third column of OTHER, and the single-argument call shows that
  // OTHER's template "<COMMAND> <ARGV>" was used.
  QTest::newRow("through a group") << "0" << "1" << "CPU.INP" << "QUIET" << "SURVEY 1 " + in << "";
  // CPU_FILE names a file that does not exist, yet the plain call still happens and no box
  // appears, so a background start reads no CPU file.
  QTest::newRow("background leaves the CPU file alone")
      << "1" << "1" << "NOCPU.INP" << "LOCAL" << "SURVEY 1 " + in << "";
  // A missing CPU file stops the start: no call is recorded.
  QTest::newRow("no CPU file") << "0" << "1" << "NOCPU.INP" << "LOCAL" << ""
                               << "Wrong CPU File: ${MENU_EXAMPLE}/GPSUSER/PAN/NOCPU.INP";
  // ELSEWHERE matches neither column of either CPU line, so the start is refused.
  QTest::newRow("no CPU fits") << "0" << "1" << "CPU.INP" << "ELSEWHERE" << ""
                               << "No free CPU for \"ELSEWHERE\" in CPU File ${MENU_EXAMPLE}/GPSUSER/PAN/"
                                  "CPU.INP:\nthe program has not been started";
}

void tst_programstart::programStart() {
  QFETCH(QString, background);
  QFETCH(QString, useCpuFile);
  QFETCH(QString, cpuFile);
  QFETCH(QString, request);
  QFETCH(QString, call);
  QFETCH(QString, message);
  // Written fresh for every row, so no row sees another row's CPU file.
  QVERIFY(writeBytes(m_example->inPan("CPU.INP"),
                     "LIST_OF_CPUS 2\n"
                     "  \"LOCAL\" \"<COMMAND> <ARGV> --log <LOG>\" \"FAST\" \"2\" \"\" \"\"\n"
                     "  \"OTHER\" \"<COMMAND> <ARGV>\" \"QUIET\" \"1\" \"\" \"\"\n"));
  QVERIFY(m_example->setValue("MENU_PGM.INP", "CMD_BACKGROUND", background));
  QVERIFY(m_example->setValue("MENU_PGM.INP", "CMD_USE_CPUFILE", useCpuFile));
  QVERIFY(m_example->setValue("MENU_PGM.INP", "CPU_FILE", "${MENU_EXAMPLE}/GPSUSER/PAN/" + cpuFile));
  QVERIFY(m_example->setValue("MENU_PGM.INP", "CMD_CPUNAME", request));
  // Loaded after the keys are set, so the window built next reads the changed options.
  QVERIFY(m_example->load());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  w.slotRun();
  const QStringList calls = m_example->programCalls();
  QCOMPARE(calls.size(), call.isEmpty() ? 0 : 1);
  if (!call.isEmpty()) {
    QString expected = call;
    expected.replace("${MENU_EXAMPLE}", m_example->example).replace("${MENU_SCRATCH}", m_example->root);
    QCOMPARE(calls.first(), expected);
  }
  // A missing CPU file has its own message first.
  if (message.isEmpty()) {
    QCOMPARE(driver.texts(), QStringList());
  } else {
    QCOMPARE(driver.texts().value(driver.texts().size() - 1), message);
  }
}

// The input file sits in a directory whose name has blanks. The call record brackets each
// argument, so one bracket around the whole path shows it reached the program as a single
// argument.
void tst_programstart::argumentWithBlanksStaysWhole() {
  const QString dir = m_example->root + "/my input files";
  QVERIFY(QDir().mkpath(dir));
  QVERIFY(QFile::copy(m_example->inPan("SURVEY.INP"), dir + "/SURVEY.INP"));
  QVERIFY(m_example->setValue("MENU_PGM.INP", "SURVEY_INP", "${MENU_SCRATCH}/my input files/SURVEY.INP"));
  QVERIFY(m_example->load());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  QCOMPARE(fileName(w), dir + "/SURVEY.INP");
  w.slotRun();
  QCOMPARE(m_example->programCalls(), QStringList{"SURVEY 1 [" + dir + "/SURVEY.INP]"});
  // The program got its input file and wrote its output.
  QVERIFY(readBytes(m_example->inOut("SURVEY.L00")).contains("Input file: " + (dir + "/SURVEY.INP").toLatin1()));
  QVERIFY(driver.boxes.isEmpty());
}

// CMD_PATH points into a directory that does not exist, so the program cannot be found there.
void tst_programstart::missingProgramRunsNothing() {
  QVERIFY(m_example->setValue("MENU_PGM.INP", "CMD_PATH", "${MENU_SCRATCH}/nowhere"));
  QVERIFY(m_example->load());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString errorFile = m_example->inOut("SURVEY.ERR");
  // An error file from an earlier run; the last check shows it is neither removed nor rewritten
  // when the program is missing.
  QVERIFY(writeBytes(errorFile, "from an earlier run\n"));
  w.slotMenu(kSurvey);
  w.slotRun();
  QCOMPARE(driver.texts(), QStringList{"Program not found: " + m_example->root + "/nowhere/SURVEY"});
  QVERIFY(m_example->programCalls().isEmpty());
  QCOMPARE(readBytes(errorFile), QByteArray("from an earlier run\n"));
}

// commandFromTemplate(template, command, input, log) splits the template into words and puts the
// three names in. The names hold blanks, yet each must stay one word.
void tst_programstart::templateWords_data() {
  QTest::addColumn<QString>("commandTemplate");
  QTest::addColumn<QStringList>("words");
  QTest::newRow("program and input") << "<COMMAND> <ARGV>" << QStringList{"/a b/PROG", "/c d/X.INP"};
  // Leading, inner and trailing runs of blanks give no empty words.
  QTest::newRow("runs of blanks") << "  nice   -n 10  <COMMAND>   <ARGV> "
                                  << QStringList{"nice", "-n", "10", "/a b/PROG", "/c d/X.INP"};
  // <LOG> is replaced inside "--log=<LOG>", which stays one word.
  QTest::newRow("log inside a word") << "<COMMAND> --log=<LOG> <ARGV>"
                                     << QStringList{"/a b/PROG", "--log=/l g/LOG", "/c d/X.INP"};
  // The quotes keep "run it" together as one word and are dropped from it.
  QTest::newRow("quoted part") << "\"run it\" <COMMAND> <ARGV>"
                               << QStringList{"run it", "/a b/PROG", "/c d/X.INP"};
  // An empty template gives no words at all.
  QTest::newRow("empty") << "" << QStringList();
}

void tst_programstart::templateWords() {
  QFETCH(QString, commandTemplate);
  QTEST(commandFromTemplate(commandTemplate, "/a b/PROG", "/c d/X.INP", "/l g/LOG"), "words");
}

// The template's own variables are expanded in its words; the names put in
// are expanded already and stay as they are, "$H" and all.
void tst_programstart::templateWordsAreExpandedOnce() {
  // The runner's value has a blank but must stay one word. H is set so that any expansion of "$H"
  // in the names put in would show as "not this".
  qputenv("MENU_TST_RUNNER", "/opt/run er");
  qputenv("H", "not this");
  QCOMPARE(commandFromTemplate("${MENU_TST_RUNNER} <COMMAND> <ARGV>", "/p$H/PROG", "/c$H/X.INP", ""),
           QStringList({"/opt/run er", "/p$H/PROG", "/c$H/X.INP"}));
  // Unset so the variables do not reach later tests.
  qunsetenv("MENU_TST_RUNNER");
  qunsetenv("H");
}

// Two starts through startVXM and one from the window. Each must leave a mode file
// MENUAUX.INP_VXM_<id> in SCR and a copy of the menu file with the same suffix.
void tst_programstart::processingRunStartsHaveTheirOwnFiles() {
  // The second instance is a stand-in that tells how it was called.
  g_initmenu.programPath = toolsDir() + "/programs/SURVEY";
  const QString scr = m_example->root + "/SCR/";
  QCOMPARE(startVXM("${MENU_EXAMPLE}/GPSUSER/PAN/RUNVXM.INP"), 0);
  QCOMPARE(startVXM("${MENU_EXAMPLE}/GPSUSER/PAN/OTHER.INP"), 0);
  // The calls are recorded after startVXM returns, so the count is polled until both appear or
  // kWaitMs passes.
  QTRY_COMPARE_WITH_TIMEOUT(m_example->programCalls().size(), 2, kWaitMs);
  const QStringList modes = QDir(scr).entryList(QStringList{"MENUAUX.INP_VXM_*"}, QDir::Files);
  QCOMPARE(modes.size(), 2);
  QStringList runs;
  QStringList expected;
  for (const QString& mode : modes) {
    // No "_lk" file may be left beside the mode file.
    QVERIFY(!QFile::exists(scr + mode + "_lk"));
    const QString id = mode.mid(QStringLiteral("MENUAUX.INP_VXM_").size());
    const QString copy = m_example->menuFile() + "_VXM_" + id;
    QCOMPARE(readBytes(copy), readBytes(m_example->menuFile()));
    const QByteArray text = readBytes(scr + mode);
    QVERIFY(text.contains("MODUS 1  \"INTERACTIVE\""));
    // Everything from RUN_VXM to the end of the mode file, trimmed, which names the run input file
    // this start was given.
    runs.append(QString::fromLatin1(text.mid(text.indexOf("RUN_VXM"))).trimmed());
    // Each instance is called with two arguments: its own copy of the menu file and its own mode
    // file.
    expected.append("SURVEY 2 [" + copy + "] [" + scr + mode + "]");
  }
  // Sorted, because neither the directory listing nor the recorded calls need follow the order of
  // the starts.
  runs.sort();
  QCOMPARE(runs, (QStringList{"RUN_VXM 1  \"${MENU_EXAMPLE}/GPSUSER/PAN/OTHER.INP\"",
                              "RUN_VXM 1  \"${MENU_EXAMPLE}/GPSUSER/PAN/RUNVXM.INP\""}));
  QStringList calls = m_example->programCalls();
  calls.sort();
  expected.sort();
  QCOMPARE(calls, expected);

  // From the menu: the run input file is saved, then the run starts.
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  // StartProcessing opens RUNVXM.INP in the window.
  w.slotMenu(menuid::StartProcessing);
  QCOMPARE(fileName(w), m_example->inPan("RUNVXM.INP"));
  QVERIFY(w.actionRun()->isEnabled());
  w.slotRun();
  // The window's run adds a third call and a third mode file.
  QTRY_COMPARE_WITH_TIMEOUT(m_example->programCalls().size(), 3, kWaitMs);
  QCOMPARE(QDir(scr).entryList(QStringList{"MENUAUX.INP_VXM_*"}, QDir::Files).size(), 3);
  // Saving the run input file before the start wrote its SYSOUT name.
  QVERIFY(readBytes(m_example->inPan("RUNVXM.INP")).contains("SYSOUT 1  \"${MENU_SCRATCH}/CAMPAIGN/DEMO/OUT/RUNVXM.L00\""));
  QVERIFY(w.actionRerun()->isEnabled());
  QVERIFY(driver.boxes.isEmpty());
  g_initmenu.programPath.clear();
}

// The run takes its log's number in its own evaluation of its copy: the
// name the window's save gave is not the run's, so there is nothing to show.
void tst_programstart::processingRunLeavesNoOutputToShow() {
  // Both the program run and the processing run use the program at this path.
  g_initmenu.programPath = toolsDir() + "/programs/SURVEY";
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  w.slotRun();
  QCOMPARE(m_example->programCalls().size(), 1);
  // After the plain program run there is output to show.
  QVERIFY(w.actionOutput()->isEnabled());

  w.slotMenu(menuid::StartProcessing);
  QCOMPARE(fileName(w), m_example->inPan("RUNVXM.INP"));
  w.slotRun();
  QTRY_COMPARE_WITH_TIMEOUT(m_example->programCalls().size(), 2, kWaitMs);
  QVERIFY(!w.actionOutput()->isEnabled());
  QVERIFY(w.outputFile().isEmpty());
  QVERIFY(w.actionRerun()->isEnabled());
  QVERIFY2(driver.boxes.isEmpty(), qPrintable(driver.texts().join('|')));
  g_initmenu.programPath.clear();
}

// atTheCopy chooses which of the two made-up names gets the planted link.
void tst_programstart::processingRunWritesThroughNoOtherUsersLink_data() {
  QTest::addColumn<bool>("atTheCopy");  // else at the mode file
  QTest::newRow("the menu file's copy") << true;
  QTest::newRow("the mode file") << false;
}

// The run's mode file and menu copy have names made up in directories a
// team may share: another user's link planted at the next such name is not
// written through, and the start says so.
void tst_programstart::processingRunWritesThroughNoOtherUsersLink() {
  QFETCH(bool, atTheCopy);
  // Changing a link's owner to another user needs root.
  if (::geteuid() != 0) QSKIP("needs root to make links of other users");
  g_initmenu.programPath = toolsDir() + "/programs/SURVEY";
  // Clears programPath on every return after this point, failing checks included.
  const auto restore = qScopeGuard([] { g_initmenu.programPath.clear(); });
  // The next start takes the id after this one.
  const QString taken = g_initmenu.uniqueId();
  const qsizetype at = taken.lastIndexOf('_');
  // Adds one to the number after the last underscore, so an id ending "_7" gives one ending "_8".
  const QString next = taken.left(at + 1) + QString::number(taken.mid(at + 1).toInt() + 1);
  const QString name = atTheCopy ? m_example->menuFile() + "_VXM_" + next
                                 : m_example->root + "/SCR/MENUAUX.INP_VXM_" + next;
  const QString victim = m_example->root + "/victim.txt";
  QVERIFY(writeBytes(victim, "victim\n"));
  const QByteArray link = QFile::encodeName(name);
  // The link points at the victim file under the name the start will pick.
  QCOMPARE(::symlink(QFile::encodeName(victim).constData(), link.constData()), 0);
  // A gid of -1 leaves the group as it is; only the owner changes, to a user other than root.
  QCOMPARE(::lchown(link.constData(), 4325, gid_t(-1)), 0);
  t_modalDriver driver;
  // The start returns 1 and does not write through the link.
  QCOMPARE(startVXM("${MENU_EXAMPLE}/GPSUSER/PAN/RUNVXM.INP"), 1);
  QVERIFY2(driver.texts().contains("Cannot write into file " + name),
           qPrintable(driver.texts().join('|')));
  // The victim is unchanged and the link is still there, then removed so no later test meets it.
  QCOMPARE(readBytes(victim), QByteArray("victim\n"));
  QVERIFY(QFileInfo(name).isSymLink());
  QVERIFY(m_example->programCalls().isEmpty());
  QVERIFY(QFile::remove(name));
}

void tst_programstart::cpuFileReset() {
  const QString cpu = m_example->inPan("CPU_LOCAL.INP");
  const QString locks = m_example->root + "/SCR/CPU_CPU_LOCAL";
  // An empty lock file in SCR/CPU_CPU_LOCAL, the directory that belongs to the CPU file
  // CPU_LOCAL.INP.
  QVERIFY(writeBytes(locks + "/LOCAL.4711_AB", QByteArray()));
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  // The file the dialog will return, queued before the menu command asks for it.
  pickFiles(driver, {cpu});
  w.slotMenu(menuid::CpuFileReset);
  QCOMPARE(driver.texts(), QStringList{"CPU File " + cpu + " has been reset"});
  QCOMPARE(QDir(locks).entryList(QDir::Files), QStringList());
  // A reset opens no input file, so the window has no current id.
  QCOMPARE(w.currentId(), -1);

  // The CPU file itself opens as a form.
  pickFiles(driver, {cpu});
  w.slotMenu(menuid::CpuFileEdit);
  QCOMPARE(fileName(w), cpu);
  auto* rows = widgetOf<t_uniline>(w.canvas(), "LIST_OF_CPUS");
  QVERIFY(rows);
  // Column 1 of the first row holds the CPU's command template.
  QCOMPARE(rows->item(0, 1)->text(), QStringLiteral("<COMMAND> <ARGV>"));
  QCOMPARE(w.slotSavePanels(), 1);
  // Saving the form writes the row back with all six columns quoted.
  QVERIFY(readBytes(cpu).contains("  \"LOCAL\" \"<COMMAND> <ARGV>\" \"LOCAL\" \"2\" \"\" \"600\"\n"));
}

QTEST_MAIN(tst_programstart)
#include "tst_programstart.moc"
