// The main window's dialogs on the example installation: the date dialog
// from open to close and the day steps, Save As with the names it proposes,
// the help pages, the about box, the fonts and colours with their reset,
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

#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/panel.h"
#include "mainwin/mainwin.h"
#include "mainwinutil.h"
#include "panels/canvas.h"
#include "panels/datedial.h"
#include "panels/textwin.h"
#include "panels/selwin.h"
#include "panels/uniline.h"

using namespace mainwinutil;

namespace {

// Menu id that opens the survey program's input file, SURVEY.INP, used wherever a test needs a
// program's panel in force.
const int kSurvey = 66;

// Returns the quoted value of the first menu-file line that starts with the key, a one, two spaces
// and a quote, or an empty array when none does. For key MODJULDATE the line MODJULDATE 1  "60310"
// gives 60310: mid drops the prefix and chopped drops the closing quote. Because a space follows
// the key in the prefix, a key never matches a longer key that begins with it.
QByteArray menuValue(const QString& path, const QByteArray& key) {
  const QByteArray prefix = key + " 1  \"";
  for (const QByteArray& line : readBytes(path).split('\n')) {
    if (line.startsWith(prefix)) return line.mid(prefix.size()).chopped(1);
  }
  return QByteArray();
}

// Collects the visible top-level text windows that have a browser, which is how a help page shows;
// hidden ones are not counted.
QList<t_textwin*> helpWindows() {
  QList<t_textwin*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* t = qobject_cast<t_textwin*>(w); t && t->browser() && t->isVisible()) found.append(t);
  }
  return found;
}

// Counts top-level date dialogs, shown or hidden, so a test can prove that a closed dialog was
// deleted or that no second one was made.
int dateDialogs() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<t_datedial*>(w) ? 1 : 0;
  return n;
}

// Objects given to deleteLater are not deleted by processEvents alone outside a running event
// loop, so the deferred deletions are sent first; QPointer checks after this call see them gone.
void flushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Types a name into the next file dialog and accepts it, after noting what
// the dialog offered.
void saveUnder(t_modalDriver& driver, const QString& name, QString* offered = nullptr,
               QStringList* filters = nullptr) {
  // The callback captures by value, so the name and the two out-pointers are copied; the strings
  // they point to must still exist when the dialog opens.
  driver.then([=](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return static_cast<QDialog*>(w)->reject();
    if (offered) {
      const QStringList selected = dialog->selectedFiles();
      *offered = selected.value(0);
    }
    if (filters) *filters = dialog->nameFilters();
    // An empty name rejects the dialog after noting what it offered, which is how tests observe
    // the proposal without saving anything.
    if (name.isEmpty()) return dialog->reject();
    // Looked up by object name; when the dialog has no such line edit it is rejected, so the save
    // counts as cancelled rather than writing an unexpected name.
    auto* line = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!line) return dialog->reject();
    line->setText(name);
    static_cast<QDialog*>(dialog)->accept();
  });
}

// Makes a field of the current panel the focus, moving on through the panels
// until one shows it; false when none does.
bool focusField(t_mainwin& w, const QString& keyword) {
  // At most ten panels are tried; it also stops with false when the Next action is disabled, that
  // is, on the last panel.
  for (int step = 0; step < 10; ++step) {
    if (auto* widget = widgetOf<QWidget>(w.canvas(), keyword)) {
      // A widget takes the focus once it is shown.
      if (!QTest::qWaitForWindowExposed(&w)) return false;
      QCoreApplication::processEvents();
      widget->setFocus(Qt::OtherFocusReason);
      // Success only when the canvas itself reports the keyword as its focus, not merely when
      // setFocus was called.
      return w.canvas()->focusKeyName() == keyword;
    }
    if (!w.actionNext()->isEnabled()) return false;
    w.slotNextPanel();
  }
  return false;
}

// Title of the first message box the driver recorded, or empty when none appeared.
QString boxTitle(const t_modalDriver& d) { return d.boxes.isEmpty() ? QString() : d.boxes.first().title; }

}  // namespace

