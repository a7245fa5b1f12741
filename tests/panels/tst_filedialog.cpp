// The file dialogs: the selection field's dialog with "Browse" and
// "Select All", the one-file dialog with its "Ok" and extra directory, the
// open-file questions, and the remote branch through the installed dialog.

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "panels/filedialog.h"
#include "panelutil.h"
#include "tests/timescale.h"

using namespace panelutil;

// Each test writes its own one-keyword input file, answers the modal dialogs it opens through
// m_driver, and records in m_viewed what the Browse button passes to the file viewer instead of
// showing it.
class tst_filedialog : public t_panelTest {
  Q_OBJECT
 private Q_SLOTS:
  // Runs before every test: a new modal driver, an empty record of viewed files, and a viewer hook
  // that only appends the file and kind it is given.
  void init();
  void cleanup();

  // In both modes the title and object name come from the keyword's name "F"; the Select All
  // button exists only when several files may be chosen.
  void selectionDialogButtons();
  void browse_data();
  void browse();
  void browseOnTheExample_data();
  void browseOnTheExample();
  void selectAllTakesFilesOnly();
  void oneFileDialog();
  void oneFileDialogCancelled();
  void selectFileName();
  void selectFileNamesSorted();
  void namesBeyondAsciiCrossTheDialog();
  void remoteChoices();
  void remoteWithoutRemoteDialog();

 private:
  // Writes five files into DAT, one of them with a small first letter for the sort tests and two
  // with other extensions for the browse kinds, plus the SUB directory; the folder then lists six
  // entries.
  void prepare() override;
  // Every call writes a new file K1.INP, K2.INP and so on from m_count, so no test reads a file
  // another test wrote; the descriptor becomes the keyword's "##" line.
  t_keyword* keyword(const QByteArray& descriptor);
  // Sets the dialog's file name line and accepts, from the driver.
  void acceptWith(const QString& typed);

  QString m_dat;
  // The kind stays empty for a plain text view, as in the browse rows, and is "OBSHEAD" for an
  // observation header.
  QList<QPair<QString, QString>> m_viewed;  // file, binary kind
  int m_count = 0;
};

void tst_filedialog::prepare() {
  m_dat = m_dir.path() + "/DAT";
  for (const char* n : {"b.DAT", "A.DAT", "C.DAT", "S.NEQ", "H.CZH"}) writeFile(m_dat + "/" + n, "text\n");
  QDir().mkpath(m_dat + "/SUB");
}

void tst_filedialog::init() {
  g_initmenu.batchMode = t_initmenu::kWindows;
  m_driver = std::make_unique<t_modalDriver>();
  m_viewed.clear();
  setFileViewer([this](QWidget*, const QString& file, const QString& kind) {
    m_viewed.append({file, kind});
  });
}

// Drops the loaded file before the driver, puts back empty viewer and remote hooks, and turns
// remote mode off, so the next test starts with local dialogs and no recorder.
void tst_filedialog::cleanup() {
  m_file.reset();
  m_driver.reset();
  setFileViewer(t_fileViewer());
  setRemoteFileDialog(t_remoteFileDialog());
  g_initmenu.remoteMode = false;
}

t_keyword* tst_filedialog::keyword(const QByteArray& descriptor) {
  const QString path = m_dir.path() + "/K" + QString::number(++m_count) + ".INP";
  writeFile(path, "F 1  \"\"\n  ## " + descriptor + "\n");
  m_file = load(path);
  return m_file->findKeyword("F");
}

// Queued on the driver, it runs when the next modal dialog opens and fails unless that is a
// QFileDialog. The cast reaches accept through QDialog's public interface, and since accept is
// virtual the file dialog's own accept still checks the typed names.
void tst_filedialog::acceptWith(const QString& typed) {
  m_driver->then([typed](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    QVERIFY(d);
    d->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
    static_cast<QDialog*>(d)->accept();
  });
}

