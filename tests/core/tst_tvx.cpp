// The remote file client against the stand-in server as a real process: the
// exact requests and what each reply gives, the handshake, the queue, time
// limits, a refused port, a server that goes away mid-operation, and
// reconnection. Two in-process fake servers: one sends frames nobody asked
// for, one takes requests in slowly.

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <random>

#include <sys/socket.h>

#include "core/fileaccess/tvx.h"
#include "core/fileaccess/tvxframe.h"
#include "core/fileaccess/tvxlayer.h"
#include "core/gui/widgethooks.h"
#include "core/initmenu.h"
#include "testutil.h"
#include "tests/timescale.h"
#include "tst_remote_server.h"

using testutil::readFile;
using testutil::writeFile;

namespace {

// The 256 byte values from 0 to 255, once each and in order, including zero and line-end bytes.
QByteArray highBytes() {
  QByteArray bytes;
  for (int c = 0; c <= 0xff; ++c) bytes.append(char(c));
  return bytes;
}

// Incompressible data whose compressed reply holds "\n.\n" inside.
QByteArray dataWithTerminatorInside() {
  // A fixed seed of 3 gives the same data in every run; up to 2000 candidates are tried.
  std::mt19937 random(3);
  for (int attempt = 0; attempt < 2000; ++attempt) {
    QByteArray data;
    for (int i = 0; i < 3000; ++i) data.append(char(random() & 0xff));
    // Stored as it is in the compressed data, since random bytes do not compress.
    data.replace(1500, 3, g_frameTerminator);
    const QByteArray frame = encodeFrame(data);
    const qsizetype at = frame.indexOf(g_frameTerminator);
    // Accepted only if the terminator turns up in the frame before its last position, where the
    // frame's own terminator ends it. A match at the very end would not put one inside the reply.
    if (at >= 0 && at < frame.size() - g_frameTerminator.size()) return data;
  }
  // Empty when no candidate worked; repliesInPieces fails on an empty result.
  return QByteArray();
}

// A server of the test's own that greets and then answers every request
// with the texts it is given, each reply followed by the extra bytes given
// with it, in one write. The reply kClose closes the connection instead.
class t_fakeServer : public QObject {
 public:
  // Compared by value against each reply taken from the list, not by identity.
  static inline const QByteArray kClose = QByteArrayLiteral("<close>");
  // Consumed in order across all connections; once empty, every request is answered "N".
  QList<QByteArray> replies;
  QByteArray afterGreeting;
  // Sent only with the reply to the very first request this server receives, over all connections.
  QByteArray afterFirstReply;
  QList<QByteArray> requests;
  // Counts accepted connections, so a test can tell whether the client reconnected.
  int connections = 0;

  bool listen() {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      QTcpSocket* s = m_server.nextPendingConnection();
      // Parented to the server object, so every connection's socket goes when the server does.
      s->setParent(this);
      ++connections;
      // A new connection starts with an empty reader, so a half frame from a closed connection
      // cannot join the new one's first request.
      m_reader.reset();
      // The greeting frame and the extra bytes go out in one write, so the client gets them in the
      // same read.
      s->write(encodeFrame(g_serverGreeting.toLatin1()) + afterGreeting);
      connect(s, &QTcpSocket::readyRead, this, [this, s] {
        m_reader.append(s->readAll());
        QByteArray request;
        // Several requests arriving in one read are each answered in turn.
        while (m_reader.next(&request) == t_tvxFrameReader::Frame) {
          requests.append(request);
          const QByteArray reply = replies.isEmpty() ? QByteArray("N") : replies.takeFirst();
          // Closing returns at once, so any further requests already in the reader stay
          // unanswered.
          if (reply == kClose) {
            s->disconnectFromHost();
            return;
          }
          // requests.size() counts over all connections, so only the first request of the server's
          // whole life gets afterFirstReply.
          s->write(encodeFrame(reply) + (requests.size() == 1 ? afterFirstReply : QByteArray()));
        }
      });
    });
    // Port 0 lets the system pick a free local port, which port() then reports.
    return m_server.listen(QHostAddress::LocalHost, 0);
  }
  quint16 port() const { return m_server.serverPort(); }

 private:
  QTcpServer m_server;
  t_tvxFrameReader m_reader;
};

// A server of the test's own that greets and then takes in what it is sent
// slowly, a small piece at a time, as over a slow line; every whole request
// is answered "Y".
class t_slowReader : public QObject {
 public:
  QList<QByteArray> requests;

