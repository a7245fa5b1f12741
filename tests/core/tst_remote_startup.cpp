// The remote start: the menu configuration read from the stand-in server in
// this process (menu files, the server's environment, no second reading),
// the answer lines of the environment request, and the MODEM form run as a
// subprocess against the server, without and with the program's window.

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "core/fileaccess/r_file.h"
#include "core/fileaccess/tvx.h"
#include "core/fileaccess/tvxlayer.h"
#include "core/gui/widgethooks.h"
#include "core/initmenu.h"
#include "testutil.h"
#include "tst_remote_server.h"

using testutil::writeFile;

namespace {

// Menu files as the server keeps them: names relative to its root, one of
// them behind a variable that only the server knows.
void writeMenuFiles(const QString& root) {
  writeFile(root + "/MENU.INP",
            "MENU_EXT_INP 1  \"EXT.INP\"\n"
            "\n"
            "MENU_VAR_INP 1  \"${TVX_SUB}/VAR.INP\"\n"
            "\n"
            "MENU_PGM_INP 1  \"\"\n"
            "\n"
            "FROM_MENU 1  \"menu\"\n");
  writeFile(root + "/EXT.INP", "FROM_EXT 1  \"ext\"\n\nFROM_MENU 1  \"hidden by MENU.INP\"\n");
  writeFile(root + "/sub/VAR.INP",
            "ENVIR_LIST 4\n"
            "  \"TVX_A\"\n"
            "  \"TVX_EMPTY\"\n"
            "  \"TVX_EQ\"\n"
            "  \"TVX_UNSET\"\n"
            "\n"
            "FROM_VAR 1  \"var\"\n");
}

// Builds the server's environment from the runner's own. TVX_SUB points at the sub directory, so
// the server can resolve the path in MENU.INP. TVX_EQ holds " = " to test how answers are split.
// TVX_UNSET is removed even if the runner inherited it, so the server never has a value for it.
QProcessEnvironment serverEnvironment(const QString& root) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TVX_SUB"), root + "/sub");
  env.insert(QStringLiteral("TVX_A"), QStringLiteral("alpha beta"));
  env.insert(QStringLiteral("TVX_EMPTY"), QString());
  env.insert(QStringLiteral("TVX_EQ"), QStringLiteral("a = b"));
  // Removing it, instead of setting it empty, keeps TVX_UNSET apart from TVX_EMPTY in the answer.
  env.remove(QStringLiteral("TVX_UNSET"));
  return env;
}

// What loading the menu files asks the server, in this order.
QStringList loadingRequests() {
  // Each GET follows its existence check. VAR.INP's path is sent with ${TVX_SUB} unexpanded,
  // because only the server has that variable. The environment request comes last, naming the
  // ENVIR_LIST entries in their file order. The empty MENU_PGM_INP asks for nothing.
  return {"DIR MENU.INP?exist",
          "GET MENU.INP",
          "DIR EXT.INP?exist",
          "GET EXT.INP",
          "DIR ${TVX_SUB}/VAR.INP?exist",
          "GET ${TVX_SUB}/VAR.INP",
          "GET ?ENVIRONMENT TVX_A TVX_EMPTY TVX_EQ TVX_UNSET"};
}

// exitCode stays -1 when the child timed out or crashed, so it never matches an expected 1.
struct t_run {
  int exitCode = -1;
  QByteArray err;
};

// The program's entry without a main window, run to its end.
t_run runWithoutWindow(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(MENU_NOWINDOW), args);
  t_run r;
  // On a timeout the child is killed, and the result keeps exitCode -1 and an empty err.
  if (!p.waitForFinished(t_tvxServer::kWait)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.err = p.readAllStandardError();
  return r;
}

}  // namespace

// QtTest calls initMain before it builds the test object, so the hooks are in place before any
// test runs.
class tst_remote_startup : public QObject {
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

  void environmentAnswerLines_data();
  void environmentAnswerLines();
  void menuFilesComeFromTheServer();

  void modemFormLoadsTheMenuFromTheServer_data();
  void modemFormLoadsTheMenuFromTheServer();
  void modemFormWithoutMenuFile();
  void modemFormWithoutServer();
  void builtMenuLoadsTheMenuFromTheServer();

 private:
  // m_server is declared after m_dir, so it is destroyed first: the server stops before its root
  // directory is removed.
  QTemporaryDir m_dir;
  t_tvxServer m_server;
};

// One server serves every test, and its request log keeps growing. Tests therefore drop earlier
// requests with takeRequests(0, ...) before they act.
void tst_remote_startup::initTestCase() {
  QVERIFY(m_dir.isValid());
  writeMenuFiles(m_dir.path());
  QVERIFY(m_server.start(m_dir.path(), {}, serverEnvironment(m_dir.path())));
}

