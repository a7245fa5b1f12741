// A session server while another process holds the CPU file's pick guard:
// the server keeps serving its connections, waits for no CPU, says once
// whom it waits for, and starts its scripts once the guard is free. A
// pass holds the guard only while it counts and takes locks.

#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/cpufile.h"
#include "engine/server.h"
#include "serverfixture.h"
#include "tests/timescale.h"
#include "tunable.h"

using serverfixture::row;
using serverfixture::t_sessionUnderTest;
using serverfixture::t_world;

namespace {

const int kLong = testtime::ms(60000);

// The guard as another process holds it: its file with that process's
// id and host, locked for as long as this lives.
class t_heldGuard {
 public:
  explicit t_heldGuard(const QString& path) : m_path(path) {
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_fd < 0) return;
    m_locked = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    const QByteArray who = "4242\nguard.example\n";
    m_written = ::write(m_fd, who.constData(), size_t(who.size())) == who.size();
  }
  ~t_heldGuard() { release(); }
  bool ok() const { return m_fd >= 0 && m_locked && m_written; }
  void release() {
    if (m_fd < 0) return;
    QFile::remove(m_path);
    ::close(m_fd);
    m_fd = -1;
  }

 private:
  QString m_path;
  int m_fd = -1;
  bool m_locked = false;
  bool m_written = false;
};

// Whether a live process holds the guard at the path, as another process
// would find it.
bool guardHeld(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

}  // namespace

class tst_serverguard : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void heldGuardHoldsNothingElseBack();
  void passGivesTheGuardUpBeforeClientsStart();
  void passKeepsItsCountsAcrossTheRelease();
  void passOutlivesTheFileItEnds();
};

void tst_serverguard::heldGuardHoldsNothingElseBack() {
  t_world world;
  // A pass that waited for the guard as a pick does would stall for this.
  t_tunable<int> pickWait(t_cpufile::pickWaitMs, kLong);
  t_tunable<int> logAfter(t_server::pickGuardWaitLogMs, 300);
  const QString guardPath = world.lockDir() + "/.pick.lck";
  t_heldGuard guard(guardPath);
  QVERIFY(guard.ok());
  t_sessionUnderTest s(world, {row("001"), row("002", "001")}, SCRIPTCLIENT);
  s.server->checkAndStart();
  QCOMPARE(s.states(), QStringLiteral("WW"));

  // A connection is served meanwhile: its first line names no script.
  QTcpSocket peer;
  peer.connectToHost(QHostAddress::LocalHost, quint16(s.server->port()));
  QVERIFY(peer.waitForConnected(10000));
  peer.write("MESSAGE=HELLO && PID=999\n");
  QTRY_VERIFY_WITH_TIMEOUT(s.logText().contains("Cannot Find Index of Script"), kLong);

  // The long wait is told as what it is, once, with who holds the guard.
  const QString line = "Waiting for the pick guard " + guardPath +
                       " of the CPU file, held by process 4242 on guard.example";
  QTRY_VERIFY_WITH_TIMEOUT(s.logText().contains(line), kLong);
  // Some more tries for the guard; none may write the line again.
  QTest::qWait(int(t_server::kPickGuardRetry.count()) * 5);
  QCOMPARE(s.states(), QStringLiteral("WW"));
  QCOMPARE(world.locks(), QStringList());

  guard.release();
  QTRY_VERIFY_WITH_TIMEOUT(s.ended(), kLong);
  QVERIFY2(s.logText().contains("Session finished OK"), qPrintable(s.logText()));
  QCOMPARE(s.count(line), 1);
  QCOMPARE(s.count("Waiting for CPU"), 0);
}

