/*
 * Frames of the protocol: a payload compressed as one zlib stream and then the terminator "\n.\n",
 * or the terminator alone for an empty payload. encodeFrame builds a frame. t_tvxFrameReader takes
 * bytes as they arrive, inflates them in 64 KiB chunks up to a size limit, and hands out a payload
 * once its stream has ended and the terminator follows directly. Any deviation leaves the reader
 * broken until reset. compressText and uncompressText are one-shot helpers that report errors
 * through showMessage.
 */
#include "core/fileaccess/tvxframe.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/message.h"

// Needed by no static object's destructor: a remote access needs the
// application object, which is gone before the configuration goes.
const QByteArray g_frameTerminator = QByteArrayLiteral("\n.\n");
const QString g_serverGreeting = QStringLiteral("CONNECTION ACCEPTED");

namespace {

// zlib's compress of raw bytes; Z_OK or zlib's error.
int compressBytes(const QByteArray& bytes, QByteArray* out) {
  // compressBound is zlib's worst-case output size, so the buffer is large enough for any input.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  QByteArray buffer(static_cast<qsizetype>(size), Qt::Uninitialized);
  const int rc =
      compress(reinterpret_cast<Bytef*>(buffer.data()), &size,
               reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uLong>(bytes.size()));
  if (rc != Z_OK) return rc;
  // Shrunk to the bytes compress actually wrote.
  buffer.resize(static_cast<qsizetype>(size));
  *out = buffer;
  return Z_OK;
}

QString tooLargeText(qint64 maxBytes) {
  // The limit is shown in whole MiB, rounded down: 67108864 bytes gives 64.
  return QStringLiteral("The reply of the remote file server is larger than %1 MiB")
      .arg(maxBytes / (1024 * 1024));
}

QString brokenText() { return QStringLiteral("Broken reply from the remote file server"); }

}  // namespace

QByteArray compressText(const QString& text) {
  if (text.isEmpty()) return QByteArray();
  QByteArray out;
  // toLatin1 turns characters above 0xff into '?'.
  const int rc = compressBytes(text.toLatin1(), &out);
  if (rc != Z_OK) {
    showMessage(QString::asprintf("Error %d in compress", rc));
    return QByteArray();
  }
  return out;
}

QString uncompressText(const QByteArray& bytes) {
  if (bytes.isEmpty()) return QString();
  t_tvxFrameReader reader;
  reader.append(bytes);
  // The terminator is appended so the stream is checked exactly as a frame from the wire would be.
  reader.append(g_frameTerminator);
  QByteArray payload;
  if (reader.next(&payload) != t_tvxFrameReader::Frame) {
    showMessage(reader.isBroken() ? reader.errorText() : brokenText());
    return QString();
  }
  // Text ends at the first zero byte.
  const qsizetype zero = payload.indexOf('\0');
  if (zero >= 0) payload.truncate(zero);
  return QString::fromLatin1(payload);
}

QByteArray encodeFrame(const QByteArray& payload, int* zlibError) {
  if (zlibError) *zlibError = Z_OK;
  // The lone terminator is the empty frame, which next() recognizes by its leading line feed.
  if (payload.isEmpty()) return g_frameTerminator;
  QByteArray out;
  const int rc = compressBytes(payload, &out);
  if (rc != Z_OK) {
    if (zlibError) *zlibError = rc;
    return QByteArray();
  }
  return out + g_frameTerminator;
}

bool isLatin1Text(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() > 0xff) return false;
  }
  return true;
}

// Frame reader.

t_tvxFrameReader::t_tvxFrameReader(qint64 maxBytes)
    : m_max(maxBytes), m_zs(std::make_unique<z_stream_s>()) {
  // A zeroed stream makes inflateInit use zlib's default allocators.
  std::memset(m_zs.get(), 0, sizeof(z_stream_s));
}

t_tvxFrameReader::~t_tvxFrameReader() { endInflate(); }

void t_tvxFrameReader::endInflate() {
  // inflateEnd is called only after a successful inflateInit, and at most once.
  if (m_inflating) inflateEnd(m_zs.get());
  m_inflating = false;
}