// Each test gets a freshly loaded example installation from init and leaves no top-level windows
// behind through cleanup.
class tst_dialogs : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void dateDialogLifecycle_data();
  void dateDialogLifecycle();
  void dateDialogIsOneAtATime();
  void dateDialogHelpPage();
  void dateDialogOutlivesAMenuReload();
  void dayStepsWithoutTheDialog_data();
  void dayStepsWithoutTheDialog();
  void dayStepsGoThroughTheOpenDialog();

  void saveAsProposal_data();
  void saveAsProposal();
  void saveAsWritesTheChosenName();
  void saveAsCancelledKeepsTheFile();
  void saveAsOfTheSessionTable();

  void helpPages_data();
  void helpPages();
  void contextHelpScrollsToTheKeyword();
  void aboutShowsTheReleaseTextAsItStands();
  void aboutWithoutReleaseFile();
  void plotSaysItIsNotBuilt();

  void fontRoundTrip_data();
  void fontRoundTrip();
  void fontCancelledChangesNothing();
  void proportionalPanelFontIsTakenWithAWarning();
  void colourRoundTrip_data();
  void colourRoundTrip();
  void resetLayout_data();
  void resetLayout();

 private:
  QString menu() const { return m_example->menuFile(); }
  // Recreated in init for every test, so files one test rewrites never reach the next.
  std::unique_ptr<t_example> m_example;
};

void tst_dialogs::init() {
  m_example = std::make_unique<t_example>();
  QVERIFY(m_example->load());
  // The global configuration's fonts are released before and after each test, since g_initmenu
  // outlives every test.
  g_initmenu.releaseFonts();
}

void tst_dialogs::cleanup() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Only parentless top-level widgets are deleted, since children go with their parents; help
    // windows and date dialogs left open are removed here.
    if (!w->parentWidget()) w->deleteLater();
  }
  // Deletions run before the installation is dropped, so no window outlives the files it was made
  // from.
  flushDeletes();
  m_example.reset();
  g_initmenu.releaseFonts();
}

// The date dialog.

void tst_dialogs::dateDialogLifecycle_data() {
  // Only OK and Set apply the typed date; Cancel and closing through the frame leave it unchanged.
  QTest::addColumn<QString>("end");
  QTest::addColumn<bool>("applied");
  QTest::newRow("Cancel") << "Cancel" << false;
  QTest::newRow("OK") << "OK" << true;
  QTest::newRow("the window frame") << "frame" << false;
  QTest::newRow("Set, then the frame") << "Set" << true;
}

void tst_dialogs::dateDialogLifecycle() {
  QFETCH(QString, end);
  QFETCH(bool, applied);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  QVERIFY(w.currentFile());
  // Command 109 opens the date dialog, as the checks below show, and returns 0 because it only
  // shows a window.
  QCOMPARE(w.slotMenu(109), 0);
  QPointer<t_datedial> d = w.dateDialog();
  QVERIFY(d);
  QVERIFY(d->isVisible());
  QVERIFY(!d->parentWidget());
  // A show-only command: the survey stays the command in force.
  QCOMPARE(w.currentId(), kSurvey);
  // The year-month-day field is picked first so the typed text is taken in that form.
  d->selectButton(t_datedial::Ymd)->click();
  d->input(t_datedial::Ymd)->clear();
  QTest::keyClicks(d->input(t_datedial::Ymd), "2012 12 17");
  t_canvas* before = w.canvas();
  if (end == "Cancel") {
    d->cancelButton()->click();
  } else if (end == "OK") {
    d->okButton()->click();
  } else if (end == "Set") {
    // Set applies without closing, so the window still holds the dialog until the frame closes it.
    d->setButton()->click();
    QVERIFY(w.dateDialog());
    d->close();
  } else {
    d->close();
  }
  // Let go at once, but deleted only after its own close handling.
  QVERIFY(!w.dateDialog());
  // Still alive here because deletion was deferred; the flush below ends it.
  QVERIFY(d);
  flushDeletes();
  QVERIFY(!d);
  QCOMPARE(dateDialogs(), 0);
  // 56278 is the Modified Julian Date of the typed 2012 12 17; 60310 is the example's own date,
  // left in place when nothing is applied.
  QCOMPARE(g_initmenu.modJulDate, applied ? 56278.0 : 60310.0);
  QCOMPARE(menuValue(menu(), "MODJULDATE").toDouble(), applied ? 56278.0 : 60310.0);
  // Applied: the status line and the panel show the new date.
  QCOMPARE(w.statusBar()->currentMessage().contains("$Y+0=2012"), applied);
  // A new canvas means the panel was rebuilt for the new date.
  QCOMPARE(w.canvas() != before, applied);
  QVERIFY(driver.boxes.isEmpty());
  // And a new dialog opens afterwards.
  w.slotMenu(109);
  QVERIFY(w.dateDialog());
}

