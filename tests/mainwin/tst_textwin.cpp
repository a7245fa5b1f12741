// The text window and its help browser on the example installation: view,
// edit, save and the ways out, search, help pages, binary files through
// their ASCII copies, and the viewer seam of the file dialogs.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include "mainwinutil.h"
#include "core/gui/widgethooks.h"
#include "panels/filedialog.h"
#include "panels/textwin.h"

using namespace mainwinutil;

namespace {

// Collects the visible t_textwin among the top-level widgets; hidden ones are skipped. Tests use
// it to check that no window was left, and cleanup uses it to delete any that were.
QList<t_textwin*> openWindows() {
  QList<t_textwin*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* t = qobject_cast<t_textwin*>(w); t && t->isVisible()) found.append(t);
  }
  return found;
}

// Delivers pending deferred deletions at once, so a window that scheduled its own deletion is
// really gone and a QPointer to it reads null; without this, checks such as QVERIFY(!t) would
// still see the window.
void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

class tst_textwin : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void init();
  void cleanup();

  void emptyNameShowsNothing();
  void missingFileIsReported();
  void viewShowsTheFileReadOnly();
  void waysOut_data();
  void waysOut();
  void failedSaveKeepsTheWindowAndTheEdits();
  void saveKeepsLineEndsAndCharacters_data();
  void saveKeepsLineEndsAndCharacters();
  void characterOutsideLatin1IsRefused();
  void search();
  void modalWindowIsGoneAfterItsLoop();
  void helpPageOfAProgram();
  void helpHistory();
  void isHtml_data();
  void isHtml();
  void textPageIsShownAsItIs();
  void pictureOfAPageIsReadByItsBytes_data();
  void pictureOfAPageIsReadByItsBytes();
  void binaryHeaderThroughItsCopy();
  void failedConversionBackKeepsTheWindowAndTheEdits();
  void failedConversionShowsNoOldCopy();
  void observationFileWithItsCompanion();
  void observationFileOfUnknownKind();
  void browseOfTheFileDialogsOpensTheWindow();

 private:
  // Writes the bytes under the example's root and returns the full path, which is then the name
  // handed to t_textwin::open.
  QString writeText(const QString& name, const QByteArray& bytes) {
    const QString path = m_example->root + "/" + name;
    writeBytes(path, bytes);
    return path;
  }

  // Owns the example installation; made anew in init and dropped at the end of cleanup.
  std::unique_ptr<t_example> m_example;
};

// Every test starts from a freshly built and loaded example installation, so files one test writes
// never reach the next; a failed load fails the test at once.
void tst_textwin::init() {
  m_example = std::make_unique<t_example>();
  QVERIFY(m_example->load());
}

// The order matters: windows left open are deleted and their deferred deletions delivered before
// the example is reset, so no window outlives the installation it was opened on.
void tst_textwin::cleanup() {
  for (t_textwin* t : openWindows()) delete t;
  settle();
  m_example.reset();
}

// An empty name gives a null result in both the modal and the non-modal call, with no window and
// no message box.
void tst_textwin::emptyNameShowsNothing() {
  t_modalDriver driver;
  QVERIFY(!t_textwin::open(nullptr, false, QString(), t_textwin::View));
  QVERIFY(!t_textwin::open(nullptr, true, QString(), t_textwin::Edit));
  QVERIFY(openWindows().isEmpty());
  QVERIFY(driver.boxes.isEmpty());
}

void tst_textwin::missingFileIsReported() {
  t_modalDriver driver;
  // The message quotes the name as it was given, with its variable still unexpanded.
  QVERIFY(!t_textwin::open(nullptr, false, "${MENU_SCRATCH}/NONE.TXT", t_textwin::View));
  QCOMPARE(driver.texts(), QStringList{"File does not exist: ${MENU_SCRATCH}/NONE.TXT"});
  QVERIFY(openWindows().isEmpty());
}