void tst_serverguard::passGivesTheGuardUpBeforeClientsStart() {
  t_world world({t_world::row("A", "G", 2)});
  t_cpufile& file = *world.cpuFile;
  const QString guardPath = world.lockDir() + "/.pick.lck";
  QString cpu, command;
  int timeout = 0;
  {
    const t_cpuPass pass(&file);
    QVERIFY(file.hasFreeCpu("A"));
    QVERIFY(guardHeld(guardPath));
    QVERIFY(file.findFreeCpu("J1", "A", cpu, command, timeout));
    // The lock is taken: the clients start without the guard.
    file.releasePassGuard();
    QVERIFY(!QFileInfo::exists(guardPath));
    // The next question counts again under the guard, with that lock.
    QVERIFY(file.findFreeCpu("J2", "A", cpu, command, timeout));
    QVERIFY(guardHeld(guardPath));
    QVERIFY(!file.hasFreeCpu("A"));
  }
  QVERIFY(!QFileInfo::exists(guardPath));
  QCOMPARE(world.locks().size(), 2);
  file.releaseLock("J1", "A");
  file.releaseLock("J2", "A");
  QCOMPARE(world.locks(), QStringList());
}

// After the guard went, a CPU the pass's own locks fill is full without a
// new count (a fan-out's next script would list the locks at every start);
// a place that looks free is counted again, with others' locks, under the
// guard before it is taken.
void tst_serverguard::passKeepsItsCountsAcrossTheRelease() {
  t_world world({t_world::row("A", "G", 1), t_world::row("B", "G", 2)});
  t_cpufile& file = *world.cpuFile;
  const QString guardPath = world.lockDir() + "/.pick.lck";
  const QString othersLock = world.lockDir() + "/B.4242_J9";
  QString cpu, command;
  int timeout = 0;
  {
    const t_cpuPass pass(&file);
    QVERIFY(file.findFreeCpu("J1", "A", cpu, command, timeout));
    QVERIFY(file.findFreeCpu("J2", "B", cpu, command, timeout));
    file.releasePassGuard();
    t_heldGuard other(guardPath);
    QVERIFY(other.ok());
    // Full by its own lock: a wait for a CPU, not one for the guard.
    QVERIFY(!file.hasFreeCpu("A"));
    QVERIFY(!file.passFindsGuardHeld());
    // B looks free: only a count under the guard may say so.
    QVERIFY(!file.hasFreeCpu("B"));
    QVERIFY(file.passFindsGuardHeld());
  }
  {
    const t_cpuPass pass(&file);
    QVERIFY(file.hasFreeCpu("B"));
    file.releasePassGuard();
    // Another process takes B's last place while this pass holds no guard.
    QVERIFY(QFile(othersLock).open(QIODevice::WriteOnly));
    QVERIFY(!file.hasFreeCpu("B"));
    QVERIFY(!file.passFindsGuardHeld());
    QVERIFY(!file.findFreeCpu("J3", "G", cpu, command, timeout));
  }
  QVERIFY(QFile::remove(othersLock));
  file.releaseLock("J1", "A");
  file.releaseLock("J2", "B");
  QCOMPARE(world.locks(), QStringList());
}

// A session that owns its CPU file (super mode) may end within a pass and
// take the file with it: the pass ends with the file, and its guard goes.
void tst_serverguard::passOutlivesTheFileItEnds() {
  t_world world;
  const QString guardPath = world.lockDir() + "/.pick.lck";
  auto own = std::make_unique<t_cpufile>(world.cpuPath());
  {
    const t_cpuPass pass(own.get());
    QVERIFY(own->hasFreeCpu("A"));
    QVERIFY(guardHeld(guardPath));
    own.reset();
    QCOMPARE(pass.file(), nullptr);
    QVERIFY(!QFileInfo::exists(guardPath));
  }
  // The guard is free for the next pass, here on the run's file.
  const t_cpuPass next(world.cpuFile.get());
  QVERIFY(world.cpuFile->hasFreeCpu("A"));
  QVERIFY(guardHeld(guardPath));
}

QTEST_GUILESS_MAIN(tst_serverguard)
#include "tst_serverguard.moc"
