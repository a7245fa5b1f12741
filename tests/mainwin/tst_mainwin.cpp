// The main window on the example installation, driven as a user would:
// menus and tool bar, the status line, the editing queue with its panel
// moves and checks, saving, running the stand-in programs, the error and
// output windows, the save question, the campaign commands and the end.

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

#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/panel.h"
#include "mainwin/mainwin.h"
#include "mainwin/menuids.h"
#include "mainwin/mymenu.h"
#include "mainwin/runprogram.h"
#include "mainwin/windowform.h"
#include "mainwinutil.h"
#include "panels/selwin.h"
#include "panels/textwin.h"
#include "panels/uniline.h"

using namespace mainwinutil;

namespace {

const int kSurvey = 66;
const int kObsCheck = 24;

// A window whose commands are only recorded, to see which id an item
// sends; it carries none of them out.
class t_recordingWindow : public t_mainwin {
 public:
  t_recordingWindow() : t_mainwin(QString(), false) {}
  int slotMenu(int id) override {
    ids.append(id);
    return 0;
  }
  QList<int> ids;
};

int panelIndex(const t_mainwin& w) {
  return w.currentFile() && w.currentFile()->currentPanel() ? w.currentFile()->currentPanel()->index
                                                            : 0;
}

QString fileName(const t_mainwin& w) { return w.currentFile() ? w.currentFile()->name : QString(); }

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

class tst_mainwin : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void geometryAndPalette_data();
  void geometryAndPalette();
  void toolBarWithoutAndWithAFile();
  void everyMenuItemSendsItsId();
  void idTable_data();
  void idTable();
  void menuBarTitles();
  void userMenuNamesTheUserPrograms();
  void savingProgramNamesRelabelsTheUserMenu();
  void statusLine();
  void statusLineComesBackAfterOtherMessages();
  void undefinedUserIsSaidOnce();

  void mainRoad();
  void startFileReturnsAfterEachRunUntilCancelled();
  void saveQuestion_data();
  void saveQuestion();
  void runActsOnTheFilesOwnCommand();
  void failedWriteKeepsTheFileAndRunsNothing();
  void redrawKeepsWhatWasTyped();
  void campaignChoice();
  void campaignListLock();
  void campaignListChosenAgainComesForward();
  void sessionTable();
  void cancelAsksAboutRemainingFiles();
  void missingFileOffersTheMasterCopy();

  void programStart_data();
  void programStart();
  void argumentWithBlanksStaysWhole();
  void missingProgramRunsNothing();
  void templateWords_data();
  void templateWords();
  void templateWordsAreExpandedOnce();
  void processingRunStartsHaveTheirOwnFiles();
  void cpuFileReset();

  void closeAsksOnceAndRemovesLocks_data();
  void closeAsksOnceAndRemovesLocks();
  void sizeIsStoredWhenResizingEnds();
  void closingTheWindowEndsTheProgram();
  void windowFormOpensTheStartFile();

 private:
  std::unique_ptr<t_example> m_example;
};

void tst_mainwin::init() {
  m_example = std::make_unique<t_example>();
  QVERIFY(m_example->load());
}

void tst_mainwin::cleanup() {
  // Windows a test left open, then the quit requests of closed windows.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->parentWidget()) w->deleteLater();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  m_example.reset();
}

// Construction.

void tst_mainwin::geometryAndPalette_data() {
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<QString>("palette");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QColor>("button");
  QTest::addColumn<QColor>("window");

  QTest::newRow("stored") << "900" << "620" << "10 20 30 40 50 60" << QSize(900, 620)
                          << QColor(10, 20, 30) << QColor(40, 50, 60);
  QTest::newRow("height 0") << "900" << "0" << "10 20 30 40 50 60" << QSize(750, 500)
                            << QColor(10, 20, 30) << QColor(40, 50, 60);
  QTest::newRow("width no number") << "wide" << "600" << "10 20 30 40 50 60" << QSize(750, 500)
                                   << QColor(10, 20, 30) << QColor(40, 50, 60);
  QTest::newRow("five colour numbers") << "800" << "600" << "1 2 3 4 5" << QSize(800, 600)
                                       << QColor(192, 192, 192) << QColor(192, 192, 192);
  QTest::newRow("components out of range") << "800" << "600" << "300 -1 7 256 128 x" << QSize(800, 600)
                                           << QColor(255, 0, 7) << QColor(255, 128, 0);
  QTest::newRow("seven colour numbers") << "800" << "600" << "1 2 3 4 5 6 7" << QSize(800, 600)
                                        << QColor(192, 192, 192) << QColor(192, 192, 192);
}

void tst_mainwin::geometryAndPalette() {
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(QString, palette);
  QVERIFY(m_example->setValue("MENU.INP", "MAIN_WIDTH", width));
  QVERIFY(m_example->setValue("MENU.INP", "MAIN_HEIGHT", height));
  QVERIFY(m_example->setValue("MENU.INP", "MAIN_PALETTE", palette));
  QVERIFY(m_example->load());
  t_mainwin w(QString(), false);
  QTEST(w.size(), "size");
  QCOMPARE(w.geometry().topLeft(), QPoint(20, 20));
  QTEST(QApplication::palette().color(QPalette::Active, QPalette::Button), "button");
  QTEST(QApplication::palette().color(QPalette::Active, QPalette::Window), "window");
}

