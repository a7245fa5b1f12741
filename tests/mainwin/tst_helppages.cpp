// The main window's help pages on the example installation, the about box
// and the plot command.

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

// Makes a field of the current panel the focus, moving on through the panels
// until one shows it; false when none does.
bool focusField(t_mainwin& w, const QString& keyword) {
  // At most ten panels are tried. Each round first looks for the keyword's widget on the panel
  // shown, then moves on with slotNextPanel.
  for (int step = 0; step < 10; ++step) {
    if (auto* widget = widgetOf<QWidget>(w.canvas(), keyword)) {
      // A widget takes the focus once it is shown.
      if (!QTest::qWaitForWindowExposed(&w)) return false;
      QCoreApplication::processEvents();
      widget->setFocus(Qt::OtherFocusReason);
      // Success is judged by the key name the canvas reports as focused, not by the setFocus call.
      return w.canvas()->focusKeyName() == keyword;
    }
    // A disabled Next means the last panel has been passed without finding the keyword.
    if (!w.actionNext()->isEnabled()) return false;
    w.slotNextPanel();
  }
  return false;
}

// Returns an empty title when no box was recorded.
QString boxTitle(const t_modalDriver& d) { return d.boxes.isEmpty() ? QString() : d.boxes.first().title; }

}  // namespace

// Each test opens help pages, the about box or the plot command on the example installation, with
// a t_modalDriver catching any boxes.
class tst_helppages : public t_exampleTests {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 public:
  tst_helppages() : t_exampleTests(FreshFonts) {}

 private Q_SLOTS:
  void helpPages_data();
  void helpPages();
  void contextHelpScrollsToTheKeyword();
  void aboutShowsTheReleaseTextAsItStands();
  void aboutWithoutReleaseFile();
  void plotSaysItIsNotBuilt();
};

// Help.

void tst_helppages::helpPages_data() {
  // command is run first to open a file, with -1 meaning none. id is the help command, and page is
  // the help file expected under HLP.
  QTest::addColumn<int>("command");
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("page");
  QTest::newRow("general") << -1 << int(menuid::HelpGeneral) << "PRIMARY.HLP";
  QTest::newRow("readme") << -1 << int(menuid::HelpReadme) << "README.HLP";
  // Context help without an open file falls back to the general page.
  QTest::newRow("context without a file") << -1 << int(menuid::HelpContext) << "PRIMARY.HLP";
  QTest::newRow("context in a program's input file")
      << kSurvey << int(menuid::HelpContext) << "SURVEY.HLP";
  QTest::newRow("context in the session table")
      << int(menuid::SessionTable) << int(menuid::HelpContext) << "SESSIONS.HLP";
  QTest::newRow("context in the CPU file")
      << int(menuid::CpuFileEdit) << int(menuid::HelpContext) << "CPU.HLP";
  QTest::newRow("general with a file open") << kSurvey << int(menuid::HelpGeneral) << "PRIMARY.HLP";
}

void tst_helppages::helpPages() {
  QFETCH(int, command);
  QFETCH(int, id);
  QFETCH(QString, page);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  // Editing the CPU file asks for a file, so the driver is told in advance to pick CPU_LOCAL.INP.
  if (command == menuid::CpuFileEdit) pickFiles(driver, {"CPU_LOCAL.INP"});
  if (command >= 0) {
    w.slotMenu(command);
    QVERIFY(w.currentFile());
  }
  const int before = w.currentId();
  w.slotMenu(id);
  const QList<t_textwin*> windows = helpWindows();
  QCOMPARE(windows.size(), 1);
  // fileName keeps ${MENU_EXAMPLE} as written, while workingName is the path with the example's
  // directory put in.
  QCOMPARE(windows.first()->fileName(), "${MENU_EXAMPLE}/HLP/" + page);
  QCOMPARE(windows.first()->workingName(), m_example->example + "/HLP/" + page);
  // The help window has no parent and is not modal, so it is a top-level window beside the main
  // one.
  QVERIFY(!windows.first()->parentWidget());
  QVERIFY(!windows.first()->isModal());
  QVERIFY(!windows.first()->browser()->toPlainText().isEmpty());
  // Opening help leaves the window's current command as it was.
  QCOMPARE(w.currentId(), before);
  QVERIFY(driver.boxes.isEmpty());
}

