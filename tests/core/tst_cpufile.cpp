// The CPU file: picking CPUs against the locks of other processes, lock
// counting, capacity, suspend rules, statistics, the reset form of the
// program, and the limits shared by several real processes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "core/cpufile.h"
#include "core/fileaccess/r_dir.h"
#include "core/initmenu.h"
#include "core/session.h"
#include "tests/timescale.h"
#include "testutil.h"

using testutil::readFile;
using testutil::runMenu;
using testutil::writeFile;

namespace {

// Builds one quoted row of the CPU table, and the column order differs from the argument order:
// the file holds name, command template, group, then the job limit. For example, row("A", "G",
// "1") gives "A" "run <COMMAND> <ARGV>" "G" "1", each field in double quotes.
QString row(const QString& name, const QString& group, const QString& maxJobs,
            const QString& command = QStringLiteral("run <COMMAND> <ARGV>")) {
  return QStringLiteral("\"%1\" \"%2\" \"%3\" \"%4\"").arg(name, command, group, maxJobs);
}

// An input file with LIST_OF_CPUS holding the rows, then `extra`.
QByteArray cpuFileText(const QStringList& rows, const QByteArray& extra = QByteArray()) {
  // The count after LIST_OF_CPUS is always the number of rows. A single row stays on the keyword's
  // line, and several rows each get an indented line of their own. For two rows the text is
  // "LIST_OF_CPUS 2", then a newline and one indented line per row.
  QByteArray t = "! CPUs of the tests\n\nLIST_OF_CPUS " + QByteArray::number(rows.size());
  if (rows.size() == 1) {
    t += "  " + rows.first().toLatin1() + "\n";
  } else {
    t += "\n";
    for (const QString& r : rows) t += "  " + r.toLatin1() + "\n";
  }
  // A blank line separates the table from `extra`, which the suspend tests use to add a
  // SUSPEND_PCF table after it.
  return t + "\n" + extra;
}

// Process id written into lock names to stand for a process other than this one. The tests rely
// only on it differing from g_initmenu.processId, so these locks count but are never this
// process's own to release.
const int kForeignPid = 999999;

// A lock file as another process would leave it.
void foreignLock(const QString& lockDir, const QString& cpuName, int job) {
  // The name has the form <cpu>.<pid>_JOB<job>, the same shape the lock counting matches: name,
  // point, digits, underscore, job id. For example, foreignLock(dir, "A", 1) creates an empty file
  // named A.999999_JOB1.
  writeFile(lockDir + "/" + cpuName + "." + QString::number(kForeignPid) + "_JOB" +
                QString::number(job),
            QByteArray());
}

QStringList lockFiles(const QString& dir) {
  // Lists only non-hidden plain files, sorted by name. Host notes, the .pick.lck guard and
  // subdirectories never appear here, so comparisons against this list see job locks alone.
  return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Puts a file's modification time that many seconds back.
void age(const QString& path, int seconds) {
  QFile f(path);
  // The file is opened read-write because QFile::setFileTime works on an open file. A failed
  // QVERIFY here returns only from this helper: the failure is recorded, but the caller carries
  // on.
  QVERIFY(f.open(QIODevice::ReadWrite));
  QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

// The id of a process that has ended: a shell's, asked after its end.
qint64 deadPid() {
  // The shell prints its own pid and ends. The id is asked about only after that output has been
  // read.
  const QByteArray out = testutil::toolOutput("sh", {"-c", "echo $$"});
  const qint64 pid = out.trimmed().toLongLong();
  // kill with signal 0 sends nothing and only checks whether the id exists, and ESRCH means no
  // such process. Any other outcome gives 0, which the callers take as a reason to skip.
  return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH ? pid : 0;
}

// Puts a FIFO at the path, its time stamp that many seconds back.
bool makeFifo(const QString& path, int ageSeconds) {
  const QByteArray name = QFile::encodeName(path);
  // Fails if anything already stands at the path, because mkfifo does not replace an entry. The
  // 0666 mode is still reduced by the process umask.
  if (::mkfifo(name.constData(), 0666) != 0) return false;
  timespec times[2]{};
  // Index 0 of the array is the access time and index 1 is the modification time. Both are set
  // ageSeconds before now, so a FIFO made with 60 looks one minute old to any age check.
  times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - ageSeconds;
  // A flags value of 0 follows the path. This is harmless here because the path names the FIFO
  // itself and not a link.
  return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

testutil::t_run runUnprivileged(QString program, QStringList args) {
  // When no way to run the program as another user is found, a default t_run is returned. The
  // callers treat its exit code of -1 as grounds to skip rather than to fail.
  if (!testutil::unprivileged(program, args)) return testutil::t_run();
  // Runs the program with a limit of 120000 ms, that is two minutes.
  return testutil::runProgram(program, args, 120000);
}

// The same, with the tree under `root` open to every user and the lock
// directory in the given mode ("chmod" form) while the program runs.
testutil::t_run runUnprivilegedOnLockDir(const QString& root, const QString& lockDir, const QString& mode,
                                         const QString& program, const QStringList& args) {
  // Gives the owner full access and gives group and others read and search access. A child running
  // as another user can then reach the CPU file and the menu under root, but cannot write there.
  const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
  // Modes are set with the chmod command so that the octal string form can be used. For example,
  // "0555" makes the directory read-only for everyone, and "1777" makes it world-writable with the
  // sticky bit.
  if (!QFile::setPermissions(root, open) || QProcess::execute("chmod", {mode, lockDir}) != 0) {
    testutil::t_run failed;
    // Callers test for -1 to decide whether to skip. A setup failure therefore gets -2 so that it
    // fails the test instead of skipping it.
    failed.exitCode = -2;  // not the -1 of a program that could not be run
    failed.err = "cannot set the permissions of " + root.toLatin1();
    return failed;
  }
  const testutil::t_run r = runUnprivileged(program, args);
  // The lock directory goes back to 0755 whatever the child did, so that init() of the next test
  // can empty the scratch tree again.
  QProcess::execute("chmod", {"0755", lockDir});
  return r;
}

}  // namespace

// Each slot is one Qt Test case. They share one temporary root holding MENU.INP, SCR and PCF, and
// the global g_initmenu read from that menu. init() empties SCR and PCF and removes the CPU file
// before every case.
class tst_cpufile : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanupTestCase();

  void lockDirectoryHangsOffTheScratchPath_data();
  void lockDirectoryHangsOffTheScratchPath();
  void lockDirectoryPrefersPthCpunum();
  void lockDirectoryNeedsAScratchPath_data();
  void lockDirectoryNeedsAScratchPath();
  void uncreatableLockDirectoryIsReported();
  void linkAtTheLockDirectoryNameIsJudged_data();
  void linkAtTheLockDirectoryNameIsJudged();
  void lockDirectorySwappedForALinkIsNotFollowed();
  void lockDirectoryOnARelativePath();

  void findFreeCpu_data();
  void findFreeCpu();
  void emptyJobIdTakesNoLock();
  void locksOfThisProcessCountAtOnce();
  void lockFilesAreEmptyAndTheHostIsNotedOnce();
  void lockThatCannotBeCreatedTakesNoCpu();
  void anotherUsersLinkAtALockNameTakesNoCpu();
  void unwritableLockDirectoryTakesNoCpu();

  void countLocks_data();
  void countLocks();

  void capacity_data();
  void capacity();

  void readFailures_data();
  void readFailures();
  void failedReadDropsTheRows();
  void editTakesEffectAtTheNextRead_data();
  void editTakesEffectAtTheNextRead();
  void templateMessagesComeOncePerFileState();

  void releaseLockRemovesTheJobsFile();
  void releaseLockWithoutTheRowStillRemovesTheFile();
  void releaseLockLeavesOtherProcessesAlone();
  void removeAllLocksTakesEveryFile();
  void leftoverPickGuardIsBrokenQuickly_data();
  void leftoverPickGuardIsBrokenQuickly();
  void pickGuardThatCannotBeRemovedGuardsNothing();
  void pickGuardNameHoldsNoOtherFile_data();
  void pickGuardNameHoldsNoOtherFile();
  void oddFilesInTheLockDirectoryHoldNothingUp_data();
  void oddFilesInTheLockDirectoryHoldNothingUp();

  void suspend_data();
  void suspend();
  void suspendWithoutRules();
  void suspendLooksAgainAtEveryAsk();

  void statisticsReport();
  void statisticsOfNoScript();

  void exampleCpuFileIsValid_data();
  void exampleCpuFileIsValid();

  void resetForm();
  void resetOfAFileThatIsNoCpuFile();
  void resetThatCannotRemoveTheLocksFails_data();
  void resetThatCannotRemoveTheLocksFails();
  void resetNamesTheLocksOfLiveRunsOfThisHost();

  void lockOfAnotherProcessCounts();
  void limitsHoldAcrossProcesses_data();
  void limitsHoldAcrossProcesses();

  void passCountsItsOwnLocksAtOnce();
  void passSeesOtherProcessesAtItsStart();
  void passHoldsOtherProcessesBack();

 private:
  // Every case uses the same CPU file name unless it says otherwise, so lockDir() below matches
  // the directory the code derives from it.
  QString cpuPath() const { return m_root + "/CPU.INP"; }
  // The lock directory is CPU_ followed by the CPU file's base name, placed under the scratch
  // path. For CPU.INP that gives SCR/CPU_CPU, and lockDirectoryPrefersPthCpunum shows the
  // extension being dropped, as OTHER.CPU becomes CPU_OTHER.
  QString lockDir() const { return m_root + "/SCR/CPU_CPU"; }
  void writeMenu(const QByteArray& extra = QByteArray());

  // Owns the temporary directory for the whole run. Destroying the pointer when the test object
  // goes away removes the tree.
  std::unique_ptr<QTemporaryDir> m_tmp;
  QString m_root;
};

void tst_cpufile::writeMenu(const QByteArray& extra) {
  // PTH_SCR decides where lock directories go, and PTH_PCF is the directory the suspend rules look
  // in. Any extra keys are added after these two.
  writeFile(m_root + "/MENU.INP", "PTH_SCR 1  \"" + m_root.toLatin1() + "/SCR\"\n\nPTH_PCF 1  \"" +
                                      m_root.toLatin1() + "/PCF\"\n\n" + extra);
  // Re-reads the global menu. Cases that change the menu call writeMenu() again afterwards to
  // bring back the plain two-key menu for the cases that follow.
  QCOMPARE(g_initmenu.init(m_root + "/MENU.INP"), 0);
}

void tst_cpufile::initTestCase() {
  m_tmp = std::make_unique<QTemporaryDir>();
  QVERIFY(m_tmp->isValid());
  m_root = m_tmp->path();
  // Reads the base menu once. Its directories are created per case by init().
  writeMenu();
}

void tst_cpufile::init() {
  // Every test starts with empty scratch and PCF directories.
  QDir(m_root + "/SCR").removeRecursively();
  QDir(m_root + "/PCF").removeRecursively();
  QVERIFY(QDir().mkpath(m_root + "/SCR"));
  QVERIFY(QDir().mkpath(m_root + "/PCF"));
  // A case that writes no CPU file then meets a missing one, which readFailures relies on for its
  // "missing file" row.
  QFile::remove(cpuPath());
}

// Releases the menu files held by the global, so that nothing of this run stays in it past the
// last case.
void tst_cpufile::cleanupTestCase() { g_initmenu.clearMenuFiles(); }

void tst_cpufile::lockDirectoryHangsOffTheScratchPath_data() {
  QTest::addColumn<QString>("scratch");  // PTH_SCR below the root
  // With no trailing separator, one, or two, the expected lock directory path is the same each
  // time.
  QTest::newRow("plain") << "/SCR";
  QTest::newRow("with a separator at its end") << "/SCR/";
  QTest::newRow("with two") << "/SCR//";
}

// Its path is one the messages show: no separator twice.
void tst_cpufile::lockDirectoryHangsOffTheScratchPath() {
  QFETCH(QString, scratch);
  // This menu holds only PTH_SCR. The scope guard brings back the full menu even when a check
  // below fails and returns early.
  writeFile(m_root + "/SCRATCH.INP", "PTH_SCR 1  \"" + (m_root + scratch).toLatin1() + "\"\n");
  QCOMPARE(g_initmenu.init(m_root + "/SCRATCH.INP"), 0);
  const auto restore = qScopeGuard([this] { writeMenu(); });
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  // The directory does not exist yet: constructing the file object creates it.
  QVERIFY(!QFileInfo::exists(lockDir()));
  t_cpufile file(cpuPath());
  QVERIFY(file.valid);
  QCOMPARE(file.lockDir->path(), lockDir());
  QVERIFY(QFileInfo(lockDir()).isDir());
  // A lock name is <lock dir>/<cpu>.<pid>_<job>, with exactly one separator before the CPU name,
  // whatever trailing separators PTH_SCR had.
  QCOMPARE(file.cpus.first()->lockFileName("J"),
           lockDir() + "/A." + QString::number(g_initmenu.processId) + "_J");
}

void tst_cpufile::lockDirectoryPrefersPthCpunum() {
  // Both PTH_CPUNUM and PTH_SCR are now set, and the lock directory must come from PTH_CPUNUM.
  writeMenu("PTH_CPUNUM 1  \"" + m_root.toLatin1() + "/NUM\"\n");
  QVERIFY(QDir().mkpath(m_root + "/NUM"));
  writeFile(m_root + "/OTHER.CPU", cpuFileText({row("A", "G", "1")}));
  t_cpufile file(m_root + "/OTHER.CPU");
  // The menu is restored before the checks. The object has to keep the directory it chose when it
  // was constructed.
  writeMenu();
  QVERIFY(file.valid);
  QCOMPARE(file.lockDir->path(), m_root + "/NUM/CPU_OTHER");
}

void tst_cpufile::lockDirectoryNeedsAScratchPath_data() {
  QTest::addColumn<QByteArray>("menu");  // besides PTH_PCF
  // Each row removes every scratch key in its own way: one leaves the keys out altogether, the
  // other gives both keys empty values.
  QTest::newRow("neither key") << QByteArray();
  QTest::newRow("both empty") << QByteArray("PTH_CPUNUM 1  \"\"\n\nPTH_SCR 1  \"\"\n");
}

// Without a scratch path the lock directory would be one at the root of
// the file system, shared by every CPU file of that name: the file is
// refused, and nothing is made or removed there.
void tst_cpufile::lockDirectoryNeedsAScratchPath() {
  QFETCH(QByteArray, menu);
  const QString bareMenu = m_root + "/BARE.INP";
  writeFile(bareMenu, "PTH_PCF 1  \"" + m_root.toLatin1() + "/PCF\"\n\n" + menu);
  const QString name = m_root + "/ROOTCASE.INP";
  // The directory that would result from an empty scratch path. It has to be absent beforehand so
  // that its absence afterwards proves nothing was created there.
  const QString atRoot = "/CPU_ROOTCASE";
  QVERIFY2(!QFileInfo::exists(atRoot), "left by another run");
  // Made by the fault, as the superuser may, and cleared at once.
  const auto clear = qScopeGuard([&] {
    QDir(atRoot).removeRecursively();
    writeMenu();
  });
  writeFile(name, cpuFileText({row("A", "G", "1")}));
  const QString refusal =
      "Error creating scratch directory for CPU file locks: neither PTH_CPUNUM nor PTH_SCR names a "
      "directory";

  QCOMPARE(g_initmenu.init(bareMenu), 0);
  {
    t_warningCapture messages;
    t_cpufile file(name);
    QVERIFY2(messages.lines().contains(refusal), qPrintable(messages.lines().join('\n')));
    QVERIFY(!file.valid);
    QVERIFY(file.cpus.isEmpty());
    QString cpu, command;
    int timeout = 0;
    QVERIFY(!file.findFreeCpu("J", "A", cpu, command, timeout));
    QVERIFY(!file.read());
    QVERIFY(!file.findFreeCpu("J", "A", cpu, command, timeout));
    file.releaseLock("J", "A");
  }
  QVERIFY(!QFileInfo::exists(atRoot));
  // A lock name built against an empty directory would end up at the root, so the absence of that
  // file is checked as well.
  QVERIFY(!QFileInfo::exists("/A." + QString::number(g_initmenu.processId) + "_J"));

  writeFile(m_root + "/MODE.INP", "RESETCPU 1  \"" + name.toLatin1() + "\"\n");
  // A reset through the program has to stop at the same refusal: exit code 1, no success message,
  // and nothing made at the root.
  const auto r = testutil::runProgram(MENU_BINARY_DIR "/menu", {bareMenu, m_root + "/MODE.INP"},
                                      testtime::ms(60000));
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains(refusal.toLatin1()), r.err.constData());
  QVERIFY2(!r.err.contains("has been reset"), r.err.constData());
  QVERIFY(!QFileInfo::exists(atRoot));
}

void tst_cpufile::uncreatableLockDirectoryIsReported() {
  // Only the last level is created: below a missing directory it fails.
  writeMenu("PTH_CPUNUM 1  \"" + m_root.toLatin1() + "/PLAIN/SUB\"\n");
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  t_warningCapture messages;
  t_cpufile file(cpuPath());
  writeMenu();
  // The message is compared as a whole line, with no reason appended after a colon.
  QVERIFY(messages.lines().contains("Error creating scratch directory for CPU file locks"));
  QVERIFY(!file.valid);
  QVERIFY(file.cpus.isEmpty());
}

void tst_cpufile::linkAtTheLockDirectoryNameIsJudged_data() {
  // -1 leaves the link with the user running the test. A non-negative value is the uid given to it
  // with lchown.
  QTest::addColumn<int>("linkOwner");  // -1: this user's
  QTest::addColumn<bool>("followed");
  QTest::newRow("this user's link") << -1 << true;
  QTest::newRow("another user's link") << 4324 << false;
}

// The lock directory's name is made up in a shared scratch directory: a
// link planted there by another user would have every lock, and a reset
// that empties the directory, act where the link points.
void tst_cpufile::linkAtTheLockDirectoryNameIsJudged() {
  QFETCH(int, linkOwner);
  QFETCH(bool, followed);
  // Only the superuser can hand a link over to another uid, so that row is skipped otherwise.
  if (linkOwner >= 0 && ::geteuid() != 0) QSKIP("needs root to make links of other users");
  const QString target = m_root + "/TARGET";
  QDir(target).removeRecursively();
  QVERIFY(QDir().mkpath(target));
  writeFile(target + "/keep.txt", "keep\n");
  const QByteArray link = QFile::encodeName(lockDir());
  // The link stands at the exact name the lock directory would get, and points to a directory
  // holding one file that must survive.
  QCOMPARE(::symlink(QFile::encodeName(target).constData(), link.constData()), 0);
  if (linkOwner >= 0) QCOMPARE(::lchown(link.constData(), uid_t(linkOwner), gid_t(-1)), 0);
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  const QString self = QString::number(g_initmenu.processId);
  {
    t_warningCapture messages;
    t_cpufile file(cpuPath());
    // A link of this user is accepted and used as the lock directory. Another user's link makes
    // the whole file invalid.
    QCOMPARE(file.valid, followed);
    QString cpu, command;
    int timeout = 0;
    QCOMPARE(file.findFreeCpu("J", "A", cpu, command, timeout), followed);
    // When the link is followed, the lock lands in the target. When it is refused, no lock may
    // appear there.
    QCOMPARE(QFileInfo::exists(target + "/A." + self + "_J"), followed);
    if (!followed) {
      const QString refusal = "Error creating scratch directory for CPU file locks: " + lockDir() +
                              ": a symbolic link of another user, not followed";
      QVERIFY2(messages.lines().contains(refusal), qPrintable(messages.lines().join('\n')));
      QString message;
      // The in-process reset is refused as well, so no code path empties the target.
      QVERIFY(!file.reset(message));
    }
    file.releaseLock("J", "A");
  }
  if (!followed) {
    writeFile(m_root + "/MODE.INP", "RESETCPU 1  \"" + cpuPath().toLatin1() + "\"\n");
    // The program's reset form has to refuse too: exit code 1 and no success message.
    const auto r = runMenu({m_root + "/MENU.INP", m_root + "/MODE.INP"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(!r.err.contains("has been reset"), r.err.constData());
  }
  QCOMPARE(readFile(target + "/keep.txt"), QByteArray("keep\n"));
  // The link is left as it was, whichever row ran, and is then removed so that the next case
  // starts clean.
  QVERIFY(QFileInfo(lockDir()).isSymLink());
  QVERIFY(QFile::remove(lockDir()));
}

// Judged once, when the file is opened: a link put at its name later
// (another user's, where that can be made) is not where the locks, the
// host note and the pick guard go, nor what they are counted in.
void tst_cpufile::lockDirectorySwappedForALinkIsNotFollowed() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  const QString moved = m_root + "/MOVED";
  const QString target = m_root + "/TARGET";
  QDir(target).removeRecursively();
  QVERIFY(QDir().mkpath(target));
  writeFile(target + "/keep.txt", "keep\n");
  const QString self = QString::number(g_initmenu.processId);
  {
    t_cpufile file(cpuPath());
    QVERIFY(file.valid);
    // The rename happens after construction, while the object is open. The checks below show that
    // the object keeps working in the directory it opened, which is now under the moved name.
    QCOMPARE(
        ::rename(QFile::encodeName(lockDir()).constData(), QFile::encodeName(moved).constData()),
        0);
    const QByteArray link = QFile::encodeName(lockDir());
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), link.constData()), 0);
    // Even without root, the link of this user at the old name must not be used. This row only
    // tests that the opened directory is kept.
    if (::geteuid() == 0) QCOMPARE(::lchown(link.constData(), uid_t(4324), gid_t(-1)), 0);
    QString cpu, command;
    int timeout = 0;
    QVERIFY(file.findFreeCpu("J", "A", cpu, command, timeout));
    QVERIFY(QFileInfo::exists(moved + "/A." + self + "_J"));
    // The host note follows the lock into the same directory.
    QVERIFY(QFileInfo::exists(moved + "/.host_" + self));
    // Full: its one place is taken, counted where the lock is.
    QVERIFY(!file.findFreeCpu("K", "A", cpu, command, timeout));
    {
      // The pass object begins a pass here and ends it when its scope closes. Within the pass the
      // count must come from the same opened directory.
      t_cpuPass pass(&file);
      QVERIFY(!file.findFreeCpu("K", "A", cpu, command, timeout));
    }
    file.releaseLock("J", "A");
    QVERIFY(!QFileInfo::exists(moved + "/A." + self + "_J"));
  }
  QCOMPARE(
      QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
      QStringList{"keep.txt"});
  QVERIFY(QFile::remove(lockDir()));
  QVERIFY(QDir(moved).removeRecursively());
}

