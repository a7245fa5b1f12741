// The remote file dialog against the stand-in server as a real process: the
// listing, entering and leaving directories, the three modes, "Select All"
// and "Browse", and the choices of fileDialog and selectFileName(s) in
// remote mode. The server's tree is only there: relative names reach it,
// and what comes back are its plain paths.

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "core/fileaccess/r_file.h"
#include "core/fileaccess/tvx.h"
#include "core/fileaccess/tvxlayer.h"
#include "core/gui/widgethooks.h"
#include "panels/filedialog.h"
#include "panels/remotedialog.h"
#include "panelutil.h"
#include "tests/core/tst_remote_server.h"

using namespace panelutil;

// Tests a t_remfildlg built from t_fileRequest values against a t_tvxServer that is started once
// over a temporary tree, with g_initmenu pointed at it anew in each init(). Clicks and keys reach
// the dialog through QTest. The t_modalDriver records the message boxes the dialog raises through
// texts() and boxes, and its then() callbacks act inside the modal dialogs that fileDialog,
// selectFileName and selectFileNames open. State shared between tests is the remote settings in
// g_initmenu, the file viewer hook that records into m_viewed, and the remote file dialog hook,
// and cleanup() puts all of them back. This macro lets t_fileMode be a QTest data column.
Q_DECLARE_METATYPE(t_fileMode)

namespace {

// The tail of a "not found" box, which follows the full name: "DAT/NO.DAT" + kNotFound is the
// whole expected text.
const QString kNotFound =
    QStringLiteral("\nFile not found.\nPlease verify the correct file name was given.");

// Every row's text in display order, directories included.
QStringList itemTexts(const t_remfildlg& d) {
  QStringList out;
  for (int r = 0; r < d.listView()->count(); ++r) out.append(d.listView()->item(r)->text());
  return out;
}

// Only the rows whose IsDirRole data is true, in listing order.
QStringList dirItems(const t_remfildlg& d) {
  QStringList out;
  for (int r = 0; r < d.listView()->count(); ++r) {
    const QListWidgetItem* item = d.listView()->item(r);
    if (item->data(t_remfildlg::IsDirRole).toBool()) out.append(item->text());
  }
  return out;
}

// The first exact match, or nullptr when the listing has no such row.
QListWidgetItem* itemNamed(const t_remfildlg& d, const QString& name) {
  const QList<QListWidgetItem*> found = d.listView()->findItems(name, Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.first();
}

// A failed QVERIFY2 returns from this helper only, and the test is marked failed. The click lands
// at the centre of the row's rectangle in viewport coordinates.
void clickItem(const t_remfildlg& d, const QString& name,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QListWidgetItem* item = itemNamed(d, name);
  QVERIFY2(item, qPrintable(name));
  QTest::mouseClick(d.listView()->viewport(), Qt::LeftButton, modifiers,
                    d.listView()->visualItemRect(item).center());
}

void doubleClickItem(const t_remfildlg& d, const QString& name) {
  QListWidgetItem* item = itemNamed(d, name);
  QVERIFY2(item, qPrintable(name));
  // As a mouse gives it: the double click comes after a first click.
  const QPoint at = d.listView()->visualItemRect(item).center();
  QWidget* viewport = d.listView()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
}

QStringList comboTexts(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out.append(box->itemText(i));
  return out;
}

// Driver actions end the dialog also when a check in them fails, so that
// a failure cannot leave the test waiting on an open dialog.
auto rejectAtEnd(QWidget* w) {
  // The QPointer turns null if the dialog is destroyed before the guard runs, and a widget that is
  // not a QDialog gives null too, so in both cases the guard does nothing.
  QPointer<QDialog> dialog = qobject_cast<QDialog*>(w);
  return qScopeGuard([dialog] {
    if (dialog && dialog->isVisible()) dialog->reject();
  });
}

// The defaults start in the server's relative "DAT" with the two filters "*.DAT" and "*". A null
// keyword makes a dialog that is not a selection field's, so it has no Browse or Select All
// button.
t_fileRequest request(t_fileMode mode, const QString& directory = QStringLiteral("DAT"),
                      const QString& filter = QStringLiteral("*.DAT;;*"),
                      t_keyword* keyword = nullptr) {
  t_fileRequest r;
  r.mode = mode;
  r.directory = directory;
  r.filter = filter;
  r.keyword = keyword;
  return r;
}

}  // namespace

// Each test builds its dialog directly or through the remote file dialog hook, and the then()
// callbacks act on it while it runs modally.
class tst_remotedialog : public QObject {
  Q_OBJECT
 public:
  // The widget layer and the remote file access, plugged in as the
  // window program's main does.
  static void initMain() {
    installWidgets();
    installRemoteAccess();
  }

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void look_data();
  void look();
  void listing();
  void enterAndUp();
  void startAtTheStartDirectory();
  void modes_data();
  void modes();
  void nameMadeSinceTheListing();
  void selectingFillsTheName();
  void selectAll();
  void browse();
  void fileDialogRemote();
  void selectFileNameRemote_data();
  void selectFileNameRemote();
  void selectFileNamesRemote();
  void serverGone();

