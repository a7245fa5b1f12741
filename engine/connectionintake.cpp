#include "engine/connectionintake.h"

#include <QLocale>
#include <QTcpSocket>
#include <QTimer>

#include "core/initmenu.h"
#include "core/message.h"
#include "core/utils.h"
#include "engine/script.h"
#include "engine/server.h"
#include "engine/vxmlog.h"

namespace {

// From this socket descriptor on the session warns (once): some platforms'
// descriptor sets hold only 64 entries, and as each running client holds one
// connection, the CPU file's slots are what keeps the number down.
constexpr qintptr kFdWarnFrom = 63;

}  // namespace

t_connectionIntake::t_connectionIntake(t_server* server) : QObject(server), m_server(server) {}

void t_connectionIntake::take(QTcpSocket* socket) {
  if (!m_server->takesConnections()) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  warnOfDescriptor(socket->socketDescriptor());
  socket->setParent(m_server);
  // Each connection waits for its first line on its own timer; the event
  // loop goes on meanwhile.
  auto* wait = new QTimer(socket);
  wait->setSingleShot(true);
  m_pending.insert(socket, wait);
  connect(wait, &QTimer::timeout, this, [this, socket] {
    if (!m_pending.contains(socket)) return;
    // Dropped first: nothing of the connection is used after the message.
    drop(socket);
    peerMessage(QStringLiteral("Too long delay"), t_peerKind::NoFirstLine);
  });
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handleFirstLine(socket); });
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
    if (m_pending.contains(socket)) drop(socket);
  });
  wait->start(t_server::firstLineWaitMs);
  if (socket->bytesAvailable() > 0) handleFirstLine(socket);
}

void t_connectionIntake::warnOfDescriptor(qintptr fd) {
  if (fd < kFdWarnFrom || !m_server->log || m_fdWarned) return;
  // Once a session: any local process could fill the log otherwise.
  m_fdWarned = true;
  m_server->log->serverMessage(
      m_server,
      QString::asprintf("Warning: socket fd reaches %d. This may cause problems on some "
                        "platforms Please, check the local socket descriptor limit and set "
                        "the CPU-file accordingly",
                        int(fd)),
      t_vxmlog::kEntry);
}

void t_connectionIntake::drop(QTcpSocket* socket) {
  if (QTimer* t = m_pending.take(socket)) t->stop();
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void t_connectionIntake::dropPending() {
  for (QTcpSocket* socket : m_pending.keys()) drop(socket);
}

void t_connectionIntake::handleFirstLine(QTcpSocket* socket) {
  if (!m_pending.contains(socket)) return;
  if (!socket->canReadLine()) {
    if (socket->bytesAvailable() > t_server::maxFirstLineLength) drop(socket);
    return;
  }
  QByteArray bytes = socket->readLine(t_server::maxFirstLineLength + 1);
  if (!bytes.endsWith('\n')) {
    drop(socket);
    return;
  }
  const qsizetype nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  const QString line = QString::fromLatin1(bytes);
  // Only a script launched here and not yet connected takes a connection.
  t_script* script =
      m_server->scriptAwaitingConnection(assignmentValue(line, QStringLiteral("PID")),
                                         assignmentValue(line, QStringLiteral("SUB_PID")));
  if (!script) {
    drop(socket);
    peerMessage(QStringLiteral("Cannot Find Index of Script: \n") + echoedLine(line),
                t_peerKind::NoScriptNamed);
    return;
  }
  // Deleted at once, not later: the line did not come through the timer,
  // and a deferred delete wakes the event loop once more per connection.
  delete m_pending.take(socket);
  socket->disconnect(this);
  script->setSocket(socket);
}

// ---------------------------------------------------------------- messages

QString t_connectionIntake::echoedLine(const QString& line) {
  const bool feed = line.endsWith(QLatin1Char('\n'));
  const qsizetype length = line.size() - (feed ? 1 : 0);
  if (length <= t_server::peerEchoLength) return line;
  return line.left(t_server::peerEchoLength) + QStringLiteral("... (") +
         QLocale(QLocale::English).toString(qint64(length)) + QStringLiteral(" bytes)") +
         (feed ? QStringLiteral("\n") : QString());
}

bool t_connectionIntake::admit(t_peerKind kind) {
  if (kind == t_peerKind::Other) return true;
  // Any local process may connect again and again: the log must not grow
  // faster than a few lines a minute for it.
  t_window& w = m_windows[int(kind)];
  const QDateTime now = t_vxmlog::now();
  if (!w.start.isValid() || w.start.secsTo(now) >= 60 || now < w.start) {
    reportLeftOut(kind);
    w.start = now;
    w.written = 0;
  }
  if (w.written < t_server::peerMessagesPerMinute) {
    ++w.written;
    return true;
  }
  if (++w.leftOut == 1) {
    if (!w.end) {
      w.end = new QTimer(this);
      w.end->setSingleShot(true);
      connect(w.end, &QTimer::timeout, this, [this, kind] { reportLeftOut(kind); });
    }
    w.end->start(int(qBound(qint64(0), now.msecsTo(w.start.addSecs(60)), qint64(60000))));
  }
  return false;
}

void t_connectionIntake::peerMessage(const QString& text, t_peerKind kind) {
  if (!admit(kind)) return;
  // Whatever a client sends must not stop the run on a box: the text goes to
  // the run log and its window, and to the warning line of a run without
  // windows (which never opens a box). No event loop runs here.
  if (m_server->log) m_server->log->serverMessage(m_server, text, t_vxmlog::kError);
  if (g_initmenu.batchMode != t_initmenu::kWindows) showMessage(text);
}

void t_connectionIntake::reportLeftOut(t_peerKind kind) {
  t_window& w = m_windows[int(kind)];
  if (w.end) w.end->stop();
  const int n = w.leftOut;
  if (n == 0) return;
  w.leftOut = 0;
  const QString what = kind == t_peerKind::NoScriptNamed
                           ? QStringLiteral("with a first line that names no script")
                           : QStringLiteral("without a first line in time");
  peerMessage(QString::asprintf("%d more connections ", n) + what +
              QStringLiteral(" in the last minute"));
}

void t_connectionIntake::reportLeftOut() {
  for (int k = 0; k < kRepeatedKinds; ++k) reportLeftOut(t_peerKind(k));
}
