// The main window on the example installation, as it is built and as it
// ends: geometry and palette, tool bar, the status line, the close question
// with its locks, the stored size and the window form.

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

// The tests build the main window on the example installation. They end with the ones that end the
// program or run it through the window form.
class tst_mainwin : public t_exampleTests {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void geometryAndPalette_data();
  void geometryAndPalette();
  void toolBarWithoutAndWithAFile();
  void statusLine();
  void statusLineComesBackAfterOtherMessages();
  void undefinedUserIsSaidOnce();
  // Before the tests that end the program: after its end no modal box
  // runs in this process.
  void startFileBackupIsMadeBeforeItIsNeeded_data();
  void startFileBackupIsMadeBeforeItIsNeeded();
  void closeAsksOnceAndRemovesLocks_data();
  void closeAsksOnceAndRemovesLocks();
  void sizeIsStoredWhenResizingEnds();
  void closingTheWindowEndsTheProgram();
  void windowFormOpensTheStartFile();
  void auxiliaryFieldSettlesBeforeAnyAction_data();
  void auxiliaryFieldSettlesBeforeAnyAction();
};

// Construction.

void tst_mainwin::geometryAndPalette_data() {
  // The width, height and palette are written as strings into MENU.INP. The size and the active
  // Button and Window colours are what the window must show.
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<QString>("palette");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QColor>("button");
  QTest::addColumn<QColor>("window");

  QTest::newRow("stored") << "900" << "620" << "10 20 30 40 50 60" << QSize(900, 620)
                          << QColor(10, 20, 30) << QColor(40, 50, 60);
  // A height of 0 is not used. The window falls back to 750x500 as a whole, even though the width
  // 900 is valid.
  QTest::newRow("height 0") << "900" << "0" << "10 20 30 40 50 60" << QSize(750, 500)
                            << QColor(10, 20, 30) << QColor(40, 50, 60);
  // A width that is not a number also falls back to 750x500.
  QTest::newRow("width no number") << "wide" << "600" << "10 20 30 40 50 60" << QSize(750, 500)
                                   << QColor(10, 20, 30) << QColor(40, 50, 60);
  // A palette without exactly six numbers is ignored in full, as the seven-number row also shows:
  // both colours fall back to grey 192.
  QTest::newRow("five colour numbers") << "800" << "600" << "1 2 3 4 5" << QSize(800, 600)
                                       << QColor(192, 192, 192) << QColor(192, 192, 192);
  // The row expects each component clamped to 0..255 and a non-number read as 0. The values 300,
  // -1 and 7 give Button (255, 0, 7), and 256, 128 and "x" give Window (255, 128, 0).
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
  // The window is placed at (20, 20) whatever the stored size.
  QCOMPARE(w.geometry().topLeft(), QPoint(20, 20));
  QTEST(QApplication::palette().color(QPalette::Active, QPalette::Button), "button");
  QTEST(QApplication::palette().color(QPalette::Active, QPalette::Window), "window");
}

void tst_mainwin::toolBarWithoutAndWithAFile() {
  t_mainwin w(QString(), false);
  // A "^" marks the letter of the button's key. The keys list gives each button's Ctrl shortcut in
  // the same order.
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
  // Only the buttons are counted here, because separators are actions too.
  QCOMPARE(buttons.size(), texts.size());
  // Each button is followed by a separator.
  QCOMPARE(w.toolBar()->actions().size(), 2 * texts.size());
  // Button i sits at action 2*i, with its separator at 2*i+1. Indexes 9 and 10 are +Day and -Day,
  // the only ones enabled without a file.
  for (int i = 0; i < texts.size(); ++i) {
    QCOMPARE(buttons.at(i)->text(), texts.at(i));
    QCOMPARE(buttons.at(i)->shortcut(), keys.at(i));
    QVERIFY(w.toolBar()->actions().at(2 * i + 1)->isSeparator());
    // Without a file only the date steps can be pressed.
    QCOMPARE(buttons.at(i)->isEnabled(), i >= 9);
  }
  QCOMPARE(w.toolBar()->parentWidget(), &w);
  // The tool bar belongs to the window and sits in its bottom area.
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
  // Cancelling an unsaved file asks whether to save it. The No queued above closes the file
  // without saving.
  w.slotCancel();
  QVERIFY(!w.currentFile());
  // Paths and extensions opens MENU_EXT.INP, a menu file, for which Run stays disabled.
  w.slotMenu(menuid::PathsAndExtensions);
  QVERIFY(fileName(w).endsWith("MENU_EXT.INP"));
  QVERIFY(!w.actionRun()->isEnabled());
  QCOMPARE(driver.pending(), 0);
}


