// The message function in its three modes: nothing when quiet, one warning
// line in batch mode, a modal box titled "Message" otherwise, and a message
// raised on a worker thread shown by the main thread only.

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "core/gui/widgethooks.h"
#include "core/initmenu.h"
#include "core/message.h"
#include "testutil.h"

namespace {

struct t_seenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  int buttonCount = 0;
  bool modal = false;
  bool onMainThread = false;
  QFont font;
  int cursorShape = -1;  // of the override cursor while the box is up
};

// Watches for message boxes, notes what they show and closes them.
class t_boxCloser : public QObject {
 public:
  t_boxCloser() {
    connect(&m_timer, &QTimer::timeout, this, &t_boxCloser::poll);
    m_timer.start(10);
  }
  QList<t_seenBox> seen;

 private:
  void poll() {
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      t_seenBox s;
      s.title = box->windowTitle();
      s.text = box->text();
      s.icon = box->icon();
      s.buttons = box->standardButtons();
      s.buttonCount = int(box->buttons().size());
      s.modal = box->isModal() || box->windowModality() != Qt::NonModal;
      s.onMainThread = box->thread() == QCoreApplication::instance()->thread();
      s.font = box->font();
      if (const QCursor* c = QApplication::overrideCursor()) s.cursorShape = c->shape();
      seen.append(s);
      box->accept();
    }
  }
  QTimer m_timer;
};

}  // namespace

class tst_message : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void init();
  void cleanup();
  void cleanupTestCase();
  void quietShowsNothing_data();
  void quietShowsNothing();
  void batchModeWritesOneWarningLine();
  void controlBytesInAWarningLineAreShownEscaped_data();
  void controlBytesInAWarningLineAreShownEscaped();
  void windowModeShowsAModalBox();
  void smallFontFlagSetsTheSmallFont();
  void workerMessageIsShownByTheMainThread();
  void workerMessageInBatchModeIsAWarningLine();
};

void tst_message::init() {
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  // Built in batch mode: the missing font keys are not reported in boxes.
  g_initmenu.initFonts();
}

void tst_message::cleanup() {
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void tst_message::cleanupTestCase() { g_initmenu.releaseFonts(); }

void tst_message::quietShowsNothing_data() {
  QTest::addColumn<int>("batchMode");
  QTest::newRow("window mode") << t_initmenu::kWindows;
  QTest::newRow("batch mode") << t_initmenu::kBatch;
}

void tst_message::quietShowsNothing() {
  QFETCH(int, batchMode);
  g_initmenu.batchMode = batchMode;
  g_initmenu.quiet = t_initmenu::kQuiet;
  t_warningCapture warnings;
  t_boxCloser closer;

  showMessage(QStringLiteral("quiet text"));
  QCoreApplication::processEvents();  // a box handed on for later would open here
  QCOMPARE(warnings.count(QStringLiteral("quiet text")), 0);
  QCOMPARE(closer.seen.size(), 0);
}

void tst_message::batchModeWritesOneWarningLine() {
  t_warningCapture warnings;
  t_boxCloser closer;
  // A Latin-1 name must come out as it is, not as a replacement character.
  const QString text = QStringLiteral("Could not read file ") + QString::fromLatin1("/d\xe9j\xe0/a.inp") +
                       QStringLiteral("\nsecond line");

  showMessage(text);
  showMessage(QStringLiteral("small one"), true);
  QCOMPARE(warnings.count(text), 1);
  QCOMPARE(warnings.count(QStringLiteral("small one")), 1);
  QCOMPARE(closer.seen.size(), 0);
}

void tst_message::controlBytesInAWarningLineAreShownEscaped_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("line");
  QTest::newRow("escape sequence") << QString::fromLatin1("Value \x1b[2J\x1b]0;owned\x07 read")
                                   << "Value \\x1b[2J\\x1b]0;owned\\x07 read";
  QTest::newRow("carriage return") << QString::fromLatin1("Cannot read x\rall fine")
                                   << "Cannot read x\\x0dall fine";
  QTest::newRow("backspace and delete") << QString::fromLatin1("a\bb\x7f") << "a\\x08b\\x7f";
  QTest::newRow("C1 control") << QString::fromLatin1("csi \x9b""2J") << "csi \\x9b""2J";
  QTest::newRow("zero byte") << QString(QChar(0)) + "x" << "\\x00x";
  QTest::newRow("line feed and tab stay") << "one\n\ttwo" << "one\n\ttwo";
  QTest::newRow("Latin-1 letters stay") << QString::fromLatin1("d\xe9j\xe0 \xa0\xff")
                                        << QString::fromLatin1("d\xe9j\xe0 \xa0\xff");
}

