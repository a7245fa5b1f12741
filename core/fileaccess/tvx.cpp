/*
 * Client side of a remote file protocol over TCP. Each request method builds a Latin-1 request,
 * wraps it in a t_tvxOperation and queues it by guarded pointer. processQueue runs from the event
 * loop, connects on demand and sends one request at a time, but only after the server's greeting.
 * readyRead feeds the frame reader, and handleReply checks each reply against the shape its
 * request expects before announcing it through signals and ending the operation. One single-shot
 * timer limits the greeting and each reply. A timeout, socket error, close or badly shaped reply
 * fails the current and every queued operation through failAll and drops the connection.
 */
#include "core/fileaccess/tvx.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include "core/initmenu.h"
#include "core/message.h"
#include "core/widgetlayer.h"

namespace {

// Only digits, with one leading '-' allowed when sign is set: "-12" passes, while "", "-" and
// "1.5" fail.
bool isDecimal(const QByteArray& text, bool sign) {
  qsizetype i = (sign && text.startsWith('-')) ? 1 : 0;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text.at(i) < '0' || text.at(i) > '9') return false;
  }
  return true;
}

// Everything before the first line feed, or the whole text when it has none.
QByteArray firstLine(const QByteArray& text) {
  const qsizetype end = text.indexOf('\n');
  return end < 0 ? text : text.left(end);
}

// The kind of a request, for the show-once rule: its word, and a query.
QString requestClass(const QByteArray& request) {
  // Only the first line counts, so the data of a PUT never enters the class: "DIR a/b?exist" gives
  // "DIR?exist", "DIR a?x" gives "DIR", "PUT f\n..." gives "PUT".
  const QByteArray line = firstLine(request);
  const QByteArray word = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' '));
  if (word == "DIR") {
    const qsizetype query = line.lastIndexOf('?');
    if (line.endsWith("?exist") || line.endsWith("?size")) return QString::fromLatin1(word + line.mid(query));
  }
  return QString::fromLatin1(word);
}


}  // namespace

// Operations.

t_tvxOperation::t_tvxOperation(Kind kind, Shape shape, const QByteArray& request, bool noTimeout)
    : m_kind(kind), m_shape(shape), m_request(request), m_noTimeout(noTimeout) {}

t_tvxOperation::~t_tvxOperation() = default;

// The outcome is stored before ended goes out, so waiters woken by it read the final state, error
// and detail.
void t_tvxOperation::finish(State state, Error error, const QString& detail) {
  m_state = state;
  m_error = error;
  m_detail = detail;
  emit ended(this);
}

// The connection.