  bool listen() {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      // Only the latest connection is kept; the tests make a single one.
      m_socket = m_server.nextPendingConnection();
      m_socket->setParent(this);
      // Qt takes at most one piece from the system at a time, so the rest waits in the kernel
      // buffers and holds the sender back.
      m_socket->setReadBufferSize(kPiece);
      m_socket->write(encodeFrame(g_serverGreeting.toLatin1()));
      // Every 5 ms one piece at most is taken in.
      m_timer.start(5);
    });
    connect(&m_timer, &QTimer::timeout, this, [this] {
      if (!m_clock.isValid()) m_clock.start();
      qint64 piece = kPiece;
      // Never ahead of the pace: a slow machine only makes the upload longer.
      if (m_paceMs > 0 && m_clock.elapsed() < m_paceMs)
        piece = qBound(qint64(0), m_paceBytes * m_clock.elapsed() / m_paceMs - m_taken, kPiece);
      const QByteArray got = m_socket->read(piece);
      m_taken += got.size();
      m_reader.append(got);
      QByteArray request;
      while (m_reader.next(&request) == t_tvxFrameReader::Frame) {
        requests.append(request);
        // Every whole request is answered "Y" at once, however long it took to arrive.
        m_socket->write(encodeFrame("Y"));
      }
    });
    if (!m_server.listen(QHostAddress::LocalHost, 0)) return false;
    // Small system buffers, inherited by the connection: what is sent and
    // not yet taken in stays with the sender, as it does over a slow line.
    const int size = 32 * 1024;
    // Set on the listening socket before any connection; returns false if the system refuses it.
    return ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size,
                        sizeof size) == 0;
  }
  quint16 port() const { return m_server.serverPort(); }
  // Takes the first `bytes` in no faster than over `ms` milliseconds.
  void pace(qint64 bytes, qint64 ms) {
    m_paceBytes = bytes;
    m_paceMs = ms;
  }
  // The same for the sender's side of a client's connection, once connected.
  static void limitSendBuffer(tvx& client) {
    // Connects before the first operation. When the state is 1 and the tvx has a QTcpSocket child,
    // its send buffer is set to 32 KiB.
    connect(&client, &tvx::connectionStateChanged, &client, [&client](int state) {
      QTcpSocket* socket = client.findChild<QTcpSocket*>();
      if (state == 1 && socket)
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 32 * 1024);
    });
  }

 private:
  // 16 KiB, both the read buffer's size and the largest piece a tick takes.
  static constexpr qint64 kPiece = 16 * 1024;
  QTcpServer m_server;
  QTcpSocket* m_socket = nullptr;
  QTimer m_timer;
  t_tvxFrameReader m_reader;
  QElapsedTimer m_clock;
  // Bytes taken in so far, against which the pace is measured.
  qint64 m_taken = 0;
  qint64 m_paceBytes = 0;
  qint64 m_paceMs = 0;
};

}  // namespace

class tst_tvx : public QObject {
  Q_OBJECT
 public:
  // The widget layer and the remote file access, plugged in as the
  // window program's main does.
  static void initMain() {
    installWidgets();
    installRemoteAccess();
  }

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();

  void requestsAndReplies();
  void queueRunsOneOperationAtATime();
  void binaryContentTravelsWhole();
  void handshake_data();
  void handshake();
  void refusedPort();
  void serverClosesMidOperation_data();
  void serverClosesMidOperation();
  void lateReplyNeverAnswersALaterRequest();
  void commandsHaveNoTimeLimit();
  void requestStillGoingOutIsNoLateReply();
  void repliesInPieces();
  void highlyCompressibleReply();
  void repliesNobodyAskedForAreDropped();
  void replyOfTheWrongShapeEndsTheConnection_data();
  void replyOfTheWrongShapeEndsTheConnection();
  void sameFailureShownOnceUntilItsRequestWorks();
  void endingTheSessionSaysQuit();
  void connectionGoneWhileWaiting();
  void operationDroppedByItsRequester();

 private:
  // Every path is inside the shared temporary directory, which is also the shared server's root.
  QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
  QProcessEnvironment serverEnvironment() const;
  QTemporaryDir m_dir;
  t_tvxServer m_server;
};

QProcessEnvironment tst_tvx::serverEnvironment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TVX_A"), QStringLiteral("alpha"));
  env.insert(QStringLiteral("TVX_EMPTY"), QString());
  env.insert(QStringLiteral("TVX_ROOT"), m_dir.path());
  return env;
}

void tst_tvx::initTestCase() {
  QVERIFY(m_dir.isValid());
  writeFile(path("a.txt"), "hello");
  writeFile(path("we?ird#name"), "odd");
  writeFile(path("list/f1.INP"), "1");
  writeFile(path("list/f2.OUT"), "2");
  QVERIFY(QDir().mkpath(path("list/sub")));
  // Set explicitly so the listing does not depend on the umask: files are 0644, 420 in decimal;
  // the directory adds every execute bit, giving 0755, that is 493.
  const QFile::Permissions file = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                  QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
  const QFile::Permissions dir =
      file | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
  QVERIFY(QFile::setPermissions(path("list/f1.INP"), file));
  QVERIFY(QFile::setPermissions(path("list/f2.OUT"), file));
  QVERIFY(QFile::setPermissions(path("list/sub"), dir));
  // No options: the shared server behaves normally for all tests that use it.
  QVERIFY(m_server.start(m_dir.path(), {}, serverEnvironment()));
}

void tst_tvx::cleanupTestCase() { QVERIFY(m_server.stop()); }