void tst_dialogs::dateDialogIsOneAtATime() {
  t_mainwin w(QString(), false);
  w.slotMenu(109);
  t_datedial* first = w.dateDialog();
  // A repeated command gives back the dialog already open.
  w.slotMenu(109);
  QCOMPARE(w.dateDialog(), first);
  QCOMPARE(dateDialogs(), 1);
}

void tst_dialogs::dateDialogHelpPage() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(109);
  w.dateDialog()->helpButton()->click();
  const QList<t_textwin*> windows = helpWindows();
  QCOMPARE(windows.size(), 1);
  // Resolved path of the dialog's help page under the example's HLP directory.
  QCOMPARE(windows.first()->workingName(), m_example->example + "/HLP/SETDATE.HLP");
  QVERIFY(!windows.first()->isModal());
  QVERIFY(windows.first()->browser()->toPlainText().contains("Modified Julian Date"));
  QVERIFY(driver.boxes.isEmpty());
}

void tst_dialogs::dateDialogOutlivesAMenuReload() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(109);
  QPointer<t_datedial> d = w.dateDialog();
  // Commands re-read the menu files while the dialog stays open.
  w.slotMenu(109);
  // Another command in between re-reads the menu files while the dialog stays open; its fields
  // must still work and be written on OK.
  w.slotMenu(10);
  const QString table = m_example->campaign + "/STA/OTHER.SES";
  QVERIFY(d->sessionTableField());
  d->sessionTableField()->setText(table);
  d->jobIdInput()->setText("J7");
  d->okButton()->click();
  flushDeletes();
  QVERIFY(!d);
  // OK writes the typed session table and job id into the configuration and into the menu file.
  QCOMPARE(g_initmenu.keyValue("SESSION_TABLE"), table);
  QCOMPARE(menuValue(menu(), "SESSION_TABLE"), table.toLatin1());
  QCOMPARE(menuValue(menu(), "JOB_ID"), QByteArray("J7"));
}

void tst_dialogs::dayStepsWithoutTheDialog_data() {
  QTest::addColumn<bool>("forward");
  QTest::addColumn<bool>("withFile");
  QTest::addColumn<double>("mjd");
  QTest::addColumn<QString>("session");
  // One day forward from 60310 gives session 0020; one day back reaches 60309 in the previous
  // year, shown as session 3650.
  QTest::newRow("+Day") << true << false << 60311.0 << "0020";
  QTest::newRow("-Day across the year end") << false << false << 60309.0 << "3650";
  QTest::newRow("+Day with a file open") << true << true << 60311.0 << "0020";
}

void tst_dialogs::dayStepsWithoutTheDialog() {
  QFETCH(bool, forward);
  QFETCH(bool, withFile);
  QFETCH(double, mjd);
  QFETCH(QString, session);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  if (withFile) w.slotMenu(kSurvey);
  t_canvas* before = w.canvas();
  (forward ? w.actionPlusDay() : w.actionMinusDay())->trigger();
  QCOMPARE(g_initmenu.modJulDate, mjd);
  QCOMPARE(menuValue(menu(), "MODJULDATE").toDouble(), mjd);
  QVERIFY2(w.statusBar()->currentMessage().contains("$S+0=" + session),
           qPrintable(w.statusBar()->currentMessage()));
  // Only with a file open is the panel rebuilt.
  QCOMPARE(w.canvas() != before, withFile);
  // The dialog of the moment is gone, and none was shown.
  flushDeletes();
  QCOMPARE(dateDialogs(), 0);
  QVERIFY(!w.dateDialog());
}

void tst_dialogs::dayStepsGoThroughTheOpenDialog() {
  t_mainwin w(QString(), false);
  w.slotMenu(109);
  t_datedial* d = w.dateDialog();
  // Steps with the dialog open move its displayed date too: two steps forward from 60310 give
  // 60312, "2024 1 3"; one back gives "2024 1 2".
  w.actionPlusDay()->trigger();
  w.actionPlusDay()->trigger();
  QCOMPARE(d->input(t_datedial::Ymd)->text(), QStringLiteral("2024 1 3"));
  QCOMPARE(g_initmenu.modJulDate, 60312.0);
  w.actionMinusDay()->trigger();
  QCOMPARE(d->input(t_datedial::Ymd)->text(), QStringLiteral("2024 1 2"));
  QVERIFY(w.statusBar()->currentMessage().contains("$S+0=0020"));
  QCOMPARE(w.dateDialog(), d);
}

