// A session server in a run with windows, offscreen: what a client sends
// (a first line naming no script, a connection that stays silent) and what
// the process control file's rows lack reach the run log and the status
// window's text, never a modal box. A box's
// event loop could end the session and delete its server while the server
// waits for the box; the test deletes the server in any box that comes up.

#include <functional>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTcpSocket>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "engine/pcffile.h"
#include "runwin/vxmdial.h"
#include "serverfixture.h"
#include "tunable.h"

using serverfixture::t_world;

namespace {
const int kLong = 60000;

// Closes every modal box that opens while it lives and keeps its text; a
// box's own event loop runs the test's events, so the check is a timer.
class t_boxWatch {
 public:
  explicit t_boxWatch(std::function<void()> beforeClose = {}) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this, beforeClose] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      boxes.append(box->text());
      if (beforeClose) beforeClose();
      box->done(0);
    });
    m_timer.start();
  }

  QStringList boxes;

 private:
  QTimer m_timer;
};
}  // namespace

class tst_serverwindow : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void init();
  void cleanup();
  void clientMessagesGoToTheLogNotToABox_data();
  void clientMessagesGoToTheLogNotToABox();
  void pcfRowErrorIsTheSessionsError_data();
  void pcfRowErrorIsTheSessionsError();
  void pcfConversionErrorIsTheSessionsError_data();
  void pcfConversionErrorIsTheSessionsError();
};

void tst_serverwindow::init() { installRunWindow(); }

void tst_serverwindow::cleanup() {
  t_vxmlog::setViewFactory(nullptr);
  g_initmenu.batchMode = t_initmenu::kBatch;
}

void tst_serverwindow::clientMessagesGoToTheLogNotToABox_data() {
  QTest::addColumn<QByteArray>("firstLine");
  QTest::addColumn<QString>("message");
  QTest::newRow("first line names no script") << QByteArray("PID=999 && SUB_PID=000\n")
                                              << "Cannot Find Index of Script: \nPID=999 && SUB_PID=000\n";
  QTest::newRow("silent connection") << QByteArray() << "Too long delay";
}

void tst_serverwindow::clientMessagesGoToTheLogNotToABox() {
  QFETCH(QByteArray, firstLine);
  QFETCH(QString, message);
  t_world world;
  // The fonts of the window read menu keys this menu lacks: not a client's.
  g_initmenu.initFonts();
  // A run with windows from here on: its messages would be boxes.
  g_initmenu.batchMode = t_initmenu::kWindows;
  t_tunable<int> wait(t_server::firstLineWaitMs, 300);
  t_session session("2024", "0010", 0);
  const QString logPath = world.root + "/RUN.LOG";
  auto log = std::make_unique<t_vxmlog>(nullptr, QStringLiteral("VXM Server: TEST"), logPath, QString(), nullptr);
  QPointer<t_vxmdial> window = dynamic_cast<t_vxmdial*>(log->view());
  QVERIFY(window);
  QPointer<t_server> server = new serverfixture::t_fixtureServer(world.cpuFile.get(), &session, log.get(), true, 1, false);

  // Any box that opens: the session ends inside its loop and the server
  // goes, as the run's deferred deletion would do there.
  t_boxWatch watch([&] { delete server.data(); });

  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, quint16(server->port()));
  QVERIFY(client.waitForConnected(10000));
  if (!firstLine.isEmpty()) {
    client.write(firstLine);
    client.flush();
  }
  QTRY_VERIFY_WITH_TIMEOUT(client.state() == QAbstractSocket::UnconnectedState, kLong);
  QTRY_VERIFY_WITH_TIMEOUT(serverfixture::readFile(logPath).contains(message.toLatin1()), kLong);
  QCOMPARE(watch.boxes, QStringList());
  QVERIFY(server);
  // An error block of the log: in the error file and in the window.
  const QString text = QString::fromLatin1(serverfixture::readFile(logPath));
  QVERIFY2(text.contains(" *** VXM ERROR: " + message), qPrintable(text));
  QVERIFY2(window->textView->toPlainText().contains(" *** VXM ERROR: " + message),
           qPrintable(window->textView->toPlainText()));
  delete server.data();
  log.reset();
  delete window.data();
}

void tst_serverwindow::pcfRowErrorIsTheSessionsError_data() {
  QTest::addColumn<bool>("windows");
  QTest::newRow("run with windows") << true;
  QTest::newRow("run without windows") << false;
}

