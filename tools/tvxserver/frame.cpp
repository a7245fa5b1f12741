/*
 * Turns outgoing text into frames and incoming bytes back into texts. A frame is a zlib stream
 * made by compress, followed by "\n.\n"; an empty text is "\n.\n" alone. The decoder is a state
 * machine: append bytes, then call next until it answers NeedMore or Broken. m_inflating marks a
 * stream in progress, m_streamEnded a finished stream whose end bytes are still awaited, and
 * m_broken a decoder that takes nothing more. The size limit is checked while inflating, so an
 * oversized frame is still consumed whole, but its text is not kept.
 */
#include "tools/tvxserver/frame.h"

#include <algorithm>
#include <cstring>

const QByteArray g_frameEnd = QByteArrayLiteral("\n.\n");

bool encodeFrame(const QByteArray& text, QByteArray* frame, QString* error) {
  if (text.isEmpty()) {
    *frame = g_frameEnd;
    return true;
  }
  // compressBound is the worst-case size; compress sets size to the real length, and out is cut
  // down to that.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
  const int rc = compress(reinterpret_cast<Bytef*>(out.data()), &size,
                          reinterpret_cast<const Bytef*>(text.constData()),
                          static_cast<uLong>(text.size()));
  if (rc != Z_OK) {
    *error = QStringLiteral("compression failed (zlib error %1)").arg(rc);
    return false;
  }
  out.resize(static_cast<qsizetype>(size));
  out += g_frameEnd;
  *frame = out;
  return true;
}

t_frameDecoder::t_frameDecoder(qint64 maxTextBytes) : m_maxText(maxTextBytes) {
  // Zeroing leaves zalloc, zfree and opaque null, so inflateInit uses zlib's default allocator.
  std::memset(&m_zs, 0, sizeof m_zs);
}

t_frameDecoder::~t_frameDecoder() {
  if (m_inflating) inflateEnd(&m_zs);
}

void t_frameDecoder::append(const QByteArray& bytes) {
  // Once broken, new bytes are dropped, since the stream cannot be resynchronised.
  if (!m_broken) m_pending += bytes;
}

t_frameDecoder::Result t_frameDecoder::broken(const QString& why) {
  if (m_inflating) inflateEnd(&m_zs);
  m_inflating = false;
  m_broken = true;
  m_pending.clear();
  m_text.clear();
  m_error = why;
  return Broken;
}

// Feeds the pending bytes to zlib; they are taken out of m_pending as zlib
// consumes them. False on a zlib error (m_error set).
bool t_frameDecoder::inflatePending() {
  // Output goes out 16 KiB per inflate call; the loop runs until the input is used up or the
  // stream ends.
  unsigned char chunk[16384];
  qsizetype used = 0;
  for (;;) {
    const qsizetype left = m_pending.size() - used;
    m_zs.next_in = reinterpret_cast<Bytef*>(m_pending.data() + used);
    // avail_in is a uInt, so a very large pending buffer is fed in pieces of at most 1 GiB.
    m_zs.avail_in = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
    const uInt offered = m_zs.avail_in;
    m_zs.next_out = chunk;
    m_zs.avail_out = sizeof chunk;
    const int rc = inflate(&m_zs, Z_NO_FLUSH);
    used += offered - m_zs.avail_in;
    // Z_BUF_ERROR only means no progress without more input, so it is not a failure here.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      m_error = QStringLiteral("the compressed data is corrupt (zlib error %1%2)")
                    .arg(rc)
                    .arg(m_zs.msg ? QStringLiteral(": ") + QString::fromLatin1(m_zs.msg)
                                  : QString());
      return false;
    }
    const qsizetype produced = static_cast<qsizetype>(sizeof chunk - m_zs.avail_out);
    if (!m_overflow) {
      // With a limit of 10 bytes, 8 already kept and 4 more produced, the frame overflows and its
      // text is thrown away.
      if (m_text.size() + produced > m_maxText) {
        // Go on inflating to find the frame's end, but keep nothing.
        m_overflow = true;
        m_text = QByteArray();
      } else {
        m_text.append(reinterpret_cast<const char*>(chunk), produced);
      }
    }
    if (rc == Z_STREAM_END) {
      inflateEnd(&m_zs);
      m_inflating = false;
      m_streamEnded = true;
      // Bytes after the stream's end stay in m_pending; they must start with the end bytes.
      break;
    }
    // Output space left over means zlib wants more input.
    if (rc == Z_BUF_ERROR || m_zs.avail_out != 0) {
      // Leaving the loop only when all input is used means a pending tail is never stranded.
      if (used == m_pending.size()) break;
    }
  }
  m_pending.remove(0, used);
  return true;
}

t_frameDecoder::Result t_frameDecoder::next(QByteArray* text) {
  if (m_broken) return Broken;
  for (;;) {
    if (!m_inflating && !m_streamEnded) {
      if (m_pending.isEmpty()) return NeedMore;
      // No zlib stream can begin with a line feed: this is an empty frame.
      if (m_pending.at(0) == '\n') {
        const QString garbage = QStringLiteral("a frame begins with garbage");
        // A lone "\n" or "\n." may still become the end bytes, so the decoder waits instead of
        // failing.
        if (m_pending.size() < g_frameEnd.size())
          return g_frameEnd.startsWith(m_pending) ? NeedMore : broken(garbage);
        if (!m_pending.startsWith(g_frameEnd)) return broken(garbage);
        m_pending.remove(0, g_frameEnd.size());
        text->clear();
        return Frame;
      }
      std::memset(&m_zs, 0, sizeof m_zs);
      if (inflateInit(&m_zs) != Z_OK) return broken(QStringLiteral("zlib cannot start"));
      m_inflating = true;
      m_overflow = false;
      m_text.clear();
    }
    if (m_inflating) {
      if (!inflatePending()) return broken(m_error);
      // The stream has not ended yet, and all input has been used.
      if (m_inflating) return NeedMore;
    }
    // The stream has ended: the end bytes must follow immediately.
    const QString unended = QStringLiteral("the compressed data is not followed by \"\\n.\\n\"");
    if (m_pending.size() < g_frameEnd.size())
      return g_frameEnd.startsWith(m_pending) ? NeedMore : broken(unended);
    if (!m_pending.startsWith(g_frameEnd)) return broken(unended);
    m_pending.remove(0, g_frameEnd.size());
    m_streamEnded = false;
    // The end bytes were taken, so the next call starts a fresh frame, even after an overflow.
    if (m_overflow) {
      m_overflow = false;
      m_error = QStringLiteral("a frame's text exceeds %1 bytes").arg(m_maxText);
      text->clear();
      return TooLarge;
    }
    *text = m_text;
    // m_text is reset so that the next frame starts empty.
    m_text = QByteArray();
    return Frame;
  }
}