void tst_textwin::viewShowsTheFileReadOnly() {
  // The \xe9 byte is read as Latin-1 and shows as é, and the markup is shown literally, as the
  // compare below requires.
  const QString file = writeText("OUT.TXT", "caf\xe9 <b>bold</b>\nsecond line\n");
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, file, t_textwin::View);
  QVERIFY(t);
  QVERIFY(t->isVisible());
  QCOMPARE(t->windowTitle(), file);
  QCOMPARE(t->editor()->toPlainText(), QString::fromLatin1("caf\xe9 <b>bold</b>\nsecond line\n"));
  QVERIFY(t->editor()->isReadOnly());
  QVERIFY(!t->saveButton());
  QVERIFY(!t->browser());
  // The window is 84 widths of 'W' by 30 line heights of the editor's font; with a 'W' of 10
  // pixels and a line of 16, that is 840 by 480.
  const QFontMetrics fm(t->editor()->font());
  QCOMPARE(t->size(), QSize(84 * fm.horizontalAdvance('W'), 30 * fm.height()));
  QCOMPARE(t->editor()->font().family(), g_initmenu.fontSmall().family());
  // Closing deletes the window; after settle the QPointer is null.
  t->closeButton()->click();
  settle();
  QVERIFY(!t);
}

void tst_textwin::waysOut_data() {
  // Each row gives the way out, whether the text was changed, the answer prepared for the
  // question, whether the question is expected, whether the window stays and whether the file is
  // written.
  QTest::addColumn<QString>("way");
  QTest::addColumn<bool>("modify");
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("asked");
  QTest::addColumn<bool>("stays");
  QTest::addColumn<bool>("written");

  // NoButton marks a row in which no answer is prepared, because no question is expected.
  const int none = int(QMessageBox::NoButton);
  QTest::newRow("Close, unchanged") << "close" << false << none << false << false << false;
  QTest::newRow("Close, Cancel") << "close" << true << int(QMessageBox::Cancel) << true << true << false;
  QTest::newRow("Close, No") << "close" << true << int(QMessageBox::No) << true << false << false;
  QTest::newRow("Close, Yes") << "close" << true << int(QMessageBox::Yes) << true << false << true;
  QTest::newRow("Save") << "save" << true << none << false << false << true;
  QTest::newRow("Save, unchanged") << "save" << false << none << false << false << false;
  QTest::newRow("Escape, Cancel") << "escape" << true << int(QMessageBox::Cancel) << true << true << false;
  QTest::newRow("Escape, Yes") << "escape" << true << int(QMessageBox::Yes) << true << false << true;
  QTest::newRow("frame, Cancel") << "frame" << true << int(QMessageBox::Cancel) << true << true << false;
  QTest::newRow("frame, No") << "frame" << true << int(QMessageBox::No) << true << false << false;
  QTest::newRow("frame, unchanged") << "frame" << false << none << false << false << false;
}

void tst_textwin::waysOut() {
  QFETCH(QString, way);
  QFETCH(bool, modify);
  QFETCH(int, answer);
  QFETCH(bool, asked);
  QFETCH(bool, stays);
  QFETCH(bool, written);
  const QByteArray original = "line one\n";
  const QString file = writeText("EDIT.TXT", original);
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, file, t_textwin::Edit);
  QVERIFY(t);
  QVERIFY(t->saveButton());
  QVERIFY(!t->editor()->isReadOnly());
  if (modify) {
    // The change appends "added " after "line one\n" and then é as one character, so a write must
    // give "line one\nadded \xe9" in Latin-1.
    t->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(t->editor(), "added ");
    t->editor()->insertPlainText(QString::fromLatin1("\xe9"));
  }
  t_modalDriver driver;
  // The answer is prepared before the action, since the question is a modal box that the driver
  // answers while it runs.
  if (answer != int(QMessageBox::NoButton)) mainwinutil::answer(driver, QMessageBox::StandardButton(answer));
  if (way == "close") {
    t->closeButton()->click();
  } else if (way == "save") {
    t->saveButton()->click();
  } else if (way == "escape") {
    QTest::keyClick(t, Qt::Key_Escape);
  } else {
    t->close();
  }
  settle();
  // Exactly one question, and only for changed text left by a way other than Save; Save writes
  // without asking.
  QCOMPARE(driver.texts(), asked ? QStringList{"File not saved. Save it now?"} : QStringList());
  if (asked) QCOMPARE(driver.boxes.value(0).title, QStringLiteral("Warning"));
  // Checks both that the window was not deleted and that it is still shown.
  QCOMPARE(!t.isNull() && t->isVisible(), stays);
  QCOMPARE(readBytes(file), written ? QByteArray("line one\nadded \xe9") : original);
  if (stays) QVERIFY(t->editor()->toPlainText().endsWith(QString::fromLatin1("added \xe9")));
}

