// The built program running the example's processing run, asked to stop:
// SIGTERM, SIGINT and SIGHUP end the run as an orderly end does (clients
// stopped, CPU locks given back, scratch copies gone, a last status and the
// statistics written) and the process exits with 128 + the signal's number,
// in the window-less and in the window form. And a run that waits for a CPU
// whose every lock was left by a process of this host that is gone says so
// in its log once.

#include <QDir>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cerrno>

#include "../core/testutil.h"
#include "../timescale.h"

using testutil::exampleRunEnvironment;
using testutil::readFile;
using testutil::writeFile;

namespace {

// Generous: the machine is shared; a run that hangs is what this catches.
const int kRunLimitMs = testtime::ms(120000);

// The processes whose parent is `parent`, from /proc.
QList<qint64> childrenOf(qint64 parent) {
  QList<qint64> out;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& e : entries) {
    bool isPid = false;
    const qint64 pid = e.toLongLong(&isPid);
    if (!isPid) continue;
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (comm) state ppid ...": the name may hold blanks and brackets.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (rest.size() > 1 && rest.at(1).toLongLong() == parent) out.append(pid);
  }
  return out;
}

bool processGone(qint64 pid) {
  if (::kill(pid_t(pid), 0) != 0) return errno == ESRCH;
  // A zombie no one has reaped yet has ended as well.
  const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
  return stat.mid(stat.lastIndexOf(')') + 2).startsWith('Z');
}

// A process id that no process has: one that has just ended.
qint64 endedPid() {
  QProcess p;
  p.start(QStringLiteral("/bin/true"), {});
  if (!p.waitForStarted()) return -1;
  const qint64 pid = p.processId();
  p.waitForFinished();
  return pid;
}

}  // namespace

class tst_runsignals : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void stopSignalEndsTheRunInOrder_data();
  void stopSignalEndsTheRunInOrder();
  void locksLeftByGoneProcessesAreNamedOnce_data();
  void locksLeftByGoneProcessesAreNamedOnce();

 private:
  QString scratch(const QString& name = QString()) const {
    return name.isEmpty() ? m_tmp->path() : m_tmp->filePath(name);
  }
  QString example(const QString& name) const { return scratch("example/" + name); }
  QString log() const { return QString::fromLatin1(readFile(scratch("CAMPAIGN/DEMO/OUT/RUNVXM.L00"))); }
  QString lockDir() const { return scratch("SCR/CPU_CPU_LOCAL"); }
  QStringList locks() const { return QDir(lockDir()).entryList(QDir::Files); }
  // Starts the example's run in the given form, with these run input keys.
  void startRun(QProcess& p, bool window, const QMap<QString, QString>& keys);

  std::unique_ptr<QTemporaryDir> m_tmp;
};

void tst_runsignals::init() {
  m_tmp = std::make_unique<QTemporaryDir>();
  QVERIFY(m_tmp->isValid());
  QVERIFY(testutil::copyExampleRun(scratch()));
}

void tst_runsignals::startRun(QProcess& p, bool window, const QMap<QString, QString>& keys) {
  const QString input = example("GPSUSER/PAN/RUNVXM.INP");
  QStringList lines = QString::fromLatin1(readFile(input)).split(QLatin1Char('\n'));
  for (QString& line : lines) {
    const QString key = line.section(QLatin1Char(' '), 0, 0);
    if (keys.contains(key) && line.startsWith(key + QStringLiteral(" 1  ")))
      line = key + QStringLiteral(" 1  \"") + keys.value(key) + QLatin1Char('"');
  }
  writeFile(input, lines.join(QLatin1Char('\n')).toLatin1());
  const QString mode = scratch("SCR/MODE.INP");
  writeFile(mode, QByteArray(window ? "MODUS 1  \"INTERACTIVE\"\n\n" : "") + "RUN_VXM 1  \"" +
                      input.toLatin1() + "\"\n");
  p.setProcessEnvironment(exampleRunEnvironment(scratch()));
  p.start(QStringLiteral(MENU_BINARY_DIR "/menu"), {example("GPSUSER/PAN/MENU.INP"), mode});
  QVERIFY(p.waitForStarted());
}

void tst_runsignals::stopSignalEndsTheRunInOrder_data() {
  QTest::addColumn<int>("signalNumber");
  QTest::addColumn<bool>("window");
  QTest::addColumn<QString>("name");
  for (bool window : {false, true}) {
    const char* form = window ? "window" : "window-less";
    QTest::addRow("SIGTERM, %s", form) << int(SIGTERM) << window << "SIGTERM";
    QTest::addRow("SIGINT, %s", form) << int(SIGINT) << window << "SIGINT";
    QTest::addRow("SIGHUP, %s", form) << int(SIGHUP) << window << "SIGHUP";
  }
}