// Save As.

void tst_dialogs::saveAsProposal_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("filter");
  const QString own = "STATIONS.INP";
  // Each entry pairs a menu id with the keyword whose value becomes the proposed name and the
  // extension of the first filter; for example 13 proposes RESULT_COORDRS with "*.CRD;;*.*".
  const struct {
    int id;
    const char* key;
    const char* ext;
  } stations[] = {{13, "COORDRS", "CRD"}, {14, "STACRXRS", "STA"}, {15, "ABBREVRS", "ABB"},
                  {16, "ECCENRS", "ECC"}, {17, "VELORS", "VEL"},   {18, "STALSTRS", "FIX"},
                  {19, "SIGMARS", "SIG"}, {20, "STACLURS", "CLU"}, {21, "STAWGTRS", "SOS"},
                  {22, "BASLINRS", "BSL"}, {23, "PLATERS", "PLD"}, {110, "PCFFILRS", "PCF"}};
  for (const auto& s : stations) {
    QTest::addRow("%d: the value of %s", s.id, s.key)
        << s.id << QString("RESULT_%1").arg(s.key) << QString("*.%1;;*.*").arg(s.ext);
  }
  // These commands propose the open file's own name, which the test turns into a full path before
  // comparing.
  QTest::newRow("111: a process control file by its own name") << 111 << own << "*.PCF;;*.*";
  QTest::newRow("112: the CPU file by its own name") << 112 << own << "*.INP;;*.*";
  QTest::newRow("115: a single input file") << 115 << own << "*.INP;;*.*";
  QTest::newRow("a program's input file") << kSurvey << own << "*.INP;;*.*";
  QTest::newRow("the session table") << 12 << own << "*.INP;;*.*";
}

void tst_dialogs::saveAsProposal() {
  QFETCH(int, id);
  QFETCH(QString, name);
  QFETCH(QString, filter);
  QByteArray text;
  // Every keyword is given the value RESULT_ followed by its own name, so each station row has a
  // distinct expected proposal.
  for (const char* key : {"COORDRS", "STACRXRS", "ABBREVRS", "ECCENRS", "VELORS", "STALSTRS",
                          "SIGMARS", "STACLURS", "STAWGTRS", "BASLINRS", "PLATERS", "PCFFILRS"})
    text += QByteArray(key) + " 1  \"RESULT_" + key + "\"\n  ## widget = lineedit\n\n";
  // A single panel showing COORDRS, enough for the file to open.
  text += "# BEGIN_PANEL ####\n# Name > %%%%%%%% < # COORDRS\n# END_PANEL ####\n";
  QVERIFY(writeBytes(m_example->inPan("STATIONS.INP"), text));
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  QString proposed;
  QString offered;
  // With no file open nothing is proposed.
  w.saveAsProposal(proposed, offered);
  QVERIFY(proposed.isEmpty());
  // Command 115 asks through a file dialog which file to open, answered here with STATIONS.INP.
  pickFiles(driver, {"STATIONS.INP"});
  w.slotMenu(115);
  QVERIFY(w.currentFile());
  // The open file is made to look as if it came from the row's command, so one file serves every
  // row.
  w.currentFile()->menuId = id;
  w.saveAsProposal(proposed, offered);
  if (name == "STATIONS.INP") name = m_example->inPan(name);
  QCOMPARE(proposed, name);
  QCOMPARE(offered, filter);
  // The dialog offers the same, as a path of the local disk.
  QString inDialog;
  QStringList filters;
  // An empty name rejects the dialog after recording its selected file and filters, so nothing is
  // saved and the file stays open.
  saveUnder(driver, QString(), &inDialog, &filters);
  QCOMPARE(w.slotSaveAsPanels(), 0);
  QCOMPARE(filters, filter.split(";;"));
  // Only the file names are compared, since the dialog gives a path on the local disk rather than
  // the proposed form.
  QCOMPARE(QFileInfo(inDialog).fileName(), QFileInfo(name).fileName());
  QVERIFY(w.currentFile());
}