void tst_helppages::contextHelpScrollsToTheKeyword() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  w.resize(900, 700);
  // On failure, the message gives the index of the panel reached.
  QVERIFY2(focusField(w, "STOP_WITH_ERROR"), qPrintable(QString::number(w.currentFile()->currentPanel()->index)));
  w.slotMenu(menuid::HelpContext);
  const QList<t_textwin*> windows = helpWindows();
  QCOMPARE(windows.size(), 1);
  QTextBrowser* b = windows.first()->browser();
  QVERIFY(QTest::qWaitForWindowExposed(windows.first()));
  // The keyword's heading is at the top of the view, which is scrolled.
  QTRY_VERIFY_WITH_TIMEOUT(b->verticalScrollBar()->value() > 0, kWaitMs);
  // The text block at the view's top-left corner, five pixels in, is taken as the heading shown at
  // the top.
  const QString top = b->cursorForPosition(QPoint(5, 5)).block().text();
  // A heading near the end of the page cannot be scrolled to the top, so a view scrolled to its
  // maximum is also accepted.
  QVERIFY2(top.contains("STOP_WITH_ERROR") || b->verticalScrollBar()->value() ==
                                                    b->verticalScrollBar()->maximum(),
           qPrintable(top));
}

// About and plot.

void tst_helppages::aboutShowsTheReleaseTextAsItStands() {
  const QString release = m_example->root + "/RELEASE.TXT";
  // The text holds markup, an ampersand and leading and trailing spaces. The box must show all of
  // them unchanged, as plain text.
  QVERIFY(writeBytes(release, "<b>Release 7</b> & more\n  second line  \n"));
  QVERIFY(m_example->setValue(m_example->menuFile(), "RELEASE_INFO", release));
  QVERIFY(m_example->load());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  Qt::TextFormat format = Qt::AutoText;
  QString text;
  driver.then([&](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box) return static_cast<QDialog*>(widget)->reject();
    format = box->textFormat();
    text = box->text();
    box->accept();
  });
  w.slotMenu(menuid::About);
  QCOMPARE(driver.pending(), 0);
  QCOMPARE(boxTitle(driver), QStringLiteral("Message"));
  // Plain text format keeps "<b>" from being rendered as bold.
  QCOMPARE(format, Qt::PlainText);
  QVERIFY2(text.startsWith("\nmenu "), qPrintable(text));
  QVERIFY(text.contains("\n\n<b>Release 7</b> & more\n  second line  \n"));
}

void tst_helppages::aboutWithoutReleaseFile() {
  // RELEASE_INFO points at a file that does not exist. aboutText must then give only its own
  // opening, with no box about the missing file.
  QVERIFY(m_example->setValue(m_example->menuFile(), "RELEASE_INFO", m_example->root + "/NONE.TXT"));
  QVERIFY(m_example->load());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString text = w.aboutText();
  QVERIFY(text.startsWith("\nmenu "));
  QVERIFY(!text.contains("Example installation"));
  QVERIFY(driver.boxes.isEmpty());
  // The example installation's own release text.
  QVERIFY(m_example->setValue(m_example->menuFile(), "RELEASE_INFO", "${MENU_EXAMPLE}/GEN/RELEASE.TXT"));
  // The same window reads the new RELEASE_INFO after the reload, so aboutText looks up the release
  // text each time it is called.
  QVERIFY(m_example->load());
  QVERIFY(w.aboutText().contains("\n\nExample installation of the menu"));
}

void tst_helppages::plotSaysItIsNotBuilt() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  // The box may come after slotMenu returns, so it is waited for. The survey file stays the
  // current command afterwards.
  w.slotMenu(menuid::Plot);
  QTRY_COMPARE_WITH_TIMEOUT(driver.boxes.size(), 1, kWaitMs);
  QCOMPARE(driver.texts().first(),
           QStringLiteral("This version of the menu program     \nwas compiled without USE_QWT "
                          "option. \nPlotting facilities are not active.    "));
  QCOMPARE(w.currentId(), kSurvey);
}

QTEST_MAIN(tst_helppages)
#include "tst_helppages.moc"
