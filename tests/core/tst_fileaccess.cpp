// Local file access: whole-file reads and writes through r_file, atomic
// replacement against plain appends and in-place writes (links, other
// owners, directories nobody may write; one writer in place at a time, the
// backup directory), Latin-1 bytes, write failures and what is not a
// regular file, ACLs and extended attributes, mounted files, the longest
// names, and directories (listings, recursive copy and removal without
// following links).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "core/fileaccess/localfile.h"
#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/utils.h"
#include "testutil.h"

using testutil::readFile;
using testutil::writeFile;

namespace {

QString linkText(const QString& path) { return QFileInfo(path).symLinkTarget(); }

bool makeLink(const QString& target, const QString& link) {
  return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

QString rawLinkText(const QString& link) {
  QByteArray buf(4096, '\0');
  const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buf.data(), buf.size() - 1);
  return n < 0 ? QString() : QFile::decodeName(buf.left(n));
}

QByteArray latin1Bytes() {
  // Every byte but line ends and NUL, spread over a few lines.
  QByteArray bytes;
  for (int c = 1; c < 256; ++c) {
    if (c == '\n' || c == '\r') continue;
    bytes.append(char(c));
    if (c % 64 == 0) bytes.append('\n');
  }
  bytes.append('\n');
  return bytes;
}

struct stat statOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) st.st_mode = 0;
  return st;
}

// Unblocks a reader or writer stuck in opening a FIFO, unless the test said
// it is done first: without it a FIFO opened the blocking way would hang the
// test instead of failing it.
class t_fifoUnblocker {
 public:
  explicit t_fifoUnblocker(const QString& fifo) : m_fifo(QFile::encodeName(fifo)) {
    m_thread = std::thread([this] {
      for (int i = 0; i < 500 && !m_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (m_done) return;
      // Both a reader and a writer, so either side's open returns; held a
      // moment, so a writer does not write into a pipe nobody reads.
      const int fd = ::open(m_fifo.constData(), O_RDWR | O_NONBLOCK);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (fd >= 0) ::close(fd);
    });
  }
  ~t_fifoUnblocker() {
    m_done = true;
    m_thread.join();
  }

 private:
  QByteArray m_fifo;
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

}  // namespace

class tst_fileaccess : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();

  void readLineGivesLinesWithoutLineEnds_data();
  void readLineGivesLinesWithoutLineEnds();
  void latin1BytesRoundTripByteForByte();
  void readsIntegersFromTheBuffer();
  void openForReadingFailsOnWhatCannotBeRead();
  void openingTwiceReadsTheFileOnce();
  void openForWritingTouchesNoFileUntilClose();
  void readOnlyCloseWritesNothing();
  void repeatedFlushReplacesOrAppends_data();
  void repeatedFlushReplacesOrAppends();
  void replacingIsAtomic();
  void replacingKeepsPermissionsAndLinks();
  void linksAtOwnNamesAreFollowedOnlyWhenTrusted_data();
  void linksAtOwnNamesAreFollowedOnlyWhenTrusted();
  void appendModeExtendsTheSameFile();
  void failedWriteIsReportedAndKeepsTheBuffer_data();
  void failedWriteIsReportedAndKeepsTheBuffer();
  void failedFlushLeavesTheObjectAsItWas();
  void onlyRegularFilesAreReadOrWritten_data();
  void onlyRegularFilesAreReadOrWritten();
  void hardLinkedFileIsWrittenInPlace();
  void writeInPlaceWaitsForAnotherOneAWhileOnly();
  void unusableBackupDirectoryIsNamed_data();
  void unusableBackupDirectoryIsNamed();
  void unprivilegedWritesKeepOwnerAndPlace_data();
  void unprivilegedWritesKeepOwnerAndPlace();
  void replacingKeepsAclsAndAttributes_data();
  void replacingKeepsAclsAndAttributes();
  void mountedFileIsWrittenInPlace();
  void longestNamesAreWritten_data();
  void longestNamesAreWritten();
  void copyOntoAFileKeepsItsMode();
  void copyTakesTheModeOfALatin1Name();
  void appendFileFollowsTheNameToANewFile_data();
  void appendFileFollowsTheNameToANewFile();
  void appendFileAtAnotherUsersLinkIsRefused();
  void ownLinkIntoAMissingDirectoryStaysALink();
  void nameWithANulByteIsRefused_data();
  void nameWithANulByteIsRefused();
  void fileQueries();

  void dirNameTakesEitherSeparator_data();
  void dirNameTakesEitherSeparator();
  void dirExistenceAndCreation();
  void entryListFiltersNamesAndKinds_data();
  void entryListFiltersNamesAndKinds();

  void removeDirRecursivelyLeavesLinkTargetsAlone();
  void removeDirRecursivelyOnOtherPaths();
  void copyDirRecursivelyCopiesLinksAsLinks();
  void copyDirRecursivelyFailures();
  void remoteModeHasNoRecursiveOperations();

 private:
  // A fresh directory for every test function.
  std::unique_ptr<QTemporaryDir> m_tmp;
  QString path(const QString& name) const { return m_tmp->filePath(name); }
};

void tst_fileaccess::init() {
  m_tmp = std::make_unique<QTemporaryDir>();
  QVERIFY(m_tmp->isValid());
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  g_initmenu.remoteMode = false;
}

void tst_fileaccess::readLineGivesLinesWithoutLineEnds_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QStringList>("lines");
  QTest::newRow("line feeds") << QByteArray("a\nb c\n") << QStringList{"a", "b c"};
  QTest::newRow("carriage returns") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
  QTest::newRow("last line open") << QByteArray("a\nlast") << QStringList{"a", "last"};
  QTest::newRow("empty lines") << QByteArray("\n\nx\n") << QStringList{"", "", "x"};
  QTest::newRow("blanks kept") << QByteArray("  a  \n") << QStringList{"  a  "};
  QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void tst_fileaccess::readLineGivesLinesWithoutLineEnds() {
  QFETCH(QByteArray, bytes);
  QFETCH(QStringList, lines);
  writeFile(path("lines.txt"), bytes);
  r_file f(path("lines.txt"));
  QVERIFY(f.open(QIODevice::ReadOnly));
  QStringList got;
  while (!f.atEnd()) got.append(f.readLine());
  QCOMPARE(got, lines);
  QVERIFY(f.close());
}

