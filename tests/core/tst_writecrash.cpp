// A writer killed at any system call of a whole-file write: the file holds
// the old or the new content, or the old content is whole in a backup file
// ".NAME.menu-bak-…"; the next write removes the temporary files the killed
// writer left and leaves none of its own. Both ways of writing are taken:
// the atomic replace and the write in place (a second link, another user's
// file in a shared directory or in one the writer may not write, as
// "nobody" through setpriv). The kills are injected by strace at each call
// a plain run of the writer makes once it looks at the file; the tests skip
// themselves without strace, without root for the other user, or where
// the machine does not let strace trace. With the same means: two writers
// in place of one file at once (the first held by strace inside its write),
// the access and names of the backups a killed writer leaves, a close()
// that fails after the write, and copies killed at each call.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <memory>
#include <vector>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testutil.h"

using testutil::readFile;
using testutil::writeFile;

namespace {

const uid_t kNobody = 65534;

struct stat statOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) st.st_mode = 0;
  return st;
}

// One system call of a run, as strace counts it for injection: its name and
// which call of that name it is in its process.
struct t_call {
  QString name;
  int ordinal = 0;
  QString line;  // as strace wrote it
};

// Where one run writes: the file's directory, the file, the writer's state
// directory (for backups of files in directories it may not write).
struct t_site {
  QString dir;
  QString file;
  QString state;
};

}  // namespace

class tst_writecrash : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void init();
  void killedWriteLeavesOldOrNewContent_data();
  void killedWriteLeavesOldOrNewContent();
  void onlyDeadWritersTemporariesAreRemoved();
  void concurrentWritesInPlaceLeaveOneWholeContent();
  void backupIsReadableAsTheFileIs_data();
  void backupIsReadableAsTheFileIs();
  void backupsOfLongPathsKeepTheirFileNames();
  void failedCloseAfterTheWrite_data();
  void failedCloseAfterTheWrite();
  void copyIsNeverReadableBeyondItsMode_data();
  void copyIsNeverReadableBeyondItsMode();
  void backupOfAnotherGroupsFileGivesNoGroupMore();
  void ownNameSwappedForALinkMidWriteLeadsNowhere_data();
  void ownNameSwappedForALinkMidWriteLeadsNowhere();

 private:
  // The site of that number, made afresh with the old content.
  t_site prepare(int number, const QString& name, bool secondLink, int dirMode, bool asNobody);
  // The writer, under strace with the arguments given (none: without it),
  // writing the text into the site's file, or run with the writer's
  // arguments given.
  std::unique_ptr<QProcess> startWriter(const t_site& site, const QStringList& straceArgs,
                                        const QByteArray& text);
  std::unique_ptr<QProcess> startWriter(const t_site& site, const QStringList& straceArgs,
                                        const QStringList& writerArgs);
  // Runs it to its end.
  std::unique_ptr<QProcess> runWriter(const t_site& site, const QStringList& straceArgs,
                                      const QByteArray& text);
  std::unique_ptr<QProcess> runWriter(const t_site& site, const QStringList& straceArgs,
                                      const QStringList& writerArgs);
  // The calls of a plain traced run from its first look at the file on.
  QList<t_call> writeCalls(const t_site& site, const QByteArray& text);
  QList<t_call> writeCalls(const t_site& site, const QStringList& writerArgs);
  void finishTracers();

  std::unique_ptr<QTemporaryDir> m_tmp;
  QString m_strace;
  QString m_setpriv;
  QString m_writer;
  bool m_asNobody = false;
  std::vector<std::unique_ptr<QProcess>> m_tracers;
  QString m_cannotAttach;  // what strace said when it could not attach
};

