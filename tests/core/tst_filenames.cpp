// File names with bytes beyond ASCII, in the UTF-8 form and the Latin-1
// form of one name: a name read from a file, listed from a directory or
// taken from the environment names the file of those bytes, for reading,
// writing, listing and the recursive copy and removal, in a UTF-8 locale.

#include <QCoreApplication>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <type_traits>

#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/utils.h"

namespace {

// The test's own file operations, on bytes, beside the code under test.
bool writeRaw(const QByteArray& path, const QByteArray& content) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
  return ::close(fd) == 0 && ok;
}

QByteArray readRaw(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return QByteArray("<missing>");
  QByteArray content(4096, '\0');
  const ssize_t n = ::read(fd, content.data(), size_t(content.size()));
  ::close(fd);
  return content.left(n < 0 ? 0 : n);
}

// The names in a directory, as the system gives them.
QList<QByteArray> rawListing(const QByteArray& dir) {
  QList<QByteArray> names;
  DIR* d = ::opendir(dir.constData());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const QByteArray name(e->d_name);
    if (name != "." && name != "..") names.append(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A name as a line of a file gives it: one character a byte.
QString asRead(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

}  // namespace

class tst_filenames : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();

  void nameReadFromAFileNamesThatFile_data();
  void nameReadFromAFileNamesThatFile();
  void writtenNameHasTheBytesRead_data();
  void writtenNameHasTheBytesRead();
  void listedNamesNameTheirFiles_data();
  void listedNamesNameTheirFiles();
  void environmentPathsKeepTheirBytes_data();
  void environmentPathsKeepTheirBytes();
  void recursiveCopyAndRemoval_data();
  void recursiveCopyAndRemoval();
  void systemNameReachesQtOnlyConverted_data();
  void systemNameReachesQtOnlyConverted();

 private:
  void byteForms();
  std::unique_ptr<QTemporaryDir> m_tmp;
  QByteArray dir() const { return QFile::encodeName(m_tmp->path()); }
};

void tst_filenames::init() {
  m_tmp = std::make_unique<QTemporaryDir>();
  QVERIFY(m_tmp->isValid());
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  g_initmenu.remoteMode = false;
}

void tst_filenames::byteForms() {
  QTest::addColumn<QByteArray>("name");
  QTest::newRow("UTF-8") << QByteArray("Z\xC3\xBCrich.INP");
  QTest::newRow("Latin-1") << QByteArray("Z\xFCrich.INP");
  QTest::newRow("UTF-8, one letter") << QByteArray("\xC3\xA9.INP");
  QTest::newRow("Latin-1, one letter") << QByteArray("\xE9.INP");
}

// A name in the system's bytes cannot be handed to Qt's file classes, nor
// become a QString, without saying which form it takes.
static_assert(!std::is_convertible_v<localname::t_sysName, QString>);
static_assert(!std::is_constructible_v<QString, localname::t_sysName>);
static_assert(!std::is_constructible_v<QFile, localname::t_sysName>);
static_assert(!std::is_constructible_v<QFileInfo, localname::t_sysName>);
static_assert(!std::is_constructible_v<QDir, localname::t_sysName>);
static_assert(!std::is_constructible_v<QUrl, localname::t_sysName>);
static_assert(!std::is_constructible_v<localname::t_sysName, QString>);

void tst_filenames::systemNameReachesQtOnlyConverted_data() { byteForms(); }

void tst_filenames::systemNameReachesQtOnlyConverted() {
  QFETCH(QByteArray, name);
  const QByteArray path = dir() + '/' + name;
  QVERIFY(writeRaw(path, "content\n"));
  QVERIFY(::chmod(path.constData(), 0640) == 0);
  const localname::t_sysName sys = localname::t_sysName::of(asRead(path));
  QCOMPARE(sys.bytes(), path);
  QCOMPARE(sys.text(), asRead(path));
  // A NUL byte makes a name that reaches nothing.
  const localname::t_sysName cut = localname::t_sysName::of(asRead(path) + QChar(0) + "x");
  QVERIFY(cut.refused());
  struct stat st;
  QCOMPARE(::stat(cut.c_str(), &st), -1);
  // Qt's form names the same file, its mode included, where the bytes are
  // UTF-8; other bytes have no such form, and the mode comes from the system.
  if (QString::fromUtf8(name).toUtf8() != name) return;
  QVERIFY(QFileInfo::exists(sys.toQt()));
  QCOMPARE(QFile::permissions(sys.toQt()) & (QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup |
                                             QFile::WriteGroup | QFile::ReadOther),
           QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
}

void tst_filenames::nameReadFromAFileNamesThatFile_data() { byteForms(); }

void tst_filenames::nameReadFromAFileNamesThatFile() {
  QFETCH(QByteArray, name);
  const QByteArray file = dir() + '/' + name;
  QVERIFY(writeRaw(file, "A 1\n"));
  // The name comes from a line of a list file, as input files name files.
  QVERIFY(writeRaw(dir() + "/LIST", file + '\n'));
  r_file list(asRead(dir() + "/LIST"));
  QVERIFY(list.open(QIODevice::ReadOnly));
  const QString named = list.readLine();

  r_file f(named);
  QVERIFY(f.exists());
  QCOMPARE(f.size(), qint64(4));
  QVERIFY(fileExists(named));
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.data(), QByteArray("A 1\n"));
  QCOMPARE(readFileText(named), QStringLiteral("A 1\n"));
  QCOMPARE(f.absFilePath(), named);
  QVERIFY(removeFile(named));
  QCOMPARE(rawListing(dir()), QList<QByteArray>{"LIST"});
}

void tst_filenames::writtenNameHasTheBytesRead_data() { byteForms(); }

void tst_filenames::writtenNameHasTheBytesRead() {
  QFETCH(QByteArray, name);
  const QString named = asRead(dir() + '/' + name);
  for (const bool append : {false, true}) {
    r_file out(named);
    out.open(append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly);
    out << (append ? "second\n" : "first\n");
    QVERIFY(out.close());
  }
  QCOMPARE(rawListing(dir()), QList<QByteArray>{name});
  QCOMPARE(readRaw(dir() + '/' + name), QByteArray("first\nsecond\n"));
}

void tst_filenames::listedNamesNameTheirFiles_data() { byteForms(); }

void tst_filenames::listedNamesNameTheirFiles() {
  QFETCH(QByteArray, name);
  QVERIFY(writeRaw(dir() + '/' + name, "listed\n"));
  QCOMPARE(::mkdir((dir() + "/sub" + name).constData(), 0755), 0);
  const r_dir d(asRead(dir()));
  const QStringList files = d.entryList(QStringLiteral("*.INP"), QDir::Files, QDir::Name);
  QCOMPARE(files, QStringList{asRead(name)});
  QCOMPARE(d.entryList(QString(), QDir::Dirs, QDir::Name), QStringList{asRead("sub" + name)});
  QVERIFY(d.exists(files.at(0)));
  QVERIFY(r_dir(d.filePath(asRead("sub" + name))).exists());
  r_file f(d.filePath(files.at(0)));
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.data(), QByteArray("listed\n"));
  QVERIFY(d.mkdir(asRead("new" + name)));
  QVERIFY(rawListing(dir()).contains("new" + name));
}

