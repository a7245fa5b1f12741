// Session servers of one run side by side, with the stand-in clients: the
// first session's singleton, however it ends, lets the later sessions go
// on; a CPU released in one session wakes the sessions that wait for one.

#include <QtTest>

#include "serverfixture.h"

using serverfixture::t_row;
using serverfixture::t_sessionUnderTest;
using serverfixture::t_world;

namespace {

const int kLong = 60000;

t_row row(const QString& pid, const QString& waitFor = QString(), const QMap<QString, QString>& extra = {},
          const QString& script = QStringLiteral("OK")) {
  t_row r;
  r.pid = pid;
  r.waitFor = waitFor;
  r.extra = extra;
  r.script = script;
  return r;
}

// The first session's server relays to the later one, and hears of its end.
void wire(t_sessionUnderTest& first, t_sessionUnderTest& later) {
  QObject::connect(first.server.get(), &t_server::singletonFinished, later.server.get(),
                   &t_server::slotScriptFinished);
  QObject::connect(later.server.get(), &t_server::serverFinished, first.server.get(), &t_server::slotStartTail);
}

}  // namespace

class tst_serversessions : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { qputenv("USER", "tester"); }
  void singletonWithoutFinishLineReleasesLaterSessions_data();
  void singletonWithoutFinishLineReleasesLaterSessions();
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

QTEST_GUILESS_MAIN(tst_serversessions)
#include "tst_serversessions.moc"
