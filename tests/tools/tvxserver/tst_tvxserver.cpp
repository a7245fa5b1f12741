// The stand-in file server as a real process, spoken to over a raw socket
// with a codec of the test's own. Does not test the menu's client.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <vector>

#include <signal.h>
#include <zlib.h>

#include "tests/timescale.h"

namespace {

// Runs the server binary at TVXSERVER_PATH as a child process and talks to it over TCP. t_server
// reads the port from the first line the server prints, and t_client writes requests with encode
// and splits replies with takeFrame. initTestCase fills a temporary root with fixture files and
// starts the shared m_server there, which most tests use. Tests of misbehaviour options start
// their own server through startOwn, with the same root and environment. Files that tests create
// stay in the shared root, so later listings and lookups can see them. cleanupTestCase must be
// last, because it stops the shared server and checks what it printed.
const int kWait = testtime::ms(30000);
// The frame terminator. A frame with no text is these three bytes alone. A zlib stream's first
// byte has compression method 8 in its low four bits, so it never equals '\n' (0x0A), and a
// leading '\n' always means the bare terminator.
const QByteArray kEnd = QByteArrayLiteral("\n.\n");
// Returned by ask and readBytes when there is no frame or no file. Tests compare against it to
// tell "no reply" apart from an empty reply or an empty file.
const QByteArray kNoReply = QByteArrayLiteral("<no reply>");

// Empty text gives kEnd alone, not a compressed empty stream, which keeps the bare-terminator
// form. When compress fails, the result is empty with no terminator, and nothing is sent that the
// server could take as a frame.
QByteArray encode(const QByteArray& text) {
  if (text.isEmpty()) return kEnd;
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  QByteArray out(static_cast<qsizetype>(size), '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
               reinterpret_cast<const Bytef*>(text.constData()),
               static_cast<uLong>(text.size())) != Z_OK)
    return QByteArray();
  out.resize(static_cast<qsizetype>(size));
  return out + kEnd;
}

// Takes one frame off the front of the buffer. A frame is a whole zlib
// stream followed at once by "\n.\n" (or the three bytes alone). False while
// incomplete; *bad when the bytes cannot be a frame.
bool takeFrame(QByteArray* buffer, QByteArray* text, bool* bad, qsizetype* used) {
  *bad = false;
  // An empty buffer is incomplete, not bad: the caller reads more and tries again.
  if (buffer->isEmpty()) return false;
  if (buffer->at(0) == '\n') {
    // Fewer than three bytes: "\n" or "\n." may still grow into the terminator, but "\nx" never
    // can.
    if (buffer->size() < 3) {
      *bad = !kEnd.startsWith(*buffer);
      return false;
    }
    *bad = !buffer->startsWith(kEnd);
    if (*bad) return false;
    buffer->remove(0, 3);
    text->clear();
    *used = 3;
    return true;
  }
  // Zero-initialising leaves zalloc, zfree and opaque null, so inflateInit uses zlib's default
  // allocator.
  z_stream zs = {};
  if (inflateInit(&zs) != Z_OK) {
    *bad = true;
    return false;
  }
  QByteArray out;
  // Output is collected 64 KiB at a time. next_in points straight into buffer, which stays
  // untouched until inflateEnd has run.
  unsigned char chunk[65536];
  zs.next_in = reinterpret_cast<Bytef*>(buffer->data());
  zs.avail_in = static_cast<uInt>(buffer->size());
  int rc = Z_OK;
  // Z_OK means inflate made progress and may have more. Z_STREAM_END and any error end the loop.
  // Z_BUF_ERROR means no progress was possible, as when the input ends in mid-stream.
  while (rc == Z_OK) {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(chunk),
               static_cast<qsizetype>(sizeof chunk - zs.avail_out));
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;
  }
  // total_in stops at the end of the zlib stream, so it is where the terminator must begin, even
  // when more frames follow in the buffer.
  const qsizetype consumed = static_cast<qsizetype>(zs.total_in);
  inflateEnd(&zs);
  // Z_DATA_ERROR (not zlib, or a wrong checksum), Z_MEM_ERROR and Z_NEED_DICT mean bad bytes.
  // Z_BUF_ERROR only means more input is needed.
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
    *bad = true;
    return false;
  }
  // Stream not finished yet. The inflated output is dropped, and the next call inflates again from
  // the start of the buffer.
  if (rc != Z_STREAM_END) return false;
  // The bytes right after the stream. For "stream not followed by the end", they are "xyz", so the
  // frame is bad.
  const QByteArray after = buffer->mid(consumed, 3);
  if (after.size() < 3) {
    *bad = !kEnd.startsWith(after);
    return false;
  }
  *bad = after != kEnd;
  if (*bad) return false;
  // Only a whole, checked frame is removed from the buffer and given out. Any pipelined frames
  // after it stay for the next call.
  buffer->remove(0, consumed + 3);
  *text = out;
  *used = consumed + 3;
  return true;
}

// One raw connection to the server, with the test's own codec. It checks
// nothing itself: the tests compare what it sent and received.
class t_client {
 public:
  // Only connects. The greeting is left unread for greeted or readFrame.
  bool open(quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(kWait);
  }
  // Blocks until the bytes are handed to the system or kWait passes. The result is not checked, so
  // a failed write shows up later as a missing reply.
  void sendRaw(const QByteArray& bytes) {
    socket.write(bytes);
    socket.waitForBytesWritten(kWait);
  }
  void send(const QByteArray& text) { sendRaw(encode(text)); }
  // The next frame; false when the connection ends first or the bytes are no frame.
  bool readFrame(QByteArray* text) {
    // A frame already in the buffer from an earlier read leaves arrivals at 0. repliesInPieces
    // relies on this count.
    arrivals = 0;
    for (;;) {
      bool bad = false;
      // The buffer is tried before the socket, so frames that came in one read with an earlier
      // frame are returned without waiting.
      if (takeFrame(&buffer, text, &bad, &frameBytes)) return true;
      if (bad) return false;
      // Gives up only when nothing is buffered after the wait. bytesAvailable is checked again
      // because the wait can end false, for example when the server closes right after writing,
      // with bytes still to read.
      if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kWait) &&
          socket.bytesAvailable() == 0)
        return false;
      buffer += socket.readAll();
      ++arrivals;
    }
  }
  // One request, then exactly one frame. A reply of kNoReply means the connection ended or the
  // bytes were not a frame.
  QByteArray ask(const QByteArray& text) {
    send(text);
    QByteArray reply;
    return readFrame(&reply) ? reply : kNoReply;
  }
  // Only the exact text "CONNECTION ACCEPTED" counts as a greeting. wrongGreeting reads the first
  // frame itself for this reason.
  bool greeted() {
    QByteArray text;
    return readFrame(&text) && text == "CONNECTION ACCEPTED";
  }
  // An already closed socket returns at once. Otherwise it waits up to kWait for the server to
  // close, and still-open counts as false.
  bool closedByServer() {
    if (socket.state() == QAbstractSocket::UnconnectedState) return true;
    socket.waitForDisconnected(kWait);
    return socket.state() == QAbstractSocket::UnconnectedState;
  }

  QTcpSocket socket;
  QByteArray buffer;       // received, not yet taken as a frame
  int arrivals = 0;        // reads that made up the last frame
  qsizetype frameBytes = 0;  // size of the last frame on the wire
};

