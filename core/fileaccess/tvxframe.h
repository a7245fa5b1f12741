#ifndef MENU_CORE_FILEACCESS_TVXFRAME_H
#define MENU_CORE_FILEACCESS_TVXFRAME_H

// The frames of the remote file protocol: every request and every reply is
// one zlib stream followed by "\n.\n" (the terminator alone for an empty
// one). The codec knows nothing of requests, replies or connections: that
// is tvx's (tvx.h).

#include <QByteArray>
#include <QString>
#include <memory>

struct z_stream_s;

// The three bytes that end every frame.
extern const QByteArray g_frameTerminator;
// The server's first frame.
extern const QString g_serverGreeting;

// The largest reply text taken; a larger one ends its connection.
constexpr qint64 kMaxReplyBytes = qint64(512) * 1024 * 1024;

// The Latin-1 bytes of a text, zlib-compressed; an empty text gives no bytes
// (its frame is the terminator alone). Characters outside Latin-1 become "?".
QByteArray compressText(const QString& text);
// The inverse, as text ending at the first zero byte; reply contents that
// are bytes come whole from t_tvxFrameReader. A stream that does not
// decompress (or exceeds kMaxReplyBytes) gives the empty text, with a message.
QString uncompressText(const QByteArray& bytes);
// A whole frame: the compressed bytes and the terminator; empty when zlib
// fails (its error in *zlibError).
QByteArray encodeFrame(const QByteArray& payload, int* zlibError = nullptr);
// True when every character of the text survives the trip through Latin-1.
bool isLatin1Text(const QString& text);

// Takes received bytes apart into frames and decompresses them, as they come.
// It knows nothing of requests, and gives up for good on bytes that are no frame.
class t_tvxFrameReader {
 public:
  enum Result { NeedMore, Frame, Broken };

  explicit t_tvxFrameReader(qint64 maxBytes = kMaxReplyBytes);
  ~t_tvxFrameReader();
  t_tvxFrameReader(const t_tvxFrameReader&) = delete;
  t_tvxFrameReader& operator=(const t_tvxFrameReader&) = delete;

  void append(const QByteArray& bytes);
  // The next complete frame's payload. A frame ends where its zlib stream
  // ends, and the terminator must follow at once: compressed bytes that hold
  // "\n.\n" do not cut a frame. The terminator alone is an empty frame.
  Result next(QByteArray* payload);
  // Forgets everything, for a new connection.
  void reset();
  // What was wrong, after Broken: a text for the user.
  QString errorText() const { return m_error; }
  bool isBroken() const { return m_broken; }

 private:
  Result broken(const QString& why);
  bool inflatePending();
  void endInflate();

  qint64 m_max;
  QByteArray m_pending;  // received, not yet consumed
  std::unique_ptr<z_stream_s> m_zs;
  bool m_inflating = false;
  bool m_streamEnded = false;
  bool m_broken = false;
  QByteArray m_payload;
  QString m_error;
};

#endif