// Status line.

void tst_mainwin::statusLine() {
  t_mainwin w(QString(), false);
  // This part of the status line does not depend on the file. The user name comes from the USER
  // variable that undefinedUserIsSaidOnce sets back to tester.
  const QString fixed = QStringLiteral(
      "> User: tester  Campaign: ${MENU_SCRATCH}/CAMPAIGN/DEMO   $Y+0=2024  $S+0=0010");
  QCOMPARE(w.statusBar()->currentMessage(), fixed);

  // A JOB_ID makes the window open the job's own copy of the input, with the suffix _AB, and adds
  // "$J=AB" to the status line.
  QVERIFY(m_example->setValue("MENU.INP", "JOB_ID", "AB"));
  QVERIFY(m_example->load());
  t_modalDriver driver;
  answer(driver, QMessageBox::Yes);  // the job's own copy of the input file
  w.slotMenu(kSurvey);
  QVERIFY(fileName(w).endsWith("/SURVEY.INP_AB"));
  const QString name = fileName(w);
  const QString withFile = w.statusBar()->currentMessage();
  QVERIFY2(withFile.startsWith(fixed + "  $J=AB   File: "), qPrintable(withFile));
  // Only the text after the "File: " label is taken. Since it must end the full name, any cut is
  // made from the left.
  const QString shown = withFile.mid((fixed + "  $J=AB   File: ").size());
  QVERIFY(!shown.isEmpty());
  QVERIFY(name.endsWith(shown));

  // Too long for the line: cut at its left end.
  w.resize(500, 400);
  // At 500 pixels wide the name no longer fits, so it is shortened but still ends the full name.
  const QString cut = w.statusBar()->currentMessage().mid((fixed + "  $J=AB   File: ").size());
  QVERIFY(name.endsWith(cut));
  QVERIFY(cut.size() < name.size());
  // No room at all: no name, but the label.
  w.resize(200, 400);
  // At 200 pixels nothing of the name fits, and the line ends with the label alone.
  QVERIFY(w.statusBar()->currentMessage().endsWith("   File: "));
}

void tst_mainwin::statusLineComesBackAfterOtherMessages() {
  t_mainwin w(QString(), false);
  // Another message, such as a widget's tip, does not stay on the line. The fixed status text is
  // shown again at once, and again after clearMessage.
  w.statusBar()->showMessage(QStringLiteral("A tip of a widget"));
  QVERIFY(w.statusBar()->currentMessage().startsWith("> User: tester"));
  w.statusBar()->clearMessage();
  QVERIFY(w.statusBar()->currentMessage().startsWith("> User: tester"));
}

void tst_mainwin::undefinedUserIsSaidOnce() {
  // USER is unset before the window is built, so "${USER}" stays unexpanded in the status line.
  qunsetenv("USER");
  t_modalDriver driver;
  {
    t_mainwin w(QString(), false);
    // Several resizes rebuild the status line. The message about the variable must still appear
    // only once.
    for (int width = 700; width <= 760; width += 20) w.resize(width, 500);
    QCoreApplication::processEvents();
    QVERIFY(w.statusBar()->currentMessage().startsWith("> User: ${USER}  Campaign: "));
  }
  QCOMPARE(driver.texts(), QStringList{"System Variable not Defined:\n$USER"});
  // USER is set back because later tests compare against "User: tester".
  qputenv("USER", "tester");
}
// The end.

void tst_mainwin::closeAsksOnceAndRemovesLocks_data() {
  // answer is the button given to the save question. closed is whether the window must end.
  // throughTheFrame closes through QWidget::close, as a click on the frame would.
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
  // The lock file for HELD must be gone exactly when the window closed. A Cancel leaves it in
  // place.
  QVERIFY(lockFile(held, 1, 0.0));
  mainwinutil::answer(driver, QMessageBox::StandardButton(answer));
  if (throughTheFrame) {
    // The cast calls QWidget::close, not t_mainwin's own close. The question then comes only from
    // the window's close event.
    static_cast<QWidget*>(w.get())->close();
  } else {
    QCOMPARE(w->close(), closed);
  }
  // However the window is closed, the save question is asked exactly once.
  QCOMPARE(driver.texts(), QStringList{"Previous input file not saved. Save it now?"});
  QCOMPARE(w->isVisible(), !closed);
  QCOMPARE(QFile::exists(held + "_lk"), !closed);
  QCOMPARE(w->currentFile() != nullptr, !closed);
  // Only the Yes answer writes the survey file, so only then does its text hold "SURVEY.L00".
  QCOMPARE(readBytes(m_example->inPan("SURVEY.INP")).contains("SURVEY.L00"), answer == QMessageBox::Yes);
  // Removes the lock a cancelled close left behind.
  unlockFile(held);
}