void tst_cpufile::lockDirectoryOnARelativePath() {
  const QString cwd = QDir::currentPath();
  // The relative PTH_CPUNUM value is resolved against the working directory at the time the menu
  // is read and the file opened.
  QVERIFY(QDir::setCurrent(m_root));
  writeMenu("PTH_CPUNUM 1  \"REL\"\n");
  QVERIFY(QDir().mkpath(m_root + "/REL"));
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  bool valid = false;
  {
    t_cpufile file(cpuPath());
    // Only the flag is copied out. The object is destroyed while the working directory is still
    // the root, and the old directory is brought back before any check can return early.
    valid = file.valid;
  }
  QDir::setCurrent(cwd);
  writeMenu();
  QVERIFY(valid);
  // REL under the root proves the relative path was taken from the working directory that was
  // current then.
  QVERIFY(QFileInfo(m_root + "/REL/CPU_CPU").isDir());
}

void tst_cpufile::findFreeCpu_data() {
  QTest::addColumn<QStringList>("rows");
  // Entry i becomes a lock of another process for that CPU name, with job id JOB<i>. Two entries
  // with the same name give two locks of that CPU.
  QTest::addColumn<QStringList>("locks");  // one foreign lock file per entry
  QTest::addColumn<QString>("request");
  QTest::addColumn<bool>("found");
  QTest::addColumn<QString>("cpu");
  QTest::addColumn<QString>("command");
  QTest::addColumn<int>("timeout");

  const QString t = "run <COMMAND> <ARGV>";
  // B is asked for by name and is free: it is picked with the default template and no time-out.
  QTest::newRow("name free") << QStringList{row("A", "G", "1"), row("B", "G", "1")} << QStringList{} << "B"
                             << true << "B" << t << 0;
  // A is full because one foreign lock meets its limit of 1. B in the same group has room, yet a
  // request by name never moves on to the group.
  QTest::newRow("full name does not fall back to its group")
      << QStringList{row("A", "G", "1"), row("B", "G", "2")} << QStringList{"A"} << "A" << false << "" << ""
      << 0;
  // Row A has group "B" and comes first. Request "B" still picks the row named B, so a match by
  // name wins over an earlier match by group.
  QTest::newRow("name is taken before an earlier row of that group")
      << QStringList{row("A", "B", "1"), row("B", "G", "1")} << QStringList{} << "B" << true << "B" << t << 0;
  QTest::newRow("group skips the full row") << QStringList{row("A", "G", "1"), row("B", "G", "2")}
                                            << QStringList{"A"} << "G" << true << "B" << t << 0;
  QTest::newRow("group all full") << QStringList{row("A", "G", "1"), row("B", "G", "1")}
                                  << QStringList{"A", "B"} << "G" << false << "" << "" << 0;
  QTest::newRow("other group is not taken") << QStringList{row("A", "H", "1"), row("B", "G", "1")}
                                            << QStringList{"B"} << "G" << false << "" << "" << 0;
  // An empty request passes over the full row A and takes B, although B is in another group.
  QTest::newRow("empty request takes the first free row")
      << QStringList{row("A", "G", "1"), row("B", "H", "1")} << QStringList{"A"} << "" << true << "B" << t << 0;
  QTest::newRow("ANY takes any group") << QStringList{row("A", "G", "1"), row("B", "H", "3")}
                                       << QStringList{"A"} << "ANY" << true << "B" << t << 0;
  // IDLE wants a row with no running jobs. A has one of three places taken, so B, which has none,
  // is picked.
  QTest::newRow("IDLE passes a busy row with room")
      << QStringList{row("A", "G", "3"), row("B", "H", "2")} << QStringList{"A"} << "IDLE" << true << "B" << t
      << 0;
  QTest::newRow("IDLE finds none idle") << QStringList{row("A", "G", "3"), row("B", "H", "2")}
                                        << QStringList{"A", "B"} << "IDLE" << false << "" << "" << 0;
  // A row with a limit of 0 has no running jobs, yet IDLE does not pick it.
  QTest::newRow("IDLE never takes a row without jobs allowed")
      << QStringList{row("A", "G", "0")} << QStringList{} << "IDLE" << false << "" << "" << 0;
  // The second row shares the name A. Its command comes back, so the row itself is chosen, not
  // just its name.
  QTest::newRow("duplicate name: the second row when the first is full")
      << QStringList{row("A", "G", "1", "first <COMMAND> <ARGV>"), row("A", "G", "3", "second <COMMAND> <ARGV>")}
      << QStringList{"A"} << "A" << true << "A" << "second <COMMAND> <ARGV>" << 0;
  // Two locks of A fill the second row's limit of 2 as well, because both rows count every lock of
  // the name.
  QTest::newRow("duplicate name: both rows count the same locks")
      << QStringList{row("A", "G", "1"), row("A", "G", "2")} << QStringList{"A", "A"} << "A" << false << "" << ""
      << 0;
  QTest::newRow("maxJobs 0") << QStringList{row("A", "G", "0")} << QStringList{} << "A" << false << "" << "" << 0;
  QTest::newRow("maxJobs 0 by group") << QStringList{row("A", "G", "0")} << QStringList{} << "G" << false << ""
                                      << "" << 0;
  // A limit that is not a number gives no places, as does a negative one in the next row.
  QTest::newRow("maxJobs text") << QStringList{row("A", "G", "two")} << QStringList{} << "A" << false << "" << ""
                                << 0;
  QTest::newRow("maxJobs negative") << QStringList{row("A", "G", "-2")} << QStringList{} << "" << false << ""
                                    << "" << 0;
  // A template lacking <COMMAND> makes its row unusable, so the group request falls through to B.
  QTest::newRow("template without <COMMAND> is never chosen")
      << QStringList{row("A", "G", "2", "run <ARGV>"), row("B", "G", "1")} << QStringList{} << "G" << true << "B"
      << t << 0;
  QTest::newRow("template without <ARGV> by name")
      << QStringList{row("A", "G", "2", "run <COMMAND>"), row("B", "G", "1")} << QStringList{} << "A" << false
      << "" << "" << 0;
  // <command> and <argv> in lower case do not count as the placeholders.
  QTest::newRow("placeholders are case-sensitive")
      << QStringList{row("A", "G", "2", "run <command> <argv>")} << QStringList{} << "A" << false << "" << "" << 0;
  // A row with only a name has no template, so it cannot be picked.
  QTest::newRow("short row: name only") << QStringList{"\"A\""} << QStringList{} << "A" << false << "" << ""
                                        << 0;
  // A row without a limit column is passed over, and B is taken.
  QTest::newRow("short row: no limit column")
      << QStringList{"\"A\" \"run <COMMAND> <ARGV>\" \"G\"", row("B", "G", "1")} << QStringList{} << "G" << true
      << "B" << t << 0;
  // The sixth column gives the time-out, here 45. The fifth column plays no part in this result.
  QTest::newRow("time-out from column six")
      << QStringList{"\"A\" \"run <COMMAND> <ARGV>\" \"G\" \"1\" \"\" \"45\""} << QStringList{} << "A" << true
      << "A" << t << 45;
  QTest::newRow("empty sixth column: no time-out")
      << QStringList{"\"A\" \"run <COMMAND> <ARGV>\" \"G\" \"1\" \"x\" \"\""} << QStringList{} << "A" << true
      << "A" << t << 0;
  // A lock named HOST.DOMAIN.<pid>_... belongs to HOST.DOMAIN only. The next row shows the
  // reverse: HOST.<pid>_... does not count for HOST.DOMAIN.
  QTest::newRow("HOST is not counted by the locks of HOST.DOMAIN")
      << QStringList{row("HOST", "G", "1"), row("HOST.DOMAIN", "G", "1")} << QStringList{"HOST.DOMAIN"} << "HOST"
      << true << "HOST" << t << 0;
  QTest::newRow("HOST.DOMAIN is not counted by the locks of HOST")
      << QStringList{row("HOST", "G", "1"), row("HOST.DOMAIN", "G", "1")} << QStringList{"HOST"}
      << "HOST.DOMAIN" << true << "HOST.DOMAIN" << t << 0;
  // Lock names are matched against the CPU name without regard to letter case, but the request is
  // matched exactly.
  QTest::newRow("a lock in other letter case counts")
      << QStringList{row("ALPHA", "G", "1")} << QStringList{"alpha"} << "ALPHA" << false << "" << "" << 0;
  QTest::newRow("request is case-sensitive") << QStringList{row("ALPHA", "G", "1")} << QStringList{} << "alpha"
                                             << false << "" << "" << 0;
}

