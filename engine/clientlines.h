#ifndef MENU_ENGINE_CLIENTLINES_H
#define MENU_ENGINE_CLIENTLINES_H

// Takes one protocol line at a time from a client's connection, up to a
// longest length, into room that grows with the line and is reused for the
// next. Not for the dialogue: which lines are read when, and what they
// mean, is the script's.

#include <QByteArray>
#include <QString>

class QTcpSocket;

class t_clientLineReader {
 public:
  // Reads one line the socket holds whole; false when it is longer than
  // maxLength bytes (its line feed not counted).
  bool take(QTcpSocket* from, qint64 maxLength);
  // The bytes of the line taken, its line feed included.
  qsizetype size() const { return m_line.size(); }
  // The text of the line taken, cut at a NUL byte; a long line's room is
  // given back.
  QString text();

 private:
  QByteArray m_line;  // the line being read, its room reused
};

#endif