 private:
  // Parses a generated menu input file that holds one keyword "F" with the given descriptor.
  // m_file owns the result, and the next call replaces it.
  t_keyword* keyword(const QByteArray& descriptor);
  // The requests the action makes: marker requests fence them off from
  // the rest of the server's log.
  QStringList requestsOf(const std::function<void()>& action);

  QTemporaryDir m_menuDir;  // the menu files, local
  QTemporaryDir m_root;     // the server's tree
  // Started over m_root in initTestCase and stopped in cleanupTestCase; init() copies its port
  // into g_initmenu.
  t_tvxServer m_server;
  // Made fresh in each init() so that boxes and pending callbacks from one test never reach the
  // next.
  std::unique_ptr<t_modalDriver> m_driver;
  // Keeps the keyword returned by keyword() alive for as long as the dialog that uses it.
  std::unique_ptr<t_inpfile> m_file;
  QList<QPair<QString, QString>> m_viewed;  // file, binary kind
  // Numbers the generated input files K1.INP, K2.INP and so on, so no two calls write the same
  // file.
  int m_count = 0;
};

void tst_remotedialog::initTestCase() {
  QVERIFY(m_menuDir.isValid());
  QVERIFY(m_root.isValid());
  initMenu(m_menuDir.path());
  const QString dat = m_root.path() + "/DAT";
  // "b.DAT" is lower case so that the listing's case-ignoring order (A, b, C) can be told apart
  // from a plain sort. S.NEQ and H.CZH exist for the other filters, and .hidden.DAT checks that
  // hidden files are left out.
  for (const char* n : {"b.DAT", "A.DAT", "C.DAT", "S.NEQ", "H.CZH", ".hidden.DAT", "SUB/X.DAT"})
    writeFile(dat + "/" + n, "text\n");
  // An empty directory whose lower-case name sorts after SUB only when letter case is ignored.
  QDir().mkpath(dat + "/zeta");
  // Nothing of that tree where this process runs: relative names that
  // list it have reached the server.
  QVERIFY(!QFileInfo::exists("DAT"));
  // The server's start directory is the tree's root, so the relative "DAT" means m_root/DAT on the
  // server.
  QVERIFY(m_server.start(m_root.path()));
}

void tst_remotedialog::cleanupTestCase() {
  // The session ends before the server stops, and remote mode is switched off so the menu teardown
  // below works on local files.
  g_initmenu.endRemoteSession();
  g_initmenu.remoteMode = false;
  QVERIFY(m_server.stop());
  g_initmenu.clearMenuFiles();
  g_initmenu.releaseFonts();
}

void tst_remotedialog::init() {
  // Ending the previous session first means each test connects again with the current host and
  // port, for example after serverGone has pointed the port at a dead one.
  g_initmenu.endRemoteSession();
  g_initmenu.remoteHost = QStringLiteral("127.0.0.1");
  g_initmenu.remotePort = m_server.port;
  g_initmenu.remoteMode = true;
  g_initmenu.batchMode = t_initmenu::kWindows;
  m_driver = std::make_unique<t_modalDriver>();
  m_viewed.clear();
  // The viewer only records what Browse asks to show, so browse() can check the file and its kind
  // without opening a window.
  setFileViewer([this](QWidget*, const QString& file, const QString& kind) {
    m_viewed.append({file, kind});
  });
}

void tst_remotedialog::cleanup() {
  // The keyword goes before the driver, and both hooks are reset to empty defaults so that a later
  // test installs its own.
  m_file.reset();
  m_driver.reset();
  setFileViewer(t_fileViewer());
  setRemoteFileDialog(t_remoteFileDialog());
  g_initmenu.remoteMode = false;
  // nameMadeSinceTheListing writes this file into the served tree, and the listing checks
  // elsewhere expect the tree exactly as initTestCase made it.
  QFile::remove(m_root.path() + "/DAT/LATE.DAT");
}

t_keyword* tst_remotedialog::keyword(const QByteArray& descriptor) {
  // The input file is the menu's own, on the local disk.
  const QString path = m_menuDir.path() + "/K" + QString::number(++m_count) + ".INP";
  writeFile(path, "F 1  \"\"\n  ## " + descriptor + "\n");
  // Remote mode is off only while loading, so the input file is read from the local menu directory
  // and not asked of the server.
  g_initmenu.remoteMode = false;
  m_file = load(path);
  g_initmenu.remoteMode = true;
  return m_file->findKeyword("F");
}

QStringList tst_remotedialog::requestsOf(const std::function<void()>& action) {
  QStringList seen;
  // The marker is an existence check on a file name, sent before and after the action so that the
  // server's log can be cut to the requests in between.
  if (!m_server.requestsOf([](const QString& marker) { r_file(marker).exists(); }, action, &seen))
    QTest::qFail("the marker request never reached the server", __FILE__, __LINE__);
  return seen;
}

// AnyFile gives "Ok" and both existing-file modes give "Open". The field rows check the extra
// buttons, which appear only with a keyword.
void tst_remotedialog::look_data() {
  QTest::addColumn<t_fileMode>("mode");
  QTest::addColumn<bool>("field");  // a selection field's dialog
  QTest::addColumn<QString>("acceptText");

  QTest::newRow("one existing file") << t_fileMode::ExistingFile << false << "Open";
  QTest::newRow("several files") << t_fileMode::ExistingFiles << false << "Open";
  QTest::newRow("any file") << t_fileMode::AnyFile << false << "Ok";
  QTest::newRow("field, one file") << t_fileMode::ExistingFile << true << "Open";
  QTest::newRow("field, several files") << t_fileMode::ExistingFiles << true << "Open";
}

void tst_remotedialog::look() {
  QFETCH(t_fileMode, mode);
  QFETCH(bool, field);
  QFETCH(QString, acceptText);
  // The field rows pass a selwin keyword, which is what adds Browse, and Select All as well in
  // ExistingFiles mode.
  t_keyword* k = field ? keyword("widget = selwin; path = DIR_DAT; ext = EXT_DAT") : nullptr;
  t_fileRequest r = request(mode, "DAT", "*.DAT;;*.NEQ *.CZH;;*", k);
  r.objectName = "OBJ";
  r.title = "Choose";
  t_remfildlg d(r);
  QCOMPARE(d.windowTitle(), QString("Choose"));
  QCOMPARE(d.objectName(), QString("OBJ"));
  QCOMPARE(d.acceptButton()->text(), acceptText);
  QVERIFY(d.acceptButton()->isDefault());
  // The filter string is split at ";;", so "*.NEQ *.CZH" stays one entry that carries two
  // patterns.
  QCOMPARE(comboTexts(d.fileTypeCombo()), QStringList({"*.DAT", "*.NEQ *.CZH", "*"}));
  QCOMPARE(d.listView()->selectionMode(), mode == t_fileMode::ExistingFiles
                                              ? QAbstractItemView::ExtendedSelection
                                              : QAbstractItemView::SingleSelection);
  // Browse exists in both modes of a field's dialog, and Select All only in ExistingFiles mode.
  if (field) {
    QCOMPARE(d.browseButton()->text(), QString("Browse"));
    QCOMPARE(d.buttonBox()->buttonRole(d.browseButton()), QDialogButtonBox::ActionRole);
  } else {
    QCOMPARE(d.browseButton(), nullptr);
  }
  if (field && mode == t_fileMode::ExistingFiles) {
    QCOMPARE(d.selectAllButton()->text(), QString("Select All"));
    QCOMPARE(d.buttonBox()->buttonRole(d.selectAllButton()), QDialogButtonBox::ActionRole);
  } else {
    QCOMPARE(d.selectAllButton(), nullptr);
  }
}

void tst_remotedialog::listing() {
  std::unique_ptr<t_remfildlg> made;
  // Only the construction runs between the markers, so the listing must happen inside the
  // constructor.
  const QStringList requests = requestsOf([&] {
    made = std::make_unique<t_remfildlg>(
        request(t_fileMode::ExistingFile, "DAT", "*.DAT;;*;;Header (*.CZH)"));
  });
  t_remfildlg& d = *made;
  // One listing, of the server's own relative name.
  QCOMPARE(requests, QStringList({"DIR DAT"}));
  QCOMPARE(d.directory(), QString("DAT"));
  QCOMPARE(d.lookIn()->currentText(), QString("DAT"));
  // Directories first, whatever the filter; files by name, letter case
  // ignored; hidden ones not shown.
  QCOMPARE(itemTexts(d), QStringList({"SUB", "zeta", "A.DAT", "b.DAT", "C.DAT"}));
  QCOMPARE(dirItems(d), QStringList({"SUB", "zeta"}));
  const QIcon folder = itemNamed(d, "SUB")->icon();
  QVERIFY(!folder.isNull());
  // The folder icon is checked by sampling one pixel of a 16×16 rendering; files get a different
  // icon, compared by cache key on the next line.
  QCOMPARE(folder.pixmap(16, 16).toImage().pixelColor(5, 8), QColor(0xff, 0xff, 0x00));
  QVERIFY(itemNamed(d, "A.DAT")->icon().cacheKey() != folder.cacheKey());

  d.show();
  d.fileTypeCombo()->setFocus();
  // Down moves to "*": the two other files now appear, sorted among the rest, and .hidden.DAT
  // still does not.
  QTest::keyClick(d.fileTypeCombo(), Qt::Key_Down);
  QCOMPARE(itemTexts(d), QStringList({"SUB", "zeta", "A.DAT", "b.DAT", "C.DAT", "H.CZH", "S.NEQ"}));
  // The third entry, "Header (*.CZH)", filters by the pattern in parentheses, which leaves only
  // H.CZH next to the directories.
  QTest::keyClick(d.fileTypeCombo(), Qt::Key_Down);
  QCOMPARE(itemTexts(d), QStringList({"SUB", "zeta", "H.CZH"}));

  // A typed wildcard becomes the name filter; nothing is chosen.
  d.fileNameEdit()->setText("*.NEQ");
  QTest::mouseClick(d.acceptButton(), Qt::LeftButton);
  QVERIFY(d.isVisible());
  QCOMPARE(itemTexts(d), QStringList({"SUB", "zeta", "S.NEQ"}));
  QVERIFY(d.fileNameEdit()->text().isEmpty());
  // The wildcard only refilters the listing; it raises no box.
  QVERIFY(m_driver->boxes.isEmpty());
}

void tst_remotedialog::enterAndUp() {
  const QString dat = m_root.path() + "/DAT";
  // An absolute path with a trailing separator; directory() reports it without that separator.
  t_remfildlg d(request(t_fileMode::ExistingFile, dat + "/"));
  QCOMPARE(d.directory(), dat);
  d.show();
  QVERIFY(QTest::qWaitForWindowExposed(&d));

  // Entering SUB refreshes the listing and the Look-in text, and the dialog stays open.
  doubleClickItem(d, "SUB");
  QCOMPARE(d.directory(), dat + "/SUB");
  QCOMPARE(itemTexts(d), QStringList({"X.DAT"}));
  QCOMPARE(d.lookIn()->currentText(), dat + "/SUB");
  QVERIFY(d.isVisible());

  QTest::mouseClick(d.upButton(), Qt::LeftButton);
  QCOMPARE(d.directory(), dat);
  QCOMPARE(itemTexts(d).first(), QString("SUB"));
  // Where the dialog has been is offered again.
  QCOMPARE(comboTexts(d.lookIn()), QStringList({dat, dat + "/SUB"}));

  // A typed directory name, "..", and a directory from the history.
  d.fileNameEdit()->setText("zeta");
  QTest::mouseClick(d.acceptButton(), Qt::LeftButton);
  QCOMPARE(d.directory(), dat + "/zeta");
  QVERIFY(itemTexts(d).isEmpty());
  d.fileNameEdit()->setText("..");
  QTest::mouseClick(d.acceptButton(), Qt::LeftButton);
  QCOMPARE(d.directory(), dat);
  // The history keeps the order of first visits, so SUB is the last entry; End selects it, and
  // that alone moves the dialog there.
  const int sub = comboTexts(d.lookIn()).indexOf(dat + "/SUB");
  QVERIFY(sub > 0);
  QCOMPARE(sub, d.lookIn()->count() - 1);
  d.lookIn()->setFocus();
  QTest::keyClick(d.lookIn(), Qt::Key_End);
  QCOMPARE(d.directory(), dat + "/SUB");
  QTest::mouseClick(d.upButton(), Qt::LeftButton);

  // Return in the listing on a directory enters it, and chooses nothing.
  clickItem(d, "zeta");
  d.listView()->setFocus();
  QTest::keyClick(d.listView(), Qt::Key_Return);
  QCOMPARE(d.directory(), dat + "/zeta");
  QVERIFY(d.isVisible());

  // From zeta, the first Up goes to DAT and the second to the served root.
  QTest::mouseClick(d.upButton(), Qt::LeftButton);
  QTest::mouseClick(d.upButton(), Qt::LeftButton);
  QCOMPARE(d.directory(), m_root.path());
  // Above the served directory the server lists nothing: the dialog stays.
  QVERIFY(!d.setDirectory("/"));
  QCOMPARE(d.directory(), m_root.path());
  QVERIFY(d.isVisible());
  QVERIFY(m_driver->boxes.isEmpty());

  // A directory that is not there, or a file: the dialog stays where it is.
  QVERIFY(!d.setDirectory(dat + "/NOWHERE"));
  // A name that exists but is a file is refused like a missing directory, and the directory stays
  // unchanged.
  QVERIFY(!d.setDirectory(dat + "/A.DAT"));
  QCOMPARE(d.directory(), m_root.path());
}

void tst_remotedialog::startAtTheStartDirectory() {
  // Relative names start where the server does; above it, nothing.
  t_remfildlg d(request(t_fileMode::ExistingFile, "DAT/SUB"));
  d.show();
  QTest::mouseClick(d.upButton(), Qt::LeftButton);
  QCOMPARE(d.directory(), QString("DAT"));
  QTest::mouseClick(d.upButton(), Qt::LeftButton);
  QCOMPARE(d.directory(), QString(""));
  QCOMPARE(itemTexts(d), QStringList({"DAT"}));
  QVERIFY(!d.upButton()->isEnabled());
  // From "", a typed path that goes through two directories is chosen exactly as typed.
  d.fileNameEdit()->setText("DAT/SUB/X.DAT");
  QTest::mouseClick(d.acceptButton(), Qt::LeftButton);
  QCOMPARE(d.result(), int(QDialog::Accepted));
  QCOMPARE(d.chosenFiles(), QStringList({"DAT/SUB/X.DAT"}));
}

// Each row types one name into a dialog that starts in the relative "DAT" with filters "*.DAT;;*".
void tst_remotedialog::modes_data() {
  QTest::addColumn<t_fileMode>("mode");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("chosen");  // empty: the dialog stays
  QTest::addColumn<QString>("message");     // the box it shows, if any
  QTest::addColumn<QString>("directory");   // where it is afterwards

  const auto one = t_fileMode::ExistingFile;
  const auto several = t_fileMode::ExistingFiles;
  const auto any = t_fileMode::AnyFile;
  const QString root = m_root.path();
  const QStringList none;

  QTest::newRow("one: a listed file") << one << "A.DAT" << QStringList{"DAT/A.DAT"} << "" << "DAT";
  // An existing name is chosen even when the current filter does not show it, and the same holds
  // for a hidden name.
  QTest::newRow("one: outside the filter") << one << "S.NEQ" << QStringList{"DAT/S.NEQ"} << ""
                                           << "DAT";
  QTest::newRow("one: a hidden file") << one << ".hidden.DAT" << QStringList{"DAT/.hidden.DAT"}
                                      << "" << "DAT";
  QTest::newRow("one: in a subdirectory") << one << "SUB/X.DAT" << QStringList{"DAT/SUB/X.DAT"}
                                          << "" << "DAT";
  // An absolute path is returned absolute, while the dialog stays in "DAT".
  QTest::newRow("one: an absolute path") << one << root + "/DAT/SUB/X.DAT"
                                         << QStringList{root + "/DAT/SUB/X.DAT"} << "" << "DAT";
  QTest::newRow("one: missing") << one << "NO.DAT" << none << "DAT/NO.DAT" + kNotFound << "DAT";
  QTest::newRow("one: missing below") << one << "SUB/NO.DAT" << none
                                      << "DAT/SUB/NO.DAT" + kNotFound << "DAT";
  // The name is checked against the server exactly as typed, so "a.dat" does not match A.DAT and
  // gives a not-found box.
  QTest::newRow("one: letter case counts") << one << "a.dat" << none << "DAT/a.dat" + kNotFound
                                           << "DAT";
  QTest::newRow("one: a directory is entered") << one << "SUB" << none << "" << "DAT/SUB";
  // Quoted names keep the order they were typed in (C before A), each joined to the dialog's
  // directory.
  QTest::newRow("several: two") << several << "\"C.DAT\" \"A.DAT\""
                                << QStringList{"DAT/C.DAT", "DAT/A.DAT"} << "" << "DAT";
  QTest::newRow("several: one unquoted") << several << "b.DAT" << QStringList{"DAT/b.DAT"} << ""
                                         << "DAT";
  QTest::newRow("several: one missing") << several << "\"C.DAT\" \"NO.DAT\"" << none
                                        << "DAT/NO.DAT" + kNotFound << "DAT";
  // Among several names, a directory counts as a missing file; a directory typed alone is entered
  // instead.
  QTest::newRow("several: a directory among them") << several << "\"C.DAT\" \"SUB\"" << none
                                                   << "DAT/SUB" + kNotFound << "DAT";
  QTest::newRow("several: a directory alone") << several << "SUB" << none << "" << "DAT/SUB";
  // AnyFile accepts a name that does not exist, with no check on the server.
  QTest::newRow("any: a new name") << any << "NEW.DAT" << QStringList{"DAT/NEW.DAT"} << ""
                                   << "DAT";
  QTest::newRow("any: an existing name") << any << "A.DAT" << QStringList{"DAT/A.DAT"} << ""
                                         << "DAT";
  QTest::newRow("any: a directory is entered") << any << "SUB/" << none << "" << "DAT/SUB";
  QTest::newRow("any: nothing typed") << any << "" << none << "" << "DAT";
}

void tst_remotedialog::modes() {
  QFETCH(t_fileMode, mode);
  QFETCH(QString, typed);
  QFETCH(QStringList, chosen);
  QFETCH(QString, message);
  QFETCH(QString, directory);
  t_remfildlg d(request(mode));
  d.show();
  d.fileNameEdit()->setText(typed);
  QTest::mouseClick(d.acceptButton(), Qt::LeftButton);
  // The driver's texts are exactly the expected box, or none at all.
  QCOMPARE(m_driver->texts(), message.isEmpty() ? QStringList() : QStringList(message));
  QCOMPARE(d.directory(), directory);
  if (chosen.isEmpty()) {
    QVERIFY(d.isVisible());
    // 0 is QDialog::Rejected, the value a dialog that is still open reports.
    QCOMPARE(d.result(), 0);
  } else {
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.chosenFiles(), chosen);
    // The chosen names are the server's plain paths and carry no "tvx:" prefix.
    for (const QString& c : d.chosenFiles()) QVERIFY(!c.startsWith("tvx:"));
  }
}