// The server process, started on a free port and ended (as a harness ends
// it, by closing its standard input) when the object goes.
class t_server {
 public:
  // A server that is still running, for example after a failed check, is first asked to end as in
  // stop. It is killed only if it has not ended within kWait.
  ~t_server() {
    if (process.state() == QProcess::NotRunning) return;
    process.closeWriteChannel();
    if (!process.waitForFinished(kWait)) {
      process.kill();
      process.waitForFinished(kWait);
    }
  }
  // Standard error goes straight to the test's stderr, so stdout carries only the port line. The
  // arguments are the options, then the root, then "0" for the port. The first stdout line must be
  // "PORT <n>\n". For example, "PORT 40123\n" gives mid(5) "40123\n", trimmed to 40123. A timeout,
  // any other line or port 0 returns false.
  bool start(const QString& root, const QStringList& options, const QProcessEnvironment& env) {
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(TVXSERVER_PATH), options + QStringList{root, QStringLiteral("0")});
    if (!process.waitForStarted(kWait)) return false;
    while (!process.canReadLine()) {
      if (!process.waitForReadyRead(kWait)) return false;
    }
    const QByteArray line = process.readLine();
    if (!line.startsWith("PORT ") || !line.endsWith('\n')) return false;
    bool ok = false;
    port = line.mid(5).trimmed().toUShort(&ok);
    return ok && port != 0;
  }
  // Ends the server by closing its standard input: true when it ended well.
  bool stop() {
    process.closeWriteChannel();
    // A crash, a signal or a non-zero exit code all count as not ending well.
    return process.waitForFinished(kWait) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
  }

  // Public so tests can read its stdout, take its pid or send it SIGTERM.
  QProcess process;
  quint16 port = 0;
};

// An empty file gives an empty array. A file that cannot be opened gives kNoReply, so a comparison
// with any expected contents fails.
QByteArray readBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return kNoReply;
  return file.readAll();
}

// Truncates or creates the file. It is true only when every byte was written.
bool writeBytes(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A process counts as gone once it has ended, reaped or not.
bool processAlive(qint64 pid) {
  // Linux /proc: opening fails once the pid no longer exists at all.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  // The state letter follows the last ')' and a blank, because the command name in parentheses may
  // itself hold ')' or blanks. For example, "812 (sleep) S ..." gives 'S', alive, while 'Z' (an
  // unreaped zombie) counts as gone.
  const qsizetype paren = line.lastIndexOf(')');
  return paren >= 0 && line.mid(paren + 2, 1) != "Z";
}

// Incompressible data with "\n.\n" inside, such that the compressed request
// "PUT <name>\n<data>" holds those three bytes before its end.
QByteArray dataWithTerminatorInside(const QByteArray& head) {
  // The fixed seed 1 makes every run produce the same data and so the same frame.
  std::mt19937 random(1);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    QByteArray data;
    // Random bytes barely compress, so the compressed stream carries long runs of input nearly as
    // written.
    for (int i = 0; i < 3000; ++i) data += static_cast<char>(random() & 0xff);
    // Puts the terminator in the middle, at offset 1500, hoping it survives into the compressed
    // stream.
    data.replace(1500, 3, kEnd);
    const QByteArray frame = encode(head + data);
    const qsizetype at = frame.indexOf(kEnd);
    // Accepted only when the first "\n.\n" in the frame comes before the final terminator, that
    // is, inside the zlib stream. An empty return after 1000 tries is checked by both callers.
    if (at >= 0 && at < frame.size() - kEnd.size()) return data;
  }
  return QByteArray();
}

// 128 bytes, 0x80 through 0xff, all outside ASCII, so any text conversion on the way would change
// them.
QByteArray allHighBytes() {
  QByteArray data;
  for (int c = 0x80; c <= 0xff; ++c) data += static_cast<char>(c);
  return data;
}

}  // namespace

// Requests, framing, misbehaviour options and lifetime of the server, over
// one shared server and, for the options, servers of their own.
class tst_tvxserver : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();

  void greetingComesFirst();
  void answers_data();
  void answers();
  void listing();
  void putGetRoundTrip_data();
  void putGetRoundTrip();
  void failedPutsLeaveFilesAlone();
  void environment();
  void run_data();
  void run();
  void runLeavesOtherConnectionsServed();
  void copy_data();
  void copy();
  void remove();
  void makeDirectory();
  void severalConnections();
  void requestsInPieces();
  void pipelinedRequests();
  void brokenFramesCloseTheConnection_data();
  void brokenFramesCloseTheConnection();
  void tooLargeRequestIsRefused();
  void namesOutsideTheRootAreRefused_data();
  void namesOutsideTheRootAreRefused();
  void floodOfRequestsIsHeldBack();

  // From here on, each test starts its own server with one misbehaviour option and stops it at the
  // end.
  void noGreeting();
  void wrongGreeting();
  void delayedGreeting();
  void repliesInPieces();
  void closeBeforeReply();
  void closeInsideReply();
  void delayBeforeReply();
  void floodReply();
  void emptyGet();

  // Runs twice: ended by closing standard input, and ended by SIGTERM.
  void endsWithItsTest_data();
  void endsWithItsTest();

 private:
  // Replaces every '@' with the root path and every '%' with the directory outside it. For
  // example, "DIR @/a.txt?exist" becomes "DIR <root>/a.txt?exist". Requests built this way cannot
  // hold a literal '@' or '%'.
  QByteArray at(const char* text) const {
    QByteArray s(text);
    return s.replace('@', m_rootBytes).replace('%', m_outside.path().toLatin1());
  }
  QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
  QProcessEnvironment environmentOfServer() const;
  // Same root and environment as the shared server, so the fixture files and variables are there
  // too.
  bool startOwn(t_server* server, const QStringList& options) const {
    return server->start(m_dir.path(), options, environmentOfServer());
  }

  QTemporaryDir m_dir;
  QTemporaryDir m_outside;  // beside the root, never to be reached
  // The root path in Latin-1, the encoding names have on the wire.
  QByteArray m_rootBytes;
  // Shared by every test that does not start its own. Started in initTestCase and stopped in
  // cleanupTestCase.
  t_server m_server;
};