// What an input file holds must not drive the terminal the warning line
// goes to.
void tst_message::controlBytesInAWarningLineAreShownEscaped() {
  QFETCH(QString, text);
  QFETCH(QString, line);
  t_warningCapture warnings;
  showMessage(text);
  QCOMPARE(warnings.lines(), QStringList{line});
}

void tst_message::windowModeShowsAModalBox() {
  g_initmenu.batchMode = t_initmenu::kWindows;
  t_warningCapture warnings;
  t_boxCloser closer;
  QApplication::setOverrideCursor(Qt::WaitCursor);

  showMessage(QStringLiteral("Hello\nthere"));

  QCOMPARE(closer.seen.size(), 1);
  const t_seenBox box = closer.seen.first();
  QCOMPARE(box.title, QStringLiteral("Message"));
  QCOMPARE(box.text, QStringLiteral("Hello\nthere"));
  QCOMPARE(box.icon, QMessageBox::Information);
  QCOMPARE(box.buttonCount, 1);
  QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(box.modal);
  QVERIFY(box.onMainThread);
  QCOMPARE(box.cursorShape, int(Qt::ArrowCursor));
  QVERIFY(box.font != g_initmenu.fontSmall());
  // The caller's cursor is back once the box has gone.
  QVERIFY(QApplication::overrideCursor());
  QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  QCOMPARE(warnings.count(QStringLiteral("Hello\nthere")), 0);
  QApplication::restoreOverrideCursor();
  QVERIFY(!QApplication::overrideCursor());
}

void tst_message::smallFontFlagSetsTheSmallFont() {
  g_initmenu.batchMode = t_initmenu::kWindows;
  t_boxCloser closer;

  showMessage(QStringLiteral("menu auxiliary program failed"), true);
  QCOMPARE(closer.seen.size(), 1);
  QCOMPARE(closer.seen.first().font, g_initmenu.fontSmall());
  QVERIFY(!QApplication::overrideCursor());
}

void tst_message::workerMessageIsShownByTheMainThread() {
  g_initmenu.batchMode = t_initmenu::kWindows;
  t_warningCapture warnings;
  t_boxCloser closer;

  std::unique_ptr<QThread> worker(QThread::create([] { showMessage(QStringLiteral("from a worker")); }));
  worker->start();
  // The main thread does not run its event loop here: a worker that showed
  // the box itself, or waited for the main thread to show it, would not end.
  QVERIFY2(worker->wait(QDeadlineTimer(30000)), "showMessage blocked its worker thread");
  QCOMPARE(closer.seen.size(), 0);

  QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), 1, 30000);
  QCOMPARE(closer.seen.first().text, QStringLiteral("from a worker"));
  QCOMPARE(closer.seen.first().title, QStringLiteral("Message"));
  QVERIFY(closer.seen.first().onMainThread);
  QCOMPARE(warnings.count(QStringLiteral("from a worker")), 0);
}

void tst_message::workerMessageInBatchModeIsAWarningLine() {
  t_warningCapture warnings;
  t_boxCloser closer;

  std::unique_ptr<QThread> worker(QThread::create([] { showMessage(QStringLiteral("batch worker")); }));
  worker->start();
  QVERIFY(worker->wait(QDeadlineTimer(30000)));
  QCOMPARE(warnings.count(QStringLiteral("batch worker")), 1);
  QCoreApplication::processEvents();
  QCOMPARE(closer.seen.size(), 0);
}

QTEST_MAIN(tst_message)
#include "tst_message.moc"
