#ifndef MENU_ENGINE_CONNECTIONINTAKE_H
#define MENU_ENGINE_CONNECTIONINTAKE_H

// The session server's intake of connections: each new connection waits
// for its first line, which names the script it is for; the script then
// owns it. What connecting peers do wrong is written to the run log, at
// most a few times a minute for what a peer can repeat without end. It
// neither listens nor runs scripts; its server does.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;
class t_server;

class t_connectionIntake : public QObject {
 public:
  // What a connection did wrong, for the limit of its messages.
  enum class t_peerKind { NoScriptNamed, NoFirstLine, Other };

  // A child of the server.
  explicit t_connectionIntake(t_server* server);

  // A new connection of the listener: waits for its first line.
  void take(QTcpSocket* socket);
  // Drops every connection still without its first line.
  void dropPending();
  // A message caused by what a client sent: the run log's error block. The
  // kinds a connection can repeat are written a few times a minute.
  void peerMessage(const QString& text, t_peerKind kind = t_peerKind::Other);
  // The lines that count the messages left out (the session's end).
  void reportLeftOut();
  // A client's line as a message shows it: a long one cut, with its length.
  static QString echoedLine(const QString& line);

 private:
  static constexpr int kRepeatedKinds = 2;  // those before Other
  void handleFirstLine(QTcpSocket* socket);
  void drop(QTcpSocket* socket);
  void warnOfDescriptor(qintptr fd);
  // For a window that has passed (or the session's end).
  void reportLeftOut(t_peerKind kind);
  // Whether the message of this kind is written now, or counted.
  bool admit(t_peerKind kind);

  t_server* m_server = nullptr;           // the parent
  QHash<QTcpSocket*, QTimer*> m_pending;  // connections before their first line
  bool m_fdWarned = false;
  struct t_window {
    QDateTime start;  // by the run's clock; invalid before the first
    int written = 0;
    int leftOut = 0;
    QTimer* end = nullptr;  // child: reports the left out
  };
  t_window m_windows[kRepeatedKinds];
};

#endif