// Starts from the test's own environment. TVX_EMPTY has an empty value, and TVX_MULTI spans two
// lines, the second shaped like a reply line. TVX_UNSET is removed so "${TVX_UNSET}" stays
// literal. TVX_ROOT and TVX_OUT let requests name the root and the outside directory through
// variables.
QProcessEnvironment tst_tvxserver::environmentOfServer() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TVX_A"), QStringLiteral("alpha beta"));
  env.insert(QStringLiteral("TVX_EMPTY"), QString());
  env.insert(QStringLiteral("TVX_LATIN"), QStringLiteral("caf\u00e9"));
  env.insert(QStringLiteral("TVX_MULTI"), QStringLiteral("one\nTVX_FORGED = two"));
  env.insert(QStringLiteral("TVX_ROOT"), m_dir.path());
  env.insert(QStringLiteral("TVX_OUT"), m_outside.path());
  env.remove(QStringLiteral("TVX_UNSET"));
  return env;
}

// Fixture files for the request tests: an empty file, a name holding '?' and '#', a subdirectory,
// and a directory literally named "${TVX_UNSET}". The server starts last, once all of them exist.
void tst_tvxserver::initTestCase() {
  QVERIFY(m_dir.isValid());
  QVERIFY(m_outside.isValid());
  m_rootBytes = m_dir.path().toLatin1();
  QVERIFY(writeBytes(path("a.txt"), "hello"));
  QVERIFY(writeBytes(path("empty"), ""));
  QVERIFY(writeBytes(path("we?ird#name"), "odd"));
  QDir root(m_dir.path());
  QVERIFY(root.mkdir("sub"));
  QVERIFY(writeBytes(path("sub/inner.txt"), "inner"));
  QVERIFY(root.mkdir("${TVX_UNSET}"));
  QVERIFY(writeBytes(path("${TVX_UNSET}/literal"), "as written"));
  QVERIFY(m_server.start(m_dir.path(), {}, environmentOfServer()));
}

void tst_tvxserver::cleanupTestCase() {
  QVERIFY(m_server.stop());
  // Commands' output must not mix with the port line.
  QCOMPARE(m_server.process.readAllStandardOutput(), QByteArray());
}

// Reads the first frame by hand, so a wrong greeting shows its text in the failure. It then checks
// that a request is answered after it.
void tst_tvxserver::greetingComesFirst() {
  t_client client;
  QVERIFY(client.open(m_server.port));
  QByteArray first;
  QVERIFY(client.readFrame(&first));
  QCOMPARE(first, QByteArray("CONNECTION ACCEPTED"));
  QCOMPARE(client.ask(at("DIR @/a.txt?exist")), QByteArray("Y"));
}

// "we?ird#name?exist" is answered Y, so only the last '?' starts the query. A missing file, a
// directory and an existing file all give "N" for size. A GET of a missing file or a directory
// gives an empty reply, the same as an empty file. The request word is case-sensitive, and an
// empty request gives "N".
void tst_tvxserver::answers_data() {
  QTest::addColumn<QByteArray>("request");
  QTest::addColumn<QByteArray>("reply");
  QTest::newRow("file exists") << at("DIR @/a.txt?exist") << QByteArray("Y");
  QTest::newRow("directory exists") << at("DIR @/sub?exist") << QByteArray("Y");
  QTest::newRow("missing name") << at("DIR @/missing?exist") << QByteArray("N");
  QTest::newRow("relative name") << QByteArray("DIR sub/inner.txt?exist") << QByteArray("Y");
  QTest::newRow("size") << at("DIR @/a.txt?size") << QByteArray("5");
  QTest::newRow("size of empty file") << at("DIR @/empty?size") << QByteArray("0");
  QTest::newRow("size of missing file") << at("DIR @/missing?size") << QByteArray("N");
  QTest::newRow("size of directory") << at("DIR @/sub?size") << QByteArray("N");
  QTest::newRow("? and # in a name") << at("DIR @/we?ird#name?exist") << QByteArray("Y");
  QTest::newRow("get of such a name") << at("GET @/we?ird#name") << QByteArray("odd");
  QTest::newRow("get") << at("GET @/a.txt") << QByteArray("hello");
  QTest::newRow("get, relative") << QByteArray("GET sub/inner.txt") << QByteArray("inner");
  QTest::newRow("get of missing file") << at("GET @/missing") << QByteArray();
  QTest::newRow("get of directory") << at("GET @/sub") << QByteArray();
  QTest::newRow("variable in a name") << QByteArray("GET ${TVX_ROOT}/a.txt") << QByteArray("hello");
  QTest::newRow("unknown variable stays") << QByteArray("GET ${TVX_UNSET}/literal")
                                          << QByteArray("as written");
  QTest::newRow("unknown request") << QByteArray("FOO bar") << QByteArray("N");
  QTest::newRow("lower-case word") << at("dir @/a.txt?exist") << QByteArray("N");
  QTest::newRow("empty request") << QByteArray() << QByteArray("N");
}

// Each row uses a fresh connection to the shared server.
void tst_tvxserver::answers() {
  QFETCH(QByteArray, request);
  QFETCH(QByteArray, reply);
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  QCOMPARE(client.ask(request), reply);
}