void tst_tvx::requestsAndReplies() {
  // Each test makes its own client to the shared server.
  tvx server(QStringLiteral("127.0.0.1"), m_server.port);
  QSignalSpy started(&server, &tvx::start);
  QSignalSpy children(&server, &tvx::newChildren);
  QSignalSpy created(&server, &tvx::createdDirectory);
  QSignalSpy child(&server, &tvx::newChild);
  QSignalSpy removedSpy(&server, &tvx::removed);
  QSignalSpy dataSpy(&server, &tvx::data);
  QSignalSpy finishedSpy(&server, &tvx::finished);
  const QString root = m_dir.path();

  // Each operation is kept alive to the end, so the pointers the data signal carried can still be
  // compared.
  struct t_step {
    std::unique_ptr<t_tvxOperation> op;
    QByteArray reply;
  };
  std::vector<t_step> steps;
  // Waits for the operation, compares its reply and keeps it; on failure the protocol detail says
  // why.
  auto run = [&](std::unique_ptr<t_tvxOperation> op, const QByteArray& reply) {
    const bool done = waitForOperation(op.get());
    QVERIFY2(done, qPrintable(op->protocolDetail()));
    QCOMPARE(op->reply(), reply);
    steps.push_back({std::move(op), reply});
  };
  // A second argument is added to the path after '?', giving "DIR path?exist" and "DIR path?size".
  run(server.listChildren(root + "/a.txt", "exist"), "Y");
  run(server.listChildren(root + "/missing", "exist"), "N");
  run(server.listChildren(root + "/a.txt", "size"), "5");
  run(server.listChildren(root + "/we?ird#name", "exist"), "Y");
  // A listing has one line per entry: name, permissions in decimal, and f or d.
  run(server.listChildren(root + "/list"), "f1.INP 420 f\nf2.OUT 420 f\nsub 493 d\n");
  run(server.get(root + "/a.txt"), "hello");
  // The client sends ${TVX_ROOT} unchanged; the server expands it from its environment.
  run(server.get("${TVX_ROOT}/we?ird#name"), "odd");
  run(server.put(root + "/put.txt", "written"), "Y");
  // The blank in the name goes out as '_', so the server makes new_dir, as the requests seen and
  // the directory check confirm.
  run(server.mkdir(root + "/new dir"), "Y");
  run(server.remove(root + "/put.txt"), "Y");
  // A listChildren whose text is a command is sent as it stands, without DIR.
  run(server.listChildren("COPY a.txt copy.txt"), "Y");
  run(server.listChildren("RUN test -f copy.txt"), "Y");
  // A command that exits with a non-zero status is answered "N".
  run(server.listChildren("RUN exit 3"), "N");
  // The unset variable is left out of the reply, while the empty one appears with nothing after
  // its "= ".
  run(server.get("?ENVIRONMENT TVX_A TVX_UNSET TVX_EMPTY"), "TVX_A = alpha\nTVX_EMPTY = \n");

  QStringList seen;
  // The shared server must report the same number of requests as operations were run, in this
  // order.
  QVERIFY(m_server.takeRequests(int(steps.size()), &seen));
  QCOMPARE(seen, QStringList({"DIR " + root + "/a.txt?exist", "DIR " + root + "/missing?exist",
                              "DIR " + root + "/a.txt?size", "DIR " + root + "/we?ird#name?exist",
                              "DIR " + root + "/list", "GET " + root + "/a.txt",
                              "GET ${TVX_ROOT}/we?ird#name", "PUT " + root + "/put.txt",
                              "MKDIR " + root + "/new_dir", "REM " + root + "/put.txt",
                              "COPY a.txt copy.txt", "RUN test -f copy.txt", "RUN exit 3",
                              "GET ?ENVIRONMENT TVX_A TVX_UNSET TVX_EMPTY"}));
  QCOMPARE(readFile(path("copy.txt")), QByteArray("hello"));
  QVERIFY(QFileInfo(path("new_dir")).isDir());
  QVERIFY(!QFileInfo::exists(path("put.txt")));

  // What the signals carried, and the listing as entries.
  const QList<t_urlInfo>& entries = steps.at(4).op->entries();
  QCOMPARE(entries.size(), 3);
  QCOMPARE(entries.at(2).name, QStringLiteral("sub"));
  QVERIFY(entries.at(2).isDir);
  QVERIFY(entries.at(0).isFile);
  QCOMPARE(entries.at(0).permissions, 420);
  // One start, one finished and one data signal per operation; data carries the reply and its
  // operation.
  QCOMPARE(started.count(), int(steps.size()));
  QCOMPARE(finishedSpy.count(), int(steps.size()));
  QCOMPARE(dataSpy.count(), int(steps.size()));
  for (int i = 0; i < dataSpy.count(); ++i) {
    QCOMPARE(dataSpy.at(i).at(0).toByteArray(), steps.at(i).reply);
    QCOMPARE(dataSpy.at(i).at(1).value<t_tvxOperation*>(), steps.at(i).op.get());
  }
  // Eight: the five DIR requests, the COPY and the two RUN commands.
  QCOMPARE(children.count(), 8);  // the listings, commands and queries
  QCOMPARE(created.count(), 1);
  QCOMPARE(child.count(), 1);
  const t_urlInfo made = created.at(0).at(0).value<t_urlInfo>();
  // The created entry carries the full path with the blank already turned into '_'.
  QCOMPARE(made.name, root + "/new_dir");
  QVERIFY(made.isDir);
  QCOMPARE(removedSpy.count(), 1);
}