void tst_fileaccess::latin1BytesRoundTripByteForByte() {
  const QByteArray bytes = latin1Bytes();
  writeFile(path("latin1.txt"), bytes);

  r_file in(path("latin1.txt"));
  QVERIFY(in.open(QIODevice::ReadOnly));
  QCOMPARE(in.data(), bytes);
  QStringList lines;
  while (!in.atEnd()) lines.append(in.readLine());
  QVERIFY(lines.first().contains(QChar(0x01)));
  QVERIFY(lines.last().contains(QChar(0xFF)));
  QVERIFY(lines.join(QString()).contains(QChar(0xE9)));  // e acute, one character

  r_file out(path("copy.txt"));
  out.open(QIODevice::WriteOnly);
  for (const QString& l : lines) out << l << '\n';
  QVERIFY(out.close());
  QCOMPARE(readFile(path("copy.txt")), bytes);

  // A character beyond Latin-1 has no byte of its own: it is written as '?'.
  r_file wide(path("wide.txt"));
  wide.open(QIODevice::WriteOnly);
  wide << QStringView(u"a\u20acb\u0100").toString() << QString() << QString::fromLatin1("\xff");
  QVERIFY(wide.close());
  QCOMPARE(readFile(path("wide.txt")), QByteArray("a?b?\xff"));

  // Raw bytes, NUL and carriage returns included, pass untouched.
  const QByteArray raw("a\0b\r\n\xFF\x80", 8);
  r_file block(path("raw.bin"));
  block.open(QIODevice::WriteOnly);
  block.writeBlock(raw);
  QVERIFY(block.close());
  QCOMPARE(readFile(path("raw.bin")), raw);
}

void tst_fileaccess::readsIntegersFromTheBuffer() {
  writeFile(path("numbers.txt"), "  12\n-3 +4 x 7");
  r_file f(path("numbers.txt"));
  QVERIFY(f.open(QIODevice::ReadOnly));
  int a = -1, b = -1, c = -1, d = -1;
  f >> a >> b >> c >> d;
  QCOMPARE(a, 12);
  QCOMPARE(b, -3);
  QCOMPARE(c, 4);
  QCOMPARE(d, 0);  // not a number

  // Wide numbers: beyond the int range, and beyond any integer (saturated).
  writeFile(path("wide.txt"), "99999999999 -99999999999 123456789012345678901234567890 x");
  r_file w(path("wide.txt"));
  QVERIFY(w.open(QIODevice::ReadOnly));
  qint64 big = 0, negative = 0, huge = 0, none = -1;
  w >> big >> negative >> huge >> none;
  QCOMPARE(big, Q_INT64_C(99999999999));
  QCOMPARE(negative, Q_INT64_C(-99999999999));
  QCOMPARE(huge, std::numeric_limits<qint64>::max());
  QCOMPARE(none, qint64(0));
}

void tst_fileaccess::openForReadingFailsOnWhatCannotBeRead() {
  r_file missing(path("missing.txt"));
  QVERIFY(!missing.open(QIODevice::ReadOnly));
  QCOMPARE(missing.readAll(), r_file::kFailed);

  QVERIFY(QDir().mkpath(path("adir")));
  r_file dir(path("adir"));
  QVERIFY(!dir.open(QIODevice::ReadOnly));
  QCOMPARE(dir.readAll(), r_file::kFailed);

  writeFile(path("there.txt"), "x\n");
  r_file there(path("there.txt"));
  QCOMPARE(there.readAll(), r_file::kDone);
  QCOMPARE(there.data(), QByteArray("x\n"));
}

void tst_fileaccess::openingTwiceReadsTheFileOnce() {
  writeFile(path("twice.txt"), "one\n");
  r_file f(path("twice.txt"));
  QVERIFY(f.open(QIODevice::ReadOnly));
  QVERIFY(f.close());
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.data(), QByteArray("one\n"));
  QCOMPARE(f.readLine(), QStringLiteral("one"));
  QVERIFY(f.atEnd());
}

void tst_fileaccess::openForWritingTouchesNoFileUntilClose() {
  r_file f(path("new.txt"));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f << QStringLiteral("text ") << 42 << '\n';
  QVERIFY(!QFile::exists(path("new.txt")));
  QVERIFY(f.close());
  QCOMPARE(readFile(path("new.txt")), QByteArray("text 42\n"));
}

void tst_fileaccess::readOnlyCloseWritesNothing() {
  writeFile(path("ro.txt"), "keep\n");
  r_file f(path("ro.txt"));
  QVERIFY(f.open(QIODevice::ReadOnly));
  f << "more";
  QVERIFY(f.flush(false));
  QVERIFY(f.close());
  QCOMPARE(readFile(path("ro.txt")), QByteArray("keep\n"));
}

void tst_fileaccess::repeatedFlushReplacesOrAppends_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("append");
  QTest::addColumn<QByteArray>("expected");
  const int w = int(QIODevice::WriteOnly);
  const int a = int(QIODevice::WriteOnly | QIODevice::Append);
  // The file holds "old\n" before; two flushes write "1\n" and "2\n".
  QTest::newRow("write, replace") << w << false << QByteArray("2\n");
  QTest::newRow("write, append") << w << true << QByteArray("1\n2\n");
  QTest::newRow("append mode, replace flag") << a << false << QByteArray("old\n1\n2\n");
  QTest::newRow("append mode, append flag") << a << true << QByteArray("old\n1\n2\n");
}

void tst_fileaccess::repeatedFlushReplacesOrAppends() {
  QFETCH(int, mode);
  QFETCH(bool, append);
  QFETCH(QByteArray, expected);
  writeFile(path("log.txt"), "old\n");
  r_file f(path("log.txt"));
  QVERIFY(f.open(QIODevice::OpenMode(mode)));
  f << "1\n";
  QVERIFY(f.flush(append));
  f << "2\n";
  QVERIFY(f.flush(append));
  QCOMPARE(readFile(path("log.txt")), expected);
}

void tst_fileaccess::replacingIsAtomic() {
  const QByteArray old = "old content that is longer than the new one\n";
  writeFile(path("inp.txt"), old);
  // A reader that opened the file before the write keeps reading a whole
  // file: the new content arrives under the name, not inside the old file.
  QFile earlier(path("inp.txt"));
  QVERIFY(earlier.open(QIODevice::ReadOnly));

  r_file f(path("inp.txt"));
  f.open(QIODevice::WriteOnly);
  f << "new\n";
  QVERIFY(f.close());

  QCOMPARE(readFile(path("inp.txt")), QByteArray("new\n"));
  QCOMPARE(earlier.readAll(), old);
  // Nothing but the file itself is left behind.
  QCOMPARE(QDir(m_tmp->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"inp.txt"});
}

void tst_fileaccess::replacingKeepsPermissionsAndLinks() {
  writeFile(path("script.sh"), "#!/bin/sh\n");
  const QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadGroup | QFile::ExeGroup;
  QVERIFY(QFile::setPermissions(path("script.sh"), perms));
  r_file f(path("script.sh"));
  f.open(QIODevice::WriteOnly);
  f << "#!/bin/sh\nexit 0\n";
  QVERIFY(f.close());
  const QFile::Permissions ownerGroupOther = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                             QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  QCOMPARE(QFileInfo(path("script.sh")).permissions() & ownerGroupOther, perms);

  // Writing through a link writes the linked file and keeps the link.
  writeFile(path("target.txt"), "before\n");
  QVERIFY(makeLink(QStringLiteral("target.txt"), path("link.txt")));
  r_file l(path("link.txt"));
  l.open(QIODevice::WriteOnly);
  l << "after\n";
  QVERIFY(l.close());
  QVERIFY(QFileInfo(path("link.txt")).isSymLink());
  QCOMPARE(readFile(path("target.txt")), QByteArray("after\n"));
}