void tst_dialogs::saveAsWritesTheChosenName() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  const QByteArray original = readBytes(m_example->inPan("SURVEY.INP"));
  auto* title = widgetOf<QLineEdit>(w.canvas(), "TITLE");
  QVERIFY(title);
  title->setText("Copied survey");
  // The copy goes to a new file outside the panel directory, and the original must keep its bytes.
  const QString target = m_example->root + "/COPY.INP";
  saveUnder(driver, target);
  QCOMPARE(w.slotSaveAsPanels(), 1);
  QVERIFY(readBytes(target).contains("Copied survey"));
  QCOMPARE(readBytes(m_example->inPan("SURVEY.INP")), original);
  // Saved means ended, as with " Save ".
  QVERIFY(!w.currentFile());
}

void tst_dialogs::saveAsCancelledKeepsTheFile() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  // With no file open, Save As does nothing and returns 0.
  QCOMPARE(w.slotSaveAsPanels(), 0);
  w.slotMenu(kSurvey);
  saveUnder(driver, QString());
  QCOMPARE(w.slotSaveAsPanels(), 0);
  QCOMPARE(w.currentFile()->name, m_example->inPan("SURVEY.INP"));
  // The one queued answer was used, so the file dialog was shown for the open file.
  QCOMPARE(driver.pending(), 0);
}

void tst_dialogs::saveAsOfTheSessionTable() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  // Command 12 opens the campaign's session table.
  w.slotMenu(12);
  const QString table = m_example->campaign + "/STA/SESSIONS.SES";
  QCOMPARE(w.currentFile()->name, table);
  const QByteArray original = readBytes(table);
  auto* rows = widgetOf<t_uniline>(w.canvas(), "LIST_OF_SESSIONS");
  QVERIFY(rows);
  rows->item(0, 0)->setText("???7");
  const QString target = m_example->campaign + "/STA/COPY.SES";
  saveUnder(driver, target);
  QCOMPARE(w.slotSaveAsPanels(), 1);
  QVERIFY2(readBytes(target).contains("???7"), readBytes(target).constData());
  // Save As writes only the new table; the one in force keeps its bytes.
  QCOMPARE(readBytes(table), original);
}

// Help.

void tst_dialogs::helpPages_data() {
  QTest::addColumn<int>("command");
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("page");
  // A command of -1 means no file is opened first; context help (132) follows the open file, and
  // falls back to the general page without one.
  QTest::newRow("general") << -1 << 130 << "PRIMARY.HLP";
  QTest::newRow("readme") << -1 << 131 << "README.HLP";
  QTest::newRow("context without a file") << -1 << 132 << "PRIMARY.HLP";
  QTest::newRow("context in a program's input file") << kSurvey << 132 << "SURVEY.HLP";
  QTest::newRow("context in the session table") << 12 << 132 << "SESSIONS.HLP";
  QTest::newRow("context in the CPU file") << 112 << 132 << "CPU.HLP";
  QTest::newRow("general with a file open") << kSurvey << 130 << "PRIMARY.HLP";
}

void tst_dialogs::helpPages() {
  QFETCH(int, command);
  QFETCH(int, id);
  QFETCH(QString, page);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  // The CPU file command asks which file to open, answered with CPU_LOCAL.INP.
  if (command == 112) pickFiles(driver, {"CPU_LOCAL.INP"});
  if (command >= 0) {
    w.slotMenu(command);
    QVERIFY(w.currentFile());
  }
  const int before = w.currentId();
  w.slotMenu(id);
  const QList<t_textwin*> windows = helpWindows();
  QCOMPARE(windows.size(), 1);
  // The window keeps the page name with its variable, while workingName is the resolved path.
  QCOMPARE(windows.first()->fileName(), "${MENU_EXAMPLE}/HLP/" + page);
  QCOMPARE(windows.first()->workingName(), m_example->example + "/HLP/" + page);
  QVERIFY(!windows.first()->parentWidget());
  QVERIFY(!windows.first()->isModal());
  QVERIFY(!windows.first()->browser()->toPlainText().isEmpty());
  // Help leaves the command in force unchanged.
  QCOMPARE(w.currentId(), before);
  QVERIFY(driver.boxes.isEmpty());
}

