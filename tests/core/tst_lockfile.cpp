// Lock files: taking and giving back a lock, locks of other processes left
// alone, one message for a lock that cannot be written, and real processes
// racing for one lock.

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include <cerrno>
#include <unistd.h>

#include "core/fileaccess/lockfile.h"
#include "core/initmenu.h"
#include "testutil.h"
#include "tests/timescale.h"

using testutil::readFile;
using testutil::writeFile;

namespace {

QByteArray pidLine(int pid) { return QByteArray::number(pid) + '\n'; }

// A process id that is not ours.
int foreignPid() { return g_initmenu.processId + 1; }

// Starts `count` contenders, lets them go at one moment a little ahead,
// waits for all and gives back each one's output lines (empty when it
// failed or did not end normally with exit code 0).
std::vector<QList<QByteArray>> race(int count, const QStringList& args) {
  std::vector<std::unique_ptr<QProcess>> children;
  for (int i = 0; i < count; ++i) {
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral(LOCKFILE_CHILD), args);
    children.push_back(std::move(p));
  }
  bool ready = true;
  for (auto& p : children) {
    if (!p->waitForStarted(30000)) ready = false;
    while (ready && !p->canReadLine()) {
      if (!p->waitForReadyRead(30000)) ready = false;
    }
    if (ready && p->readLine() != "ready\n") ready = false;
  }
  const QByteArray go = "go " + QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 200) + "\n";
  // Written out now: QProcess sends queued input only while it is waited on.
  for (auto& p : children) {
    p->write(ready ? go : QByteArray("stop\n"));
    p->waitForBytesWritten(30000);
    p->closeWriteChannel();
  }
  std::vector<QList<QByteArray>> outputs;
  for (auto& p : children) {
    QList<QByteArray> lines;
    if (p->waitForFinished(120000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0) {
      lines = p->readAllStandardOutput().trimmed().split('\n');
    } else {
      p->kill();
      p->waitForFinished();
    }
    outputs.push_back(ready ? lines : QList<QByteArray>{});
  }
  return outputs;
}

struct t_tracedRun {
  bool traced = false;  // strace ran and attached
  int exitCode = -1;
  QByteArray out;
};

// One contender, its system calls under strace with the arguments given
// from the moment it is ready on; it goes at once.
t_tracedRun runTraced(const QStringList& args, const QStringList& straceArgs) {
  t_tracedRun r;
  const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
  if (strace.isEmpty()) return r;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The leak checker cannot work under a tracer.
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  child.setProcessEnvironment(env);
  child.start(QStringLiteral(LOCKFILE_CHILD), args);
  if (!child.waitForStarted(30000)) return r;
  while (!child.canReadLine() && child.waitForReadyRead(30000)) {
  }
  QProcess tracer;
  tracer.setReadChannel(QProcess::StandardError);
  if (child.readLine() == "ready\n") {
    tracer.start(strace, straceArgs + QStringList{"-p", QString::number(child.processId())});
    QByteArray said;
    while (!said.contains("attached") && tracer.waitForReadyRead(30000))
      said += tracer.readAllStandardError();
    r.traced = said.contains("attached");
  }
  child.write(r.traced ? "go " + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "\n"
                       : "stop\n");
  child.waitForBytesWritten(30000);
  child.closeWriteChannel();
  if (!child.waitForFinished(120000)) {
    child.kill();
    child.waitForFinished();
  } else if (child.exitStatus() == QProcess::NormalExit) {
    r.exitCode = child.exitCode();
  }
  r.out = child.readAllStandardOutput().trimmed();
  tracer.waitForFinished(30000);
  return r;
}

}  // namespace

