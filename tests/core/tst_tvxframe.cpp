// The remote protocol without a server: the frame codec (compression,
// reassembly, where a frame ends), the request texts, the listing and reply
// readings, and the remote URL prefix.

#include <zlib.h>

#include <QtTest>
#include <random>

#include "core/fileaccess/tvx.h"
#include "core/fileaccess/tvxframe.h"
#include "core/initmenu.h"
#include "testutil.h"

namespace {

QByteArray highBytes() {
  QByteArray bytes;
  for (int c = 0x80; c <= 0xff; ++c) bytes.append(char(c));
  return bytes;
}

// A payload whose compressed form holds "\n.\n" before the end of its
// stream, so that a reader looking only at the last bytes would cut it.
QByteArray payloadWithTerminatorInside() {
  // The fixed seed 7 makes the search deterministic, so every run of the data slot finds the same
  // payload and builds the same rows.
  std::mt19937 random(7);
  // Up to 2000 attempts: each fills 4000 random bytes, writes the terminator over offsets 2000 to
  // 2002, and keeps the data only if its encoded frame holds the terminator somewhere other than
  // at its very end.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    QByteArray data;
    for (int i = 0; i < 4000; ++i) data.append(char(random() & 0xff));
    // Stored as it is in the compressed data, since random bytes do not compress.
    data.replace(2000, 3, g_frameTerminator);
    const QByteArray frame = encodeFrame(data);
    const qsizetype at = frame.indexOf(g_frameTerminator);
    // A match that starts at frame.size() minus the terminator size is the frame's own end, not an
    // embedded one. For a 100-byte frame and a three-byte terminator, a first match at 97 is
    // rejected and one at 50 is kept.
    if (at >= 0 && at < frame.size() - g_frameTerminator.size()) return data;
  }
  // An empty result means no attempt succeeded; reassembly_data checks for it with QVERIFY2 so the
  // case is not run with an empty payload.
  return QByteArray();
}

// Feeds the bytes in pieces cut at the given offsets; the frames taken and
// at which piece each one completed.
struct t_feed {
  // Payloads in the order the reader returned them.
  QList<QByteArray> frames;
  // Parallel to frames: the index of the piece whose append let next() return that frame.
  QList<int> completedAt;
  // Set when the reader answered Broken; feeding stops at that point.
  bool broken = false;
};

// The end of bytes is added as a final cut, so pieces run from one cut to the next; cuts must be
// ascending and within bytes. With 10 bytes and cuts {3, 7} the pieces are [0,3), [3,7) and
// [7,10); with no cuts one piece holds everything.
t_feed feed(const QByteArray& bytes, const QList<qsizetype>& cuts,
            qint64 maxBytes = kMaxReplyBytes) {
  t_feed out;
  t_tvxFrameReader reader(maxBytes);
  qsizetype from = 0;
  QList<qsizetype> ends = cuts;
  ends.append(bytes.size());
  for (int piece = 0; piece < ends.size(); ++piece) {
    reader.append(bytes.mid(from, ends.at(piece) - from));
    from = ends.at(piece);
    // Drains the reader after each piece until it asks for more, because one piece can complete
    // several frames, as the uncut input of reassembly does with both frames.
    for (;;) {
      QByteArray payload;
      const t_tvxFrameReader::Result r = reader.next(&payload);
      if (r == t_tvxFrameReader::NeedMore) break;
      // Returns at the first Broken; frames taken before it stay in out.frames.
      if (r == t_tvxFrameReader::Broken) {
        out.broken = true;
        return out;
      }
      out.frames.append(payload);
      out.completedAt.append(piece);
    }
  }
  return out;
}

// Cuts 1 to size-1 make every piece one byte long; size 4 gives {1, 2, 3}.
QList<qsizetype> everyByte(qsizetype size) {
  QList<qsizetype> cuts;
  for (qsizetype i = 1; i < size; ++i) cuts.append(i);
  return cuts;
}

}  // namespace

// Each _data slot fills a table whose rows QtTest passes one by one to the slot of the same name
// without the suffix, read there with QFETCH.
class tst_tvxframe : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void textRoundTrip_data();
  void textRoundTrip();
  void uncompressTextOfBrokenStreams_data();
  void uncompressTextOfBrokenStreams();
  void reassembly_data();
  void reassembly();
  void framesThatAreNotFrames_data();
  void framesThatAreNotFrames();
  void runawayReplyIsRefused();
  void requestTexts_data();
  void requestTexts();
  void requestsOutsideLatin1AreRefused();
  void replyReadings_data();
  void replyReadings();
  void listingLines_data();
  void listingLines();
  void remotePrefix_data();
  void remotePrefix();
};

