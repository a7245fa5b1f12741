// Session servers of one run side by side, with the stand-in clients: the
// first session's singleton, however it ends, lets the later sessions go
// on; a CPU released in one session wakes the sessions that wait for one.

#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>
#include <unistd.h>

#include "../timescale.h"
#include "serverfixture.h"

using serverfixture::row;
using serverfixture::t_row;
using serverfixture::t_sessionUnderTest;
using serverfixture::t_world;

namespace {

const int kLong = 60000;
const QString kTrue = QStringLiteral("/bin/true");

QString finishLine(const QString& pid) {
  return QStringLiteral("MESSAGE=FINISHED && PID=") + pid + QStringLiteral(" && SUB_PID=000\n");
}

// A client of the test's own: connects, names its script, reads its START.
struct t_handClient {
  explicit t_handClient(int port, const QString& pid) {
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(10000)) return;
    socket.write("PID=" + pid.toLatin1() + " && SUB_PID=000\n");
    socket.flush();
  }
  // Empty when none came in time.
  QByteArray startLine() {
    QElapsedTimer waited;
    waited.start();
    // The server answers from this thread's event loop.
    while (!socket.canReadLine() && waited.elapsed() < kLong) QTest::qWait(20);
    return socket.canReadLine() ? socket.readLine() : QByteArray();
  }
  QTcpSocket socket;
};

// The first session's server relays to the later one, and hears of its end.
void wire(t_sessionUnderTest& first, t_sessionUnderTest& later) {
  QObject::connect(first.server.get(), &t_server::singletonFinished, later.server.get(),
                   &t_server::slotScriptFinished);
  QObject::connect(later.server.get(), &t_server::serverFinished, first.server.get(), &t_server::slotStartTail);
}

// As the run does: a later server hears of the first session's end after
// what the first server relayed before it.
void tellFirstSessionsEnd(t_sessionUnderTest& first, t_sessionUnderTest& later) {
  t_server* server = later.server.get();
  QObject::connect(first.server.get(), &t_server::serverFinished, server,
                   [server] { server->firstSessionEnded(); }, Qt::QueuedConnection);
}

}  // namespace

class tst_serversessions : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { qputenv("USER", "tester"); }
  void singletonWithoutFinishLineReleasesLaterSessions_data();
  void singletonWithoutFinishLineReleasesLaterSessions();
  void firstSessionsEndReleasesLaterSessions_data();
  void firstSessionsEndReleasesLaterSessions();
  void cpuGivenBackWakesTheOtherSessions();
  void finishedScriptGivesBackItsClientObjects();
  void finishLineNamingAnotherScriptIsLogged();
  void staleRestartFileIsRemovedBeforeTheFirstLaunch();
  void descriptorWarningOncePerSession();
  void setvarNamesAndSizes_data();
  void setvarNamesAndSizes();
  void restartedScriptIgnoresItsEarlierClient();
};

void tst_serversessions::singletonWithoutFinishLineReleasesLaterSessions_data() {
  QTest::addColumn<QString>("options");     // of the client, from the CPU row
  QTest::addColumn<QString>("directives");  // of the singleton's script
  QTest::addColumn<QString>("logged");
  QTest::newRow("client closes") << "" << "CLOSE\n" << "A: client ended without finishing";
  QTest::newRow("client killed") << "" << "SLEEP 0.2\nKILL\n" << "A: client ended without finishing";
  QTest::newRow("launch times out") << "--sleep-before 600 --never-connect" << "" << "A: timeout";
}

void tst_serversessions::singletonWithoutFinishLineReleasesLaterSessions() {
  QFETCH(QString, options);
  QFETCH(QString, directives);
  QFETCH(QString, logged);
  t_world world({t_world::row("A", "G", 4, 2, "<COMMAND> " + options + " <ARGV> <LOG>")});
  world.script("SINGLE", directives.toLatin1());
  // The singleton stands first: a later session waits for its end.
  const QList<t_row> rows{row("001", "", {{"SINGLETON", "Y"}}, "SINGLE"), row("002", "001")};
  t_sessionUnderTest first(world, rows, SCRIPTCLIENT, true, 2, true, "0010");
  t_sessionUnderTest later(world, rows, SCRIPTCLIENT, false, 2, true, "0020");
  wire(first, later);
  first.server->checkAndStart();
  later.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(first.ended(), kLong);
  QVERIFY2(first.logText().contains(logged), qPrintable(first.logText()));
  // The later session ends as failed where the singleton failed.
  QTRY_VERIFY_WITH_TIMEOUT(later.ended(), kLong);
  const QString log2 = later.logText();
  QVERIFY2(log2.contains("001_000  SINGLE   OPTA     : Script finished  ERROR"), qPrintable(log2));
  QVERIFY(log2.contains("Session finished ERROR"));
  QVERIFY(!log2.contains("Client started"));
  QCOMPARE(later.server->status, 3);
  QTRY_COMPARE_WITH_TIMEOUT(world.locks(), QStringList(), kLong);
}

