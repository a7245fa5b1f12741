// The run's status window, offscreen: the kill question from Kill, Escape
// and the window frame, answered Yes and No; the end of the run; the line
// limit of its text; status lines as plain text.

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "core/session.h"
#include "core/utils.h"
#include "engine/vxm.h"
#include "engine/vxmlog.h"
#include "runfixture.h"
#include "runwin/vxmdial.h"

namespace {

// A session server that runs until its test ends it.
class t_standingServer : public t_runServer {
 public:
  explicit t_standingServer(const t_serverArgs& a) : session(a.session) {}
  t_server::Status serverStatus() const override { return m_status; }
  void run() override { m_status = t_server::Running; }
  void otherSessionEnded(t_server::Status) override {}
  QList<t_scriptStatus> scriptStatus() const override {
    return {{"010", "000", "R&X<GRA", "OPT_A", "running"}};
  }
  void slotScriptFinished(QString) override {}
  void end() {
    m_status = t_server::Done;
    emit serverFinished(session);
  }
  const t_session* session;

 private:
  t_server::Status m_status = t_server::New;
};

// Answers the next question box with a button, and tells what it asked.
class t_answerer : public QObject {
 public:
  explicit t_answerer(QMessageBox::StandardButton answer) : m_answer(answer) {
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      questions.append(box->windowTitle() + QLatin1Char('|') + box->text());
      box->button(m_answer)->click();
    });
    m_timer.start();
  }
  QStringList questions;

 private:
  QMessageBox::StandardButton m_answer;
  QTimer m_timer;
};

const QString kQuestion = QStringLiteral("Warning|Do you really want to kill the VXM server?");

}  // namespace

class tst_vxmdial : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void init();
  void cleanup();
  void theWindowOfARun();
  void killQuestion_data();
  void killQuestion();
  void endOfTheRun_data();
  void endOfTheRun();
  void lineLimit_data();
  void lineLimit();
  void appendedBlocksKeepWhatIsShown();
  void viewKeepsItsPlace();
  void runFailingAtItsStartKeepsItsWindow();
  void killRemovesTheScratchCopies();
  void killEndsTheRunAsAStopSignalDoes_data();
  void killEndsTheRunAsAStopSignalDoes();

 private:
  void startRun();
  // Asks the window to end the run as the user would: "Kill", "Escape" or
  // the window's frame.
  void closeTheWindow(const QString& how);
  std::unique_ptr<runfixture::t_installation> m_inst;
  QPointer<t_vxm> m_run;
  QPointer<t_vxmdial> m_window;
  QList<QPointer<t_standingServer>> m_servers;
};

void tst_vxmdial::closeTheWindow(const QString& how) {
  if (how == QLatin1String("Kill"))
    m_window->killButton->click();
  else if (how == QLatin1String("Escape"))
    QTest::keyClick(m_window, Qt::Key_Escape);
  else
    m_window->close();
}

void tst_vxmdial::init() {
  m_inst = std::make_unique<runfixture::t_installation>();
  QVERIFY(m_inst->valid());
  m_inst->loadMenu();
  m_inst->writeCpuFile();
  g_initmenu.batchMode = t_initmenu::kWindows;
  installRunWindow();
  m_servers.clear();
  t_vxm::setServerFactory([this](const t_serverArgs& a) -> t_runServer* {
    auto* s = new t_standingServer(a);
    m_servers.append(s);
    return s;
  });
}

void tst_vxmdial::cleanup() {
  delete m_run.data();
  delete m_window.data();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  t_vxm::setServerFactory(nullptr);
  t_vxmlog::setViewFactory(nullptr);
  g_initmenu.batchMode = t_initmenu::kBatch;
}

void tst_vxmdial::startRun() {
  const QString input = m_inst->writeRunInput({{"CPU_FILE", m_inst->path(QStringLiteral("CPU.INP"))},
                                               {"PCF_FILE", "DEMO.PCF"},
                                               {"YEAR", "2024"},
                                               {"SESSION", "0100"},
                                               {"SYSOUT", m_inst->path(QStringLiteral("RUN.OUT"))},
                                               {"STATUS", m_inst->path(QStringLiteral("RUN.STA"))}});
  // The fixture's input raises a message box in a run with windows: it is
  // dismissed, it is not what these tests look at.
  QTimer dismiss;
  dismiss.setInterval(20);
  connect(&dismiss, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
  });
  dismiss.start();
  m_run = new t_vxm(nullptr, input);
  QVERIFY(m_run->log);
  m_window = dynamic_cast<t_vxmdial*>(m_run->log->view());
  QVERIFY(m_window);
}