// Resets the shared g_initmenu for other test cases. stop() succeeds only if the server exits
// normally with code 0 once its input closes.
void tst_remote_startup::cleanupTestCase() {
  g_initmenu.endRemoteSession();
  g_initmenu.remoteMode = false;
  g_initmenu.clearMenuFiles();
  QVERIFY(m_server.stop());
}

void tst_remote_startup::environmentAnswerLines_data() {
  QTest::addColumn<QByteArray>("answer");
  // Pairs are compared after sorting, so the order of the data rows does not matter.
  QTest::addColumn<QStringList>("pairs");  // "name=value"
  QTest::newRow("two lines") << QByteArray("A = 1\nB = two words\n")
                             << QStringList{"A=1", "B=two words"};
  QTest::newRow("empty line between") << QByteArray("A = 1\n\nB = 2") << QStringList{"A=1", "B=2"};
  QTest::newRow("empty value") << QByteArray("E = \nF =\n") << QStringList{"E=", "F="};
  QTest::newRow("\" = \" inside the value") << QByteArray("X = a = b\n") << QStringList{"X=a = b"};
  // Only the first " = " separates name from value. "S =   padded  " loses one blank after "=" and
  // keeps "  padded  ".
  QTest::newRow("blanks kept") << QByteArray("S =   padded  \n") << QStringList{"S=  padded  "};
  QTest::newRow("later wins") << QByteArray("A = 1\nA = 2\n") << QStringList{"A=2"};
  QTest::newRow("lines without a pair")
      << QByteArray("garbage\n = nameless\nOK = 1\n") << QStringList{"OK=1"};
  QTest::newRow("text ends at a zero byte")
      << QByteArray("A = 1\n\0B = 2\n", 14) << QStringList{"A=1"};
  QTest::newRow("Latin-1") << QByteArray("L = caf\xe9\n")
                           << QStringList{QString::fromLatin1("L=caf\xe9")};
}

void tst_remote_startup::environmentAnswerLines() {
  QFETCH(QByteArray, answer);
  QFETCH(QStringList, pairs);
  // An operation that is never sent, standing for the request.
  tvx server(QStringLiteral("127.0.0.1"), 1);
  std::unique_ptr<t_tvxOperation> other = server.get(QStringLiteral("?ENVIRONMENT X"));
  const std::unique_ptr<t_tvxOperation> request = server.get(QStringLiteral("?ENVIRONMENT A"));
  g_initmenu.environmentOperation = request.get();
  g_initmenu.serverEnvironment.reset();
  // Data from another operation must not fill serverEnvironment. Only the answer to
  // environmentOperation is parsed, and the QVERIFY below checks the map the matching answer then
  // builds.
  g_initmenu.slotData(QByteArray("OTHER = op\n"), other.get());
  g_initmenu.slotData(answer, g_initmenu.environmentOperation);
  QVERIFY(g_initmenu.serverEnvironment);
  QStringList got;
  for (auto it = g_initmenu.serverEnvironment->cbegin(); it != g_initmenu.serverEnvironment->cend();
       ++it)
    got.append(it.key() + QLatin1Char('=') + it.value());
  got.sort();
  // The globals are cleared before QCOMPARE, which returns on failure. Otherwise g_initmenu would
  // keep a pointer to the operation destroyed at the end of this scope.
  g_initmenu.environmentOperation = nullptr;
  g_initmenu.serverEnvironment.reset();
  QCOMPARE(got, pairs);
}

void tst_remote_startup::menuFilesComeFromTheServer() {
  g_initmenu.remoteMode = true;
  g_initmenu.remoteHost = QStringLiteral("127.0.0.1");
  g_initmenu.remotePort = m_server.port;
  // MENU.INP plus EXT.INP and VAR.INP make three files. FROM_MENU keeps the value from MENU.INP
  // over the one in EXT.INP.
  QCOMPARE(g_initmenu.init(QStringLiteral("MENU.INP")), 0);
  QCOMPARE(g_initmenu.menuFiles.size(), 3);
  QCOMPARE(g_initmenu.keyValue("FROM_MENU"), QStringLiteral("menu"));
  QCOMPARE(g_initmenu.keyValue("FROM_EXT"), QStringLiteral("ext"));
  QCOMPARE(g_initmenu.keyValue("FROM_VAR"), QStringLiteral("var"));
  // The environment is the server's, and only what it sent.
  QCOMPARE(g_initmenu.environment("TVX_A"), QStringLiteral("alpha beta"));
  QCOMPARE(g_initmenu.environment("TVX_EMPTY"), QString());
  QCOMPARE(g_initmenu.environment("TVX_EQ"), QStringLiteral("a = b"));
  // A name the server did not send stays in its ${...} form.
  QCOMPARE(g_initmenu.environment("TVX_UNSET"), QStringLiteral("${TVX_UNSET}"));
  QCOMPARE(expandSystemVariables(QStringLiteral("${TVX_A}/x")), QStringLiteral("alpha beta/x"));

  QStringList seen;
  QVERIFY(m_server.takeRequests(7, &seen));
  QCOMPARE(seen,
           QStringList({"DIR MENU.INP?exist", "GET MENU.INP", "DIR EXT.INP?exist", "GET EXT.INP",
                        "DIR ${TVX_SUB}/VAR.INP?exist", "GET ${TVX_SUB}/VAR.INP",
                        "GET ?ENVIRONMENT TVX_A TVX_EMPTY TVX_EQ TVX_UNSET"}));

  // A remote session reads its menu files once: a reload asks for nothing.
  QCOMPARE(g_initmenu.readMenuFiles(), 0);
  QCOMPARE(g_initmenu.menuFiles.size(), 3);
  // A known probe request follows the reload. Because the next request seen is exactly this probe,
  // the reload sent nothing before it.
  QVERIFY(!fileExists(QStringLiteral("marker")));
  QVERIFY(m_server.takeRequests(1, &seen));
  QCOMPARE(seen, QStringList{"DIR marker?exist"});
}