// f1 gets mode 0640: owner read and write (0600) plus group read (0040) is 384 + 32 = 416 in
// decimal, the number the listing shows. Each line is "<name> <mode> <d|f>", and "." and ".." are
// not listed. The "list" and "emptydir" directories stay in the root afterwards.
void tst_tvxserver::listing() {
  QDir root(m_dir.path());
  QVERIFY(root.mkpath("list/d1"));
  QVERIFY(root.mkpath("emptydir"));
  QVERIFY(writeBytes(path("list/f1"), "1"));
  QVERIFY(writeBytes(path("list/.hidden"), "2"));
  QVERIFY(writeBytes(path("list/with blank"), "3"));
  QVERIFY(QFile::setPermissions(path("list/f1"), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ReadUser | QFile::WriteUser |
                                                     QFile::ReadGroup));
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());

  const QByteArray text = client.ask(at("DIR @/list"));
  const QRegularExpression line(QStringLiteral("^(\\S+) (\\d+) ([df])$"));
  QSet<QString> entries;
  for (const QByteArray& row : text.split('\n')) {
    if (row.isEmpty()) continue;
    const QRegularExpressionMatch m = line.match(QString::fromLatin1(row));
    QVERIFY2(m.hasMatch(), row.constData());
    entries.insert(m.captured(1) + QLatin1Char(' ') + m.captured(3));
    if (m.captured(1) == QLatin1String("f1")) QCOMPARE(m.captured(2), QStringLiteral("416"));
  }
  // Every line ends in '\n', the last one too. An empty directory therefore gives an empty reply,
  // not a lone '\n'.
  QVERIFY(text.endsWith('\n'));
  // A name with a blank cannot travel in a listing line: it is left out.
  QCOMPARE(entries, (QSet<QString>{"f1 f", "d1 d", ".hidden f"}));
  // A relative name gives the same listing as the absolute one.
  QCOMPARE(client.ask("DIR list"), text);
  QCOMPARE(client.ask(at("DIR @/emptydir")), QByteArray());
  QCOMPARE(client.ask(at("DIR @/missing")), QByteArray("N"));
  QCOMPARE(client.ask(at("DIR @/a.txt")), QByteArray("N"));
}

// For term.bin, the compressed request holds "\n.\n" before its end, so a server that split frames
// at the first terminator would cut the request short. The Latin-1 name's 0xe9 checks that names
// pass as bytes.
void tst_tvxserver::putGetRoundTrip_data() {
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<QByteArray>("data");
  QTest::newRow("bytes 0x80-0xff") << QByteArray("high.bin") << allHighBytes();
  QTest::newRow("empty") << QByteArray("nothing.txt") << QByteArray();
  QTest::newRow("terminator inside the compressed request")
      << QByteArray("term.bin") << dataWithTerminatorInside(at("PUT @/term.bin\n"));
  QTest::newRow("latin-1 name") << QByteArray("caf\xe9.bin") << QByteArray("\xe9t\xe9");
}

// Each row writes, reads back from disk and over GET, asks for the size as a decimal number, and
// finds "<name> " in the root's listing.
void tst_tvxserver::putGetRoundTrip() {
  QFETCH(QByteArray, name);
  QFETCH(QByteArray, data);
  // An empty result from dataWithTerminatorInside would turn this row into a plain empty PUT, so
  // it must fail instead.
  if (name == "term.bin") QVERIFY(!data.isEmpty());
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  const QByteArray file = m_rootBytes + '/' + name;
  QCOMPARE(client.ask("PUT " + file + '\n' + data), QByteArray("Y"));
  // Names are Latin-1 on the wire and the system's own encoding on disk.
  QCOMPARE(readBytes(QString::fromLatin1(file)), data);
  QCOMPARE(client.ask("GET " + file), data);
  QCOMPARE(client.ask("DIR " + file + "?size"), QByteArray::number(data.size()));
  QVERIFY(client.ask(at("DIR @")).contains(name + ' '));
}