void tst_filenames::environmentPathsKeepTheirBytes_data() { byteForms(); }

void tst_filenames::environmentPathsKeepTheirBytes() {
  QFETCH(QByteArray, name);
  const QByteArray sub = dir() + "/D" + name;
  QCOMPARE(::mkdir(sub.constData(), 0755), 0);
  QVERIFY(qputenv("MENU_TEST_NAMES_DIR", sub));
  const QString out = expandSystemVariables(QStringLiteral("${MENU_TEST_NAMES_DIR}/out.txt"));
  qunsetenv("MENU_TEST_NAMES_DIR");
  r_file f(out);
  f.open(QIODevice::WriteOnly);
  f << "via the environment\n";
  QVERIFY(f.close());
  QCOMPARE(readRaw(sub + "/out.txt"), QByteArray("via the environment\n"));
  QCOMPARE(rawListing(dir()), QList<QByteArray>{"D" + name});
}

void tst_filenames::recursiveCopyAndRemoval_data() { byteForms(); }

void tst_filenames::recursiveCopyAndRemoval() {
  QFETCH(QByteArray, name);
  const QByteArray from = dir() + "/from" + name;
  QCOMPARE(::mkdir(from.constData(), 0755), 0);
  QCOMPARE(::mkdir((from + "/in" + name).constData(), 0755), 0);
  QVERIFY(writeRaw(from + "/in" + name + '/' + name, "deep\n"));
  QCOMPARE(::symlink(name.constData(), (from + "/link" + name).constData()), 0);
  const QByteArray to = dir() + "/to" + name;
  QVERIFY(copyDirRecursively(asRead(from), asRead(to)));
  QCOMPARE(readRaw(to + "/in" + name + '/' + name), QByteArray("deep\n"));
  QByteArray link(256, '\0');
  const ssize_t n = ::readlink((to + "/link" + name).constData(), link.data(), size_t(link.size()));
  QCOMPARE(link.left(n < 0 ? 0 : n), name);
  QVERIFY(removeDirRecursively(asRead(from)));
  QCOMPARE(rawListing(dir()), QList<QByteArray>{"to" + name});
}

int main(int argc, char** argv) {
  // A UTF-8 locale, where the two forms of a name differ most.
  ::setenv("LC_ALL", "C.UTF-8", 1);
  QCoreApplication app(argc, argv);
  tst_filenames test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_filenames.moc"