void tst_fileaccess::linksAtOwnNamesAreFollowedOnlyWhenTrusted_data() {
  QTest::addColumn<QString>("operation");  // read, replace, append or exists
  QTest::addColumn<bool>("ownName");       // a name the program made up
  QTest::addColumn<int>("linkOwner");      // 0: we, 1: the directory's owner, 2: another user
  QTest::addColumn<bool>("targetExists");
  QTest::addColumn<bool>("chained");       // our link leads to the first one
  QTest::addColumn<bool>("followed");

  for (const char* op : {"read", "replace", "append", "exists"}) {
    const QString o = QString::fromLatin1(op);
    // A name the user gave: a link to a shared file is a normal set-up.
    QTest::addRow("%s, named by the user, another user's link", op) << o << false << 2 << true << false << true;
    QTest::addRow("%s, own name, another user's link", op) << o << true << 2 << true << false << false;
    QTest::addRow("%s, own name, another user's link behind ours", op) << o << true << 2 << true << true << false;
    QTest::addRow("%s, own name, our link", op) << o << true << 0 << true << false << true;
    QTest::addRow("%s, own name, the directory owner's link", op) << o << true << 1 << true << false << true;
  }
  for (const char* op : {"replace", "append"}) {
    const QString o = QString::fromLatin1(op);
    QTest::addRow("%s, named by the user, another user's link to a new name", op)
        << o << false << 2 << false << false << true;
    QTest::addRow("%s, own name, another user's link to a new name", op) << o << true << 2 << false << false << false;
    QTest::addRow("%s, own name, our link to a new name", op) << o << true << 0 << false << false << true;
  }
}

void tst_fileaccess::linksAtOwnNamesAreFollowedOnlyWhenTrusted() {
  if (::geteuid() != 0) QSKIP("needs root to make links of other users");
  QFETCH(QString, operation);
  QFETCH(bool, ownName);
  QFETCH(int, linkOwner);
  QFETCH(bool, targetExists);
  QFETCH(bool, chained);
  QFETCH(bool, followed);
  const uid_t dirOwner = 4321;
  const uid_t owners[] = {::geteuid(), dirOwner, 4322};

  // A shared directory: sticky, everybody may write, another user's.
  const QString shared = path("shared");
  QVERIFY(QDir().mkdir(shared));
  QCOMPARE(::chown(QFile::encodeName(shared).constData(), dirOwner, gid_t(-1)), 0);
  QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  const QString target = path("mine.txt");
  if (targetExists) writeFile(target, "mine\n");
  const QString planted = shared + "/PROG.J";
  QVERIFY(makeLink(target, planted));
  QCOMPARE(::lchown(QFile::encodeName(planted).constData(), owners[linkOwner], gid_t(-1)), 0);
  QString name = planted;
  if (chained) {
    // Ours, relative, in the same directory.
    name = shared + "/ALIAS.J";
    QVERIFY(makeLink("PROG.J", name));
  }

  r_file f(name);
  f.setOwnName(ownName);
  f.setReportFailures(false);
  bool ok = false;
  if (operation == "read") {
    ok = f.open(QIODevice::ReadOnly);
    QCOMPARE(f.data(), ok ? QByteArray("mine\n") : QByteArray());
  } else if (operation == "exists") {
    ok = f.exists();
  } else {
    f.open(operation == "append" ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly);
    f << "counter\n";
    ok = f.close();
    const QByteArray before = targetExists ? QByteArray("mine\n") : QByteArray();
    const QByteArray written = operation == "append" ? before + "counter\n" : QByteArray("counter\n");
    if (followed)
      QCOMPARE(readFile(target), written);
    else if (targetExists)
      QCOMPARE(readFile(target), before);
    else
      QVERIFY(!QFileInfo::exists(target));
  }
  QCOMPARE(ok, followed);
  if (!followed && operation != "exists") {
    QCOMPARE(f.failure().error, ELOOP);
    QCOMPARE(f.failure().text, QStringLiteral("a symbolic link of another user, not followed"));
  }
  // The links stay links, and nothing else appeared beside them.
  QVERIFY(QFileInfo(planted).isSymLink());
  QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
           chained ? 2 : 1);
}

void tst_fileaccess::appendModeExtendsTheSameFile() {
  writeFile(path("app.txt"), "first\n");
  QFile earlier(path("app.txt"));
  QVERIFY(earlier.open(QIODevice::ReadOnly));
  r_file f(path("app.txt"));
  f.open(QIODevice::WriteOnly | QIODevice::Append);
  f << "second\n";
  QVERIFY(f.close());
  // The reader opened before sees the appended line: same file, extended.
  QCOMPARE(earlier.readAll(), QByteArray("first\nsecond\n"));

  // A missing file is created by an append.
  r_file created(path("created.txt"));
  created.open(QIODevice::WriteOnly | QIODevice::Append);
  created << "x\n";
  QVERIFY(created.close());
  QCOMPARE(readFile(path("created.txt")), QByteArray("x\n"));
}

void tst_fileaccess::failedWriteIsReportedAndKeepsTheBuffer_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("where");
  QTest::addColumn<int>("why");
  const int w = int(QIODevice::WriteOnly);
  const int a = int(QIODevice::WriteOnly | QIODevice::Append);
  // "plain" is a file, so nothing can be created below it.
  QTest::newRow("replace below a file") << w << "plain/sub/out.txt" << ENOTDIR;
  QTest::newRow("append below a file") << a << "plain/sub/out.txt" << ENOTDIR;
  QTest::newRow("replace a directory") << w << "adir" << EISDIR;
  QTest::newRow("append to a directory") << a << "adir" << EISDIR;
}

void tst_fileaccess::failedWriteIsReportedAndKeepsTheBuffer() {
  QFETCH(int, mode);
  QFETCH(QString, where);
  QFETCH(int, why);
  writeFile(path("plain"), "p\n");
  QVERIFY(QDir().mkpath(path("adir")));
  const QString name = path(where);

  t_warningCapture log;
  r_file f(name);
  QVERIFY(f.open(QIODevice::OpenMode(mode)));
  f << "payload\n";
  QVERIFY(!f.flush(false));
  // The message says why, after the name.
  QCOMPARE(log.lines(), QStringList{"Cannot write into file " + name + ": " + qt_error_string(why)});
  QCOMPARE(f.failure().error, why);
  QCOMPARE(f.data(), QByteArray("payload\n"));
  QVERIFY(!f.close());
  QCOMPARE(log.lines().size(), 2);

  // A caller that reports in its own words gets the status and no message.
  log.clear();
  r_file quiet(name);
  quiet.open(QIODevice::OpenMode(mode));
  quiet.setReportFailures(false);
  quiet << "x";
  QVERIFY(!quiet.close());
  QVERIFY(log.lines().isEmpty());
  QCOMPARE(readFile(path("plain")), QByteArray("p\n"));
  QVERIFY(QFileInfo(path("adir")).isDir());
  // Nothing is left behind beside them.
  QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           (QStringList{"adir", "plain"}));
}