// Parent directories are never created. A directory is not replaced, and a PUT with no '\n' after
// its name is refused and writes nothing. A second PUT replaces the whole file: "new" leaves none
// of "old text" behind.
void tst_tvxserver::failedPutsLeaveFilesAlone() {
  QVERIFY(QDir(m_dir.path()).mkpath("puts"));
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  QCOMPARE(client.ask(at("PUT @/puts/no/such/dir/x\ndata")), QByteArray("N"));
  QVERIFY(!QFileInfo::exists(path("puts/no")));
  QCOMPARE(client.ask(at("PUT @/puts\ndata")), QByteArray("N"));
  QVERIFY(QFileInfo(path("puts")).isDir());
  QCOMPARE(client.ask(at("PUT @/puts/noline")), QByteArray("N"));
  QVERIFY(!QFileInfo::exists(path("puts/noline")));

  QCOMPARE(client.ask(at("PUT @/puts/f\nold text")), QByteArray("Y"));
  QCOMPARE(client.ask(at("PUT @/puts/f\nnew")), QByteArray("Y"));
  QCOMPARE(readBytes(path("puts/f")), QByteArray("new"));
  // Written through a temporary file: nothing else is left beside it.
  QCOMPARE(QDir(path("puts")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList{"f"});
}

void tst_tvxserver::environment() {
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  // Unset names give no line, nor do values that span lines; duplicates
  // are answered once; values travel in Latin-1.
  QCOMPARE(client.ask("GET ?ENVIRONMENT TVX_A TVX_UNSET TVX_EMPTY  TVX_LATIN TVX_MULTI TVX_A"),
           QByteArray("TVX_A = alpha beta\nTVX_EMPTY = \nTVX_LATIN = caf\xe9\n"));
  // No names, or only unset ones, give an empty reply rather than "N".
  QCOMPARE(client.ask("GET ?ENVIRONMENT"), QByteArray());
  QCOMPARE(client.ask("GET ?ENVIRONMENT TVX_UNSET"), QByteArray());
}

// Exit status 0 gives Y and anything else gives N, including death by SIGKILL. The command runs in
// the root, sees the server's environment and gets an empty standard input, so "read" fails. Its
// output is neither part of the reply nor on the server's stdout, which cleanupTestCase checks.
void tst_tvxserver::run_data() {
  QTest::addColumn<QByteArray>("command");
  QTest::addColumn<QByteArray>("reply");
  QTest::newRow("exit 0") << QByteArray("exit 0") << QByteArray("Y");
  QTest::newRow("exit 7") << QByteArray("exit 7") << QByteArray("N");
  QTest::newRow("false") << QByteArray("false") << QByteArray("N");
  QTest::newRow("echo into a pipe") << QByteArray("echo abc | grep -q abc") << QByteArray("Y");
  QTest::newRow("pipe that fails") << QByteArray("echo abc | grep -q xyz") << QByteArray("N");
  QTest::newRow("runs in the root") << QByteArray("test -f a.txt") << QByteArray("Y");
  QTest::newRow("sees the environment") << QByteArray("test \"$TVX_A\" = \"alpha beta\"")
                                        << QByteArray("Y");
  QTest::newRow("killed") << QByteArray("kill -9 $$") << QByteArray("N");
  QTest::newRow("standard input is empty") << QByteArray("read line") << QByteArray("N");
  QTest::newRow("output goes elsewhere") << QByteArray("echo leaked; echo leaked >&2")
                                         << QByteArray("Y");
}

// The connection still answers after RUN, whatever the command did.
void tst_tvxserver::run() {
  QFETCH(QByteArray, command);
  QFETCH(QByteArray, reply);
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  QCOMPARE(client.ask("RUN " + command), reply);
  QCOMPARE(client.ask(at("DIR @/a.txt?exist")), QByteArray("Y"));
}

// The waiting connection's command loops until "go" exists, and only the other connection creates
// it. If a running command blocked other connections, the other connection's replies would never
// come and readFrame would time out. made.txt lands in the root, the command's working directory.
void tst_tvxserver::runLeavesOtherConnectionsServed() {
  t_client waiting;
  t_client other;
  QVERIFY(waiting.open(m_server.port));
  QVERIFY(other.open(m_server.port));
  QVERIFY(waiting.greeted());
  QVERIFY(other.greeted());
  // The command ends only once the other connection has written its file.
  waiting.send(at("RUN while [ ! -e @/go ]; do sleep 0.05; done; echo ran > made.txt"));
  QCOMPARE(other.ask(at("DIR @/a.txt?exist")), QByteArray("Y"));
  QCOMPARE(other.ask(at("PUT @/go\n")), QByteArray("Y"));
  QByteArray reply;
  QVERIFY(waiting.readFrame(&reply));
  QCOMPARE(reply, QByteArray("Y"));
  QCOMPARE(readBytes(path("made.txt")), QByteArray("ran\n"));
}

// Only the last directory of the target is created: "cp/new/dst" works, "cp/a/b/dst" does not. A
// copy onto itself answers Y and leaves the contents as they were.
void tst_tvxserver::copy_data() {
  QTest::addColumn<QByteArray>("request");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<QString>("target");  // relative to the root; empty: nothing may appear
  QTest::newRow("plain") << at("COPY @/cp/src @/cp/dst") << QByteArray("Y") << "cp/dst";
  QTest::newRow("relative names") << QByteArray("COPY cp/src cp/rel") << QByteArray("Y")
                                  << "cp/rel";
  QTest::newRow("onto itself") << at("COPY @/cp/src @/cp/src") << QByteArray("Y") << "cp/src";
  QTest::newRow("new last directory") << at("COPY @/cp/src @/cp/new/dst") << QByteArray("Y")
                                      << "cp/new/dst";
  QTest::newRow("two missing levels") << at("COPY @/cp/src @/cp/a/b/dst") << QByteArray("N")
                                      << QString();
  QTest::newRow("variable in the target") << QByteArray("COPY cp/src ${TVX_ROOT}/cp/var")
                                          << QByteArray("Y") << "cp/var";
  QTest::newRow("missing source") << at("COPY @/cp/missing @/cp/x") << QByteArray("N")
                                  << QString();
  QTest::newRow("no target") << at("COPY @/cp/src") << QByteArray("N") << QString();
  QTest::newRow("onto a directory") << at("COPY @/cp/src @/cp") << QByteArray("N") << QString();
}

// cp is rebuilt for each row. Afterwards cp must hold only src and the target's first name under
// cp, for example "new" for "cp/new/dst". Any leftover temporary file or half-made directory makes
// the sets differ.
void tst_tvxserver::copy() {
  QFETCH(QByteArray, request);
  QFETCH(QByteArray, reply);
  QFETCH(QString, target);
  QDir(path("cp")).removeRecursively();
  QVERIFY(QDir(m_dir.path()).mkdir("cp"));
  const QByteArray content = "copied " + allHighBytes();
  QVERIFY(writeBytes(path("cp/src"), content));
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  QCOMPARE(client.ask(request), reply);
  if (!target.isEmpty()) QCOMPARE(readBytes(path(target)), content);
  QDir cp(path("cp"));
  const QStringList left = cp.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  QStringList expected{"src"};
  if (!target.isEmpty() && target != "cp/src") expected << target.section('/', 1, 1);
  QCOMPARE(QSet<QString>(left.begin(), left.end()),
           QSet<QString>(expected.begin(), expected.end()));
}

// A file and an empty directory are removed. A second REM of the same file and a REM of a
// non-empty directory give N, and the directory's contents stay.
void tst_tvxserver::remove() {
  QDir root(m_dir.path());
  QVERIFY(root.mkpath("rm/full"));
  QVERIFY(root.mkpath("rm/hollow"));
  QVERIFY(writeBytes(path("rm/file"), "x"));
  QVERIFY(writeBytes(path("rm/full/keep"), "x"));
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  QCOMPARE(client.ask(at("REM @/rm/file")), QByteArray("Y"));
  QVERIFY(!QFileInfo::exists(path("rm/file")));
  QCOMPARE(client.ask(at("REM @/rm/file")), QByteArray("N"));
  QCOMPARE(client.ask(at("REM @/rm/full")), QByteArray("N"));
  QCOMPARE(readBytes(path("rm/full/keep")), QByteArray("x"));
  QCOMPARE(client.ask("REM rm/hollow"), QByteArray("Y"));
  QVERIFY(!QFileInfo::exists(path("rm/hollow")));
}

// Making a directory that already exists answers Y again. A missing parent gives N and creates
// nothing on the way.
void tst_tvxserver::makeDirectory() {
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  QCOMPARE(client.ask(at("MKDIR @/made_dir")), QByteArray("Y"));
  QVERIFY(QFileInfo(path("made_dir")).isDir());
  QCOMPARE(client.ask("MKDIR made_dir"), QByteArray("Y"));
  QCOMPARE(client.ask(at("MKDIR @/no/such/parent")), QByteArray("N"));
  QVERIFY(!QFileInfo::exists(path("no")));
}

// All four connect before any greeting is read, and all four PUTs go out before any reply is read,
// so the server must serve the connections side by side. Client i writes i*11, for example "33"
// for client 3. The replies are then read in reverse order.
void tst_tvxserver::severalConnections() {
  const int count = 4;
  std::vector<std::unique_ptr<t_client>> clients;
  for (int i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<t_client>());
    QVERIFY(clients.back()->open(m_server.port));
  }
  for (int i = 0; i < count; ++i) QVERIFY(clients[i]->greeted());
  for (int i = 0; i < count; ++i)
    clients[i]->send("PUT " + m_rootBytes + "/conn" + QByteArray::number(i) + '\n' +
                     QByteArray::number(i * 11));
  for (int i = 0; i < count; ++i) {
    QByteArray reply;
    QVERIFY(clients[i]->readFrame(&reply));
    QCOMPARE(reply, QByteArray("Y"));
  }
  for (int i = count - 1; i >= 0; --i)
    QCOMPARE(clients[i]->ask("GET conn" + QByteArray::number(i)), QByteArray::number(i * 11));
  // QUIT closes only its own connection; client 2 goes on being served.
  clients[1]->send("QUIT");
  QVERIFY(clients[1]->closedByServer());
  QCOMPARE(clients[2]->ask("GET conn2"), QByteArray("22"));
}

