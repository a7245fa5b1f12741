// Remote file access against the stand-in server as a real process: r_file,
// r_dir and the helpers on them (copyFile, runCommand, lock files) in remote
// mode, with the requests each makes, failures reported as failures, and the
// shared connection ending while a caller waits for it.

#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "core/fileaccess/lockfile.h"
#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/fileaccess/tvx.h"
#include "core/fileaccess/tvxlayer.h"
#include "core/gui/widgethooks.h"
#include "core/initmenu.h"
#include "core/runcommand.h"
#include "core/utils.h"
#include "testutil.h"
#include "tst_remote_server.h"

using testutil::readFile;
using testutil::writeFile;

// QTest::addColumn and QFETCH need these flag types registered as metatypes, for the filter and
// sort columns of the listing rows.
Q_DECLARE_METATYPE(QDir::Filters)
Q_DECLARE_METATYPE(QDir::SortFlags)

namespace {

// Every byte value from 0 to 255 once, in order, 256 bytes in all, NUL, carriage return and line
// feed among them, so a round trip through the server that altered any byte or stopped at one
// would show.
QByteArray allBytes() {
  QByteArray bytes;
  for (int c = 0; c <= 0xff; ++c) bytes.append(char(c));
  return bytes;
}

// The session is ended before host and port change, so the next remote call connects to this port
// instead of going on with the old connection; tests that start their own server switch to it with
// this and back again.
void useServer(quint16 port) {
  g_initmenu.endRemoteSession();
  g_initmenu.remoteHost = QStringLiteral("127.0.0.1");
  g_initmenu.remotePort = port;
}

}  // namespace

// One server, started once on the temporary directory, serves every test; a test that needs a
// server acting otherwise starts its own t_tvxServer on the same directory, so what writeFile puts
// there locally is what either server sees.
class tst_remote : public QObject {
  Q_OBJECT
 public:
  // The widget layer and the remote file access, plugged in as the
  // window program's main does.
  static void initMain() {
    // QTEST_MAIN calls initMain before it creates the application object, so both layers are in
    // place before any test runs.
    installWidgets();
    installRemoteAccess();
  }

 private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanupTestCase();

  void readingLoadsTheWholeFile();
  void missingFileIsAFailedRead();
  void missingFileOpenedReadWriteStartsEmpty();
  void emptyAnswerIsNoEmptyFile_data();
  void emptyAnswerIsNoEmptyFile();
  void writingReplacesTheWholeFile();
  void appendingKeepsWhatIsThere();
  void failedWriteIsReportedAndKeepsTheBuffer();
  void noEarlierAnswerAnswersALaterCall();
  void fileQueries();
  void copyFileCopiesOnTheServer();
  void runCommandRunsOnTheServer();
  void commandWordsReachTheServerAsWords();
  void valuesInACommandLineAreNoSyntax();
  void directoryQueries();
  void namesLikeCommandsRunNothing();
  void listingsMeanTheSameAsLocally_data();
  void listingsMeanTheSameAsLocally();
  void listingForBrowsing();
  void wildcardsExpandOnTheServer();
  void pathsForBrowsing_data();
  void pathsForBrowsing();
  void lockFilesOnTheServer();
  void lockRetriesShowAFailureOnce();
  void waitShowsTheForbiddenCursor();
  void sessionEndedWhileWaiting();

 private:
  // A plain join with '/': an absolute name inside the server's root, since the server is started
  // on this directory.
  QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
  // The requests the action makes, exactly: a marker request before and
  // after fences them off from the rest of the log.
  QStringList requestsOf(const std::function<void()>& action);

  QTemporaryDir m_dir;
  t_tvxServer m_server;
};