void tst_cpufile::findFreeCpu() {
  QFETCH(QStringList, rows);
  QFETCH(QStringList, locks);
  QFETCH(QString, request);
  QFETCH(bool, found);

  writeFile(cpuPath(), cpuFileText(rows));
  QVERIFY(QDir().mkpath(lockDir()));
  for (int i = 0; i < locks.size(); ++i) foreignLock(lockDir(), locks.at(i), i);
  const QStringList before = lockFiles(lockDir());

  t_warningCapture messages;  // the invalid templates are reported, not tested here
  t_cpufile file(cpuPath());
  // The stale values show that findFreeCpu overwrites every output, even on failure, where the
  // expected values are an empty CPU, an empty command and a time-out of 0.
  QString cpu = "stale", command = "stale";
  int timeout = -7;
  // The job id only forms the end of the lock name. For example, a pick of B gives the lock
  // B.<pid>_PCF_24_0010_010_000.
  QCOMPARE(file.findFreeCpu("PCF_24_0010_010_000", request, cpu, command, timeout), found);
  QTEST(cpu, "cpu");
  QTEST(command, "command");
  QTEST(timeout, "timeout");

  QStringList expected = before;
  if (found) {
    // A success adds exactly this process's lock for the chosen CPU. A failure must leave the
    // directory as it was before.
    expected.append(cpu + "." + QString::number(g_initmenu.processId) + "_PCF_24_0010_010_000");
    expected.sort();
  }
  QCOMPARE(lockFiles(lockDir()), expected);
}

void tst_cpufile::emptyJobIdTakesNoLock() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  // An empty job id takes no lock. That is why a row with a limit of 1 can be picked twice in a
  // row.
  QVERIFY(file.findFreeCpu(QString(), "A", cpu, command, timeout));
  QVERIFY(file.findFreeCpu(QString(), "A", cpu, command, timeout));
  QCOMPARE(cpu, QStringLiteral("A"));
  QCOMPARE(lockFiles(lockDir()), QStringList());
}

void tst_cpufile::locksOfThisProcessCountAtOnce() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "2"), row("B", "G", "1")}));
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  QStringList taken;
  // A has a limit of 2 and B a limit of 1. Four group asks give A, A, B, and the fourth finds
  // nothing: each lock taken counts at once, without a new read.
  for (int i = 0; i < 4; ++i) {
    if (file.findFreeCpu("J" + QString::number(i), "G", cpu, command, timeout)) taken.append(cpu);
  }
  QCOMPARE(taken, (QStringList{"A", "A", "B"}));
  QCOMPARE(file.cpus.at(0)->running, 2);
  QCOMPARE(file.cpus.at(1)->running, 1);
  // Releasing one job frees one place of A. The next group ask goes back to A because it is the
  // first row.
  file.releaseLock("J0", "A");
  QCOMPARE(file.cpus.at(0)->running, 1);
  QVERIFY(file.findFreeCpu("J9", "G", cpu, command, timeout));
  QCOMPARE(cpu, QStringLiteral("A"));
}

// A job's lock file is empty; which host its process is of is noted once
// per process in a hidden file beside it, which no count sees and which
// goes with the process's last lock.
void tst_cpufile::lockFilesAreEmptyAndTheHostIsNotedOnce() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "2")}));
  const QString self = QString::number(g_initmenu.processId);
  const QString note = lockDir() + "/.host_" + self;
  QString cpu, command;
  int timeout = 0;
  {
    t_cpufile file(cpuPath());
    QVERIFY(file.findFreeCpu(QString(), "A", cpu, command, timeout));
    // A pick without a job id writes no host note either.
    QVERIFY(!QFileInfo::exists(note));  // no lock, no note
    QVERIFY(file.findFreeCpu("J1", "A", cpu, command, timeout));
    QVERIFY(file.findFreeCpu("J2", "A", cpu, command, timeout));
    QCOMPARE(lockFiles(lockDir()), (QStringList{"A." + self + "_J1", "A." + self + "_J2"}));
    QCOMPARE(QFileInfo(lockDir() + "/A." + self + "_J1").size(), 0);
    // The note holds this host's name and a newline. Two locks share the one note.
    QCOMPARE(readFile(note), QSysInfo::machineHostName().toLatin1() + "\n");
    // A full re-read counts the two locks from the directory, and the note does not count as a
    // lock.
    QVERIFY(file.read());
    QCOMPARE(file.cpus.first()->running, 2);
    file.releaseLock("J1", "A");
  }
  // A lock left: its note stays with it.
  QVERIFY(QFileInfo::exists(note));
  {
    t_cpufile file(cpuPath());
    // A new object counts the remaining J2 lock, which holds one of A's two places.
    QCOMPARE(file.cpus.first()->running, 1);
    QVERIFY(file.findFreeCpu("J3", "A", cpu, command, timeout));
    file.releaseLock("J3", "A");
    file.releaseLock("J2", "A");
  }
  // Once the last lock is released the note is gone too, so the directory holds no file at all,
  // hidden or not.
  QCOMPARE(QDir(lockDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Without its lock a job would not count and the limit would not hold: no
// CPU then, with the reason given once until a lock can be created again.
void tst_cpufile::lockThatCannotBeCreatedTakesNoCpu() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "2")}));
  t_cpufile file(cpuPath());
  QVERIFY(file.valid);
  // The lock directory is gone and a plain file stands in its place.
  QVERIFY(QDir(lockDir()).removeRecursively());
  // A plain file at the directory's name makes any lock creation inside it fail.
  writeFile(lockDir(), QByteArray());
  QString cpu, command;
  int timeout = 0;
  QVERIFY(!file.findFreeCpu("J1", "A", cpu, command, timeout));
  QCOMPARE(cpu, QString());
  QCOMPARE(command, QString());
  // The reason is handed out once. A second take gives an empty string.
  const QString why = file.takeLockFailure();
  QVERIFY2(why.startsWith("Cannot create CPU lock files in " + file.lockDir->path() + ": "), qPrintable(why));
  QCOMPARE(file.takeLockFailure(), QString());
  QVERIFY(!file.findFreeCpu("J1", "G", cpu, command, timeout));
  // A repeat of the same failure, even for a different request, does not give the reason again.
  QCOMPARE(file.takeLockFailure(), QString());  // the same reason: said once
  // The failed attempts leave no place counted as taken.
  QCOMPARE(file.cpus.first()->running, 0);
  // A program start takes no lock and is not held back.
  QVERIFY(file.findFreeCpu(QString(), "A", cpu, command, timeout));
  QCOMPARE(cpu, QStringLiteral("A"));

  QVERIFY(QFile::remove(lockDir()));
  QVERIFY(QDir().mkpath(lockDir()));
  QVERIFY(file.findFreeCpu("J1", "A", cpu, command, timeout));
  QCOMPARE(file.takeLockFailure(), QString());
  // Creating a lock succeeds again, so the host note is written beside it.
  QVERIFY(QFileInfo::exists(lockDir() + "/.host_" + QString::number(g_initmenu.processId)));
  file.releaseLock("J1", "A");
  // After a lock that could be created, the same reason is said again.
  QVERIFY(QDir(lockDir()).removeRecursively());
  writeFile(lockDir(), QByteArray());
  QVERIFY(!file.findFreeCpu("J2", "A", cpu, command, timeout));
  // After a success the same reason is reported once more, with exactly the same text.
  QCOMPARE(file.takeLockFailure(), why);
  QVERIFY(QFile::remove(lockDir()));
}