void tst_serversessions::firstSessionsEndReleasesLaterSessions_data() {
  QTest::addColumn<QString>("firstRequest");  // of the first session's singleton
  QTest::addColumn<bool>("laterOk");
  QTest::addColumn<QStringList>("laterLogs");
  QTest::newRow("the first session fails before its singleton runs")
      << "NONE" << false
      << QStringList{"001_000  SINGLE   OPTA     : First session ended without this singleton's end",
                     "001_000  SINGLE   OPTA     : Script finished  ERROR", "Session finished ERROR"};
  QTest::newRow("the first session runs its singleton and ends")
      << "" << true
      << QStringList{"001_000  SINGLE   OPTA     : Script finished  OK", "002_000  OK       OPTA     : Client started",
                     "Session finished OK"};
}

void tst_serversessions::firstSessionsEndReleasesLaterSessions() {
  QFETCH(QString, firstRequest);
  QFETCH(bool, laterOk);
  QFETCH(QStringList, laterLogs);
  t_world world;
  world.script("SINGLE", "");
  auto rows = [](const QString& request) {
    t_row single = row("001", "", {{"SINGLETON", "Y"}}, "SINGLE");
    single.reqCpu = request;
    return QList<t_row>{single, row("002", "001")};
  };
  t_sessionUnderTest first(world, rows(firstRequest), SCRIPTCLIENT, true, 2, true, "0010");
  t_sessionUnderTest later(world, rows(QString()), SCRIPTCLIENT, false, 2, true, "0020");
  wire(first, later);
  tellFirstSessionsEnd(first, later);
  later.server->checkAndStart();
  first.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(first.ended(), kLong);
  // The later session never waits for ever at its singleton.
  QTRY_VERIFY_WITH_TIMEOUT(later.ended(), kLong);
  const QString log2 = later.logText();
  for (const QString& text : laterLogs) QVERIFY2(log2.contains(text), qPrintable(text + "\n" + log2));
  QCOMPARE(log2.count("001_000  SINGLE   OPTA     : Script finished"), 1);
  QCOMPARE(later.server->status, laterOk ? 2 : 3);
  QCOMPARE(later.session->statistics_.errorJobs, laterOk ? 0 : 1);
  QTRY_COMPARE_WITH_TIMEOUT(world.locks(), QStringList(), kLong);
}

void tst_serversessions::cpuGivenBackWakesTheOtherSessions() {
  // Four sessions of two short scripts on two CPU places, each polling
  // every five minutes (as by default): a place that one session gives
  // back goes to the sessions that wait for one at once.
  t_world world({t_world::row("A", "G", 2)});
  const QList<t_row> rows{row("001"), row("002", "001")};
  std::vector<std::unique_ptr<t_sessionUnderTest>> sessions;
  for (int k = 1; k <= 4; ++k)
    sessions.push_back(std::make_unique<t_sessionUnderTest>(world, rows, SCRIPTCLIENT, k == 1, 4, true,
                                                            QString::asprintf("%3.3d0", k)));
  for (const auto& s : sessions) {
    QCOMPARE(s->server->pollInterval, std::chrono::milliseconds(300000));
    s->server->checkAndStart();
  }
  for (const auto& s : sessions) QTRY_VERIFY_WITH_TIMEOUT(s->ended(), testtime::ms(30000));
  int waited = 0;
  for (const auto& s : sessions) {
    const QString log = s->logText();
    QVERIFY2(log.contains("Session finished OK"), qPrintable(log));
    QCOMPARE(s->count("Client started"), 2);
    waited += s->count(": Waiting for CPU: ");
  }
  // Two sessions could not start at once.
  QVERIFY(waited >= 2);
  QCOMPARE(world.locks(), QStringList());
}