// TVX_ROOT in the server's environment lets it expand ${TVX_ROOT} in what it is sent, as the copy
// and command tests check; remoteMode sends r_file and r_dir calls to the server until cleanup
// clears it.
void tst_remote::initTestCase() {
  QVERIFY(m_dir.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TVX_ROOT"), m_dir.path());
  QVERIFY(m_server.start(m_dir.path(), {}, env));
  g_initmenu.remoteMode = true;
}

// A test that fails after switching to its own server returns early and never switches back, so
// each test is pointed at the shared server here first.
void tst_remote::init() { useServer(m_server.port); }

// The session ends before the server stops, and remote mode is off again for whatever runs after
// this test case.
void tst_remote::cleanupTestCase() {
  g_initmenu.endRemoteSession();
  g_initmenu.remoteMode = false;
  QVERIFY(m_server.stop());
}

QStringList tst_remote::requestsOf(const std::function<void()>& action) {
  QStringList seen;
  // The marker goes out as the existence check of a file named by it; QTest::qFail marks the test
  // failed but returns here, and the caller still gets whatever was collected.
  if (!m_server.requestsOf([](const QString& marker) { r_file(marker).exists(); }, action, &seen))
    QTest::qFail("the marker request never reached the server", __FILE__, __LINE__);
  return seen;
}

void tst_remote::readingLoadsTheWholeFile() {
  const QByteArray content = allBytes() + "\nline two\r\nlast";
  writeFile(path("data.bin"), content);
  r_file f(path("data.bin"));
  bool opened = false;
  const QStringList seen = requestsOf([&] { opened = f.open(QIODevice::ReadOnly); });
  QVERIFY(opened);
  QCOMPARE(seen, QStringList({"DIR " + path("data.bin") + "?exist", "GET " + path("data.bin")}));
  QCOMPARE(f.data(), content);
  QCOMPARE(f.size(), content.size());  // open: the buffer, no request
  // The first ten bytes are 0 to 9 and byte 10 is the line feed, so the first line is those ten
  // bytes, NUL included, without the newline.
  QCOMPARE(f.readLine(), QString::fromLatin1(allBytes().left(10)));
  // The tail after allBytes is "\n" (1), "line two" (8), "\r\n" (2) and "last" (4), 15 bytes; size
  // minus 14 lands on the "l" of "line two", which comes back without its carriage return, and
  // "last" without any line end.
  f.seek(content.size() - 14);
  QCOMPARE(f.readLine(), QStringLiteral("line two"));
  QCOMPARE(f.readLine(), QStringLiteral("last"));
  QVERIFY(f.atEnd());
  f.close();
  QCOMPARE(readFile(path("data.bin")), content);  // a read-only close writes nothing

  // The name is sent without a leading separator and the server resolves it against its root,
  // where data.bin lies.
  r_file relative(QStringLiteral("data.bin"));  // from the server's root
  QCOMPARE(relative.readAll(), r_file::kDone);
  QCOMPARE(relative.data(), content);
}

void tst_remote::missingFileIsAFailedRead() {
  const QString missing = path("missing.INP");
  r_file f(missing);
  bool opened = true;
  int read = 0;
  // The read-only open, the write-only open, the write and readAll send just two existence checks
  // between them; readAll gives 1 and leaves alone the buffer that << filled.
  const QStringList seen = requestsOf([&] {
    opened = f.open(QIODevice::ReadOnly);
    f.open(QIODevice::WriteOnly);
    f << "kept";
    read = f.readAll();
  });
  QVERIFY(!opened);
  QCOMPARE(read, 1);
  // Never fetched as an empty file that a later save would write back.
  QCOMPARE(seen, QStringList({"DIR " + missing + "?exist", "DIR " + missing + "?exist"}));
  QCOMPARE(f.data(), QByteArray("kept"));
}

// Unlike a read-only open, a read-write open of a missing file succeeds with an empty buffer, and
// close writes it out, creating the file; the second object reads it back and >> skips the two
// leading blanks to get 7.
void tst_remote::missingFileOpenedReadWriteStartsEmpty() {
  const QString counter = path("counter.J");
  // Removed locally first, so the file is surely missing when the first open asks the server.
  QFile::remove(counter);
  r_file f(counter);
  QVERIFY(f.open(QIODevice::ReadWrite));
  QVERIFY(f.data().isEmpty());
  f << "  7\n";
  QVERIFY(f.close());
  QCOMPARE(readFile(counter), QByteArray("  7\n"));
  r_file again(counter);
  QVERIFY(again.open(QIODevice::ReadWrite));
  int n = 0;
  again >> n;
  QCOMPARE(n, 7);
}

void tst_remote::emptyAnswerIsNoEmptyFile_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<bool>("readable");
  QTest::newRow("directory") << "e/dir" << QStringList() << false;
  QTest::newRow("file the server cannot read") << "e/full.txt" << QStringList{"--empty-get"} << false;
  QTest::newRow("empty file") << "e/empty.txt" << QStringList() << true;
  QTest::newRow("empty file the server cannot read") << "e/empty.txt" << QStringList{"--empty-get"}
                                                     << true;
}