// One byte every 5 ms, so the server gets the frame, its terminator included, spread over many
// reads.
void tst_tvxserver::requestsInPieces() {
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  const QByteArray frame = encode(at("GET @/a.txt"));
  for (char byte : frame) {
    client.sendRaw(QByteArray(1, byte));
    QTest::qWait(5);
  }
  QByteArray reply;
  QVERIFY(client.readFrame(&reply));
  QCOMPARE(reply, QByteArray("hello"));
}

// Five frames in one write. The empty frame is answered "N", like an empty request. The frame
// after QUIT is never answered, and the empty buffer shows that no stray bytes came before the
// close.
void tst_tvxserver::pipelinedRequests() {
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  client.sendRaw(encode(at("GET @/a.txt")) + encode(QByteArray()) + encode("GET sub/inner.txt") +
                 encode("QUIT") + encode("GET sub/inner.txt"));
  QByteArray reply;
  QVERIFY(client.readFrame(&reply));
  QCOMPARE(reply, QByteArray("hello"));
  QVERIFY(client.readFrame(&reply));
  QCOMPARE(reply, QByteArray("N"));
  QVERIFY(client.readFrame(&reply));
  QCOMPARE(reply, QByteArray("inner"));
  // Nothing after QUIT is answered.
  QVERIFY(!client.readFrame(&reply));
  QVERIFY(client.closedByServer());
  QVERIFY(client.buffer.isEmpty());
}

// "not zlib" is plain text before the terminator. Index size - 3 - 1 is the last byte of the
// stream's Adler-32 checksum, and XOR with 0x55 changes it so that inflate reports a data error.
// "\nxx" starts like the terminator but is not one.
void tst_tvxserver::brokenFramesCloseTheConnection_data() {
  QTest::addColumn<QByteArray>("bytes");
  QByteArray frame = encode("GET a.txt");
  QTest::newRow("not zlib") << QByteArray("GET a.txt\n.\n");
  QTest::newRow("stream not followed by the end") << frame.chopped(3) + "xyz" + kEnd;
  // The stream's checksum is its last four bytes.
  QByteArray corrupt = frame;
  const qsizetype check = corrupt.size() - kEnd.size() - 1;
  corrupt[check] = static_cast<char>(corrupt.at(check) ^ 0x55);
  QTest::newRow("wrong checksum") << corrupt;
  QTest::newRow("line feed then garbage") << QByteArray("\nxx");
}

// A broken frame gets no reply at all, not even part of one, before the close. A new connection is
// still served afterwards.
void tst_tvxserver::brokenFramesCloseTheConnection() {
  QFETCH(QByteArray, bytes);
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  client.sendRaw(bytes);
  QByteArray reply;
  QVERIFY(!client.readFrame(&reply));
  QVERIFY(client.closedByServer());
  QVERIFY(client.buffer.isEmpty());
  t_client next;
  QVERIFY(next.open(m_server.port));
  QVERIFY(next.greeted());
  QCOMPARE(next.ask("GET a.txt"), QByteArray("hello"));
}

// 5000 'b' compress to far fewer than 1000 bytes on the wire, so the refusal shows the limit
// counts the decompressed request. The refused PUT writes nothing.
void tst_tvxserver::tooLargeRequestIsRefused() {
  t_server server;
  QVERIFY(startOwn(&server, {"--max-frame", "1000"}));
  t_client client;
  QVERIFY(client.open(server.port));
  QVERIFY(client.greeted());
  QCOMPARE(client.ask(at("PUT @/big\n") + QByteArray(5000, 'b')), QByteArray("N"));
  QVERIFY(!QFileInfo::exists(path("big")));
  QCOMPARE(client.ask(at("PUT @/small\n") + QByteArray(900, 's')), QByteArray("Y"));
  QCOMPARE(readBytes(path("small")), QByteArray(900, 's'));
  QVERIFY(server.stop());
}

// The outside directory is reached from the root as "../<its name>", since both temporary
// directories share a parent. Refused GETs give an empty reply and every other refused request
// gives N. The last row removes the link "outfile" itself, while the checks in the test show its
// target survives.
void tst_tvxserver::namesOutsideTheRootAreRefused_data() {
  QTest::addColumn<QByteArray>("request");
  QTest::addColumn<QByteArray>("reply");
  // '%' stands for the directory beside the root, "out" for a link to it,
  // "outfile" for a link to its file, "dangling" for a link to a new name there.
  const QByteArray up = "../" + QFileInfo(m_outside.path()).fileName().toLatin1();
  QTest::newRow("get, ..") << "GET " + up + "/secret.txt" << QByteArray();
  QTest::newRow("get, .. inside the name") << at("GET @/sub/../../") + up.mid(3) + "/secret.txt"
                                          << QByteArray();
  QTest::newRow("get, absolute") << at("GET %/secret.txt") << QByteArray();
  QTest::newRow("get, variable") << QByteArray("GET ${TVX_OUT}/secret.txt") << QByteArray();
  QTest::newRow("get, through a directory link") << QByteArray("GET out/secret.txt") << QByteArray();
  QTest::newRow("get, file link") << QByteArray("GET outfile") << QByteArray();
  QTest::newRow("exist") << at("DIR %/secret.txt?exist") << QByteArray("N");
  QTest::newRow("exist, through a link") << QByteArray("DIR out/secret.txt?exist") << QByteArray("N");
  QTest::newRow("size") << at("DIR %/secret.txt?size") << QByteArray("N");
  QTest::newRow("listing") << at("DIR %") << QByteArray("N");
  QTest::newRow("listing, ..") << QByteArray("DIR ..") << QByteArray("N");
  QTest::newRow("listing of a link") << QByteArray("DIR out") << QByteArray("N");
  QTest::newRow("put") << at("PUT %/new.txt\nx") << QByteArray("N");
  QTest::newRow("put through a dangling link") << QByteArray("PUT dangling\nx") << QByteArray("N");
  QTest::newRow("put through a file link") << QByteArray("PUT outfile\nx") << QByteArray("N");
  QTest::newRow("copy out") << at("COPY a.txt %/copied") << QByteArray("N");
  QTest::newRow("copy in") << QByteArray("COPY outfile copied") << QByteArray("N");
  QTest::newRow("make directory") << at("MKDIR %/made") << QByteArray("N");
  QTest::newRow("remove") << at("REM %/secret.txt") << QByteArray("N");
  QTest::newRow("remove through a link") << QByteArray("REM out/secret.txt") << QByteArray("N");
  // Inside the root, whatever way the name takes.
  QTest::newRow("get, .. that stays inside") << QByteArray("GET sub/../a.txt") << QByteArray("hello");
  QTest::newRow("get, link inside") << QByteArray("GET inlink") << QByteArray("hello");
  QTest::newRow("a link leading out is removed itself") << QByteArray("REM outfile") << QByteArray("Y");
}