namespace {

// Our backup files, wherever the writer keeps them.
QStringList backups(const t_site& site) {
  QStringList found;
  for (const QString& dir : {site.dir, site.state + "/menu/backup"}) {
    for (const QString& e : QDir(dir).entryList({"*.menu-bak-*"}, QDir::Files | QDir::Hidden))
      found.append(dir + '/' + e);
  }
  return found;
}

// What lies in the file's directory besides the file, its link and backups,
// and in the backup directory besides backups.
QStringList strays(const t_site& site) {
  QStringList found;
  const QString name = QFileInfo(site.file).fileName();
  const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
  for (const QString& e : QDir(site.dir).entryList(all))
    if (e != name && e != QLatin1String("link") && !e.contains(QLatin1String(".menu-bak-"))) found.append(e);
  for (const QString& e : QDir(site.state + "/menu/backup").entryList(all))
    if (!e.contains(QLatin1String(".menu-bak-"))) found.append(e);
  return found;
}

// The process has stopped itself (state T in its status line).
bool isStopped(pid_t pid) {
  QFile stat("/proc/" + QString::number(pid) + "/stat");
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close > 0 && line.mid(close + 2, 1) == "T";
}

bool killed(const QProcess& p) { return p.exitStatus() == QProcess::CrashExit || p.exitCode() == 128 + SIGKILL; }

bool exitedWith(const QProcess& p, int code) { return p.exitStatus() == QProcess::NormalExit && p.exitCode() == code; }

// strace arguments that kill the writer at the first call of that name.
QStringList killAtFirst(const QString& call) {
  return {"-f", "-o", "/dev/null", "-e", "trace=" + call, "-e", "inject=" + call + ":signal=SIGKILL:when=1"};
}

}  // namespace

void tst_writecrash::initTestCase() {
  m_strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
  if (m_strace.isEmpty()) QSKIP("no strace to inject the kills");
  // strace that cannot trace here (no ptrace in a container) says so at once.
  QProcess probe;
  probe.start(m_strace, {"-f", "-qq", "-o", "/dev/null", "true"});
  QVERIFY(probe.waitForFinished(60000));
  if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
    QSKIP(qPrintable("strace cannot trace here: " + probe.readAllStandardError()));
  m_setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
}

void tst_writecrash::init() {
  m_tmp = std::make_unique<QTemporaryDir>();
  QVERIFY(m_tmp->isValid());
  // Reachable by the other user, and the writer with it.
  QCOMPARE(::chmod(QFile::encodeName(m_tmp->path()).constData(), 0755), 0);
  m_writer = m_tmp->filePath(QStringLiteral("filewriter"));
  QVERIFY(QFile::copy(QStringLiteral(FILEWRITER), m_writer));
  QCOMPARE(::chmod(QFile::encodeName(m_writer).constData(), 0755), 0);
}

t_site tst_writecrash::prepare(int number, const QString& name, bool secondLink, int dirMode,
                               bool asNobody) {
  m_asNobody = asNobody;
  const QString base = m_tmp->filePath("site" + QString::number(number));
  const t_site site{base + "/d", base + "/d/" + name, base + "/state"};
  if (!QDir(base).removeRecursively() || !QDir().mkpath(site.dir) || !QDir().mkpath(site.state)) return {};
  ::chmod(QFile::encodeName(base).constData(), 0755);
  ::chmod(QFile::encodeName(site.dir).constData(), mode_t(dirMode));
  if (asNobody && ::chown(QFile::encodeName(site.state).constData(), kNobody, kNobody) != 0) return {};
  writeFile(site.file, QByteArray(4000, 'o'));
  // The other user's file to write, or our own.
  ::chmod(QFile::encodeName(site.file).constData(), asNobody ? 0666 : 0644);
  if (secondLink && ::link(QFile::encodeName(site.file).constData(), QFile::encodeName(site.dir + "/link").constData()) != 0)
    return {};
  return site;
}

std::unique_ptr<QProcess> tst_writecrash::startWriter(const t_site& site, const QStringList& straceArgs,
                                                      const QByteArray& text) {
  return startWriter(site, straceArgs, QStringList{site.file, QString::fromLatin1(text)});
}

std::unique_ptr<QProcess> tst_writecrash::startWriter(const t_site& site, const QStringList& straceArgs,
                                                      const QStringList& writerArgs) {
  QStringList args;
  QString program = m_writer;
  if (m_asNobody) {
    program = m_setpriv;
    args << "--reuid=nobody" << "--regid=nogroup" << "--clear-groups" << m_writer;
  }
  args << writerArgs;
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The leak checker cannot work under strace.
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  env.insert("XDG_STATE_HOME", site.state);
  if (!straceArgs.isEmpty()) env.insert("FILEWRITER_STOP", "1");
  p->setProcessEnvironment(env);
  p->start(program, args);
  if (straceArgs.isEmpty() || !p->waitForStarted(-1)) return p;
  // strace joins once the writer has started up and stopped itself, so
  // only the write is traced; it says when it is attached.
  const pid_t pid = pid_t(p->processId());
  while (!isStopped(pid)) {
    if (p->state() == QProcess::NotRunning) return p;
    QThread::msleep(5);
  }
  auto tracer = std::make_unique<QProcess>();
  tracer->setReadChannel(QProcess::StandardError);
  tracer->start(m_strace, straceArgs + QStringList{"-p", QString::number(pid)});
  QByteArray said;
  while (!said.contains("attached") && tracer->waitForReadyRead(-1)) said += tracer->readAllStandardError();
  ::kill(pid, SIGCONT);
  if (!said.contains("attached")) m_cannotAttach = QString::fromLocal8Bit(said);
  m_tracers.push_back(std::move(tracer));
  return p;
}

