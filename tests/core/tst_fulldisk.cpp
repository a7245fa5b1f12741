// Writes onto a full disk: a small tmpfs filled page by page until nothing
// more fits, so every write that needs space fails. The old file stays, no
// temporary file is left behind, and the caller is told: output files, an
// input file saved onto itself, the output-file counter and lock files.
// Mounting needs root; the tests skip themselves otherwise.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "core/fileaccess/lockfile.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "testutil.h"

using testutil::readFile;
using testutil::runMenu;
using testutil::writeFile;

class tst_fulldisk : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void writeOntoAFullDiskKeepsTheOldFile_data();
  void writeOntoAFullDiskKeepsTheOldFile();
  void failedFlushIsTriedAgainAsTheFirst();
  void inputSavedOntoItselfIsKept();
  void conversionOntoItselfExitsOneAndKeepsTheFile();
  void counterIsKeptAndNoNumberIsTaken();
  void lockFileWhoseWriteFailedIsRemoved();

 private:
  // Fills the file system with one-page files until a page no longer fits.
  void fill();
  // Frees that many pages again.
  void freePages(int pages);
  QString disk(const QString& name) const { return m_mount + '/' + name; }
  // What the tests left on the small disk, the filling aside.
  QStringList entries() const {
    QStringList e = QDir(m_mount).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    e.removeAll(QStringLiteral("fill"));
    return e;
  }

  std::unique_ptr<QTemporaryDir> m_base;
  QString m_mount;
  bool m_mounted = false;
  int m_fillers = 0;
};

void tst_fulldisk::init() {
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  g_initmenu.remoteMode = false;
  g_lockFiles.clear();
  if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
  m_base = std::make_unique<QTemporaryDir>();
  QVERIFY(m_base->isValid());
  m_mount = m_base->filePath(QStringLiteral("disk"));
  QVERIFY(QDir().mkdir(m_mount));
  if (::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", 0, "size=64k") != 0)
    QSKIP(qPrintable(QStringLiteral("mount refused: ") + qt_error_string(errno)));
  m_mounted = true;
  m_fillers = 0;
  QVERIFY(QDir().mkdir(disk("fill")));
}

void tst_fulldisk::cleanup() {
  if (m_mounted) ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
  m_mounted = false;
  g_initmenu.clearMenuFiles();
  m_base.reset();
}

void tst_fulldisk::fill() {
  const QByteArray page(4096, 'f');
  for (;;) {
    const QByteArray name = QFile::encodeName(disk("fill/" + QString::number(m_fillers)));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    const ssize_t n = ::write(fd, page.constData(), size_t(page.size()));
    ::close(fd);
    if (n != page.size()) {
      ::unlink(name.constData());
      break;
    }
    ++m_fillers;
  }
  QVERIFY(m_fillers > 0);
}

void tst_fulldisk::freePages(int pages) {
  for (int i = 0; i < pages; ++i) {
    QVERIFY(m_fillers > 0);
    QVERIFY(QFile::remove(disk("fill/" + QString::number(--m_fillers))));
  }
}

void tst_fulldisk::writeOntoAFullDiskKeepsTheOldFile_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("append");
  QTest::addColumn<QByteArray>("old");  // empty: no file before
  QTest::addColumn<bool>("linked");     // a second name: written in place
  // More than the one page the old file has, so the write needs space.
  QTest::newRow("replace") << "out.txt" << false << QByteArray("old content\n") << false;
  QTest::newRow("replace in place") << "out.txt" << false << QByteArray("old content\n") << true;
  QTest::newRow("append") << "log.txt" << true << QByteArray("first line\n") << false;
  QTest::newRow("new name") << "new.txt" << false << QByteArray() << false;
}

void tst_fulldisk::writeOntoAFullDiskKeepsTheOldFile() {
  QFETCH(QString, name);
  QFETCH(bool, append);
  QFETCH(QByteArray, old);
  QFETCH(bool, linked);
  const QString file = disk(name);
  if (!old.isEmpty()) writeFile(file, old);
  if (linked)
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(disk("other")).constData()), 0);
  fill();

  t_warningCapture log;
  r_file out(file);
  QVERIFY(out.open(append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly));
  out << QString(10000, QLatin1Char('x'));
  QVERIFY(!out.close());
  QCOMPARE(log.lines(), QStringList{"Cannot write into file " + file + ": " + qt_error_string(ENOSPC)});
  if (old.isEmpty()) {
    QVERIFY(entries().isEmpty());
  } else {
    QCOMPARE(readFile(file), old);
    const QStringList names = linked ? QStringList{"other", name} : QStringList{name};
    QCOMPARE(entries(), names);
    if (linked) QCOMPARE(readFile(disk("other")), old);
  }
}