void tst_dialogs::contextHelpScrollsToTheKeyword() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  w.resize(900, 700);
  // On failure the message gives the index of the panel that was reached.
  QVERIFY2(focusField(w, "STOP_WITH_ERROR"), qPrintable(QString::number(w.currentFile()->currentPanel()->index)));
  w.slotMenu(132);
  const QList<t_textwin*> windows = helpWindows();
  QCOMPARE(windows.size(), 1);
  QTextBrowser* b = windows.first()->browser();
  QVERIFY(QTest::qWaitForWindowExposed(windows.first()));
  // The keyword's heading is at the top of the view, which is scrolled.
  QTRY_VERIFY(b->verticalScrollBar()->value() > 0);
  // The block at the top-left corner of the view is the one scrolled to.
  const QString top = b->cursorForPosition(QPoint(5, 5)).block().text();
  // A heading too close to the end of the page cannot reach the top, so a view scrolled to its
  // maximum is also accepted.
  QVERIFY2(top.contains("STOP_WITH_ERROR") || b->verticalScrollBar()->value() ==
                                                    b->verticalScrollBar()->maximum(),
           qPrintable(top));
}

// About and plot.

void tst_dialogs::aboutShowsTheReleaseTextAsItStands() {
  const QString release = m_example->root + "/RELEASE.TXT";
  // Markup, an ampersand and leading and trailing spaces show whether the release text is passed
  // on unaltered.
  QVERIFY(writeBytes(release, "<b>Release 7</b> & more\n  second line  \n"));
  QVERIFY(m_example->setValue(m_example->menuFile(), "RELEASE_INFO", release));
  // Reloaded before the window is built, so it reads the new RELEASE_INFO.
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
  w.slotMenu(133);
  QCOMPARE(driver.pending(), 0);
  QCOMPARE(boxTitle(driver), QStringLiteral("Message"));
  // Plain text, so the markup appears as typed instead of being rendered.
  QCOMPARE(format, Qt::PlainText);
  QVERIFY2(text.startsWith("\nmenu "), qPrintable(text));
  // The release text follows a blank line, with its spaces and final newline kept.
  QVERIFY(text.contains("\n\n<b>Release 7</b> & more\n  second line  \n"));
}

void tst_dialogs::aboutWithoutReleaseFile() {
  QVERIFY(m_example->setValue(m_example->menuFile(), "RELEASE_INFO", m_example->root + "/NONE.TXT"));
  QVERIFY(m_example->load());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  // A missing release file gives the text without it and raises no message box.
  const QString text = w.aboutText();
  QVERIFY(text.startsWith("\nmenu "));
  QVERIFY(!text.contains("Example installation"));
  QVERIFY(driver.boxes.isEmpty());
  // The example installation's own release text.
  QVERIFY(m_example->setValue(m_example->menuFile(), "RELEASE_INFO", "${MENU_EXAMPLE}/GEN/RELEASE.TXT"));
  QVERIFY(m_example->load());
  // The same window's text changes after the reload, so aboutText reads the configuration each
  // time it is called.
  QVERIFY(w.aboutText().contains("\n\nExample installation of the menu"));
}

void tst_dialogs::plotSaysItIsNotBuilt() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  w.slotMenu(65);
  // QTRY retries until the driver has recorded the box.
  QTRY_COMPARE(driver.boxes.size(), 1);
  QCOMPARE(driver.texts().first(),
           QStringLiteral("This version of the menu program     \nwas compiled without USE_QWT "
                          "option. \nPlotting facilities are not active.    "));
  // The command in force stays the survey.
  QCOMPARE(w.currentId(), kSurvey);
}

// Fonts and colours.

void tst_dialogs::fontRoundTrip_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("suffix");
  QTest::addColumn<QString>("family");
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("bold");
  QTest::addColumn<bool>("italic");
  // Command 1 stores the BASE font, 2 the LARGE panel font and 3 the SMALL browser font, each as
  // type, size, bold and italic keys.
  QTest::newRow("menu font, bold") << 1 << "BASE" << "DejaVu Sans" << 13 << true << false;
  QTest::newRow("panel font, bold and italic") << 2 << "LARGE" << "DejaVu Sans Mono" << 15 << true << true;
  QTest::newRow("panel font, plain") << 2 << "LARGE" << "DejaVu Sans Mono" << 9 << false << false;
  QTest::newRow("browser font, italic") << 3 << "SMALL" << "DejaVu Sans Mono" << 11 << false << true;
}

