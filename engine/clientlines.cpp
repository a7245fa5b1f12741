#include "engine/clientlines.h"

#include <QTcpSocket>

namespace {
// Room for a line kept from one line to the next; a longer line's goes.
constexpr qsizetype kKeptLineRoom = 64 * 1024;
// The first room a line gets; it doubles while the line goes on.
constexpr qint64 kFirstLineRoom = 256;
}  // namespace

bool t_clientLineReader::take(QTcpSocket* from, qint64 maxLength) {
  // The room grows with the line itself, never to all that is buffered
  // behind it: many short lines cost their own bytes.
  const qint64 most = maxLength + 1;  // with its line feed
  qint64 got = 0;
  while (got < most) {
    const qint64 room = qMin(qMax(kFirstLineRoom, got), most - got);
    if (m_line.size() < got + room + 1) m_line.resize(got + room + 1);
    const qint64 n = from->readLine(m_line.data() + got, room + 1);
    if (n <= 0) break;
    got += n;
    if (m_line.at(got - 1) == '\n') break;
  }
  m_line.resize(got);
  if (m_line.endsWith('\n')) return true;
  m_line = QByteArray();
  return false;
}

QString t_clientLineReader::text() {
  // The text ends at a NUL byte.
  const qsizetype nul = m_line.indexOf('\0');
  const QString text = QString::fromLatin1(m_line.constData(), nul >= 0 ? nul : m_line.size());
  if (m_line.capacity() > kKeptLineRoom) m_line = QByteArray();
  return text;
}