void tst_tvxframe::textRoundTrip_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("back");
  QTest::newRow("empty") << QString() << QString();
  QTest::newRow("plain") << "GET /a/b.INP"
                         << "GET /a/b.INP";
  const QString high = QString::fromLatin1(highBytes());
  QTest::newRow("Latin-1 0x80-0xFF") << high << high;
  // A character outside Latin-1 comes back as '?', so compressText loses it.
  QTest::newRow("not Latin-1") << QStringLiteral("caf\u20ac.INP") << "caf?.INP";
  const QString wide(4 * 1024 * 1024, QLatin1Char('a'));
  // With more than 1000 characters textRoundTrip demands a compressed size below one twentieth:
  // 4194304 characters must fit in fewer than 209716 bytes.
  QTest::newRow("more than 20 times smaller") << wide << wide;
  // uncompressText ends the text at the first zero byte, so "ab\0cd" returns "ab", while the
  // framed payload checked below keeps all five bytes.
  QTest::newRow("text ends at a zero byte") << QString::fromLatin1("ab\0cd", 5) << "ab";
}

void tst_tvxframe::textRoundTrip() {
  QFETCH(QString, text);
  QFETCH(QString, back);
  const QByteArray compressed = compressText(text);
  // Empty text gives empty compressed bytes, and non-empty text gives non-empty bytes.
  QCOMPARE(compressed.isEmpty(), text.isEmpty());
  if (text.size() > 1000) QVERIFY(compressed.size() * 20 < text.size());
  QCOMPARE(uncompressText(compressed), back);
  // The same payload as a frame comes back whole, zero bytes included.
  t_tvxFrameReader reader;
  // toLatin1 also turns the euro sign into '?', and both sides of the comparison use it, so that
  // row still matches.
  reader.append(encodeFrame(text.toLatin1()));
  QByteArray payload;
  QCOMPARE(reader.next(&payload), t_tvxFrameReader::Frame);
  QCOMPARE(payload, text.toLatin1());
}

void tst_tvxframe::uncompressTextOfBrokenStreams_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("message");
  QByteArray good = compressText(QStringLiteral("some text to compress"));
  QByteArray corrupt = good;
  // Only the last byte changes, with the rest of the stream intact; this row and "not zlib" expect
  // the same message.
  corrupt[corrupt.size() - 1] = char(corrupt.at(corrupt.size() - 1) ^ 0x5a);
  QTest::newRow("not zlib") << QByteArray("plain text") << "Error -3 in uncompress";
  QTest::newRow("wrong checksum") << corrupt << "Error -3 in uncompress";
  // Dropping the last four bytes leaves a stream that ends early, which gets a message of its own.
  QTest::newRow("cut short") << good.left(good.size() - 4)
                             << "Broken reply from the remote file server";
}

void tst_tvxframe::uncompressTextOfBrokenStreams() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, message);
  // Warnings are captured while log lives: each row must return an empty string and log exactly
  // the one expected line.
  t_warningCapture log;
  QCOMPARE(uncompressText(bytes), QString());
  QCOMPARE(log.lines(), QStringList{message});
}

void tst_tvxframe::reassembly_data() {
  QTest::addColumn<QByteArray>("payload");
  QTest::addColumn<QString>("cutting");

  // Built once per run of the data slot and used under all four cuttings.
  const QByteArray inside = payloadWithTerminatorInside();
  QVERIFY2(!inside.isEmpty(), "no payload with an embedded terminator");
  const QByteArray wide(1024 * 1024, 'x');
  for (const char* cutting :
       {"whole", "byte by byte", "inside the terminator", "after each embedded terminator"}) {
    QTest::addRow("empty, %s", cutting) << QByteArray() << cutting;
    QTest::addRow("Latin-1, %s", cutting) << highBytes() << cutting;
    QTest::addRow("terminator in the data, %s", cutting) << inside << cutting;
    QTest::addRow("zero bytes, %s", cutting) << QByteArray("a\0b\0", 4) << cutting;
    // The 1 MiB payload is left out of the byte-by-byte cutting only.
    if (QByteArray(cutting) != "byte by byte")
      QTest::addRow("compressed 1000 times, %s", cutting) << wide << cutting;
  }
}