class tst_lockfile : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void lockAndUnlock();
  void relativeNamesAreHeldAbsolute();
  void secondLockInOneProcessFails();
  void foreignLockIsLeftAlone();
  void foreignLockCannotBeUnlocked();
  void unlockOfAnUnlockedFileSucceeds();
  void uncreatableLockGivesUpAtOnce_data();
  void uncreatableLockGivesUpAtOnce();
  void oneWinnerAmongRacingProcesses();
  void racingProcessesTakeTurns();
  void ownLockGoesWhenTakingOrGivingItBackFails_data();
  void ownLockGoesWhenTakingOrGivingItBackFails();

 private:
  std::unique_ptr<QTemporaryDir> m_tmp;
  QString path(const QString& name) const { return m_tmp->filePath(name); }
};

void tst_lockfile::init() {
  m_tmp = std::make_unique<QTemporaryDir>();
  QVERIFY(m_tmp->isValid());
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  g_lockFiles.clear();
}

void tst_lockfile::cleanup() { g_lockFiles.clear(); }

void tst_lockfile::lockAndUnlock() {
  const QString name = path("COUNTER.J");
  t_warningCapture log;
  QVERIFY(lockFile(name, 1, 0));
  QCOMPARE(readFile(name + "_lk"), pidLine(g_initmenu.processId));
  QCOMPARE(g_lockFiles, QStringList{QFileInfo(name + "_lk").absoluteFilePath()});
  QVERIFY(holdsLock(name));
  QVERIFY(!QFileInfo::exists(name));  // the locked file itself is not touched

  QVERIFY(unlockFile(name));
  QVERIFY(!QFileInfo::exists(name + "_lk"));
  QVERIFY(g_lockFiles.isEmpty());
  QVERIFY(!holdsLock(name));
  QVERIFY(log.lines().isEmpty());

  // Several locks are held in the order taken.
  QVERIFY(lockFile(path("A"), 1, 0));
  QVERIFY(lockFile(path("B"), 1, 0));
  QCOMPARE(g_lockFiles, (QStringList{path("A_lk"), path("B_lk")}));
  QVERIFY(unlockFile(path("A")));
  QCOMPARE(g_lockFiles, QStringList{path("B_lk")});
}

void tst_lockfile::relativeNamesAreHeldAbsolute() {
  const QString before = QDir::currentPath();
  QVERIFY(QDir::setCurrent(m_tmp->path()));
  const bool locked = lockFile(QStringLiteral("REL.FIL"), 1, 0);
  const QStringList held = g_lockFiles;
  const bool unlocked = unlockFile(QStringLiteral("REL.FIL"));
  QVERIFY(QDir::setCurrent(before));
  QVERIFY(locked);
  QCOMPARE(held, QStringList{QDir(m_tmp->path()).absoluteFilePath("REL.FIL_lk")});
  QVERIFY(unlocked);
  QVERIFY(g_lockFiles.isEmpty());
}

void tst_lockfile::secondLockInOneProcessFails() {
  const QString name = path("CAMPAIGN.LST");
  QVERIFY(lockFile(name, 1, 0));
  t_warningCapture log;
  QVERIFY(!lockFile(name, 3, 0));
  QCOMPARE(log.lines(), QStringList{"lockFile: file\n" + name + "\ncannot be locked"});
  QCOMPARE(readFile(name + "_lk"), pidLine(g_initmenu.processId));
  QCOMPARE(g_lockFiles.size(), 1);
}

void tst_lockfile::foreignLockIsLeftAlone() {
  const QString name = path("MODE.INP");
  const QByteArray foreign = pidLine(foreignPid());
  writeFile(name + "_lk", foreign);
  t_warningCapture log;
  QVERIFY(!lockFile(name, 3, 0));
  QCOMPARE(log.lines(), QStringList{"lockFile: file\n" + name + "\ncannot be locked"});
  QCOMPARE(readFile(name + "_lk"), foreign);
  QVERIFY(g_lockFiles.isEmpty());
  QVERIFY(!holdsLock(name));
}

