// The main window's editing queue on the example installation, driven as a
// user would: the panel moves and checks, saving, running a file's own
// command, the error and output windows, the save question, the redraw, the
// files left when cancelling and the master copy of a missing file.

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

namespace {

const int kObsCheck = 24;

QStringList boxTitles(const t_modalDriver& d) {
  QStringList t;
  for (const panelutil::t_box& b : d.boxes) t.append(b.title);
  return t;
}

// Closes the next modal window if it is a text window, keeping its title
// and text; any other window is answered as the driver would.
void closeTextWindow(t_modalDriver& driver, QString* title = nullptr, QString* text = nullptr) {
  driver.then([title, text](QWidget* w) {
    if (auto* t = qobject_cast<t_textwin*>(w)) {
      if (title) *title = t->windowTitle();
      if (text && t->editor()) *text = t->editor()->toPlainText();
      t->closeButton()->click();
    } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
      box->done(-1);
    } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
      dialog->reject();
    }
  });
}

QList<t_textwin*> textWindows(QObject* parent) {
  return parent->findChildren<t_textwin*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

class tst_editqueue : public t_exampleTests {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void mainRoad();
  void startFileReturnsAfterEachRunUntilCancelled();
  void outputWindowNamesTheResolvedFile();
  void saveQuestion_data();
  void saveQuestion();
  void runActsOnTheFilesOwnCommand();
  void failedWriteKeepsTheFileAndRunsNothing();
  void failedEvaluationKeepsLaterKeywordsAsRead();
  void redrawKeepsWhatWasTyped();
  void cancelAsksAboutRemainingFiles();
  void missingFileOffersTheMasterCopy();
  void failedQuietSaveIsSaid();
  void fileWithoutPanelsIsSaidAndPassedOver();
  void menuFileSaveGoesOnWithTheQueue_data();
  void menuFileSaveGoesOnWithTheQueue();
  void menuFileIsNoJobsCopy();

 private:
  // A panel with the job id, which the example's menu file does not have.
  void giveTheMenuFileAPanel(const QString& job);
};

// The main road.

void tst_editqueue::mainRoad() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString survey = m_example->inPan("SURVEY.INP");
  const QByteArray original = readBytes(survey);

  // Open: the first panel, and a backup beside the file.
  w.slotMenu(kSurvey);
  QCOMPARE(fileName(w), survey);
  QCOMPARE(w.currentFile()->menuId, kSurvey);
  QCOMPARE(panelIndex(w), 1);
  QCOMPARE(readBytes(m_example->inPan("SURVEY.bck")), original);

  // The advanced panel is passed over while its condition does not hold.
  w.slotNextPanel();
  QCOMPARE(panelIndex(w), 3);
  QVERIFY(!w.actionNext()->isEnabled());
  w.slotNextPanel();
  QCOMPARE(panelIndex(w), 3);
  w.slotPrevPanel();
  QCOMPARE(panelIndex(w), 1);
  QVERIFY(!w.actionPrev()->isEnabled());
  auto* advanced = widgetOf<QCheckBox>(w.canvas(), "ADVANCED");
  QVERIFY(advanced);
  advanced->setChecked(true);
  w.slotNextPanel();
  QCOMPARE(panelIndex(w), 2);
  w.slotTopPanel();
  QCOMPARE(panelIndex(w), 1);

  // A finding of the checks: Back stays, Ignore moves on.
  auto* elevation = widgetOf<QLineEdit>(w.canvas(), "ELEVMIN");
  QVERIFY(elevation);
  elevation->setText("95");
  driver.press("Back");
  w.slotNextPanel();
  QCOMPARE(panelIndex(w), 1);
  QCOMPARE(boxTitles(driver), QStringList{"Check Panel"});
  driver.press("Ignore");
  w.slotNextPanel();
  QCOMPARE(panelIndex(w), 2);
  w.slotNextPanel();
  QCOMPARE(panelIndex(w), 3);
  auto* stop = widgetOf<QCheckBox>(w.canvas(), "STOP_WITH_ERROR");
  QVERIFY(stop);
  stop->setChecked(true);

  // Run: saved with the counter's output name, run, and the error window.
  QString shownError;
  QString errorTitle;
  closeTextWindow(driver, &errorTitle, &shownError);
  w.slotRun();
  QCOMPARE(driver.pending(), 0);
  // The two answers of the check; the error window is no message box.
  QCOMPARE(boxTitles(driver), (QStringList{"Check Panel", "Check Panel"}));
  const QString errorFile = m_example->inOut("SURVEY.ERR");
  QCOMPARE(errorTitle, errorFile);
  QVERIFY2(shownError.contains("*** PROGRAM SURVEY: stopped with an error"), qPrintable(shownError));
  QCOMPARE(m_example->programCalls(), QStringList{"SURVEY 1 [" + survey + "]"});
  QVERIFY(!w.currentFile());

  const QByteArray saved = readBytes(survey);
  QVERIFY(saved.contains("ELEVMIN 1  \"95\""));
  QVERIFY(saved.contains("ADVANCED 1  \"1\""));
  QVERIFY(saved.contains("SYSOUT 1  \"${MENU_SCRATCH}/CAMPAIGN/DEMO/OUT/SURVEY.L00\""));
  QCOMPARE(readBytes(m_example->inOut("SURVEY.J")), QByteArray("   1     NEXT OUTPUT-FILE EXTENSION\n"));
  QCOMPARE(w.outputFile(), QStringLiteral("${MENU_SCRATCH}/CAMPAIGN/DEMO/OUT/SURVEY.L00"));
  QCOMPARE(w.errorFile(), errorFile);
  QVERIFY(w.actionOutput()->isEnabled());
  QVERIFY(w.actionRerun()->isEnabled());

  // Output: the output file, and the error file beside it.
  w.slotLastOutput();
  const QList<t_textwin*> windows = textWindows(&w);
  QCOMPARE(windows.size(), 2);
  QCOMPARE(windows.at(0)->fileName(), m_example->root + "/CAMPAIGN/DEMO/OUT/SURVEY.L00");
  QCOMPARE(windows.at(0)->windowTitle(), windows.at(0)->fileName());
  QVERIFY(windows.at(0)->editor()->toPlainText().contains("PROGRAM SURVEY (stand-in"));
  QVERIFY(windows.at(0)->editor()->toPlainText().contains("ELEVMIN          95"));
  QCOMPARE(windows.at(1)->fileName(), errorFile);
  QCOMPARE(windows.at(1)->pos(), windows.at(0)->pos() + QPoint(40, 40));
  for (t_textwin* t : windows) t->closeButton()->click();

  // Rerun: the same program's file again, saved under the next name.
  w.slotRerun();
  QCOMPARE(fileName(w), survey);
  QCOMPARE(w.currentId(), kSurvey);
  QCOMPARE(panelIndex(w), 1);
  driver.press("Ignore");  // the elevation saved before is still out of range
  closeTextWindow(driver);
  w.slotRun();
  QVERIFY(readBytes(survey).contains("SURVEY.L01\""));
  QCOMPARE(m_example->programCalls().size(), 2);
}