void tst_tvxframe::reassembly() {
  QFETCH(QByteArray, payload);
  QFETCH(QString, cutting);
  const QByteArray frame = encodeFrame(payload);
  QList<qsizetype> cuts;
  if (cutting == "byte by byte") {
    cuts = everyByte(frame.size());
  } else if (cutting == "inside the terminator") {
    // Pieces [0,n-2), [n-2,n-1) and [n-1,n) bring the final terminator in three separate parts.
    cuts = {frame.size() - 2, frame.size() - 1};
  } else if (cutting == "after each embedded terminator") {
    // body is where the frame's own terminator starts; only matches before it are embedded.
    const qsizetype body = frame.size() - g_frameTerminator.size();
    for (qsizetype at = frame.indexOf(g_frameTerminator); at >= 0 && at < body;
         at = frame.indexOf(g_frameTerminator, at + 1))
      cuts.append(at + g_frameTerminator.size());
  }

  // Followed by a second frame, which must come out as well.
  const QByteArray second = encodeFrame("next");
  // All cuts lie within the first frame, so the second frame always arrives in the final piece.
  const t_feed out = feed(frame + second, cuts);
  QVERIFY(!out.broken);
  QCOMPARE(out.frames.size(), 2);
  QCOMPARE(out.frames.at(0), payload);
  QCOMPARE(out.frames.at(1), QByteArray("next"));
  // The first frame is complete with the piece that brings its last byte,
  // not with one that ends in "\n.\n" before.
  int last = 0;
  while (last < cuts.size() && cuts.at(last) < frame.size()) ++last;
  // last counts the cuts below frame.size(), which is the index of the piece bringing the frame's
  // last byte: cuts {n-2, n-1} give 2, no cuts give 0.
  QCOMPARE(out.completedAt.at(0), last);
}

void tst_tvxframe::framesThatAreNotFrames_data() {
  QTest::addColumn<QByteArray>("bytes");
  const QByteArray frame = encodeFrame("GET a.txt");
  // Ends in the terminator but is no compressed stream, so the reader must refuse it rather than
  // return the text.
  QTest::newRow("plain text") << QByteArray("GET a.txt\n.\n");
  // chopped(3) removes the terminator, then three stray bytes and the terminator follow a complete
  // stream.
  QTest::newRow("garbage between stream and terminator")
      << frame.chopped(3) + "xyz" + g_frameTerminator;
  QByteArray corrupt = frame;
  // The last byte of the stream itself, just before the terminator.
  const qsizetype check = corrupt.size() - g_frameTerminator.size() - 1;
  corrupt[check] = char(corrupt.at(check) ^ 0x55);
  QTest::newRow("wrong checksum") << corrupt;
  // No terminator at all: fed whole, the reader must answer Broken at once instead of NeedMore, or
  // out.broken stays false.
  QTest::newRow("line feed then garbage") << QByteArray("\nxy");
}

void tst_tvxframe::framesThatAreNotFrames() {
  QFETCH(QByteArray, bytes);
  // The whole input goes in as one piece; the reader must answer Broken before returning any
  // frame.
  const t_feed out = feed(bytes, {});
  QVERIFY(out.broken);
  QVERIFY(out.frames.isEmpty());
}

void tst_tvxframe::runawayReplyIsRefused() {
  // The limit applies to the payload, not to the much smaller frame: a limit of 5000 accepts a
  // 5000-byte payload, and 4999 refuses it.
  const QByteArray frame = encodeFrame(QByteArray(5000, 'z'));
  QVERIFY(!feed(frame, {}, 5000).broken);
  t_tvxFrameReader reader(4999);
  reader.append(frame);
  QByteArray payload;
  QCOMPARE(reader.next(&payload), t_tvxFrameReader::Broken);
  QVERIFY2(reader.errorText().startsWith("The reply of the remote file server is larger than"),
           qPrintable(reader.errorText()));
  // A refused frame leaves the payload empty.
  QVERIFY(payload.isEmpty());
}

