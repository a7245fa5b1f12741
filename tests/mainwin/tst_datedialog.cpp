// The main window's date dialog on the example installation, from open to
// close, and the day steps with and without it.

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QScrollBar>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuid.h"
#include "core/panel.h"
#include "mainwin/mainwin.h"
#include "mainwinfixture.h"
#include "mainwinutil.h"
#include "panels/canvas.h"
#include "panels/datedial.h"
#include "panels/textwin.h"
#include "panels/selwin.h"
#include "panels/uniline.h"

using namespace mainwinutil;
using namespace mainwinfixture;

namespace {

// Counts the top-level widgets that are date dialogs, shown or hidden, so a test can tell that a
// closed dialog was really deleted and that a repeated command did not make a second one.
int dateDialogs() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<t_datedial*>(w) ? 1 : 0;
  return n;
}

}  // namespace

class tst_datedialog : public t_exampleTests {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 public:
  tst_datedialog() : t_exampleTests(FreshFonts) {}

 private Q_SLOTS:
  void dateDialogLifecycle_data();
  void dateDialogLifecycle();
  void dateDialogIsOneAtATime();
  void dateDialogHelpPage();
  void dateDialogOutlivesAMenuReload();
  void dayStepsWithoutTheDialog_data();
  void dayStepsWithoutTheDialog();
  void dayStepsGoThroughTheOpenDialog();
};

// The date dialog.

void tst_datedialog::dateDialogLifecycle_data() {
  // Each row names how the dialog is ended and whether the typed date must take effect; only OK
  // and Set apply it, while Cancel and closing through the frame leave the date as it was.
  QTest::addColumn<QString>("end");
  QTest::addColumn<bool>("applied");
  QTest::newRow("Cancel") << "Cancel" << false;
  QTest::newRow("OK") << "OK" << true;
  QTest::newRow("the window frame") << "frame" << false;
  QTest::newRow("Set, then the frame") << "Set" << true;
}

void tst_datedialog::dateDialogLifecycle() {
  QFETCH(QString, end);
  QFETCH(bool, applied);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  QVERIFY(w.currentFile());
  // The date command returns 0 and opens a dialog that the window keeps until it is closed.
  QCOMPARE(w.slotMenu(menuid::SessionDate), 0);
  QPointer<t_datedial> d = w.dateDialog();
  QVERIFY(d);
  QVERIFY(d->isVisible());
  // With no parent the dialog is its own top-level window, which is where dateDialogs looks for
  // it.
  QVERIFY(!d->parentWidget());
  // A show-only command: the survey stays the command in force.
  QCOMPARE(w.currentId(), kSurvey);
  // The year-month-day input is chosen first so the typed text is read in that form.
  d->selectButton(t_datedial::Ymd)->click();
  d->input(t_datedial::Ymd)->clear();
  QTest::keyClicks(d->input(t_datedial::Ymd), "2012 12 17");
  t_canvas* before = w.canvas();
  if (end == "Cancel") {
    d->cancelButton()->click();
  } else if (end == "OK") {
    d->okButton()->click();
  } else if (end == "Set") {
    d->setButton()->click();
    // Set applies the date but keeps the dialog, so the window still holds it until the frame
    // closes it.
    QVERIFY(w.dateDialog());
    d->close();
  } else {
    d->close();
  }
  // Let go at once, but deleted only after its own close handling.
  QVERIFY(!w.dateDialog());
  // The dialog is removed with deleteLater: the pointer is still valid here and becomes null only
  // once deferred deletions run.
  QVERIFY(d);
  flushDeletes();
  QVERIFY(!d);
  QCOMPARE(dateDialogs(), 0);
  // 56278 is the Modified Julian Date of 2012 12 17, the typed date; 60310 is the example's own
  // date, which the day-step test below shows as 2024 1 1, since two steps forward to 60312
  // display "2024 1 3".
  QCOMPARE(g_initmenu.modJulDate, applied ? 56278.0 : 60310.0);
  QCOMPARE(menuValue(menu(), "MODJULDATE").toDouble(), applied ? 56278.0 : 60310.0);
  // Applied: the status line and the panel show the new date.
  QCOMPARE(w.statusBar()->currentMessage().contains("$Y+0=2012"), applied);
  // The panel is rebuilt, giving a new canvas, only when the date was applied.
  QCOMPARE(w.canvas() != before, applied);
  QVERIFY(driver.boxes.isEmpty());
  // And a new dialog opens afterwards.
  w.slotMenu(menuid::SessionDate);
  QVERIFY(w.dateDialog());
}

void tst_datedialog::dateDialogIsOneAtATime() {
  t_mainwin w(QString(), false);
  w.slotMenu(menuid::SessionDate);
  t_datedial* first = w.dateDialog();
  // Choosing the command again while the dialog is open gives back the same dialog rather than a
  // second one.
  w.slotMenu(menuid::SessionDate);
  QCOMPARE(w.dateDialog(), first);
  QCOMPARE(dateDialogs(), 1);
}