void tst_remotedialog::nameMadeSinceTheListing() {
  t_remfildlg d(request(t_fileMode::ExistingFile));
  d.show();
  QVERIFY(!itemTexts(d).contains("LATE.DAT"));
  // Written after the listing was made, so accepting the name has to ask the server again and
  // cannot rely on the listing.
  writeFile(m_root.path() + "/DAT/LATE.DAT", "late\n");
  d.fileNameEdit()->setText("LATE.DAT");
  QTest::mouseClick(d.acceptButton(), Qt::LeftButton);
  QCOMPARE(d.result(), int(QDialog::Accepted));
  QCOMPARE(d.chosenFiles(), QStringList({"DAT/LATE.DAT"}));
}

void tst_remotedialog::selectingFillsTheName() {
  {
    t_remfildlg d(request(t_fileMode::ExistingFiles));
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    clickItem(d, "C.DAT");
    QCOMPARE(d.fileNameEdit()->text(), QString("C.DAT"));
    clickItem(d, "A.DAT", Qt::ControlModifier);
    // Listing order, quoted.
    QCOMPARE(d.fileNameEdit()->text(), QString("\"A.DAT\" \"C.DAT\""));
    // A directory in the selection is not a name to choose.
    clickItem(d, "SUB", Qt::ControlModifier);
    QCOMPARE(d.fileNameEdit()->text(), QString("\"A.DAT\" \"C.DAT\""));
    QTest::mouseClick(d.acceptButton(), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.chosenFiles(), QStringList({"DAT/A.DAT", "DAT/C.DAT"}));
  }
  {
    t_remfildlg d(request(t_fileMode::ExistingFile));
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    clickItem(d, "b.DAT");
    // In single selection, clicking a directory replaces the selection but leaves the typed name
    // as it was.
    clickItem(d, "SUB");
    QCOMPARE(d.fileNameEdit()->text(), QString("b.DAT"));
    // A double click on a file chooses it.
    doubleClickItem(d, "C.DAT");
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.chosenFiles(), QStringList({"DAT/C.DAT"}));
  }
}