// Three operations are queued before any has run; each must start only after the one before has
// finished.
void tst_tvx::queueRunsOneOperationAtATime() {
  tvx server(QStringLiteral("127.0.0.1"), m_server.port);
  QStringList events;
  connect(&server, &tvx::start, this,
          [&](t_tvxOperation* op) { events << "start " + op->request(); });
  connect(&server, &tvx::finished, this,
          [&](t_tvxOperation* op) { events << "end " + op->request(); });
  auto first = server.get(path("a.txt"));
  auto second = server.listChildren(path("a.txt"), "size");
  auto third = server.get(path("we?ird#name"));
  // Only the last is waited for; the others ran before it, in order.
  QVERIFY(waitForOperation(third.get()));
  QCOMPARE(first->state(), t_tvxOperation::State::Done);
  QCOMPARE(second->state(), t_tvxOperation::State::Done);
  QCOMPARE(first->reply(), QByteArray("hello"));
  QCOMPARE(second->reply(), QByteArray("5"));
  QCOMPARE(third->reply(), QByteArray("odd"));
  const QString a = "GET " + path("a.txt");
  const QString size = "DIR " + path("a.txt") + "?size";
  const QString odd = "GET " + path("we?ird#name");
  // Starts and ends alternate strictly in queue order, which shows no two operations overlap.
  QCOMPARE(events, QStringList({"start " + a, "end " + a, "start " + size, "end " + size,
                                "start " + odd, "end " + odd}));
  QStringList seen;
  QVERIFY(m_server.takeRequests(3, &seen));
}

void tst_tvx::binaryContentTravelsWhole() {
  tvx server(QStringLiteral("127.0.0.1"), m_server.port);
  // 512 bytes, every byte value twice, so zero, line-end and high bytes must all survive both
  // ways.
  const QByteArray data = highBytes() + highBytes();
  auto put = server.put(path("bytes.bin"), data);
  QVERIFY(waitForOperation(put.get()));
  QCOMPARE(put->reply(), QByteArray("Y"));
  QCOMPARE(readFile(path("bytes.bin")), data);
  auto get = server.get(path("bytes.bin"));
  QVERIFY(waitForOperation(get.get()));
  QCOMPARE(get->reply(), data);
  QStringList seen;
  QVERIFY(m_server.takeRequests(2, &seen));
}

void tst_tvx::handshake_data() {
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<bool>("served");
  QTest::newRow("no greeting") << QStringList{"--no-greeting"} << false;
  // The greeting is matched with its case: lower case does not count.
  QTest::newRow("greeting in other letter case")
      << QStringList{"--greeting", "connection accepted"} << false;
  QTest::newRow("other first message") << QStringList{"--greeting", "WELCOME"} << false;
  // Blanks and a line end around the greeting are accepted.
  QTest::newRow("greeting with blanks")
      << QStringList{"--greeting", "  CONNECTION ACCEPTED \n"} << true;
  // A greeting 1.5 s late still counts, since the row's limit is 60 s.
  QTest::newRow("late greeting") << QStringList{"--greeting-delay", "1500"} << true;
}

void tst_tvx::handshake() {
  QFETCH(QStringList, options);
  QFETCH(bool, served);
  t_tvxServer own;
  QVERIFY(own.start(m_dir.path(), options));
  tvx server(QStringLiteral("127.0.0.1"), own.port);
  // Short enough for the test, long for the late greeting.
  server.setTimeouts(served ? 60000 : 2000, 60000);
  auto op = server.get(path("a.txt"));
  // Captured from here on, so only warnings the wait produces are compared.
  t_warningCapture log;
  const bool done = waitForOperation(op.get());
  QCOMPARE(done, served);
  if (served) {
    QCOMPARE(op->reply(), QByteArray("hello"));
    QVERIFY(server.isGreeted());
  } else {
    QCOMPARE(op->errorCode(), t_tvxOperation::ErrNoGreeting);
    QCOMPARE(log.lines(), QStringList{"No greeting from the remote file server 127.0.0.1:" +
                                      QString::number(own.port)});
    QVERIFY(!server.isGreeted());
  }
  // Ends the session before the server stops, so the greeted connection sends its QUIT.
  server.disconnectServer();
  QVERIFY(own.stop());
  // Nothing at all was sent on a connection that was not greeted.
  QStringList seen;
  own.takeRequests(0, &seen);
  // A served session's record ends with the QUIT its disconnect sent.
  QCOMPARE(seen, served ? QStringList({"GET " + path("a.txt"), "QUIT"}) : QStringList());
}