tvx::tvx(const QString& host, int port, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_port(port),
      socket(new QTcpSocket(this)),
      m_timer(new QTimer(this)) {
  // Each start replaces the previous deadline, so one timer can serve the greeting limit and then
  // each reply limit in turn.
  m_timer->setSingleShot(true);
  connect(socket, &QTcpSocket::hostFound, this, &tvx::hostFound);
  connect(socket, &QTcpSocket::connected, this, &tvx::connected);
  connect(socket, &QTcpSocket::disconnected, this, &tvx::closed);
  connect(socket, &QTcpSocket::readyRead, this, &tvx::readyRead);
  // A request still going out over a slow line is no late reply.
  connect(socket, &QTcpSocket::bytesWritten, this, [this] {
    if (greeted) armTimer();
  });
  connect(socket, &QTcpSocket::errorOccurred, this, &tvx::error);
  connect(m_timer, &QTimer::timeout, this, &tvx::timeout);
}

tvx::~tvx() {
  // Nobody may hear from a half-destroyed connection; the waiters of its
  // operations still learn that they have ended.
  socket->disconnect(this);
  // Only tvx's own signals are blocked; finish() emits ended from each operation object, which
  // still reaches its waiters.
  blockSignals(true);
  disconnectServer();
}

// New limits apply from the next start of the timer; a running deadline is kept.
void tvx::setTimeouts(int greetingMs, int replyMs) {
  m_greetingMs = greetingMs;
  m_replyMs = replyMs;
}

// "RUN make" goes as it is, with shape Result and no reply limit; "COPY a b" goes the same way but
// keeps the limit.
std::unique_ptr<t_tvxOperation> tvx::listChildren(const QString& path, const QString& query) {
  // Commands travel in the path of a listing, unchanged. A query is always
  // about a file, so "?exist" of a file named "RUN x" runs nothing.
  if (query.isEmpty() && path.startsWith(QLatin1String("RUN ")))
    return enqueue(t_tvxOperation::ListChildren, t_tvxOperation::Result, path, QByteArray(),
                   QString(), true);
  if (query.isEmpty() && path.startsWith(QLatin1String("COPY ")))
    return enqueue(t_tvxOperation::ListChildren, t_tvxOperation::Result, path, QByteArray(),
                   QString(), false);
  QString text = QStringLiteral("DIR ") + path;
  if (!query.isEmpty()) text += QLatin1Char('?') + query;
  t_tvxOperation::Shape shape = t_tvxOperation::Listing;
  // "exist" expects Y/N, "size" a number or N, any other query free text, and no query a listing
  // of entries.
  if (query == QLatin1String("exist"))
    shape = t_tvxOperation::YesNo;
  else if (query == QLatin1String("size"))
    shape = t_tvxOperation::SizeOrNo;
  else if (!query.isEmpty())
    shape = t_tvxOperation::AnyText;
  return enqueue(t_tvxOperation::ListChildren, shape, text, QByteArray(), QString(), false);
}

// Blanks become underscores in both the request and the child name, so "my dir" is sent as "MKDIR
// my_dir" and announced as "my_dir".
std::unique_ptr<t_tvxOperation> tvx::mkdir(const QString& name) {
  QString sent = name;
  sent.replace(QLatin1Char(' '), QLatin1Char('_'));
  return enqueue(t_tvxOperation::MkDir, t_tvxOperation::AnyText, QStringLiteral("MKDIR ") + sent,
                 QByteArray(), sent, false);
}

std::unique_ptr<t_tvxOperation> tvx::remove(const QString& path) {
  return enqueue(t_tvxOperation::Remove, t_tvxOperation::Result, QStringLiteral("REM ") + path,
                 QByteArray(), QString(), false);
}

std::unique_ptr<t_tvxOperation> tvx::get(const QString& path) {
  // Only "?ENVIRONMENT" alone or followed by a blank expects NAME = value lines; "?ENVIRONMENTX"
  // is free text.
  const bool environment = path == QLatin1String("?ENVIRONMENT") ||
                           path.startsWith(QLatin1String("?ENVIRONMENT "));
  return enqueue(t_tvxOperation::Get,
                 environment ? t_tvxOperation::Environment : t_tvxOperation::AnyText,
                 QStringLiteral("GET ") + path, QByteArray(), QString(), false);
}

std::unique_ptr<t_tvxOperation> tvx::put(const QString& path, const QByteArray& data) {
  return enqueue(t_tvxOperation::Put, t_tvxOperation::PutAck, QStringLiteral("PUT ") + path, data,
                 QString(), false);
}

// The caller owns the returned operation; the queue keeps only a guarded pointer, so a destroyed
// operation leaves a null slot that processQueue skips.
std::unique_ptr<t_tvxOperation> tvx::enqueue(t_tvxOperation::Kind kind,
                                             t_tvxOperation::Shape shape, const QString& text,
                                             const QByteArray& data, const QString& childName,
                                             bool noTimeout) {
  // The data of a put are bytes and go as they are, zero bytes included.
  QByteArray request = text.toLatin1();
  // The line feed keeps the data off the first line, which is all that requestClass and error
  // details look at.
  if (kind == t_tvxOperation::Put) request += '\n' + data;
  std::unique_ptr<t_tvxOperation> op(new t_tvxOperation(kind, shape, request, noTimeout));
  op->m_childName = childName;
  // Only the request text is checked; put data are raw bytes and are never converted.
  if (!isLatin1Text(text)) {
    // Sent as Latin-1 it would name some other file.
    op->m_report = true;
    op->finish(t_tvxOperation::State::Failed, t_tvxOperation::ErrRequest,
               QStringLiteral("Cannot send to the remote file server (characters outside "
                              "Latin-1):\n") +
                   text.section(QLatin1Char('\n'), 0, 0));
    // An operation that fails here is never queued; waitForOperation sees it has already ended and
    // does not loop.
    return op;
  }
  m_queue.append(op.get());
  scheduleQueue();
  return op;
}

void tvx::scheduleQueue() {
  // Several requests made before control returns to the event loop collapse into one processQueue
  // call.
  if (m_queueScheduled) return;
  m_queueScheduled = true;
  // From the event loop, so that a requester hears of its operation only
  // once it holds it and waits for it.
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_queueScheduled = false;
        processQueue();
      },
      Qt::QueuedConnection);
}