void tst_cpufile::anotherUsersLinkAtALockNameTakesNoCpu() {
  if (::geteuid() != 0) QSKIP("needs root to make links of other users");
  writeFile(cpuPath(), cpuFileText({row("A", "G", "2")}));
  t_cpufile file(cpuPath());
  QVERIFY(file.valid);
  const QString mine = m_root + "/mine.txt";
  writeFile(mine, "mine\n");
  // Planted where this process's next lock goes (its name tells its pid).
  const QString lockName = t_cpu::lockFileName(file.lockDir->path(), "A", "J1");
  QCOMPARE(::symlink(QFile::encodeName(mine).constData(), QFile::encodeName(lockName).constData()), 0);
  // lchown changes the link itself, not the file it points to.
  QCOMPARE(::lchown(QFile::encodeName(lockName).constData(), 4322, gid_t(-1)), 0);
  QString cpu, command;
  int timeout = 0;
  QVERIFY(!file.findFreeCpu("J1", "A", cpu, command, timeout));
  const QString why = file.takeLockFailure();
  QVERIFY2(why.contains(": a symbolic link of another user, not followed"), qPrintable(why));
  // The file the link points to is left unchanged, and the link stays where it was.
  QCOMPARE(readFile(mine), QByteArray("mine\n"));
  QVERIFY(QFileInfo(lockName).isSymLink());
  QVERIFY(QFile::remove(lockName));
}

// A lock directory this user may not write to, as another user's.
void tst_cpufile::unwritableLockDirectoryTakesNoCpu() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  QVERIFY(QDir().mkpath(lockDir()));
  const testutil::t_run r =
      runUnprivilegedOnLockDir(m_root, lockDir(), "0555", CPULOCKER, {"twice", m_root + "/MENU.INP", cpuPath(), "A"});
  // -1 as root means no way was found to switch users, so the case is skipped instead of failed.
  if (r.exitCode == -1 && geteuid() == 0) QSKIP("no setpriv to run the child as another user");
  QVERIFY2(r.exitCode == 0, r.err.constData());
  const QList<QByteArray> lines = r.out.trimmed().split('\n');
  QCOMPARE(lines.size(), 2);
  // The first answer carries the reason after "none: ". Matching "ermission denied" accepts the
  // message whether or not it is capitalised.
  QVERIFY2(lines.at(0).startsWith("none: Cannot create CPU lock files in "), r.out.constData());
  QVERIFY2(lines.at(0).contains("ermission denied"), r.out.constData());
  // The second answer is a bare "none", because the same reason is given only once.
  QCOMPARE(lines.at(1), QByteArray("none"));
  QCOMPARE(QDir(lockDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void tst_cpufile::countLocks_data() {
  QTest::addColumn<QString>("cpu");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<int>("count");

  // The counted form is CPU name, point, decimal digits, underscore, then anything. HOST.4_b_c
  // counts because everything after the first underscore is the job id.
  QTest::newRow("exact form") << "HOST" << QStringList{"HOST.123_a", "HOST.4_b_c"} << 2;
  QTest::newRow("letter case") << "HOST" << QStringList{"host.1_a", "Host.2_b"} << 2;
  QTest::newRow("longer name is not counted") << "HOST" << QStringList{"HOST.DOMAIN.1_a", "HOST.DOMAIN.2_b"}
                                              << 0;
  // For HOST.DOMAIN, the names HOST.DOMAIN.1_a and host.domain.3_c count, while HOST.2_b belongs
  // to HOST. That gives 2.
  QTest::newRow("name with a point counts its own") << "HOST.DOMAIN"
                                                    << QStringList{"HOST.DOMAIN.1_a", "HOST.2_b", "host.domain.3_c"}
                                                    << 2;
  QTest::newRow("no point after the name") << "HOST" << QStringList{"HOST1_a", "HOST", "HOSTA.1_a"} << 0;
  // HOST.1x_a fails because the digits have to be followed directly by an underscore.
  QTest::newRow("no digits after the point") << "HOST" << QStringList{"HOST._a", "HOST.x1_a", "HOST.1x_a"} << 0;
  QTest::newRow("no underscore after the digits") << "HOST" << QStringList{"HOST.123", "HOST.123.a"} << 0;
  // The name has to start the file name, so AHOST and X.HOST do not count.
  QTest::newRow("name inside another") << "HOST" << QStringList{"AHOST.1_a", "X.HOST.1_a"} << 0;
  // Points and digits inside the job id do not matter once the digits-and-underscore part has been
  // met.
  QTest::newRow("job ids with points and digits") << "A" << QStringList{"A.12_PCF.24_X", "A.12_B.3_C"} << 2;
  // "NAME -> TARGET" is a symbolic link; what it points to decides.
  QTest::newRow("hidden name") << "HOST" << QStringList{".HOST.1_a", "HOST.2_b"} << 1;
  // A link that points to a lock file counts as a lock of its own, giving 2.
  QTest::newRow("link to a lock file") << "HOST" << QStringList{"HOST.1_a", "HOST.2_b -> HOST.1_a"} << 2;
  QTest::newRow("dangling link") << "HOST" << QStringList{"HOST.1_a -> NOWHERE"} << 0;
  // The target is the directory created in countLocks, so a link to it is no lock.
  QTest::newRow("link to a directory") << "HOST" << QStringList{"HOST.1_a -> HOST.77_DIR"} << 0;
  // More names than one read of the directory gives back.
  QStringList many;
  for (int k = 0; k < 1500; ++k)
    many.append(QStringLiteral("HOST.%1_DEMO_24_0010_%2_000_a_long_job_id").arg(k).arg(k, 5, 10, QLatin1Char('0')));
  QTest::newRow("many locks") << "HOST" << many << 1500;
}

void tst_cpufile::countLocks() {
  QFETCH(QString, cpu);
  QFETCH(QStringList, files);
  QFETCH(int, count);
  // The limit of 9 is only a large value. The second row gives the listing another CPU name to
  // sort the files into.
  writeFile(cpuPath(), cpuFileText({row(cpu, "G", "9"), row("OTHER", "G", "9")}));
  QVERIFY(QDir().mkpath(lockDir()));
  // A directory of the right form is no lock.
  QVERIFY(QDir().mkpath(lockDir() + "/" + cpu + ".77_DIR"));
  for (const QString& f : files) {
    // An entry of the form "NAME -> TARGET" becomes a symbolic link. Its relative target resolves
    // inside the lock directory.
    const QStringList link = f.split(" -> ");
    if (link.size() == 2)
      QVERIFY(QFile::link(link.at(1), lockDir() + "/" + link.at(0)));
    else
      writeFile(lockDir() + "/" + f, QByteArray());
  }

  t_cpufile file(cpuPath());
  QVERIFY(file.valid);
  // The count is set from the one listing made by read in the constructor.
  QCOMPARE(file.cpus.at(0)->running, count);  // from the one listing of read
  // -1 proves that the next value comes from countLocks and not from the earlier read.
  file.cpus.at(0)->running = -1;
  file.cpus.at(0)->countLocks();  // from its own listing
  QCOMPARE(file.cpus.at(0)->running, count);
}

void tst_cpufile::capacity_data() {
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QString>("request");
  QTest::addColumn<int>("capacity");

  // The capacity is the sum of the limits of matching usable rows. G gives 2 + 3 = 5, and an empty
  // request, ANY or IDLE give 2 + 3 + 4 = 9. -1 means no usable row matches at all.
  const QStringList rows{row("A", "G", "2"), row("B", "G", "3"), row("C", "H", "4")};
  QTest::newRow("no row matches") << rows << "X" << -1;
  QTest::newRow("by name") << rows << "C" << 4;
  QTest::newRow("by group") << rows << "G" << 5;
  QTest::newRow("empty request") << rows << "" << 9;
  QTest::newRow("ANY") << rows << "ANY" << 9;
  QTest::newRow("IDLE") << rows << "IDLE" << 9;
  // Row A matches by name and row B matches by group "A", so 2 + 3 = 5.
  QTest::newRow("name that is also a group") << QStringList{row("A", "G", "2"), row("B", "A", "3")} << "A" << 5;
  QTest::newRow("matching row with maxJobs 0") << QStringList{row("A", "G", "0")} << "A" << 0;
  QTest::newRow("text limit counts 0") << QStringList{row("A", "G", "many"), row("B", "G", "2")} << "G" << 2;
  QTest::newRow("negative limit counts 0") << QStringList{row("A", "G", "-5"), row("B", "G", "2")} << "G" << 2;
  // The name-only row is unusable. The three-column row matches G but has no limit, so it adds 0:
  // the result is 0, not -1.
  QTest::newRow("short rows") << QStringList{"\"A\"", "\"B\" \"run <COMMAND> <ARGV>\" \"G\""} << "G" << 0;
  // A row that is never chosen offers no place.
  QTest::newRow("row without <COMMAND> offers none")
      << QStringList{row("A", "G", "2", "run <ARGV>"), row("B", "G", "3")} << "G" << 3;
  QTest::newRow("row without <ARGV> offers none")
      << QStringList{row("A", "G", "2", "run <COMMAND>"), row("B", "G", "3")} << "" << 3;
  // Only A matches, and its template "run" lacks both placeholders, so -1 results.
  QTest::newRow("only unusable rows match") << QStringList{row("A", "G", "2", "run"), row("B", "H", "3")} << "A"
                                            << -1;
  QTest::newRow("name only") << QStringList{"\"A\""} << "A" << -1;
}

void tst_cpufile::capacity() {
  QFETCH(QStringList, rows);
  QFETCH(QString, request);
  writeFile(cpuPath(), cpuFileText(rows));
  // Warnings about broken templates are captured so that they do not show up in the test output.
  t_warningCapture messages;
  const t_cpufile file(cpuPath());
  QTEST(file.capacity(request), "capacity");
}

void tst_cpufile::readFailures_data() {
  // A null value means no file is written. Since init() removed the CPU file, the constructor then
  // meets a missing file.
  QTest::addColumn<QByteArray>("text");  // null: no file at all
  QTest::addColumn<QStringList>("expected");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<int>("rows");

  QTest::newRow("missing file") << QByteArray() << QStringList{"Error creating CPU File"} << false << 0;
  QTest::newRow("no LIST_OF_CPUS") << QByteArray("OTHER 1  \"x\"\n")
                                   << QStringList{"LIST_OF_CPUS not found in %1\nThis may not be a CPU File!"}
                                   << false << 0;
  QTest::newRow("empty list") << QByteArray("LIST_OF_CPUS 0\n") << QStringList{"Empty list of CPUs in %1"}
                              << false << 0;
  // An empty table in the -1 form, with its widget line, yields no row and the same message as a
  // count of 0.
  QTest::newRow("empty table") << QByteArray("LIST_OF_CPUS -1 6\n  ## widget = uniline\n")
                               << QStringList{"Empty list of CPUs in %1"} << false << 0;
  QTest::newRow("both placeholders missing")
      << cpuFileText({row("A", "G", "1", "run"), row("B", "G", "1")})
      << QStringList{"<COMMAND> part not found for CPU A", "<ARGV> part not found for CPU A"} << false << 2;
  QTest::newRow("one placeholder missing in two rows")
      << cpuFileText({row("A", "G", "1", "run <ARGV>"), row("B", "G", "1", "run <COMMAND>")})
      << QStringList{"<COMMAND> part not found for CPU A", "<ARGV> part not found for CPU B"} << false << 2;
  QTest::newRow("good file") << cpuFileText({row("A", "G", "1"), row("B", "G", "1")}) << QStringList{} << true
                             << 2;
}

void tst_cpufile::readFailures() {
  QFETCH(QByteArray, text);
  QFETCH(QStringList, expected);
  if (!text.isNull()) writeFile(cpuPath(), text);
  for (QString& e : expected) {
    // %1 in an expected message is replaced by the CPU file's path.
    if (e.contains("%1")) e = e.arg(cpuPath());
  }
  t_warningCapture messages;
  const t_cpufile file(cpuPath());
  QStringList shown = messages.lines();
  // The line written by the input file reader itself is dropped. Only this class's messages are
  // compared.
  shown.removeAll("Cannot open INP file " + cpuPath());  // the reader's own line
  QCOMPARE(shown, expected);
  QTEST(file.valid, "valid");
  QTEST(int(file.cpus.size()), "rows");
}

void tst_cpufile::failedReadDropsTheRows() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "2")}));
  t_cpufile file(cpuPath());
  // 2 confirms the rows were read, so the drop below has something to drop.
  QCOMPARE(file.capacity("A"), 2);
  QFile::remove(cpuPath());
  t_warningCapture messages;
  // A failed re-read clears the rows. After it, capacity reports -1 and no pick takes a lock.
  QVERIFY(!file.read());
  QVERIFY(file.cpus.isEmpty());
  QCOMPARE(file.capacity("A"), -1);
  QString cpu, command;
  int timeout = 0;
  QVERIFY(!file.findFreeCpu("J", "A", cpu, command, timeout));
  QCOMPARE(lockFiles(lockDir()), QStringList());
}