// The server sends nothing for a file it cannot read and for a directory:
// that is no empty file, or a conversion would write an empty output.
void tst_remote::emptyAnswerIsNoEmptyFile() {
  QFETCH(QString, name);
  QFETCH(QStringList, options);
  QFETCH(bool, readable);
  // Made on every row, since each row names a different entry and the temporary directory lasts
  // the whole test case.
  QVERIFY(QDir().mkpath(path("e/dir")));
  writeFile(path("e/full.txt"), "content");
  writeFile(path("e/empty.txt"), "");
  t_tvxServer own;
  // Rows without options use the shared server; the others get a server of their own on the same
  // directory.
  if (!options.isEmpty()) {
    QVERIFY(own.start(m_dir.path(), options));
    useServer(own.port);
  }
  // In both read modes the buffer stays empty for a directory, for a file whose content the server
  // does not send, and for an empty file; only the result of open tells them apart.
  for (const QIODevice::OpenMode mode : {QIODevice::ReadOnly, QIODevice::ReadWrite}) {
    r_file f(path(name));
    QCOMPARE(f.open(mode), readable);
    QVERIFY(f.data().isEmpty());
  }
  r_file whole(path(name));
  QCOMPARE(whole.readAll(), readable ? r_file::kDone : r_file::kFailed);
  // Reached only when every check passed; otherwise init switches back before the next test.
  useServer(m_server.port);
}

void tst_remote::writingReplacesTheWholeFile() {
  const QString name = path("written.bin");
  // The old content is longer than the new, so a write that only overwrote the start would leave a
  // tail and fail the comparison.
  writeFile(name, "a much longer old content that must go");
  const QByteArray content = QByteArray("head\n") + allBytes();
  r_file w(name);
  bool closed = false;
  const QStringList seen = requestsOf([&] {
    w.open(QIODevice::WriteOnly);
    w << "head" << '\n';
    w.writeBlock(allBytes());
    closed = w.close();
  });
  QVERIFY(closed);
  // Opening write-only and writing send nothing; close sends the whole buffer in one PUT, with no
  // existence check first.
  QCOMPARE(seen, QStringList{"PUT " + name});
  QCOMPARE(readFile(name), content);
  // A successful close empties the buffer, unlike the failed closes below, which keep it.
  QVERIFY(w.data().isEmpty());
}

void tst_remote::appendingKeepsWhatIsThere() {
  const QString name = path("appended.txt");
  writeFile(name, "old\n");
  r_file a(name);
  // Append keeps what the file holds: "old\n" plus the buffer gives "old\nnew\n".
  a.open(QIODevice::WriteOnly | QIODevice::Append);
  a << "new\n";
  QVERIFY(a.close());
  QCOMPARE(readFile(name), QByteArray("old\nnew\n"));

  r_file twice(name);
  twice.open(QIODevice::WriteOnly);
  twice << "1";
  // Without Append the first flush replaces "old\nnew\n" with "1" and the second puts "2" after
  // it, so the file ends as "12", not "2".
  QVERIFY(twice.flush(false));
  twice << "2";
  QVERIFY(twice.flush(true));
  QCOMPARE(readFile(name), QByteArray("12"));
}

void tst_remote::failedWriteIsReportedAndKeepsTheBuffer() {
  const QString name = path("no/such/dir/file.txt");
  r_file w(name);
  w.open(QIODevice::WriteOnly);
  w << "precious";
  t_warningCapture log;
  // The server cannot create a file whose directory is missing: close gives false, logs one line
  // naming the file, and the data stays in the buffer.
  QVERIFY(!w.close());
  QCOMPARE(log.lines(), QStringList{"Cannot write into file " + name});
  QCOMPARE(w.data(), QByteArray("precious"));

  r_file quiet(name);
  // With failure reports off the same failure logs nothing, so the log still holds only the one
  // line from before.
  quiet.setReportFailures(false);
  quiet.open(QIODevice::WriteOnly);
  quiet << "x";
  QVERIFY(!quiet.close());
  QCOMPARE(log.lines().size(), 1);

  // A server that goes away instead of writing: no answer is no success.
  t_tvxServer gone;
  // This server drops the connection when a PUT arrives, before answering; contains is used
  // because the closed connection is logged as well, as the lock retry test shows.
  QVERIFY(gone.start(m_dir.path(), {"--close-before-reply", "PUT"}));
  useServer(gone.port);
  r_file lost(path("lost.txt"));
  lost.open(QIODevice::WriteOnly);
  lost << "data";
  QVERIFY(!lost.close());
  QVERIFY(log.lines().contains("Cannot write into file " + path("lost.txt")));
  QCOMPARE(lost.data(), QByteArray("data"));
  // The server never wrote, so no file appeared in the root.
  QVERIFY(!QFileInfo::exists(path("lost.txt")));
  useServer(m_server.port);
  QVERIFY(gone.stop());
}