// "^Output" names the file it shows, or misses, by the name the SYSOUT
// name resolves to, not by its variables.
void tst_editqueue::outputWindowNamesTheResolvedFile() {
  const QString survey = m_example->inPan("SURVEY.INP");
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  w.slotRun();
  QCOMPARE(m_example->programCalls().size(), 1);
  QCOMPARE(w.outputFile(), QStringLiteral("${MENU_SCRATCH}/CAMPAIGN/DEMO/OUT/SURVEY.L00"));
  const QString resolved = m_example->root + "/CAMPAIGN/DEMO/OUT/SURVEY.L00";
  QVERIFY(QFile::exists(resolved));

  w.slotLastOutput();
  QList<t_textwin*> windows = textWindows(&w);
  QCOMPARE(windows.size(), 1);
  QCOMPARE(windows.first()->windowTitle(), resolved);
  QVERIFY(windows.first()->editor()->toPlainText().contains("PROGRAM SURVEY (stand-in"));
  windows.first()->closeButton()->click();
  flushDeletes();

  QVERIFY(QFile::remove(resolved));
  w.slotLastOutput();
  QCOMPARE(driver.texts(), QStringList{"File does not exist: " + resolved});
  QVERIFY(textWindows(&w).isEmpty());
}

void tst_editqueue::startFileReturnsAfterEachRunUntilCancelled() {
  const QString survey = m_example->inPan("SURVEY.INP");
  t_mainwin w(survey, false);
  t_modalDriver driver;
  QCOMPARE(w.startFile(), survey);
  QCOMPARE(fileName(w), survey);
  QVERIFY(w.actionRun()->isEnabled());
  w.slotRun();
  QCOMPARE(m_example->programCalls().size(), 1);
  // Back for the next run.
  QCOMPARE(fileName(w), survey);
  QVERIFY(w.actionRun()->isEnabled());
  QVERIFY(w.actionOutput()->isEnabled());

  answer(driver, QMessageBox::No);
  w.slotCancel();
  QVERIFY(!w.currentFile());
  QVERIFY(w.startFile().isEmpty());
  w.slotMenu(kObsCheck);
  w.slotRun();
  QCOMPARE(m_example->programCalls().size(), 2);
  QVERIFY(!w.currentFile());
}