std::unique_ptr<QProcess> tst_writecrash::runWriter(const t_site& site, const QStringList& straceArgs,
                                                    const QByteArray& text) {
  return runWriter(site, straceArgs, QStringList{site.file, QString::fromLatin1(text)});
}

std::unique_ptr<QProcess> tst_writecrash::runWriter(const t_site& site, const QStringList& straceArgs,
                                                    const QStringList& writerArgs) {
  std::unique_ptr<QProcess> p = startWriter(site, straceArgs, writerArgs);
  p->waitForFinished(-1);
  finishTracers();
  return p;
}

void tst_writecrash::finishTracers() {
  for (auto& t : m_tracers) t->waitForFinished(-1);
  m_tracers.clear();
}

QList<t_call> tst_writecrash::writeCalls(const t_site& site, const QByteArray& text) {
  return writeCalls(site, QStringList{site.file, QString::fromLatin1(text)});
}

QList<t_call> tst_writecrash::writeCalls(const t_site& site, const QStringList& writerArgs) {
  const QString log = m_tmp->filePath(QStringLiteral("trace.log"));
  const std::unique_ptr<QProcess> p = runWriter(site, {"-f", "-s", "4096", "-o", log}, writerArgs);
  if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
    qWarning() << "plain traced run failed:" << p->readAllStandardError();
    return {};
  }
  static const QRegularExpression callLine(QStringLiteral("^(\\d+)\\s+([a-z0-9_]+)\\("));
  const QString quotedFile = '"' + site.file + '"';
  QHash<QString, QHash<QString, int>> counts;  // per process, per call name
  QList<t_call> calls;
  QString writerPid;
  for (const QString& line : QString::fromLocal8Bit(readFile(log)).split('\n')) {
    const QRegularExpressionMatch m = callLine.match(line);
    if (!m.hasMatch()) continue;  // signals, exits, resumed calls
    const QString pid = m.captured(1);
    const QString name = m.captured(2);
    const int ordinal = ++counts[pid][name];
    if (writerPid.isEmpty() && name != QLatin1String("execve") && line.contains(quotedFile))
      writerPid = pid;
    if (writerPid != pid) continue;
    if (name == QLatin1String("exit_group")) break;
    calls.append({name, ordinal, line});
  }
  return calls;
}

void tst_writecrash::killedWriteLeavesOldOrNewContent_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("secondLink");
  QTest::addColumn<int>("dirMode");
  QTest::addColumn<bool>("asNobody");
  QTest::addColumn<bool>("inPlace");
  QTest::newRow("own file: replaced") << "f.txt" << false << 0755 << false << false;
  QTest::newRow("second link: in place") << "f.txt" << true << 0755 << false << true;
  QTest::newRow("other user's file in a shared directory") << "f.txt" << false << 01777 << true << true;
  QTest::newRow("directory the writer may not write") << "f.txt" << false << 0755 << true << true;
}