void tst_remote::noEarlierAnswerAnswersALaterCall() {
  writeFile(path("here.txt"), "x");
  const QString name = path("here.txt");
  r_file f(name);
  QVERIFY(f.exists());
  // On the shared server the object learns that the file exists and holds one byte.
  QCOMPARE(f.size(), qint64(1));
  // The same object on a server that answers nothing: its calls fail,
  // whatever the last one before them got.
  t_tvxServer mute;
  // With ANY this server drops the connection on every request, so none of the calls below gets an
  // answer.
  QVERIFY(mute.start(m_dir.path(), {"--close-before-reply", "ANY"}));
  useServer(mute.port);
  t_warningCapture log;
  QVERIFY(!f.exists());
  QCOMPARE(f.size(), qint64(0));
  QVERIFY(!f.run());
  // copy reports through the r_file result codes, kFailed here, where the other calls give false
  // or 0.
  QCOMPARE(f.copy(path("copy.txt")), r_file::kFailed);
  QVERIFY(!f.remove());
  // The user hears of the closed connection once, not of every call.
  QCOMPARE(log.lines(), QStringList{"Connection to 127.0.0.1 closed"});
  useServer(m_server.port);
  QVERIFY(mute.stop());
  // The mute server did nothing: the file is still there and no copy was made.
  QVERIFY(QFileInfo::exists(name));
  QVERIFY(!QFileInfo::exists(path("copy.txt")));
}

void tst_remote::fileQueries() {
  writeFile(path("q/five.txt"), "12345");
  const QString five = path("q/five.txt");
  QVERIFY(r_file(five).exists());
  QVERIFY(fileExists(five));
  QVERIFY(!fileExists(path("q/none")));
  // A directory answers the size query with 0, which the negation checks.
  QVERIFY(!r_file(path("q")).size());  // a directory has no size
  QCOMPARE(r_file(five).size(), qint64(5));
  QCOMPARE(r_file(QStringLiteral("q/five.txt")).size(), qint64(5));
  // Only the server knows where its relative names lie.
  QCOMPARE(r_file(QStringLiteral("q/five.txt")).absFilePath(), QStringLiteral("q/five.txt"));
  QCOMPARE(r_file(five).absFilePath(), five);
  QVERIFY(removeFile(five));
  QVERIFY(!QFileInfo::exists(five));
  // A second remove of the same file reports failure.
  QVERIFY(!removeFile(five));
  // The command runs in the server's shell with the root as working directory, so the relative
  // q/ran.txt lands in the temporary directory; a command that exits with 1 gives false.
  QVERIFY(runFile(QStringLiteral("echo ran > q/ran.txt")));
  QCOMPARE(readFile(path("q/ran.txt")), QByteArray("ran\n"));
  QVERIFY(!runFile(QStringLiteral("exit 1")));
}

void tst_remote::copyFileCopiesOnTheServer() {
  const QByteArray content = allBytes();
  writeFile(path("c/src.bin"), content);
  int result = -1;
  const QStringList seen = requestsOf(
      [&] { result = copyFile(path("c/src.bin"), QStringLiteral("${TVX_ROOT}/c/new/dst.bin")); });
  // copyFile gives 0 on success and 1 on each failure below.
  QCOMPARE(result, 0);
  // The source as expanded here, the target as given: the server expands it.
  QCOMPARE(seen, QStringList{"COPY " + path("c/src.bin") + " ${TVX_ROOT}/c/new/dst.bin"});
  QCOMPARE(readFile(path("c/new/dst.bin")), content);

  t_warningCapture log;
  // A missing source and a target below three missing directories fail with one log line each, and
  // in the second case c/a is not created.
  QCOMPARE(copyFile(path("c/none.bin"), path("c/x.bin")), 1);
  QCOMPARE(copyFile(path("c/src.bin"), path("c/a/b/x.bin")), 1);
  QCOMPARE(log.lines(), QStringList({"Could not read file " + path("c/none.bin"),
                                     "Could not write into file " + path("c/a/b/x.bin")}));
  QVERIFY(!QFileInfo::exists(path("c/a")));
}