void tst_lockfile::foreignLockCannotBeUnlocked() {
  const QString name = path("MODE.INP");
  // The owner is the first line; our own id further down does not count.
  const QByteArray foreign = pidLine(foreignPid()) + pidLine(g_initmenu.processId);
  writeFile(name + "_lk", foreign);
  t_warningCapture log;
  QVERIFY(!unlockFile(name));
  QCOMPARE(log.lines(), QStringList{"lockFile: cannot unlock file\n" + name});
  QCOMPARE(readFile(name + "_lk"), foreign);

  // An unreadable owner (empty lock file) is not ours either.
  writeFile(name + "_lk", QByteArray());
  QVERIFY(!unlockFile(name));
  QVERIFY(QFileInfo::exists(name + "_lk"));
}

void tst_lockfile::unlockOfAnUnlockedFileSucceeds() {
  t_warningCapture log;
  QVERIFY(unlockFile(path("NEVER.LOCKED")));
  QVERIFY(log.lines().isEmpty());
}

void tst_lockfile::uncreatableLockGivesUpAtOnce_data() {
  QTest::addColumn<QString>("where");
  QTest::addColumn<int>("why");
  QTest::addColumn<bool>("asRootToo");
  // "plain" is a file, "ro" a directory without write permission.
  QTest::newRow("below a plain file") << "plain/dir/COUNTER.J" << ENOTDIR << true;
  QTest::newRow("missing directory") << "missing/COUNTER.J" << ENOENT << true;
  QTest::newRow("directory without write permission") << "ro/COUNTER.J" << EACCES << false;
}

void tst_lockfile::uncreatableLockGivesUpAtOnce() {
  QFETCH(QString, where);
  QFETCH(int, why);
  QFETCH(bool, asRootToo);
  if (!asRootToo && testutil::superuser()) {
    // Permissions do not stop the superuser: the case runs again as nobody.
    const testutil::t_run r = testutil::runCaseUnprivileged();
    QVERIFY2(testutil::passedUnprivileged(r), (r.out + r.err).constData());
    return;
  }
  writeFile(path("plain"), "x");
  QVERIFY(QDir().mkdir(path("ro")));
  QVERIFY(QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::ExeOwner));
  const QString name = path(where);
  t_warningCapture log;
  QElapsedTimer clock;
  clock.start();
  // Waiting cannot mend it: no try after the first sleeps its 0.1 s. The
  // tries would take twice the time allowed.
  const int allowedMs = testtime::ms(30000);
  QVERIFY(!lockFile(name, 2 * allowedMs / 100, 0.1));
  QVERIFY2(clock.elapsed() < allowedMs, qPrintable(QString::number(clock.elapsed())));
  QCOMPARE(log.lines(), (QStringList{"Cannot write into file " + name + "_lk: " + qt_error_string(why),
                                   "lockFile: file\n" + name + "\ncannot be locked"}));
  QVERIFY(g_lockFiles.isEmpty());

  // The next call reports its own failure again.
  log.clear();
  QVERIFY(!lockFile(name, 2, 0));
  QCOMPARE(log.lines().size(), 2);
  QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_lockfile::oneWinnerAmongRacingProcesses() {
  // Every round all contenders try one lock once at the same moment;
  // whoever wins keeps the lock, so nobody can win it later.
  const int contenders = 8;
  const int rounds = 25;
  const std::vector<QList<QByteArray>> outputs =
      race(contenders, {QStringLiteral("keep"), m_tmp->path(), QString::number(rounds), QStringLiteral("20")});
  QCOMPARE(int(outputs.size()), contenders);
  QHash<int, int> winnerOfRound;
  QSet<int> pids;
  for (const QList<QByteArray>& lines : outputs) {
    QCOMPARE(lines.size(), rounds);
    for (const QByteArray& line : lines) {
      const QList<QByteArray> w = line.split(' ');
      QCOMPARE(w.size(), 3);
      const int round = w.at(0).toInt();
      const int pid = w.at(2).toInt();
      pids.insert(pid);
      QVERIFY(w.at(1) == "won" || w.at(1) == "lost");
      if (w.at(1) == "won") {
        QVERIFY2(!winnerOfRound.contains(round), qPrintable(QStringLiteral("two winners in round %1").arg(round)));
        winnerOfRound.insert(round, pid);
      }
    }
  }
  QCOMPARE(pids.size(), contenders);
  for (int round = 0; round < rounds; ++round) {
    QVERIFY2(winnerOfRound.contains(round), qPrintable(QStringLiteral("no winner in round %1").arg(round)));
    // The winner's line is the first; every other line is a loser's that
    // raced it, each at most once.
    const QList<QByteArray> lines = readFile(path(QStringLiteral("RACE%1.J_lk").arg(round))).split('\n');
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.first().toInt(), winnerOfRound.value(round));
    QVERIFY(lines.last().isEmpty());
    QSet<int> seen;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
      const int pid = lines.at(i).toInt();
      QVERIFY(pids.contains(pid));
      QVERIFY(!seen.contains(pid));
      seen.insert(pid);
    }
  }
}