void tst_fileaccess::failedFlushLeavesTheObjectAsItWas() {
  // The first flush fails (a directory holds the name); once the name is a
  // file again, the next flush is still the first: it replaces the file
  // with the buffer, once, and does not append to what is there.
  const QString name = path("later.txt");
  QVERIFY(QDir().mkdir(name));
  r_file f(name);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f << "payload\n";
  QTest::ignoreMessage(QtWarningMsg, qPrintable("Cannot write into file " + name + ": " + qt_error_string(EISDIR)));
  QVERIFY(!f.flush(true));
  QVERIFY(QDir().rmdir(name));
  writeFile(name, "old\n");
  QVERIFY(f.flush(true));
  QCOMPARE(readFile(name), QByteArray("payload\n"));
  // From now on the append flag appends.
  f << "more\n";
  QVERIFY(f.close());
  QCOMPARE(readFile(name), QByteArray("payload\nmore\n"));
}

void tst_fileaccess::onlyRegularFilesAreReadOrWritten_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("ownName");  // a name the program made up
  QTest::newRow("FIFO") << "fifo" << false;
  QTest::newRow("character device") << "device" << false;
  QTest::newRow("FIFO at an own name") << "fifo" << true;
  QTest::newRow("character device at an own name") << "device" << true;
}

void tst_fileaccess::onlyRegularFilesAreReadOrWritten() {
  QFETCH(QString, kind);
  QFETCH(bool, ownName);
  const QString node = path("node");
  const QByteArray native = QFile::encodeName(node);
  if (kind == QLatin1String("fifo")) {
    QCOMPARE(::mkfifo(native.constData(), 0666), 0);
  } else {
    // The null device, under a name of the test's own.
    if (::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
      QSKIP("device nodes can only be made by root");
  }
  const mode_t type = statOf(node).st_mode & S_IFMT;

  // Reading refuses at once; nothing waits for a writer.
  {
    t_fifoUnblocker unblock(node);
    r_file in(node);
    in.setOwnName(ownName);
    QVERIFY(!in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), r_file::kFailed);
    QVERIFY(in.data().isEmpty());
  }
  // So does an input file (menu files and CPU files are input files).
  if (!ownName) {
    t_fifoUnblocker unblock(node);
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Cannot open INP file " + node));
    t_inpfile inp(node);
    QCOMPARE(inp.state, t_inpfile::NotReadable);
  }
  // A whole-file write or an append is refused and names the reason; the
  // node stays what it was.
  for (const QIODevice::OpenMode mode : {QIODevice::OpenMode(QIODevice::WriteOnly),
                                         QIODevice::WriteOnly | QIODevice::Append}) {
    t_fifoUnblocker unblock(node);
    t_warningCapture log;
    r_file out(node);
    out.setOwnName(ownName);
    QVERIFY(out.open(mode));
    out << "payload\n";
    QVERIFY(!out.close());
    QCOMPARE(log.lines(), QStringList{"Cannot write into file " + node + ": not a regular file"});
    QCOMPARE(statOf(node).st_mode & S_IFMT, type);
  }
  QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
           QStringList{"node"});
}

void tst_fileaccess::hardLinkedFileIsWrittenInPlace() {
  // A replace by renaming would leave the other name with the old content.
  writeFile(path("a.txt"), "old\n");
  QCOMPARE(::link(QFile::encodeName(path("a.txt")).constData(), QFile::encodeName(path("b.txt")).constData()), 0);
  const ino_t inode = statOf(path("a.txt")).st_ino;
  r_file f(path("a.txt"));
  f.open(QIODevice::WriteOnly);
  f << "new and longer\n";
  QVERIFY(f.close());
  QCOMPARE(readFile(path("b.txt")), QByteArray("new and longer\n"));
  QCOMPARE(statOf(path("a.txt")).st_ino, inode);
  QCOMPARE(int(statOf(path("a.txt")).st_nlink), 2);

  // A shorter content cuts the file to its length.
  r_file g(path("b.txt"));
  g.open(QIODevice::WriteOnly);
  g << "n\n";
  QVERIFY(g.close());
  QCOMPARE(readFile(path("a.txt")), QByteArray("n\n"));
  QCOMPARE(QDir(m_tmp->path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "b.txt"}));
}

void tst_fileaccess::writeInPlaceWaitsForAnotherOneAWhileOnly() {
  // Another writer in place holds the file's lock (a descriptor of its own,
  // as a process of another host would) and does not let go.
  writeFile(path("a.txt"), "old\n");
  QCOMPARE(::link(QFile::encodeName(path("a.txt")).constData(), QFile::encodeName(path("b.txt")).constData()), 0);
  const int other = ::open(QFile::encodeName(path("a.txt")).constData(), O_RDWR | O_CLOEXEC);
  QVERIFY(other >= 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(other, F_OFD_SETLK, &lock) != 0) {
    ::close(other);
    QSKIP(qPrintable("no locks here: " + qt_error_string(errno)));
  }
  const int waitBefore = localfile::inPlaceWaitMs;
  localfile::inPlaceWaitMs = 50;
  t_warningCapture log;
  r_file f(path("a.txt"));
  f.open(QIODevice::WriteOnly);
  f << "new\n";
  const bool written = f.flush(false);
  ::close(other);
  localfile::inPlaceWaitMs = waitBefore;
  QVERIFY(!written);
  QCOMPARE(log.lines(), QStringList{"Cannot write into file " + path("a.txt") + ": another process is writing it"});
  QCOMPARE(readFile(path("b.txt")), QByteArray("old\n"));
  QCOMPARE(QDir(m_tmp->path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "b.txt"}));
  // Once the other writer is done, the same write gets through.
  QVERIFY(f.close());
  QCOMPARE(readFile(path("b.txt")), QByteArray("new\n"));
}

void tst_fileaccess::unusableBackupDirectoryIsNamed_data() {
  QTest::addColumn<QString>("kind");  // what stands under the backup directory's name
  QTest::newRow("a link to another directory") << "link";
  QTest::newRow("a file") << "file";
}