void tst_writecrash::killedWriteLeavesOldOrNewContent() {
  QFETCH(QString, name);
  QFETCH(bool, secondLink);
  QFETCH(int, dirMode);
  QFETCH(bool, asNobody);
  QFETCH(bool, inPlace);
  if (asNobody && (::geteuid() != 0 || m_setpriv.isEmpty()))
    QSKIP("writing as another user needs root and setpriv");
  const QByteArray old(4000, 'o');
  const QByteArray text(1000, 'n');

  const t_site plain = prepare(0, name, secondLink, dirMode, asNobody);
  QVERIFY(!plain.file.isEmpty());
  const QList<t_call> calls = writeCalls(plain, text);
  if (!m_cannotAttach.isEmpty()) QSKIP(qPrintable("strace cannot attach here: " + m_cannotAttach));
  QVERIFY(!calls.isEmpty());
  QCOMPARE(readFile(plain.file), text);
  QVERIFY(backups(plain).isEmpty());
  QCOMPARE(strays(plain), QStringList());

  // A few writers at a time, each on a site of its own.
  const int together = qBound(1, QThread::idealThreadCount(), 4);
  for (qsizetype first = 0; first < calls.size(); first += together) {
    const qsizetype last = qMin(calls.size(), first + together);
    QList<t_site> sites;
    QList<struct stat> before;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (qsizetype i = first; i < last; ++i) {
      const t_call& call = calls.at(i);
      sites.append(prepare(int(i - first) + 1, name, secondLink, dirMode, asNobody));
      QVERIFY(!sites.last().file.isEmpty());
      before.append(statOf(sites.last().file));
      writers.push_back(startWriter(sites.last(),
                                    {"-f", "-o", "/dev/null", "-e", "trace=" + call.name,
                                     "-e", "inject=" + call.name + ":signal=SIGKILL:when=" + QString::number(call.ordinal)},
                                    text));
    }
    for (auto& w : writers) w->waitForFinished(-1);
    finishTracers();

    for (qsizetype k = 0; k < sites.size(); ++k) {
      const t_site& site = sites.at(k);
      const QString at = calls.at(first + k).name + ':' + QString::number(calls.at(first + k).ordinal);
      QVERIFY2(killed(*writers.at(size_t(k))), qPrintable(at + " was not killed"));
      const QByteArray content = readFile(site.file);
      const QStringList copies = backups(site);
      for (const QString& copy : copies) QVERIFY2(readFile(copy) == old, qPrintable(at + ": " + copy));
      QVERIFY2(content == old || content == text || !copies.isEmpty(), qPrintable(at));
      const struct stat after = statOf(site.file);
      QVERIFY2(after.st_mode == before.at(k).st_mode && after.st_uid == before.at(k).st_uid &&
                   after.st_gid == before.at(k).st_gid && after.st_nlink == before.at(k).st_nlink,
               qPrintable(at));
      if (inPlace) QVERIFY2(after.st_ino == before.at(k).st_ino, qPrintable(at));
      if (secondLink) QVERIFY2(readFile(site.dir + "/link") == content, qPrintable(at));

      // The next write clears up after the killed one.
      if (content == text && copies.isEmpty() && strays(site).isEmpty()) continue;
      const std::unique_ptr<QProcess> next = runWriter(site, {}, "recovered\n");
      QVERIFY2(next->exitStatus() == QProcess::NormalExit && next->exitCode() == 0,
               qPrintable(at + ": " + next->readAllStandardError()));
      QVERIFY2(readFile(site.file) == "recovered\n", qPrintable(at));
      QVERIFY2(strays(site).isEmpty(), qPrintable(at + ": " + strays(site).join(' ')));
      QVERIFY2(backups(site) == copies, qPrintable(at));
    }
  }
}

void tst_writecrash::onlyDeadWritersTemporariesAreRemoved() {
  // A writer killed with its temporary file written shows the name ours have.
  t_site site = prepare(0, QStringLiteral("f.txt"), false, 0755, false);
  const QList<t_call> calls = writeCalls(site, "first\n");
  if (!m_cannotAttach.isEmpty()) QSKIP(qPrintable("strace cannot attach here: " + m_cannotAttach));
  qsizetype sync = -1;
  for (qsizetype i = 0; i < calls.size() && sync < 0; ++i)
    if (calls.at(i).name == QLatin1String("fdatasync")) sync = i;
  QVERIFY(sync >= 0);
  site = prepare(0, QStringLiteral("f.txt"), false, 0755, false);
  const std::unique_ptr<QProcess> crashed = runWriter(
      site, {"-f", "-o", "/dev/null", "-e", "inject=fdatasync:signal=SIGKILL:when=" + QString::number(calls.at(sync).ordinal)},
      "second\n");
  QVERIFY(killed(*crashed));
  const QStringList left = strays(site);
  QCOMPARE(left.size(), 1);
  static const QRegularExpression ours(QStringLiteral("^\\.f\\.txt\\.menu-tmp-([0-9a-f]{8})-(\\d+)-[A-Za-z0-9]{6}$"));
  const QRegularExpressionMatch m = ours.match(left.first());
  QVERIFY2(m.hasMatch(), qPrintable(left.first()));
  const QString host = m.captured(1);
  const QString dead = m.captured(2);
  QCOMPARE(readFile(site.file), QByteArray(4000, 'o'));

  // Beside it: a live writer's file (this test's own process), another
  // host's, another user's, and one of another target.
  const QString live = ".f.txt.menu-tmp-" + host + '-' + QString::number(::getpid()) + "-aaaaaa";
  const QString otherHost = ".f.txt.menu-tmp-00000000-" + dead + "-bbbbbb";
  const QString otherUser = ".f.txt.menu-tmp-" + host + '-' + dead + "-cccccc";
  const QString otherTarget = ".g.txt.menu-tmp-" + host + '-' + dead + "-dddddd";
  QStringList kept{live, otherHost, otherTarget};
  for (const QString& n : kept) writeFile(site.dir + '/' + n, "partial");
  if (::geteuid() == 0) {
    writeFile(site.dir + '/' + otherUser, "partial");
    QCOMPARE(::chown(QFile::encodeName(site.dir + '/' + otherUser).constData(), kNobody, kNobody), 0);
    kept.append(otherUser);
  }
  const std::unique_ptr<QProcess> next = runWriter(site, {}, "third\n");
  QCOMPARE(next->exitCode(), 0);
  QCOMPARE(readFile(site.file), QByteArray("third\n"));
  kept.sort();
  QStringList now = strays(site);
  now.sort();
  QCOMPARE(now, kept);
}