void tst_lockfile::racingProcessesTakeTurns() {
  const QString name = path("TURNS.J");
  const QString log = path("turns.log");
  const std::vector<QList<QByteArray>> outputs =
      race(8, {QStringLiteral("turn"), name, QStringLiteral("2000"), QStringLiteral("0.01"), log});
  QCOMPARE(int(outputs.size()), 8);
  for (const QList<QByteArray>& lines : outputs) {
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("won "), lines.first().constData());
  }
  // Each holder entered and left before the next one entered.
  const QList<QByteArray> lines = readFile(log).trimmed().split('\n');
  QCOMPARE(lines.size(), 16);
  QSet<QByteArray> holders;
  for (qsizetype i = 0; i < lines.size(); i += 2) {
    const QList<QByteArray> enter = lines.at(i).split(' ');
    const QList<QByteArray> leave = lines.at(i + 1).split(' ');
    QCOMPARE(enter.value(0), QByteArray("enter"));
    QCOMPARE(leave.value(0), QByteArray("leave"));
    QCOMPARE(leave.value(1), enter.value(1));
    holders.insert(enter.value(1));
  }
  QCOMPARE(holders.size(), 8);
  QVERIFY(!QFileInfo::exists(name + "_lk"));
}

void tst_lockfile::ownLockGoesWhenTakingOrGivingItBackFails_data() {
  QTest::addColumn<QString>("calls");  // the first of these fails with EIO
  QTest::newRow("the close of the lock's write") << "close";
  QTest::newRow("the removal of the lock") << "unlink,unlinkat";
}

void tst_lockfile::ownLockGoesWhenTakingOrGivingItBackFails() {
  QFETCH(QString, calls);
  const QString name = path("SURVEY.J");
  const QString log = path("turn.log");
  // Waiting for a lock the contender itself left would take all its tries.
  const t_tracedRun r =
      runTraced({QStringLiteral("turn"), name, QStringLiteral("20"), QStringLiteral("0.1"), log},
                {"-f", "-y", "-o", path("trace.log"), "-P", name + "_lk", "-P", m_tmp->path(), "-e",
                 "trace=" + calls, "-e", "inject=" + calls + ":error=EIO:when=1"});
  if (!r.traced) QSKIP("no strace that can attach here");
  // The call that failed was the lock's.
  const QByteArray trace = readFile(path("trace.log"));
  QVERIFY2(trace.contains("SURVEY.J_lk") && trace.contains("(INJECTED)"), trace.constData());
  for (const QByteArray& line : trace.split('\n'))
    if (line.contains("(INJECTED)")) QVERIFY2(line.contains("SURVEY.J_lk"), line.constData());
  QCOMPARE(r.exitCode, 0);
  QVERIFY2(r.out.startsWith("won "), r.out.constData());
  QCOMPARE(readFile(log).count("enter"), 1);
  QVERIFY(!QFileInfo::exists(name + "_lk"));
}

QTEST_GUILESS_MAIN(tst_lockfile)
#include "tst_lockfile.moc"
