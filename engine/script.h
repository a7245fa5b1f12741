#ifndef MENU_ENGINE_SCRIPT_H
#define MENU_ENGINE_SCRIPT_H

// One script of a session: its variables, state, CPU, client process and
// connection, and the line dialogue with its client. It reports to its
// session server (its state, a CPU lock it gives up, its client's end or
// failure, a launch that timed out); the server decides when it starts,
// what its end means and when the session ends.

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/session.h"
#include "engine/clientlines.h"
#include "engine/setvarstore.h"

class QProcess;
class QTcpSocket;
class QTimer;
class t_server;
class t_startLooks;
class t_vxmlog;

class t_script : public QObject {
  Q_OBJECT
 public:
  enum State { Waiting = 0, Skipped = 1, Running = 2, Finished = 3 };

  t_script(t_server* server, const QMap<QString, QString>& variables, int port, t_vxmlog* log,
           bool reprMode);
  ~t_script() override;

  int port = 0;
  QTcpSocket* socket = nullptr;  // child of the script; the current client run's
  // Read-only: every write goes through setValue, which tells the server
  // when a value its scheduling reads has changed.
  const QMap<QString, QString>& variables{m_variables};
  QString cpuName;
  t_vxmlog* log = nullptr;  // the run's, not owned
  bool debug = false;
  QTimer* timeoutTimer = nullptr;  // child of the script
  t_server* server = nullptr;      // not owned
  int startCount = 0;
  bool ownCampaign = false;
  bool singleton = false;
  QString jobIdCache;
  bool reprMode = false;
  int rerunCount = 0;
  QElapsedTimer launchTime;
  QElapsedTimer connectTime;
  double cpuTime = 0;
  double programTime = 0;
  double auxiliaryTime = 0;
  double delayTime = 0;
  double queueTime = 0;

  QString value(const QString& name) const { return m_variables.value(name); }
  void setValue(const QString& name, const QString& value);
  QString pid() const { return value(QStringLiteral("PID")); }
  QString subPid() const { return value(QStringLiteral("SUB_PID")); }
  // The CPU it asks for (REQ_CPU).
  QString cpuRequest() const { return value(QStringLiteral("REQ_CPU")); }
  QString session() const { return value(QStringLiteral("SESSION")); }
  QStringList params() const;
  QStringList nextJobList() const;
  bool continueOnError() const;
  QString jumpTarget(const QStringList& lines) const;

  // It changes only through the operations below.
  State state() const { return m_state; }
  void resetState();
  void setFinished() { setState(Finished); }
  void skipIfWaiting() {
    if (m_state == Waiting) setState(Skipped);
  }
  bool isDone() const { return m_state == Finished || m_state == Skipped; }
  bool isRunning() const { return m_state == Running; }
  bool isSkipped() const { return m_state == Skipped; }
  QString stateName() const;
  static QString stateName(int state);

  QString jobId();
  // Made once, and again after a value it is made of has changed.
  const QString& restartFileName() const;
  QString clientLogFileName() const;
  bool isStartable();
  int check(const QList<t_script*>& scripts);
  // The same against the PIDs of the session's scripts, made once; with
  // `looks`, the directories and the script file are looked at through it.
  int check(const QSet<QString>& pids, t_startLooks* looks = nullptr);

  // The command line of a launch: the template with its placeholders
  // replaced literally.
  QString buildCommand(const QString& commandTemplate) const;
  QString buildCommand(const QString& commandTemplate, const QString& clientLogFileName) const;
  int start(const QString& cpuName, const QString& commandTemplate, int timeout);
  void setSocket(QTcpSocket* socket);

  // The START line as sent, without its line feed.
  QString startLine();
  void sendStart();
  void evalServerVariables();
  void finished(const QString& line);
  void readStatistics(const QString& line);
  // Handles one complete protocol line of the current connection.
  void handleLine(const QString& line);

  // The figures the statistics sum up.
  t_scriptFigures figures() const;

  // The CPU lock taken for the last start, until it is released.
  bool holdsLock() const { return m_lockHeld; }
  void setLockHeld(bool held) { m_lockHeld = held; }
  // The wait for a CPU of this request has been logged; false for another
  // request, and again once the script has started.
  bool cpuWaitLogged(const QString& request) const { return m_cpuWaitLogged && m_cpuWaitRequest == request; }
  void setCpuWaitLogged(bool logged, const QString& request = QString()) {
    m_cpuWaitLogged = logged;
    m_cpuWaitRequest = request;
  }
  // Gives the lock back through the server, once.
  void releaseLock();
  // The launched program is still alive.
  bool clientProcessRunning() const;
  // A launch is waiting for its client's first line.
  bool awaitsConnection() const { return m_awaitingConnection; }
  // Ends a launched program that is still alive (session end).
  void stopClientProcess();

  // Longest protocol line taken from a client, in bytes.
  static inline qint64 maxLineLength = 16 * 1024 * 1024;
  // SETVAR: longest value, and most bytes of names and values one session
  // holds; past either the script fails.
  static inline qsizetype maxSetvarValueBytes = 64 * 1024;
  static inline qsizetype maxSetvarSessionBytes = 1024 * 1024;
  // Refused SETVAR names one script reports per minute of the run's clock;
  // the rest are counted in one line.
  static inline int setvarRefusalsPerMinute = 5;
  // Lines, and bytes of lines, handled before the other clients get their
  // turn; the rest are handled at the next turn of the event loop.
  static inline int linesPerTurn = 256;
  static inline qint64 lineBytesPerTurn = 256 * 1024;

 Q_SIGNALS:
  void scriptFinished(QString line);
  // The launched program has ended.
  void clientProcessEnded();
  // The client is gone without a finish line: its program has ended and
  // its connection, if it made one, is closed.
  void clientLost();
  // The client broke the protocol's limits (logged): its connection is
  // closed and its program stopped; the script has failed.
  void clientFailed();
  // The client did not connect within the launch's timeout (logged): the
  // script has failed.
  void launchTimedOut();

 public Q_SLOTS:
  void slotReadLine();
  void slotTimeout();

 private:
  // Every change of the state goes through here: the server's ready queue
  // follows it.
  void setState(State newState);
  void readLines();
  void queueReading();
  // An earlier client run's connection: its lines are read for a finish
  // line only.
  void drainRetired(QTcpSocket* old);
  // Bytes after the finish line: read and dropped as they come.
  void discardInput();
  // The script fails for what its client sent: logged with its end line.
  void failClient();
  // Starts the launch's program; its output goes to the client log unless
  // the client writes that log itself.
  void launchClient(const QString& command, const QString& clientLog, bool clientWritesLog);
  void slotProcessFinished();
  void slotDisconnected();
  void checkClientLost();
  // The current client run's connection stops speaking for the script (a
  // restart or a new launch): its finish line is answered and ignored.
  void retireClientRun();
  // A finished script whose client has ended gives back its connection and
  // process objects at once, not when its session ends.
  void releaseClientObjects();
  // Stores a SETVAR row; false (logged) when it passes the limits.
  bool storeSetvar(const QString& row);

  QMap<QString, QString> m_variables;
  State m_state = Waiting;
  QProcess* m_process = nullptr;  // child of the script
  bool m_lockHeld = false;
  bool m_cpuWaitLogged = false;
  QString m_cpuWaitRequest;
  mutable QString m_restartFileName;  // null until made
  bool m_awaitingConnection = false;
  bool m_finishReceived = false;  // of the current client run
  bool m_readQueued = false;      // the reading goes on at the next turn
  t_clientLineReader m_reader;
  t_setvarRefusals m_refusals;  // its timer a child of the script
};

#endif