void tst_fileaccess::unusableBackupDirectoryIsNamed() {
  QFETCH(QString, kind);
  if (testutil::superuser()) {
    // Permissions do not stop the superuser: the case runs again as nobody.
    const testutil::t_run r = testutil::runCaseUnprivileged();
    if (r.exitCode < 0) QSKIP("no setpriv to run as another user");
    QVERIFY2(testutil::passedUnprivileged(r), (r.out + r.err).constData());
    return;
  }
  // A file in a directory we may not write: its backup would go to a
  // directory of ours, where another user (or anyone) put something else.
  const QString dir = path("d");
  writeFile(dir + "/T.INP", "old\n");
  QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
  const QString tmp = path("tmp");
  QVERIFY(QDir().mkpath(tmp + "/elsewhere"));
  const QString backupDir = tmp + "/menu-backup-" + QString::number(::geteuid());
  if (kind == QLatin1String("link"))
    QVERIFY(makeLink(tmp + "/elsewhere", backupDir));
  else
    writeFile(backupDir, "x");
  const QByteArray tmpBefore = qgetenv("TMPDIR");
  const QByteArray homeBefore = qgetenv("HOME");
  const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
  // No other backup directory to take: the home directory is a file.
  writeFile(path("home"), "");
  qputenv("HOME", QFile::encodeName(path("home")));
  qunsetenv("XDG_STATE_HOME");
  qputenv("TMPDIR", QFile::encodeName(tmp));
  t_warningCapture log;
  r_file f(dir + "/T.INP");
  f.open(QIODevice::WriteOnly);
  f << "new\n";
  const bool written = f.close();
  qputenv("TMPDIR", tmpBefore);
  qputenv("HOME", homeBefore);
  if (!stateBefore.isNull()) qputenv("XDG_STATE_HOME", stateBefore);
  ::chmod(QFile::encodeName(dir).constData(), 0755);
  QVERIFY(!written);
  QCOMPARE(log.lines(), QStringList{"Cannot write into file " + dir + "/T.INP: " + qt_error_string(EACCES) +
                                    " (backup directory " + backupDir + " is not a directory of this user)"});
  QCOMPARE(readFile(dir + "/T.INP"), QByteArray("old\n"));
  QCOMPARE(QDir(tmp + "/elsewhere").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList());
}

void tst_fileaccess::unprivilegedWritesKeepOwnerAndPlace_data() {
  QTest::addColumn<int>("dirMode");
  QTest::addColumn<bool>("nobodyOwnsFile");
  QTest::addColumn<bool>("groupRoot");  // a group nobody is not in
  QTest::addColumn<int>("fileMode");
  QTest::addColumn<bool>("written");
  QTest::addColumn<bool>("samePlace");
  // Files prepared by root, written by nobody.
  QTest::newRow("writable file, directory nobody may not write") << 0755 << false << true << 0666 << true << true;
  QTest::newRow("writable file of another owner") << 0777 << false << true << 0666 << true << true;
  QTest::newRow("own file in own directory: replaced") << 01777 << true << false << 0644 << true << false;
  QTest::newRow("own file of a foreign group") << 01777 << true << true << 0664 << true << true;
  QTest::newRow("own read-only file: refused") << 01777 << true << false << 0444 << false << true;
}

void tst_fileaccess::unprivilegedWritesKeepOwnerAndPlace() {
  if (::geteuid() != 0) QSKIP("needs root to write as another user");
  QFETCH(int, dirMode);
  QFETCH(bool, nobodyOwnsFile);
  QFETCH(bool, groupRoot);
  QFETCH(int, fileMode);
  QFETCH(bool, written);
  QFETCH(bool, samePlace);
  const uid_t nobody = 65534;
  const gid_t nogroup = 65534;

  // The writer runs as nobody from a copy nobody can reach.
  QCOMPARE(::chmod(QFile::encodeName(m_tmp->path()).constData(), 0755), 0);
  const QString writer = path("filewriter");
  QVERIFY(QFile::copy(QStringLiteral(FILEWRITER), writer));
  QCOMPARE(::chmod(QFile::encodeName(writer).constData(), 0755), 0);
  const QString dir = path("d");
  QVERIFY(QDir().mkdir(dir));
  QCOMPARE(::chmod(QFile::encodeName(dir).constData(), mode_t(dirMode)), 0);
  const QString file = dir + "/f.txt";
  writeFile(file, "old content\n");
  const QByteArray native = QFile::encodeName(file);
  QCOMPARE(::chown(native.constData(), nobodyOwnsFile ? nobody : 0, groupRoot ? 0 : nogroup), 0);
  QCOMPARE(::chmod(native.constData(), mode_t(fileMode)), 0);
  const struct stat before = statOf(file);

  QProcess p;
  p.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", writer, file,
                                      "new\n"});
  QVERIFY(p.waitForFinished(60000));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  const QByteArray err = p.readAllStandardError();
  QVERIFY2(p.exitCode() == (written ? 0 : 1), err.constData());
  if (!written) QVERIFY2(err.contains("Cannot write into file " + native + ": "), err.constData());

  QCOMPARE(readFile(file), written ? QByteArray("new\n") : QByteArray("old content\n"));
  const struct stat after = statOf(file);
  QCOMPARE(after.st_ino == before.st_ino, samePlace);
  QCOMPARE(after.st_uid, before.st_uid);
  QCOMPARE(after.st_gid, before.st_gid);
  QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
  QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"f.txt"});
}

void tst_fileaccess::replacingKeepsAclsAndAttributes_data() {
  QTest::addColumn<QStringList>("setup");  // setfacl/setfattr calls on "FILE" and "DIR"
  QTest::newRow("named user in the ACL") << QStringList{"setfacl -m u:nobody:rw- FILE"};
  QTest::newRow("user attribute") << QStringList{"setfattr -n user.menu.note -v kept FILE"};
  QTest::newRow("both") << QStringList{"setfacl -m u:nobody:r--,m::rw- FILE", "setfattr -n user.a -v 1 FILE"};
  // The directory's default ACL comes to every new file; the old one had
  // it taken away, so the new one must not have it either.
  QTest::newRow("default ACL taken off the file")
      << QStringList{"setfacl -d -m u:nobody:rwx DIR", "setfacl -b FILE"};
}

void tst_fileaccess::replacingKeepsAclsAndAttributes() {
  QFETCH(QStringList, setup);
  const QString dir = path("acl");
  const QString file = dir + "/f.txt";
  QVERIFY(QDir().mkdir(dir));
  writeFile(file, "old\n");
  for (const QString& call : setup) {
    QStringList args = call.split(' ');
    const QString tool = args.takeFirst();
    args.replaceInStrings(QStringLiteral("FILE"), file).replaceInStrings(QStringLiteral("DIR"), dir);
    if (QStandardPaths::findExecutable(tool).isEmpty()) QSKIP(qPrintable("no " + tool + " (packages acl, attr)"));
    // A file system without user attributes or ACLs (tmpfs of older kernels).
    if (testutil::toolOutput(tool, args).isNull())
      QSKIP(qPrintable("the temporary directory's file system refuses: " + call));
  }
  const QByteArray acl = testutil::toolOutput("getfacl", {"-c", file});
  const QByteArray attributes = testutil::toolOutput("getfattr", {"-d", "--absolute-names", file});
  QVERIFY(!acl.isNull() && !attributes.isNull());
  const ino_t inode = statOf(file).st_ino;

  r_file f(file);
  f.open(QIODevice::WriteOnly);
  f << "new\n";
  QVERIFY(f.close());
  QCOMPARE(readFile(file), QByteArray("new\n"));
  QVERIFY(statOf(file).st_ino != inode);  // still replaced, not written in place
  QCOMPARE(testutil::toolOutput("getfacl", {"-c", file}), acl);
  QCOMPARE(testutil::toolOutput("getfattr", {"-d", "--absolute-names", file}), attributes);
  QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"f.txt"});
}