void tvx::processQueue() {
  if (m_busy) return;  // one operation at a time
  while (!m_queue.isEmpty() && !m_queue.first()) m_queue.removeFirst();
  if (m_queue.isEmpty()) return;
  // When there is no greeted connection, checkConnection starts one and the operation stays
  // queued; the greeting or closed() schedules the queue again.
  if (!checkConnection()) return;  // the greeting resumes the queue
  t_tvxOperation* op = m_queue.takeFirst();
  m_current = op;
  // Shape and class are copied because m_current may turn null while the reply is on its way, and
  // handleReply still needs both.
  m_sentShape = op->m_shape;
  m_sentClass = requestClass(op->m_request);
  op->m_state = t_tvxOperation::State::InProgress;
  emit start(op);
  sendCommand(op);
}

bool tvx::checkConnection() {
  switch (socket->state()) {
    case QAbstractSocket::ConnectedState:
      return greeted;
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
    case QAbstractSocket::ClosingState:  // closed() resumes the queue
      return false;
    default:
      break;
  }
  // Whatever a previous connection left (greeting flag, partial frames) must not carry over to the
  // new one.
  greeted = false;
  m_reader.reset();
  socket->abort();
  // connectToHost takes a quint16, so a port such as 70000 would silently become a different one;
  // it fails here instead.
  if (m_port <= 0 || m_port > 65535) {
    failAll(t_tvxOperation::ErrHostNotFound,
            QStringLiteral("Host not found or couldn't connect to: \n") + m_host);
    return false;
  }
  // One limit for connecting and being greeted.
  m_timer->start(m_greetingMs);
  socket->connectToHost(m_host, static_cast<quint16>(m_port));
  return false;
}

void tvx::sendCommand(t_tvxOperation* op) {
  int rc = 0;
  const QByteArray frame = encodeFrame(op->m_request, &rc);
  // encodeFrame returns an empty array only when zlib fails; an empty payload still yields the
  // terminator.
  if (frame.isEmpty()) {
    // Nothing is sent: a request cut short would do the wrong thing.
    m_current = nullptr;
    op->m_report = true;
    scheduleQueue();
    // A finished listener may delete the operation, so finish() runs only if it still exists.
    const QPointer<t_tvxOperation> guard(op);
    emit finished(op);
    if (guard)
      op->finish(t_tvxOperation::State::Failed, t_tvxOperation::ErrRequest,
                 QString::asprintf("Error %d in compress", rc));
    return;
  }
  m_busy = true;
  socket->write(frame);
  armTimer();
}

// Called when a request is sent, on each bytesWritten and on each arriving chunk, so replyMs
// counts from the last progress rather than from sending.
void tvx::armTimer() {
  if (!m_busy) return;
  if (m_current && m_current->m_noTimeout) {
    m_timer->stop();  // a command may run as long as it needs
    return;
  }
  m_timer->start(m_replyMs);
}

void tvx::readyRead() {
  // handleReply emits signals whose listeners may destroy this connection.
  const QPointer<tvx> self(this);
  m_reader.append(socket->readAll());
  // Before the greeting the timer holds the greeting limit, which incoming data must not extend.
  if (greeted) armTimer();  // a reply that keeps coming is not late
  // One read may hold several frames, or only part of one; each complete frame is handled in turn.
  for (;;) {
    QByteArray payload;
    const t_tvxFrameReader::Result result = m_reader.next(&payload);
    if (result == t_tvxFrameReader::NeedMore) break;
    if (result == t_tvxFrameReader::Broken) {
      // Nothing after bytes that are no frame can be trusted.
      failAll(t_tvxOperation::ErrBadReply, m_reader.errorText());
      if (self) dropConnection();
      return;
    }
    handleReply(payload);
    if (!self) return;
  }
}