void t_tvxFrameReader::reset() {
  endInflate();
  m_pending.clear();
  m_payload.clear();
  m_streamEnded = false;
  m_broken = false;
  m_error.clear();
}

void t_tvxFrameReader::append(const QByteArray& bytes) {
  // Bytes arriving after a breakage are dropped; only reset() clears it.
  if (!m_broken) m_pending.append(bytes);
}

t_tvxFrameReader::Result t_tvxFrameReader::broken(const QString& why) {
  endInflate();
  m_broken = true;
  m_pending.clear();
  m_payload.clear();
  m_error = why;
  return Broken;
}

// Feeds what is pending to zlib, which takes it as far as the stream goes;
// the output grows as it needs to, up to the limit. False on an error.
bool t_tvxFrameReader::inflatePending() {
  unsigned char chunk[65536];
  qsizetype used = 0;
  for (;;) {
    const qsizetype left = m_pending.size() - used;
    m_zs->next_in = reinterpret_cast<Bytef*>(m_pending.data() + used);
    // avail_in is a uInt, so a very large pending buffer is offered in pieces of at most 1 GiB.
    m_zs->avail_in = static_cast<uInt>(std::min<qsizetype>(left, qsizetype(1) << 30));
    const uInt offered = m_zs->avail_in;
    m_zs->next_out = chunk;
    m_zs->avail_out = sizeof chunk;
    const int rc = inflate(m_zs.get(), Z_NO_FLUSH);
    const qsizetype consumed = static_cast<qsizetype>(offered - m_zs->avail_in);
    used += consumed;
    // Z_BUF_ERROR only means no progress was possible this round, not a corrupt stream.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      m_error = QString::asprintf("Error %d in uncompress", rc);
      return false;
    }
    const qsizetype produced = static_cast<qsizetype>(sizeof chunk - m_zs->avail_out);
    // The limit is checked before appending, so the payload never grows past it.
    if (m_payload.size() + produced > m_max) {
      m_error = tooLargeText(m_max);
      return false;
    }
    m_payload.append(reinterpret_cast<const char*>(chunk), produced);
    // Bytes after the stream end stay pending; they are the terminator and any following frames.
    if (rc == Z_STREAM_END) {
      endInflate();
      m_streamEnded = true;
      break;
    }
    // Output space left over: zlib has taken all it was given.
    if (m_zs->avail_out != 0 && used == m_pending.size()) break;
    if (consumed == 0 && produced == 0) break;
  }
  // Consumed input is removed once, after the loop.
  m_pending.remove(0, used);
  return true;
}

t_tvxFrameReader::Result t_tvxFrameReader::next(QByteArray* payload) {
  if (m_broken) return Broken;
  const qsizetype end = g_frameTerminator.size();
  if (!m_inflating && !m_streamEnded) {
    if (m_pending.isEmpty()) return NeedMore;
    // No zlib stream begins with a line feed: this is an empty frame.
    if (m_pending.at(0) == '\n') {
      if (m_pending.size() < end)
        return g_frameTerminator.startsWith(m_pending) ? NeedMore : broken(brokenText());
      if (!m_pending.startsWith(g_frameTerminator)) return broken(brokenText());
      m_pending.remove(0, end);
      payload->clear();
      return Frame;
    }
    // Each frame is a fresh zlib stream with its own inflate state.
    std::memset(m_zs.get(), 0, sizeof(z_stream_s));
    if (inflateInit(m_zs.get()) != Z_OK) return broken(QStringLiteral("Error in uncompress"));
    m_inflating = true;
    m_payload.clear();
  }
  if (m_inflating) {
    if (!inflatePending()) return broken(m_error);
    // The stream has not ended yet and more bytes are needed.
    if (m_inflating) return NeedMore;
  }
  // The stream has ended: the terminator must follow at once.
  if (m_pending.size() < end)
    return g_frameTerminator.startsWith(m_pending) ? NeedMore : broken(brokenText());
  if (!m_pending.startsWith(g_frameTerminator)) return broken(brokenText());
  m_pending.remove(0, end);
  m_streamEnded = false;
  *payload = m_payload;
  // Cleared so the next frame starts from an empty payload.
  m_payload = QByteArray();
  return Frame;
}