void tst_mainwin::toolBarWithoutAndWithAFile() {
  t_mainwin w(QString(), false);
  const QStringList texts = {" ^Top ", " ^Prev ", " ^Next ", "Cance^l", "Save^As", " ^Save ",
                             " ^Run ", "^Output", "Rer^un", "^+Day", "^-Day"};
  const QList<QKeySequence> keys = {
      QKeySequence(Qt::CTRL | Qt::Key_T), QKeySequence(Qt::CTRL | Qt::Key_P),
      QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::Key_L),
      QKeySequence(Qt::CTRL | Qt::Key_A), QKeySequence(Qt::CTRL | Qt::Key_S),
      QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::Key_O),
      QKeySequence(Qt::CTRL | Qt::Key_U), QKeySequence(Qt::CTRL | Qt::Key_Plus),
      QKeySequence(Qt::CTRL | Qt::Key_Minus)};
  QList<QAction*> buttons;
  for (QAction* a : w.toolBar()->actions()) {
    if (!a->isSeparator()) buttons.append(a);
  }
  QCOMPARE(buttons.size(), texts.size());
  // Each button is followed by a separator.
  QCOMPARE(w.toolBar()->actions().size(), 2 * texts.size());
  for (int i = 0; i < texts.size(); ++i) {
    QCOMPARE(buttons.at(i)->text(), texts.at(i));
    QCOMPARE(buttons.at(i)->shortcut(), keys.at(i));
    QVERIFY(w.toolBar()->actions().at(2 * i + 1)->isSeparator());
    // Without a file only the date steps can be pressed.
    QCOMPARE(buttons.at(i)->isEnabled(), i >= 9);
  }
  QCOMPARE(w.toolBar()->parentWidget(), &w);
  QCOMPARE(w.toolBarArea(w.toolBar()), Qt::BottomToolBarArea);

  t_modalDriver driver;
  w.slotMenu(kSurvey);
  QVERIFY(w.currentFile());
  QVERIFY(!w.actionTop()->isEnabled());
  QVERIFY(!w.actionPrev()->isEnabled());
  QVERIFY(w.actionNext()->isEnabled());
  QVERIFY(w.actionCancel()->isEnabled());
  QVERIFY(w.actionSave()->isEnabled());
  QVERIFY(w.actionSaveAs()->isEnabled());
  // A program's file can be run; nothing has run yet.
  QVERIFY(w.actionRun()->isEnabled());
  QVERIFY(!w.actionOutput()->isEnabled());
  QVERIFY(!w.actionRerun()->isEnabled());

  // A menu file is edited, not run.
  answer(driver, QMessageBox::No);
  w.slotCancel();
  QVERIFY(!w.currentFile());
  w.slotMenu(8);
  QVERIFY(fileName(w).endsWith("MENU_EXT.INP"));
  QVERIFY(!w.actionRun()->isEnabled());
  QCOMPARE(driver.pending(), 0);
}

// Menus.

void tst_mainwin::everyMenuItemSendsItsId() {
  t_recordingWindow w;
  const QList<t_myaction*> items = w.findChildren<t_myaction*>();
  QSet<int> seen;
  for (t_myaction* item : items) {
    w.ids.clear();
    // A user program without a name is disabled, and a disabled item sends
    // nothing: enabled here to see its wiring.
    item->setEnabled(true);
    item->trigger();
    QCOMPARE(w.ids, QList<int>{item->id()});
    QVERIFY2(!seen.contains(item->id()), qPrintable(item->text()));
    seen.insert(item->id());
  }
  // The generic commands and the suite's programs; 64, 65 and 111 have no
  // item.
  QSet<int> expected = {109, 118, 7,  8,  117, 116, 1,   2,   3,   5,   4,   6,   10,  9,  11,
                        12,  13,  17, 16, 14,  18,  19,  21,  15,  22,  20,  23,  59,  60, 107,
                        108, 110, 114, 115, 112, 113, 119, 130, 131, 132, 133};
  for (int id = 120; id <= 129; ++id) expected.insert(id);
  for (int id = 24; id <= 106; ++id) {
    if (id != 59 && id != 60 && id != 64 && id != 65) expected.insert(id);
  }
  QCOMPARE(seen, expected);
  QCOMPARE(items.size(), expected.size());

  // The program menus hold programs only, each run through its key.
  for (int menu : {2, 3, 4, 6}) {
    QMenu* m = w.menuBar()->actions().at(menu)->menu();
    const QList<t_myaction*> programs = m->findChildren<t_myaction*>();
    QVERIFY(!programs.isEmpty());
    for (t_myaction* item : programs) QVERIFY2(!programKey(item->id()).isEmpty(), qPrintable(item->text()));
  }
}