void tst_remote::runCommandRunsOnTheServer() {
  bool echoed = false;
  bool ranFalse = true;
  const QStringList seen = requestsOf([&] {
    // With kRunEchoed the request is "RUN echo <arguments> | <command>"; the kRunDetached call
    // with no arguments sends the command followed by a blank.
    echoed = runCommand(QStringLiteral("cat > run/echoed.txt"), QStringLiteral("two  words"), kRunEchoed);
    ranFalse = runCommand(QStringLiteral("false"), QString(), kRunDetached);
  });
  QCOMPARE(seen, QStringList({"RUN echo two  words | cat > run/echoed.txt", "RUN false "}));
  // The directory did not exist: the shell's failure is the result.
  QVERIFY(!echoed);
  // Even detached, the call reports the failure of false.
  QVERIFY(!ranFalse);
  QVERIFY(QDir().mkpath(path("run")));
  QVERIFY(runCommand(QStringLiteral("cat > run/echoed.txt"), QStringLiteral("two  words"), kRunEchoed));
  // The server's shell splits the echoed arguments into words, so the double blank in "two  words"
  // comes out as one.
  QCOMPARE(readFile(path("run/echoed.txt")), QByteArray("two words\n"));
  // kRunWaited puts the arguments after the command: "test -f run/echoed.txt" succeeds now that
  // the file is there.
  QVERIFY(
      runCommand(QStringLiteral("test"), QStringLiteral("-f run/echoed.txt"), kRunWaited));
}

// Whatever a word holds, the server's shell sees it as one word and runs
// nothing of it; a variable the client did not know is the server's to fill in.
void tst_remote::commandWordsReachTheServerAsWords() {
  QVERIFY(QDir().mkpath(path("run")));
  // Eleven words, each carrying shell syntax: quotes, command substitution, a separator, a glob,
  // an empty word, a backslash and two variables.
  const QStringList words{"two  words", "it's", "say \"hi\"", "$(touch pwned1)", "`touch pwned2`",
                          "x; touch pwned3", "*", "", "a\\b", "${TVX_ROOT}/x", "$HOME"};
  // sh -c gets the script, "sh" as its $0 and the words as $1 onwards; printf writes each word of
  // "$@" on a line of its own, the empty one as an empty line.
  QStringList arguments{"-c", "printf '%s\\n' \"$@\" > run/words.txt", "sh"};
  arguments += words;
  QVERIFY(runCommand(QStringLiteral("sh"), arguments, kRunWaited));
  QStringList expected = words;
  // Index 9, "${TVX_ROOT}/x", is expanded by the server to its root, the temporary directory;
  // "$HOME" at index 10 comes back as written.
  expected[9] = m_dir.path() + "/x";
  QCOMPARE(QString::fromLatin1(readFile(path("run/words.txt"))), expected.join('\n') + '\n');
  // Through the program's standard input as well, to a program whose name
  // has a blank.
  writeFile(path("run/read it.sh"), "read line\nprintf '%s\\n' \"$line\" > run/stdin.txt\n");
  // Owner read and execute, so the server can start the script by its path, blank and all.
  QVERIFY(QFile::setPermissions(path("run/read it.sh"), QFile::ReadOwner | QFile::ExeOwner));
  const QString word = QStringLiteral("a name with $(touch pwned4) and 'quotes'");
  // With kRunEchoed the word is fed to the script's standard input, and read takes it as its one
  // line.
  QVERIFY(runCommand(path("run/read it.sh"), QStringList{word}, kRunEchoed));
  QCOMPARE(QString::fromLatin1(readFile(path("run/stdin.txt"))), word + '\n');
  // The commands run in the server's root, so a substitution that ran would have left its file
  // there.
  for (const char* pwned : {"pwned1", "pwned2", "pwned3", "pwned4"})
    QVERIFY(!QFileInfo::exists(path(pwned)));
}

// In the text form the caller writes the command line; a value that a
// variable brings in is one word of it, never more of the line.
void tst_remote::valuesInACommandLineAreNoSyntax() {
  QVERIFY(QDir().mkpath(path("run")));
  // Variables in a text-form command line are filled in from this table; the first value holds
  // substitutions, a separator and an unmatched quote.
  g_initmenu.serverEnvironment = std::make_unique<QHash<QString, QString>>();
  g_initmenu.serverEnvironment->insert(QStringLiteral("MENU_TST_EVIL"),
                                       QStringLiteral("$(touch pwned5); x`touch pwned6`'"));
  g_initmenu.serverEnvironment->insert(QStringLiteral("MENU_TST_DIR"), QStringLiteral("run"));
  // The redirection written in the line stays syntax and lands in run/text.txt, while the value of
  // MENU_TST_EVIL is printed word for word by echo.
  const bool ran = runCommand(QStringLiteral("echo"),
                              QStringLiteral("${MENU_TST_EVIL} > ${MENU_TST_DIR}/text.txt"), kRunWaited);
  // Reset before any check, so a failing check leaves no table behind for later tests.
  g_initmenu.serverEnvironment.reset();
  QVERIFY(ran);
  QCOMPARE(readFile(path("run/text.txt")), QByteArray("$(touch pwned5); x`touch pwned6`'\n"));
  QVERIFY(!QFileInfo::exists(path("pwned5")));
  QVERIFY(!QFileInfo::exists(path("pwned6")));
}