void tst_tvx::refusedPort() {
  // A port that takes no connections, so the connect attempt is refused.
  const quint16 port = unusedPort();
  QVERIFY(port != 0);
  tvx server(QStringLiteral("127.0.0.1"), port);
  auto first = server.get(path("a.txt"));
  auto second = server.listChildren(path("a.txt"), "exist");
  t_warningCapture log;
  // The first operation fails once the connection is refused.
  QVERIFY(!waitForOperation(first.get()));
  // The waiting operation goes with the one in progress.
  QCOMPARE(second->state(), t_tvxOperation::State::Failed);
  QVERIFY(!waitForOperation(second.get()));
  for (const auto* op : {first.get(), second.get()}) {
    QCOMPARE(op->errorCode(), t_tvxOperation::ErrHostNotFound);
    // Both operations carry the same detail, with a line end before the host.
    QCOMPARE(op->protocolDetail(),
             QStringLiteral("Host not found or couldn't connect to: \n127.0.0.1"));
    QCOMPARE(op->reply(), QByteArray());
  }
  // Shown once, not once per operation.
  QCOMPARE(log.lines(), QStringList{"Host not found or couldn't connect to: \n127.0.0.1"});
  // Another failure of the same kind is not shown again: the log still has its single line.
  auto again = server.get(path("a.txt"));
  QVERIFY(!waitForOperation(again.get()));
  QCOMPARE(log.lines().size(), 1);
}

void tst_tvx::serverClosesMidOperation_data() {
  QTest::addColumn<QString>("option");
  QTest::newRow("before the reply") << "--close-before-reply";
  QTest::newRow("inside the reply") << "--close-inside-reply";
}

void tst_tvx::serverClosesMidOperation() {
  QFETCH(QString, option);
  t_tvxServer own;
  // The extra "GET" limits the closing to GET requests, so the first DIR is still answered.
  QVERIFY(own.start(m_dir.path(), {option, "GET"}));
  tvx server(QStringLiteral("127.0.0.1"), own.port);
  auto before = server.listChildren(path("a.txt"), "exist");
  QVERIFY(waitForOperation(before.get()));
  auto cut = server.get(path("a.txt"));
  // Queued behind the GET, so it falls with the closed connection.
  auto queued = server.listChildren(path("a.txt"), "size");
  t_warningCapture log;
  QVERIFY(!waitForOperation(cut.get()));
  QCOMPARE(cut->errorCode(), t_tvxOperation::ErrConnectionClosed);
  // Half a reply is no reply.
  QCOMPARE(cut->reply(), QByteArray());
  QCOMPARE(queued->state(), t_tvxOperation::State::Failed);
  QCOMPARE(log.lines(), QStringList{"Connection to 127.0.0.1 closed"});
  // The next operation opens a new connection and is served.
  auto after = server.listChildren(path("a.txt"), "size");
  QVERIFY(waitForOperation(after.get()));
  QCOMPARE(after->reply(), QByteArray("5"));
  server.disconnectServer();
  QVERIFY(own.stop());
  QStringList seen;
  own.takeRequests(0, &seen);
  // The three requests show the closed GET was sent and that the later DIR came on a new
  // connection; QUIT closes the session.
  QCOMPARE(seen, QStringList({"DIR " + path("a.txt") + "?exist", "GET " + path("a.txt"),
                              "DIR " + path("a.txt") + "?size", "QUIT"}));
}

// The server answers 5 s late while the reply limit is 300 ms, so the first operation times out
// with its reply still to come.
void tst_tvx::lateReplyNeverAnswersALaterRequest() {
  t_tvxServer own;
  QVERIFY(own.start(m_dir.path(), {"--delay", "5000"}));
  tvx server(QStringLiteral("127.0.0.1"), own.port);
  // Only the second limit is short, so the connection and greeting still have 60 s.
  server.setTimeouts(60000, 300);
  auto late = server.get(path("a.txt"));
  t_warningCapture log;
  QVERIFY(!waitForOperation(late.get()));
  QCOMPARE(late->errorCode(), t_tvxOperation::ErrTimeout);
  QCOMPARE(log.lines(), QStringList{"No reply from the remote file server 127.0.0.1:" +
                                    QString::number(own.port)});
  // The reply to the GET ("hello") must not be taken for this one's.
  server.setTimeouts(60000, 60000);
  // Must get "Y" for its own DIR, not the GET's late "hello".
  auto next = server.listChildren(path("a.txt"), "exist");
  QVERIFY(waitForOperation(next.get()));
  QCOMPARE(next->reply(), QByteArray("Y"));
  QVERIFY(own.stop());
}

// A RUN takes 1.5 s against a 300 ms reply limit, yet must finish and answer "Y".
void tst_tvx::commandsHaveNoTimeLimit() {
  tvx server(QStringLiteral("127.0.0.1"), m_server.port);
  server.setTimeouts(60000, 300);
  auto run = server.listChildren("RUN sleep 1.5; touch ran.txt");
  QVERIFY(run->isRun());
  QVERIFY2(waitForOperation(run.get()), qPrintable(run->protocolDetail()));
  QCOMPARE(run->reply(), QByteArray("Y"));
  // The command ran in the server's root, where the relative ran.txt now exists.
  QVERIFY(QFileInfo::exists(path("ran.txt")));
  QStringList seen;
  QVERIFY(m_server.takeRequests(1, &seen));
}