void tst_fulldisk::failedFlushIsTriedAgainAsTheFirst() {
  const QString file = disk("again.txt");
  writeFile(file, "old\n");
  fill();
  const QByteArray payload(6000, 'p');
  r_file out(file);
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.writeBlock(payload);
  QTest::ignoreMessage(QtWarningMsg,
                       qPrintable("Cannot write into file " + file + ": " + qt_error_string(ENOSPC)));
  QVERIFY(!out.flush(true));
  QCOMPARE(out.data(), payload);
  freePages(4);
  // Still the first write of the object: the file is replaced, once.
  QVERIFY(out.flush(true));
  QCOMPARE(readFile(file), payload);
  QCOMPARE(entries(), QStringList{"again.txt"});
}

void tst_fulldisk::inputSavedOntoItselfIsKept() {
  const QString file = disk("PROG.INP");
  const QByteArray original = "TITLE 1  \"" + QByteArray(3000, 't') + "\"\n  ## widget = lineedit\n\n"
                              "NOTE 1  \"" + QByteArray(3000, 'n') + "\"\n  ## widget = lineedit\n";
  writeFile(file, original);
  t_inpfile f(file);
  QCOMPARE(f.state, t_inpfile::Read);
  fill();
  QTest::ignoreMessage(QtWarningMsg,
                       qPrintable("Cannot write into file " + file + ": " + qt_error_string(ENOSPC)));
  QVERIFY(!f.save(file));
  QCOMPARE(readFile(file), original);
  QCOMPARE(entries(), QStringList{"PROG.INP"});
}

void tst_fulldisk::conversionOntoItselfExitsOneAndKeepsTheFile() {
  const QString d = m_base->path();
  const QString file = disk("A.INP");
  const QByteArray original = "NAME 1  \"" + QByteArray(5000, 'v') + "\"\n  ## widget = lineedit\n";
  writeFile(file, original);
  writeFile(d + "/MENU.INP", "PTH_INP 1  \"\"\n");
  writeFile(d + "/MODE.INP", "INP_FILE_NAME 1 \"" + file.toLatin1() + "\"\n\nOUT_FILE_NAME 1 \"" +
                                 file.toLatin1() + "\"\n");
  fill();
  const auto r = runMenu({d + "/MENU.INP", d + "/MODE.INP"});
  QVERIFY2(r.exitCode == 1, r.err.constData());
  QVERIFY2(r.err.contains("Cannot write into file " + file.toLatin1() + ": " +
                          qt_error_string(ENOSPC).toLatin1()),
           r.err.constData());
  QCOMPARE(readFile(file), original);
  QCOMPARE(entries(), QStringList{"A.INP"});
}

void tst_fulldisk::counterIsKeptAndNoNumberIsTaken() {
  const QString d = m_base->path();
  writeFile(d + "/MENU.INP", "DIR_OUT 1 \"OUT\"\n\nMAXJOBNUM 1 \"99\"\n");
  QCOMPARE(g_initmenu.init(d + "/MENU.INP"), 0);
  g_initmenu.activeCampaign = m_mount;
  t_inpfile::counterLockTries = 3;
  QVERIFY(QDir().mkdir(disk("OUT")));
  const QString counter = disk("OUT/PROG.J");
  const QByteArray stored = "   5     NEXT OUTPUT-FILE EXTENSION\n";
  writeFile(counter, stored);
  writeFile(d + "/PROG.INP", "A 0\n");
  t_inpfile f(d + "/PROG.INP");

  // One page left: the lock file takes it, the new counter finds none.
  fill();
  freePages(1);
  t_warningCapture log;
  QCOMPARE(f.outputFileName(true), m_mount + "/OUT/PROG.XXX");
  QVERIFY(f.outputNameFailed);
  QCOMPARE(log.lines(), QStringList{"Cannot write into file " + counter + ": " + qt_error_string(ENOSPC)});
  QCOMPARE(readFile(counter), stored);
  QVERIFY(!QFile::exists(counter + "_lk"));
  QVERIFY(g_lockFiles.isEmpty());
  QCOMPARE(QDir(disk("OUT")).entryList(QDir::Files | QDir::Hidden), QStringList{"PROG.J"});

  // With room again the number that was not taken comes next.
  freePages(2);
  QCOMPARE(f.outputFileName(true), m_mount + "/OUT/PROG.L05");
  QCOMPARE(readFile(counter), QByteArray("   6     NEXT OUTPUT-FILE EXTENSION\n"));
}

void tst_fulldisk::lockFileWhoseWriteFailedIsRemoved() {
  const QString name = disk("CAMPAIGN.LST");
  fill();
  t_warningCapture log;
  QVERIFY(!lockFile(name, 3, 0));
  // One report of the write, then the lock's own message.
  QCOMPARE(log.lines(), (QStringList{"Cannot write into file " + name + "_lk: " + qt_error_string(ENOSPC),
                                   "lockFile: file\n" + name + "\ncannot be locked"}));
  QVERIFY(!QFile::exists(name + "_lk"));
  QVERIFY(g_lockFiles.isEmpty());

  // Nothing stands in the way of the next run once there is room.
  freePages(1);
  QVERIFY(lockFile(name, 1, 0));
  QVERIFY(unlockFile(name));
}

QTEST_GUILESS_MAIN(tst_fulldisk)
#include "tst_fulldisk.moc"
