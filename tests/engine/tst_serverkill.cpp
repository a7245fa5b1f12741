// A session server deleted while its clients run, as a killed run deletes
// it: the clients end and their CPU locks go with it.

#include <QtTest>

#include "engine/script.h"
#include "engine/server.h"
#include "serverfixture.h"
#include "tests/timescale.h"

using serverfixture::t_row;
using serverfixture::t_sessionUnderTest;
using serverfixture::t_world;

class tst_serverkill : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void deletedServerEndsItsClientsAndFreesTheirCpus();
};

void tst_serverkill::deletedServerEndsItsClientsAndFreesTheirCpus() {
  t_world world;
  world.script("SLOW", "SLEEP 600\n");
  t_row a;
  a.pid = QStringLiteral("001");
  a.script = QStringLiteral("SLOW");
  t_row b = a;
  b.pid = QStringLiteral("002");
  t_sessionUnderTest s(world, {a, b}, QStringLiteral(SCRIPTCLIENT));
  s.server->checkAndStart();
  QTRY_VERIFY_WITH_TIMEOUT(s.script("001")->isRunning() && s.script("002")->isRunning(), testtime::ms(60000));
  QCOMPARE(world.locks().size(), 2);
  QElapsedTimer clock;
  clock.start();
  s.server.reset();
  QCOMPARE(world.locks(), QStringList());
  // Nothing waited for the sleeping clients.
  QVERIFY2(clock.elapsed() < testtime::ms(30000), qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(tst_serverkill)
#include "tst_serverkill.moc"