void tst_mainwin::sizeIsStoredWhenResizingEnds() {
  t_mainwin w(QString(), false);
  const QString menu = m_example->menuFile();
  const QByteArray before = readBytes(menu);
  // Each resize is followed by a sent resize event, which restarts the size timer. The last size
  // is 800x555, since the widths run from 700 to 800 in steps of 20.
  for (int width = 700; width <= 800; width += 20) {
    w.resize(width, 555);
    QResizeEvent event(QSize(width, 555), w.size());
    QApplication::sendEvent(&w, &event);
  }
  // Still resizing: nothing written yet.
  QVERIFY(w.sizeTimer()->isActive());
  // While the timer runs, the menu file is not written.
  QCOMPARE(readBytes(menu), before);
  QTRY_VERIFY_WITH_TIMEOUT(!w.sizeTimer()->isActive(), kWaitMs);
  const QByteArray after = readBytes(menu);
  // Once the timer stops, only the last size is found in the file.
  QVERIFY(after.contains("MAIN_WIDTH 1  \"800\""));
  QVERIFY(after.contains("MAIN_HEIGHT 1  \"555\""));

  // A size stored already writes nothing.
  const QDateTime stamp = QFileInfo(menu).lastModified();
  // A resize to the size already stored runs the timer again but leaves the file's modification
  // time unchanged.
  QResizeEvent same(w.size(), w.size());
  QApplication::sendEvent(&w, &same);
  QTRY_VERIFY_WITH_TIMEOUT(!w.sizeTimer()->isActive(), kWaitMs);
  QCOMPARE(QFileInfo(menu).lastModified(), stamp);

  // A resize not yet at rest is stored when the window closes.
  w.resize(640, 480);
  // This resize is still pending when close is called. Closing writes it at once, so 640 is found
  // without waiting for the timer.
  QResizeEvent last(QSize(640, 480), QSize(800, 555));
  QApplication::sendEvent(&w, &last);
  QVERIFY(w.close());
  QVERIFY(readBytes(menu).contains("MAIN_WIDTH 1  \"640\""));
}

void tst_mainwin::closingTheWindowEndsTheProgram() {
  // The window is made on the heap because the program's event loop must end while it exists. It
  // is deleted by hand only after exec returns.
  auto* w = new t_mainwin(QString(), false);
  // A help window without parent stays open.
  QPointer<t_textwin> help = t_textwin::open(nullptr, false, "PRIMARY", t_textwin::Help);
  QVERIFY(help);
  QVERIFY(help->isVisible());
  // The close is queued so that it runs inside the loop started by exec below.
  QTimer::singleShot(0, w, [w] { w->close(); });
  // Should the window not end the loop, this ends it with another code.
  QTimer guard;
  guard.setSingleShot(true);
  connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
  // If the window does not end the loop within 20 seconds, the guard ends it with code 3. The
  // comparison with 0 then fails instead of hanging the test.
  guard.start(20000);
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(!w->isVisible());
  delete w;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The help window has no parent, so nothing else deletes it.
  delete help.data();
}

void tst_mainwin::windowFormOpensTheStartFile() {
  // The window form is started with a start file, and it must open that file in the window it
  // builds.
  t_windowStart start;
  start.startFile = m_example->inPan("ORBLIST.INP");
  QString seen;
  bool runnable = false;
  int batchMode = -1;
  t_modalDriver driver;
  // No answers the save question when the queued close meets the open file.
  answer(driver, QMessageBox::No);
  // This runs inside mainWindowForm's own event loop. It records what the window shows and the
  // batch mode there, then closes the window, which ends the form.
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
  g_initmenu.batchMode = t_initmenu::kBatch;
  // Before the call the mode is kBatch. Finding kWindows inside the loop shows the form switched
  // to boxes once the window was built.
  QCOMPARE(mainWindowForm(start), 0);
  QCOMPARE(seen, start.startFile);
  QVERIFY(runnable);
  QCOMPARE(batchMode, t_initmenu::kWindows);
  QCOMPARE(driver.pending(), 0);
  // The window form leaves no window behind.
  QVERIFY(!std::any_of(QApplication::topLevelWidgets().cbegin(), QApplication::topLevelWidgets().cend(),
                       [](QWidget* top) { return qobject_cast<t_mainwin*>(top) != nullptr; }));
}