void tst_tvx::requestStillGoingOutIsNoLateReply() {
  // The reply limit is generous against the pauses of a busy machine, and
  // the reader takes the upload in over twice that limit, never faster: only
  // a limit that the upload's progress restarts lets the request through.
  const int limitMs = testtime::ms(1000);
  std::mt19937 random(7);
  // 2 MiB of random bytes from seed 7, which compress barely at all, so the upload stays about its
  // full size.
  QByteArray data(2 * 1024 * 1024, Qt::Uninitialized);
  for (char& c : data) c = char(random() & 0xff);
  t_slowReader slow;
  QVERIFY(slow.listen());
  // The reader takes the whole upload no faster than over twice the reply limit.
  slow.pace(data.size(), 2 * limitMs);
  tvx server(QStringLiteral("127.0.0.1"), slow.port());
  // Small buffers on both sides keep most of the upload waiting at the client, as over a slow
  // line.
  t_slowReader::limitSendBuffer(server);
  server.setTimeouts(60000, limitMs);
  QElapsedTimer upload;
  upload.start();
  auto put = server.put("big.bin", data);
  t_warningCapture log;
  QVERIFY2(waitForOperation(put.get()), qPrintable(put->protocolDetail()));
  // The upload lasted longer than one reply limit, yet the operation did not time out.
  QVERIFY(upload.elapsed() > limitMs);
  QCOMPARE(put->reply(), QByteArray("Y"));
  QCOMPARE(slow.requests.size(), 1);
  // One request frame holds the command line and then the data, byte for byte.
  QCOMPARE(slow.requests.at(0), "PUT big.bin\n" + data);
  QCOMPARE(log.lines(), QStringList());
}

// The reply holds the terminator inside its compressed frame, so a reader that ended the frame
// there would cut the reply short.
void tst_tvx::repliesInPieces() {
  const QByteArray data = dataWithTerminatorInside();
  QVERIFY(!data.isEmpty());
  writeFile(path("pieces.bin"), data);
  t_tvxServer own;
  // The server sends 97 bytes at a time with 5 ms between, so the frame arrives over many reads.
  QVERIFY(own.start(m_dir.path(), {"--chunk", "97", "--chunk-pause", "5"}));
  tvx server(QStringLiteral("127.0.0.1"), own.port);
  auto get = server.get(path("pieces.bin"));
  QVERIFY(waitForOperation(get.get()));
  QCOMPARE(get->reply(), data);
  // A missing file is an empty reply, not a failure.
  auto empty = server.get(path("missing"));
  QVERIFY(waitForOperation(empty.get()));
  QCOMPARE(empty->reply(), QByteArray());
  QVERIFY(own.stop());
}

// The server's --flood option answers with 16 MiB of 'x', which the client must take in whole.
void tst_tvx::highlyCompressibleReply() {
  const qint64 size = 16 * 1024 * 1024;
  t_tvxServer own;
  QVERIFY(own.start(m_dir.path(), {"--flood", QString::number(size)}));
  tvx server(QStringLiteral("127.0.0.1"), own.port);
  auto get = server.get(path("a.txt"));
  QVERIFY(waitForOperation(get.get()));
  QCOMPARE(get->reply().size(), size);
  QCOMPARE(get->reply(), QByteArray(size, 'x'));
  QVERIFY(own.stop());
}

void tst_tvx::repliesNobodyAskedForAreDropped() {
  t_fakeServer fake;
  QVERIFY(fake.listen());
  // A frame right behind the greeting, and one right behind the first reply:
  // no request is out when either arrives.
  fake.afterGreeting = encodeFrame("stray 1");
  fake.afterFirstReply = encodeFrame("stray 2");
  fake.replies = {"first", "second"};
  tvx server(QStringLiteral("127.0.0.1"), fake.port());
  auto first = server.get("one");
  QVERIFY(waitForOperation(first.get()));
  QCOMPARE(first->reply(), QByteArray("first"));
  auto second = server.get("two");
  QVERIFY(waitForOperation(second.get()));
  QCOMPARE(second->reply(), QByteArray("second"));
  // The stray frames caused no extra requests, and each reply went to its own request.
  QCOMPARE(fake.requests, QList<QByteArray>({"GET one", "GET two"}));
}

// Lets a std::function that starts an operation be a QTest data column.
Q_DECLARE_METATYPE(std::function<std::unique_ptr<t_tvxOperation>(tvx&)>)