void tst_datedialog::dateDialogHelpPage() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(menuid::SessionDate);
  w.dateDialog()->helpButton()->click();
  const QList<t_textwin*> windows = helpWindows();
  QCOMPARE(windows.size(), 1);
  QCOMPARE(windows.first()->workingName(), m_example->example + "/HLP/SETDATE.HLP");
  QVERIFY(!windows.first()->isModal());
  QVERIFY(windows.first()->browser()->toPlainText().contains("Modified Julian Date"));
  QVERIFY(driver.boxes.isEmpty());
}

void tst_datedialog::dateDialogOutlivesAMenuReload() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(menuid::SessionDate);
  QPointer<t_datedial> d = w.dateDialog();
  // Commands re-read the menu files while the dialog stays open.
  w.slotMenu(menuid::SessionDate);
  // Another command in between re-reads the menu files; the session table and job id typed
  // afterwards must still reach both the configuration and the menu file on OK.
  w.slotMenu(menuid::SelectCampaign);
  const QString table = m_example->campaign + "/STA/OTHER.SES";
  QVERIFY(d->sessionTableField());
  d->sessionTableField()->setText(table);
  d->jobIdInput()->setText("J7");
  d->okButton()->click();
  flushDeletes();
  QVERIFY(!d);
  QCOMPARE(g_initmenu.keyValue("SESSION_TABLE"), table);
  QCOMPARE(menuValue(menu(), "SESSION_TABLE"), table.toLatin1());
  QCOMPARE(menuValue(menu(), "JOB_ID"), QByteArray("J7"));
}

void tst_datedialog::dayStepsWithoutTheDialog_data() {
  QTest::addColumn<bool>("forward");
  QTest::addColumn<bool>("withFile");
  QTest::addColumn<double>("mjd");
  QTest::addColumn<QString>("session");
  // Rows give the expected date and the session id shown as $S+0 on the status line; one step back
  // from 60310 crosses into the previous year, so the session becomes 3650 instead of 0020.
  QTest::newRow("+Day") << true << false << 60311.0 << "0020";
  QTest::newRow("-Day across the year end") << false << false << 60309.0 << "3650";
  QTest::newRow("+Day with a file open") << true << true << 60311.0 << "0020";
}

void tst_datedialog::dayStepsWithoutTheDialog() {
  QFETCH(bool, forward);
  QFETCH(bool, withFile);
  QFETCH(double, mjd);
  QFETCH(QString, session);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  if (withFile) w.slotMenu(kSurvey);
  // Remembered so the check below can tell whether the panel was rebuilt, which happens only when
  // a file is open.
  t_canvas* before = w.canvas();
  (forward ? w.actionPlusDay() : w.actionMinusDay())->trigger();
  QCOMPARE(g_initmenu.modJulDate, mjd);
  QCOMPARE(menuValue(menu(), "MODJULDATE").toDouble(), mjd);
  QVERIFY2(w.statusBar()->currentMessage().contains("$S+0=" + session),
           qPrintable(w.statusBar()->currentMessage()));
  QCOMPARE(w.canvas() != before, withFile);
  // The dialog of the moment is gone, and none was shown.
  flushDeletes();
  // After deferred deletions have run, no date dialog remains as a top-level widget and the window
  // holds none.
  QCOMPARE(dateDialogs(), 0);
  QVERIFY(!w.dateDialog());
}

void tst_datedialog::dayStepsGoThroughTheOpenDialog() {
  t_mainwin w(QString(), false);
  w.slotMenu(menuid::SessionDate);
  t_datedial* d = w.dateDialog();
  // With the dialog open, the steps change the date shown in it as well as the date in force:
  // 60310 plus two days is 60312, "2024 1 3", and one step back gives "2024 1 2".
  w.actionPlusDay()->trigger();
  w.actionPlusDay()->trigger();
  QCOMPARE(d->input(t_datedial::Ymd)->text(), QStringLiteral("2024 1 3"));
  QCOMPARE(g_initmenu.modJulDate, 60312.0);
  w.actionMinusDay()->trigger();
  QCOMPARE(d->input(t_datedial::Ymd)->text(), QStringLiteral("2024 1 2"));
  QVERIFY(w.statusBar()->currentMessage().contains("$S+0=0020"));
  // The open dialog survives the steps and stays the window's dialog.
  QCOMPARE(w.dateDialog(), d);
}

// QTEST_MAIN calls initMain before it constructs the application, so the widget layer is in place
// before any window is made.
QTEST_MAIN(tst_datedialog)
#include "tst_datedialog.moc"