// The file is replaced by a directory of the same name so that the write fails; the message, the
// window and the edited text must all survive, and a second Save succeeds once the directory is
// gone.
void tst_textwin::failedSaveKeepsTheWindowAndTheEdits() {
  const QString file = writeText("EDIT.TXT", "first\n");
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, file, t_textwin::Edit);
  QVERIFY(t);
  t->editor()->setPlainText("changed\n");
  // The test marks the document modified itself rather than relying on setPlainText, so the save
  // path treats the text as changed.
  t->editor()->document()->setModified(true);
  QVERIFY(QFile::remove(file));
  QVERIFY(QDir().mkdir(file));
  t_modalDriver driver;
  t->saveButton()->click();
  settle();
  QCOMPARE(driver.texts(), QStringList{"Cannot write into file " + file});
  QVERIFY(t && t->isVisible());
  QCOMPARE(t->editor()->toPlainText(), QStringLiteral("changed\n"));
  // Try again once the place is free: written, and the window goes.
  QVERIFY(QDir().rmdir(file));
  t->saveButton()->click();
  settle();
  QVERIFY(!t);
  QCOMPARE(readBytes(file), QByteArray("changed\n"));
}

void tst_textwin::saveKeepsLineEndsAndCharacters_data() {
  QTest::addColumn<QByteArray>("original");
  QTest::addColumn<int>("lineBreak");  // after the typed "X": 0 none, 1 Return, 2 Shift+Return
  QTest::addColumn<QByteArray>("saved");

  // In every row an X is typed at the very start; the saved bytes must keep each original line end
  // as it was.
  QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << 0 << QByteArray("Xa\r\nb\r\n");
  QTest::newRow("lone CR") << QByteArray("a\rb\r") << 0 << QByteArray("Xa\rb\r");
  QTest::newRow("LF, no end") << QByteArray("a\nb") << 0 << QByteArray("Xa\nb");
  // Each line keeps its own ending; nothing is turned into one common style.
  QTest::newRow("mixed, each kept")
      << QByteArray("a\r\nb\nc\rd\r\n") << 0 << QByteArray("Xa\r\nb\nc\rd\r\n");
  QTest::newRow("CR inside an LF file") << QByteArray("a\rb\nc\n") << 0 << QByteArray("Xa\rb\nc\n");
  // The no-break space stays the single Latin-1 byte \xa0 and is not turned into a plain space.
  QTest::newRow("no-break space") << QByteArray("a\xa0x\r\n") << 0 << QByteArray("Xa\xa0x\r\n");
  // A line the user adds ends as the file's lines do.
  QTest::newRow("new line in CR LF")
      << QByteArray("a\r\nb\r\n") << 1 << QByteArray("X\r\na\r\nb\r\n");
  QTest::newRow("new line in lone CR") << QByteArray("a\rb\r") << 1 << QByteArray("X\ra\rb\r");
  // Shift+Return inserts a line separator rather than a new paragraph, yet it is saved as the
  // file's CR LF, the same as Return: "X" plus the break plus "a\r\nb\r\n" gives
  // "X\r\na\r\nb\r\n".
  QTest::newRow("line separator in CR LF")
      << QByteArray("a\r\nb\r\n") << 2 << QByteArray("X\r\na\r\nb\r\n");
}