void tvx::handleReply(const QByteArray& payload) {
  if (!greeted) {
    // Only the greeting opens the connection for requests.
    if (QString::fromLatin1(payload).trimmed() == g_serverGreeting) {
      greeted = true;
      m_timer->stop();
      scheduleQueue();
    }
    return;
  }
  // A reply that no request of ours is waiting for is dropped.
  if (!m_busy) return;
  if (!fitsShape(payload, m_sentShape)) {
    protocolError(payload);
    return;
  }
  // A request of the kind whose failure was shown has worked again.
  if (m_sentClass == m_shownClass) {
    m_shownFailure.clear();
    m_shownClass.clear();
  }
  // The connection is freed and the next request scheduled before any signal, so listeners may
  // queue further requests at once.
  m_busy = false;
  m_timer->stop();
  t_tvxOperation* op = m_current;
  m_current = nullptr;
  scheduleQueue();
  // The reply is still consumed when the requester has destroyed its operation, which keeps later
  // replies paired with their requests.
  if (!op) return;  // its requester is gone

  // Listeners may end the connection or drop the operation: each signal
  // goes out only while both still exist.
  const QPointer<tvx> self(this);
  const QPointer<t_tvxOperation> guard(op);
  const auto alive = [&] { return self && guard; };
  op->m_reply = payload;
  // RUN, COPY and query replies are parsed as well; "Y", "N" or a number yield no entries.
  if (op->m_kind == t_tvxOperation::ListChildren) op->m_entries = parseListing(payload);
  switch (op->m_kind) {
    case t_tvxOperation::ListChildren:
      emit newChildren(op->m_entries, op);
      break;
    case t_tvxOperation::MkDir: {
      t_urlInfo info;
      info.name = op->m_childName;
      info.isDir = true;
      info.isFile = false;
      emit createdDirectory(info, op);
      if (alive()) emit newChild(info, op);
      break;
    }
    case t_tvxOperation::Remove:
      emit removed(op);
      break;
    case t_tvxOperation::Get:
    case t_tvxOperation::Put:
      break;
  }
  if (!guard) return;
  // Done is set before data and finished go out, so listeners already see the final state;
  // finish() then emits ended.
  op->m_state = t_tvxOperation::State::Done;
  if (alive()) emit data(payload, op);
  if (alive()) emit finished(op);
  if (guard) op->finish(t_tvxOperation::State::Done);
}

// "a.txt 644 f" becomes a file named a.txt with permissions 644, and "sub 755 d" becomes a
// directory; fields after the third are ignored.
QList<t_urlInfo> tvx::parseListing(const QByteArray& text) {
  QList<t_urlInfo> entries;
  // Lines and fields as the reply check takes them apart: at the blanks,
  // tabs and carriage returns of the bytes, not at other Latin-1 spaces.
  for (const QByteArray& line : text.split('\n')) {
    const QByteArray t = line.trimmed();
    // The greeting and bare Y/N lines are not entries and are skipped, the same lines fitsShape
    // skips.
    if (t.isEmpty() || t == g_serverGreeting.toLatin1() || t == "Y" || t == "N") continue;
    const QList<QByteArray> fields = t.simplified().split(' ');
    // An entry is "name number type"; anything shorter names nothing.
    if (fields.size() < 3) continue;
    t_urlInfo info;
    info.name = QString::fromLatin1(fields.at(0));
    info.permissions = fields.at(1).toInt();
    info.isDir = fields.at(2) == "d";
    info.isFile = !info.isDir;
    entries.append(info);
  }
  return entries;
}

bool tvx::fitsShape(const QByteArray& text, t_tvxOperation::Shape shape) {
  // Trimming lets a trailing line feed or blank pass the single-value shapes.
  const QByteArray t = text.trimmed();
  switch (shape) {
    case t_tvxOperation::AnyText:
      return true;
    case t_tvxOperation::YesNo:
      return t == "Y" || t == "N";
    case t_tvxOperation::SizeOrNo:
      // A size carries no sign, while a command result may: "-3" fits Result but not SizeOrNo.
      return t == "N" || isDecimal(t, false);
    case t_tvxOperation::Result:
      return t == "Y" || t == "N" || isDecimal(t, true);
    case t_tvxOperation::PutAck:
      return t == "Y" || t == "N";
    case t_tvxOperation::Listing:
      // Every remaining line needs exactly three fields with a signed decimal in the middle; a
      // reply with none fits as an empty listing.
      for (const QByteArray& line : text.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.isEmpty() || l == "Y" || l == "N" || l == g_serverGreeting.toLatin1()) continue;
        const QList<QByteArray> fields = l.simplified().split(' ');
        if (fields.size() != 3 || !isDecimal(fields.at(1), true)) return false;
      }
      return true;
    case t_tvxOperation::Environment:
      // "PATH = /bin" and "X =" fit, but " =" and "= x" do not, since a name must come before the
      // separator; an empty reply fits.
      for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) continue;
        const qsizetype at = line.indexOf(" = ");
        if (at > 0) continue;
        if (line.endsWith(" =") && line.size() > 2) continue;
        return false;
      }
      return true;
  }
  return false;
}