void tst_serversessions::finishedScriptGivesBackItsClientObjects() {
  t_world world;
  world.script("HOLD", "SLEEP 600\n");
  t_sessionUnderTest s(world, {row("001"), row("002", "001", {}, "HOLD")}, SCRIPTCLIENT);
  s.server->checkAndStart();
  QPointer<t_script> first = s.script("001");
  QVERIFY(first);
  // While the session goes on, the finished script holds no connection and
  // no process of its client any more.
  QTRY_VERIFY_WITH_TIMEOUT(s.script("002")->isRunning(), kLong);
  QTRY_VERIFY_WITH_TIMEOUT(first->findChildren<QProcess*>().isEmpty(), kLong);
  QTRY_VERIFY_WITH_TIMEOUT(first->findChildren<QTcpSocket*>().isEmpty(), kLong);
  QVERIFY(!first->socket);
  QCOMPARE(first->state(), int(t_script::Finished));
  QVERIFY(s.logText().contains("001_000  OK       OPTA     : Script finished  OK"));
  // The held client stopped: its session ends as failed.
  s.script("002")->stopClientProcess();
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QTRY_COMPARE_WITH_TIMEOUT(world.locks(), QStringList(), kLong);
}

void tst_serversessions::finishLineNamingAnotherScriptIsLogged() {
  t_world world;
  t_sessionUnderTest s(world, {row("001"), row("002")}, kTrue);
  s.server->slotStartScripts();
  s.script("001")->handleLine(finishLine("002"));
  // The sender's own script ends, and the log names both.
  QCOMPARE(s.states(), QStringLiteral("FR"));
  QVERIFY2(s.logText().contains("001_000  OK       OPTA     : Finish line names 002_000: it ends the script of its "
                                "connection, 001_000"),
           qPrintable(s.logText()));
  s.script("002")->handleLine(finishLine("002"));
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
}

void tst_serversessions::staleRestartFileIsRemovedBeforeTheFirstLaunch() {
  t_world world;
  t_sessionUnderTest s(world, {row("001")}, kTrue);
  // Left by an earlier run that was killed.
  const QString stale = world.root + "/PRT/TK240010_001_000.JOB";
  serverfixture::writeFile(stale, "");
  s.server->slotStartScripts();
  QVERIFY(!QFileInfo::exists(stale));
  s.server->slotStartScripts();
  QVERIFY2(!s.logText().contains("re-started"), qPrintable(s.logText()));
  QCOMPARE(s.count("Client started"), 1);
  s.script("001")->handleLine(finishLine("001"));
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
}

void tst_serversessions::descriptorWarningOncePerSession() {
  t_world world;
  t_sessionUnderTest s(world, {}, kTrue);
  // Every descriptor below 70 taken: the server's connections come above.
  QList<int> taken;
  for (int fd = ::dup(0); fd >= 0 && fd < 70; fd = ::dup(0)) taken.append(fd);
  QList<QTcpSocket*> clients;
  for (int k = 0; k < 3; ++k) {
    auto* c = new QTcpSocket;
    c->connectToHost(QHostAddress::LocalHost, quint16(s.server->port()));
    QVERIFY(c->waitForConnected(10000));
    clients.append(c);
  }
  QTRY_VERIFY_WITH_TIMEOUT(s.count("Warning: socket fd reaches") >= 1, kLong);
  // Each connection is accepted; the later ones write nothing more.
  for (QTcpSocket* c : std::as_const(clients)) {
    c->write("PID=999 && SUB_PID=000\n");
    c->flush();
  }
  QTRY_COMPARE_WITH_TIMEOUT(s.count("Cannot Find Index of Script"), 3, kLong);
  QCOMPARE(s.count("Warning: socket fd reaches"), 1);
  qDeleteAll(clients);
  for (int fd : std::as_const(taken)) ::close(fd);
  s.server->finishSession(t_server::Done, false);
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
}