// A run reads its CPU file again at every pass: an edit counts from the
// next one, also when it keeps the file's size and time stamp.
void tst_cpufile::editTakesEffectAtTheNextRead_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QByteArray>("after");  // of the same size
  QTest::addColumn<QString>("request");
  QTest::addColumn<QString>("expected");  // what the file says after the edit, as outcome() gives it

  // The first pattern matches no file in PCF and the second matches RUN.PCF. Both lines have the
  // same length.
  const QByteArray suspendNone = "SUSPEND_PCF 1  \"X*.PCF\"\n";
  const QByteArray suspendRun = "SUSPEND_PCF 1  \"R*.PCF\"\n";
  QTest::newRow("limit raised") << cpuFileText({row("A", "G", "1")}) << cpuFileText({row("A", "G", "2")}) << "A"
                                << "A run <COMMAND> <ARGV> capacity 2 valid";
  // The foreign lock fills the lowered limit of 1, so nothing is free, while the capacity is still
  // 1.
  QTest::newRow("limit lowered") << cpuFileText({row("A", "G", "2")}) << cpuFileText({row("A", "G", "1")}) << "A"
                                 << "none capacity 1 valid";
  QTest::newRow("row renamed") << cpuFileText({row("A", "G", "2")}) << cpuFileText({row("B", "G", "2")}) << "B"
                               << "B run <COMMAND> <ARGV> capacity 2 valid";
  QTest::newRow("template changed") << cpuFileText({row("A", "G", "2")})
                                    << cpuFileText({row("A", "G", "2", "nur <COMMAND> <ARGV>")}) << "A"
                                    << "A nur <COMMAND> <ARGV> capacity 2 valid";
  // <ARGX> leaves <ARGV> missing: the file turns invalid and the capacity drops to -1.
  QTest::newRow("template broken") << cpuFileText({row("A", "G", "2")})
                                   << cpuFileText({row("A", "G", "2", "run <COMMAND> <ARGX>")}) << "A"
                                   << "none capacity -1 invalid";
  // LIST_OF_CPUX has the same length as LIST_OF_CPUS, but the list can no longer be found.
  QTest::newRow("list gone") << cpuFileText({row("A", "G", "2")})
                             << cpuFileText({row("A", "G", "2")}).replace("LIST_OF_CPUS", "LIST_OF_CPUX") << "A"
                             << "none capacity -1 invalid";
  QTest::newRow("suspend rule now matches") << cpuFileText({row("A", "G", "2")}, suspendNone)
                                            << cpuFileText({row("A", "G", "2")}, suspendRun) << "A"
                                            << "A run <COMMAND> <ARGV> capacity 2 valid suspended";
}

void tst_cpufile::editTakesEffectAtTheNextRead() {
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, after);
  QFETCH(QString, request);
  // Size and time stamp are kept equal on purpose, so that an edit seen from size or time alone
  // would be missed.
  QCOMPARE(after.size(), before.size());

  writeFile(m_root + "/PCF/RUN.PCF", "PCF\n");
  QVERIFY(QDir().mkpath(lockDir()));
  // Row A loses one place to another process in every row of the data.
  foreignLock(lockDir(), "A", 1);  // one place of A taken by another process
  // One time stamp for both contents, set by hand: only the bytes differ.
  const QDateTime stamp = QDateTime::currentDateTime().addSecs(-600);
  auto put = [&](const QByteArray& text) {
    writeFile(cpuPath(), text);
    QFile f(cpuPath());
    // Both contents get the same time stamp, 600 seconds back, so only the bytes differ between
    // them.
    return f.open(QIODevice::ReadWrite) && f.setFileTime(stamp, QFileDevice::FileModificationTime);
  };
  t_warningCapture messages;  // a broken file is reported; not tested here
  auto outcome = [&](t_cpufile& file) {
    QString cpu, command;
    int timeout = 0;
    // An empty job id takes no lock, so calling outcome twice on one object changes nothing by
    // itself.
    QString text = file.findFreeCpu(QString(), request, cpu, command, timeout) ? cpu + " " + command : "none";
    text += " capacity " + QString::number(file.capacity(request));
    text += file.valid ? " valid" : " invalid";
    // RUN.PCF is written in PCF just above, so only the rule decides.
    if (file.isPcfSuspended("RUN.PCF")) text += " suspended";
    return text;
  };

  QVERIFY(put(before));
  t_cpufile file(cpuPath());
  const QString first = outcome(file);
  QVERIFY(put(after));
  QCOMPARE(QFileInfo(cpuPath()).size(), qint64(before.size()));
  const QString second = outcome(file);
  // Guards against the data: each edit has to change what outcome reports.
  QVERIFY2(second != first, qPrintable(first));
  QTEST(second, "expected");
  // The same file read anew by another object says the same.
  t_cpufile fresh(cpuPath());
  QCOMPARE(outcome(fresh), second);
}

void tst_cpufile::templateMessagesComeOncePerFileState() {
  const QByteArray broken = cpuFileText({row("A", "G", "1", "run <ARGV>"), row("B", "G", "1")});
  writeFile(cpuPath(), broken);
  t_warningCapture messages;
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  // Five picks, each of which re-reads the same broken file, and A's fault is still reported only
  // once.
  for (int i = 0; i < 5; ++i) file.findFreeCpu("J" + QString::number(i), "", cpu, command, timeout);
  QCOMPARE(messages.lines(), QStringList{"<COMMAND> part not found for CPU A"});

  // Another fault is a new state: reported once more.
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1", "run <ARGV>"), row("B", "G", "1", "run <COMMAND>")}));
  // The first read of the new content reports A's fault again and B's new one. The second read of
  // the same content adds nothing.
  file.read();
  file.read();
  QCOMPARE(messages.lines(), (QStringList{"<COMMAND> part not found for CPU A", "<COMMAND> part not found for CPU A",
                                          "<ARGV> part not found for CPU B"}));

  // Mended and broken again: reported again.
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1"), row("B", "G", "1")}));
  // A good read ends the broken state, so the next break counts as new.
  QVERIFY(file.read());
  writeFile(cpuPath(), broken);
  QVERIFY(!file.read());
  // One more line for the broken state, after the three reported before.
  QCOMPARE(messages.lines().size(), 4);
  QCOMPARE(messages.lines().last(), QStringLiteral("<COMMAND> part not found for CPU A"));
}

void tst_cpufile::releaseLockRemovesTheJobsFile() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  // Limit 1: J1 fills A, so J2 is refused until J1 is released.
  QVERIFY(file.findFreeCpu("J1", "A", cpu, command, timeout));
  QCOMPARE(lockFiles(lockDir()).size(), 1);
  QVERIFY(!file.findFreeCpu("J2", "A", cpu, command, timeout));
  file.releaseLock("J1", "A");
  QCOMPARE(lockFiles(lockDir()), QStringList());
  // Releasing a lock updates the in-memory count at once.
  QCOMPARE(file.cpus.first()->running, 0);
  file.releaseLock("J1", "A");  // twice: nothing more happens
  QCOMPARE(file.cpus.first()->running, 0);
  QVERIFY(file.findFreeCpu("J2", "A", cpu, command, timeout));
}

void tst_cpufile::releaseLockWithoutTheRowStillRemovesTheFile() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1"), row("B", "G", "1")}));
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  QVERIFY(file.findFreeCpu("J1", "A", cpu, command, timeout));
  QVERIFY(file.findFreeCpu("J2", "B", cpu, command, timeout));
  QCOMPARE(lockFiles(lockDir()).size(), 2);

  // The file cannot be read at this moment (it is being saved).
  QVERIFY(QFile::rename(cpuPath(), cpuPath() + ".tmp"));
  t_warningCapture messages;
  QVERIFY(!file.read());
  // Even without any rows, the lock of A is found by its name and removed.
  file.releaseLock("J1", "A");
  QCOMPARE(lockFiles(lockDir()), QStringList{"B." + QString::number(g_initmenu.processId) + "_J2"});

  // The row has been edited away.
  writeFile(cpuPath(), cpuFileText({row("C", "G", "1")}));
  QVERIFY(file.read());
  file.releaseLock("J2", "B");
  QCOMPARE(lockFiles(lockDir()), QStringList());
}

void tst_cpufile::releaseLockLeavesOtherProcessesAlone() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "2")}));
  QVERIFY(QDir().mkpath(lockDir()));
  // This lock has the same job id as the one released below, but another pid, so it is not this
  // process's to remove.
  writeFile(lockDir() + "/A." + QString::number(kForeignPid) + "_J1", QByteArray());
  t_cpufile file(cpuPath());
  file.releaseLock("J1", "A");
  // Releasing a lock of an unknown CPU removes nothing, and neither call fails.
  file.releaseLock("J1", "GONE");
  QCOMPARE(lockFiles(lockDir()).size(), 1);
  // The foreign lock keeps counting, so the count stays at 1.
  QCOMPARE(file.cpus.first()->running, 1);
}