// The detail names host, port and the first line of the request, cut to 200 characters plus "...";
// the reply itself is not included.
void tvx::protocolError(const QByteArray& payload) {
  Q_UNUSED(payload);
  QString request;
  if (m_current) request = QString::fromLatin1(firstLine(m_current->m_request));
  if (request.size() > 200) request = request.left(200) + QStringLiteral("...");
  const QPointer<tvx> self(this);
  failAll(t_tvxOperation::ErrBadReply,
          QStringLiteral("Unexpected reply from the remote file server %1:%2")
                  .arg(m_host)
                  .arg(m_port) +
              (request.isEmpty() ? QString() : QStringLiteral(" to:\n") + request));
  if (self) dropConnection();
}

void tvx::failAll(t_tvxOperation::Error error, const QString& detail, bool reportable) {
  // Guarded copies are taken before the queue is cleared, so operations deleted by listeners are
  // skipped and those queued during the signals are not failed.
  QList<QPointer<t_tvxOperation>> ops;
  if (m_current) ops.append(m_current);
  ops.append(m_queue);
  // The same failure again (a retry that reconnects, an operation queued
  // behind) is not shown again until a request of its kind has worked.
  const QString failure = QString::number(int(error)) + QLatin1Char('\n') + detail;
  // The class comes from the first operation not yet ended; when there is none, cls stays empty
  // and nothing is marked for showing.
  QString cls;
  for (const QPointer<t_tvxOperation>& op : std::as_const(ops)) {
    if (op && !op->hasEnded()) {
      cls = requestClass(op->m_request);
      break;
    }
  }
  // When two reconnect attempts for DIR requests fail with the same error and detail, only the
  // first is marked, until a DIR succeeds again.
  bool report = reportable && !cls.isEmpty() && failure != m_shownFailure;
  if (report) {
    m_shownFailure = failure;
    m_shownClass = cls;
  }
  // The connection state is cleared before any signal, so listeners that queue new requests find
  // it idle.
  m_queue.clear();
  m_current = nullptr;
  m_busy = false;
  m_timer->stop();
  const QPointer<tvx> self(this);
  for (const QPointer<t_tvxOperation>& op : std::as_const(ops)) {
    if (!op || op->hasEnded()) continue;
    // At most the first live operation carries the report flag; the rest fail quietly.
    op->m_report = report;
    report = false;
    if (self) emit finished(op);
    if (op) op->finish(t_tvxOperation::State::Failed, error, detail);
  }
}

// Neither fails nor restarts anything queued; callers that need that call failAll before this.
void tvx::dropConnection() {
  m_timer->stop();
  greeted = false;
  m_busy = false;
  m_current = nullptr;
  m_reader.reset();
  socket->abort();
}

void tvx::disconnectServer() {
  const QPointer<tvx> self(this);
  // reportable is false because ending the session on purpose is no failure to show.
  failAll(t_tvxOperation::ErrNoConnection,
          QStringLiteral("The session with the remote file server has ended"), false);
  if (!self) return;
  // QUIT goes only to a greeted server, and the write may block for up to two seconds before the
  // socket is closed.
  if (socket->state() == QAbstractSocket::ConnectedState && greeted) {
    socket->write(encodeFrame(QByteArrayLiteral("QUIT")));
    socket->flush();
    if (socket->bytesToWrite() > 0) socket->waitForBytesWritten(2000);
    socket->disconnectFromHost();
  }
  greeted = false;
  m_reader.reset();
  socket->abort();
}

// Connection state codes: 0 host found, 1 connected, 2 closed, each with its text.
void tvx::hostFound() { emit connectionStateChanged(0, tr("Host %1 found").arg(m_host)); }

void tvx::connected() { emit connectionStateChanged(1, tr("Connected to host %1").arg(m_host)); }

void tvx::closed() {
  const QPointer<tvx> self(this);
  emit connectionStateChanged(2, tr("Connection to %1 closed").arg(m_host));
  if (!self) return;
  // A request on its way, or operations waiting for this connection's
  // greeting, fail; an idle connection is simply opened again when needed.
  bool waiting = false;
  // waiting is true when the queue still holds an operation that exists.
  for (const QPointer<t_tvxOperation>& op : std::as_const(m_queue)) waiting = waiting || op;
  // Greeted and idle with operations queued: the queue restarts on a new connection; closed before
  // the greeting with operations queued: they fail.
  const bool outstanding = m_busy || (!greeted && waiting);
  greeted = false;
  m_reader.reset();
  if (outstanding) {
    failAll(t_tvxOperation::ErrConnectionClosed, tr("Connection to %1 closed").arg(m_host));
  } else {
    m_timer->stop();
    scheduleQueue();
  }
}