void tst_textwin::saveKeepsLineEndsAndCharacters() {
  QFETCH(QByteArray, original);
  QFETCH(int, lineBreak);
  QFETCH(QByteArray, saved);
  const QString file = writeText("ENDS.TXT", original);
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, file, t_textwin::Edit);
  QVERIFY(t);
  t->editor()->moveCursor(QTextCursor::Start);
  QTest::keyClicks(t->editor(), "X");
  if (lineBreak == 1) QTest::keyClick(t->editor(), Qt::Key_Return);
  if (lineBreak == 2) QTest::keyClick(t->editor(), Qt::Key_Return, Qt::ShiftModifier);
  t_modalDriver driver;
  t->saveButton()->click();
  settle();
  // On failure, the texts of any unexpected boxes are joined into the failure message.
  QVERIFY2(driver.boxes.isEmpty(), qPrintable(driver.texts().join('|')));
  QVERIFY(!t);
  QCOMPARE(readBytes(file), saved);
}

// The euro sign has no Latin-1 byte, so saving must be refused, with nothing written and the
// window, text and modified state kept.
void tst_textwin::characterOutsideLatin1IsRefused() {
  const QByteArray original = "caf\xe9\r\nline two\r\n";
  const QString file = writeText("EURO.TXT", original);
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, file, t_textwin::Edit);
  QVERIFY(t);
  QTextCursor cursor = t->editor()->textCursor();
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::Down);
  cursor.movePosition(QTextCursor::EndOfLine);
  t->editor()->setTextCursor(cursor);
  t->editor()->insertPlainText(QStringLiteral(" 5 \u20ac"));
  const QString typed = t->editor()->toPlainText();
  t_modalDriver driver;
  t->saveButton()->click();
  settle();
  QCOMPARE(driver.texts(),
           QStringList{"Cannot write into file " + file +
                       ":\nline 2 holds \"\u20ac\" (U+20AC), which a Latin-1 file cannot hold"});
  // Nothing written; the window, the text and its unsaved state stay, and
  // the character is shown to the user.
  QCOMPARE(readBytes(file), original);
  QVERIFY(t && t->isVisible());
  QCOMPARE(t->editor()->toPlainText(), typed);
  QVERIFY(t->editor()->document()->isModified());
  // After the refusal the offending character is left selected, which the later insertText relies
  // on.
  QCOMPARE(t->editor()->textCursor().selectedText(), QStringLiteral("\u20ac"));
  // The same by the question of Close.
  driver.boxes.clear();
  answer(driver, QMessageBox::Yes);
  t->closeButton()->click();
  settle();
  // Close with Yes shows two boxes: the question, then the same refusal; the window stays.
  QCOMPARE(driver.boxes.size(), 2);
  QVERIFY(t && t->isVisible());
  QCOMPARE(readBytes(file), original);
  // Written once the character is gone.
  t->editor()->textCursor().insertText(QStringLiteral("EUR"));
  driver.boxes.clear();
  t->saveButton()->click();
  settle();
  QVERIFY(driver.boxes.isEmpty());
  QVERIFY(!t);
  QCOMPARE(readBytes(file), QByteArray("caf\xe9\r\nline two 5 EUR\r\n"));
}

