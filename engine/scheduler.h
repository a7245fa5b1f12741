#ifndef MENU_ENGINE_SCHEDULER_H
#define MENU_ENGINE_SCHEDULER_H

// The order of a session's scripts: which script waits for which (its
// WAIT_FOR PIDs and the scripts before a NEXTJOB target), the ready queue a
// pass walks in list order, the parking of a waiting script under the
// predecessor that holds it back, the holding of a script that only waits
// for a CPU under its request, and the check for scripts that wait for each
// other. It only answers: starting, logging, CPUs, singletons and the
// session's end are the server's, which tells it of every change of the
// list (invalidate), of every state change (scriptStateChanged), of a
// changed request (requestChanged) and of a CPU given back (cpuFreed).

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <set>

#include "engine/script.h"

class t_scheduler {
 public:
  // The list is the server's, in its order; it is read, never changed.
  explicit t_scheduler(const QList<t_script*>& scripts) : m_scripts(scripts) {}

  // The list has changed: everything is indexed again before its next use.
  void invalidate() { m_indexValid = false; }
  // PID to the indexes of its scripts and each script's predecessors, built
  // once per list change; every script not finished is ready again.
  void buildIndex();

  // The indexes of a PID's scripts in list order (indexed list only).
  QList<int> scriptsOf(const QString& pid) const { return m_pidIndex.value(pid); }
  // The first script of the PID (and SUB_PID, when given); -1 when none.
  int findScript(const QString& pid, const QString& subPid) const;
  // -1 for a script not in the indexed list.
  int indexOf(const t_script* script) const { return m_indexOf.value(script, -1); }
  // Predecessor indexes of a script, in list order.
  const QList<int>& predecessors(int index) const { return m_predecessors.at(index); }

  // A script of the list has changed its state from oldState: it and the
  // scripts parked on it come back to the ready queue.
  void scriptStateChanged(const t_script* script, t_script::State oldState);

  // A new pass, or a state change within one that its answers must see.
  void forgetAnswers() { ++m_memoGeneration; }
  // Startable, and every predecessor done (through skipped ones).
  bool canStart(int index);
  bool predecessorsDone(int index);
  // The predecessor, not done, that holds the script back, through skipped
  // ones; -1 when there is none to wait for (a cycle).
  int blockingPredecessor(int index);

  // The ready queue in list order: the first ready index after `after`
  // (-1 for the first), -1 when there is none. Scripts that join behind the
  // current one are still found, as in a walk of the list.
  int nextReady(int after) const;
  // A finished script leaves the queue until it is reset.
  void dropReady(int index) { m_ready.erase(index); }
  // A waiting script that cannot start waits under the predecessor that
  // holds it back; false (it stays ready) when there is none.
  bool park(int index);

  // A script whose only wait is for a CPU of `request` (its wait logged,
  // its predecessors done, no lock held, no singleton or parallel copy):
  // it leaves the ready queue and is held under the request, in list
  // order, until it starts, changes state or asks for another request.
  void holdForCpu(int index, const QString& request);
  // The request under which the script is held; null when it is not held.
  QString heldRequest(int index) const;
  // A new walk over the ready queue: no request has failed in it yet.
  void beginWalk() { ++m_walk; }
  // No CPU of the request was free in this walk: the scripts held under
  // it are passed over until the walk ends or a CPU is freed.
  void requestFailed(const QString& request);
  // A CPU was given back: every held script may be served again.
  void cpuFreed() { ++m_walk; }
  // The script asks for another CPU (or its PID or SUB_PID changed): it is
  // looked at again by the next walk.
  void requestChanged(const t_script* script);
  // The ready queue merged in list order with the scripts held under the
  // requests that have not failed in this walk: the first index after
  // `after`, -1 when there is none. `passedOver` is the last held script
  // between the two that was passed over (its request failed), else -1.
  int nextToVisit(int after, int& passedOver) const;

  // Every script finished or skipped.
  bool allDone();

  // Scripts that wait for each other: each edge that closes a cycle, as
  // (script, predecessor), in the order a depth-first walk meets them.
  QList<QPair<int, int>> cycles();

 private:
  const QList<t_script*>& m_scripts;
  QHash<QString, QList<int>> m_pidIndex;
  QList<QList<int>> m_predecessors;
  QHash<const t_script*, int> m_indexOf;
  bool m_indexValid = false;
  // A finish line costs its successors only: the others stay parked.
  std::set<int> m_ready;
  QList<QList<int>> m_parked;  // by index of the predecessor; stale entries allowed
  QList<int> m_parkedOn;       // -1 when not parked
  int m_notDone = 0;
  // The scripts held under one request, and the walk in which it failed.
  struct t_cpuQueue {
    QString request;
    std::set<int> held;
    quint64 failedIn = 0;
  };
  QList<t_cpuQueue> m_cpuQueues;
  QHash<QString, int> m_cpuQueueOf;  // request to its queue
  QList<int> m_heldIn;               // by index: its queue, -1 when not held
  quint64 m_walk = 1;
  int cpuQueue(const QString& request);
  void unhold(int index);
  // A script that was done is no longer: the predecessors of any held
  // script may no longer be done, so every held script is ready again.
  void releaseAllHeld();
  QHash<int, QPair<quint64, int>> m_memo;  // per pass: generation and result
  quint64 m_memoGeneration = 0;
};

#endif
