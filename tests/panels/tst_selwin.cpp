// The selection field: the typing pause, its place on a grid, the list
// selection dialog with its preselection and geometry, the file selection
// with its filters and what a pick leaves in the keyword, and the remote
// branch through the installed remote dialog.

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "panels/filedialog.h"
#include "panels/selwin.h"
#include "panelutil.h"
#include "tests/timescale.h"

using namespace panelutil;

namespace {

// How far past its pause a typing timer is let run before the next key.
const unsigned long kOverdueMs = 200;

}  // namespace

// Tests of the selection field. Each test builds a fresh panel through showKeyword, and m_driver
// answers every modal dialog or message the field opens, so a click on the browse button returns
// only once that answer is given.
class tst_selwin : public t_panelTest {
  Q_OBJECT
 private Q_SLOTS:
  // Runs before each test, so every panel is shown with the batch mode set to kWindows.
  void init() { g_initmenu.batchMode = t_initmenu::kWindows; }
  // Drops canvas, file and driver in that order and switches remote mode off. It also installs an
  // empty remote dialog, so a remote test leaves nothing behind for the next one.
  void cleanup();

  void typingPauseReportsOnce();
  void textSetByTheProgramStartsThePause();
  void placedIntoALayout();
  void listSelection_data();
  void listSelection();
  void listSelectionOffersFirstFields();
  void plainValueListAllowsSeveral();
  void listDialogPreselection();
  void listDialogGeometry();
  void fileSelection_data();
  void fileSelection();
  void fileSelectionCancelled();
  void remoteSelectionGoesThroughTheRemoteDialog();
  void remoteSelectionWithoutRemoteDialog();

 private:
  // Writes three .DAT files and one .TXT file into the DAT directory. The file selection rows
  // depend on these names: the filter *.DAT offers A, B and C, and the row without extension picks
  // x.TXT.
  void prepare() override;
  // Returns null if field S is missing or is not a t_selwin. A null text leaves the field as the
  // panel file set it.
  t_selwin* showKeyword(const QByteArray& block, const QString& text = QString());

  // Path of the DAT directory. "$DAT" in the file selection data is replaced by it.
  QString m_dat;
  // Counter that gives each panel its own file: SEL1.INP, SEL2.INP and so on.
  int m_count = 0;
};

void tst_selwin::prepare() {
  m_dat = m_dir.path() + "/DAT";
  for (const char* n : {"A.DAT", "B.DAT", "C.DAT", "x.TXT"}) writeFile(m_dat + "/" + n, "x");
}

void tst_selwin::cleanup() {
  m_canvas.reset();
  m_file.reset();
  m_driver.reset();
  g_initmenu.remoteMode = false;
  setRemoteFileDialog(t_remoteFileDialog());
}

t_selwin* tst_selwin::showKeyword(const QByteArray& block, const QString& text) {
  // The previous panel and file are dropped before new ones are made. A new driver per panel means
  // no answer queued by an earlier panel can reach this one.
  cleanup();
  m_driver = std::make_unique<t_modalDriver>();
  const QString path = m_dir.path() + "/SEL" + QString::number(++m_count) + ".INP";
  // The block declares keyword S, and its "##" line chooses the widget. The panel below it binds
  // the line of '%' marks to S.
  writeFile(path, block +
                      "\n\n# BEGIN_PANEL ###############################\n"
                      "# Files  > %%%%%%%%%%%% <                     # S\n"
                      "# END_PANEL #################################\n");
  m_file = load(path);
  m_canvas = show(*m_file);
  t_field* f = fieldOf(*m_canvas, "S");
  // qobject_cast yields null for any other widget type, and the caller's QVERIFY then fails.
  auto* sel = f ? qobject_cast<t_selwin*>(f->widget()) : nullptr;
  // With signals blocked, presetting the text emits none of the field's own signals before the
  // test attaches its spies.
  if (sel && !text.isNull()) {
    sel->blockSignals(true);
    sel->setText(text);
    sel->blockSignals(false);
  }
  return sel;
}