void tst_runsignals::stopSignalEndsTheRunInOrder() {
  QFETCH(int, signalNumber);
  QFETCH(bool, window);
  QFETCH(QString, name);
  // The first script of both sessions runs until it is stopped.
  writeFile(example("GPSUSER/SCRIPT/PREPARE"), "SLEEP 3600\n");
  QProcess p;
  startRun(p, window, {});
  // Both clients connected, each with its CPU lock.
  QTRY_VERIFY_WITH_TIMEOUT(log().count(QStringLiteral("PREPARE  OPT_PREP : Script started")) == 2, kRunLimitMs);
  QCOMPARE(locks().size(), 2);
  const QList<qint64> clients = childrenOf(p.processId());
  QCOMPARE(clients.size(), 2);
  QVERIFY(!QDir(scratch("SCR")).entryList({"RUNVXM.INP_*"}, QDir::Files).isEmpty());

  QCOMPARE(::kill(pid_t(p.processId()), signalNumber), 0);
  QVERIFY2(p.waitForFinished(kRunLimitMs), "the run did not end after the signal");
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 128 + signalNumber);

  for (qint64 c : clients) QTRY_VERIFY_WITH_TIMEOUT(processGone(c), kRunLimitMs);
  QCOMPARE(locks(), QStringList{});
  QCOMPARE(QDir(scratch("SCR")).entryList({"RUNVXM.INP_*", "NEWCAMP.INP_*", "EDITPCF.INP_*"}, QDir::Files),
           QStringList{});
  const QString status = QString::fromLatin1(readFile(scratch("CAMPAIGN/DEMO/OUT/DEMO.RUN")));
  QVERIFY2(status.contains(QStringLiteral("Session 0010: error")), qPrintable(status));
  QVERIFY2(!status.contains(QStringLiteral("running")), qPrintable(status));
  const QString text = log();
  QVERIFY2(text.contains(QStringLiteral("0010 YR:2024  DEMO              : Session stopped by ") + name),
           qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral(" Sessions finished: OK: 0    Error: 2")), qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral("CPU-related VXM statistics:")), qPrintable(text));
}

void tst_runsignals::locksLeftByGoneProcessesAreNamedOnce_data() {
  QTest::addColumn<bool>("ownHost");
  QTest::addColumn<bool>("ownerGone");
  QTest::addColumn<bool>("named");
  QTest::newRow("this host's, their processes gone") << true << true << true;
  QTest::newRow("this host's, their process alive") << true << false << false;
  QTest::newRow("another host's") << false << true << false;
}

void tst_runsignals::locksLeftByGoneProcessesAreNamedOnce() {
  QFETCH(bool, ownHost);
  QFETCH(bool, ownerGone);
  QFETCH(bool, named);
  // Every place of both CPUs of the file is taken by a lock of an earlier
  // run, as one that SIGKILL ended leaves them.
  const qint64 owner = ownerGone ? endedPid() : QCoreApplication::applicationPid();
  QVERIFY(owner > 0);
  const QByteArray host = ownHost ? QSysInfo::machineHostName().toLatin1() : QByteArray("elsewhere.invalid");
  // Empty lock files; the owner's host is in its note beside them.
  for (const char* lock : {"LOCAL.%1_DM24010_010_000", "LOCAL.%1_DM24010_030_000", "LOCAL_NICE.%1_DM24020_010_000"})
    writeFile(lockDir() + "/" + QString::fromLatin1(lock).arg(owner), QByteArray());
  writeFile(lockDir() + "/.host_" + QString::number(owner), host + "\n");
  QProcess p;
  startRun(p, false, {{"CPUUPDRATE", "1"}});
  // The first look at the CPUs in vain; then time for several polls of a
  // second each (the wait is logged once, so nothing counts the polls): a
  // note written again would show after them.
  QTRY_VERIFY_WITH_TIMEOUT(log().count(QStringLiteral(": Waiting for CPU")) >= 1, kRunLimitMs);
  QTest::qWait(testtime::ms(4000));
  const QString text = log();
  const QString note = QStringLiteral(" belong to processes of this host that no longer exist; "
                                      "reset the CPU file (RESETCPU) when no run uses it");
  QCOMPARE(text.count(QStringLiteral(": CPU LOCAL: its 2 lock(s) in ")), named ? 1 : 0);
  QCOMPARE(text.count(QStringLiteral(": CPU LOCAL_NICE: its 1 lock(s) in ")), named ? 1 : 0);
  QCOMPARE(text.count(note), named ? 2 : 0);
  QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
  QVERIFY(p.waitForFinished(kRunLimitMs));
  QCOMPARE(p.exitCode(), 128 + SIGTERM);
  // The stop gives back only the run's own locks.
  QCOMPARE(locks().size(), 3);
}

QTEST_GUILESS_MAIN(tst_runsignals)
#include "tst_runsignals.moc"