void tst_vxmdial::theWindowOfARun() {
  startRun();
  QVERIFY(m_window->isVisible());
  QVERIFY(!m_window->isModal());
  QCOMPARE(m_window->windowTitle(), QStringLiteral("VXM Server: DEMO.PCF"));
  QCOMPARE(m_window->attachedRun(), m_run.data());
  QVERIFY(!m_window->closeButton->isEnabled());
  QVERIFY(m_window->killButton->isEnabled());
  // The status as it stands, "<" and "&" as they are.
  const QString text = m_window->textView->toPlainText();
  QVERIFY2(text.contains(QStringLiteral("  010 R&X<GRA  OPT_A       running   <")), qPrintable(text));
  QVERIFY(m_window->textView->isReadOnly());
  // An error block is appended; the next status replaces it.
  m_run->log->write(QStringLiteral("\n *** VXM ERROR: a < b & c\n"), t_vxmlog::kError);
  QVERIFY(m_window->textView->toPlainText().endsWith(QStringLiteral("*** VXM ERROR: a < b & c\n")));
  m_run->slotWriteStatus();
  QVERIFY(!m_window->textView->toPlainText().contains(QStringLiteral("VXM ERROR")));
  // The buttons sit under the text, as the window is resized.
  m_window->resize(400, 300);
  QCOMPARE(m_window->textView->geometry(), QRect(0, 0, 400, 280));
  QCOMPARE(m_window->closeButton->geometry(), QRect(0, 280, 50, 20));
  QCOMPARE(m_window->killButton->geometry(), QRect(70, 280, 50, 20));
}

void tst_vxmdial::killQuestion_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<bool>("yes");
  for (const char* how : {"Kill", "Escape", "window frame"}) {
    QTest::addRow("%s, No", how) << how << false;
    QTest::addRow("%s, Yes", how) << how << true;
  }
}

void tst_vxmdial::killQuestion() {
  QFETCH(QString, how);
  QFETCH(bool, yes);
  startRun();
  QPointer<t_standingServer> server = m_servers.value(0);
  QVERIFY(server);
  t_answerer answer(yes ? QMessageBox::Yes : QMessageBox::No);
  closeTheWindow(how);
  QTRY_COMPARE_WITH_TIMEOUT(answer.questions, QStringList{kQuestion}, 20000);
  if (!yes) {
    // Nothing changes: the run goes on and its status is refreshed.
    QVERIFY(m_window->isVisible());
    QVERIFY(m_run);
    QCOMPARE(m_window->attachedRun(), m_run.data());
    QVERIFY(m_run->statusTimer && m_run->statusTimer->isActive());
    QVERIFY(server);
    return;
  }
  // The run and its servers are gone at once, and the window closes.
  QVERIFY(!m_run);
  QVERIFY(!server);
  QVERIFY(!m_window->attachedRun());
  QVERIFY(!m_window->isVisible());
}

void tst_vxmdial::endOfTheRun_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Escape") << "Escape";
  QTest::newRow("window frame") << "window frame";
  QTest::newRow("Close") << "Close";
}

void tst_vxmdial::endOfTheRun() {
  QFETCH(QString, how);
  startRun();
  m_servers.value(0)->end();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(m_run->hasEnded());
  QVERIFY(!m_window->attachedRun());
  QVERIFY(m_window->closeButton->isEnabled());
  QVERIFY(!m_window->killButton->isEnabled());
  QVERIFY(m_window->textView->toPlainText().contains(QStringLiteral("Session 0100: finished")));
  // Closing asks nothing now.
  t_answerer answer(QMessageBox::No);
  bool quit = false;
  QMetaObject::Connection c =
      connect(qApp, &QCoreApplication::aboutToQuit, this, [&quit] { quit = true; });
  if (how == QLatin1String("Escape")) {
    QTest::keyClick(m_window, Qt::Key_Escape);
    QVERIFY(!m_window->isVisible());
  } else if (how == QLatin1String("window frame")) {
    QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
  } else {
    // Close asks the application to quit; the window stays until then.
    QTimer::singleShot(0, m_window->closeButton, &QPushButton::click);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    QCOMPARE(QCoreApplication::exec(), 0);
  }
  disconnect(c);
  QCOMPARE(answer.questions, QStringList{});
  Q_UNUSED(quit);
}