void tst_fileaccess::mountedFileIsWrittenInPlace() {
  // A file mounted over the name (as a container gets its configuration):
  // it cannot be renamed over, only written.
  if (::geteuid() != 0) QSKIP("a bind mount needs root");
  writeFile(path("outside.txt"), "old content\n");
  writeFile(path("dir/mounted.txt"), "placeholder\n");
  const QByteArray target = QFile::encodeName(path("dir/mounted.txt"));
  if (::mount(QFile::encodeName(path("outside.txt")).constData(), target.constData(), nullptr, MS_BIND,
              nullptr) != 0)
    QSKIP(qPrintable("mount refused: " + qt_error_string(errno)));
  r_file f(path("dir/mounted.txt"));
  f.open(QIODevice::WriteOnly);
  f << "new\n";
  const bool written = f.close();
  const QByteArray seen = readFile(path("dir/mounted.txt"));
  ::umount2(target.constData(), MNT_DETACH);
  QVERIFY(written);
  QCOMPARE(seen, QByteArray("new\n"));
  QCOMPARE(readFile(path("outside.txt")), QByteArray("new\n"));
  QCOMPARE(QDir(path("dir")).entryList(QDir::Files | QDir::Hidden), QStringList{"mounted.txt"});
}

void tst_fileaccess::longestNamesAreWritten_data() {
  QTest::addColumn<bool>("exists");
  QTest::addColumn<bool>("linked");  // a second name: written in place
  QTest::newRow("new file") << false << false;
  QTest::newRow("replaced") << true << false;
  QTest::newRow("in place") << true << true;
}

void tst_fileaccess::longestNamesAreWritten() {
  QFETCH(bool, exists);
  QFETCH(bool, linked);
  // 255 bytes, the last characters two bytes each in UTF-8, named as a
  // line of a file gives the name (one character a byte); Qt's classes
  // here in the test take the same bytes as UTF-8.
  const QByteArray bytes = QByteArray(245, 'n') + QString(5, QChar(0xE9)).toUtf8();
  QCOMPARE(bytes.size(), 255);
  const QString name = QFile::decodeName(bytes);
  const QString file = path(name);
  if (exists) writeFile(file, "old\n");
  if (linked) QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(path("b")).constData()), 0);
  r_file f(QString::fromLatin1(QFile::encodeName(file)));
  f.open(QIODevice::WriteOnly);
  f << "new\n";
  QVERIFY(f.close());
  QCOMPARE(readFile(file), QByteArray("new\n"));
  QStringList names{name};
  if (linked) names.prepend("b");
  QCOMPARE(QDir(m_tmp->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
}

void tst_fileaccess::copyOntoAFileKeepsItsMode() {
  writeFile(path("src.txt"), "source\n");
  QCOMPARE(::chmod(QFile::encodeName(path("src.txt")).constData(), 0644), 0);
  writeFile(path("private.txt"), "target\n");
  QCOMPARE(::chmod(QFile::encodeName(path("private.txt")).constData(), 0600), 0);
  const bool root = ::geteuid() == 0;
  // Another user's file of another group, where only root can copy onto it.
  if (root) QCOMPARE(::chown(QFile::encodeName(path("private.txt")).constData(), 65534, 65534), 0);
  const struct stat before = statOf(path("private.txt"));
  QCOMPARE(copyFile(path("src.txt"), path("private.txt")), 0);
  QCOMPARE(readFile(path("private.txt")), QByteArray("source\n"));
  const struct stat after = statOf(path("private.txt"));
  QCOMPARE(after.st_mode & 07777, mode_t(0600));
  QCOMPARE(after.st_uid, before.st_uid);
  QCOMPARE(after.st_gid, before.st_gid);
  // A new target takes the source's mode, so a copied script stays runnable.
  QCOMPARE(::chmod(QFile::encodeName(path("src.txt")).constData(), 0750), 0);
  QCOMPARE(copyFile(path("src.txt"), path("new.txt")), 0);
  QCOMPARE(statOf(path("new.txt")).st_mode & 07777, mode_t(0750));
}

void tst_fileaccess::copyTakesTheModeOfALatin1Name() {
  // A directory name that is no UTF-8: Qt's file classes would reach
  // another name by it.
  const QString dir = path("R") + QChar(0xe9);
  const QByteArray native = localname::bytes(dir);
  QCOMPARE(::mkdir(native.constData(), 0755), 0);
  const QByteArray source = native + "/ORBLIST.INP";
  const int fd = ::open(source.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  QVERIFY(fd >= 0);
  QCOMPARE(::write(fd, "orbits\n", 7), ssize_t(7));
  QCOMPARE(::fchmod(fd, 0640), 0);
  ::close(fd);
  QCOMPARE(copyFile(dir + "/ORBLIST.INP", dir + "/ORBLIST.old"), 0);
  struct stat st;
  QCOMPARE(::stat((native + "/ORBLIST.old").constData(), &st), 0);
  QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void tst_fileaccess::appendFileFollowsTheNameToANewFile_data() {
  QTest::addColumn<bool>("ownName");
  QTest::addColumn<bool>("removed");  // the old file goes; else another one is renamed over it
  QTest::newRow("replaced by another regular file") << false << false;
  QTest::newRow("removed") << false << true;
  QTest::newRow("own name, replaced by another regular file") << true << false;
  QTest::newRow("own name, removed") << true << true;
}

void tst_fileaccess::appendFileFollowsTheNameToANewFile() {
  QFETCH(bool, ownName);
  QFETCH(bool, removed);
  const QString log = path("RUNVXM.L06");
  localfile::t_appendFile file(
      log, ownName ? localfile::t_links::OwnOnly : localfile::t_links::Followed);
  QVERIFY(file.append("first\n").ok);
  // The old file stays reachable under a name of the test's.
  QCOMPARE(::link(QFile::encodeName(log).constData(), QFile::encodeName(path("held")).constData()),
           0);
  if (removed) {
    QVERIFY(QFile::remove(log));
  } else {
    // The same size, the same time: only its inode tells it apart.
    writeFile(path("other"), "other\n");
    QCOMPARE(
        ::rename(QFile::encodeName(path("other")).constData(), QFile::encodeName(log).constData()),
        0);
  }
  QVERIFY(file.append("second\n").ok);
  QCOMPARE(readFile(path("held")), QByteArray("first\n"));
  QCOMPARE(readFile(log), removed ? QByteArray("second\n") : QByteArray("other\nsecond\n"));
}

void tst_fileaccess::appendFileAtAnotherUsersLinkIsRefused() {
  if (::geteuid() != 0) QSKIP("needs root to make links of other users");
  // A shared directory of a group, and another member's link at the log's
  // generated name, leading into this user's files.
  const QString shared = path("shared");
  QVERIFY(QDir().mkdir(shared));
  QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 02777), 0);
  const QString log = shared + "/RUNVXM.L06";
  for (const bool dangling : {true, false}) {
    const QString victim = path(dangling ? "newfile" : "victim");
    if (!dangling) writeFile(victim, "mine\n");
    QFile::remove(log);
    QVERIFY(makeLink(victim, log));
    QCOMPARE(::lchown(QFile::encodeName(log).constData(), 4322, gid_t(-1)), 0);
    localfile::t_appendFile file(log, localfile::t_links::OwnOnly);
    const t_localResult r = file.append("entry\n");
    QVERIFY(!r.ok);
    QCOMPARE(r.error, ELOOP);
    QCOMPARE(r.text, QStringLiteral("a symbolic link of another user, not followed"));
    if (dangling)
      QVERIFY(!QFileInfo::exists(victim));
    else
      QCOMPARE(readFile(victim), QByteArray("mine\n"));
    // The same through r_file, as the first entry of a log goes.
    r_file first(log);
    first.setOwnName(true);
    first.setReportFailures(false);
    first.open(QIODevice::WriteOnly);
    first << "entry\n";
    QVERIFY(!first.close());
    QCOMPARE(first.failure().error, ELOOP);
    if (dangling)
      QVERIFY(!QFileInfo::exists(victim));
    else
      QCOMPARE(readFile(victim), QByteArray("mine\n"));
  }
}

void tst_fileaccess::ownLinkIntoAMissingDirectoryStaysALink() {
  const QString name = path("PROG.J");
  QVERIFY(makeLink("gone/PROG.J", name));
  for (const bool append : {false, true}) {
    r_file f(name);
    f.setOwnName(true);
    f.setReportFailures(false);
    f.open(append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly);
    f << "counter\n";
    QVERIFY(!f.close());
    QCOMPARE(f.failure().error, ENOENT);
    QCOMPARE(rawLinkText(name), QStringLiteral("gone/PROG.J"));
  }
}

void tst_fileaccess::nameWithANulByteIsRefused_data() {
  QTest::addColumn<QString>("operation");
  for (const char* op : {"read", "replace", "append", "exists", "remove", "copy"})
    QTest::newRow(op) << op;
}

void tst_fileaccess::nameWithANulByteIsRefused() {
  QFETCH(QString, operation);
  // Cut at the NUL, the name is another file's: this one.
  const QString cut = path("T.INP");
  writeFile(cut, "kept\n");
  const QString name = cut + QChar(0) + ".bak";
  r_file f(name);
  f.setReportFailures(false);
  bool ok = true;
  if (operation == "read") {
    ok = f.open(QIODevice::ReadOnly);
    QVERIFY(f.data().isEmpty());
  } else if (operation == "exists") {
    ok = f.exists();
  } else if (operation == "remove") {
    ok = f.remove();
  } else if (operation == "copy") {
    writeFile(path("src"), "copy\n");
    t_warningCapture log;
    ok = copyFile(path("src"), name) == 0;
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().startsWith("Could not write into file " + cut));
  } else {
    f.open(operation == "append" ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly);
    f << "written\n";
    ok = f.close();
    QCOMPARE(f.failure().text, QStringLiteral("the name holds a NUL byte"));
  }
  QVERIFY(!ok);
  QCOMPARE(readFile(cut), QByteArray("kept\n"));
  QCOMPARE(QDir(m_tmp->path()).entryList(QDir::Files | QDir::Hidden).size(),
           operation == "copy" ? 2 : 1);
}