void tvx::error(QAbstractSocket::SocketError socketError) {
  const QPointer<tvx> self(this);
  switch (socketError) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
      failAll(t_tvxOperation::ErrHostNotFound,
              tr("Host not found or couldn't connect to: \n") + m_host);
      if (self) dropConnection();
      return;
    case QAbstractSocket::RemoteHostClosedError:
      return;  // closed() follows
    default:
      break;
  }
  // While the socket is still connected, the error is left to the close that may follow.
  if (socket->state() == QAbstractSocket::ConnectedState) return;  // closed() follows, if at all
  bool waiting = false;
  for (const QPointer<t_tvxOperation>& op : std::as_const(m_queue)) waiting = waiting || op;
  // With nothing waiting, the connection is just dropped and nothing is shown.
  if (m_busy || waiting) failAll(t_tvxOperation::ErrConnectionClosed, socket->errorString());
  if (self) dropConnection();
}

void tvx::timeout() {
  const QPointer<tvx> self(this);
  if (!greeted) {
    // Connected without a greeting is reported differently from a host that was never reached.
    const bool connectedNow = socket->state() == QAbstractSocket::ConnectedState;
    failAll(connectedNow ? t_tvxOperation::ErrNoGreeting : t_tvxOperation::ErrHostNotFound,
            connectedNow ? QStringLiteral("No greeting from the remote file server ") + m_host +
                               QLatin1Char(':') + QString::number(m_port)
                         : tr("Host not found or couldn't connect to: \n") + m_host);
  } else if (m_busy) {
    // The late reply must never answer a later request: the connection goes.
    failAll(t_tvxOperation::ErrTimeout, QStringLiteral("No reply from the remote file server ") +
                                            m_host + QLatin1Char(':') + QString::number(m_port));
  } else {
    // A timeout with a greeted, idle connection needs no action.
    return;
  }
  if (self) dropConnection();
}

bool waitForOperation(t_tvxOperation* operation) {
  if (!operation) return false;
  // An operation that has already ended, for example one failed in enqueue, needs no event loop.
  if (!operation->hasEnded()) {
    QEventLoop loop;
    QObject::connect(operation, &t_tvxOperation::ended, &loop, &QEventLoop::quit);
    const t_widgetLayer* layer = widgetLayer();
    if (layer && layer->setWaitCursor) layer->setWaitCursor(true);
    // Without user input, timers and socket events are still served, so the operation can progress
    // to its end.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (layer && layer->setWaitCursor) layer->setWaitCursor(false);
  }
  if (operation->state() == t_tvxOperation::State::Failed && operation->failureToReport())
    showMessage(operation->protocolDetail());
  return operation->state() == t_tvxOperation::State::Done;
}

// Only the first byte decides Y and N: "Yes" gives 1, "42\n" gives 42, and " Y" or "abc" gives 0.
qint64 replyResult(const QByteArray& reply) {
  if (reply.isEmpty()) return 0;
  if (reply.at(0) == 'Y') return 1;
  if (reply.at(0) == 'N') return 0;
  bool ok = false;
  const qint64 n = reply.trimmed().toLongLong(&ok, 10);
  return ok ? n : 0;
}

t_remoteReply remoteRequest(const std::function<std::unique_ptr<t_tvxOperation>(tvx&)>& start) {
  t_remoteReply r;
  tvx* server = g_initmenu.remoteConnection();
  // With no shared connection, the default reply (not done) comes back.
  if (!server) return r;
  const std::unique_ptr<t_tvxOperation> op = start(*server);
  r.done = waitForOperation(op.get());
  // Text, entries and result are filled only for an operation that ended as done.
  if (!r.done) return r;
  r.text = op->reply();
  r.entries = op->entries();
  r.result = replyResult(r.text);
  return r;
}

QString stripRemotePrefix(const QString& url) {
  QString text = url.trimmed();
  const QString prefix = g_initmenu.remotePrefix();
  if (text.startsWith(prefix)) text = text.mid(prefix.size()).trimmed();
  return text;
}