void tst_vxmdial::lineLimit_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("limit");
  QTest::addColumn<QString>("shown");
  QTest::newRow("no limit") << "a\nb\nc\n" << 0 << "a\nb\nc\n";
  QTest::newRow("last two lines") << "a\nb\nc\n" << 2 << "b\nc\n";
  QTest::newRow("fewer line feeds than the limit") << "a\nb\n" << 5 << "a\nb\n";
  QTest::newRow("as many line feeds as the limit") << "a\nb\n" << 2 << "a\nb\n";
  QTest::newRow("no line feed at the end") << "a\nb\nc" << 1 << "b\nc";
  QTest::newRow("rich text stays text") << "<b>x</b> &amp;\n<i>" << 0 << "<b>x</b> &amp;\n<i>";
}

void tst_vxmdial::lineLimit() {
  QFETCH(QString, text);
  QFETCH(int, limit);
  QFETCH(QString, shown);
  startRun();
  m_window->setText(text, limit);
  QCOMPARE(m_window->textView->toPlainText(), shown);
  // Appending limits the whole.
  m_window->setText(QStringLiteral("x\n"), 0);
  m_window->append(text, limit);
  QCOMPARE(m_window->textView->toPlainText(), t_vxmdial::lastLines(QStringLiteral("x\n") + text, limit));
}

void tst_vxmdial::appendedBlocksKeepWhatIsShown() {
  startRun();
  m_window->setText(QStringLiteral("status line\n"), 0);
  // The user has selected the status line.
  QTextCursor selection(m_window->textView->document());
  selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  m_window->textView->setTextCursor(selection);
  for (int k = 0; k < 3; ++k) m_run->log->write(QStringLiteral("\n *** VXM ERROR: block %1\n").arg(k), t_vxmlog::kError);
  QCOMPARE(m_window->textView->toPlainText(),
           QStringLiteral("status line\n\n *** VXM ERROR: block 0\n\n *** VXM ERROR: block 1\n\n *** VXM ERROR: block 2\n"));
  // The blocks went behind the text; it was not set anew.
  QCOMPARE(m_window->textView->textCursor().selectedText(), QStringLiteral("status line"));
}

// A status replaces the text every few seconds: the view keeps its place,
// or its end when it was there.
void tst_vxmdial::viewKeepsItsPlace() {
  startRun();
  m_window->resize(300, 150);
  auto lines = [](int n, const QString& word) {
    QString text;
    for (int i = 1; i <= n; ++i)
      text += QStringLiteral("%1 %2 %3\n").arg(word).arg(i).arg(QString(80, 'x'));
    return text;
  };
  QScrollBar* vertical = m_window->textView->verticalScrollBar();
  QScrollBar* horizontal = m_window->textView->horizontalScrollBar();
  m_window->setText(lines(100, "status"), 0);
  QVERIFY(vertical->maximum() > 50);
  QVERIFY(horizontal->maximum() > 20);

  vertical->setValue(40);
  horizontal->setValue(20);
  m_window->setText(lines(100, "next"), 0);
  QCOMPARE(vertical->value(), 40);
  QCOMPARE(horizontal->value(), 20);
  m_window->append(lines(5, "error"), 0);
  QCOMPARE(vertical->value(), 40);

  vertical->setValue(vertical->maximum());
  const int end = vertical->maximum();
  m_window->setText(lines(120, "longer"), 0);
  QVERIFY(vertical->maximum() > end);
  QCOMPARE(vertical->value(), vertical->maximum());
  m_window->append(lines(5, "error"), 0);
  QCOMPARE(vertical->value(), vertical->maximum());

  // A text that fits is shown from its top, also once it grows.
  vertical->setValue(0);
  m_window->setText(lines(2, "short"), 0);
  QCOMPARE(vertical->maximum(), 0);
  m_window->setText(lines(100, "grown"), 0);
  QCOMPARE(vertical->value(), 0);
}