// The id table: which ids name the input file of a program, and through
// which key.
void tst_mainwin::idTable_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("key");  // "*_INP": a program's own key

  const QHash<int, QString> fixed = {{11, "NEWCAMP_INP"}, {116, "UPDPAN_INP"}, {117, "CHNGEN_INP"},
                                     {119, "RUNVXM_INP"}, {24, "OBSCHECK_INP"}, {36, "ORBLIST_INP"},
                                     {66, "SURVEY_INP"},  {90, "OBS2TXT_INP"}};
  for (int id = 0; id < kMenuIds; ++id) {
    QString key = fixed.value(id);
    const bool program = (id >= 24 && id <= 58) || (id >= 61 && id <= 64) || (id >= 66 && id <= 106);
    if (key.isEmpty() && program) key = "*_INP";
    if (id >= 120 && id <= 129) key = QString::asprintf("USER%d_INP", id - 119);
    QTest::newRow(qPrintable(QString::number(id))) << id << key;
  }
}

void tst_mainwin::idTable() {
  QFETCH(int, id);
  QFETCH(QString, key);
  QCOMPARE(::idTable().size(), kMenuIds);
  const QString entry = programKey(id);
  if (key == "*_INP") {
    // The program's name followed by "_INP", each program its own.
    QVERIFY2(QRegularExpression("^[A-Z][A-Z0-9]*_INP$").match(entry).hasMatch(), qPrintable(entry));
    QCOMPARE(::idTable().count(entry), 1);
  } else {
    QCOMPARE(entry, key);
  }
}

void tst_mainwin::menuBarTitles() {
  t_mainwin w(QString(), false);
  QStringList titles;
  for (QAction* a : w.menuBar()->actions()) titles.append(a->isSeparator() ? QStringLiteral("|") : a->text());
  QCOMPARE(titles, (QStringList{"Con&figure ", " &Campaign ", "  &RINEX   ", "&Orbits/EOP", "&Processing",
                                " &Service  ", "Con&version", "   &VXM    ", "   &User   ", "|",
                                "   &Help   "}));
  QCOMPARE(w.windowTitle(), QStringLiteral("menu 0.9"));

  // "Quit" closes through the window's own close, which asks about an
  // open file.
  QMenu* configure = w.menuBar()->actions().at(0)->menu();
  QAction* quit = configure->actions().last();
  QCOMPARE(quit->text(), QStringLiteral("Quit    "));
  QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  answer(driver, QMessageBox::Cancel);
  quit->trigger();
  QVERIFY(w.isVisible());
  QCOMPARE(driver.texts(), QStringList{"Previous input file not saved. Save it now?"});
  answer(driver, QMessageBox::No);
  quit->trigger();
  QVERIFY(!w.isVisible());
}

void tst_mainwin::userMenuNamesTheUserPrograms() {
  QVERIFY(m_example->setValue("MENU_PGM.INP", "USER3_INP", "${MENU_EXAMPLE}/GPSUSER/PAN/MYPROG.INP"));
  QVERIFY(m_example->load());
  t_mainwin w(QString(), false);
  const QList<QAction*> items = w.userMenu()->actions();
  QCOMPARE(items.size(), 10);
  QCOMPARE(items.at(0)->text(), QStringLiteral("User Program 0&1: DAYSUM"));
  QVERIFY(items.at(0)->isEnabled());
  QCOMPARE(items.at(1)->text(), QStringLiteral("User Program 0&2: "));
  QVERIFY(!items.at(1)->isEnabled());
  QCOMPARE(items.at(2)->text(), QStringLiteral("User Program 0&3: MYPROG"));
  QVERIFY(items.at(2)->isEnabled());
  QCOMPARE(items.at(9)->text(), QStringLiteral("User Program 1&0: "));

  // The user program runs like any program.
  t_modalDriver driver;
  items.at(0)->trigger();
  QVERIFY(fileName(w).endsWith("/DAYSUM.INP"));
  QCOMPARE(w.currentId(), 120);
  QVERIFY(w.actionRun()->isEnabled());
  w.slotRun();
  QCOMPARE(m_example->programCalls().value(0), "DAYSUM 1 [" + m_example->inPan("DAYSUM.INP") + "]");
  QVERIFY(driver.boxes.isEmpty());
}

void tst_mainwin::savingProgramNamesRelabelsTheUserMenu() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(7);
  QVERIFY(fileName(w).endsWith("/MENU_PGM.INP"));
  w.slotNextPanel();
  QCOMPARE(panelIndex(w), 2);
  auto* user2 = widgetOf<QLineEdit>(w.canvas(), "USER2_INP");
  QVERIFY(user2);
  user2->setText("${MENU_EXAMPLE}/GPSUSER/PAN/OBS2TXT.INP");
  QCOMPARE(w.slotSavePanels(), 1);
  QCOMPARE(w.userMenu()->actions().at(1)->text(), QStringLiteral("User Program 0&2: OBS2TXT"));
  QVERIFY(w.userMenu()->actions().at(1)->isEnabled());
  QVERIFY(readBytes(m_example->inPan("MENU_PGM.INP"))
              .contains("USER2_INP 1  \"${MENU_EXAMPLE}/GPSUSER/PAN/OBS2TXT.INP\""));
  QVERIFY(driver.boxes.isEmpty());
}