// Only run and copy send commands: a file or directory whose name reads
// like one is asked about or listed, never run.
void tst_remote::namesLikeCommandsRunNothing() {
  const QString ran = path("ran");
  QVERIFY(!QFile::exists(ran));
  // A name that starts with a request word followed by a command.
  const QString name = QStringLiteral("RUN touch ") + ran;
  // Existence, size and listing calls on such names only ask or list, and none of them creates the
  // file.
  QVERIFY(!r_file(name).exists());
  QCOMPARE(r_file(name).size(), 0);
  QVERIFY(!r_dir(name).exists());
  QVERIFY(r_dir(name).entryList(QDir::Files).isEmpty());
  // The same for a directory named like a COPY request.
  QVERIFY(r_dir(QStringLiteral("COPY ") + path("none") + QLatin1Char(' ') + ran).entryList(QDir::Files).isEmpty());
  QVERIFY(!QFile::exists(ran));
}

void tst_remote::directoryQueries() {
  writeFile(path("d/A.INP"), "a");
  QVERIFY(QDir().mkpath(path("d/SUB")));
  QVERIFY(r_dir(path("d")).exists());
  // A relative directory name resolves against the server's root.
  QVERIFY(r_dir(QStringLiteral("d")).exists());
  QVERIFY(!r_dir(path("nodir")).exists());
  // Names relative to the directory, or absolute.
  QVERIFY(r_dir(path("d")).exists(QStringLiteral("A.INP")));
  QVERIFY(r_dir(path("d")).exists(QStringLiteral("SUB")));
  // Names are relative to the directory: d holds no d of its own.
  QVERIFY(!r_dir(path("d")).exists(QStringLiteral("d")));
  // An absolute name is checked as it stands, even from a directory that does not exist.
  QVERIFY(r_dir(path("nodir")).exists(path("d/A.INP")));
  // Nothing is made remotely.
  QVERIFY(!r_dir(path("d")).mkdir(QStringLiteral("made")));
  QVERIFY(!QFileInfo::exists(path("d/made")));
}

void tst_remote::listingsMeanTheSameAsLocally_data() {
  QTest::addColumn<QString>("nameFilter");
  QTest::addColumn<QDir::Filters>("filter");
  QTest::addColumn<QDir::SortFlags>("sort");
  const QDir::SortFlags byName = QDir::Name | QDir::IgnoreCase;
  QTest::newRow("all") << "" << QDir::Filters(QDir::AllEntries) << byName;
  QTest::newRow("files of a pattern, any case") << "*.inp" << QDir::Filters(QDir::Files) << byName;
  QTest::newRow("two patterns") << "*.INP;*.OUT" << QDir::Filters(QDir::Files) << byName;
  QTest::newRow("blank-separated patterns") << "A* c*" << QDir::Filters(QDir::AllEntries) << byName;
  QTest::newRow("case-sensitive pattern")
      << "*.INP" << QDir::Filters(QDir::Files | QDir::CaseSensitive) << byName;
  QTest::newRow("? and [...]") << "?.[IO]*" << QDir::Filters(QDir::Files) << byName;
  QTest::newRow("directories only") << "" << QDir::Filters(QDir::Dirs) << byName;
  QTest::newRow("directories by pattern") << "S*" << QDir::Filters(QDir::Dirs) << byName;
  QTest::newRow("all directories, files by pattern")
      << "*.OUT" << QDir::Filters(QDir::Files | QDir::AllDirs) << byName;
  QTest::newRow("hidden ones too") << "" << QDir::Filters(QDir::Files | QDir::Hidden) << byName;
  QTest::newRow("case-sensitive order")
      << "" << QDir::Filters(QDir::AllEntries) << QDir::SortFlags(QDir::Name);
  QTest::newRow("directories first")
      << "" << QDir::Filters(QDir::AllEntries) << (byName | QDir::DirsFirst);
  QTest::newRow("directories last, reversed")
      << "" << QDir::Filters(QDir::AllEntries) << (byName | QDir::DirsLast | QDir::Reversed);
}

