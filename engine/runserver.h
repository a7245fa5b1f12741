#ifndef MENU_ENGINE_RUNSERVER_H
#define MENU_ENGINE_RUNSERVER_H

// What a processing run needs of the server of one session: its status, its
// start, the end of its session, and the singleton relay between the first
// session's server and the later ones. How a session runs is the server's.

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "engine/server.h"

class t_cpufile;
class t_session;
class t_vxm;
class t_vxmlog;

// Where one PID of a session stands, for the status report.
struct t_scriptStatus {
  QString pid;
  QString subPid;
  QString script;
  QString optDir;
  QString stateName;
};

class t_runServer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~t_runServer() override = default;

  // Error right after construction when the preparation failed (the
  // session has then already ended).
  virtual t_server::Status serverStatus() const = 0;
  // Starts the session's scripts; called once, when the status is New.
  virtual void run() = 0;
  // First session's server: another session has ended with this status,
  // or will never run (Error). Counts it and schedules again.
  virtual void otherSessionEnded(t_server::Status status) = 0;
  // The session's scripts in list order; empty when it has none.
  virtual QList<t_scriptStatus> scriptStatus() const { return {}; }
  // First session's server: nothing of it runs, and it holds a singleton
  // until the other sessions have ended. Such a session takes no place of
  // the parallel sessions' limit, or the others could never run.
  virtual bool waitsForOtherSessions() const { return false; }
  // A later server: the first session has ended, so no singleton end will
  // be relayed any more; its lines relayed before reach the server first.
  virtual void firstSessionEnded() {}

 Q_SIGNALS:
  // Once, when the session has ended.
  void serverFinished(const t_session* session);
  // First session's server: a singleton script ended with this finish line.
  void singletonFinished(QString line);
  // waitsForOtherSessions has become true.
  void waitingForOtherSessions();

 public Q_SLOTS:
  // A later server: the first session's singleton ended with this line.
  virtual void slotScriptFinished(QString line) = 0;
  // Connected to serverFinished of every later server.
  void slotStartTail() {
    auto* other = qobject_cast<t_runServer*>(sender());
    otherSessionEnded(other ? other->serverStatus() : t_server::Done);
  }
};

// What the run hands to each server it creates.
struct t_serverArgs {
  t_vxm* run = nullptr;
  QString inputCopy;             // scratch copy of the run input file
  t_cpufile* cpuFile = nullptr;  // none in super mode
  t_session* session = nullptr;
  t_vxmlog* log = nullptr;
  bool superMode = false;
  bool firstSession = false;
  int sessionCount = 0;
  bool parallel = false;
  bool reprMode = false;
};

// Creates the server of one session; the run owns what it returns.
using t_serverFactory = std::function<t_runServer*(const t_serverArgs& args)>;
// The engine's session server.
t_serverFactory engineServerFactory();

#endif