void tst_cpufile::removeAllLocksTakesEveryFile() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "3"), row("B", "G", "3")}));
  // A subdirectory, and removal has to leave it in place.
  QVERIFY(QDir().mkpath(lockDir() + "/KEEP.1_DIR"));
  foreignLock(lockDir(), "A", 1);
  foreignLock(lockDir(), "B", 2);
  writeFile(lockDir() + "/anything", QByteArray());
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  QVERIFY(file.findFreeCpu("J", "A", cpu, command, timeout));
  // One foreign lock and this process's own lock of A.
  QCOMPARE(file.cpus.at(0)->running, 2);
  writeFile(lockDir() + "/.pick.lck", QByteArray());  // a pick guard left behind
  writeFile(lockDir() + "/.host_" + QString::number(kForeignPid), "elsewhere\n");
  // An empty list back means every file was removed.
  QCOMPARE(file.removeAllLocks(), QStringList());
  // This covers plain and hidden files alike: the locks, the unrelated file, the pick guard and
  // the other process's host note.
  QCOMPARE(QDir(lockDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
  QVERIFY(QFileInfo(lockDir() + "/KEEP.1_DIR").isDir());
  // Both counts drop to 0, with no need for another read.
  QCOMPARE(file.cpus.at(0)->running, 0);
  QCOMPARE(file.cpus.at(1)->running, 0);
}

// What another process may leave behind of the guard of a pick: it must
// not keep this one from a free CPU for longer than a guard takes to turn
// stale (two seconds), and one that is stale already not at all.
void tst_cpufile::leftoverPickGuardIsBrokenQuickly_data() {
  // A null value means no guard is written. An empty one is an existing file without content.
  QTest::addColumn<QByteArray>("content");  // null: no guard at all
  QTest::addColumn<int>("ageSeconds");
  QTest::addColumn<bool>("waitsUntilStale");
  // Written in the guard's form of pid, program name and host, one per line, and it names this
  // very process. Since it is 10 seconds old, it has to be broken at once.
  const QByteArray self = QByteArray::number(QCoreApplication::applicationPid()) + "\n" +
                          QCoreApplication::applicationName().toLatin1() + "\n" +
                          QSysInfo::machineHostName().toLatin1() + "\n";
  QTest::newRow("no guard at all") << QByteArray() << 0 << false;
  // A fresh empty guard could belong to a picker still writing it, so it is waited out until
  // stale.
  QTest::newRow("empty, fresh") << QByteArray("") << 0 << true;
  QTest::newRow("empty, some seconds old") << QByteArray("") << 10 << false;
  QTest::newRow("another host's, fresh")
      << QByteArray("4242\nmenu\nfar.away.example\n") << 0 << true;
  // The explicit length keeps the NUL byte in the content, since it would otherwise end the
  // string.
  QTest::newRow("garbage, some seconds old") << QByteArray("x\0\x01garbage", 10) << 5 << false;
  QTest::newRow("a live process, some seconds old") << self << 10 << false;
}

void tst_cpufile::leftoverPickGuardIsBrokenQuickly() {
  QFETCH(QByteArray, content);
  QFETCH(int, ageSeconds);
  QFETCH(bool, waitsUntilStale);
  const int staleMs = 2000;
  // Long enough that only the breaking of the guard decides how long the
  // pick takes, not the time it may wait.
  const int pickWait = t_cpufile::pickWaitMs;
  // A wait far longer than the two-second staleness, so that a pick coming back after the whole
  // wait would be obvious from its timing.
  t_cpufile::pickWaitMs = testtime::ms(60000);
  // The static wait is shared by every object, so the old value is restored when the case ends.
  const auto restore = qScopeGuard([pickWait] { t_cpufile::pickWaitMs = pickWait; });
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  QVERIFY(QDir().mkpath(lockDir()));
  const QString guard = lockDir() + "/.pick.lck";
  if (!content.isNull()) writeFile(guard, content);
  if (ageSeconds > 0) age(guard, ageSeconds);
  QElapsedTimer sinceWritten;
  // Started right after the guard is written, so it measures how old the guard is when the pick
  // returns.
  sinceWritten.start();
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  QElapsedTimer pick;
  pick.start();
  QVERIFY(file.findFreeCpu("J", "G", cpu, command, timeout));
  const qint64 tookMs = pick.elapsed();
  QCOMPARE(cpu, QStringLiteral("A"));
  QCOMPARE(lockFiles(lockDir()), QStringList{"A." + QString::number(g_initmenu.processId) + "_J"});
  // The pick broke the guard, took its own, and gave that one back again.
  QVERIFY(!QFileInfo::exists(guard));  // broken, then given back
  if (waitsUntilStale) {
    // A fresh guard may be a live picker's: broken only once stale.
    QVERIFY2(sinceWritten.elapsed() >= staleMs - 100,
             qPrintable(QString::number(sinceWritten.elapsed())));
    QVERIFY2(tookMs < staleMs + testtime::ms(200), qPrintable(QString::number(tookMs)));
  } else {
    // A guard that is already stale, or no guard at all, costs no waiting, apart from a scaled
    // margin of 500 ms.
    QVERIFY2(tookMs < testtime::ms(500), qPrintable(QString::number(tookMs)));
  }
  file.releaseLock("J", "A");
}

// Another user's stale guard in a shared directory: this user may not
// remove it, and every process is in the same place, so the pick goes on
// without it instead of never finding a CPU.
void tst_cpufile::pickGuardThatCannotBeRemovedGuardsNothing() {
  if (geteuid() != 0) QSKIP("another user's file needs the superuser to make it");
  QString program = QStringLiteral(CPULOCKER);
  QStringList probe;
  // probe is only used to find out whether a switch of user is possible. The child starts only
  // later, in runUnprivilegedOnLockDir.
  if (!testutil::unprivileged(program, probe)) QSKIP("no setpriv to run the child as another user");
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  QVERIFY(QDir().mkpath(lockDir()));
  const QString guard = lockDir() + "/.pick.lck";
  // Made by the superuser, so the unprivileged child does not own it.
  writeFile(guard, QByteArray());
  // 60 seconds puts it well past staleness.
  age(guard, 60);
  // World-writable and sticky, as shared scratch directories are.
  const testutil::t_run r =
      runUnprivilegedOnLockDir(m_root, lockDir(), "1777", CPULOCKER, {"once", m_root + "/MENU.INP", cpuPath(), "A"});
  QVERIFY2(r.exitCode == 0, r.err.constData());
  QCOMPARE(r.out, QByteArray("taken A\n"));
  // With the sticky bit, the child cannot remove another user's file, and it still took a CPU.
  QVERIFY(QFileInfo::exists(guard));  // still there: it is not this user's
  // No locks remain afterwards, as the child's single pick leaves none.
  QCOMPARE(lockFiles(lockDir()), QStringList());
}

// A guard is a regular file made where nothing was: anything else at its
// name, fresh or old, is no guard and goes at the first pick, which takes
// the guard at once; a link goes, never what it points to.
void tst_cpufile::pickGuardNameHoldsNoOtherFile_data() {
  // "dangling link" leaves the target file uncreated, so the link points to nothing.
  QTest::addColumn<QString>("kind");   // "fifo", "link", "dangling link"
  QTest::addColumn<int>("linkOwner");  // -1: this user's
  QTest::newRow("a FIFO") << "fifo" << -1;
  QTest::newRow("a link of this user to a file") << "link" << -1;
  QTest::newRow("a dangling link of this user") << "dangling link" << -1;
  QTest::newRow("a link of another user to a file") << "link" << 4323;
}

void tst_cpufile::pickGuardNameHoldsNoOtherFile() {
  QFETCH(QString, kind);
  QFETCH(int, linkOwner);
  if (linkOwner >= 0 && ::geteuid() != 0) QSKIP("needs root to make links of other users");
  const int pickWait = t_cpufile::pickWaitMs;
  // The check below requires less than half of this wait.
  t_cpufile::pickWaitMs = testtime::ms(20000);
  const auto restore = qScopeGuard([pickWait] { t_cpufile::pickWaitMs = pickWait; });
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  QVERIFY(QDir().mkpath(lockDir()));
  const QString guard = lockDir() + "/.pick.lck";
  const QByteArray guardName = QFile::encodeName(guard);
  const QString target = m_root + "/target.txt";
  QFile::remove(target);
  if (kind == QLatin1String("fifo")) {
    QVERIFY(makeFifo(guard, 0));
  } else {
    if (kind == QLatin1String("link")) writeFile(target, "target\n");
    QCOMPARE(::symlink(QFile::encodeName(target).constData(), guardName.constData()), 0);
    // lchown changes the owner of the link, not of whatever it points to.
    if (linkOwner >= 0) QCOMPARE(::lchown(guardName.constData(), uid_t(linkOwner), gid_t(-1)), 0);
  }
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  QElapsedTimer pick;
  pick.start();
  QVERIFY(file.findFreeCpu("J", "G", cpu, command, timeout));
  // Not the whole wait and then a pick without the guard.
  QVERIFY2(pick.elapsed() < t_cpufile::pickWaitMs / 2, qPrintable(QString::number(pick.elapsed())));
  QCOMPARE(cpu, QStringLiteral("A"));
  struct stat st {};
  // lstat is used because stat would follow a dangling link and report nothing even if the link
  // itself were still there.
  QCOMPARE(::lstat(guardName.constData(), &st), -1);  // gone, and the guard given back
  // The link was removed, not the file it pointed to.
  if (kind == QLatin1String("link")) QCOMPARE(readFile(target), QByteArray("target\n"));
  if (kind == QLatin1String("dangling link")) QVERIFY(!QFileInfo::exists(target));
  file.releaseLock("J", "A");
}

// Anyone who may write to the lock directory may leave a FIFO at one of
// its hidden names; opened as a file, it would hold every run and reset
// for ever. It is passed over, and a reset removes it with the rest.
void tst_cpufile::oddFilesInTheLockDirectoryHoldNothingUp_data() {
  // DEAD is replaced by a pid known to have ended, LIVE by this test's own pid, in names and in
  // lock names alike.
  QTest::addColumn<QString>("oddName");   // "DEAD": a process that has ended; "LIVE": this one
  QTest::addColumn<bool>("fifo");         // else a host note of this host
  QTest::addColumn<QString>("lock");      // a lock file beside it, or none
  // once makes one pick, notes makes a pick that reports notes about stale locks, and reset runs
  // the program's RESETCPU form.
  QTest::addColumn<QString>("form");      // a cpulocker mode, or "reset"
  QTest::addColumn<QString>("expected");  // the child's output, or the reset's message

  QTest::newRow("FIFO at the pick guard, a pick") << ".pick.lck" << true << ""
                                                  << "once"
                                                  << "taken A\n";
  QTest::newRow("FIFO at the pick guard, a reset") << ".pick.lck" << true << ""
                                                   << "reset"
                                                   << "";
  QTest::newRow("FIFO at the host note of a dead process's lock")
      << ".host_DEAD" << true << "A.DEAD_J"
      << "notes"
      << "none\n";
  // The same with a note there: the lock is told as this host's.
  QTest::newRow("note at the host note of a dead process's lock")
      << ".host_DEAD" << false << "A.DEAD_J"
      << "notes"
      << "none\nnote: CPU A: its 1 lock(s) in DIR belong to processes of this host that no longer "
         "exist; "
         "reset the CPU file (RESETCPU) when no run uses it\n";
  QTest::newRow("FIFO at the host note of a live process's lock, a reset")
      << ".host_LIVE" << true << "A.LIVE_J"
      << "reset"
      << "";
}

void tst_cpufile::oddFilesInTheLockDirectoryHoldNothingUp() {
  QFETCH(QString, oddName);
  QFETCH(bool, fifo);
  QFETCH(QString, lock);
  QFETCH(QString, form);
  QFETCH(QString, expected);
  const qint64 dead = deadPid();
  if (dead == 0) QSKIP("no process id that is surely free");
  const auto fill = [&](QString text) {
    // Fills in both words in the names and in the expected output.
    return text.replace("DEAD", QString::number(dead))
        .replace("LIVE", QString::number(QCoreApplication::applicationPid()));
  };
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  QVERIFY(QDir().mkpath(lockDir()));
  const QString odd = lockDir() + "/" + fill(oddName);
  if (fifo)
    QVERIFY(makeFifo(odd, 60));
  else
    writeFile(odd, QSysInfo::machineHostName().toLatin1() + "\n");
  if (!lock.isEmpty()) writeFile(lockDir() + "/" + fill(lock), QByteArray());

  // A hang is a failure, not a test that never ends.
  const int limitMs = testtime::ms(30000);
  if (form == QLatin1String("reset")) {
    writeFile(m_root + "/MODE.INP", "RESETCPU 1  \"" + cpuPath().toLatin1() + "\"\n");
    const auto r = testutil::runProgram(MENU_BINARY_DIR "/menu",
                                        {m_root + "/MENU.INP", m_root + "/MODE.INP"}, limitMs);
    // -1 is taken as the run not ending within the limit.
    QVERIFY2(r.exitCode != -1, "the reset hangs");
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains("CPU File " + cpuPath().toLatin1() + " has been reset\n"),
             r.err.constData());
    // The reset removed the FIFO, the host note and the lock alike, leaving the directory with no
    // entry at all.
    QCOMPARE(QDir(lockDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot),
             QStringList());
    return;
  }
  const auto r =
      testutil::runProgram(CPULOCKER, {form, m_root + "/MENU.INP", cpuPath(), "A"}, limitMs);
  QVERIFY2(r.exitCode != -1, "the pick hangs");
  QVERIFY2(r.exitCode == 0, r.err.constData());
  // DIR in the expected text becomes the actual lock directory path.
  QCOMPARE(QString::fromLatin1(r.out), QString(expected).replace("DIR", lockDir()));
  // A host note's name is passed over; what stands at the guard's name is
  // no guard and goes (pickGuardNameHoldsNoOtherFile).
  QCOMPARE(QFileInfo::exists(odd), oddName != QLatin1String(".pick.lck"));
}