void tst_dialogs::fontRoundTrip() {
  QFETCH(int, id);
  QFETCH(QString, suffix);
  QFETCH(QString, family);
  QFETCH(int, size);
  QFETCH(bool, bold);
  QFETCH(bool, italic);
  QFont chosen(family, size);
  chosen.setWeight(bold ? QFont::Bold : QFont::Normal);
  chosen.setItalic(italic);
  // Held by pointer so the window can be destroyed part-way, before the files are read back.
  auto w = std::make_unique<t_mainwin>(QString(), false);
  t_modalDriver driver;
  w->slotMenu(kSurvey);
  // What the dialog gives back is what must come back from the files; the
  // dialog may pick a style of its own for a plain request.
  QFont given;
  driver.then([chosen, &given](QWidget* widget) {
    auto* dialog = qobject_cast<QFontDialog*>(widget);
    if (!dialog) return static_cast<QDialog*>(widget)->reject();
    dialog->setCurrentFont(chosen);
    // What the dialog reports may differ from the request; this is what is compared from here on.
    given = dialog->currentFont();
    dialog->accept();
  });
  w->slotMenu(id);
  // Only a request for bold or italic is checked against the dialog; a plain request may come back
  // with a style of the dialog's choosing.
  if (bold || italic) {
    QCOMPARE(given.bold(), bold);
    QCOMPARE(given.italic(), italic);
  }
  // Bold is any weight above Normal, the same rule used on the read-back font.
  bold = given.weight() > QFont::Normal;
  italic = given.italic();
  QCOMPARE(driver.pending(), 0);
  QCOMPARE(w->currentId(), kSurvey);
  const QByteArray s = suffix.toLatin1();
  QCOMPARE(menuValue(menu(), "FONTTYPE_" + s), family.toLatin1());
  QCOMPARE(menuValue(menu(), "FONTSIZE_" + s), QByteArray::number(size));
  QCOMPARE(menuValue(menu(), "FONTBOLD_" + s), QByteArray(bold ? "1" : "0"));
  QCOMPARE(menuValue(menu(), "FONTITALIC_" + s), QByteArray(italic ? "1" : "0"));
  // Applied at once.
  if (id == 1) QCOMPARE(QApplication::font().family(), family);
  if (id == 2) {
    QCOMPARE(w->canvas()->font().pointSize(), size);
    QCOMPARE(w->canvas()->font().bold(), bold);
    QVERIFY(w->currentFile());
  }
  // And at the next start, read back from the menu files.
  w.reset();
  g_initmenu.releaseFonts();
  QVERIFY(m_example->load());
  g_initmenu.initFonts();
  const QFont& read = id == 1 ? g_initmenu.fontBase() : id == 2 ? g_initmenu.fontLarge()
                                                                 : g_initmenu.fontSmall();
  QCOMPARE(read.family(), family);
  QCOMPARE(read.pointSize(), size);
  QCOMPARE(read.weight() > QFont::Normal, bold);
  // Bold is stored as a flag, so it reads back as exactly QFont::Bold whatever weight the dialog
  // chose.
  if (bold) QCOMPARE(read.weight(), QFont::Bold);
  QCOMPARE(read.italic(), italic);
}

void tst_dialogs::fontCancelledChangesNothing() {
  const QByteArray before = readBytes(menu());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QFont font = QApplication::font();
  // No answer is queued for these three font commands, and neither the menu file nor the
  // application font may change.
  for (int id : {1, 2, 3}) w.slotMenu(id);
  QCOMPARE(readBytes(menu()), before);
  QCOMPARE(QApplication::font(), font);
}

void tst_dialogs::proportionalPanelFontIsTakenWithAWarning() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  driver.then([](QWidget* widget) {
    auto* dialog = qobject_cast<QFontDialog*>(widget);
    if (!dialog) return static_cast<QDialog*>(widget)->reject();
    dialog->setCurrentFont(QFont("DejaVu Sans", 12));
    dialog->accept();
  });
  w.slotMenu(2);
  // A proportional family for the panel font raises a warning, yet it is still stored.
  QTRY_COMPARE(driver.boxes.size(), 1);
  QCOMPARE(driver.texts().first(),
           QStringLiteral("Selected font is proportional\ndisplay may become very ugly"));
  QCOMPARE(menuValue(menu(), "FONTTYPE_LARGE"), QByteArray("DejaVu Sans"));
}

void tst_dialogs::colourRoundTrip_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("stored");
  // The example's palette is "200 208 216 232 236 240".
  QTest::newRow("button colour") << 4 << "10 20 30 232 236 240";
  QTest::newRow("window colour") << 5 << "200 208 216 10 20 30";
}