void tst_fileaccess::fileQueries() {
  writeFile(path("q.txt"), "12345");
  r_file f(path("q.txt"));
  QVERIFY(f.exists());
  QCOMPARE(f.size(), qint64(5));
  QCOMPARE(f.absFilePath(), QFileInfo(path("q.txt")).absoluteFilePath());
  QVERIFY(!f.run());
  QVERIFY(fileExists(path("q.txt")));
  QVERIFY(!runFile(path("q.txt")));
  QCOMPARE(pathSeparator(), QLatin1Char('/'));

  QCOMPARE(f.copy(path("sub/q2.txt")), r_file::kDone);  // the missing last level is created
  QCOMPARE(readFile(path("sub/q2.txt")), QByteArray("12345"));

  QVERIFY(f.remove());
  QVERIFY(!f.exists());
  QVERIFY(!removeFile(path("q.txt")));
  QVERIFY(removeFile(path("sub/q2.txt")));
  QVERIFY(!fileExists(path("sub/q2.txt")));
}

void tst_fileaccess::dirNameTakesEitherSeparator_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("name");
  QTest::newRow("slash") << "/data/camp/STA" << "STA";
  QTest::newRow("backslash") << "C:\\data\\camp\\OBS" << "OBS";
  QTest::newRow("mixed") << "C:\\data/camp\\ORB" << "ORB";
  QTest::newRow("trailing separator") << "/data/camp/" << "camp";
  QTest::newRow("no separator") << "camp" << "camp";
}

void tst_fileaccess::dirNameTakesEitherSeparator() {
  QFETCH(QString, path);
  QFETCH(QString, name);
  QCOMPARE(r_dir(path).dirName(), name);
  QCOMPARE(r_dir(path).path(), path);
}

void tst_fileaccess::dirExistenceAndCreation() {
  r_dir top(m_tmp->path());
  QVERIFY(top.exists());
  QVERIFY(!top.exists(QStringLiteral("sub")));
  QVERIFY(top.mkdir(QStringLiteral("sub")));
  QVERIFY(top.exists(QStringLiteral("sub")));
  QVERIFY(r_dir(path("sub")).exists());
  writeFile(path("sub/f.txt"), "x");
  // Relative to the directory, or absolute.
  QVERIFY(top.exists(QStringLiteral("sub/f.txt")));
  QVERIFY(r_dir(QStringLiteral("/nonexistent")).exists(path("sub/f.txt")));
  QVERIFY(!r_dir(path("missing")).exists());
  QVERIFY(!r_dir(path("missing/deeper")).mkdir(QStringLiteral("x")));
}

void tst_fileaccess::entryListFiltersNamesAndKinds_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<int>("kinds");
  QTest::addColumn<QStringList>("names");
  const int files = int(QDir::Files);
  const int dirs = int(QDir::Dirs);
  QTest::newRow("all files") << "" << files << QStringList{"a.obs", "B.OBS", "c.sta"};
  QTest::newRow("star") << "*" << files << QStringList{"a.obs", "B.OBS", "c.sta"};
  QTest::newRow("case ignored") << "*.obs" << files << QStringList{"a.obs", "B.OBS"};
  QTest::newRow("two patterns") << "*.sta;a*" << files << QStringList{"a.obs", "c.sta"};
  QTest::newRow("blank between patterns") << "*.sta a*" << files << QStringList{"a.obs", "c.sta"};
  QTest::newRow("question mark") << "?.sta" << files << QStringList{"c.sta"};
  QTest::newRow("directories") << "" << dirs << QStringList{"D1", "d2"};
  QTest::newRow("directories filtered") << "*1" << dirs << QStringList{"D1"};
}