void tst_selwin::typingPauseReportsOnce() {
  t_selwin* sel = showKeyword("S 1  \"\"\n  ## widget = selwin; path = DIR_DAT; ext = EXT_DAT\n");
  QVERIFY(sel);
  QSignalSpy changed(sel, &t_selwin::changed);
  QSignalSpy keyChanged(m_file->findKeyword("S"), &t_keyword::keyChanged);
  // Each key comes when the pause before it has run out but its time-out
  // was not yet taken in: the key starts the pause again, whatever the
  // machine's speed.
  QTest::keyClick(sel, 'A');
  // While the thread sleeps, the event loop does not run, so the timer's time-out is due but not
  // yet delivered when the next key restarts the pause.
  QThread::msleep(t_selwin::TypingPause + kOverdueMs);
  QTest::keyClick(sel, '*');
  QThread::msleep(t_selwin::TypingPause + kOverdueMs);
  QTest::keyClick(sel, 'B');
  QElapsedTimer sinceLast;
  sinceLast.start();
  // Delivers whatever the earlier keys left pending. A count of 0 shows that each restart
  // discarded the time-out before it.
  QCoreApplication::processEvents();
  QCOMPARE(changed.count(), 0);
  // Waits for the one report within a budget of 3000 ms, scaled by testtime::ms for slow builds
  // and machines.
  QVERIFY(changed.wait(testtime::ms(3000)));
  // The timer may fire up to 5 % early.
  QVERIFY(sinceLast.elapsed() >= 950);
  QCOMPARE(changed.count(), 1);
  // This wait of 1500 ms is unscaled and must pass without a second report.
  QVERIFY(!changed.wait(1500));
  QCOMPARE(changed.count(), 1);
  // The change reached the keyword's probe.
  QCOMPARE(m_file->findKeyword("S")->input, QStringList{"A*B"});
  QCOMPARE(keyChanged.count(), 1);
}

// A text set by the program arms the typing timer just as a key does. After its one report the
// timer is no longer active.
void tst_selwin::textSetByTheProgramStartsThePause() {
  t_selwin* sel = showKeyword("S 1  \"\"\n  ## widget = selwin; path = DIR_DAT; ext = EXT_DAT\n");
  QSignalSpy changed(sel, &t_selwin::changed);
  sel->setText("C");
  QVERIFY(sel->typingTimer()->isActive());
  QVERIFY(changed.wait(testtime::ms(3000)));
  QCOMPARE(changed.count(), 1);
  QVERIFY(!sel->typingTimer()->isActive());
}

void tst_selwin::placedIntoALayout() {
  showKeyword("S 1  \"\"\n  ## widget = selwin; path = DIR_DAT; ext = EXT_CRD\n");
  QWidget host;
  auto* grid = new QGridLayout(&host);
  t_keyword* k = m_file->findKeyword("S");
  // Built directly on the grid with no parent, it takes the grid's host as parent. The grid
  // positions checked below put it at row 6, column 1, and its button at column 2.
  auto* sel = new t_selwin(nullptr, grid, k, 6, 1, 0);
  QCOMPARE(sel->parentWidget(), &host);
  QCOMPARE(sel->objectName(), QString("S"));
  QCOMPARE(sel->browseButton()->objectName(), QString("S"));
  // The button's label is the extension's name: EXT_CRD shows "CRD".
  QCOMPARE(sel->browseButton()->text(), QString("CRD"));
  int r, c, rs, cs;
  grid->getItemPosition(grid->indexOf(sel), &r, &c, &rs, &cs);
  QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({6, 1, 1, 1}));
  grid->getItemPosition(grid->indexOf(sel->browseButton()), &r, &c, &rs, &cs);
  QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({6, 2, 1, 1}));
  const int w = charWidth(sel->font());
  // The field may grow to 11 characters plus 2 pixels, and its button to 5 characters plus 2.
  QCOMPARE(sel->maximumWidth(), 11 * w + 2);
  QCOMPARE(sel->browseButton()->maximumWidth(), 5 * w + 2);
  // The field goes with its parent and takes its button along.
  QPointer<QPushButton> button = sel->browseButton();
  // The QPointer turns null, which shows the button was deleted together with the field.
  delete sel;
  QVERIFY(!button);
}