void tst_tvxframe::requestTexts_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("query");
  QTest::addColumn<QByteArray>("data");
  QTest::addColumn<QByteArray>("request");
  // With an empty query a listing is "DIR path"; a query is added after '?'.
  QTest::newRow("listing") << "list"
                           << "/srv/camp"
                           << "" << QByteArray() << QByteArray("DIR /srv/camp");
  QTest::newRow("existence") << "list"
                             << "/srv/a.INP"
                             << "exist" << QByteArray() << QByteArray("DIR /srv/a.INP?exist");
  QTest::newRow("size") << "list"
                        << "/srv/a.INP"
                        << "size" << QByteArray() << QByteArray("DIR /srv/a.INP?size");
  // '?' and '#' in the path are sent unchanged, without escaping.
  QTest::newRow("? and # travel as they are")
      << "list"
      << "/srv/we?ird#x"
      << "exist" << QByteArray() << QByteArray("DIR /srv/we?ird#x?exist");
  // A path starting with "RUN " is sent as is when the query is empty; with a query it is listed
  // with DIR, and "RUNNER" without the blank is a plain path.
  QTest::newRow("command") << "list"
                           << "RUN prog < in ? # x"
                           << "" << QByteArray() << QByteArray("RUN prog < in ? # x");
  QTest::newRow("query of a name like a command") << "list"
                                                  << "RUN prog"
                                                  << "exist" << QByteArray() << QByteArray("DIR RUN prog?exist");
  QTest::newRow("copy") << "list"
                        << "COPY /a /b"
                        << "" << QByteArray() << QByteArray("COPY /a /b");
  QTest::newRow("run needs the blank") << "list"
                                       << "RUNNER"
                                       << "" << QByteArray() << QByteArray("DIR RUNNER");
  // mkdir turns each blank into an underscore, so two blanks become two underscores, while remove
  // keeps blanks.
  QTest::newRow("make directory") << "mkdir"
                                  << "new dir  x"
                                  << "" << QByteArray() << QByteArray("MKDIR new_dir__x");
  QTest::newRow("remove") << "remove"
                          << "/srv/a b"
                          << "" << QByteArray() << QByteArray("REM /srv/a b");
  QTest::newRow("get") << "get"
                       << "${X}/a.INP"
                       << "" << QByteArray() << QByteArray("GET ${X}/a.INP");
  QTest::newRow("environment") << "get"
                               << "?ENVIRONMENT A B"
                               << "" << QByteArray() << QByteArray("GET ?ENVIRONMENT A B");
  // The path, a line feed, then the data byte for byte: 14 + 1 + 4 = 19 bytes, zero and 0xFF
  // included.
  QTest::newRow("put, bytes whole")
      << "put"
      << "/srv/b.bin"
      << "" << QByteArray("x\0\xffy", 4) << QByteArray("PUT /srv/b.bin\nx\0\xffy", 19);
  // Empty data still leaves the line feed after the path.
  QTest::newRow("put, nothing") << "put"
                                << "/srv/e"
                                << "" << QByteArray() << QByteArray("PUT /srv/e\n");
  // é travels as the single byte 0xE9.
  QTest::newRow("Latin-1 name") << "get" << QString::fromLatin1("/caf\xe9") << "" << QByteArray()
                                << QByteArray("GET /caf\xe9");
}

void tst_tvxframe::requestTexts() {
  QFETCH(QString, kind);
  QFETCH(QString, path);
  QFETCH(QString, query);
  QFETCH(QByteArray, data);
  QFETCH(QByteArray, request);
  // Never connected: the queue runs only from an event loop.
  tvx server(QStringLiteral("127.0.0.1"), 1);
  std::unique_ptr<t_tvxOperation> op;
  if (kind == "list") op = server.listChildren(path, query);
  if (kind == "mkdir") op = server.mkdir(path);
  if (kind == "remove") op = server.remove(path);
  if (kind == "get") op = server.get(path);
  if (kind == "put") op = server.put(path, data);
  QVERIFY(op);
  QCOMPARE(op->request(), request);
  QCOMPARE(op->state(), t_tvxOperation::State::Waiting);
  QCOMPARE(tvx::supportedOperations(), 103);
}

void tst_tvxframe::requestsOutsideLatin1AreRefused() {
  tvx server(QStringLiteral("127.0.0.1"), 1);
  // Sent as Latin-1 the name would become "/caf?.INP": another file.
  std::unique_ptr<t_tvxOperation> op = server.put(QStringLiteral("/caf\u20ac.INP"), "data");
  QCOMPARE(op->state(), t_tvxOperation::State::Failed);
  QCOMPARE(op->errorCode(), t_tvxOperation::ErrRequest);
  QVERIFY(op->failureToReport());
  // Capture starts after put, so the one warning naming the original path comes from
  // waitForOperation.
  t_warningCapture log;
  QVERIFY(!waitForOperation(op.get()));
  QCOMPARE(log.lines().size(), 1);
  QVERIFY(log.lines().at(0).contains(QStringLiteral("/caf\u20ac.INP")));
}