void tst_tvx::replyOfTheWrongShapeEndsTheConnection_data() {
  using t_start = std::function<std::unique_ptr<t_tvxOperation>(tvx&)>;
  // Each row starts an operation against the fake server, gives the first reply, and says whether
  // that reply fits the request.
  QTest::addColumn<t_start>("start");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<bool>("fits");
  const t_start exist = [](tvx& s) { return s.listChildren("f", "exist"); };
  const t_start size = [](tvx& s) { return s.listChildren("f", "size"); };
  const t_start run = [](tvx& s) { return s.listChildren("RUN true"); };
  const t_start copy = [](tvx& s) { return s.listChildren("COPY a b"); };
  const t_start rem = [](tvx& s) { return s.remove("f"); };
  const t_start put = [](tvx& s) { return s.put("f", "data"); };
  const t_start list = [](tvx& s) { return s.listChildren("dir"); };
  const t_start env = [](tvx& s) { return s.get("?ENVIRONMENT A B"); };
  const t_start get = [](tvx& s) { return s.get("f"); };
  QTest::newRow("exist: Y") << exist << QByteArray("Y") << true;
  // "N" followed by a line end still fits an existence query.
  QTest::newRow("exist: N") << exist << QByteArray("N\n") << true;
  QTest::newRow("exist: file text") << exist << QByteArray("hello") << false;
  QTest::newRow("exist: a number") << exist << QByteArray("5") << false;
  QTest::newRow("exist: nothing") << exist << QByteArray() << false;
  QTest::newRow("size: number") << size << QByteArray("12") << true;
  // A size query takes a number, or "N" for a missing file.
  QTest::newRow("size: N") << size << QByteArray("N") << true;
  QTest::newRow("size: Y") << size << QByteArray("Y") << false;
  QTest::newRow("size: negative") << size << QByteArray("-3") << false;
  // A command's reply may be any number, including a negative one.
  QTest::newRow("run: number") << run << QByteArray("-1") << true;
  QTest::newRow("run: text") << run << QByteArray("Yes, done") << false;
  QTest::newRow("copy: listing") << copy << QByteArray("a 420 f\n") << false;
  QTest::newRow("remove: nothing") << rem << QByteArray() << false;
  QTest::newRow("put: Y") << put << QByteArray("Y") << true;
  // "N" is a refusal to write, which still fits a PUT.
  QTest::newRow("put: N, a refusal") << put << QByteArray("N") << true;
  QTest::newRow("put: nothing") << put << QByteArray() << false;
  QTest::newRow("put: other text") << put << QByteArray("hello") << false;
  QTest::newRow("put: a number") << put << QByteArray("1") << false;
  // A listing fits even with extra blanks between fields and a closing "Y" line; an empty listing
  // fits too.
  QTest::newRow("listing") << list << QByteArray("a 420 f\nsub  493  d\nY\n") << true;
  QTest::newRow("listing: empty") << list << QByteArray() << true;
  QTest::newRow("listing: file text") << list << QByteArray("some file\ncontent") << false;
  QTest::newRow("listing: no number") << list << QByteArray("a b f\n") << false;
  QTest::newRow("environment") << env << QByteArray("A = 1\nB =\n") << true;
  QTest::newRow("environment: Y") << env << QByteArray("Y") << false;
  // A file's content can be any bytes, so any reply fits a GET.
  QTest::newRow("file content: anything") << get << QByteArray("Y") << true;
}

// A reply that cannot answer its request belongs to some other one: the
// operation fails, the connection goes, and the next request gets its own.
void tst_tvx::replyOfTheWrongShapeEndsTheConnection() {
  using t_start = std::function<std::unique_ptr<t_tvxOperation>(tvx&)>;
  QFETCH(t_start, start);
  QFETCH(QByteArray, reply);
  QFETCH(bool, fits);
  t_fakeServer fake;
  QVERIFY(fake.listen());
  // The replies are shared over connections. If the connection ends, the next connection's first
  // request still gets "own reply", just as a second request on the same connection would.
  fake.replies = {reply, "own reply"};
  tvx server(QStringLiteral("127.0.0.1"), fake.port());
  auto op = start(server);
  // Taken before the wait, since the log shows the request's first line.
  const QByteArray request = op->request();
  t_warningCapture log;
  QCOMPARE(waitForOperation(op.get()), fits);
  if (fits) {
    QCOMPARE(op->reply(), reply);
    QCOMPARE(log.lines(), QStringList());
  } else {
    QCOMPARE(op->errorCode(), t_tvxOperation::ErrBadReply);
    QCOMPARE(op->reply(), QByteArray());
    // Only the request's first line is shown: a PUT's "PUT f\ndata" appears as "PUT f".
    QCOMPARE(log.lines(),
             QStringList{"Unexpected reply from the remote file server 127.0.0.1:" +
                         QString::number(fake.port()) + " to:\n" +
                         QString::fromLatin1(request.left(request.indexOf('\n') < 0
                                                              ? request.size()
                                                              : request.indexOf('\n')))});
  }
  auto next = server.get("g");
  QVERIFY(waitForOperation(next.get()));
  QCOMPARE(next->reply(), QByteArray("own reply"));
  // A fitting reply keeps the connection; a wrong one makes the next request open a second.
  QCOMPARE(fake.connections, fits ? 1 : 2);
}

