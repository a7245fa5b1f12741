#ifndef MENU_TOOLS_TVXSERVER_FRAME_H
#define MENU_TOOLS_TVXSERVER_FRAME_H

// The server's side of the framing: zlib-compressed text followed by "\n.\n".
// Knows nothing of requests; a frame's text is handed on as raw bytes.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <zlib.h>

// The three bytes that end every frame.
extern const QByteArray g_frameEnd;

// One frame for the text: compressed text and the end bytes; an empty text
// is the end bytes alone. Fails (false, error set) only when zlib does.
bool encodeFrame(const QByteArray& text, QByteArray* frame, QString* error);

// Takes the received bytes apart into frames. A frame ends where its zlib
// stream ends, and the end bytes must follow at once: compressed data that
// happens to hold "\n.\n" does not end a frame early.
class t_frameDecoder {
 public:
  enum Result {
    NeedMore,  // no complete frame yet
    Frame,     // one frame taken; its text is handed back
    TooLarge,  // one frame taken whose text exceeds the limit; text dropped
    Broken     // the bytes are no frame; the stream cannot be resynchronised
  };

  explicit t_frameDecoder(qint64 maxTextBytes);
  ~t_frameDecoder();
  t_frameDecoder(const t_frameDecoder&) = delete;
  t_frameDecoder& operator=(const t_frameDecoder&) = delete;

  void append(const QByteArray& bytes);
  // Takes the next frame out of the bytes appended so far.
  Result next(QByteArray* text);
  // What was wrong, after Broken or TooLarge.
  QString errorText() const { return m_error; }

 private:
  Result broken(const QString& why);
  bool inflatePending();

  qint64 m_maxText;
  QByteArray m_pending;   // received bytes not yet taken
  z_stream m_zs;          // lives in place: zlib keeps a pointer to it
  bool m_inflating = false;
  bool m_streamEnded = false;
  bool m_overflow = false;
  bool m_broken = false;
  QByteArray m_text;
  QString m_error;
};

#endif