void tst_cpufile::resetNamesTheLocksOfLiveRunsOfThisHost() {
  const qint64 dead = deadPid();
  if (dead == 0) QSKIP("no process id that is surely free");
  const QString self = QString::number(QCoreApplication::applicationPid());
  const QByteArray here = QSysInfo::machineHostName().toLatin1() + "\n";
  writeFile(cpuPath(), cpuFileText({row("A", "G", "2"), row("B", "H", "2")}));
  QVERIFY(QDir().mkpath(lockDir()));
  // This test's process lives on this host; process 1 lives too, but on
  // another host by its note; the others are gone or of no known host.
  const QStringList live{"A." + self + "_J1", "B." + self + "_J2"};
  for (const QString& l : live) writeFile(lockDir() + "/" + l, QByteArray());
  // A note of this host for this process, so both of its locks are locks of a live run of this
  // host.
  writeFile(lockDir() + "/.host_" + self, here);
  writeFile(lockDir() + "/A." + QString::number(dead) + "_J3", QByteArray());
  // The dead pid's note names this host too, but that process no longer exists, so its lock is not
  // named.
  writeFile(lockDir() + "/.host_" + QString::number(dead), here);
  writeFile(lockDir() + "/B.1_J4", QByteArray());
  // The note gives pid 1 another host. A live pid of a different host is not named either.
  writeFile(lockDir() + "/.host_1", "far.away.example\n");
  // A foreign lock has no note at all, so its host is unknown and it is not named.
  foreignLock(lockDir(), "A", 5);
  writeFile(m_root + "/MODE.INP", "RESETCPU 1  \"" + cpuPath().toLatin1() + "\"\n");

  const auto r = runMenu({m_root + "/MENU.INP", m_root + "/MODE.INP"});
  QCOMPARE(r.exitCode, 0);
  const QByteArray message =
      "CPU File " + cpuPath().toLatin1() + " has been reset; removed in " + lockDir().toLatin1() +
      " the locks of processes still running on this host:\n" + live.join('\n').toLatin1() + "\n";
  QVERIFY2(r.err.contains(message), r.err.constData());
  // None of the other three locks may appear in the message, though all of them are removed.
  for (const char* job : {"_J3", "_J4", "_JOB5"}) QVERIFY2(!r.err.contains(job), r.err.constData());
  // The reset left no file in the directory, hidden or plain.
  QCOMPARE(QDir(lockDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void tst_cpufile::suspend_data() {
  QTest::addColumn<QStringList>("rules");
  // A name ending in "/" is created as a directory instead of a file.
  QTest::addColumn<QStringList>("pcfFiles");  // files in the PTH_PCF directory
  QTest::addColumn<QString>("pcf");           // the name asked about
  // -1 means no flag file is created. Any other value is how many seconds back its time stamp is
  // set.
  QTest::addColumn<int>("flagAge");           // seconds; -1: no flag file
  QTest::addColumn<bool>("suspended");

  // The environment variable is expanded when the rule is read. It is set to the root in
  // suspend().
  const QString flag = "\"${CPUTEST_DIR}/FLAG\"";
  // A rule holding only a pattern suspends a PCF when a matching file exists in the PTH_PCF
  // directory.
  QTest::newRow("pattern only") << QStringList{"\"R*.PCF\""} << QStringList{"RUN.PCF"} << "RUN.PCF" << -1 << true;
  QTest::newRow("pattern only, path and extension of the name")
      << QStringList{"\"R*.PCF\""} << QStringList{"RUN.PCF"} << "${CPUTEST_DIR}/elsewhere/RUN.PCF" << -1 << true;
  QTest::newRow("pattern only, file not in the directory")
      << QStringList{"\"R*.PCF\""} << QStringList{"OTHER.PCF"} << "RUN.PCF" << -1 << false;
  QTest::newRow("pattern does not match") << QStringList{"\"X*.PCF\""} << QStringList{"RUN.PCF"} << "RUN.PCF"
                                          << -1 << false;
  QTest::newRow("pattern ignores letter case") << QStringList{"\"r*.pcf\""} << QStringList{"RUN.PCF"}
                                               << "RUN.PCF" << -1 << true;
  // The pattern ignores letter case, but the asked name has to equal the directory entry exactly.
  QTest::newRow("the name must equal the file's") << QStringList{"\"R*.PCF\""} << QStringList{"RUN.PCF"}
                                                  << "run.pcf" << -1 << false;
  QTest::newRow("a directory of the name") << QStringList{"\"R*.PCF\""} << QStringList{"RUN.PCF/"} << "RUN.PCF"
                                           << -1 << true;
  // The pattern *.PCF does not bring in the hidden file .RUN.PCF.
  QTest::newRow("a hidden file is no entry") << QStringList{"\"*.PCF\""} << QStringList{".RUN.PCF"}
                                             << ".RUN.PCF" << -1 << false;
  QTest::newRow("flag file missing") << QStringList{"\"R*.PCF\" " + flag} << QStringList{"RUN.PCF"} << "RUN.PCF"
                                     << -1 << false;
  // With no age column, any existing flag file counts, even one 5000 seconds old.
  QTest::newRow("flag file present") << QStringList{"\"R*.PCF\" " + flag} << QStringList{"RUN.PCF"} << "RUN.PCF"
                                     << 5000 << true;
  QTest::newRow("flag file younger than the age")
      << QStringList{"\"R*.PCF\" " + flag + " \"3600\""} << QStringList{"RUN.PCF"} << "RUN.PCF" << 600 << true;
  // The third column is the largest flag age in seconds: 7200 exceeds 3600, so the rule does not
  // hold.
  QTest::newRow("flag file older than the age")
      << QStringList{"\"R*.PCF\" " + flag + " \"3600\""} << QStringList{"RUN.PCF"} << "RUN.PCF" << 7200 << false;
  // An empty age column means no age limit, so a flag file 7200 seconds old still counts.
  QTest::newRow("empty age column") << QStringList{"\"R*.PCF\" " + flag + " \"\""} << QStringList{"RUN.PCF"}
                                    << "RUN.PCF" << 7200 << true;
  // The rules are tried in turn, and one that holds is enough. Here the third, a plain name,
  // suspends.
  QTest::newRow("later rule suspends")
      << QStringList{"\"X*.PCF\"", "\"R*.PCF\" " + flag + " \"60\"", "\"RUN.PCF\""} << QStringList{"RUN.PCF"}
      << "RUN.PCF" << 7200 << true;
  QTest::newRow("no rule suspends")
      << QStringList{"\"X*.PCF\"", "\"R*.PCF\" " + flag + " \"60\""} << QStringList{"RUN.PCF"} << "RUN.PCF"
      << 7200 << false;
}

void tst_cpufile::suspend() {
  QFETCH(QStringList, rules);
  QFETCH(QStringList, pcfFiles);
  QFETCH(QString, pcf);
  QFETCH(int, flagAge);

  // The flag rules name their file through this variable.
  qputenv("CPUTEST_DIR", m_root.toLocal8Bit());
  for (const QString& f : pcfFiles) {
    if (f.endsWith('/'))
      QVERIFY(QDir().mkpath(m_root + "/PCF/" + f));
    else
      writeFile(m_root + "/PCF/" + f, "PCF\n");
  }
  const QString flagFile = m_root + "/FLAG";
  QFile::remove(flagFile);
  // The time stamp is set after the file is written, since writing would update it again.
  if (flagAge >= 0) {
    writeFile(flagFile, QByteArray());
    QFile f(flagFile);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-flagAge), QFileDevice::FileModificationTime));
  }
  // The same layout as LIST_OF_CPUS: a single rule goes on the keyword's line, and several each on
  // their own indented line.
  QByteArray extra = "SUSPEND_PCF " + QByteArray::number(rules.size());
  if (rules.size() == 1) {
    extra += "  " + rules.first().toLatin1() + "\n";
  } else {
    extra += "\n";
    for (const QString& r : rules) extra += "  " + r.toLatin1() + "\n";
  }
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}, extra));
  const t_cpufile file(cpuPath());
  QVERIFY(file.valid);
  QTEST(file.isPcfSuspended(pcf), "suspended");
}

void tst_cpufile::suspendWithoutRules() {
  writeFile(m_root + "/PCF/RUN.PCF", "PCF\n");
  // No keyword at all.
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  {
    const t_cpufile file(cpuPath());
    QVERIFY(!file.isPcfSuspended("RUN.PCF"));
  }
  // An empty table keeps one empty row, which is no rule.
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}, "SUSPEND_PCF -1 3\n  ## widget = uniline\n"));
  {
    const t_cpufile file(cpuPath());
    // The file was read, so the false result comes from the empty row and not from a failed read.
    QVERIFY(file.inpFile);
    QVERIFY(!file.isPcfSuspended("RUN.PCF"));
  }
  // No file read.
  {
    // The file is missing, so no rule exists and nothing is suspended.
    QFile::remove(cpuPath());
    t_warningCapture messages;
    const t_cpufile file(cpuPath());
    QVERIFY(!file.isPcfSuspended("RUN.PCF"));
  }
}

// A run asks at every pass: a file that comes or goes between two asks
// counts at the second.
void tst_cpufile::suspendLooksAgainAtEveryAsk() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}, "SUSPEND_PCF 1  \"R*.PCF\"\n"));
  const t_cpufile file(cpuPath());
  QVERIFY(!file.isPcfSuspended("RUN.PCF"));
  // Each ask looks at the directory again, so the new file counts at once.
  writeFile(m_root + "/PCF/RUN.PCF", "PCF\n");
  QVERIFY(file.isPcfSuspended("RUN.PCF"));
  QVERIFY(QFile::remove(m_root + "/PCF/RUN.PCF"));
  QVERIFY(!file.isPcfSuspended("RUN.PCF"));
}

void tst_cpufile::statisticsReport() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  t_cpufile file(cpuPath());
  auto figures = [](const char* cpu, const char* pid, const char* sub, double total, double queue) {
    t_scriptFigures s;
    s.cpuName = QString::fromLatin1(cpu);
    s.pid = QString::fromLatin1(pid);
    s.subPid = QString::fromLatin1(sub);
    s.cpu = total;
    s.queue = queue;
    return s;
  };
  // For one CPU, the figures add up per name: alpha's CPU times sum to 100.9 + 50.2 + 200.0 =
  // 351.1, shown as 351, with mean 117, maximum 200 and minimum 50.
  file.addStatistics(figures("alpha", "010", "000", 100.9, 3.5), "XX240641");
  file.addStatistics(figures("alpha", "020", "001", 50.2, 7.9), "XX240651");
  // The queuing time ties at 7.9 with the previous job. The session and PID_SUB columns stay those
  // of the first job with the largest queuing time, 240651 and 020_001.
  file.addStatistics(figures("alpha", "020", "002", 200.0, 7.9), "XX240661");  // a tie keeps the first
  file.addStatistics(figures("Zeta", "030", "000", 12.0, 0.0), "240641");
  // 9.99 is shown as 9, and a queuing maximum of 7.9 as 7: these figures are cut down to whole
  // numbers, not rounded.
  file.addStatistics(figures("LONGCPUNAME", "040", "000", 9.99, 1.0), "AB0641");

  const QString expected = QStringLiteral(
      "\n\nCPU-related VXM statistics:\n===========================\n"
      "%1\n"
      "-----------------------------------------------------------------------------\n"
      "                            CPU time in sec     Queuing time                 \n"
      "CPU name  # of jobs    Total  Mean   Max   Min  Total   Max  Session  PID_SUB\n"
      "-----------------------------------------------------------------------------\n"
      "LONGCPUNAME          1        9     9     9     9      1     1   AB0641  040_000\n"
      "Zeta              1       12    12    12    12      0     0   240641  030_000\n"
      "alpha             3      351   117   200    50     19     7   240651  020_001\n"
      "-----------------------------------------------------------------------------\n")
                               .arg(cpuPath());
  QCOMPARE(file.statistics(), expected);
}

void tst_cpufile::statisticsOfNoScript() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  const t_cpufile file(cpuPath());
  const QString rule(77, QLatin1Char('-'));
  // With no scripts there are 11 parts: two empty lines, title, underline, path, rule, two header
  // lines, the rule that closes the header, the closing rule, and the empty part after the final
  // newline.
  const QStringList lines = file.statistics().split('\n');
  QCOMPARE(lines.size(), 11);
  QCOMPARE(lines.at(4), cpuPath());
  QCOMPARE(lines.at(5), rule);
  QCOMPARE(lines.at(6).size(), 77);
  QCOMPARE(lines.at(7).size(), 77);
  QCOMPARE(lines.at(8), rule);
  QCOMPARE(lines.at(9), rule);
  // The split after the last newline leaves an empty string.
  QCOMPARE(lines.at(10), QString());
}

void tst_cpufile::exampleCpuFileIsValid_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("launcher");
  // The local file starts the client itself; the cluster files put the
  // batch system's or the remote login's start command before it.
  QTest::newRow("local") << "CPU_LOCAL" << "<COMMAND>";
  QTest::newRow("slurm") << "CPU_SLURM" << "srun";
  QTest::newRow("ssh") << "CPU_SSH" << "ssh";
}

void tst_cpufile::exampleCpuFileIsValid() {
  QFETCH(QString, name);
  QFETCH(QString, launcher);
  // The example file's path is resolved through this variable, so the examples are read from the
  // source tree.
  qputenv("MENU_EXAMPLE", MENU_SOURCE_DIR "/examples");
  const t_cpufile file("${MENU_EXAMPLE}/GPSUSER/PAN/" + name + ".INP");
  QVERIFY(file.valid);
  QVERIFY(file.cpus.size() >= 1);
  QVERIFY(file.capacity("") > 0);
  // The example's lock directory goes under this run's scratch path, named after the example file.
  QCOMPARE(QDir::cleanPath(file.lockDir->path()), m_root + "/SCR/CPU_" + name);
  // The first row, the one picked first.
  const QStringList words = file.cpus.first()->command.split(' ', Qt::SkipEmptyParts);
  QCOMPARE(words.value(0), launcher);
  QVERIFY2(words.contains("<COMMAND>") && words.contains("<ARGV>"), qPrintable(words.join(' ')));

  // Its suspend rule holds every process control file back while a fresh
  // flag file exists.
  qputenv("MENU_SCRATCH", m_root.toLocal8Bit());
  writeFile(m_root + "/PCF/RUN.PCF", "PCF\n");
  QVERIFY(!file.isPcfSuspended("RUN.PCF"));
  writeFile(m_root + "/SCR/SUSPEND_ALL", QByteArray());
  // The same ask that was false a moment ago is true once the flag file exists.
  QVERIFY(file.isPcfSuspended("RUN.PCF"));
}

void tst_cpufile::resetForm() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "2"), row("B", "H", "2")}));
  QVERIFY(QDir().mkpath(lockDir() + "/SUB"));
  foreignLock(lockDir(), "A", 1);
  foreignLock(lockDir(), "B", 2);
  // A lock with this test's pid, so the reset run by a child removes a live process's lock as
  // well.
  writeFile(lockDir() + "/A." + QString::number(g_initmenu.processId) + "_J", QByteArray());
  // A guard naming another host is removed too.
  writeFile(lockDir() + "/.pick.lck", "4242\nmenu\nfar.away.example\n");
  writeFile(m_root + "/MODE.INP", "RESETCPU 1  \"" + cpuPath().toLatin1() + "\"\n");

  const auto r = runMenu({m_root + "/MENU.INP", m_root + "/MODE.INP"});
  QCOMPARE(r.exitCode, 0);
  QVERIFY2(r.err.contains("CPU File " + cpuPath().toLatin1() + " has been reset"), r.err.constData());
  QCOMPARE(lockFiles(lockDir()), QStringList());
  QVERIFY(!QFileInfo::exists(lockDir() + "/.pick.lck"));
  // The reset removes files only, and the subdirectory stays.
  QVERIFY(QFileInfo(lockDir() + "/SUB").isDir());
}

// Locks that stay keep their places taken: the reset says which, and fails.
void tst_cpufile::resetThatCannotRemoveTheLocksFails_data() {
  QTest::addColumn<QString>("mode");  // of the lock directory
  QTest::newRow("read-only lock directory") << "0555";
  // World-writable and sticky, as shared scratch directories are; the
  // locks are another user's.
  QTest::newRow("another user's locks") << "1777";
}