void tst_fileaccess::entryListFiltersNamesAndKinds() {
  QFETCH(QString, filter);
  QFETCH(int, kinds);
  QFETCH(QStringList, names);
  for (const char* f : {"list/a.obs", "list/B.OBS", "list/c.sta"}) writeFile(path(QLatin1String(f)), "x");
  QVERIFY(QDir().mkpath(path("list/D1")));
  QVERIFY(QDir().mkpath(path("list/d2")));
  r_dir dir(path("list"), filter);
  const QDir::SortFlags sort = QDir::Name | QDir::IgnoreCase;
  QCOMPARE(dir.entryList(filter, QDir::Filters(kinds), sort), names);
  QCOMPARE(dir.entryList(QDir::Filters(kinds), sort), names);
  r_dir other(path("list"));
  other.setNameFilter(filter);
  QCOMPARE(other.entryList(QDir::Filters(kinds), sort), names);
}

void tst_fileaccess::removeDirRecursivelyLeavesLinkTargetsAlone() {
  // Outside the tree: a directory and a file that links point to.
  writeFile(path("outside/keep.txt"), "keep");
  writeFile(path("outside.txt"), "keep too");
  writeFile(path("tree/a.txt"), "a");
  writeFile(path("tree/.hidden"), "h");
  writeFile(path("tree/sub/deeper/b.txt"), "b");
  writeFile(path("tree/sub/.hiddendir/c.txt"), "c");
  QVERIFY(makeLink(path("outside"), path("tree/dirlink")));
  QVERIFY(makeLink(QStringLiteral("../../outside.txt"), path("tree/sub/filelink")));
  QVERIFY(makeLink(path("nowhere"), path("tree/dangling")));
  QVERIFY(makeLink(QStringLiteral(".."), path("tree/sub/loop")));

  QVERIFY(removeDirRecursively(path("tree")));
  QVERIFY(!QFileInfo::exists(path("tree")));
  QVERIFY(!QFileInfo(path("tree")).isSymLink());
  QCOMPARE(readFile(path("outside/keep.txt")), QByteArray("keep"));
  QCOMPARE(readFile(path("outside.txt")), QByteArray("keep too"));
}

void tst_fileaccess::removeDirRecursivelyOnOtherPaths() {
  QVERIFY(removeDirRecursively(path("never-there")));

  // A link given as the directory goes as a link.
  writeFile(path("real/file.txt"), "f");
  QVERIFY(makeLink(path("real"), path("alias")));
  QVERIFY(removeDirRecursively(path("alias")));
  QVERIFY(!QFileInfo(path("alias")).isSymLink());
  QCOMPARE(readFile(path("real/file.txt")), QByteArray("f"));

  // A plain file is no directory: it is not removed.
  writeFile(path("plain.txt"), "p");
  QVERIFY(removeDirRecursively(path("plain.txt")));
  QCOMPARE(readFile(path("plain.txt")), QByteArray("p"));

  // An empty directory.
  QVERIFY(QDir().mkpath(path("empty")));
  QVERIFY(removeDirRecursively(path("empty")));
  QVERIFY(!QFileInfo::exists(path("empty")));
}

void tst_fileaccess::copyDirRecursivelyCopiesLinksAsLinks() {
  writeFile(path("outside/big.txt"), "outside");
  writeFile(path("src/a.txt"), latin1Bytes());
  writeFile(path("src/.hidden"), "h");
  writeFile(path("src/sub/b.txt"), "b");
  QVERIFY(QDir().mkpath(path("src/emptydir")));
  QVERIFY(makeLink(path("outside"), path("src/dirlink")));
  QVERIFY(makeLink(QStringLiteral("../a.txt"), path("src/sub/rel")));
  QVERIFY(makeLink(QStringLiteral(".."), path("src/sub/loop")));
  QVERIFY(makeLink(path("nowhere"), path("src/dangling")));

  const QString target = path("new/level/dst");  // missing, parents too
  QVERIFY(copyDirRecursively(path("src"), target));

  QCOMPARE(readFile(target + "/a.txt"), latin1Bytes());
  QCOMPARE(readFile(target + "/.hidden"), QByteArray("h"));
  QCOMPARE(readFile(target + "/sub/b.txt"), QByteArray("b"));
  QVERIFY(QFileInfo(target + "/emptydir").isDir());
  for (const char* l : {"/dirlink", "/sub/rel", "/sub/loop", "/dangling"})
    QVERIFY2(QFileInfo(target + QLatin1String(l)).isSymLink(), l);
  // Links point as the originals do, relative ones relative.
  QCOMPARE(rawLinkText(target + "/sub/rel"), QStringLiteral("../a.txt"));
  QCOMPARE(rawLinkText(target + "/sub/loop"), QStringLiteral(".."));
  QCOMPARE(linkText(target + "/dirlink"), path("outside"));
  QCOMPARE(QDir(path("outside")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
           QStringList{"big.txt"});

  // Copying again over the first copy replaces the links.
  QVERIFY(copyDirRecursively(path("src"), target));
  QCOMPARE(rawLinkText(target + "/sub/rel"), QStringLiteral("../a.txt"));

  // A missing source gives an empty target.
  QVERIFY(copyDirRecursively(path("nosource"), path("empty-target")));
  QVERIFY(QFileInfo(path("empty-target")).isDir());
}

void tst_fileaccess::copyDirRecursivelyFailures() {
  t_warningCapture log;
  writeFile(path("src/top.txt"), "t");
  writeFile(path("src/sub/inner.txt"), "i");

  // A file that cannot be written on the top level ends the copy.
  QVERIFY(QDir().mkpath(path("dst1/top.txt")));
  QVERIFY(!copyDirRecursively(path("src"), path("dst1")));

  // A failure inside a subdirectory does not.
  QVERIFY(QDir().mkpath(path("dst2/sub/inner.txt")));
  QVERIFY(copyDirRecursively(path("src"), path("dst2")));
  QCOMPARE(readFile(path("dst2/top.txt")), QByteArray("t"));
  QVERIFY(!log.lines().isEmpty());
}

void tst_fileaccess::remoteModeHasNoRecursiveOperations() {
  writeFile(path("r/f.txt"), "f");
  g_initmenu.remoteMode = true;
  const bool removed = removeDirRecursively(path("r"));
  const bool copied = copyDirRecursively(path("r"), path("r2"));
  const QChar separator = pathSeparator();
  g_initmenu.remoteMode = false;
  QVERIFY(!removed);
  QVERIFY(!copied);
  QCOMPARE(separator, QLatin1Char('/'));
  QCOMPARE(readFile(path("r/f.txt")), QByteArray("f"));
  QVERIFY(!QFileInfo::exists(path("r2")));
}

QTEST_GUILESS_MAIN(tst_fileaccess)
#include "tst_fileaccess.moc"