void tst_remote::listingsMeanTheSameAsLocally() {
  QFETCH(QString, nameFilter);
  QFETCH(QDir::Filters, filter);
  QFETCH(QDir::SortFlags, sort);
  // The entries differ in case, include hidden ones and x.INPUT, which a pattern such as *.INP
  // must not match as a prefix; every row is listed both ways and the two listings must be equal.
  for (const char* name : {"l/A.INP", "l/b.inp", "l/c.OUT", "l/.hidden", "l/x.INPUT", "l/B.OUT"})
    writeFile(path(QLatin1String(name)), "x");
  QVERIFY(QDir().mkpath(path("l/SUB")));
  QVERIFY(QDir().mkpath(path("l/sub2")));
  QVERIFY(QDir().mkpath(path("l/.hid")));

  const QStringList remote = r_dir(path("l")).entryList(nameFilter, filter, sort);
  // Remote mode is off for one call to list the same directory locally, and back on before any
  // check can end the test.
  g_initmenu.remoteMode = false;
  const QStringList local = r_dir(path("l")).entryList(nameFilter, filter, sort);
  g_initmenu.remoteMode = true;
  // An empty local listing would let an empty remote one pass unnoticed, so every row must find
  // something.
  QVERIFY(!local.isEmpty());
  QCOMPARE(remote, local);
}

void tst_remote::listingForBrowsing() {
  writeFile(path("b/f.txt"), "f");
  QVERIFY(QDir().mkpath(path("b/inner")));
  QVERIFY(QDir().mkpath(path("empty")));
  bool ok = false;
  // entryInfoList pairs each name with whether it is a directory; DirsFirst puts inner before
  // f.txt.
  const QList<r_dirEntry> entries = r_dir(path("b")).entryInfoList(
      QString(), QDir::AllEntries, QDir::Name | QDir::DirsFirst, &ok);
  QVERIFY(ok);
  QCOMPARE(entries, QList<r_dirEntry>({{"inner", true}, {"f.txt", false}}));
  QVERIFY(
      r_dir(path("empty")).entryInfoList(QString(), QDir::AllEntries, QDir::Name, &ok).isEmpty());
  QVERIFY(ok);
  // No directory there, or a file: not an empty listing but none at all.
  QVERIFY(
      r_dir(path("nodir")).entryInfoList(QString(), QDir::AllEntries, QDir::Name, &ok).isEmpty());
  QVERIFY(!ok);
  // A plain file listed as a directory also clears ok.
  r_dir(path("b/f.txt")).entryInfoList(QString(), QDir::AllEntries, QDir::Name, &ok);
  QVERIFY(!ok);
  // The server's root, where relative names start.
  QVERIFY(r_dir(QString()).entryList(QString(), QDir::Dirs).contains(QStringLiteral("b")));
}

void tst_remote::wildcardsExpandOnTheServer() {
  for (const char* d : {"w/camp1", "w/camp2", "w/Camp3", "w/other"})
    QVERIFY(QDir().mkpath(path(QLatin1String(d))));
  // A matching file is left out, so only directories come back, and the match ignores case, so
  // Camp3 is in and other is out.
  writeFile(path("w/camp.txt"), "not a directory");
  QStringList remote;
  expandWildcards(remote, path("w/camp*"));
  g_initmenu.remoteMode = false;
  QStringList local;
  expandWildcards(local, path("w/camp*"));
  g_initmenu.remoteMode = true;
  // Both lists are sorted, since only the set of names is compared.
  remote.sort();
  local.sort();
  QCOMPARE(remote, QStringList({path("w/Camp3"), path("w/camp1"), path("w/camp2")}));
  QCOMPARE(remote, local);
}

// A trailing separator is dropped before the last part goes, the root and an empty path are their
// own parents, a single relative part has an empty parent, backslashes count as separators, and
// filePath joins with '/'.
void tst_remote::pathsForBrowsing_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QString>("child");  // of "name" in the path
  QTest::newRow("absolute") << "/srv/camp/OBS"
                            << "/srv/camp"
                            << "/srv/camp/OBS/name";
  QTest::newRow("trailing separator") << "/srv/camp/"
                                      << "/srv"
                                      << "/srv/camp/name";
  QTest::newRow("below the root") << "/srv"
                                  << "/"
                                  << "/srv/name";
  QTest::newRow("root") << "/"
                        << "/"
                        << "/name";
  QTest::newRow("relative") << "camp/OBS"
                            << "camp"
                            << "camp/OBS/name";
  QTest::newRow("relative, one level") << "camp"
                                       << ""
                                       << "camp/name";
  QTest::newRow("empty") << ""
                         << ""
                         << "name";
  QTest::newRow("backslashes") << "C:\\srv\\camp"
                               << "C:\\srv"
                               << "C:\\srv\\camp/name";
  QTest::newRow("drive root") << "C:/srv"
                              << "C:/"
                              << "C:/srv/name";
}

void tst_remote::pathsForBrowsing() {
  QFETCH(QString, path);
  QFETCH(QString, parent);
  QFETCH(QString, child);
  QCOMPARE(r_dir::parentPath(path), parent);
  QCOMPARE(r_dir(path).filePath(QStringLiteral("name")), child);
  // A name that is already absolute is returned as it is.
  QCOMPARE(r_dir(path).filePath(QStringLiteral("/abs/name")), QStringLiteral("/abs/name"));
}