// secret.txt is written afresh for every row. Links are made only where none exists yet. isSymLink
// is true for a dangling link too, so "dangling" is kept, and "outfile" is made again after the
// row that removes it.
void tst_tvxserver::namesOutsideTheRootAreRefused() {
  QFETCH(QByteArray, request);
  QFETCH(QByteArray, reply);
  const QString secret = m_outside.filePath("secret.txt");
  QVERIFY(writeBytes(secret, "secret"));
  for (const auto& [link, target] : {std::pair<QString, QString>{"out", m_outside.path()},
                                     {"outfile", secret},
                                     {"dangling", m_outside.filePath("new.txt")},
                                     {"inlink", path("a.txt")}}) {
    if (!QFileInfo(path(link)).isSymLink()) QVERIFY(QFile::link(target, path(link)));
  }
  t_client client;
  QVERIFY(client.open(m_server.port));
  QVERIFY(client.greeted());
  QCOMPARE(client.ask(request), reply);
  // Nothing outside was made, changed or removed.
  QCOMPARE(readBytes(secret), QByteArray("secret"));
  // Only secret.txt may be outside, so a PUT through "dangling" must not have created new.txt.
  QCOMPARE(QDir(m_outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
           QStringList{"secret.txt"});
  QVERIFY(!QFileInfo::exists(path("copied")));
}

// A client that sends requests far faster than they are answered is held
// back by its connection: the server takes in only a few at a time and
// answers every one of them, in order.
void tst_tvxserver::floodOfRequestsIsHeldBack() {
  t_server server;
  QVERIFY(startOwn(&server, {}));
  t_client client;
  QVERIFY(client.open(server.port));
  QVERIFY(client.greeted());
  // Each request 8 MiB of text in a few KiB on the wire; 45 of them
  // would be 360 MiB in the server's memory at once.
  const int count = 45;
  // Requests the server refuses at once: the answers cost nothing.
  const QByteArray frame = encode("NOSUCH " + QByteArray(8 * 1024 * 1024, 'f'));
  // 8 MiB of one byte compresses to a few KiB, so all 45 frames fit easily in the socket's
  // buffers.
  QVERIFY(frame.size() < 64 * 1024);
  // socket.write only queues the bytes. They leave while readFrame waits for the RUN reply, and
  // the server is kept busy for three seconds meanwhile.
  client.socket.write(encode("RUN sleep 3"));
  for (int i = 0; i < count; ++i) client.socket.write(frame);
  QByteArray reply;
  QVERIFY(client.readFrame(&reply));
  QCOMPARE(reply, QByteArray("Y"));
  // All was sent while the command ran; the server's peak shows what it took in.
  QFile status(QStringLiteral("/proc/%1/status").arg(server.process.processId()));
  QVERIFY(status.open(QIODevice::ReadOnly));
  qint64 peakKiB = -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // VmHWM is the peak resident size in kB, in a line such as "VmHWM:    51234 kB".
    if (line.startsWith("VmHWM:")) peakKiB = line.mid(6).trimmed().split(' ').at(0).toLongLong();
  }
  QVERIFY(peakKiB > 0);
  // Below 250 MiB, well under the 360 MiB that all 45 requests would take held at once.
  QVERIFY2(peakKiB < 250 * 1024, QByteArray::number(peakKiB).constData());
  // Every request is still answered, each with N, in the order sent, and a normal request works
  // after them.
  for (int i = 0; i < count; ++i) {
    QVERIFY(client.readFrame(&reply));
    QCOMPARE(reply, QByteArray("N"));
  }
  QCOMPARE(client.ask("GET a.txt"), QByteArray("hello"));
  QVERIFY(server.stop());
}

void tst_tvxserver::noGreeting() {
  t_server server;
  QVERIFY(startOwn(&server, {"--no-greeting"}));
  t_client client;
  QVERIFY(client.open(server.port));
  // Requests are still answered: the first frame is the answer.
  QCOMPARE(client.ask(at("DIR @/a.txt?exist")), QByteArray("Y"));
  QVERIFY(server.stop());
}

void tst_tvxserver::wrongGreeting() {
  t_server server;
  // The option's text is sent as the greeting unchanged. greeted would only say false, so the
  // first frame is compared directly.
  QVERIFY(startOwn(&server, {"--greeting", "connection accepted"}));
  t_client client;
  QVERIFY(client.open(server.port));
  QByteArray first;
  QVERIFY(client.readFrame(&first));
  QCOMPARE(first, QByteArray("connection accepted"));
  QVERIFY(server.stop());
}

void tst_tvxserver::delayedGreeting() {
  t_server server;
  QVERIFY(startOwn(&server, {"--greeting-delay", "500"}));
  t_client client;
  QVERIFY(client.open(server.port));
  // A request sent too early waits for the greeting to go first.
  client.send(at("DIR @/a.txt?exist"));
  QVERIFY(client.greeted());
  QByteArray reply;
  QVERIFY(client.readFrame(&reply));
  QCOMPARE(reply, QByteArray("Y"));
  QVERIFY(server.stop());
}

