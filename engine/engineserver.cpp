// The engine's own session server behind the run's server interface, and
// the parts of the run and its log that read the server's and the
// scripts' fields.

#include <QPointer>

#include "core/session.h"
#include "engine/runserver.h"
#include "engine/script.h"
#include "engine/server.h"
#include "engine/vxm.h"
#include "engine/vxmlog.h"

namespace {

// Holds one t_server and speaks for it to the run: the run sees only the
// interface; what a session does stays the server's.
class t_engineServer : public t_runServer {
 public:
  explicit t_engineServer(const t_serverArgs& a) {
    // The server ends a failed preparation inside its constructor: there is
    // nothing to relay then, the run reads the status.
    t_sessionOptions options;
    options.superMode = a.superMode;
    options.firstSession = a.firstSession;
    options.sessionCount = a.sessionCount;
    options.parallel = a.parallel;
    options.reprMode = a.reprMode;
    m_server = new t_server(a.run, a.inputCopy, a.cpuFile, a.session, a.log, options);
    m_server->setParent(this);
    connect(m_server, &t_server::serverFinished, this, &t_runServer::serverFinished);
    connect(m_server, &t_server::singletonFinished, this, &t_runServer::singletonFinished);
    connect(m_server, &t_server::waitingForOtherSessions, this, &t_runServer::waitingForOtherSessions);
  }

  t_server::Status serverStatus() const override { return m_server->status; }
  void run() override { m_server->run(); }
  void otherSessionEnded(t_server::Status status) override {
    // What the first server does when another session ends, told directly
    // also for sessions that never had a server of their own.
    if (status == t_server::Error) {
      for (t_script* s : std::as_const(m_server->scripts)) {
        if (s->singleton) s->skipIfWaiting();
      }
    }
    ++m_server->finishedOthers;
    // As the server's own tail slot does: the pass comes from the event
    // loop, never from inside the run's scheduling.
    QMetaObject::invokeMethod(m_server, &t_server::slotStartScripts, Qt::QueuedConnection);
  }
  QList<t_scriptStatus> scriptStatus() const override {
    QList<t_scriptStatus> list;
    for (const t_script* s : std::as_const(m_server->scripts)) {
      list.append({s->pid(), s->subPid(), s->value(QStringLiteral("SCRIPT")),
                   s->value(QStringLiteral("OPT_DIR")), s->stateName()});
    }
    return list;
  }
  void slotScriptFinished(QString line) override { m_server->slotScriptFinished(line); }
  bool waitsForOtherSessions() const override { return m_server->waitsForOtherSessions(); }
  void firstSessionEnded() override {
    // Queued behind the relayed lines, which the server also takes up from
    // the event loop: a singleton's end relayed before is seen first.
    QPointer<t_server> server(m_server);
    QMetaObject::invokeMethod(
        m_server, [server] {
          if (server) server->firstSessionEnded();
        },
        Qt::QueuedConnection);
  }

 private:
  t_server* m_server = nullptr;  // child
};

}  // namespace

t_serverFactory engineServerFactory() {
  return [](const t_serverArgs& args) -> t_runServer* { return new t_engineServer(args); };
}

void t_vxm::addScriptStatistics(const t_script* script, bool failed, const QString& label) {
  t_scriptResult r;
  r.pid = script->pid();
  r.subPid = script->subPid();
  r.script = script->value(QStringLiteral("SCRIPT"));
  r.optDir = script->value(QStringLiteral("OPT_DIR"));
  // Launch to end: the wait for a worker and the connection, then the run.
  r.elapsed = script->queueTime + script->cpuTime;
  r.timePgm = script->programTime;
  r.timeScript = script->programTime + script->auxiliaryTime;
  r.rerunCount = script->rerunCount;
  addScriptStatistics(r, failed, label);
}

void t_vxmlog::scriptMessage(const t_script* script, const QString& text, t_kind kind) {
  QMap<QString, QString> v = script->variables;
  v.insert(QStringLiteral("DEBUG"), script->debug ? QStringLiteral("1") : QString());
  scriptMessage(v, text, kind);
}

void t_vxmlog::serverMessage(const t_server* server, const QString& text, t_kind kind) {
  serverMessage(server->session, server->pcfName(true), server->debug, text, kind);
}