void tst_filedialog::selectionDialogButtons() {
  t_keyword* k = keyword("widget = selwin; path = DIR_DAT; ext = EXT_DAT");
  for (bool multi : {true, false}) {
    t_myfildlg d(nullptr, k, true, multi);
    QCOMPARE(d.windowTitle(), QString("F"));
    QCOMPARE(d.objectName(), QString("F"));
    QVERIFY(d.isModal());
    QVERIFY(d.testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(d.fileMode(), multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    auto* box = d.findChild<QDialogButtonBox*>("buttonBox");
    QVERIFY(box);
    QCOMPARE(d.browseButton()->text(), QString("Browse"));
    QCOMPARE(box->buttonRole(d.browseButton()), QDialogButtonBox::ActionRole);
    if (multi) {
      QCOMPARE(d.selectAllButton()->text(), QString("Select All"));
      QCOMPARE(box->buttonRole(d.selectAllButton()), QDialogButtonBox::ActionRole);
    } else {
      QCOMPARE(d.selectAllButton(), nullptr);
    }
  }
}

void tst_filedialog::browse_data() {
  QTest::addColumn<QByteArray>("ext");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<bool>("multi");
  QTest::addColumn<QString>("viewed");  // empty: nothing shown
  QTest::addColumn<QString>("kind");

  // Each row gives the extension key of the field, the names typed, whether several may be chosen,
  // the file the viewer should get and its kind. Typed "\"C.DAT\" \"A.DAT\"" views only C.DAT, the
  // first name.
  QTest::newRow("a text file") << QByteArray("EXT_DAT") << "A.DAT" << false << "A.DAT" << "";
  QTest::newRow("first of several") << QByteArray("EXT_DAT") << "\"C.DAT\" \"A.DAT\"" << true
                                    << "C.DAT" << "";
  QTest::newRow("nothing highlighted") << QByteArray("EXT_DAT") << "" << true << "" << "";
  // With EXT_NEQ the same kind of file is not shown at all, while under EXT_NONE below it is
  // viewed as text.
  QTest::newRow("a file without text view") << QByteArray("EXT_NEQ") << "S.NEQ" << false << ""
                                            << "";
  QTest::newRow("an observation header") << QByteArray("EXT_CZH") << "H.CZH" << false << "H.CZH"
                                         << "OBSHEAD";
  // Without an extension nothing is compared with the binary kinds.
  QTest::newRow("no extension") << QByteArray("EXT_NONE") << "S.NEQ" << false << "S.NEQ" << "";
}

void tst_filedialog::browse() {
  QFETCH(QByteArray, ext);
  QFETCH(QString, typed);
  QFETCH(bool, multi);
  QFETCH(QString, viewed);
  QFETCH(QString, kind);
  t_keyword* k = keyword("widget = selwin; path = DIR_DAT; ext = " + ext);
  t_myfildlg d(nullptr, k, true, multi);
  d.setDirectory(m_dat);
  d.show();
  d.findChild<QLineEdit*>("fileNameEdit")->setText(typed);
  // The typed text is what Browse reads: an empty line views nothing.
  QTest::mouseClick(d.browseButton(), Qt::LeftButton);
  // Browsing keeps the dialog open.
  QVERIFY(d.isVisible());
  if (viewed.isEmpty()) {
    QVERIFY(m_viewed.isEmpty());
  } else {
    QCOMPARE(m_viewed.size(), 1);
    QCOMPARE(QFileInfo(m_viewed.first().first).absoluteFilePath(),
             QFileInfo(m_dat + "/" + viewed).absoluteFilePath());
    QCOMPARE(m_viewed.first().second, kind);
  }
  // No message box comes up on any row, also not when nothing is viewed.
  QVERIFY(m_driver->boxes.isEmpty());
}

// The same choices on the example installation's own menu files: each key
// the dialog compares with must be there, or its lookup shows a box.
void tst_filedialog::browseOnTheExample_data() {
  QTest::addColumn<QByteArray>("ext");
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("shown");
  QTest::addColumn<QString>("kind");

  for (const char* key : {"EXT_STD", "EXT_RPR", "EXT_NEQ", "EXT_RES"})
    QTest::newRow(key) << QByteArray(key) << "" << false << "";
  for (const char* key : {"EXT_CZH", "EXT_PZH", "EXT_CSH", "EXT_PSH"})
    QTest::newRow(key) << QByteArray(key) << "" << true << "OBSHEAD";
  QTest::newRow("EXT_OUT") << QByteArray("EXT_OUT") << "" << true << "";
}

// Runs inside its own scope with the example's configuration loaded, so the extension a key names
// is the installation's own. A file with that extension is written into BROWSE and browsed with a
// single-file dialog.
void tst_filedialog::browseOnTheExample() {
  QFETCH(QByteArray, ext);
  QFETCH(bool, shown);
  QFETCH(QString, kind);
  {
    t_example example;
    QVERIFY(example.load());
    const QString extension = g_initmenu.keyValue(QString::fromLatin1(ext));
    QVERIFY(!extension.isEmpty());
    const QString dir = example.root + "/BROWSE";
    const QString file = dir + "/X." + extension;
    writeFile(file, "text\n");
    t_keyword* k = keyword("widget = selwin; path = DIR_OUT; ext = " + ext);
    t_myfildlg d(nullptr, k, true, false);
    d.setDirectory(dir);
    d.show();
    d.findChild<QLineEdit*>("fileNameEdit")->setText(QFileInfo(file).fileName());
    QTest::mouseClick(d.browseButton(), Qt::LeftButton);
    // An empty list of box texts means every key the dialog looked up was found.
    QCOMPARE(m_driver->texts(), QStringList());
    if (shown) {
      QCOMPARE(m_viewed.size(), 1);
      QCOMPARE(m_viewed.first().second, kind);
    } else {
      QVERIFY(m_viewed.isEmpty());
    }
    m_file.reset();
  }
  // The other tests run on the fixture's configuration.
  initMenu(m_dir.path());
}

void tst_filedialog::selectAllTakesFilesOnly() {
  t_keyword* k = keyword("widget = selwin; path = DIR_DAT; ext = EXT_DAT");
  t_myfildlg d(nullptr, k, true, true);
  auto* model = d.findChild<QFileSystemModel*>();
  QVERIFY(model);
  QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
  d.setDirectory(m_dat);
  d.show();
  // The spy is connected before the directory is set, so a load that already finished counts as
  // well as one still to come.
  QVERIFY(loaded.count() > 0 || loaded.wait(testtime::ms(5000)));
  // Six rows are the five files and SUB. Select All must wait for them, or it would take fewer.
  QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(model->index(m_dat)) >= 6, testtime::ms(5000));
  d.selectAllButton()->click();
  QStringList names;
  for (const QString& f : d.selectedFiles()) names.append(QFileInfo(f).fileName());
  names.sort();
  // SUB is left out: only files are selected.
  QCOMPARE(names, QStringList({"A.DAT", "C.DAT", "H.CZH", "S.NEQ", "b.DAT"}));
  // And the choice goes through: no directory among it sends "Open" into it.
  static_cast<QDialog&>(d).accept();
  // The dialog was accepted and closed, not left open inside a directory.
  QCOMPARE(d.result(), int(QDialog::Accepted));
}

void tst_filedialog::oneFileDialog() {
  const QString extra = m_dir.path() + "/EXTRA";
  QString title;
  QString preselected;
  QString directory;
  QString acceptText;
  QStringList history;
  QFileDialog::FileMode mode = QFileDialog::ExistingFile;
  // The queued answer reads the dialog's state before it types a name that does not exist and
  // accepts.
  m_driver->then([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    QVERIFY(d);
    title = d->windowTitle();
    mode = d->fileMode();
    directory = d->directory().absolutePath();
    preselected = d->findChild<QLineEdit*>("fileNameEdit")->text();
    history = d->history();
    acceptText = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open)->text();
    // Any name will do, also one that does not exist.
    d->findChild<QLineEdit*>("fileNameEdit")->setText("NEW.DAT");
    static_cast<QDialog*>(d)->accept();
  });
  // The path's directory and name preset the dialog; the last argument is the extra directory that
  // shows up in the dialog's history.
  const QString chosen =
      fileDialog(m_dat + "/A.DAT", "*.DAT;;*", nullptr, "OUTPUT", "Output File", extra);
  QCOMPARE(title, QString("Output File"));
  // AnyFile mode is why the new name NEW.DAT is taken and returned joined to DAT.
  QCOMPARE(mode, QFileDialog::AnyFile);
  QCOMPARE(directory, QDir(m_dat).absolutePath());
  QCOMPARE(preselected, QString("A.DAT"));
  QVERIFY(history.contains(extra));
  QCOMPARE(acceptText, QString("Ok"));
  QCOMPARE(QFileInfo(chosen).absoluteFilePath(), QFileInfo(m_dat + "/NEW.DAT").absoluteFilePath());
}