void tst_editqueue::saveQuestion_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("saved");
  QTest::addColumn<bool>("switched");
  QTest::newRow("Yes") << int(QMessageBox::Yes) << true << true;
  QTest::newRow("No") << int(QMessageBox::No) << false << true;
  QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << false;
}

void tst_editqueue::saveQuestion() {
  QFETCH(int, answer);
  QFETCH(bool, saved);
  QFETCH(bool, switched);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString survey = m_example->inPan("SURVEY.INP");
  w.slotMenu(kSurvey);
  auto* title = widgetOf<QLineEdit>(w.canvas(), "TITLE");
  QVERIFY(title);
  title->setText("Edited title");

  // Another program while the survey is edited: the queue asks first.
  mainwinutil::answer(driver, QMessageBox::StandardButton(answer));
  w.slotMenu(kObsCheck);
  QCOMPARE(driver.texts(), QStringList{"Previous input file not saved. Save it now?"});
  QCOMPARE(driver.boxes.value(0).title, QStringLiteral("Warning"));
  QCOMPARE(readBytes(survey).contains("Edited title"), saved);
  QCOMPARE(fileName(w), switched ? m_example->inPan("OBSCHECK.INP") : survey);
  if (!switched) {
    // Still the survey, with what was typed.
    QCOMPARE(widgetOf<QLineEdit>(w.canvas(), "TITLE")->text(), QStringLiteral("Edited title"));
  }
  // Only the one file is open: a save inside the question opens nothing.
  QCOMPARE(w.queue().size(), 1);
}

void tst_editqueue::runActsOnTheFilesOwnCommand() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  // The processing-run start, cancelled at the save question.
  answer(driver, QMessageBox::Cancel);
  w.slotMenu(menuid::StartProcessing);
  QCOMPARE(w.currentId(), menuid::StartProcessing);
  QCOMPARE(fileName(w), m_example->inPan("SURVEY.INP"));
  // Run runs the survey, and no processing run starts.
  w.slotRun();
  QCOMPARE(m_example->programCalls(), QStringList{"SURVEY 1 [" + m_example->inPan("SURVEY.INP") + "]"});
  QCOMPARE(QDir(m_example->root + "/SCR").entryList(QStringList{"MENUAUX.INP_VXM_*"}, QDir::Files),
           QStringList());
  // Rerun repeats what ran.
  w.slotRerun();
  QCOMPARE(fileName(w), m_example->inPan("SURVEY.INP"));
}