void tst_writecrash::concurrentWritesInPlaceLeaveOneWholeContent() {
  // A second link: both writers write in place.
  const t_site site = prepare(0, QStringLiteral("f.txt"), true, 0755, false);
  QVERIFY(!site.file.isEmpty());
  const QByteArray longer(20034, 'l');
  const QByteArray shorter(49, 's');
  // The first writer is held a while before it cuts the file to the new
  // length, its content written over the old one; the second writes then.
  const std::unique_ptr<QProcess> first = startWriter(
      site, {"-f", "-o", "/dev/null", "-e", "trace=ftruncate", "-e", "inject=ftruncate:delay_enter=3000000"},
      longer);
  if (!m_cannotAttach.isEmpty()) QSKIP(qPrintable("strace cannot attach here: " + m_cannotAttach));
  QTRY_VERIFY_WITH_TIMEOUT(readFile(site.file) == longer || first->state() == QProcess::NotRunning,
                           testtime::ms(60000));
  const std::unique_ptr<QProcess> second = startWriter(site, {}, shorter);
  QVERIFY(second->waitForFinished(testtime::ms(120000)));
  QVERIFY(first->waitForFinished(testtime::ms(120000)));
  finishTracers();
  QVERIFY2(exitedWith(*first, 0), first->readAllStandardError().constData());
  QVERIFY2(exitedWith(*second, 0), second->readAllStandardError().constData());
  // The second waited for the first and wrote after it.
  QCOMPARE(readFile(site.file), shorter);
  QCOMPARE(readFile(site.dir + "/link"), shorter);
  QVERIFY(backups(site).isEmpty());
  QCOMPARE(strays(site), QStringList());
}

void tst_writecrash::backupIsReadableAsTheFileIs_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("acl");         // setfacl entries of the file
  QTest::addColumn<QString>("defaultAcl");  // setfacl entries of the directory's default ACL
  QTest::addColumn<int>("owner");           // the file's owner and group, -1: the writer's
  QTest::newRow("shared with one user") << 0600 << "u:4321:rw" << "" << -1;
  QTest::newRow("denied to one user") << 0644 << "u:nobody:---" << "" << -1;
  QTest::newRow("shared with a group") << 0640 << "g:4321:r,m::r" << "" << -1;
  QTest::newRow("no ACL, the directory's default one") << 0640 << "" << "u:4321:rw" << -1;
  QTest::newRow("another user's file, saved by root") << 0640 << "" << "" << 4321;
  QTest::newRow("another user's file with an ACL, saved by root") << 0600 << "u:4322:r" << "" << 4321;
}