void tst_selwin::listSelection_data() {
  QTest::addColumn<QByteArray>("maxfiles");
  QTest::addColumn<bool>("multi");
  QTest::addColumn<QStringList>("pick");  // empty: cancel
  QTest::addColumn<QStringList>("values");
  QTest::addColumn<QString>("text");

  // Three picks from a multiple choice leave the text "SELECTED". The next row shows that a single
  // pick leaves its own value as the text.
  QTest::newRow("several, all of them") << QByteArray() << true
                                        << QStringList{"ALPHA", "BRAVO", "CHARLIE"}
                                        << QStringList{"ALPHA", "BRAVO", "CHARLIE"} << "SELECTED";
  QTest::newRow("several, one of them") << QByteArray("; maxfiles = 5") << true
                                        << QStringList{"CHARLIE"} << QStringList{"CHARLIE"}
                                        << "CHARLIE";
  // Both maxfiles 1 and -1 give a single-choice dialog whose All button is disabled.
  QTest::newRow("at most one") << QByteArray("; maxfiles = 1") << false << QStringList{"ALPHA"}
                               << QStringList{"ALPHA"} << "ALPHA";
  QTest::newRow("at most one, empty allowed") << QByteArray("; maxfiles = -1") << false
                                              << QStringList{"CHARLIE"} << QStringList{"CHARLIE"}
                                              << "CHARLIE";
  QTest::newRow("cancelled") << QByteArray() << true << QStringList{} << QStringList{"BRAVO"}
                             << "BRAVO";
}

void tst_selwin::listSelection() {
  QFETCH(QByteArray, maxfiles);
  QFETCH(bool, multi);
  QFETCH(QStringList, pick);
  QFETCH(QStringList, values);
  QFETCH(QString, text);

  // The list pointer LIST_SOURCE supplies the three items ALPHA, BRAVO and CHARLIE. The keyword's
  // value BRAVO is the preselection.
  t_selwin* sel = showKeyword("S 1  \"BRAVO\"\n  ## widget = selwin; pointer = LIST_SOURCE" +
                              maxfiles + "\n");
  t_keyword* k = m_file->findKeyword("S");
  QCOMPARE(k->values, QStringList{"BRAVO"});
  const QStringList inputBefore = k->input;
  QSignalSpy changed(sel, &t_selwin::changed);

  QStringList items;
  QStringList preselected;
  bool multiMode = false;
  bool allEnabled = false;
  QString title;
  // The driver runs this when the dialog is shown. Everything is read before a button closes the
  // dialog, since the test looks at it only after the click returns.
  m_driver->then([&](QWidget* w) {
    auto* d = qobject_cast<t_seldial*>(w);
    QVERIFY(d);
    title = d->windowTitle();
    for (int i = 0; i < d->list()->count(); ++i) {
      items.append(d->list()->item(i)->text());
      if (d->list()->item(i)->isSelected()) preselected.append(d->list()->item(i)->text());
    }
    multiMode = d->list()->selectionMode() == QAbstractItemView::ExtendedSelection;
    allEnabled = d->allButton()->isEnabled();
    if (pick.isEmpty()) {
      d->cancelButton()->click();
      return;
    }
    // A pick of every item goes through the All button. Otherwise each named item is selected by
    // hand, and findItems must find each name.
    if (pick.size() == d->list()->count()) {
      d->allButton()->click();
    } else {
      d->list()->clearSelection();
      for (const QString& p : pick) d->list()->findItems(p, Qt::MatchExactly).first()->setSelected(true);
    }
    d->okButton()->click();
  });
  sel->browseButton()->click();

  QCOMPARE(title, QString("S"));
  QCOMPARE(items, QStringList({"ALPHA", "BRAVO", "CHARLIE"}));
  QCOMPARE(preselected, QStringList{"BRAVO"});
  QCOMPARE(multiMode, multi);
  QCOMPARE(allEnabled, multi);
  QCOMPARE(k->values, values);
  QCOMPARE(sel->text(), text);
  // A cancel leaves the input exactly as it was and emits no change.
  if (pick.isEmpty()) {
    QCOMPARE(k->input, inputBefore);
    QCOMPARE(changed.count(), 0);
  } else {
    QCOMPARE(k->input, QStringList{text});
    // At once, not after the pause.
    QCOMPARE(changed.count(), 1);
  }
}