void tst_serverwindow::pcfRowErrorIsTheSessionsError() {
  QFETCH(bool, windows);
  t_world world;
  g_initmenu.initFonts();
  g_initmenu.batchMode = windows ? t_initmenu::kWindows : t_initmenu::kBatch;
  t_warningCapture warnings;
  t_session session("2024", "0010", 0);
  const QString logPath = world.root + "/RUN.LOG";
  auto log = std::make_unique<t_vxmlog>(nullptr, QStringLiteral("VXM Server: TEST"), logPath,
                                        QString(), nullptr);
  // Only a run with windows has its status window.
  QPointer<t_vxmdial> window = dynamic_cast<t_vxmdial*>(log->view());
  QCOMPARE(bool(window), windows);
  std::unique_ptr<t_server> server = std::make_unique<serverfixture::t_fixtureServer>(
      world.cpuFile.get(), &session, log.get(), true, 1, false);
  QSignalSpy finished(server.get(), &t_server::serverFinished);
  // The first row lacks its option directory: the session stops there.
  const QString pcfPath = world.root + "/PCF/TEST.PCF_CONV";
  serverfixture::writeFile(
      pcfPath,
      "PCFFILRS 1  \"/somewhere/TEST.PCF\"\n\n"
      "LIST_OF_SCRIPTS 2\n  \"010\" \"PREPARE\" \"\"\n  \"020\" \"ORBITS\" \"OPT\"\n\n");
  server->pcf = std::make_unique<t_pcffile>(pcfPath);

  t_boxWatch watch;
  server->run();
  QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), kLong);
  QCOMPARE(watch.boxes, QStringList());
  QCOMPARE(server->status, t_server::Error);

  const QString message =
      "PID, SCRIPT, and OPT_DIR are mandarory!\nThey are not given for script number 1";
  const QString block = " *** VXM ERROR: " + message + "\n                Session: 24/0010";
  const QString text = QString::fromLatin1(serverfixture::readFile(logPath));
  QVERIFY2(text.contains(block), qPrintable(text));
  QVERIFY2(text.indexOf(block) < text.indexOf("Session finished ERROR"), qPrintable(text));
  if (window)
    QVERIFY2(window->textView->toPlainText().contains(block),
             qPrintable(window->textView->toPlainText()));
  // Without windows the warning line stays as well.
  QCOMPARE(warnings.count(message), windows ? 0 : 1);
  server.reset();
  log.reset();
  delete window.data();
}

void tst_serverwindow::pcfConversionErrorIsTheSessionsError_data() {
  QTest::addColumn<bool>("windows");
  QTest::addColumn<bool>("evaluating");
  // While the run is built its evaluation raises the text; later it is shown.
  QTest::newRow("windows, shown") << true << false;
  QTest::newRow("windows, raised") << true << true;
  QTest::newRow("no windows, shown") << false << false;
  QTest::newRow("no windows, raised") << false << true;
}

void tst_serverwindow::pcfConversionErrorIsTheSessionsError() {
  QFETCH(bool, windows);
  QFETCH(bool, evaluating);
  t_world world;
  // The conversion's panel file exists; its auxiliary program does not.
  const QByteArray root = world.root.toLatin1();
  serverfixture::writeFile(world.root + "/PCF/EDITPCF.INP", "PCFFILRS 1  \"\"\n\n");
  QFile menu(world.root + "/MENU.INP");
  QVERIFY(menu.open(QIODevice::Append));
  menu.write(
      "EDITPCF_INP 1  \"" + root + "/PCF/EDITPCF.INP\"\n\nMENUAUX_EXE 1  \"" + root +
      "/no_menuaux\"\n\nMENUAUX_INP 1  \"MENUAUX.INP\"\n\nMENUAUX_ERR 1  \"MENUAUX.ERR\"\n\n");
  menu.close();
  g_initmenu.init(world.root + "/MENU.INP");
  g_initmenu.initFonts();
  g_initmenu.batchMode = windows ? t_initmenu::kWindows : t_initmenu::kBatch;
  serverfixture::writeFile(world.root + "/PCF/DEMO.PCF", "010|PREPARE|OPT_A\n");
  serverfixture::writeFile(world.root + "/RUN.INP",
                           "PCF_FILE 1  \"" + root + "/PCF/DEMO.PCF\"\n\n");
  t_warningCapture warnings;
  t_session session("2024", "0010", 0);
  const QString logPath = world.root + "/RUN.LOG";
  auto log = std::make_unique<t_vxmlog>(nullptr, QStringLiteral("VXM Server: TEST"), logPath,
                                        QString(), nullptr);
  QPointer<t_vxmdial> window = dynamic_cast<t_vxmdial*>(log->view());
  QCOMPARE(bool(window), windows);

  t_boxWatch watch;
  t_sessionOptions options;
  options.firstSession = true;
  const QByteArray keptHost = qgetenv("VXM_SERVER_HOST");
  qputenv("VXM_SERVER_HOST", "127.0.0.1");
  g_initmenu.evaluating = evaluating;
  std::unique_ptr<t_server> server;
  QString raised;
  try {
    server = std::make_unique<t_server>(nullptr, world.root + "/RUN.INP", world.cpuFile.get(),
                                        &session, log.get(), options);
  } catch (const QString& text) {
    raised = text;
  }
  g_initmenu.evaluating = false;
  if (keptHost.isNull())
    qunsetenv("VXM_SERVER_HOST");
  else
    qputenv("VXM_SERVER_HOST", keptHost);
  QCOMPARE(raised, QString());
  QCOMPARE(watch.boxes, QStringList());
  QVERIFY(server);
  QCOMPARE(server->status, t_server::Error);
  QVERIFY(server->hasEnded());

  const QString message = (evaluating ? "t_keyword::menuaux: " : "") +
                          ("Cannot find or execute " + world.root + "/no_menuaux");
  const QString text = QString::fromLatin1(serverfixture::readFile(logPath));
  QVERIFY2(text.contains(" *** VXM ERROR: " + message + "\n                Session: 24/0010"),
           qPrintable(text));
  // The session ends without its end line, as a failed conversion did.
  QVERIFY2(!text.contains("Session finished"), qPrintable(text));
  if (window)
    QVERIFY2(window->textView->toPlainText().contains(message),
             qPrintable(window->textView->toPlainText()));
  QCOMPARE(warnings.count(message), windows ? 0 : 1);
  server.reset();
  log.reset();
  delete window.data();
}

QTEST_MAIN(tst_serverwindow)
#include "tst_serverwindow.moc"