void tst_textwin::search() {
  const QString file = writeText("FIND.TXT", "alpha beta\nALPHA gamma\n");
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, file, t_textwin::View);
  QVERIFY(t);
  // Next and Previous stay disabled while the search text is empty and become enabled as soon as
  // it holds anything.
  QVERIFY(!t->nextButton()->isEnabled());
  QVERIFY(!t->prevButton()->isEnabled());
  QTest::keyClicks(t->searchText(), "a");
  QVERIFY(t->nextButton()->isEnabled());
  QVERIFY(t->prevButton()->isEnabled());
  t->searchText()->clear();
  QVERIFY(!t->nextButton()->isEnabled());

  // The search ignores case: "Alpha" finds "alpha" at 0, then "ALPHA" at 11, after the 11
  // characters of "alpha beta\n".
  t->searchText()->setText("Alpha");
  t->nextButton()->click();
  QCOMPARE(t->editor()->textCursor().selectedText(), QStringLiteral("alpha"));
  t->nextButton()->click();
  QCOMPARE(t->editor()->textCursor().selectedText(), QStringLiteral("ALPHA"));
  // With "ALPHA" selected from 11 to 16, the cursor sits at 16; a Next without a further hit must
  // leave it there.
  const int at = t->editor()->textCursor().position();
  // No further hit: nothing changes.
  t->nextButton()->click();
  QCOMPARE(t->editor()->textCursor().position(), at);
  // Backwards from the hit: the one before it, then nothing more.
  t->prevButton()->click();
  QCOMPARE(t->editor()->textCursor().selectedText(), QStringLiteral("alpha"));
  QCOMPARE(t->editor()->textCursor().selectionStart(), 0);
  // A Previous before the first hit keeps the selection at 0.
  t->prevButton()->click();
  QCOMPARE(t->editor()->textCursor().selectionStart(), 0);
}

void tst_textwin::modalWindowIsGoneAfterItsLoop() {
  const QString file = writeText("MODAL.TXT", "text\n");
  // Built modal, it neither runs nor deletes itself yet.
  auto* built = new t_textwin(nullptr, true, file, t_textwin::View, QString(), QString());
  QVERIFY(built->shown());
  QVERIFY(!built->isVisible());
  delete built;

  QPointer<t_textwin> seen;
  t_modalDriver driver;
  // The driver's callback receives the modal window while its loop runs, checks it and closes it,
  // which ends the loop.
  driver.then([&](QWidget* w) {
    seen = qobject_cast<t_textwin*>(w);
    QVERIFY(seen);
    QVERIFY(seen->isModal());
    seen->closeButton()->click();
  });
  // A modal open returns null; pending() at 0 shows the callback was used, and after settle the
  // window is gone.
  QVERIFY(!t_textwin::open(nullptr, true, file, t_textwin::View));
  QCOMPARE(driver.pending(), 0);
  settle();
  QVERIFY(!seen);
}

void tst_textwin::helpPageOfAProgram() {
  // A program's name with directory and extension: the page of that name.
  QPointer<t_textwin> t =
      t_textwin::open(nullptr, false, "/any/where/SURVEY.INP", t_textwin::Help, "  ELEVMIN ");
  QVERIFY(t);
  QCOMPARE(t->fileName(), QStringLiteral("${MENU_EXAMPLE}/HLP/SURVEY.HLP"));
  QCOMPARE(t->workingName(), m_example->example + "/HLP/SURVEY.HLP");
  QCOMPARE(t->windowTitle(), m_example->example + "/HLP/SURVEY.HLP");
  QVERIFY(t->browser());
  QVERIFY(!t->editor());
  QVERIFY(t->browser()->toPlainText().contains("Smallest elevation of an observation"));
  QVERIFY(!t->forwardButton()->isEnabled());
  QVERIFY(!t->backwardButton()->isEnabled());
  const QFontMetrics fm(t->browser()->font());
  // Help windows are 50 widths of 'W' by 25 line heights of the browser's font.
  QCOMPARE(t->size(), QSize(50 * fm.horizontalAdvance('W'), 25 * fm.height()));
}

void tst_textwin::helpHistory() {
  // A bare name opens the help page of that name, here PRIMARY.HLP.
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, "PRIMARY", t_textwin::Help);
  QVERIFY(t);
  // Moving to another page updates the title and enables Back; Back returns to PRIMARY.HLP and
  // enables Forward.
  t->browser()->setSource(QUrl::fromLocalFile("${MENU_EXAMPLE}/HLP/README.HLP"));
  QCOMPARE(t->windowTitle(), m_example->example + "/HLP/README.HLP");
  QVERIFY(t->browser()->toPlainText().contains("stand-ins"));
  QVERIFY(t->backwardButton()->isEnabled());
  t->backwardButton()->click();
  QCOMPARE(t->windowTitle(), m_example->example + "/HLP/PRIMARY.HLP");
  QVERIFY(t->forwardButton()->isEnabled());
}