void tst_filedialog::oneFileDialogCancelled() {
  m_driver->then([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  QCOMPARE(fileDialog(m_dat + "/A.DAT", "*", nullptr, "X", "", ""), QString());
  // No answer is left in the queue: the one dialog used the one queued reject.
  QCOMPARE(m_driver->pending(), 0);
}

void tst_filedialog::selectFileName() {
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  bool native = true;
  m_driver->then([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    mode = d->fileMode();
    native = !d->testOption(QFileDialog::DontUseNativeDialog);
    d->findChild<QLineEdit*>("fileNameEdit")->setText("C.DAT");
    static_cast<QDialog*>(d)->accept();
  });
  QString filter = "*.DAT";
  // The filter is passed by pointer, goes into the dialog, and comes back as "*.DAT" after
  // accepting.
  const QString chosen = ::selectFileName(m_dat, "*.NEQ;;*.DAT", nullptr, "", "", &filter);
  QCOMPARE(mode, QFileDialog::ExistingFile);
  QVERIFY(!native);
  QCOMPARE(QFileInfo(chosen).absoluteFilePath(), QFileInfo(m_dat + "/C.DAT").absoluteFilePath());
  QCOMPARE(filter, QString("*.DAT"));

  // A name that does not exist is not taken (Qt's dialog says so and
  // stays open); cancelled, nothing is.
  bool stayedOpen = false;
  // Qt's dialog answers the missing name with its own box, which the driver counts; the dialog is
  // still visible after accept and is then rejected.
  m_driver->then([&](QWidget* w) {
    w->findChild<QLineEdit*>("fileNameEdit")->setText("MISSING.DAT");
    static_cast<QDialog*>(w)->accept();
    stayedOpen = w->isVisible();
    qobject_cast<QDialog*>(w)->reject();
  });
  QCOMPARE(::selectFileName(m_dat, "*", nullptr, "", ""), QString());
  QVERIFY(stayedOpen);
  // The one box is Qt's notice about the missing name.
  QCOMPARE(m_driver->boxes.size(), 1);
}

void tst_filedialog::selectFileNamesSorted() {
  // Typed in the order b, C, A; the result comes back in code-point order.
  acceptWith("\"b.DAT\" \"C.DAT\" \"A.DAT\"");
  const QStringList chosen = selectFileNames("*.DAT", m_dat, nullptr, "", "");
  QStringList names;
  for (const QString& f : chosen) names.append(QFileInfo(f).fileName());
  // Capital letters before small ones.
  QCOMPARE(names, QStringList({"A.DAT", "C.DAT", "b.DAT"}));

  m_driver->then([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  QCOMPARE(selectFileNames("*.DAT", m_dat, nullptr, "", ""), QStringList());
}

void tst_filedialog::namesBeyondAsciiCrossTheDialog() {
  // On the disk in UTF-8; we hold names as the bytes a file's line gives,
  // the dialog as Qt decodes them.
  const QByteArray dirBytes = QFile::encodeName(m_dir.path()) + "/D\xC3\x9CR";
  const QByteArray fileBytes = "Z\xC3\xBCrich.DAT";
  const QString ours = QString::fromLatin1(dirBytes);
  const QString qtDir = QFile::decodeName(dirBytes);
  QVERIFY(QDir().mkpath(qtDir));
  writeFile(qtDir + "/" + QFile::decodeName(fileBytes), "text\n");
  const QString oursFile = ours + "/" + QString::fromLatin1(fileBytes);

  QString directory;
  QString preselected;
  m_driver->then([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    QVERIFY(d);
    directory = d->directory().absolutePath();
    preselected = d->findChild<QLineEdit*>("fileNameEdit")->text();
    static_cast<QDialog*>(d)->accept();
  });
  // Given the Latin-1 form, the dialog is shown the decoded directory and name, and the chosen
  // file comes back in the Latin-1 form.
  const QString chosen = fileDialog(oursFile, "*", nullptr, "OUTPUT", "Output File", QString());
  QCOMPARE(directory, qtDir);
  QCOMPARE(preselected, QFile::decodeName(fileBytes));
  QCOMPARE(chosen, oursFile);

  // An existing file only: Qt's dialog must find it where we mean it.
  acceptWith(QFile::decodeName(fileBytes));
  // Here only an existing file is taken, so the decoded name has to point at the file that was
  // written.
  QCOMPARE(::selectFileName(ours, "*", nullptr, "", ""), oursFile);
  acceptWith(QFile::decodeName(fileBytes));
  QCOMPARE(selectFileNames("*.DAT", ours, nullptr, "", ""), QStringList{oursFile});
  // Both queued answers were used, one per dialog.
  QCOMPARE(m_driver->pending(), 0);
}

void tst_filedialog::remoteChoices() {
  QList<t_fileRequest> seen;
  QStringList answer;
  bool accept = true;
  // The hook records each request, hands back whatever answer holds at that moment, and returns
  // accept as its verdict. No local QFileDialog is built on this path.
  setRemoteFileDialog([&](const t_fileRequest& r, QStringList& chosen) {
    seen.append(r);
    chosen = answer;
    return accept;
  });
  g_initmenu.remoteMode = true;

  // The request splits the path: its directory "/srv/camp/OUT" and the preselected name "OLD.OUT".
  answer = {"/srv/camp/OUT/R.OUT"};
  QCOMPARE(fileDialog("/srv/camp/OUT/OLD.OUT", "*.OUT", nullptr, "N", "Output", "/srv/x"),
           QString("/srv/camp/OUT/R.OUT"));
  QCOMPARE(seen.last().mode, t_fileMode::AnyFile);
  QCOMPARE(seen.last().directory, QString("/srv/camp/OUT"));
  QCOMPARE(seen.last().selection, QString("OLD.OUT"));
  QCOMPARE(seen.last().extraDirectory, QString("/srv/x"));
  QCOMPARE(seen.last().title, QString("Output"));
  QCOMPARE(seen.last().objectName, QString("N"));

  // The trailing slash is gone from the directory in the request; answer is unchanged, so R.OUT
  // comes back again.
  QCOMPARE(::selectFileName("/srv/camp/STA/", "*.CRD", nullptr, "", ""), QString("/srv/camp/OUT/R.OUT"));
  QCOMPARE(seen.last().mode, t_fileMode::ExistingFile);
  QCOMPARE(seen.last().directory, QString("/srv/camp/STA"));

  answer = {"/srv/b", "/srv/C", "/srv/a"};
  // Sorted by code point, the answer b, C, a returns as C, a, b.
  QCOMPARE(selectFileNames("*", "/srv", nullptr, "", ""), QStringList({"/srv/C", "/srv/a", "/srv/b"}));
  QCOMPARE(seen.last().mode, t_fileMode::ExistingFiles);
  QCOMPARE(seen.last().directory, QString("/srv"));

  // A declined choice gives an empty result from both selectFileNames and fileDialog.
  accept = false;
  answer = {};
  QCOMPARE(selectFileNames("*", "/srv", nullptr, "", ""), QStringList());
  QCOMPARE(fileDialog("/srv/a", "*", nullptr, "", "", ""), QString());
  // No local dialog was shown at any time.
  QVERIFY(m_driver->boxes.isEmpty());
}

// cleanup left no remote hook, so with remote mode on each call shows the same box and returns
// empty.
void tst_filedialog::remoteWithoutRemoteDialog() {
  g_initmenu.remoteMode = true;
  QCOMPARE(fileDialog("/srv/a", "*", nullptr, "", "", ""), QString());
  QCOMPARE(selectFileNames("*", "/srv", nullptr, "", ""), QStringList());
  QCOMPARE(m_driver->texts(), QStringList({"No file dialog for the remote server",
                                           "No file dialog for the remote server"}));
}

QTEST_MAIN(tst_filedialog)
#include "tst_filedialog.moc"