void tst_serversessions::setvarNamesAndSizes_data() {
  QTest::addColumn<QString>("setvar");  // the SETVAR row
  QTest::addColumn<QStringList>("stored");
  QTest::addColumn<QString>("logged");
  QTest::addColumn<bool>("fails");
  const QString big(int(t_script::maxSetvarValueBytes), QLatin1Char('x'));
  QTest::newRow("plain names") << "\"Y\" \"5\" \"ORB_2\" \"final\"" << QStringList{"$Y", "$(ORB_2)"} << QString() << false;
  QTest::newRow("a brace is refused") << "\"{\" \"/some/dir/\" \"Y\" \"5\"" << QStringList{"$Y"}
                                      << "SETVAR name refused (letters, digits and _ only): {" << false;
  QTest::newRow("a blank is refused") << "\"A B\" \"1\"" << QStringList{}
                                      << "SETVAR name refused (letters, digits and _ only): A B" << false;
  QTest::newRow("a value at the limit") << "\"BIG\" \"" + big + "\"" << QStringList{"$(BIG)"} << QString() << false;
  QTest::newRow("a value past the limit")
      << "\"BIG\" \"" + big + "x\"" << QStringList{} << "SETVAR value of BIG too long: 65537 bytes (at most 65536)"
      << true;
  QString many;
  for (int k = 0; k < 17; ++k) many += QString::asprintf("\"V%d\" \"", k) + big + "\" ";
  // Fifteen such values fit into a session's limit, the sixteenth not.
  QStringList fit;
  for (int k = 0; k < 15; ++k) fit.append(QString::asprintf("$(V%d)", k));
  QTest::newRow("the session past its limit") << many << fit << "SETVAR values of the session too large" << true;
}

void tst_serversessions::setvarNamesAndSizes() {
  QFETCH(QString, setvar);
  QFETCH(QStringList, stored);
  QFETCH(QString, logged);
  QFETCH(bool, fails);
  t_world world;
  t_sessionUnderTest s(world, {row("001"), row("002", "001")}, kTrue);
  s.server->slotStartScripts();
  s.script("001")->handleLine("SETVAR=" + setvar + "\n");
  QStringList keys = g_initmenu.setvarTable.value(QStringLiteral("0010")).keys();
  keys.sort();
  stored.sort();
  QCOMPARE(keys, stored);
  if (!logged.isEmpty()) QVERIFY2(s.logText().contains(logged), qPrintable(s.logText().left(2000)));
  if (fails) {
    QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
    QVERIFY(s.logText().contains("Session finished ERROR"));
    QCOMPARE(s.session->statistics_.errorJobs, 1);
    return;
  }
  s.script("001")->handleLine(finishLine("001"));
  s.script("002")->handleLine(finishLine("002"));
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QVERIFY(s.logText().contains("Session finished OK"));
}

void tst_serversessions::restartedScriptIgnoresItsEarlierClient() {
  t_world world;
  t_sessionUnderTest s(world, {row("001"), row("002", "001")}, kTrue);
  s.server->slotStartScripts();
  t_script* sc = s.script("001");
  QTRY_VERIFY_WITH_TIMEOUT(!sc->clientProcessRunning(), kLong);
  t_handClient old(s.server->port(), "001");
  QVERIFY(old.startLine().contains("STARTCOUNT=1"));
  // The client asks for a restart and still reports its end afterwards.
  serverfixture::writeFile(sc->restartFileName(), "");
  s.server->slotStartScripts();
  QVERIFY(s.logText().contains("Script re-started because of file"));
  old.socket.write(finishLine("001").toLatin1());
  old.socket.flush();
  QTRY_VERIFY_WITH_TIMEOUT(s.logText().contains("Finish line of an earlier client run ignored"), kLong);
  QTRY_VERIFY_WITH_TIMEOUT(old.socket.canReadLine(), kLong);
  QCOMPARE(old.socket.readLine(), QByteArray("COMMAND=QUIT\n"));
  QVERIFY(sc->isRunning());
  QCOMPARE(s.states(), QStringLiteral("RW"));
  // The new client run counts.
  t_handClient fresh(s.server->port(), "001");
  QVERIFY(fresh.startLine().contains("STARTCOUNT=2"));
  fresh.socket.write(finishLine("001").toLatin1());
  fresh.socket.flush();
  QTRY_COMPARE_WITH_TIMEOUT(s.states(), QStringLiteral("FR"), kLong);
  s.script("002")->handleLine(finishLine("002"));
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QVERIFY(s.logText().contains("Session finished OK"));
}

QTEST_GUILESS_MAIN(tst_serversessions)
#include "tst_serversessions.moc"