void tst_textwin::isHtml_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("html");
  QTest::newRow("HTM") << "/a/B.HTM" << true;
  QTest::newRow("htm") << "/a/B.htm" << true;
  QTest::newRow("HTML") << "/a/B.HTML" << true;
  QTest::newRow("html") << "/a/B.html" << true;
  QTest::newRow("help extension") << "/a/B.HLP" << true;
  // Only all-upper or all-lower HTM and HTML count, besides HLP; ".Htm" does not.
  QTest::newRow("mixed case") << "/a/B.Htm" << false;
  QTest::newRow("text") << "/a/B.TXT" << false;
  // The dot in "a.x" belongs to the directory, so B has no extension.
  QTest::newRow("no extension") << "/a.x/B" << false;
}

void tst_textwin::isHtml() {
  QFETCH(QString, path);
  QTEST(t_myhtml::isHtml(path), "html");
}

void tst_textwin::textPageIsShownAsItIs() {
  const QString page = writeText("NOTES.TXT", "a <b>not bold</b> & \xe9\n");
  const QString html = writeText("PAGE.HTM", "<p>caf\xe9 <b>bold</b></p>\n");
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, "PRIMARY", t_textwin::Help);
  QVERIFY(t);
  t->browser()->setSource(QUrl::fromLocalFile(page));
  // A .TXT page is shown as plain text: the tags and the & stay literal and \xe9 shows as é.
  QCOMPARE(t->browser()->toPlainText().trimmed(), QString::fromLatin1("a <b>not bold</b> & \xe9"));
  // HTML pages are Latin-1 as well.
  t->browser()->setSource(QUrl::fromLocalFile(html));
  // The HTML page is rendered, so only "café bold" remains as text.
  QCOMPARE(t->browser()->toPlainText().trimmed(), QString::fromLatin1("caf\xe9 bold"));
}

// A page's picture is named in the page's Latin-1; Qt's own loading would
// take that name as UTF-8 and find nothing.
void tst_textwin::pictureOfAPageIsReadByItsBytes_data() {
  QTest::addColumn<QByteArray>("picture");
  QTest::newRow("ASCII") << QByteArray("CAFE.PNG");
  QTest::newRow("Latin-1") << QByteArray("CAF\xc9.PNG");
}

void tst_textwin::pictureOfAPageIsReadByItsBytes() {
  QFETCH(QByteArray, picture);
  // The length 20 is given explicitly, matching the 20 characters of the text.
  const QByteArray content("not really a picture", 20);
  const QByteArray path = m_example->root.toLatin1() + "/" + picture;
  // The picture is written with POSIX calls on the raw bytes, so a Latin-1 name such as the one
  // with \xc9 reaches the file system unchanged.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  QVERIFY(fd >= 0);
  QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
  ::close(fd);
  // The example's clean-up cannot name these bytes.
  const auto cleanUp = qScopeGuard([&] { ::unlink(path.constData()); });
  const QString page = writeText("PIC.HTM", "<p>picture <img src=\"" + picture + "\"></p>\n");
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, "PRIMARY", t_textwin::Help);
  QVERIFY(t);
  t->browser()->setSource(QUrl::fromLocalFile(page));
  // The resource is looked up by the relative name as written in the page, read as Latin-1, and
  // must hold exactly the file's bytes.
  const QUrl relative(QString::fromLatin1(picture));
  QCOMPARE(t->browser()->document()->resource(QTextDocument::ImageResource, relative).toByteArray(),
           content);
}