void tst_editqueue::failedWriteKeepsTheFileAndRunsNothing() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString survey = m_example->inPan("SURVEY.INP");
  w.slotMenu(kSurvey);
  widgetOf<QLineEdit>(w.canvas(), "TITLE")->setText("Typed before the save");
  // The file's place is taken by a directory: nothing can be written there.
  QVERIFY(QFile::remove(survey));
  QVERIFY(QDir().mkdir(survey));

  w.slotRun();
  QCOMPARE(driver.texts(), QStringList{"Cannot write into file " + survey + ": " + qt_error_string(EISDIR)});
  QVERIFY(m_example->programCalls().isEmpty());
  QCOMPARE(fileName(w), survey);
  QCOMPARE(widgetOf<QLineEdit>(w.canvas(), "TITLE")->text(), QStringLiteral("Typed before the save"));
  QVERIFY(!w.actionOutput()->isEnabled());
  QCOMPARE(w.slotSavePanels(), 0);

  // Once the place is free again the same edits are saved.
  QVERIFY(QDir().rmdir(survey));
  QCOMPARE(w.slotSavePanels(), 1);
  QVERIFY(readBytes(survey).contains("Typed before the save"));
  QVERIFY(!w.currentFile());
}

// Saved while the menu auxiliary program cannot start: the evaluation
// stops at the keyword that needs it, and the keywords after it that no
// panel check brought up to date are written as they were read.
void tst_editqueue::failedEvaluationKeepsLaterKeywordsAsRead() {
  const QString programs = m_example->inPan("MENU_PGM.INP");
  QByteArray menuPrograms = readBytes(programs);
  QVERIFY(menuPrograms.contains("\"MENUAUX\" \"${MENU_TOOLS}/menuaux\""));
  menuPrograms.replace("\"MENUAUX\" \"${MENU_TOOLS}/menuaux\"", "\"MENUAUX\" \"/nonexistent\"");
  QVERIFY(writeBytes(programs, menuPrograms));
  QVERIFY(m_example->load());
  const QString survey = m_example->inPan("SURVEY.INP");
  const QByteArray sysout = "SYSOUT 1  \"" + m_example->inOut("SURVEY.L00").toLatin1() + "\"";
  const QByteArray syserr = "SYSERR 1  \"" + m_example->inOut("SURVEY.ERR").toLatin1() + "\"";
  QVERIFY(m_example->setValue(survey, "SYSOUT", m_example->inOut("SURVEY.L00")));
  QVERIFY(m_example->setValue(survey, "SYSERR", m_example->inOut("SURVEY.ERR")));
  QVERIFY(readBytes(survey).contains(sysout + "\n  ## widget = lineedit; path = DIR_OUT; ext = EXT_OUT\n\n"));

  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  QCOMPARE(fileName(w), survey);
  w.slotSavePanels();
  QVERIFY(driver.texts().contains("t_keyword::menuaux: Cannot find or execute /nonexistent/menuaux"));
  const QByteArray saved = readBytes(survey);
  QVERIFY2(saved.contains(sysout + "\n  ## widget = lineedit; path = DIR_OUT; ext = EXT_OUT\n\n"), saved.constData());
  QVERIFY2(saved.contains(syserr + "\n  ## widget = lineedit; path = DIR_OUT; ext = EXT_ERR\n\n"), saved.constData());
}