void tst_tvxserver::repliesInPieces() {
  t_server server;
  // Replies are sent in 1024-byte pieces with 200 ms between them.
  QVERIFY(startOwn(&server, {"--chunk", "1024", "--chunk-pause", "200"}));
  // The empty head gives data whose own compressed form holds "\n.\n" inside it. It is written to
  // a file and fetched with GET.
  const QByteArray data = dataWithTerminatorInside("");
  QVERIFY(!data.isEmpty());
  QVERIFY(writeBytes(path("pieces.bin"), data));
  t_client client;
  QVERIFY(client.open(server.port));
  // Every frame comes in two pieces at least: the last one is cut inside
  // "\n.\n"; pieces also end right after a "\n.\n" inside the compressed data.
  QVERIFY(client.greeted());
  QCOMPARE(client.ask(at("DIR @/a.txt?exist")), QByteArray("Y"));
  QCOMPARE(client.ask(at("GET @/empty")), QByteArray());
  QCOMPARE(client.ask(at("GET @/pieces.bin")), data);
  // Five pieces and more, 200 ms apart: they cannot all arrive as one.
  QVERIFY(client.arrivals > 1);
  QVERIFY(server.stop());
}

// The option names PUT, so the earlier DIR is answered normally. The missing file shows the
// connection was closed before the PUT was carried out, and the empty buffer shows no partial
// reply was sent.
void tst_tvxserver::closeBeforeReply() {
  t_server server;
  QVERIFY(startOwn(&server, {"--close-before-reply", "PUT"}));
  t_client client;
  QVERIFY(client.open(server.port));
  QVERIFY(client.greeted());
  QCOMPARE(client.ask(at("DIR @/a.txt?exist")), QByteArray("Y"));
  QCOMPARE(client.ask(at("PUT @/never\ndata")), kNoReply);
  QVERIFY(client.closedByServer());
  QVERIFY(client.buffer.isEmpty());
  QVERIFY(!QFileInfo::exists(path("never")));
  QVERIFY(server.stop());
}

void tst_tvxserver::closeInsideReply() {
  t_server server;
  QVERIFY(startOwn(&server, {"--close-inside-reply", "GET"}));
  t_client client;
  QVERIFY(client.open(server.port));
  QVERIFY(client.greeted());
  QCOMPARE(client.ask(at("DIR @/a.txt?exist")), QByteArray("Y"));
  QCOMPARE(client.ask(at("GET @/a.txt")), kNoReply);
  QVERIFY(client.closedByServer());
  // Bytes that came with or after the close are gathered up. Some arrived but never made a whole
  // frame, since ask gave kNoReply.
  client.buffer += client.socket.readAll();
  QVERIFY(!client.buffer.isEmpty());  // part of the answer came
  QVERIFY(server.stop());
}

// The file appears while the reply is still held back. readFrame waits up to kWait, which is far
// longer than the delay, for the late "Y".
void tst_tvxserver::delayBeforeReply() {
  t_server server;
  // Longer than it takes to see the file written, on any machine.
  QVERIFY(startOwn(&server, {"--delay", QString::number(testtime::ms(2000))}));
  t_client client;
  QVERIFY(client.open(server.port));
  QVERIFY(client.greeted());
  // Ensures the poll below can only succeed through this PUT.
  QFile::remove(path("delayed"));
  client.send(at("PUT @/delayed\nlate"));
  // The file is written at once, its answer is held back.
  QTRY_VERIFY_WITH_TIMEOUT(readBytes(path("delayed")) == "late", kWait);
  QVERIFY(!client.socket.waitForReadyRead(0));
  QCOMPARE(client.socket.bytesAvailable(), 0);
  QByteArray reply;
  QVERIFY(client.readFrame(&reply));
  QCOMPARE(reply, QByteArray("Y"));
  QVERIFY(server.stop());
}

void tst_tvxserver::floodReply() {
  const qint64 size = 16 * 1024 * 1024;
  t_server server;
  QVERIFY(startOwn(&server, {"--flood", QString::number(size)}));
  t_client client;
  QVERIFY(client.open(server.port));
  QVERIFY(client.greeted());
  // A 16 MiB reply made of one repeated byte.
  QCOMPARE(client.ask(at("GET @/a.txt")), QByteArray(size, 'x'));
  // The frame on the wire must be smaller than size/1000, about 16 KiB, so the flooded reply is
  // compressed like any other.
  QVERIFY2(client.frameBytes * 1000 < size, QByteArray::number(client.frameBytes).constData());
  // Only file contents are replaced.
  QCOMPARE(client.ask("GET ?ENVIRONMENT TVX_A"), QByteArray("TVX_A = alpha beta\n"));
  QVERIFY(server.stop());
}

// Only GET of file contents becomes empty: the size and environment answers are unchanged.
void tst_tvxserver::emptyGet() {
  t_server server;
  QVERIFY(startOwn(&server, {"--empty-get"}));
  t_client client;
  QVERIFY(client.open(server.port));
  QVERIFY(client.greeted());
  QCOMPARE(client.ask(at("GET @/a.txt")), QByteArray());
  QCOMPARE(client.ask(at("DIR @/a.txt?size")), QByteArray("5"));
  QCOMPARE(client.ask("GET ?ENVIRONMENT TVX_A"), QByteArray("TVX_A = alpha beta\n"));
  QVERIFY(server.stop());
}

void tst_tvxserver::endsWithItsTest_data() {
  QTest::addColumn<bool>("bySignal");
  QTest::newRow("standard input closed") << false;
  QTest::newRow("SIGTERM") << true;
}

// The RUN command puts sleep 300 in the background, writes its pid to a file in the root and
// waits, so its reply never comes. The test waits until the pid line ends in '\n', so the echo is
// complete. Either way of ending must give exit code 0, leave the sleep gone (a zombie counts as
// gone) and close the client's connection.
void tst_tvxserver::endsWithItsTest() {
  QFETCH(bool, bySignal);
  t_server server;
  QVERIFY(startOwn(&server, {}));
  t_client client;
  QVERIFY(client.open(server.port));
  QVERIFY(client.greeted());
  const QString pidFile = path(bySignal ? "sleeper-term.pid" : "sleeper-eof.pid");
  QFile::remove(pidFile);
  // A command that would outlive the server, and a child of its own.
  client.send("RUN sleep 300 & echo $! > " + pidFile.toLatin1() + "; wait");
  QTRY_VERIFY_WITH_TIMEOUT(readBytes(pidFile).endsWith('\n'), kWait);
  const qint64 pid = readBytes(pidFile).trimmed().toLongLong();
  QVERIFY(pid > 0);
  QVERIFY(processAlive(pid));
  // QProcess::terminate sends SIGTERM on Unix.
  if (bySignal)
    server.process.terminate();
  else
    server.process.closeWriteChannel();
  QVERIFY(server.process.waitForFinished(kWait));
  QCOMPARE(server.process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(server.process.exitCode(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), kWait);
  QVERIFY(client.closedByServer());
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(tst_tvxserver)
#include "tst_tvxserver.moc"