void tst_writecrash::backupIsReadableAsTheFileIs() {
  QFETCH(int, mode);
  QFETCH(QString, acl);
  QFETCH(QString, defaultAcl);
  QFETCH(int, owner);
  if (owner >= 0 && ::geteuid() != 0) QSKIP("giving the file another owner needs root");
  const QString setfacl = QStandardPaths::findExecutable(QStringLiteral("setfacl"));
  const QString getfacl = QStandardPaths::findExecutable(QStringLiteral("getfacl"));
  if (setfacl.isEmpty() || getfacl.isEmpty()) QSKIP("no setfacl and getfacl (package acl)");
  // A second link: written in place, the old content kept in a backup,
  // which the writer killed before it cut the file to its length leaves.
  const t_site site = prepare(0, QStringLiteral("f.txt"), true, 0755, false);
  QVERIFY(!site.file.isEmpty());
  const QByteArray native = QFile::encodeName(site.file);
  QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
  if (owner >= 0) QCOMPARE(::chown(native.constData(), uid_t(owner), gid_t(owner)), 0);
  if (!acl.isEmpty() && testutil::toolOutput(setfacl, {"-m", acl, site.file}).isNull())
    QSKIP("the temporary directory's file system refuses ACLs");
  if (!defaultAcl.isEmpty() && testutil::toolOutput(setfacl, {"-d", "-m", defaultAcl, site.dir}).isNull())
    QSKIP("the temporary directory's file system refuses ACLs");
  const QByteArray access = testutil::toolOutput(getfacl, {"-c", site.file});
  QVERIFY(!access.isNull());
  const struct stat file = statOf(site.file);

  const std::unique_ptr<QProcess> w = runWriter(site, killAtFirst("ftruncate"), QByteArray(1000, 'n'));
  if (!m_cannotAttach.isEmpty()) QSKIP(qPrintable("strace cannot attach here: " + m_cannotAttach));
  QVERIFY(killed(*w));
  const QStringList copies = backups(site);
  QCOMPARE(copies.size(), 1);
  QCOMPARE(readFile(copies.first()), QByteArray(4000, 'o'));
  QCOMPARE(testutil::toolOutput(getfacl, {"-c", copies.first()}), access);
  const struct stat copy = statOf(copies.first());
  QCOMPARE(copy.st_uid, file.st_uid);
  QCOMPARE(copy.st_gid, file.st_gid);
  QCOMPARE(copy.st_mode & 07777, file.st_mode & 0666);
}

void tst_writecrash::backupsOfLongPathsKeepTheirFileNames() {
  // Files in a directory the writer may not write: their backups go to the
  // writer's own backup directory, named after their paths, which are too
  // long for one name.
  const bool asNobody = ::geteuid() == 0;
  if (asNobody && m_setpriv.isEmpty()) QSKIP("writing as another user needs setpriv");
  m_asNobody = asNobody;
  const QString component = QStringLiteral("level_") + QString(54, QLatin1Char('x'));
  const QString base = m_tmp->filePath(QStringLiteral("long"));
  const QString dir = base + "/d/" + QStringList(4, component).join('/');
  const QString state = base + "/state";
  QVERIFY(QDir().mkpath(dir));
  QVERIFY(QDir().mkpath(state));
  if (asNobody) QCOMPARE(::chown(QFile::encodeName(state).constData(), kNobody, kNobody), 0);
  const QByteArray old(4000, 'o');
  const QStringList names{"ALPHA.INP", "BRAVO.INP"};
  for (const QString& name : names) {
    writeFile(dir + '/' + name, old);
    QCOMPARE(::chmod(QFile::encodeName(dir + '/' + name).constData(), asNobody ? 0666 : 0644), 0);
  }
  if (!asNobody) QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
  for (const QString& name : names) {
    const std::unique_ptr<QProcess> w =
        runWriter({dir, dir + '/' + name, state}, killAtFirst("ftruncate"), QByteArray(1000, 'n'));
    if (!m_cannotAttach.isEmpty()) QSKIP(qPrintable("strace cannot attach here: " + m_cannotAttach));
    QVERIFY(killed(*w));
  }
  ::chmod(QFile::encodeName(dir).constData(), 0755);

  const QDir backupDir(state + "/menu/backup");
  const QStringList left = backupDir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
  QCOMPARE(left.size(), names.size());
  // The file's name and the directory it is in end each name.
  for (const QString& name : names) {
    QStringList own;
    for (const QString& backup : left) {
      QVERIFY2(QFile::encodeName(backup).size() <= NAME_MAX, qPrintable(backup));
      const QString stem = backup.left(backup.indexOf(QLatin1String(".menu-bak-")));
      if (stem.endsWith("%2F" + component + "%2F" + name)) own.append(backup);
    }
    QVERIFY2(own.size() == 1, qPrintable(name + ": " + left.join(' ')));
    QCOMPARE(readFile(backupDir.filePath(own.first())), old);
  }
}

void tst_writecrash::failedCloseAfterTheWrite_data() {
  QTest::addColumn<bool>("synced");
  QTest::addColumn<bool>("written");
  // A failure that close() reports comes after fdatasync; where the file
  // system cannot sync, it is the only report of the write.
  QTest::newRow("after a sync: written") << true << true;
  QTest::newRow("without a sync: the old content back") << false << false;
}