void tst_editqueue::redrawKeepsWhatWasTyped() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  widgetOf<QLineEdit>(w.canvas(), "TITLE")->setText("New title");
  auto* files = widgetOf<t_selwin>(w.canvas(), "OBSFILES");
  QVERIFY(files);
  // Typed just now: the selection field has not reported it yet.
  files->clear();
  QTest::keyClicks(files, "ALPHA*");
  QVERIFY(files->typingTimer()->isActive());
  w.slotDateAccept();
  QCOMPARE(widgetOf<QLineEdit>(w.canvas(), "TITLE")->text(), QStringLiteral("New title"));
  QCOMPARE(widgetOf<t_selwin>(w.canvas(), "OBSFILES")->text(), QStringLiteral("ALPHA*"));

  // A table cell being edited.
  widgetOf<QCheckBox>(w.canvas(), "ADVANCED")->setChecked(true);
  w.slotNextPanel();
  QCOMPARE(panelIndex(w), 2);
  auto* table = widgetOf<t_uniline>(w.canvas(), "STAINFO");
  QVERIFY(table);
  table->edit(table->model()->index(0, 2));
  auto* editor = qobject_cast<QLineEdit*>(table->openEditor());
  QVERIFY(editor);
  editor->setText("edited station");
  w.slotDateAccept();
  table = widgetOf<t_uniline>(w.canvas(), "STAINFO");
  QCOMPARE(table->item(0, 2)->text(), QStringLiteral("edited station"));
  QVERIFY(driver.boxes.isEmpty());
}
void tst_editqueue::cancelAsksAboutRemainingFiles() {
  // Two files in the queue, through the single-file command.
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  QString directory;
  driver.then([&](QWidget* dialog) {
    if (auto* files = qobject_cast<QFileDialog*>(dialog)) directory = files->directory().absolutePath();
    static_cast<QDialog*>(dialog)->reject();
  });
  // Cancelled: nothing opens, and the command in force stays.
  w.slotMenu(menuid::SingleInputFile);
  QCOMPARE(directory, QDir(m_example->pan).absolutePath());
  QVERIFY(!w.currentFile());
  QCOMPARE(w.currentId(), -1);
  pickFiles(driver, {"ORBLIST.INP", "DAYSUM.INP"});
  w.slotMenu(menuid::SingleInputFile);
  QCOMPARE(w.queue().size(), 2);
  QCOMPARE(fileName(w), m_example->inPan("DAYSUM.INP"));
  QVERIFY(!w.actionRun()->isEnabled());
  answer(driver, QMessageBox::No);   // not saved
  answer(driver, QMessageBox::Yes);  // go on with the next
  w.slotCancel();
  QCOMPARE(driver.texts().value(1), QStringLiteral("Continue Editing remaining Files?"));
  QCOMPARE(fileName(w), m_example->inPan("ORBLIST.INP"));
  answer(driver, QMessageBox::No);
  w.slotCancel();
  QVERIFY(!w.currentFile());
  QVERIFY(!w.actionSave()->isEnabled());
  QCOMPARE(driver.pending(), 0);
}

void tst_editqueue::missingFileOffersTheMasterCopy() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString survey = m_example->inPan("SURVEY.INP");
  QVERIFY(QFile::remove(survey));
  // No: nothing opens.
  answer(driver, QMessageBox::No);
  w.slotMenu(kSurvey);
  QVERIFY(!w.currentFile());
  const QString master = sourceExamples() + "/GPSUSER/PAN/SURVEY.INP";
  QCOMPARE(driver.texts(),
           QStringList{"File " + survey + " does not exist,\nDo you wish to use " + master + " ?"});
  QCOMPARE(driver.boxes.value(0).title, QStringLiteral("Question"));
  // Yes: the master copy is copied and edited.
  answer(driver, QMessageBox::Yes);
  w.slotMenu(kSurvey);
  QCOMPARE(fileName(w), survey);
  QCOMPARE(readBytes(survey), readBytes(master));
}

// Opened through the single-file command, whose files are read and saved
// with the messages held back: a write that fails is said all the same.
void tst_editqueue::failedQuietSaveIsSaid() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString orblist = m_example->inPan("ORBLIST.INP");
  pickFiles(driver, {"ORBLIST.INP"});
  w.slotMenu(menuid::SingleInputFile);
  QCOMPARE(fileName(w), orblist);
  QVERIFY(QFile::remove(orblist));
  QVERIFY(QDir().mkdir(orblist));
  QCOMPARE(w.slotSavePanels(), 0);
  // Once, with the reason, as a save without the quiet flag says it.
  QCOMPARE(driver.texts(),
           QStringList{"Cannot write into file " + orblist + ": " + qt_error_string(EISDIR)});
  QCOMPARE(fileName(w), orblist);
  QCOMPARE(g_initmenu.quiet, t_initmenu::kAudible);
  QVERIFY(QDir().rmdir(orblist));
  QCOMPARE(w.slotSavePanels(), 1);
  QVERIFY(QFileInfo(orblist).isFile());
  QCOMPARE(driver.boxes.size(), 1);
}

