// The main window's menus on the example installation: the ids their items
// send, the menu titles and the user menu with its program names.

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

}  // namespace

class tst_menus : public t_exampleTests {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void everyMenuItemSendsItsId();
  void menuBarTitles();
  void userMenuNamesTheUserPrograms();
  void savingProgramNamesRelabelsTheUserMenu();
};

void tst_menus::everyMenuItemSendsItsId() {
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
  // The generic commands and the suite's programs (ids 24 to 106 beside the
  // observation files' commands); the plot, the process control files and
  // program 64 have no item.
  using namespace menuid;
  QSet<int> expected;
  // By menu: Configure, Campaign, its station files, Service, VXM, Help.
  for (const QList<int>& group : QList<QList<int>>{
           {SessionDate, MenuVariables, ProgramNames, PathsAndExtensions, ChangeGeneralOptions,
            UpdateInputFiles, MenuFont, PanelFont, BrowserFont, BackgroundColor, ButtonColor,
            ResetLayout},
           {SelectCampaign, CampaignList, NewCampaign, SessionTable},
           {StationCoordinates, StationVelocities, StationEccentricities, StationInformation,
            StationSelectionList, StationSigmas, ObservationSigmaFactors, AbbreviationTable,
            BaselineDefinitions, ClusterDefinitions, TectonicPlates},
           {ObservationHeader, ObservationData, ProgramOutput, ErrorMessage},
           {PcfEdit, PcfInputFiles, SingleInputFile, CpuFileEdit, CpuFileReset, StartProcessing},
           {HelpGeneral, HelpReadme, HelpContext, About}}) {
    for (int id : group) expected.insert(id);
  }
  for (int id = FirstUserProgram; id <= LastUserProgram; ++id) expected.insert(id);
  for (int id = 24; id <= 106; ++id) {
    if (id != ObservationHeader && id != ObservationData && id != 64 && id != Plot)
      expected.insert(id);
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

void tst_menus::menuBarTitles() {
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

void tst_menus::userMenuNamesTheUserPrograms() {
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
  QCOMPARE(w.currentId(), menuid::FirstUserProgram);
  QVERIFY(w.actionRun()->isEnabled());
  w.slotRun();
  QCOMPARE(m_example->programCalls().value(0), "DAYSUM 1 [" + m_example->inPan("DAYSUM.INP") + "]");
  QVERIFY(driver.boxes.isEmpty());
}

void tst_menus::savingProgramNamesRelabelsTheUserMenu() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(menuid::ProgramNames);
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

QTEST_MAIN(tst_menus)
#include "tst_menus.moc"