void tst_vxmdial::runFailingAtItsStartKeepsItsWindow() {
  // Every session fails while it is prepared, with an error block.
  t_vxm::setServerFactory([](const t_serverArgs& a) -> t_runServer* {
    a.log->serverMessage(a.session, QStringLiteral("DEMO"), false, QStringLiteral("VXM_SERVER_HOST is not set"),
                         t_vxmlog::kError);
    return nullptr;
  });
  const QString input = m_inst->writeRunInput({{"CPU_FILE", m_inst->path(QStringLiteral("CPU.INP"))},
                                               {"PCF_FILE", "DEMO.PCF"},
                                               {"YEAR", "2024"},
                                               {"SESSION", "0100"},
                                               {"SYSOUT", m_inst->path(QStringLiteral("RUN.OUT"))}});
  // The user looks at the window of the ended run, then closes it.
  QString shown;
  bool closeEnabled = false;
  QTimer user;
  user.setInterval(20);
  connect(&user, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      box->done(0);
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* window = qobject_cast<t_vxmdial*>(w);
      if (!window || !window->isVisible()) continue;
      shown = window->textView->toPlainText();
      closeEnabled = window->closeButton->isEnabled();
      window->closeButton->click();
    }
  });
  user.start();
  QCOMPARE(windowRunForm(input), 0);
  QVERIFY(closeEnabled);
  QVERIFY2(shown.contains(QStringLiteral("Session 0100: error")), qPrintable(shown));
  QVERIFY2(shown.contains(QStringLiteral("*** VXM ERROR: VXM_SERVER_HOST is not set")), qPrintable(shown));
}

void tst_vxmdial::killRemovesTheScratchCopies() {
  startRun();
  const QString copy = expandSystemVariables(m_run->inputCopy);
  QVERIFY(QFile::exists(copy));
  t_answerer answer(QMessageBox::Yes);
  m_window->killButton->click();
  QTRY_VERIFY_WITH_TIMEOUT(!m_run, 20000);
  QVERIFY(!QFile::exists(copy));
}

void tst_vxmdial::killEndsTheRunAsAStopSignalDoes_data() {
  QTest::addColumn<QString>("how");
  for (const char* how : {"Kill", "Escape", "window frame"}) QTest::newRow(how) << how;
}

void tst_vxmdial::killEndsTheRunAsAStopSignalDoes() {
  QFETCH(QString, how);
  startRun();
  const QString statusFile = m_inst->path(QStringLiteral("RUN.STA"));
  QVERIFY(testutil::readFile(statusFile).contains("Session 0100: running"));
  t_answerer answer(QMessageBox::Yes);
  closeTheWindow(how);
  QTRY_VERIFY_WITH_TIMEOUT(!m_run, 20000);
  // The session failed for a reason the log names, in its course and as an
  // error block; the last status and the statistics say how the run ended.
  const QString log = QString::fromLatin1(testutil::readFile(m_inst->path(QStringLiteral("RUN.OUT"))));
  QCOMPARE(log.count(QStringLiteral(": Session stopped by Kill")), 2);
  QVERIFY2(log.contains(QStringLiteral("*** VXM ERROR: Session stopped by Kill")), qPrintable(log));
  QVERIFY2(log.contains(QStringLiteral(" Sessions finished: OK: 0    Error: 1")), qPrintable(log));
  QVERIFY2(log.contains(QStringLiteral("CPU-related VXM statistics:")), qPrintable(log));
  const QString status = QString::fromLatin1(testutil::readFile(statusFile));
  QVERIFY2(status.contains(QStringLiteral("Session 0100: error")), qPrintable(status));
  QVERIFY2(!status.contains(QStringLiteral("running")), qPrintable(status));
}

QTEST_MAIN(tst_vxmdial)
#include "tst_vxmdial.moc"