void tst_writecrash::failedCloseAfterTheWrite() {
  QFETCH(bool, synced);
  QFETCH(bool, written);
  const QByteArray old(4000, 'o');
  const QByteArray text(1000, 'n');
  // The close of the file written in place: the first close of its
  // descriptor after it was opened for the write.
  const t_site plain = prepare(0, QStringLiteral("f.txt"), true, 0755, false);
  QVERIFY(!plain.file.isEmpty());
  const QList<t_call> calls = writeCalls(plain, text);
  if (!m_cannotAttach.isEmpty()) QSKIP(qPrintable("strace cannot attach here: " + m_cannotAttach));
  static const QRegularExpression opened(QStringLiteral("O_RDWR.*\\) = (\\d+)$"));
  QString descriptor;
  int close = 0;
  for (const t_call& call : calls) {
    if (descriptor.isEmpty() && call.name == QLatin1String("openat") &&
        call.line.contains('"' + plain.file + '"')) {
      const QRegularExpressionMatch m = opened.match(call.line);
      if (m.hasMatch()) descriptor = m.captured(1);
    } else if (!descriptor.isEmpty() && call.name == QLatin1String("close") &&
               call.line.contains("close(" + descriptor + ')')) {
      close = call.ordinal;
      break;
    }
  }
  QVERIFY(close > 0);

  const t_site site = prepare(1, QStringLiteral("f.txt"), true, 0755, false);
  QVERIFY(!site.file.isEmpty());
  QStringList strace{"-f", "-o", "/dev/null", "-e", "trace=close,fdatasync", "-e",
                     "inject=close:error=EIO:when=" + QString::number(close)};
  if (!synced) strace << "-e" << "inject=fdatasync:error=EINVAL";
  const std::unique_ptr<QProcess> w = runWriter(site, strace, text);
  const QByteArray err = w->readAllStandardError();
  QVERIFY2(exitedWith(*w, written ? 0 : 1), err.constData());
  if (!written)
    QVERIFY2(err.contains(QFile::encodeName("Cannot write into file " + site.file + ": " + qt_error_string(EIO))),
             err.constData());
  QCOMPARE(readFile(site.file), written ? text : old);
  QCOMPARE(readFile(site.dir + "/link"), written ? text : old);
  QVERIFY(backups(site).isEmpty());
  QCOMPARE(strays(site), QStringList());
}

void tst_writecrash::copyIsNeverReadableBeyondItsMode_data() {
  QTest::addColumn<bool>("targetExists");
  QTest::newRow("new target") << false;
  QTest::newRow("private target") << true;
}

void tst_writecrash::copyIsNeverReadableBeyondItsMode() {
  QFETCH(bool, targetExists);
  // A private file copied (a backup ".old" of it, say), killed at each
  // call: the copy and every file beside it are readable by the owner
  // alone the whole time, not just in the end.
  const mode_t privateMode = 0600;
  // What the umask leaves a new file by default: readable by all.
  struct t_umask {
    mode_t before = ::umask(022);
    ~t_umask() { ::umask(before); }
  } defaultUmask;
  auto prepareCopy = [&](int number) {
    t_site site = prepare(number, QStringLiteral("private.txt"), false, 0755, false);
    if (site.file.isEmpty()) return site;
    ::chmod(QFile::encodeName(site.file).constData(), targetExists ? 0644 : privateMode);
    if (targetExists) {
      writeFile(site.dir + "/copy.old", "earlier\n");
      ::chmod(QFile::encodeName(site.dir + "/copy.old").constData(), privateMode);
    }
    return site;
  };
  auto copyArgs = [](const t_site& site) { return QStringList{"-c", site.file, site.dir + "/copy.old"}; };
  const t_site plain = prepareCopy(0);
  QVERIFY(!plain.file.isEmpty());
  const QList<t_call> calls = writeCalls(plain, copyArgs(plain));
  if (!m_cannotAttach.isEmpty()) QSKIP(qPrintable("strace cannot attach here: " + m_cannotAttach));
  QVERIFY(!calls.isEmpty());
  QCOMPARE(statOf(plain.dir + "/copy.old").st_mode & 07777, privateMode);
  for (const t_call& call : calls) {
    const t_site site = prepareCopy(1);
    QVERIFY(!site.file.isEmpty());
    const std::unique_ptr<QProcess> w = runWriter(
        site,
        {"-f", "-o", "/dev/null", "-e", "trace=" + call.name, "-e",
         "inject=" + call.name + ":signal=SIGKILL:when=" + QString::number(call.ordinal)},
        copyArgs(site));
    const QString at = call.name + ':' + QString::number(call.ordinal);
    QVERIFY2(killed(*w), qPrintable(at + " was not killed"));
    for (const QString& e : QDir(site.dir).entryList(QDir::Files | QDir::Hidden)) {
      if (e == QLatin1String("private.txt") && targetExists) continue;
      const mode_t mode = statOf(site.dir + '/' + e).st_mode & 07777;
      QVERIFY2((mode & ~privateMode) == 0, qPrintable(at + ": " + e + " has mode " + QString::number(mode, 8)));
    }
  }
}