void tst_selwin::listSelectionOffersFirstFields() {
  // LIST_PAIRS entries are shown by their first field only: "AB" and "CD". The value "CD"
  // preselects its row.
  t_selwin* sel = showKeyword("S 1  \"CD\"\n  ## widget = selwin; pointer = LIST_PAIRS\n");
  QStringList items;
  QStringList preselected;
  m_driver->then([&](QWidget* w) {
    auto* d = qobject_cast<t_seldial*>(w);
    for (int i = 0; i < d->list()->count(); ++i) {
      items.append(d->list()->item(i)->text());
      if (d->list()->item(i)->isSelected()) preselected.append(d->list()->item(i)->text());
    }
    d->reject();
  });
  sel->browseButton()->click();
  QCOMPARE(items, QStringList({"AB", "CD"}));
  QCOMPARE(preselected, QStringList{"CD"});
}

void tst_selwin::plainValueListAllowsSeveral() {
  // "maxfiles" 0: the values come from the input itself, and several may
  // be chosen.
  t_selwin* sel = showKeyword("S 1  \"ALPHA\"\n  ## widget = selwin; maxfiles = 0\n");
  QStringList items;
  bool multiMode = false;
  m_driver->then([&](QWidget* w) {
    auto* d = qobject_cast<t_seldial*>(w);
    for (int i = 0; i < d->list()->count(); ++i) items.append(d->list()->item(i)->text());
    multiMode = d->list()->selectionMode() == QAbstractItemView::ExtendedSelection &&
                d->allButton()->isEnabled();
    d->reject();
  });
  sel->browseButton()->click();
  QCOMPARE(items, QStringList{"ALPHA"});
  QVERIFY(multiMode);
  QCOMPARE(m_file->findKeyword("S")->input, QStringList{"ALPHA"});
}

void tst_selwin::listDialogPreselection() {
  QStringList result{"ALPHA", "CHARLIE"};
  {
    // The dialog is built directly: parent, title, items, result list, multiple choice. The
    // result's contents pick the preselection. The quoted item "\"ALPHA\"" still matches ALPHA,
    // and the current row goes to the last match, row 2.
    t_seldial d(nullptr, "LIST", {"\"ALPHA\"", "BRAVO", "CHARLIE"}, &result, true);
    QCOMPARE(d.windowTitle(), QString("LIST"));
    QCOMPARE(d.objectName(), QString("LIST"));
    QVERIFY(d.isModal());
    QVERIFY(d.list()->item(0)->isSelected());
    QVERIFY(!d.list()->item(1)->isSelected());
    QVERIFY(d.list()->item(2)->isSelected());
    QCOMPARE(d.list()->currentRow(), 2);
    d.reject();
    // Rejecting the dialog writes nothing to the result.
    QCOMPARE(result, QStringList({"ALPHA", "CHARLIE"}));
  }
  {
    // One choice: the last match wins.
    t_seldial d(nullptr, "LIST", {"ALPHA", "BRAVO", "CHARLIE"}, &result, false);
    QCOMPARE(d.list()->selectedItems().size(), 1);
    QCOMPARE(d.list()->selectedItems().first()->text(), QString("CHARLIE"));
    // In single choice, selecting row 1 replaces CHARLIE, so accepting writes BRAVO alone.
    d.list()->item(1)->setSelected(true);
    d.accept();
    QCOMPARE(result, QStringList{"BRAVO"});
  }
  {
    t_seldial d(nullptr, "LIST", {"ALPHA", "BRAVO", "CHARLIE"}, &result, true);
    // selAll followed by accept writes every item, in list order.
    d.selAll();
    d.accept();
    QCOMPARE(result, QStringList({"ALPHA", "BRAVO", "CHARLIE"}));
  }
}

void tst_selwin::listDialogGeometry() {
  QStringList result;
  t_seldial d(nullptr, "LIST", {"ALPHA"}, &result, true);
  QCOMPARE(d.font().family(), g_initmenu.fontSmall().family());
  QCOMPARE(d.font().pointSize(), g_initmenu.fontSmall().pointSize());
  const int w = charWidth(d.font());
  // The opening size is 60 characters wide and 40 characters plus 30 pixels high.
  QCOMPARE(d.size(), QSize(60 * w, 40 * w + 30));
  d.show();
  d.resize(301, 200);
  QTRY_COMPARE(d.size(), QSize(301, 200));
  // At 301 by 200, the list takes the full height minus 30. The three buttons share the bottom row
  // at 100 pixels each, so the 301st column stays empty.
  QCOMPARE(d.list()->geometry(), QRect(0, 0, 301, 170));
  QCOMPARE(d.allButton()->geometry(), QRect(0, 170, 100, 30));
  QCOMPARE(d.okButton()->geometry(), QRect(100, 170, 100, 30));
  QCOMPARE(d.cancelButton()->geometry(), QRect(200, 170, 100, 30));
}

