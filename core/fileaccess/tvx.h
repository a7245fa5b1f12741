#ifndef MENU_CORE_FILEACCESS_TVX_H
#define MENU_CORE_FILEACCESS_TVX_H

// The remote file protocol, client side: the connection class tvx with its
// operations, and the synchronous wait for one of them. The frames they
// travel in are tvxframe.h's. Its library (menu_remote, Qt Network) installs
// the shared connection into the core's remote layer (remotelayer.h).

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "core/fileaccess/remotelayer.h"
#include "core/fileaccess/tvxframe.h"

class QTcpSocket;
class QTimer;

class tvx;

// One request and, once it has ended, its outcome; owned by its requester.
// It does not run itself: tvx queues it by a guarded pointer and skips it when it is gone.
class t_tvxOperation : public QObject {
  Q_OBJECT
 public:
  enum Kind { ListChildren, MkDir, Remove, Get, Put };
  // What a reply must look like to answer the request at all.
  enum Shape {
    AnyText,      // file contents, and what MKDIR answers
    YesNo,        // "?exist"
    SizeOrNo,     // "?size": a decimal number, or "N"
    Result,       // RUN, COPY, REM: "Y", "N" or a decimal number
    PutAck,       // "Y", or "N" for a refusal
    Listing,      // lines "name number type"
    Environment   // lines "NAME = value"
  };
  enum class State { Waiting, InProgress, Done, Failed };
  enum Error {
    NoError,
    ErrHostNotFound,      // refused, or no such host
    ErrNoGreeting,        // connected, but the server never greeted
    ErrTimeout,           // no reply in time
    ErrConnectionClosed,  // the server went away during the operation
    ErrBadReply,          // the reply was no frame, too large, or not of its request's shape
    ErrRequest,           // the request could not be sent as it is
    ErrNoConnection       // the connection ended before the operation's turn
  };

  ~t_tvxOperation() override;

  Kind operation() const { return m_kind; }
  State state() const { return m_state; }
  bool hasEnded() const { return m_state == State::Done || m_state == State::Failed; }
  Error errorCode() const { return m_error; }
  QString protocolDetail() const { return m_detail; }
  // The text of the request frame, exactly as it goes on the wire.
  QByteArray request() const { return m_request; }
  // The whole reply text (bytes, nothing cut off); empty until done.
  QByteArray reply() const { return m_reply; }
  // The entries of a listing reply.
  const QList<t_urlInfo>& entries() const { return m_entries; }
  bool isRun() const { return m_noTimeout; }
  // Set for the first failure after a good connection: the one to show.
  bool failureToReport() const { return m_report; }

 Q_SIGNALS:
  void ended(t_tvxOperation* operation);

 private:
  friend class tvx;
  t_tvxOperation(Kind kind, Shape shape, const QByteArray& request, bool noTimeout);
  void finish(State state, Error error = NoError, const QString& detail = QString());

  Kind m_kind;
  Shape m_shape;
  State m_state = State::Waiting;
  Error m_error = NoError;
  QString m_detail;
  QByteArray m_request;
  QByteArray m_reply;
  QList<t_urlInfo> m_entries;
  QString m_childName;  // a made directory's name as sent
  bool m_noTimeout;
  bool m_report = false;
};

// One connection to the remote file server, one request and one reply frame per
// operation, one at a time. It reads no meaning into replies: that is the requester's.
class tvx : public QObject {
  Q_OBJECT
 public:
  enum { OpListChildren = 1, OpMkDir = 2, OpRemove = 4, OpGet = 32, OpPut = 64 };

  tvx(const QString& host, int port, QObject* parent = nullptr);
  // Ends the session with the server ("QUIT"); operations not yet ended fail.
  ~tvx() override;

  static int supportedOperations() { return OpListChildren | OpMkDir | OpRemove | OpGet | OpPut; }

  // Each queues one operation and hands it to the caller. Paths travel as
  // they are given: nothing is parsed, cut or corrected. A listing of a path
  // that begins with "RUN " or "COPY " is that command; with a query it is
  // "DIR path?query".
  std::unique_ptr<t_tvxOperation> listChildren(const QString& path,
                                               const QString& query = QString());
  std::unique_ptr<t_tvxOperation> mkdir(const QString& name);
  std::unique_ptr<t_tvxOperation> remove(const QString& path);
  std::unique_ptr<t_tvxOperation> get(const QString& path);
  std::unique_ptr<t_tvxOperation> put(const QString& path, const QByteArray& data);