// Status line.

void tst_mainwin::statusLine() {
  t_mainwin w(QString(), false);
  const QString fixed = QStringLiteral(
      "> User: tester  Campaign: ${MENU_SCRATCH}/CAMPAIGN/DEMO   $Y+0=2024  $S+0=0010");
  QCOMPARE(w.statusBar()->currentMessage(), fixed);

  QVERIFY(m_example->setValue("MENU.INP", "JOB_ID", "AB"));
  QVERIFY(m_example->load());
  t_modalDriver driver;
  answer(driver, QMessageBox::Yes);  // the job's own copy of the input file
  w.slotMenu(kSurvey);
  QVERIFY(fileName(w).endsWith("/SURVEY.INP_AB"));
  const QString name = fileName(w);
  const QString withFile = w.statusBar()->currentMessage();
  QVERIFY2(withFile.startsWith(fixed + "  $J=AB   File: "), qPrintable(withFile));
  const QString shown = withFile.mid((fixed + "  $J=AB   File: ").size());
  QVERIFY(!shown.isEmpty());
  QVERIFY(name.endsWith(shown));

  // Too long for the line: cut at its left end.
  w.resize(500, 400);
  const QString cut = w.statusBar()->currentMessage().mid((fixed + "  $J=AB   File: ").size());
  QVERIFY(name.endsWith(cut));
  QVERIFY(cut.size() < name.size());
  // No room at all: no name, but the label.
  w.resize(200, 400);
  QVERIFY(w.statusBar()->currentMessage().endsWith("   File: "));
}

void tst_mainwin::statusLineComesBackAfterOtherMessages() {
  t_mainwin w(QString(), false);
  w.statusBar()->showMessage(QStringLiteral("A tip of a widget"));
  QVERIFY(w.statusBar()->currentMessage().startsWith("> User: tester"));
  w.statusBar()->clearMessage();
  QVERIFY(w.statusBar()->currentMessage().startsWith("> User: tester"));
}

void tst_mainwin::undefinedUserIsSaidOnce() {
  qunsetenv("USER");
  t_modalDriver driver;
  {
    t_mainwin w(QString(), false);
    for (int width = 700; width <= 760; width += 20) w.resize(width, 500);
    QCoreApplication::processEvents();
    QVERIFY(w.statusBar()->currentMessage().startsWith("> User: ${USER}  Campaign: "));
  }
  QCOMPARE(driver.texts(), QStringList{"System Variable not Defined:\n$USER"});
  qputenv("USER", "tester");
}

// The main road.