// Retries that reconnect see the same failure again and again: it is shown
// once, and again only after a request of its kind has worked.
void tst_tvx::sameFailureShownOnceUntilItsRequestWorks() {
  t_fakeServer fake;
  QVERIFY(fake.listen());
  const QByteArray close = t_fakeServer::kClose;
  // Each step consumes one reply. Each DIR gets "N" and is done. Each PUT but two meets a close
  // and fails; the two PUTs that get "Y" work.
  fake.replies = {"N", close, "N", close, "N", close, "Y", close, "Y", close};
  tvx server(QStringLiteral("127.0.0.1"), fake.port());
  t_warningCapture log;
  QStringList outcomes;
  const auto step = [&](std::unique_ptr<t_tvxOperation> op) {
    outcomes << QString::fromLatin1(op->request().left(3)) +
                    (waitForOperation(op.get()) ? QStringLiteral(" done") : QStringLiteral(" failed"));
  };
  // The PUT fails three times, but only the first is shown; the DIRs that work in between do not
  // clear a PUT failure.
  for (int i = 0; i < 3; ++i) {
    step(server.listChildren("lk", "exist"));
    step(server.put("lk", "1"));
  }
  step(server.put("lk", "1"));  // works
  step(server.put("lk", "1"));  // fails anew
  step(server.put("lk", "1"));  // works
  step(server.put("lk", "1"));  // fails anew
  QCOMPARE(outcomes, QStringList({"DIR done", "PUT failed", "DIR done", "PUT failed", "DIR done",
                                  "PUT failed", "PUT done", "PUT failed", "PUT done",
                                  "PUT failed"}));
  // Three lines: the first PUT failure, then one after each PUT that worked and was followed by a
  // new failure.
  QCOMPARE(log.lines(), QStringList(3, QStringLiteral("Connection to 127.0.0.1 closed")));
}

void tst_tvx::endingTheSessionSaysQuit() {
  t_tvxServer own;
  QVERIFY(own.start(m_dir.path()));
  {
    // Destroyed at the end of this block, which must send QUIT to the server.
    tvx server(QStringLiteral("127.0.0.1"), own.port);
    auto op = server.listChildren(path("a.txt"), "exist");
    QVERIFY(waitForOperation(op.get()));
  }
  QStringList seen;
  QVERIFY(own.takeRequests(2, &seen));
  QCOMPARE(seen, QStringList({"DIR " + path("a.txt") + "?exist", "QUIT"}));
  QVERIFY(own.stop());
}

void tst_tvx::connectionGoneWhileWaiting() {
  t_tvxServer own;
  QVERIFY(own.start(m_dir.path(), {"--delay", "5000"}));
  // Held by QPointer so the test can see the deletion and not use a dangling pointer.
  QPointer<tvx> server = new tvx(QStringLiteral("127.0.0.1"), own.port);
  auto op = server->get(path("a.txt"));
  auto queued = server->get(path("a.txt"));
  // As when the window that ends the session closes during the wait.
  QTimer::singleShot(300, server.data(), [&server] { delete server.data(); });
  t_warningCapture log;
  QVERIFY(!waitForOperation(op.get()));
  // The timer did delete the client during the wait.
  QVERIFY(server.isNull());
  // The waiting operation fails because its connection went with the client.
  QCOMPARE(op->errorCode(), t_tvxOperation::ErrNoConnection);
  QCOMPARE(queued->state(), t_tvxOperation::State::Failed);
  QVERIFY(!waitForOperation(queued.get()));
  // Ending the session on purpose is no failure to show.
  QCOMPARE(log.lines(), QStringList());
  QVERIFY(own.stop());
}

void tst_tvx::operationDroppedByItsRequester() {
  t_tvxServer own;
  // The 3 s delay keeps the first request waiting for its answer while both operations are
  // dropped.
  QVERIFY(own.start(m_dir.path(), {"--delay", "3000"}));
  tvx server(QStringLiteral("127.0.0.1"), own.port);
  auto dropped = server.get(path("a.txt"));
  auto neverSent = server.get(path("we?ird#name"));
  auto kept = server.listChildren(path("a.txt"), "exist");
  // Once the first request is out its requester goes, and so does the
  // second before its turn; the third must get its own reply, not "hello".
  QSignalSpy started(&server, &tvx::start);
  // Waits for the first operation to start, so its request is already out when it is dropped.
  QVERIFY(started.wait(60000));
  dropped.reset();
  // Dropped before its turn: it must never be sent.
  neverSent.reset();
  QVERIFY(waitForOperation(kept.get()));
  QCOMPARE(kept->reply(), QByteArray("Y"));
  QStringList seen;
  QVERIFY(own.takeRequests(2, &seen));
  // Only the dropped GET and the kept DIR reached the server; the second GET was never sent.
  QCOMPARE(seen, QStringList({"GET " + path("a.txt"), "DIR " + path("a.txt") + "?exist"}));
  QVERIFY(own.stop());
}

// An application object without widgets, enough for the sockets and timers these tests use.
QTEST_GUILESS_MAIN(tst_tvx)
#include "tst_tvx.moc"
