#ifndef MENU_ENGINE_SERVERPASS_H
#define MENU_ENGINE_SERVERPASS_H

// One scheduling pass of a session server over its ready queue, in list
// order: scripts are skipped, held for the other sessions, or started on
// a free CPU, and the wait for one is logged. Which scripts may start is
// the scheduler's; the session's end and a script's end are the server's.

#include <QString>

class t_script;
class t_server;

class t_serverPass {
 public:
  explicit t_serverPass(t_server& server) : m_server(server) {}

  // One pass; true when it ended the session.
  bool run();
  // The pass held a singleton for the other sessions.
  bool heldForOthers() const { return m_heldForOthers; }
  // The pass left a script without a CPU.
  bool waitsForCpu() const { return m_waitsForCpu; }
  // The pass could take no CPU as another process held the CPU file's
  // pick guard: no wait for a CPU, the server tries again shortly.
  bool waitsForPickGuard() const { return m_waitsForPickGuard; }

 private:
  // What the pass carries from one visit to the next: the PID whose
  // parallel copies follow it, and the request that found no CPU.
  struct t_walk {
    QString lastRequest;
    QString lastPid;
    bool haveLastRequest = false;
  };
  // How the pass goes on after a visit.
  enum class t_visit { Next, Restart, SessionEnded };
  // The pass skipped scripts held under a request that failed in it.
  void passOverHeld(t_walk& walk, int passedOver);
  // One script of the ready queue.
  t_visit visit(t_walk& walk, int index);
  // Its predecessors are done, or it is a parallel copy that follows its
  // first one; a waiting script held back is parked.
  bool mayGoOn(t_walk& walk, int index, bool copy);
  t_visit skipScript(t_script* script);
  // A singleton that waits for the other sessions, or ends here: true with
  // what the pass does then; false when it asks for a CPU as any script.
  bool singletonWaits(t_script* script, int index, t_visit& outcome);
  // A CPU for the script, or its wait for one.
  void startOnFreeCpu(t_walk& walk, int index, bool copy);
  // "Waiting for CPU" when the script begins to wait for this request.
  void logCpuWait(t_script* script, const QString& request);
  // After its wait is logged: a script whose next visits would only find
  // the request still failing is held under it (see t_scheduler).
  void holdForCpu(int index, const t_script* script, const QString& request, bool copy);
  // Why the CPU file found no CPU: locks a killed run left, a lock that
  // could not be created.
  void logNoCpu(t_script* script, const QString& request);

  t_server& m_server;
  bool m_heldForOthers = false;
  bool m_waitsForCpu = false;
  bool m_waitsForPickGuard = false;
};

#endif