void tst_editqueue::fileWithoutPanelsIsSaidAndPassedOver() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  pickFiles(driver, {"DAYSUM.INP", "MENU.INP", "SURVEY.INP"});
  w.slotMenu(menuid::SingleInputFile);
  QCOMPARE(w.queue().size(), 3);
  QCOMPARE(fileName(w), m_example->inPan("DAYSUM.INP"));
  QCOMPARE(w.slotSavePanels(), 1);
  // The main menu file has no panels: said, and the next file opens.
  QCOMPARE(driver.texts(), QStringList{"No panels found in " + menu()});
  QCOMPARE(fileName(w), m_example->inPan("SURVEY.INP"));
  QVERIFY(w.actionSave()->isEnabled());
}

void tst_editqueue::menuFileSaveGoesOnWithTheQueue_data() {
  QTest::addColumn<QString>("job");
  QTest::addColumn<QString>("typed");
  QTest::newRow("no job") << QString() << QString();
  QTest::newRow("job AB") << QStringLiteral("AB") << QStringLiteral("AB");
  QTest::newRow("job changed") << QString() << QStringLiteral("CD");
}

// Saving the main menu file reads the configuration again; the queue then
// goes on with the file after it, as after any other save.
void tst_editqueue::menuFileSaveGoesOnWithTheQueue() {
  QFETCH(QString, job);
  QFETCH(QString, typed);
  const QString daysum = m_example->inPan("DAYSUM.INP");
  const QString survey = m_example->inPan("SURVEY.INP");
  giveTheMenuFileAPanel(job);

  t_mainwin w(QString(), false);
  t_modalDriver driver;
  pickFiles(driver, {"DAYSUM.INP", "MENU.INP", "SURVEY.INP"});
  w.slotMenu(menuid::SingleInputFile);
  QCOMPARE(fileName(w), daysum);
  QCOMPARE(w.slotSavePanels(), 1);
  const QByteArray daysumSaved = readBytes(daysum);
  QCOMPARE(fileName(w), menu());
  auto* jobField = widgetOf<QLineEdit>(w.canvas(), "JOB_ID");
  QVERIFY(jobField);
  jobField->setText(typed);

  QCOMPARE(w.slotSavePanels(), 1);
  QVERIFY2(driver.boxes.isEmpty(), qPrintable(driver.texts().join('|')));
  QCOMPARE(g_initmenu.keyValue("JOB_ID"), typed);
  QCOMPARE(fileName(w), survey);
  // The file saved before the menu file is left as it was saved, and no
  // job's copy is made of either.
  QCOMPARE(readBytes(daysum), daysumSaved);
  QCOMPARE(QDir(m_example->pan).entryList(QStringList{"*.INP_*"}, QDir::Files), QStringList());
}

// Opened to be run (as the start file is), the menu file is still edited
// under its own name: a job's copy of it is read by no one.
void tst_editqueue::menuFileIsNoJobsCopy() {
  giveTheMenuFileAPanel("AB");
  t_modalDriver driver;
  t_mainwin w(menu(), false);
  QCOMPARE(fileName(w), menu());
  QVERIFY2(driver.boxes.isEmpty(), qPrintable(driver.texts().join('|')));
  QVERIFY(!QFile::exists(menu() + "_AB"));
}

void tst_editqueue::giveTheMenuFileAPanel(const QString& job) {
  QVERIFY(m_example->setValue(menu(), "JOB_ID", job));
  QByteArray text = readBytes(menu());
  const QByteArray jobLine = "JOB_ID 1  \"" + job.toLatin1() + "\"\n";
  QVERIFY(text.contains(jobLine));
  text.replace(jobLine, jobLine + "  ## widget = lineedit\n");
  const QByteArray border = "# " + QByteArray(78, '#');
  text += "\n" + border.left(2) + "BEGIN_PANEL " + border.mid(14) + "\n";
  text += QByteArray("# Job  > %% <").leftJustified(79) + "# JOB_ID\n";
  text += border.left(2) + "END_PANEL " + border.mid(12) + "\n";
  QVERIFY(writeBytes(menu(), text));
  QVERIFY(m_example->load());
}

QTEST_MAIN(tst_editqueue)
#include "tst_editqueue.moc"