void tst_mainwin::mainRoad() {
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
  QCOMPARE(windows.at(0)->fileName(), w.outputFile());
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

void tst_mainwin::startFileReturnsAfterEachRunUntilCancelled() {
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

void tst_mainwin::saveQuestion_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("saved");
  QTest::addColumn<bool>("switched");
  QTest::newRow("Yes") << int(QMessageBox::Yes) << true << true;
  QTest::newRow("No") << int(QMessageBox::No) << false << true;
  QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << false;
}

void tst_mainwin::saveQuestion() {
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

void tst_mainwin::runActsOnTheFilesOwnCommand() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  // The processing-run start, cancelled at the save question.
  answer(driver, QMessageBox::Cancel);
  w.slotMenu(119);
  QCOMPARE(w.currentId(), 119);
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

void tst_mainwin::failedWriteKeepsTheFileAndRunsNothing() {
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

void tst_mainwin::redrawKeepsWhatWasTyped() {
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

void tst_mainwin::campaignChoice() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  widgetOf<QLineEdit>(w.canvas(), "TITLE")->setText("Kept over the campaign change");
  QStringList offered;
  QString title;
  QString preselected;
  driver.then([&](QWidget* dialog) {
    auto* sel = qobject_cast<t_seldial*>(dialog);
    if (!sel) return static_cast<QDialog*>(dialog)->reject();
    for (int i = 0; i < sel->list()->count(); ++i) offered.append(sel->list()->item(i)->text());
    title = sel->windowTitle();
    if (QListWidgetItem* item = sel->list()->selectedItems().value(0)) preselected = item->text();
    sel->list()->clearSelection();
    sel->list()->item(sel->list()->count() - 1)->setSelected(true);
    sel->okButton()->click();
  });
  w.slotMenu(10);
  QCOMPARE(title, QStringLiteral("CAMPAIGN"));
  QCOMPARE(offered, (QStringList{"${MENU_SCRATCH}/CAMPAIGN/DEMO", "${MENU_SCRATCH}/CAMPAIGN/TRIAL"}));
  QCOMPARE(preselected, QStringLiteral("${MENU_SCRATCH}/CAMPAIGN/DEMO"));
  QCOMPARE(g_initmenu.activeCampaign, QStringLiteral("${MENU_SCRATCH}/CAMPAIGN/TRIAL"));
  QVERIFY(readBytes(m_example->menuFile()).contains("ACTIVE_CAMPAIGN 1  \"${MENU_SCRATCH}/CAMPAIGN/TRIAL\""));
  QVERIFY(w.statusBar()->currentMessage().contains("Campaign: ${MENU_SCRATCH}/CAMPAIGN/TRIAL "));
  // The command in force is still the program's, and the panel shows
  // what was typed.
  QCOMPARE(w.currentId(), kSurvey);
  QCOMPARE(widgetOf<QLineEdit>(w.canvas(), "TITLE")->text(), QStringLiteral("Kept over the campaign change"));
  QVERIFY(driver.boxes.isEmpty());
}

void tst_mainwin::campaignListLock() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString list = m_example->inPan("MENU_CMP.INP");
  const QString lock = list + "_lk";

  // Opened: locked while it is edited.
  w.slotMenu(9);
  QCOMPARE(fileName(w), list);
  QVERIFY(QFile::exists(lock));
  // A command that empties the queue and opens nothing (the dialog is
  // cancelled) leaves the list current with an empty queue.
  w.slotMenu(10);
  QVERIFY(w.queue().isEmpty());
  QCOMPARE(fileName(w), list);
  // Every command reads the menu files again; the configuration's copy of
  // the list gives no lock back.
  QVERIFY(QFile::exists(lock));
  QVERIFY(holdsLock(list));
  // Saved: the lock goes with the file, whatever the queue holds.
  QCOMPARE(w.slotSavePanels(), 1);
  QVERIFY(!QFile::exists(lock));
  QVERIFY(!holdsLock(list));

  // Not opened because the user went on with another file: no lock stays.
  w.slotMenu(kSurvey);
  answer(driver, QMessageBox::Cancel);
  w.slotMenu(9);
  QCOMPARE(fileName(w), m_example->inPan("SURVEY.INP"));
  QVERIFY(!QFile::exists(lock));
  answer(driver, QMessageBox::No);
  w.slotCancel();

  // A save that fails keeps the lock with the open file.
  w.slotMenu(9);
  QVERIFY(QFile::exists(lock));
  QVERIFY(QFile::remove(list));
  QVERIFY(QDir().mkdir(list));
  QCOMPARE(w.slotSavePanels(), 0);
  QVERIFY(QFile::exists(lock));
  QVERIFY(QDir().rmdir(list));
  QCOMPARE(w.slotSavePanels(), 1);
  QVERIFY(!QFile::exists(lock));
  QVERIFY(readBytes(list).contains("CAMPAIGN -1 1"));

  // Held by another process: the lock message, and nothing opens.
  QVERIFY(writeBytes(lock, "1\n"));
  driver.boxes.clear();
  w.slotMenu(9);
  QVERIFY(!w.currentFile());
  QCOMPARE(driver.texts(), QStringList{"lockFile: file\n" + list + "\ncannot be locked"});
  QVERIFY(QFile::exists(lock));
}

void tst_mainwin::campaignListChosenAgainComesForward() {
  t_mainwin w(QString(), false);
  w.show();
  t_modalDriver driver;
  const QString list = m_example->inPan("MENU_CMP.INP");
  w.slotMenu(9);
  const t_inpfile* file = w.currentFile();
  const t_canvas* canvas = w.canvas();
  QVERIFY(file && canvas);
  auto* table = widgetOf<t_uniline>(canvas, "CAMPAIGN");
  QVERIFY(table);
  table->item(0, 0)->setText("${MENU_SCRATCH}/CAMPAIGN/TYPED");

  QWidget other;
  other.show();
  other.activateWindow();
  QTRY_COMPARE(QApplication::activeWindow(), &other);

  // Chosen again while it is open: no lock message, the same editor with
  // what was typed, in front.
  w.slotMenu(9);
  QCOMPARE(driver.texts(), QStringList());
  QCOMPARE(w.currentFile(), file);
  QCOMPARE(w.canvas(), canvas);
  QCOMPARE(table->item(0, 0)->text(), QString("${MENU_SCRATCH}/CAMPAIGN/TYPED"));
  QTRY_COMPARE(QApplication::activeWindow(), &w);
  QVERIFY(holdsLock(list));

  // It still saves, and gives its lock back then.
  QCOMPARE(w.slotSavePanels(), 1);
  QVERIFY(!holdsLock(list));
  QVERIFY(readBytes(list).contains("CAMPAIGN/TYPED"));
  QCOMPARE(driver.texts(), QStringList());
}

void tst_mainwin::sessionTable() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(12);
  const QString table = m_example->campaign + "/STA/SESSIONS.SES";
  QCOMPARE(fileName(w), table);
  QVERIFY(!w.actionRun()->isEnabled());
  auto* rows = widgetOf<t_uniline>(w.canvas(), "LIST_OF_SESSIONS");
  QVERIFY(rows);
  rows->item(0, 0)->setText("???1");
  QCOMPARE(w.slotSavePanels(), 1);
  QVERIFY2(readBytes(table).contains("???1"), readBytes(table).constData());
  // The saved table is the one in force.
  // The saved table is the one in force (the current session, not in it,
  // is added after it by the time variables).
  QCOMPARE(g_initmenu.sessionIds.value(0), QStringLiteral("???1"));
  // The current session is no longer in the table, and the status line says so.
  QCOMPARE(driver.texts(), QStringList{"Session 0010 not found in session table"});
}

void tst_mainwin::cancelAsksAboutRemainingFiles() {
  // Two files in the queue, through the single-file command.
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  QString directory;
  driver.then([&](QWidget* dialog) {
    if (auto* files = qobject_cast<QFileDialog*>(dialog)) directory = files->directory().absolutePath();
    static_cast<QDialog*>(dialog)->reject();
  });
  // Cancelled: nothing opens, and the command in force stays.
  w.slotMenu(115);
  QCOMPARE(directory, QDir(m_example->pan).absolutePath());
  QVERIFY(!w.currentFile());
  QCOMPARE(w.currentId(), -1);
  pickFiles(driver, {"ORBLIST.INP", "DAYSUM.INP"});
  w.slotMenu(115);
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

void tst_mainwin::missingFileOffersTheMasterCopy() {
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

void tst_mainwin::programStart_data() {
  QTest::addColumn<QString>("background");
  QTest::addColumn<QString>("useCpuFile");
  QTest::addColumn<QString>("cpuFile");
  QTest::addColumn<QString>("request");
  QTest::addColumn<QString>("call");
  QTest::addColumn<QString>("message");

  const QString in = "[${MENU_EXAMPLE}/GPSUSER/PAN/SURVEY.INP]";
  QTest::newRow("directly") << "0" << "0" << "CPU.INP" << "LOCAL" << "SURVEY 1 " + in << "";
  QTest::newRow("through a template") << "0" << "1" << "CPU.INP" << "LOCAL"
                                      << "SURVEY 3 " + in + " [--log] [${MENU_SCRATCH}/OUT/PROGRAM.LOG]" << "";
  QTest::newRow("through a group") << "0" << "1" << "CPU.INP" << "QUIET" << "SURVEY 1 " + in << "";
  QTest::newRow("background leaves the CPU file alone")
      << "1" << "1" << "NOCPU.INP" << "LOCAL" << "SURVEY 1 " + in << "";
  QTest::newRow("no CPU file") << "0" << "1" << "NOCPU.INP" << "LOCAL" << ""
                               << "Wrong CPU File: ${MENU_EXAMPLE}/GPSUSER/PAN/NOCPU.INP";
  QTest::newRow("no CPU fits") << "0" << "1" << "CPU.INP" << "ELSEWHERE" << ""
                               << "No free CPU for \"ELSEWHERE\" in CPU File ${MENU_EXAMPLE}/GPSUSER/PAN/"
                                  "CPU.INP:\nthe program has not been started";
}

void tst_mainwin::programStart() {
  QFETCH(QString, background);
  QFETCH(QString, useCpuFile);
  QFETCH(QString, cpuFile);
  QFETCH(QString, request);
  QFETCH(QString, call);
  QFETCH(QString, message);
  QVERIFY(writeBytes(m_example->inPan("CPU.INP"),
                     "LIST_OF_CPUS 2\n"
                     "  \"LOCAL\" \"<COMMAND> <ARGV> --log <LOG>\" \"FAST\" \"2\" \"\" \"\"\n"
                     "  \"OTHER\" \"<COMMAND> <ARGV>\" \"QUIET\" \"1\" \"\" \"\"\n"));
  QVERIFY(m_example->setValue("MENU_PGM.INP", "CMD_BACKGROUND", background));
  QVERIFY(m_example->setValue("MENU_PGM.INP", "CMD_USE_CPUFILE", useCpuFile));
  QVERIFY(m_example->setValue("MENU_PGM.INP", "CPU_FILE", "${MENU_EXAMPLE}/GPSUSER/PAN/" + cpuFile));
  QVERIFY(m_example->setValue("MENU_PGM.INP", "CMD_CPUNAME", request));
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

void tst_mainwin::argumentWithBlanksStaysWhole() {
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

void tst_mainwin::missingProgramRunsNothing() {
  QVERIFY(m_example->setValue("MENU_PGM.INP", "CMD_PATH", "${MENU_SCRATCH}/nowhere"));
  QVERIFY(m_example->load());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString errorFile = m_example->inOut("SURVEY.ERR");
  QVERIFY(writeBytes(errorFile, "from an earlier run\n"));
  w.slotMenu(kSurvey);
  w.slotRun();
  QCOMPARE(driver.texts(), QStringList{"Program not found: " + m_example->root + "/nowhere/SURVEY"});
  QVERIFY(m_example->programCalls().isEmpty());
  QCOMPARE(readBytes(errorFile), QByteArray("from an earlier run\n"));
}

void tst_mainwin::templateWords_data() {
  QTest::addColumn<QString>("commandTemplate");
  QTest::addColumn<QStringList>("words");
  QTest::newRow("program and input") << "<COMMAND> <ARGV>" << QStringList{"/a b/PROG", "/c d/X.INP"};
  QTest::newRow("runs of blanks") << "  nice   -n 10  <COMMAND>   <ARGV> "
                                  << QStringList{"nice", "-n", "10", "/a b/PROG", "/c d/X.INP"};
  QTest::newRow("log inside a word") << "<COMMAND> --log=<LOG> <ARGV>"
                                     << QStringList{"/a b/PROG", "--log=/l g/LOG", "/c d/X.INP"};
  QTest::newRow("quoted part") << "\"run it\" <COMMAND> <ARGV>"
                               << QStringList{"run it", "/a b/PROG", "/c d/X.INP"};
  QTest::newRow("empty") << "" << QStringList();
}

void tst_mainwin::templateWords() {
  QFETCH(QString, commandTemplate);
  QTEST(commandFromTemplate(commandTemplate, "/a b/PROG", "/c d/X.INP", "/l g/LOG"), "words");
}

// The template's own variables are expanded in its words; the names put in
// are expanded already and stay as they are, "$H" and all.
void tst_mainwin::templateWordsAreExpandedOnce() {
  qputenv("MENU_TST_RUNNER", "/opt/run er");
  qputenv("H", "not this");
  QCOMPARE(commandFromTemplate("${MENU_TST_RUNNER} <COMMAND> <ARGV>", "/p$H/PROG", "/c$H/X.INP", ""),
           QStringList({"/opt/run er", "/p$H/PROG", "/c$H/X.INP"}));
  qunsetenv("MENU_TST_RUNNER");
  qunsetenv("H");
}

void tst_mainwin::processingRunStartsHaveTheirOwnFiles() {
  // The second instance is a stand-in that tells how it was called.
  g_initmenu.programPath = toolsDir() + "/programs/SURVEY";
  const QString scr = m_example->root + "/SCR/";
  QCOMPARE(startVXM("${MENU_EXAMPLE}/GPSUSER/PAN/RUNVXM.INP"), 0);
  QCOMPARE(startVXM("${MENU_EXAMPLE}/GPSUSER/PAN/OTHER.INP"), 0);
  QTRY_COMPARE(m_example->programCalls().size(), 2);
  const QStringList modes = QDir(scr).entryList(QStringList{"MENUAUX.INP_VXM_*"}, QDir::Files);
  QCOMPARE(modes.size(), 2);
  QStringList runs;
  QStringList expected;
  for (const QString& mode : modes) {
    QVERIFY(!QFile::exists(scr + mode + "_lk"));
    const QString id = mode.mid(QStringLiteral("MENUAUX.INP_VXM_").size());
    const QString copy = m_example->menuFile() + "_VXM_" + id;
    QCOMPARE(readBytes(copy), readBytes(m_example->menuFile()));
    const QByteArray text = readBytes(scr + mode);
    QVERIFY(text.contains("MODUS 1  \"INTERACTIVE\""));
    runs.append(QString::fromLatin1(text.mid(text.indexOf("RUN_VXM"))).trimmed());
    expected.append("SURVEY 2 [" + copy + "] [" + scr + mode + "]");
  }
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
  w.slotMenu(119);
  QCOMPARE(fileName(w), m_example->inPan("RUNVXM.INP"));
  QVERIFY(w.actionRun()->isEnabled());
  w.slotRun();
  QTRY_COMPARE(m_example->programCalls().size(), 3);
  QCOMPARE(QDir(scr).entryList(QStringList{"MENUAUX.INP_VXM_*"}, QDir::Files).size(), 3);
  QVERIFY(readBytes(m_example->inPan("RUNVXM.INP")).contains("SYSOUT 1  \"${MENU_SCRATCH}/CAMPAIGN/DEMO/OUT/RUNVXM.L00\""));
  QVERIFY(w.actionRerun()->isEnabled());
  QVERIFY(driver.boxes.isEmpty());
  g_initmenu.programPath.clear();
}

void tst_mainwin::cpuFileReset() {
  const QString cpu = m_example->inPan("CPU_LOCAL.INP");
  const QString locks = m_example->root + "/SCR/CPU_CPU_LOCAL";
  QVERIFY(writeBytes(locks + "/LOCAL.4711_AB", QByteArray()));
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  pickFiles(driver, {cpu});
  w.slotMenu(113);
  QCOMPARE(driver.texts(), QStringList{"CPU File " + cpu + " has been reset"});
  QCOMPARE(QDir(locks).entryList(QDir::Files), QStringList());
  QCOMPARE(w.currentId(), -1);

  // The CPU file itself opens as a form.
  pickFiles(driver, {cpu});
  w.slotMenu(112);
  QCOMPARE(fileName(w), cpu);
  auto* rows = widgetOf<t_uniline>(w.canvas(), "LIST_OF_CPUS");
  QVERIFY(rows);
  QCOMPARE(rows->item(0, 1)->text(), QStringLiteral("<COMMAND> <ARGV>"));
  QCOMPARE(w.slotSavePanels(), 1);
  QVERIFY(readBytes(cpu).contains("  \"LOCAL\" \"<COMMAND> <ARGV>\" \"LOCAL\" \"2\" \"\" \"600\"\n"));
}

// The end.

void tst_mainwin::closeAsksOnceAndRemovesLocks_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("closed");
  QTest::addColumn<bool>("throughTheFrame");
  QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << false;
  QTest::newRow("No") << int(QMessageBox::No) << true << false;
  QTest::newRow("Yes") << int(QMessageBox::Yes) << true << false;
  QTest::newRow("frame, Cancel") << int(QMessageBox::Cancel) << false << true;
  QTest::newRow("frame, No") << int(QMessageBox::No) << true << true;
}

void tst_mainwin::closeAsksOnceAndRemovesLocks() {
  QFETCH(int, answer);
  QFETCH(bool, closed);
  QFETCH(bool, throughTheFrame);
  auto w = std::make_unique<t_mainwin>(QString(), false);
  t_modalDriver driver;
  w->slotMenu(kSurvey);
  const QString held = m_example->root + "/HELD";
  QVERIFY(lockFile(held, 1, 0.0));
  mainwinutil::answer(driver, QMessageBox::StandardButton(answer));
  if (throughTheFrame) {
    static_cast<QWidget*>(w.get())->close();
  } else {
    QCOMPARE(w->close(), closed);
  }
  QCOMPARE(driver.texts(), QStringList{"Previous input file not saved. Save it now?"});
  QCOMPARE(w->isVisible(), !closed);
  QCOMPARE(QFile::exists(held + "_lk"), !closed);
  QCOMPARE(w->currentFile() != nullptr, !closed);
  QCOMPARE(readBytes(m_example->inPan("SURVEY.INP")).contains("SURVEY.L00"), answer == QMessageBox::Yes);
  unlockFile(held);
}

void tst_mainwin::sizeIsStoredWhenResizingEnds() {
  t_mainwin w(QString(), false);
  const QString menu = m_example->menuFile();
  const QByteArray before = readBytes(menu);
  for (int width = 700; width <= 800; width += 20) {
    w.resize(width, 555);
    QResizeEvent event(QSize(width, 555), w.size());
    QApplication::sendEvent(&w, &event);
  }
  // Still resizing: nothing written yet.
  QVERIFY(w.sizeTimer()->isActive());
  QCOMPARE(readBytes(menu), before);
  QTRY_VERIFY(!w.sizeTimer()->isActive());
  const QByteArray after = readBytes(menu);
  QVERIFY(after.contains("MAIN_WIDTH 1  \"800\""));
  QVERIFY(after.contains("MAIN_HEIGHT 1  \"555\""));

  // A size stored already writes nothing.
  const QDateTime stamp = QFileInfo(menu).lastModified();
  QResizeEvent same(w.size(), w.size());
  QApplication::sendEvent(&w, &same);
  QTRY_VERIFY(!w.sizeTimer()->isActive());
  QCOMPARE(QFileInfo(menu).lastModified(), stamp);

  // A resize not yet at rest is stored when the window closes.
  w.resize(640, 480);
  QResizeEvent last(QSize(640, 480), QSize(800, 555));
  QApplication::sendEvent(&w, &last);
  QVERIFY(w.close());
  QVERIFY(readBytes(menu).contains("MAIN_WIDTH 1  \"640\""));
}

void tst_mainwin::closingTheWindowEndsTheProgram() {
  auto* w = new t_mainwin(QString(), false);
  // A help window without parent stays open.
  QPointer<t_textwin> help = t_textwin::open(nullptr, false, "PRIMARY", t_textwin::Help);
  QVERIFY(help);
  QVERIFY(help->isVisible());
  QTimer::singleShot(0, w, [w] { w->close(); });
  // Should the window not end the loop, this ends it with another code.
  QTimer guard;
  guard.setSingleShot(true);
  connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
  guard.start(20000);
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(!w->isVisible());
  delete w;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete help.data();
}

void tst_mainwin::windowFormOpensTheStartFile() {
  t_windowStart start;
  start.startFile = m_example->inPan("ORBLIST.INP");
  QString seen;
  bool runnable = false;
  int batchMode = -1;
  t_modalDriver driver;
  answer(driver, QMessageBox::No);
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* w = qobject_cast<t_mainwin*>(top)) {
        seen = fileName(*w);
        runnable = w->actionRun()->isEnabled();
        batchMode = g_initmenu.batchMode;
        w->close();
      }
    }
  });
  // Messages are warning lines while the window is built, boxes after.
  g_initmenu.batchMode = 1;
  QCOMPARE(mainWindowForm(start), 0);
  QCOMPARE(seen, start.startFile);
  QVERIFY(runnable);
  QCOMPARE(batchMode, 0);
  QCOMPARE(driver.pending(), 0);
  // The window form leaves no window behind.
  QVERIFY(!std::any_of(QApplication::topLevelWidgets().cbegin(), QApplication::topLevelWidgets().cend(),
                       [](QWidget* top) { return qobject_cast<t_mainwin*>(top) != nullptr; }));
}

QTEST_MAIN(tst_mainwin)
#include "tst_mainwin.moc"