void tst_textwin::binaryHeaderThroughItsCopy() {
  const QString file = m_example->campaign + "/OBS/SITE.PZH";
  QVERIFY(writeBytes(file, QByteArray("HEAD\x00\xff", 6)));
  const QString copy = m_example->root + "/SCR/SITE.PZH_ascii";
  // With the kind "OBSHEAD" the window works on an ASCII copy in SCR named after the file plus
  // "_ascii", not on the binary file itself.
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, file, t_textwin::Edit, QString(), "OBSHEAD");
  QVERIFY(t);
  QCOMPARE(t->workingName(), copy);
  QVERIFY(QFile::exists(copy));
  const QString dump = t->editor()->toPlainText();
  // The dump names the binary file in a "# BINARY_FILE" line and shows its six bytes in hex.
  QVERIFY2(dump.contains("# BINARY_FILE " + file), qPrintable(dump));
  QVERIFY(dump.contains("48 45 41 44 00 ff"));
  // Edited and saved: the binary file is built back from the dump, and the
  // copy goes with the window.
  QString edited = dump;
  edited.replace("48 45 41 44 00 ff", "48 45 41 44 01 fe");
  t->editor()->setPlainText(edited);
  t->editor()->document()->setModified(true);
  t->saveButton()->click();
  settle();
  QVERIFY(!t);
  // Changing 00 ff to 01 fe in the dump rebuilds the file as "HEAD\x01\xfe", and the copy is
  // removed with the window.
  QCOMPARE(readBytes(file), QByteArray("HEAD\x01\xfe", 6));
  QVERIFY(!QFile::exists(copy));
}

void tst_textwin::failedConversionBackKeepsTheWindowAndTheEdits() {
  const QString file = m_example->campaign + "/OBS/SITE.PZH";
  QVERIFY(writeBytes(file, QByteArray("HEAD\x00\xff", 6)));
  const QString copy = m_example->root + "/SCR/SITE.PZH_ascii";
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, file, t_textwin::Edit, QString(), "OBSHEAD");
  QVERIFY(t);
  const QString dump = t->editor()->toPlainText();
  // A word that is no byte: the binary file cannot be built from the dump.
  QString wrong = dump;
  wrong.replace("48 45 41 44 00 ff", "48 45 41 44 zz ff");
  t->editor()->setPlainText(wrong);
  t->editor()->document()->setModified(true);
  t_modalDriver driver;
  t->saveButton()->click();
  settle();
  // "zz" is not a byte, so one box starting "Error in " reports the failed conversion.
  QCOMPARE(driver.boxes.size(), 1);
  QVERIFY2(driver.texts().value(0).startsWith("Error in "), qPrintable(driver.texts().value(0)));
  // Nothing of the edit is lost: the window, its text and its copy stay,
  // and the text still counts as not saved.
  QVERIFY(t && t->isVisible());
  QCOMPARE(t->editor()->toPlainText(), wrong);
  QVERIFY(t->editor()->document()->isModified());
  QVERIFY(QFile::exists(copy));
  // The binary file keeps its old bytes after the failed conversion.
  QCOMPARE(readBytes(file), QByteArray("HEAD\x00\xff", 6));
  // Closing now asks again; the corrected text is then converted back.
  QString corrected = wrong;
  corrected.replace("48 45 41 44 zz ff", "48 45 41 44 01 fe");
  t->editor()->setPlainText(corrected);
  t->editor()->document()->setModified(true);
  driver.boxes.clear();
  answer(driver, QMessageBox::Yes);
  t->closeButton()->click();
  settle();
  // Because the text still counts as changed, Close asks again; with Yes the corrected dump is
  // converted and the window and the copy go.
  QCOMPARE(driver.texts(), QStringList{"File not saved. Save it now?"});
  QVERIFY(!t);
  QCOMPARE(readBytes(file), QByteArray("HEAD\x01\xfe", 6));
  QVERIFY(!QFile::exists(copy));
}