// A field whose value the auxiliary program computes: what follows from
// its value is shown at once, and what its keyword tells the keywords that
// follow it is done before the user's first action reads the form, or by
// itself once the window has been painted.
void tst_mainwin::auxiliaryFieldSettlesBeforeAnyAction_data() {
  QTest::addColumn<QString>("action");
  QTest::newRow("Next at once") << "next";
  QTest::newRow("Top at once") << "top";
  QTest::newRow("Save at once") << "save";
  QTest::newRow("no action") << "none";
}

void tst_mainwin::auxiliaryFieldSettlesBeforeAnyAction() {
  QFETCH(QString, action);
  const QString name = m_example->inPan("AUXFIELD.INP");
  QFile out(name);
  QVERIFY(out.open(QIODevice::WriteOnly));
  // COUNTED is computed by the MENUAUX program with the action COUNT from LIST. FOLLOW is active
  // only while COUNTED is 1, and AFTER depends on COUNTED. The first panel shows FOLLOW and
  // COUNTED, the second AFTER and LIST.
  out.write("LIST 1  \"B\"\n  ## widget = combobox; cards = A B C\n\n"
            "FOLLOW 1  \"x\"\n  ## widget = lineedit; activeif = COUNTED = 1\n\n"
            "COUNTED 1  \"0\"\n"
            "  ## widget = lineedit; menuaux = MENUAUX; action = COUNT; menuauxkeys = LIST\n\n"
            "AFTER 1  \"y\"\n  ## widget = lineedit; updateifchanged = COUNTED\n\n"
            "\n# BEGIN_PANEL ####################################################\n"
            "# FIRST                                                          #\n"
            "# Follow  > %%%% <  Counted > %%%% <                             # FOLLOW COUNTED\n"
            "# END_PANEL ######################################################\n"
            "\n# BEGIN_PANEL ####################################################\n"
            "# SECOND                                                         #\n"
            "# After   > %%%% <                                               # AFTER\n"
            "# List    > %%%%%%%% <                                           # LIST\n"
            "# END_PANEL ######################################################\n");
  out.close();

  t_modalDriver driver;
  t_mainwin w(name, false);
  QVERIFY(w.currentFile());
  t_keyword* counted = w.currentFile()->findKeyword("COUNTED");
  t_keyword* after = w.currentFile()->findKeyword("AFTER");
  // The first frame: the program's count, and the field it switches on.
  auto* countedEdit = widgetOf<QLineEdit>(w.canvas(), "COUNTED");
  auto* follow = widgetOf<QLineEdit>(w.canvas(), "FOLLOW");
  QVERIFY(countedEdit && follow);
  // The first frame already shows the computed "1" in COUNTED, with FOLLOW switched on by it.
  QCOMPARE(countedEdit->text(), QString("1"));
  QVERIFY(follow->isEnabled());

  if (action == "next") {
    w.slotNextPanel();
    // Next reaches the second panel without any box.
    QCOMPARE(panelIndex(w), 2);
  } else if (action == "top") {
    w.slotTopPanel();
    // Top leaves the window on the first panel.
    QCOMPARE(panelIndex(w), 1);
  } else if (action == "save") {
    // Saving at once closes the file and writes the computed "1" for COUNTED, not the "0" of the
    // file as written.
    QCOMPARE(w.slotSavePanels(), 1);
    QVERIFY(!w.currentFile());
    QVERIFY(readBytes(name).contains("COUNTED 1  \"1\""));
    QCOMPARE(driver.texts(), QStringList());
    return;
  } else {
    // With no action, the update to AFTER must happen by itself after the window is painted, so it
    // is waited for.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(after->updateState, t_keyword::DependencyChanged);
  }
  // Whatever the action, AFTER ends marked as changed by its dependency, COUNTED holds the single
  // value "1", and no box was shown.
  QCOMPARE(after->updateState, t_keyword::DependencyChanged);
  QCOMPARE(counted->lastValues, QStringList{"1"});
  QCOMPARE(driver.texts(), QStringList());
}