void tst_selwin::fileSelection_data() {
  QTest::addColumn<QByteArray>("descriptor");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("typed");  // into the dialog's file name line
  QTest::addColumn<bool>("multi");
  QTest::addColumn<QStringList>("filters");
  QTest::addColumn<QStringList>("values");
  QTest::addColumn<QString>("input");

  const QByteArray dat = "widget = selwin; path = DIR_DAT; ext = EXT_DAT";
  // With an empty text, only the extension's filter is offered. Picking A.DAT and C.DAT stores the
  // values A and C, without extension, and the text becomes "SELECTED".
  QTest::newRow("empty field, several")
      << dat << "" << "\"A.DAT\" \"C.DAT\"" << true << QStringList{"*.DAT"}
      << QStringList{"A", "C"} << "SELECTED";
  // With the text "SELECTED", the kept values A and C come back first as the filter "A.DAT C.DAT".
  QTest::newRow("kept selection offered first")
      << dat << "SELECTED" << "\"B.DAT\"" << true << QStringList{"A.DAT C.DAT", "*.DAT"}
      << QStringList{"B"} << "B";
  // A typed value B is offered first as the filter "B.DAT".
  QTest::newRow("typed pattern offered first")
      << dat << "B" << "B.DAT" << true << QStringList{"B.DAT", "*.DAT"} << QStringList{"B"} << "B";
  // The chosen files of "*" are all files of the extension: one filter.
  QTest::newRow("every file offered once")
      << dat << "*" << "B.DAT" << true << QStringList{"*.DAT"} << QStringList{"B"} << "B";
  QTest::newRow("one file") << dat + "; maxfiles = 1" << "" << "C.DAT" << false
                            << QStringList{"*.DAT"} << QStringList{"C"} << "C";
  // EXT_NONE offers "*", and the value keeps the whole file name x.TXT.
  QTest::newRow("without extension") << QByteArray("widget = selwin; path = DIR_DAT; ext = EXT_NONE")
                                     << "" << "x.TXT" << true << QStringList{"*"}
                                     << QStringList{"x.TXT"} << "x.TXT";
  // PTH_ANY stores full paths. The starting directory is therefore not checked below.
  QTest::newRow("full paths") << QByteArray("widget = selwin; path = PTH_ANY; ext = EXT_DAT") << ""
                              << "\"$DAT/A.DAT\" \"$DAT/B.DAT\"" << true << QStringList{"*.DAT"}
                              << QStringList{"$DAT/A.DAT", "$DAT/B.DAT"} << "SELECTED";
}