void tst_remote::lockFilesOnTheServer() {
  writeFile(path("k/X.INP"), "x");
  const QString name = QStringLiteral("k/X.INP");  // relative: from the server's root
  t_warningCapture log;
  // The lock is a file named after the file plus "_lk", holding the process id and a line feed,
  // and it is recorded in g_lockFiles under that name.
  QVERIFY(lockFile(name, 3, 0.01));
  QCOMPARE(readFile(path("k/X.INP_lk")), QString::asprintf("%d\n", int(::getpid())).toLatin1());
  QVERIFY(g_lockFiles.contains(name + "_lk"));
  QVERIFY(holdsLock(name));
  // A second lock of a locked file fails even in the process that holds it, and logs one message.
  QVERIFY(!lockFile(name, 2, 0.01));
  QCOMPARE(log.lines(), QStringList{"lockFile: file\n" + name + "\ncannot be locked"});
  QVERIFY(unlockFile(name));
  QVERIFY(!QFileInfo::exists(path("k/X.INP_lk")));
  QVERIFY(!g_lockFiles.contains(name + "_lk"));

  // A lock file with another process id: unlockFile refuses, logs, and leaves the file as it was.
  writeFile(path("k/X.INP_lk"), "1\n");
  QVERIFY(!unlockFile(name));
  QCOMPARE(log.lines().last(), "lockFile: cannot unlock file\n" + name);
  QCOMPARE(readFile(path("k/X.INP_lk")), QByteArray("1\n"));
}

// Every try of a lock reconnects and fails the same way: the user hears of
// it once, not once per try.
void tst_remote::lockRetriesShowAFailureOnce() {
  QVERIFY(QDir().mkpath(path("k")));
  t_tvxServer own;
  // This server drops the connection at every PUT, so each attempt to write the lock file fails.
  QVERIFY(own.start(m_dir.path(), {"--close-before-reply", "PUT"}));
  useServer(own.port);
  const QString name = QStringLiteral("k/Y.INP");
  t_warningCapture log;
  // However many attempts the call makes, the log gets three lines: the closed connection, the
  // failed write of the lock file and the lock failure.
  QVERIFY(!lockFile(name, 8, 0.01));
  QCOMPARE(log.lines(), QStringList({"Connection to 127.0.0.1 closed",
                                     "Cannot write into file " + name + "_lk",
                                     "lockFile: file\n" + name + "\ncannot be locked"}));
  QVERIFY(!QFileInfo::exists(path("k/Y.INP_lk")));
  useServer(m_server.port);
  QVERIFY(own.stop());
}

void tst_remote::waitShowsTheForbiddenCursor() {
  writeFile(path("cursor.txt"), "c");
  int shape = -1;
  // A zero timer runs only in an event loop; the slot does not return to one before the check, so
  // the lambda runs inside the remote call while it waits, and records the cursor then.
  QTimer::singleShot(0, [&] {
    if (const QCursor* c = QGuiApplication::overrideCursor()) shape = c->shape();
  });
  QVERIFY(r_file(path("cursor.txt")).exists());
  QCOMPARE(shape, int(Qt::ForbiddenCursor));
  // The override cursor is removed once the call returns.
  QVERIFY(!QGuiApplication::overrideCursor());
}

void tst_remote::sessionEndedWhileWaiting() {
  writeFile(path("slow.txt"), "s");
  t_tvxServer slow;
  // This server waits 5000 ms before answering, far longer than the 200 ms timer below.
  QVERIFY(slow.start(m_dir.path(), {"--delay", "5000"}));
  useServer(slow.port);
  // A connection is open before the call below, so ending the session closes one in use.
  QVERIFY(g_initmenu.remoteConnection());
  // As when the main window closes while a remote call waits.
  QTimer::singleShot(200, [] { g_initmenu.endRemoteSession(); });
  t_warningCapture log;
  // The ended session makes the call fail without a warning, and its operator is gone.
  QVERIFY(!r_file(path("slow.txt")).exists());
  QVERIFY(g_initmenu.urlOperator.isNull());
  QCOMPARE(log.lines(), QStringList());
  // The next call starts a new session.
  useServer(m_server.port);
  QVERIFY(r_file(path("slow.txt")).exists());
  QVERIFY(!g_initmenu.urlOperator.isNull());
  QVERIFY(slow.stop());
}

QTEST_MAIN(tst_remote)
#include "tst_remote.moc"