// The backup of the file the window opens with does not hold up the first
// frame, but it is there before anything could change or drop the file, and
// it holds the file as it was opened.
void tst_mainwin::startFileBackupIsMadeBeforeItIsNeeded_data() {
  // action is what follows straight after the window is built. auxiliary puts the MENUAUX
  // computation on COUNTED.
  QTest::addColumn<QString>("action");
  QTest::addColumn<bool>("auxiliary");
  // With the auxiliary program on the first panel the backup is made while
  // the program runs: it is there when the window is built.
  QTest::newRow("auxiliary program, nothing else") << "none" << true;
  // With no auxiliary program, the backup is waited for after the first paint.
  QTest::newRow("painted") << "paint" << false;
  QTest::newRow("saved at once") << "save" << false;
  QTest::newRow("saved at once, auxiliary program") << "save" << true;
  QTest::newRow("closed at once") << "close" << false;
  QTest::newRow("window gone at once") << "destroy" << false;
  QTest::newRow("another file opened at once") << "menu" << false;
  QTest::newRow("cancelled at once") << "cancel" << false;
}

void tst_mainwin::startFileBackupIsMadeBeforeItIsNeeded() {
  QFETCH(QString, action);
  QFETCH(bool, auxiliary);
  const QString name = m_example->inPan("OPENED.INP");
  const QString backup = m_example->inPan("OPENED.bck");
  // With auxiliary set, COUNTED gets its value from MENUAUX. Otherwise it is a plain line edit.
  const QByteArray counted =
      auxiliary
          ? QByteArray(
                "  ## widget = lineedit; menuaux = MENUAUX; action = COUNT; menuauxkeys = LIST\n")
          : QByteArray("  ## widget = lineedit\n");
  const QByteArray original =
      "LIST 1  \"B\"\n  ## widget = combobox; cards = A B C\n\n"
      "VALUE 1  \"first\"\n  ## widget = lineedit\n\n"
      "COUNTED 1  \"0\"\n" +
      counted +
      "\n# BEGIN_PANEL ####################################################\n"
      "# FIRST                                                          #\n"
      "# Value   > %%%%%%%% <  Counted > %%%% <                         # VALUE COUNTED\n"
      "# List    > %%%%%%%% <                                           # LIST\n"
      "# END_PANEL ######################################################\n";
  QVERIFY(writeBytes(name, original));
  // Any old backup is removed, so a backup found later was made by this window.
  QFile::remove(backup);

  auto w = std::make_unique<t_mainwin>(name, false);
  t_modalDriver driver;
  QVERIFY(w->currentFile());
  if (auxiliary) {
    // With the auxiliary program the backup is already there, holding the file as written, before
    // the event loop runs.
    QCOMPARE(readBytes(backup), original);
    QCOMPARE(widgetOf<QLineEdit>(w->canvas(), "COUNTED")->text(), QString("1"));
  }

  if (action == "paint") {
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTRY_COMPARE(readBytes(backup), original);
  } else if (action == "save") {
    widgetOf<QLineEdit>(w->canvas(), "VALUE")->setText("second");
    // The save changes VALUE in the file itself. The backup must still hold "first".
    QCOMPARE(w->slotSavePanels(), 1);
    QVERIFY(readBytes(name).contains("VALUE 1  \"second\""));
  } else if (action == "close") {
    answer(driver, QMessageBox::No);
    QVERIFY(w->close());
    QCOMPARE(driver.texts(), QStringList{"Previous input file not saved. Save it now?"});
  } else if (action == "destroy") {
    // The window is destroyed without any close question.
    w.reset();
  } else if (action == "menu") {
    answer(driver, QMessageBox::No);
    w->slotMenu(kSurvey);
    QCOMPARE(fileName(*w), m_example->inPan("SURVEY.INP"));
  } else if (action == "cancel") {
    answer(driver, QMessageBox::No);
    w->slotCancel();
    QVERIFY(!w->currentFile());
  }
  // Whatever the action, the backup holds the file's bytes as they were before the window opened
  // it.
  QCOMPARE(readBytes(backup), original);
  QCOMPARE(driver.pending(), 0);
}

QTEST_MAIN(tst_mainwin)
#include "tst_mainwin.moc"