  // How long to wait for the greeting, and for the next byte of a request
  // going out or of its reply (commands that run get no limit); in milliseconds.
  void setTimeouts(int greetingMs, int replyMs);
  static constexpr int kGreetingTimeoutMs = 30000;
  static constexpr int kReplyTimeoutMs = 300000;

  QString host() const { return m_host; }
  int port() const { return m_port; }
  bool isGreeted() const { return greeted; }
  // Sends "QUIT" and closes the connection; the next operation reconnects.
  void disconnectServer();

  static QList<t_urlInfo> parseListing(const QByteArray& text);
  // Whether a reply text can answer a request that expects that shape.
  static bool fitsShape(const QByteArray& text, t_tvxOperation::Shape shape);

 Q_SIGNALS:
  void start(t_tvxOperation* operation);
  void newChildren(const QList<t_urlInfo>& entries, t_tvxOperation* operation);
  void createdDirectory(const t_urlInfo& entry, t_tvxOperation* operation);
  void newChild(const t_urlInfo& entry, t_tvxOperation* operation);
  void removed(t_tvxOperation* operation);
  void data(const QByteArray& data, t_tvxOperation* operation);
  void finished(t_tvxOperation* operation);
  void connectionStateChanged(int state, const QString& text);

 private:
  std::unique_ptr<t_tvxOperation> enqueue(t_tvxOperation::Kind kind, t_tvxOperation::Shape shape,
                                          const QString& text,
                                          const QByteArray& data, const QString& childName,
                                          bool noTimeout);
  void scheduleQueue();
  void processQueue();
  bool checkConnection();
  void sendCommand(t_tvxOperation* operation);
  void handleReply(const QByteArray& payload);
  // Fails the operation in progress and every waiting one; the first may be
  // the one to show (reportable), unless the session is ended on purpose.
  void failAll(t_tvxOperation::Error error, const QString& detail, bool reportable = true);
  // A reply of the wrong shape: the operation fails and the connection goes,
  // since the answers behind it may belong to other requests.
  void protocolError(const QByteArray& payload);
  void dropConnection();
  void armTimer();

  void hostFound();
  void connected();
  void closed();
  void readyRead();
  void error(QAbstractSocket::SocketError socketError);
  void timeout();

  QString m_host;
  int m_port;
  QTcpSocket* socket;  // child
  QTimer* m_timer;     // child: greeting and reply time limits
  bool greeted = false;
  t_tvxFrameReader m_reader;
  QList<QPointer<t_tvxOperation>> m_queue;
  QPointer<t_tvxOperation> m_current;
  bool m_busy = false;  // a request is out and its reply has not come
  bool m_queueScheduled = false;
  // The failure shown last, and the kind of request it came with: the same
  // failure is shown again only once a request of that kind has succeeded,
  // so retries that reconnect do not repeat it.
  QString m_shownFailure;
  QString m_shownClass;
  QString m_sentClass;  // the kind of the request that is out
  t_tvxOperation::Shape m_sentShape = t_tvxOperation::AnyText;
  int m_greetingMs = kGreetingTimeoutMs;
  int m_replyMs = kReplyTimeoutMs;
};

// Runs the event loop until the operation has ended, with the forbidden-sign
// cursor where there is a window system and without user input. Shows the
// connection failure that the operation reports first. True when it ended
// as done. Main thread only.
bool waitForOperation(t_tvxOperation* operation);

// A reply read as requesters read it: "Y..." 1, "N..." 0, a decimal number
// as it is, anything else (and nothing) 0.
qint64 replyResult(const QByteArray& reply);

// Runs one operation on the process's shared connection to its end.
t_remoteReply remoteRequest(const std::function<std::unique_ptr<t_tvxOperation>(tvx&)>& start);

// A remote URL as the file dialog shows it, without "tvx://host:port".
QString stripRemotePrefix(const QString& url);

#endif