void tst_remotedialog::selectAll() {
  t_keyword* k = keyword("widget = selwin; path = DIR_DAT; ext = EXT_DAT");
  t_remfildlg d(request(t_fileMode::ExistingFiles, "DAT", "*", k));
  d.show();
  // Select All takes the five files under the "*" filter and never the two directories.
  QTest::mouseClick(d.selectAllButton(), Qt::LeftButton);
  QStringList selected;
  for (QListWidgetItem* item : d.listView()->selectedItems()) selected.append(item->text());
  // selectedItems() has no fixed order, so the list is sorted first; that sort compares by case,
  // which puts b.DAT last.
  selected.sort();
  QCOMPARE(selected, QStringList({"A.DAT", "C.DAT", "H.CZH", "S.NEQ", "b.DAT"}));
  // The name field follows the listing's case-ignoring order, so b.DAT comes second.
  QCOMPARE(d.fileNameEdit()->text(), QString("\"A.DAT\" \"b.DAT\" \"C.DAT\" \"H.CZH\" \"S.NEQ\""));
  QVERIFY(d.isVisible());
  QTest::mouseClick(d.acceptButton(), Qt::LeftButton);
  QCOMPARE(d.result(), int(QDialog::Accepted));
  QCOMPARE(d.chosenFiles(),
           QStringList({"DAT/A.DAT", "DAT/b.DAT", "DAT/C.DAT", "DAT/H.CZH", "DAT/S.NEQ"}));
}

