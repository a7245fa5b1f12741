// The main window's campaign commands on the example installation: the
// campaign choice, the campaign list with its lock, and the session table.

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

class tst_campaigncmds : public t_exampleTests {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void campaignChoice();
  void campaignListLock();
  void campaignListChosenAgainComesForward();
  void sessionTable();
};

void tst_campaigncmds::campaignChoice() {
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
  w.slotMenu(menuid::SelectCampaign);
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

void tst_campaigncmds::campaignListLock() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString list = m_example->inPan("MENU_CMP.INP");
  const QString lock = list + "_lk";

  // Opened: locked while it is edited.
  w.slotMenu(menuid::CampaignList);
  QCOMPARE(fileName(w), list);
  QVERIFY(QFile::exists(lock));
  // A command that empties the queue and opens nothing (the dialog is
  // cancelled) leaves the list current with an empty queue.
  w.slotMenu(menuid::SelectCampaign);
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
  w.slotMenu(menuid::CampaignList);
  QCOMPARE(fileName(w), m_example->inPan("SURVEY.INP"));
  QVERIFY(!QFile::exists(lock));
  answer(driver, QMessageBox::No);
  w.slotCancel();

  // A save that fails keeps the lock with the open file.
  w.slotMenu(menuid::CampaignList);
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
  w.slotMenu(menuid::CampaignList);
  QVERIFY(!w.currentFile());
  QCOMPARE(driver.texts(), QStringList{"lockFile: file\n" + list + "\ncannot be locked"});
  QVERIFY(QFile::exists(lock));
}

void tst_campaigncmds::campaignListChosenAgainComesForward() {
  t_mainwin w(QString(), false);
  w.show();
  t_modalDriver driver;
  const QString list = m_example->inPan("MENU_CMP.INP");
  w.slotMenu(menuid::CampaignList);
  const t_inpfile* file = w.currentFile();
  const t_canvas* canvas = w.canvas();
  QVERIFY(file && canvas);
  auto* table = widgetOf<t_uniline>(canvas, "CAMPAIGN");
  QVERIFY(table);
  table->item(0, 0)->setText("${MENU_SCRATCH}/CAMPAIGN/TYPED");

  QWidget other;
  other.show();
  other.activateWindow();
  QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &other, kWaitMs);

  // Chosen again while it is open: no lock message, the same editor with
  // what was typed, in front.
  w.slotMenu(menuid::CampaignList);
  QCOMPARE(driver.texts(), QStringList());
  QCOMPARE(w.currentFile(), file);
  QCOMPARE(w.canvas(), canvas);
  QCOMPARE(table->item(0, 0)->text(), QString("${MENU_SCRATCH}/CAMPAIGN/TYPED"));
  QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &w, kWaitMs);
  QVERIFY(holdsLock(list));

  // It still saves, and gives its lock back then.
  QCOMPARE(w.slotSavePanels(), 1);
  QVERIFY(!holdsLock(list));
  QVERIFY(readBytes(list).contains("CAMPAIGN/TYPED"));
  QCOMPARE(driver.texts(), QStringList());
}

void tst_campaigncmds::sessionTable() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(menuid::SessionTable);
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

QTEST_MAIN(tst_campaigncmds)
#include "tst_campaigncmds.moc"