void tst_textwin::failedConversionShowsNoOldCopy() {
  const QString file = m_example->campaign + "/OBS/SITE.PZH";
  QVERIFY(writeBytes(file, QByteArray("HEAD\x00\xff", 6)));
  // Left by an earlier window on a file of the same name (another
  // campaign's), which ended without closing.
  const QString copy = m_example->root + "/SCR/SITE.PZH_ascii";
  // The old copy holds another file's dump under the same copy name.
  QVERIFY(writeBytes(copy, "# BINARY_FILE /elsewhere/SITE.PZH\n00000000  6f 74 68 65 72\n"));
  // The variable is set only around the open call and unset right after, so no later call sees it.
  qputenv("MENUAUX_STANDIN_CODE", "2");
  t_modalDriver driver;
  QPointer<t_textwin> t = t_textwin::open(nullptr, false, file, t_textwin::Edit, QString(), "OBSHEAD");
  qunsetenv("MENUAUX_STANDIN_CODE");
  // No copy was made of this file: nothing is shown in its name, and the
  // other file's dump cannot be saved into it.
  QVERIFY(!t);
  QCOMPARE(driver.boxes.size(), 2);
  QVERIFY2(driver.texts().value(0).startsWith("Error in "), qPrintable(driver.texts().value(0)));
  QCOMPARE(driver.texts().value(1), "Cannot open file " + copy);
  QVERIFY(openWindows().isEmpty());
  QCOMPARE(readBytes(file), QByteArray("HEAD\x00\xff", 6));
}

void tst_textwin::observationFileWithItsCompanion() {
  const QString dir = m_example->campaign + "/OBS/";
  // With the kind "OBSFILE", the .PZH file is shown together with its .PZO companion, both named
  // in the dump, and the copy is named without either extension: SITE.ascii.
  QVERIFY(writeBytes(dir + "SITE.PZH", "header"));
  QVERIFY(writeBytes(dir + "SITE.PZO", "data"));
  const QString copy = m_example->root + "/SCR/SITE.ascii";
  QPointer<t_textwin> t =
      t_textwin::open(nullptr, false, dir + "SITE.PZH", t_textwin::View, QString(), "OBSFILE");
  QVERIFY(t);
  QCOMPARE(t->workingName(), copy);
  const QString dump = t->editor()->toPlainText();
  QVERIFY(dump.contains("# BINARY_FILE " + dir + "SITE.PZH"));
  QVERIFY(dump.contains("# BINARY_FILE_2 " + dir + "SITE.PZO"));
  // Escape goes the way of "Close": the copy is removed.
  QTest::keyClick(t, Qt::Key_Escape);
  settle();
  QVERIFY(!t);
  QVERIFY(!QFile::exists(copy));
}

void tst_textwin::observationFileOfUnknownKind() {
  const QString file = m_example->campaign + "/OBS/SITE.XYZ";
  QVERIFY(writeBytes(file, "x"));
  t_modalDriver driver;
  QVERIFY(!t_textwin::open(nullptr, false, file, t_textwin::View, QString(), "OBSFILE"));
  // An extension the kind does not know is refused with a message naming it, and no window is
  // opened.
  QCOMPARE(driver.texts(), QStringList{"displayFile: wrong extension XYZ"});
  QVERIFY(openWindows().isEmpty());
}

void tst_textwin::browseOfTheFileDialogsOpensTheWindow() {
  // Installs the text window as the file dialogs' viewer before viewFile is called.
  installTextWindow();
  const QString file = writeText("BROWSE.TXT", "shown\n");
  QString shown;
  t_modalDriver driver;
  driver.then([&](QWidget* w) {
    auto* t = qobject_cast<t_textwin*>(w);
    QVERIFY(t);
    shown = t->editor()->toPlainText();
    QVERIFY(t->editor()->isReadOnly());
    t->closeButton()->click();
  });
  // viewFile returns only after the callback has read the read-only text and closed the window, so
  // shown is already set for the compare.
  viewFile(nullptr, file, QString());
  QCOMPARE(shown, QStringLiteral("shown\n"));
}

// QTEST_MAIN calls initMain before the application is built, so the widget layer is installed
// first, as the window program's main does.
QTEST_MAIN(tst_textwin)
#include "tst_textwin.moc"