void tst_remotedialog::browse() {
  // The keyword is the same in both modes; each mode gets its own dialog and an emptied record.
  t_keyword* k = keyword("widget = selwin; path = DIR_DAT; ext = EXT_CZH");
  for (t_fileMode mode : {t_fileMode::ExistingFile, t_fileMode::ExistingFiles}) {
    m_viewed.clear();
    t_remfildlg d(request(mode, "DAT", "*", k));
    d.show();
    QTest::mouseClick(d.browseButton(), Qt::LeftButton);
    QVERIFY(m_viewed.isEmpty());  // nothing highlighted
    // In ExistingFiles mode two names are typed, and the checks below expect exactly one view
    // call, for DAT/H.CZH with the kind "OBSHEAD"; the dialog stays open.
    d.fileNameEdit()->setText(mode == t_fileMode::ExistingFiles ? "\"H.CZH\" \"A.DAT\"" : "H.CZH");
    QTest::mouseClick(d.browseButton(), Qt::LeftButton);
    QVERIFY(d.isVisible());
    QCOMPARE(m_viewed.size(), 1);
    QCOMPARE(m_viewed.first().first, QString("DAT/H.CZH"));
    QCOMPARE(m_viewed.first().second, QString("OBSHEAD"));
  }
}

void tst_remotedialog::fileDialogRemote() {
  installRemoteFileDialog();
  QString title;
  QString acceptText;
  QString preselected;
  QString current;
  QStringList history;
  // The callback runs while fileDialog's modal dialog is open; the guard ends that dialog even if
  // a check in it fails.
  m_driver->then([&](QWidget* w) {
    const auto guard = rejectAtEnd(w);
    auto* d = qobject_cast<t_remfildlg*>(w);
    QVERIFY(d);
    title = d->windowTitle();
    acceptText = d->acceptButton()->text();
    preselected = d->fileNameEdit()->text();
    current = d->listView()->currentItem() ? d->listView()->currentItem()->text() : QString();
    history = comboTexts(d->lookIn());
    // The extra directory, chosen from the history.
    d->lookIn()->setFocus();
    // Down picks the second history entry, the extra directory given as the last argument, which
    // opens it.
    QTest::keyClick(d->lookIn(), Qt::Key_Down);
    QCOMPARE(d->directory(), QString("DAT/SUB"));
    d->fileNameEdit()->setText("NEW.OUT");
    QTest::mouseClick(d->acceptButton(), Qt::LeftButton);
  });
  // The start name's directory opens first, with its file name filled in and made the current row;
  // the accept button reads "Ok" here.
  const QString chosen = fileDialog("DAT/A.DAT", "*.DAT", nullptr, "OUTPUT", "Output File", "DAT/SUB");
  // Zero pending means the callback was used, so the dialog really opened.
  QCOMPARE(m_driver->pending(), 0);
  QCOMPARE(title, QString("Output File"));
  QCOMPARE(acceptText, QString("Ok"));
  QCOMPARE(preselected, QString("A.DAT"));
  QCOMPARE(current, QString("A.DAT"));
  QCOMPARE(history, QStringList({"DAT", "DAT/SUB"}));
  QCOMPARE(chosen, QString("DAT/SUB/NEW.OUT"));

  m_driver->then([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  // A rejected dialog returns an empty string and raises no box.
  QCOMPARE(fileDialog("DAT/A.DAT", "*", nullptr, "", "", ""), QString());
  QCOMPARE(m_driver->pending(), 0);
  QVERIFY(m_driver->boxes.isEmpty());
}

void tst_remotedialog::selectFileNameRemote_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("directory");
  // Each row is a start argument and the directory in which the dialog must open.
  QTest::newRow("a directory") << "DAT/" << "DAT";
  // A directory without the trailing separator is entered, as locally.
  QTest::newRow("a directory, no separator") << "DAT" << "DAT";
  QTest::newRow("a file in it") << "DAT/b.DAT" << "DAT";
  // An absolute start stays absolute in the dialog and in the result.
  QTest::newRow("absolute") << m_root.path() + "/DAT" << m_root.path() + "/DAT";
}

void tst_remotedialog::selectFileNameRemote() {
  QFETCH(QString, start);
  QFETCH(QString, directory);
  installRemoteFileDialog();
  QString seenDirectory;
  QString acceptText;
  m_driver->then([&](QWidget* w) {
    const auto guard = rejectAtEnd(w);
    auto* d = qobject_cast<t_remfildlg*>(w);
    QVERIFY(d);
    seenDirectory = d->directory();
    acceptText = d->acceptButton()->text();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    doubleClickItem(*d, "C.DAT");
  });
  // A double click on C.DAT chooses it, and the result is the opening directory plus "/C.DAT".
  QCOMPARE(::selectFileName(start, "*.DAT", nullptr, "", ""), directory + "/C.DAT");
  QCOMPARE(seenDirectory, directory);
  QCOMPARE(acceptText, QString("Open"));
  QVERIFY(m_driver->boxes.isEmpty());
}

void tst_remotedialog::selectFileNamesRemote() {
  installRemoteFileDialog();
  m_driver->then([](QWidget* w) {
    const auto guard = rejectAtEnd(w);
    auto* d = qobject_cast<t_remfildlg*>(w);
    QVERIFY(d);
    QVERIFY(QTest::qWaitForWindowExposed(d));
    // Clicked as b, C, A.
    clickItem(*d, "b.DAT");
    clickItem(*d, "C.DAT", Qt::ControlModifier);
    clickItem(*d, "A.DAT", Qt::ControlModifier);
    QTest::mouseClick(d->acceptButton(), Qt::LeftButton);
  });
  // The result is A, C, b: neither the click order nor the listing's A, b, C, but the order a
  // case-sensitive sort gives.
  QCOMPARE(selectFileNames("*.DAT", "DAT", nullptr, "", ""),
           QStringList({"DAT/A.DAT", "DAT/C.DAT", "DAT/b.DAT"}));

  m_driver->then([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  // Rejecting returns an empty list.
  QCOMPARE(selectFileNames("*.DAT", "DAT", nullptr, "", ""), QStringList());
  QCOMPARE(m_driver->pending(), 0);
}

void tst_remotedialog::serverGone() {
  // A port where no server listens any more.
  t_tvxServer gone;
  // Starting and stopping a server leaves a port that is known to have nothing listening; ending
  // the session makes the next request connect to that port.
  QVERIFY(gone.start(m_root.path()));
  const quint16 port = gone.port;
  QVERIFY(gone.stop());
  g_initmenu.endRemoteSession();
  g_initmenu.remotePort = port;

  // Where it was asked to be, with nothing listed, and nothing chosen.
  t_remfildlg d(request(t_fileMode::ExistingFile, "DAT/SUB"));
  d.show();
  // The dialog keeps the directory it was asked for, even though the listing failed.
  QCOMPARE(d.directory(), QString("DAT/SUB"));
  QVERIFY(itemTexts(d).isEmpty());
  d.fileNameEdit()->setText("X.DAT");
  QTest::mouseClick(d.acceptButton(), Qt::LeftButton);
  QVERIFY(d.isVisible());
  QVERIFY(d.chosenFiles().isEmpty());
  // With no server, accepting a typed name reports it as not found, joined to the directory.
  QVERIFY(m_driver->texts().contains("DAT/SUB/X.DAT" + kNotFound));
  QTest::mouseClick(d.upButton(), Qt::LeftButton);
  // Up fails to list DAT, shows a box saying so, and the dialog stays where it was.
  QCOMPARE(d.directory(), QString("DAT/SUB"));
  QVERIFY(m_driver->texts().contains("Cannot list the directory DAT"));
}

// QTEST_MAIN calls initMain() before the application object is built, so the hooks are in place
// before any test runs.
QTEST_MAIN(tst_remotedialog)
#include "tst_remotedialog.moc"
