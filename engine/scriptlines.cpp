// The script's reading of its client's lines: in turns of a bounded number
// of lines and bytes, so that one client's burst holds up neither the other
// clients nor the run, and the lines of an earlier client run, read for a
// finish line only. What a line means is handleLine's.

#include "engine/script.h"

#include <QTcpSocket>
#include <QTimer>

#include "core/utils.h"
#include "engine/vxmlog.h"

void t_script::retireClientRun() {
  if (!socket) return;
  QTcpSocket* old = socket;
  socket = nullptr;
  old->disconnect(this);
  const bool hadFinished = m_finishReceived;
  m_finishReceived = false;
  connect(old, &QTcpSocket::disconnected, old, &QObject::deleteLater);
  if (hadFinished) {
    old->abort();
    old->deleteLater();
    return;
  }
  // The earlier client may still report: it gets its QUIT line and a log
  // line, and ends nothing.
  connect(old, &QTcpSocket::readyRead, this, [this, old] { drainRetired(old); });
  if (old->canReadLine()) QTimer::singleShot(0, old, [this, old] { drainRetired(old); });
}

void t_script::drainRetired(QTcpSocket* old) {
  for (int lines = 0; old->canReadLine(); ++lines) {
    if (lines == linesPerTurn) {
      // The socket is the script's child: the script outlives the call.
      QTimer::singleShot(0, old, [this, old] { drainRetired(old); });
      return;
    }
    if (!m_reader.take(old, maxLineLength)) {
      old->abort();
      return;
    }
    if (assignmentValue(m_reader.text(), QStringLiteral("MESSAGE")) != QLatin1String("FINISHED"))
      continue;
    if (log)
      log->scriptMessage(
          variables,
          QStringLiteral("Finish line of an earlier client run ignored: the script was restarted"),
          t_vxmlog::kEntry);
    old->disconnect(this);
    old->write("COMMAND=QUIT\n");
    old->flush();
    old->disconnectFromHost();
    return;
  }
  if (old->bytesAvailable() > maxLineLength) old->abort();
}

void t_script::slotReadLine() {
  // Only the current connection speaks for the script.
  if (!socket || (sender() && sender() != socket)) return;
  // A burst still being read goes on at its turn, in order.
  if (m_readQueued) return;
  readLines();
}

void t_script::queueReading() {
  if (m_readQueued) return;
  m_readQueued = true;
  QMetaObject::invokeMethod(this, &t_script::readLines, Qt::QueuedConnection);
}

void t_script::discardInput() {
  if (socket && socket->bytesAvailable() > 0) socket->skip(socket->bytesAvailable());
}

void t_script::readLines() {
  m_readQueued = false;
  // Every complete line that has arrived, in order; none after the end.
  int lines = 0;
  qint64 bytes = 0;
  while (socket && !m_finishReceived && socket->canReadLine()) {
    if (lines >= linesPerTurn || bytes >= lineBytesPerTurn) {
      // One client's burst must not hold up the others and the run.
      queueReading();
      return;
    }
    if (!m_reader.take(socket, maxLineLength)) {
      if (log) log->scriptMessage(variables, QStringLiteral("Protocol line too long"), t_vxmlog::kError);
      socket->abort();
      return;
    }
    ++lines;
    bytes += m_reader.size();
    handleLine(m_reader.text());
  }
  if (!socket) return;
  if (m_finishReceived) {
    // The dialogue is over: what the client still sends is not kept.
    discardInput();
    return;
  }
  if (!socket->canReadLine() && socket->bytesAvailable() > maxLineLength) {
    if (log) log->scriptMessage(variables, QStringLiteral("Protocol line too long"), t_vxmlog::kError);
    socket->abort();
  }
}