void tst_cpufile::resetThatCannotRemoveTheLocksFails() {
  QFETCH(QString, mode);
  // Only the superuser can make the locks belong to a uid other than the child's.
  if (mode == QLatin1String("1777") && geteuid() != 0)
    QSKIP("another user's files need the superuser to make them");
  writeFile(cpuPath(), cpuFileText({row("A", "G", "2"), row("B", "H", "2")}));
  QVERIFY(QDir().mkpath(lockDir()));
  foreignLock(lockDir(), "A", 1);
  foreignLock(lockDir(), "B", 2);
  writeFile(m_root + "/MODE.INP", "RESETCPU 1  \"" + cpuPath().toLatin1() + "\"\n");
  const testutil::t_run r = runUnprivilegedOnLockDir(m_root, lockDir(), mode, MENU_BINARY_DIR "/menu",
                                                     {m_root + "/MENU.INP", m_root + "/MODE.INP"});
  if (r.exitCode == -1 && geteuid() == 0) QSKIP("no setpriv to run the program as another user");

  QCOMPARE(r.exitCode, 1);
  QVERIFY2(!r.err.contains("has been reset"), r.err.constData());
  const QByteArray head = "CPU File " + cpuPath().toLatin1() + " has not been reset; cannot remove in ";
  // The failure message has the form: head, lock directory path, a colon and a newline, then one
  // lock name per line.
  const qsizetype at = r.err.indexOf(head);
  QVERIFY2(at >= 0, r.err.constData());
  const QByteArray message = r.err.mid(at + head.size());
  const qsizetype colon = message.indexOf(":\n");
  QVERIFY2(colon > 0, r.err.constData());
  // The path is compared after cleanPath, so that the form it is printed in does not matter.
  QCOMPARE(QDir::cleanPath(QString::fromLatin1(message.left(colon))), lockDir());
  for (const QString& f : lockFiles(lockDir())) QVERIFY2(message.contains("\n" + f.toLatin1()), r.err.constData());
  // Neither lock was removed, so both places stay taken.
  QCOMPARE(lockFiles(lockDir()).size(), 2);
}

void tst_cpufile::resetOfAFileThatIsNoCpuFile() {
  QVERIFY(QDir().mkpath(lockDir()));
  foreignLock(lockDir(), "A", 1);
  writeFile(m_root + "/MODE.INP", "RESETCPU 1  \"" + cpuPath().toLatin1() + "\"\n");

  // Not there.
  auto r = runMenu({m_root + "/MENU.INP", m_root + "/MODE.INP"});
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains("Error creating CPU File"), r.err.constData());
  // Without a CPU file nothing is reset, and the lock outside it stays.
  QVERIFY(!r.err.contains("has been reset"));

  // Not a CPU file.
  writeFile(cpuPath(), "OTHER 1  \"x\"\n");
  r = runMenu({m_root + "/MENU.INP", m_root + "/MODE.INP"});
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains("LIST_OF_CPUS not found in " + cpuPath().toLatin1()), r.err.constData());
  QVERIFY(!r.err.contains("has been reset"));
  // Reading a file without LIST_OF_CPUS fails before the locks are touched.
  QCOMPARE(lockFiles(lockDir()).size(), 1);
}

void tst_cpufile::lockOfAnotherProcessCounts() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "1")}));
  const QStringList args{m_root + "/MENU.INP", cpuPath(), "A"};

  // This process holds the only place: the child finds none.
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  // Takes the only place of A in this process.
  QVERIFY(file.findFreeCpu("PARENT", "A", cpu, command, timeout));
  QProcess child;
  child.start(CPULOCKER, QStringList{"once"} + args);
  QVERIFY(child.waitForFinished(60000));
  QCOMPARE(child.exitCode(), 0);
  // The child's single pick sees this process's lock and reports none.
  QCOMPARE(child.readAllStandardOutput(), QByteArray("none\n"));
  file.releaseLock("PARENT", "A");

  // The child holds it now: this process finds none until it lets go.
  QProcess holder;
  // hold takes a CPU, prints the result, and keeps the lock until it reads "go" from its input.
  holder.start(CPULOCKER, QStringList{"hold"} + args);
  QVERIFY(holder.waitForStarted());
  while (!holder.canReadLine()) QVERIFY(holder.waitForReadyRead(60000));
  QCOMPARE(holder.readLine(), QByteArray("taken A\n"));
  // The child's lock fills the single place for this process as well.
  QVERIFY(!file.findFreeCpu("PARENT", "A", cpu, command, timeout));
  holder.write("go\n");
  QVERIFY(holder.waitForBytesWritten(60000));
  QVERIFY(holder.waitForFinished(60000));
  QCOMPARE(holder.exitCode(), 0);
  // The child gave its lock back on exit, so the place is free again.
  QVERIFY(file.findFreeCpu("PARENT", "A", cpu, command, timeout));
  file.releaseLock("PARENT", "A");
  QCOMPARE(lockFiles(lockDir()), QStringList());
}

void tst_cpufile::limitsHoldAcrossProcesses_data() {
  QTest::addColumn<QString>("form");
  QTest::newRow("one pick at a time") << QString();
  // An empty form makes single picks. "passes" makes the children pick within scheduling passes.
  QTest::newRow("picks within scheduling passes") << QStringLiteral("passes");
}

void tst_cpufile::limitsHoldAcrossProcesses() {
  QFETCH(QString, form);
  // Four places in all, for four processes that want two each.
  const int limit = 3;
  // A has three places and B one: four in all, one per child.
  writeFile(cpuPath(), cpuFileText({row("A", "G", QString::number(limit)), row("B", "G", "1")}));
  const int children = 4;
  std::vector<std::unique_ptr<QProcess>> procs;
  for (int i = 0; i < children; ++i) {
    auto p = std::make_unique<QProcess>();
    // Each child races for group G. The argument of 200 is passed on to the child together with
    // the form.
    p->start(CPULOCKER, QStringList{"race", m_root + "/MENU.INP", cpuPath(), "G", "200", form});
    QVERIFY(p->waitForStarted());
    procs.push_back(std::move(p));
  }
  // Each holds its first place until all have one.
  QStringList first;
  for (auto& p : procs) {
    while (!p->canReadLine()) QVERIFY2(p->waitForReadyRead(60000), p->readAllStandardError().constData());
    first.append(QString::fromLatin1(p->readLine()).trimmed());
  }
  first.sort();
  // The first places are all four: three of A and one of B.
  QCOMPARE(first, (QStringList{"holding A", "holding A", "holding A", "holding B"}));
  QSet<QString> owners;
  // The pid is taken from the lock name. For example, A.1234_J gives 1234_J after the point, and
  // 1234 before the underscore.
  for (const QString& f : lockFiles(lockDir())) owners.insert(f.section('.', 1).section('_', 0, 0));
  // Four distinct pids, so each child holds exactly one lock.
  QCOMPARE(owners.size(), children);
  {
    // Every place is taken by another process: none is left for this one.
    t_cpufile file(cpuPath());
    QString cpu, command;
    int timeout = 0;
    QVERIFY(!file.findFreeCpu("PARENT", "G", cpu, command, timeout));
    // The capacity is still 4, even though every place is taken.
    QCOMPARE(file.capacity("G"), children);
  }

  // Releases all children at once, so their picks compete from here on.
  for (auto& p : procs) p->write("go\n");
  for (auto& p : procs) QVERIFY(p->waitForBytesWritten(60000));
  int taken = 0;
  for (auto& p : procs) {
    QVERIFY(p->waitForFinished(120000));
    const QByteArray out = p->readAllStandardOutput();
    QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
    // "taken N over M others K": N places taken, M times a row held more
    // locks than its limit right after a take, K times locks of other
    // processes were among them.
    const QList<QByteArray> words = out.trimmed().split(' ');
    QCOMPARE(words.size(), 6);
    QCOMPARE(words.at(2), QByteArray("over"));
    // A row holding more locks than its limit right after a take would mean the limit did not hold
    // across processes, so this count has to be 0.
    QVERIFY2(words.at(3) == "0", out.constData());
    taken += words.at(1).toInt();
  }
  // Together the children took more places than their first four, so the places were passed on
  // between them.
  QVERIFY(taken > children);
  // Every child released all its locks before exiting.
  QCOMPARE(lockFiles(lockDir()), QStringList());
}

// Within a pass the locks are counted once; those the pass takes and gives
// back count at once for its next question.
void tst_cpufile::passCountsItsOwnLocksAtOnce() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "2"), row("B", "G", "1")}));
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  // The pass counts the locks once here. Each question after that uses that count together with
  // the locks the pass takes and gives back.
  file.beginPass();
  QStringList taken;
  for (int i = 0; i < 4; ++i) {
    // hasFreeCpu is asked before each pick, and for the fourth ask, after A, A and B are taken, it
    // is already false.
    if (file.hasFreeCpu("G") && file.findFreeCpu("J" + QString::number(i), "G", cpu, command, timeout))
      taken.append(cpu);
  }
  QCOMPARE(taken, (QStringList{"A", "A", "B"}));
  QVERIFY(!file.hasFreeCpu("A"));
  file.releaseLock("J0", "A");
  // Releasing the lock inside the pass frees A's place for the pass's next question.
  QVERIFY(file.hasFreeCpu("A"));
  QVERIFY(file.findFreeCpu("J5", "A", cpu, command, timeout));
  QVERIFY(!file.hasFreeCpu("G"));
  file.endPass();
  const QString self = QString::number(g_initmenu.processId);
  // J0 was released. J1, J5 and J2 stay after the pass.
  QCOMPARE(lockFiles(lockDir()), (QStringList{"A." + self + "_J1", "A." + self + "_J5", "B." + self + "_J2"}));
  // The guard went with the pass.
  QCOMPARE(QDir(lockDir()).entryList(QDir::Files | QDir::Hidden).filter(".pick"), QStringList());
  for (const char* job : {"J1", "J5"}) file.releaseLock(job, "A");
  file.releaseLock("J2", "B");
}

// What other processes did between two passes, and an edit of the file,
// count at the next pass.
void tst_cpufile::passSeesOtherProcessesAtItsStart() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "2")}));
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  file.beginPass();
  QVERIFY(file.findFreeCpu("J1", "A", cpu, command, timeout));
  // A has a limit of 2, so one place is still free.
  QVERIFY(file.hasFreeCpu("A"));
  file.endPass();

  // Another process's lock between the passes.
  foreignLock(lockDir(), "A", 1);
  file.beginPass();
  // The new pass counts the foreign lock, so A is full.
  QVERIFY(!file.hasFreeCpu("A"));
  QVERIFY(!file.findFreeCpu("J2", "A", cpu, command, timeout));
  file.endPass();

  // The foreign lock goes, and the next pass counts again.
  QVERIFY(QFile::remove(lockDir() + "/A." + QString::number(kForeignPid) + "_JOB1"));
  file.beginPass();
  QVERIFY(file.findFreeCpu("J2", "A", cpu, command, timeout));
  QVERIFY(!file.hasFreeCpu("A"));
  file.endPass();

  // A third place, written between the passes.
  writeFile(cpuPath(), cpuFileText({row("A", "G", "3")}));
  file.beginPass();
  // The new limit of 3 is read at the start of the pass.
  QVERIFY(file.hasFreeCpu("A"));
  QCOMPARE(file.cpus.first()->maxJobs, 3);
  // A pass begun within the pass is part of it: its locks still count.
  file.beginPass();
  QVERIFY(file.findFreeCpu("J3", "A", cpu, command, timeout));
  file.endPass();
  QVERIFY(!file.hasFreeCpu("A"));
  file.endPass();
  for (const char* job : {"J1", "J2", "J3"}) file.releaseLock(job, "A");
  QCOMPARE(lockFiles(lockDir()), QStringList());
}

// From its first question to its end a pass holds the pick guard: another
// process finds no place meanwhile, however many are free, and takes one
// once the pass has ended.
void tst_cpufile::passHoldsOtherProcessesBack() {
  writeFile(cpuPath(), cpuFileText({row("A", "G", "3")}));
  const QStringList args{"once", m_root + "/MENU.INP", cpuPath(), "A"};
  t_cpufile file(cpuPath());
  QString cpu, command;
  int timeout = 0;
  file.beginPass();
  // The first question of the pass takes the pick guard, which the pass keeps until it ends.
  QVERIFY(file.findFreeCpu("PARENT", "A", cpu, command, timeout));
  QProcess child;
  child.start(CPULOCKER, args);
  QVERIFY(child.waitForFinished(60000));
  // A has two free places, yet the child finds none while this pass holds the guard.
  QCOMPARE(child.readAllStandardOutput(), QByteArray("none\n"));
  file.endPass();
  child.start(CPULOCKER, args);
  QVERIFY(child.waitForFinished(60000));
  // With the pass ended, the child takes one of the free places.
  QCOMPARE(child.readAllStandardOutput(), QByteArray("taken A\n"));
  file.releaseLock("PARENT", "A");
}

// Starts a QCoreApplication with no GUI and runs every slot. The moc include below is needed
// because the Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(tst_cpufile)
#include "tst_cpufile.moc"