void tst_remote_startup::modemFormLoadsTheMenuFromTheServer_data() {
  QTest::addColumn<QStringList>("extra");
  QTest::newRow("host and port") << QStringList();
  QTest::newRow("an argument after the port") << QStringList{"ignored"};
}

void tst_remote_startup::modemFormLoadsTheMenuFromTheServer() {
  QFETCH(QStringList, extra);
  QStringList discard;
  // With atLeast 0 the call returns at once, clearing the requests earlier tests left behind.
  m_server.takeRequests(0, &discard);
  const t_run r = runWithoutWindow(
      QStringList{"MENU.INP", "MODEM", "127.0.0.1", QString::number(m_server.port)} + extra);
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains("The main window is not available in this version of the menu"),
           r.err.constData());
  QVERIFY2(!r.err.contains("Cannot open INP file"), r.err.constData());
  QStringList seen;
  // Eight requests: the seven of the loading, then the QUIT the child sends as it ends.
  QVERIFY(m_server.takeRequests(8, &seen));
  QCOMPARE(seen, loadingRequests() << "QUIT");
}

void tst_remote_startup::modemFormWithoutMenuFile() {
  QStringList discard;
  m_server.takeRequests(0, &discard);
  const t_run r =
      runWithoutWindow({"NOPE.INP", "MODEM", "127.0.0.1", QString::number(m_server.port)});
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains("Cannot open INP file NOPE.INP"), r.err.constData());
  QVERIFY2(!r.err.contains("The main window"), r.err.constData());
  QStringList seen;
  QVERIFY(m_server.takeRequests(2, &seen));
  // A missing file stops the loading after its existence check: no GET is sent.
  QCOMPARE(seen, QStringList({"DIR NOPE.INP?exist", "QUIT"}));
}

void tst_remote_startup::modemFormWithoutServer() {
  const quint16 port = unusedPort();
  QVERIFY(port != 0);
  // Nothing listens on this port, so the connection is refused. The child reports both the failed
  // connection and the menu file it could not open.
  const t_run r = runWithoutWindow({"MENU.INP", "MODEM", "127.0.0.1", QString::number(port)});
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains("Host not found or couldn't connect to: \n127.0.0.1"), r.err.constData());
  QVERIFY2(r.err.contains("Cannot open INP file MENU.INP"), r.err.constData());
  QVERIFY2(!r.err.contains("The main window"), r.err.constData());
}

void tst_remote_startup::builtMenuLoadsTheMenuFromTheServer() {
  QStringList discard;
  m_server.takeRequests(0, &discard);
  QProcess menu;
  // Forwarded channels put the program's own output into the test log instead of collecting it.
  menu.setProcessChannelMode(QProcess::ForwardedChannels);
  menu.start(QStringLiteral(MENU_BINARY_DIR "/menu"),
             {"MENU.INP", "MODEM", "127.0.0.1", QString::number(m_server.port)});
  QVERIFY(menu.waitForStarted(t_tvxServer::kWait));
  // The environment request ends the loading; what follows depends on
  // whether this build has its main window, which then stays open.
  QStringList seen;
  // The requests are taken before the child is killed, and the check waits until after the kill. A
  // failing check therefore never leaves the program running.
  const bool loaded = m_server.takeRequests(7, &seen);
  if (menu.state() != QProcess::NotRunning) {
    menu.kill();
    menu.waitForFinished(t_tvxServer::kWait);
  }
  QVERIFY(loaded);
  // A build with its window may send more requests after these seven, so only the first seven are
  // compared.
  QCOMPARE(seen.mid(0, 7), loadingRequests());
}

// A guiless main creates only a core application, which the in-process tests need.
QTEST_GUILESS_MAIN(tst_remote_startup)
#include "tst_remote_startup.moc"