void tst_writecrash::backupOfAnotherGroupsFileGivesNoGroupMore() {
  if (::geteuid() != 0 || m_setpriv.isEmpty())
    QSKIP("needs root and setpriv for the file's owner and writer");
  // Another user's file that denies its own group what it lets the others
  // do, in a directory everybody may write, saved by a user outside that
  // group: in place, beside a backup of the writer's group.
  const t_site site = prepare(0, QStringLiteral("F.INP"), false, 0777, true);
  QVERIFY(!site.file.isEmpty());
  const QByteArray native = QFile::encodeName(site.file);
  QCOMPARE(::chown(native.constData(), 4321, 4400), 0);
  QCOMPARE(::chmod(native.constData(), 0606), 0);
  const std::unique_ptr<QProcess> w =
      runWriter(site, killAtFirst("ftruncate"), QByteArray(1000, 'n'));
  if (!m_cannotAttach.isEmpty()) QSKIP(qPrintable("strace cannot attach here: " + m_cannotAttach));
  QVERIFY(killed(*w));
  const QStringList copies = backups(site);
  QCOMPARE(copies.size(), 1);
  QCOMPARE(readFile(copies.first()), QByteArray(4000, 'o'));
  const struct stat copy = statOf(copies.first());
  QVERIFY(copy.st_gid != 4400);
  // A member of the file's group, denied by it, is among the others here.
  QCOMPARE(copy.st_mode & 07777, mode_t(0600));
}

void tst_writecrash::ownNameSwappedForALinkMidWriteLeadsNowhere_data() {
  QTest::addColumn<int>("when");  // the status call held for the swap
  QTest::newRow("after the first look") << 1;
  QTest::newRow("after the second look") << 2;
}

void tst_writecrash::ownNameSwappedForALinkMidWriteLeadsNowhere() {
  QFETCH(int, when);
  if (::geteuid() != 0) QSKIP("needs root to make another user's link");
  // A counter in a directory of a group, and another member's link to this
  // user's private file ready beside it, swapped in while the writer is
  // held just after it looked at the counter.
  const t_site site = prepare(0, QStringLiteral("RACE.J"), false, 02775, false);
  QVERIFY(!site.file.isEmpty());
  const QString victim = m_tmp->filePath(QStringLiteral("victim"));
  writeFile(victim, "private\n");
  QCOMPARE(::chmod(QFile::encodeName(victim).constData(), 0600), 0);
  const QByteArray planted = QFile::encodeName(site.dir + "/RACE.Jx");
  QCOMPARE(::symlink(QFile::encodeName(victim).constData(), planted.constData()), 0);
  QCOMPARE(::lchown(planted.constData(), 4322, gid_t(-1)), 0);
  const QString log = m_tmp->filePath(QStringLiteral("held.log"));
  const QString delayUs = QString::number(qint64(testtime::ms(2000)) * 1000);
  const QStringList held{
      "-f",
      "-o",
      log,
      "-e",
      "trace=newfstatat",
      "-e",
      "inject=newfstatat:delay_exit=" + delayUs + ":when=" + QString::number(when)};
  const std::unique_ptr<QProcess> w = startWriter(
      site, held, QStringList{"-o", site.file, "   4     NEXT OUTPUT-FILE EXTENSION\n"});
  if (!m_cannotAttach.isEmpty()) QSKIP(qPrintable("strace cannot attach here: " + m_cannotAttach));
  while (!readFile(log).contains("(DELAYED)") && w->state() != QProcess::NotRunning)
    QThread::msleep(2);
  QVERIFY2(readFile(log).contains("(DELAYED)"), "the writer was not held");
  QCOMPARE(::renameat2(AT_FDCWD, QFile::encodeName(site.file).constData(), AT_FDCWD,
                       planted.constData(), RENAME_EXCHANGE),
           0);
  w->waitForFinished(-1);
  finishTracers();
  QCOMPARE(readFile(victim), QByteArray("private\n"));
  QCOMPARE(statOf(victim).st_mode & 07777, mode_t(0600));
}

QTEST_GUILESS_MAIN(tst_writecrash)
#include "tst_writecrash.moc"