void tst_dialogs::colourRoundTrip() {
  QFETCH(int, id);
  QFETCH(QString, stored);
  auto w = std::make_unique<t_mainwin>(QString(), false);
  t_modalDriver driver;
  driver.then([](QWidget* widget) {
    auto* dialog = qobject_cast<QColorDialog*>(widget);
    if (!dialog) return static_cast<QDialog*>(widget)->reject();
    dialog->setCurrentColor(QColor(10, 20, 30));
    dialog->accept();
  });
  w->slotMenu(id);
  QCOMPARE(driver.pending(), 0);
  QCOMPARE(QString::fromLatin1(menuValue(menu(), "MAIN_PALETTE")), stored);
  const QColor changed(10, 20, 30);
  QCOMPARE(QApplication::palette().color(id == 4 ? QPalette::Button : QPalette::Window), changed);
  // Cancelled: nothing changes.
  const QByteArray before = readBytes(menu());
  // No answer is queued this time, and the menu file must keep its bytes.
  w->slotMenu(id);
  QCOMPARE(readBytes(menu()), before);
  // A new window takes the stored colours.
  w.reset();
  // A white palette first, so the check below proves the new window applied the stored colours
  // rather than keeping the old palette.
  QApplication::setPalette(QPalette(Qt::white, Qt::white));
  QVERIFY(m_example->load());
  t_mainwin again(QString(), false);
  QCOMPARE(QApplication::palette().color(id == 4 ? QPalette::Button : QPalette::Window), changed);
}

void tst_dialogs::resetLayout_data() {
  QTest::addColumn<bool>("yes");
  QTest::addColumn<bool>("withFile");
  QTest::newRow("No keeps everything") << false << true;
  QTest::newRow("Yes without a file") << true << false;
  QTest::newRow("Yes keeps the file being edited") << true << true;
}

void tst_dialogs::resetLayout() {
  QFETCH(bool, yes);
  QFETCH(bool, withFile);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  if (withFile) w.slotMenu(kSurvey);
  w.resize(900, 650);
  const QByteArray before = readBytes(menu());
  QString question;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  driver.then([&](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box) return static_cast<QDialog*>(widget)->reject();
    question = box->windowTitle() + ": " + box->text();
    // The default button is recorded before the answer is clicked.
    defaultButton = box->standardButton(box->defaultButton());
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
  });
  w.slotMenu(6);
  QCOMPARE(question, QStringLiteral("Question: Do you really want to reset the default appearance?"));
  // No is the default, so pressing Enter keeps the appearance.
  QCOMPARE(defaultButton, QMessageBox::No);
  // Either answer leaves an open file open.
  QCOMPARE(w.currentFile() != nullptr, withFile);
  if (!yes) {
    QCOMPARE(readBytes(menu()), before);
    QCOMPARE(w.size(), QSize(900, 650));
    return;
  }
  // Yes restores the default window size, grey palette and fonts, and writes them to the menu
  // file.
  QCOMPARE(w.size(), QSize(750, 500));
  QCOMPARE(menuValue(menu(), "MAIN_PALETTE"), QByteArray("192 192 192 192 192 192"));
  QCOMPARE(QApplication::palette().color(QPalette::Button), QColor(192, 192, 192));
  QCOMPARE(menuValue(menu(), "FONTTYPE_BASE"), QByteArray("Helvetica"));
  QCOMPARE(menuValue(menu(), "FONTSIZE_BASE"), QByteArray("12"));
  QCOMPARE(menuValue(menu(), "FONTTYPE_LARGE"), QByteArray("Courier"));
  QCOMPARE(menuValue(menu(), "FONTSIZE_LARGE"), QByteArray("14"));
  QCOMPARE(menuValue(menu(), "FONTTYPE_SMALL"), QByteArray("Courier"));
  QCOMPARE(menuValue(menu(), "FONTSIZE_SMALL"), QByteArray("12"));
  QCOMPARE(w.canvas()->font().family(), QStringLiteral("Courier"));
  QCOMPARE(w.canvas()->font().pointSize(), 14);
  // With a file open the panel is rebuilt in the new font and still shows its fields.
  if (withFile) QVERIFY(widgetOf<QLineEdit>(w.canvas(), "TITLE"));
}

// QTEST_MAIN builds the application and runs every private slot, with init and cleanup around each
// test function and data row.
QTEST_MAIN(tst_dialogs)
#include "tst_dialogs.moc"