void tst_selwin::fileSelection() {
  QFETCH(QByteArray, descriptor);
  QFETCH(QString, text);
  QFETCH(QString, typed);
  QFETCH(bool, multi);
  QFETCH(QStringList, filters);
  QFETCH(QStringList, values);
  QFETCH(QString, input);
  // Puts the real DAT directory into the typed names and the expected values.
  typed.replace("$DAT", m_dat);
  values.replaceInStrings("$DAT", m_dat);

  // The keyword holds two values, A and C, followed by the comment "# SELECTED". The row's text is
  // preset without signals.
  t_selwin* sel = showKeyword("S 2\n  \"A\"\n  \"C\"\n  ## " + descriptor + "\n  # SELECTED\n", text);
  QVERIFY(sel);
  t_keyword* k = m_file->findKeyword("S");
  QSignalSpy changed(sel, &t_selwin::changed);

  QString title;
  QStringList shownFilters;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  QString directory;
  bool hasBrowse = false;
  bool hasSelectAll = false;
  m_driver->then([&](QWidget* w) {
    // The lambda records the dialog's title, filters, mode, directory and buttons before it
    // accepts. They are checked only once the click has returned.
    auto* d = qobject_cast<t_myfildlg*>(w);
    QVERIFY(d);
    title = d->windowTitle();
    for (const QString& f : d->nameFilters()) shownFilters.append(f.trimmed());
    mode = d->fileMode();
    directory = d->directory().absolutePath();
    hasBrowse = d->browseButton() && d->browseButton()->isVisible();
    hasSelectAll = d->selectAllButton() != nullptr;
    // "fileNameEdit" is the file name line of Qt's own file dialog widget. The typed names are
    // chosen there before the dialog is accepted.
    d->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
    static_cast<QDialog*>(d)->accept();
  });
  sel->browseButton()->click();

  QCOMPARE(title, QString("S"));
  QCOMPARE(shownFilters, filters);
  // A multiple choice asks for existing files, and a single choice for one existing file.
  QCOMPARE(mode, multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  QCOMPARE(hasBrowse, true);
  QCOMPARE(hasSelectAll, multi);
  if (!descriptor.contains("PTH_ANY")) QCOMPARE(directory, QDir(m_dat).absolutePath());
  QCOMPARE(k->values, values);
  QCOMPARE(k->input, QStringList{input});
  QCOMPARE(sel->text(), input);
  QCOMPARE(changed.count(), 1);
}

void tst_selwin::fileSelectionCancelled() {
  t_selwin* sel = showKeyword("S 2\n  \"A\"\n  \"C\"\n  ## widget = selwin; path = DIR_DAT; ext = EXT_DAT\n"
                              "  # SELECTED\n");
  t_keyword* k = m_file->findKeyword("S");
  const QStringList values = k->values;
  QSignalSpy changed(sel, &t_selwin::changed);
  // Rejecting the dialog keeps the values and the text "SELECTED", and emits no change. Zero
  // pending answers shows that the one queued answer was used.
  m_driver->then([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  sel->browseButton()->click();
  QCOMPARE(k->values, values);
  QCOMPARE(sel->text(), QString("SELECTED"));
  QCOMPARE(changed.count(), 0);
  QCOMPARE(m_driver->pending(), 0);
}

void tst_selwin::remoteSelectionGoesThroughTheRemoteDialog() {
  t_selwin* sel = showKeyword("S 1  \"\"\n  ## widget = selwin; path = DIR_DAT; ext = EXT_DAT; maxfiles = 1\n");
  t_keyword* k = m_file->findKeyword("S");
  t_fileRequest seen;
  // In remote mode the browse button calls this installed function instead of a local dialog. It
  // records the request, fills in the chosen list and returns true to accept.
  setRemoteFileDialog([&](const t_fileRequest& r, QStringList& chosen) {
    seen = r;
    chosen = QStringList{"/server/campaign/DAT/R.DAT"};
    return true;
  });
  g_initmenu.remoteMode = true;
  QSignalSpy changed(sel, &t_selwin::changed);
  sel->browseButton()->click();
  // Remote mode is switched off right after the click. cleanup does so again if a check fails
  // first.
  g_initmenu.remoteMode = false;

  QCOMPARE(seen.keyword, k);
  QCOMPARE(seen.parent, sel);
  QCOMPARE(seen.title, QString("S"));
  QCOMPARE(seen.mode, t_fileMode::ExistingFile);
  QCOMPARE(seen.filter, QString("*.DAT"));
  // The request's directory is the keyword's path value with its system variables expanded.
  QCOMPARE(seen.directory, expandSystemVariables(k->pathValue()));
  // The remote full path is stored as "R", without its directory or extension.
  QCOMPARE(k->values, QStringList{"R"});
  QCOMPARE(sel->text(), QString("R"));
  QCOMPARE(changed.count(), 1);
}

void tst_selwin::remoteSelectionWithoutRemoteDialog() {
  t_selwin* sel = showKeyword("S 1  \"\"\n  ## widget = selwin; path = DIR_DAT; ext = EXT_DAT\n");
  QSignalSpy changed(sel, &t_selwin::changed);
  g_initmenu.remoteMode = true;
  sel->browseButton()->click();
  g_initmenu.remoteMode = false;
  // The remote dialog that cleanup installed is empty, so the click only brings up a message. The
  // driver records that message's text, and the field stays unchanged.
  QCOMPARE(m_driver->texts(), QStringList{"No file dialog for the remote server"});
  QCOMPARE(changed.count(), 0);
  QCOMPARE(sel->text(), QString());
}

QTEST_MAIN(tst_selwin)
#include "tst_selwin.moc"