void tst_tvxframe::replyReadings_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<qint64>("result");
  // A leading Y gives 1, a leading N gives 0. Otherwise blanks are trimmed and the rest must be a
  // whole number, which may exceed 32 bits. Text that is not a number, and an empty reply, give 0.
  QTest::newRow("Y") << QByteArray("Y") << qint64(1);
  QTest::newRow("Y and more") << QByteArray("Yes\n") << qint64(1);
  QTest::newRow("N") << QByteArray("N") << qint64(0);
  QTest::newRow("number") << QByteArray("12345678901") << qint64(12345678901);
  QTest::newRow("number with blanks") << QByteArray(" 42 \n") << qint64(42);
  QTest::newRow("zero") << QByteArray("0") << qint64(0);
  QTest::newRow("no number") << QByteArray("4x") << qint64(0);
  QTest::newRow("nothing") << QByteArray() << qint64(0);
}

void tst_tvxframe::replyReadings() {
  QFETCH(QByteArray, reply);
  QFETCH(qint64, result);
  QCOMPARE(replyResult(reply), result);
}

void tst_tvxframe::listingLines_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QStringList>("entries");  // "name permissions d|f"
  // Each line holds a name, decimal permissions and a type letter, separated by runs of blanks.
  QTest::newRow("file and directory")
      << QByteArray("a.INP 420 f\nsub 493 d\n") << QStringList{"a.INP 420 f", "sub 493 d"};
  QTest::newRow("several blanks, no final line feed")
      << QByteArray("  x   1    d") << QStringList{"x 1 d"};
  // Any type letter other than d counts as a file.
  QTest::newRow("other types are files") << QByteArray("l 7 l\n") << QStringList{"l 7 f"};
  QTest::newRow("empty lines, Y, N and the greeting skipped")
      << QByteArray("\nY\nN\nCONNECTION ACCEPTED\n\nf 0 f\n\n") << QStringList{"f 0 f"};
  // Lines with fewer than three fields yield no entry.
  QTest::newRow("short lines name nothing")
      << QByteArray("lonely\ntwo 1\nok 2 f\n") << QStringList{"ok 2 f"};
  QTest::newRow("Latin-1 name") << QByteArray("caf\xe9 1 f\n")
                                << QStringList{QString::fromLatin1("caf\xe9 1 f")};
  QTest::newRow("nothing") << QByteArray() << QStringList();
}

void tst_tvxframe::listingLines() {
  QFETCH(QByteArray, text);
  QFETCH(QStringList, entries);
  QStringList got;
  for (const t_urlInfo& e : tvx::parseListing(text)) {
    // Every entry is exactly one of file or directory.
    QCOMPARE(e.isFile, !e.isDir);
    got.append(e.name + QLatin1Char(' ') + QString::number(e.permissions) + QLatin1Char(' ') +
               QLatin1Char(e.isDir ? 'd' : 'f'));
  }
  QCOMPARE(got, entries);
}

void tst_tvxframe::remotePrefix_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<QString>("stripped");
  // Blanks around the text and after the prefix are removed along with the prefix; a prefix with
  // another port, or text shorter than the prefix, comes back unchanged.
  QTest::newRow("prefixed") << " tvx://server:2001/srv/a.INP "
                            << "/srv/a.INP";
  QTest::newRow("blanks after the prefix") << "tvx://server:2001  /srv/a "
                                           << "/srv/a";
  QTest::newRow("no prefix") << "  /srv/a.INP"
                             << "/srv/a.INP";
  QTest::newRow("another port") << "tvx://server:2002/srv/a"
                                << "tvx://server:2002/srv/a";
  QTest::newRow("short text") << "tvx:/"
                              << "tvx:/";
}

void tst_tvxframe::remotePrefix() {
  QFETCH(QString, url);
  QFETCH(QString, stripped);
  // The globals are saved and restored before the QCOMPAREs, since a failing compare returns from
  // the slot and would leave them changed for later tests.
  const QString host = g_initmenu.remoteHost;
  const int port = g_initmenu.remotePort;
  g_initmenu.remoteHost = QStringLiteral("server");
  g_initmenu.remotePort = 2001;
  const QString prefix = g_initmenu.remotePrefix();
  const QString result = stripRemotePrefix(url);
  g_initmenu.remoteHost = host;
  g_initmenu.remotePort = port;
  QCOMPARE(prefix, QStringLiteral("tvx://server:2001"));
  QCOMPARE(result, stripped);
}

// Runs with a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(tst_tvxframe)
#include "tst_tvxframe.moc"
