#include "engine/scheduler.h"

#include <QSet>
#include <algorithm>

#include "core/utils.h"
#include "engine/script.h"

void t_scheduler::buildIndex() {
  if (m_indexValid) return;
  m_pidIndex.clear();
  for (int i = 0; i < m_scripts.size(); ++i) m_pidIndex[m_scripts.at(i)->pid()].append(i);
  m_predecessors.clear();
  m_predecessors.resize(m_scripts.size());
  for (int i = 0; i < m_scripts.size(); ++i) {
    const t_script* s = m_scripts.at(i);
    QStringList pids = splitWords(s->value(QStringLiteral("WAIT_FOR")));
    for (const QString& n : s->nextJobList()) {
      const auto it = m_pidIndex.constFind(n);
      if (it == m_pidIndex.constEnd()) continue;
      for (int j = it->first(); j < i; ++j) pids.append(m_scripts.at(j)->pid());
    }
    QSet<QString> seen;
    QList<int>& preds = m_predecessors[i];
    for (const QString& p : std::as_const(pids)) {
      if (seen.contains(p)) continue;
      seen.insert(p);
      const auto it = m_pidIndex.constFind(p);
      if (it == m_pidIndex.constEnd()) continue;
      // A script never waits for itself (its parallel copies share its PID).
      for (int k : *it)
        if (k != i) preds.append(k);
    }
    std::sort(preds.begin(), preds.end());
  }
  // Every script that is not finished is looked at by the next pass, which
  // parks those that must wait.
  m_ready.clear();
  m_parked.clear();
  m_parked.resize(m_scripts.size());
  m_parkedOn.fill(-1, m_scripts.size());
  m_cpuQueues.clear();
  m_cpuQueueOf.clear();
  m_heldIn.fill(-1, m_scripts.size());
  m_indexOf.clear();
  m_notDone = 0;
  for (int i = 0; i < m_scripts.size(); ++i) {
    const t_script* s = m_scripts.at(i);
    m_indexOf.insert(s, i);
    if (!s->isDone()) ++m_notDone;
    if (s->state() != t_script::Finished) m_ready.insert(m_ready.end(), i);
  }
  m_indexValid = true;
}

int t_scheduler::findScript(const QString& pid, const QString& subPid) const {
  if (m_indexValid) {
    // The index lists a PID's scripts in list order.
    for (int i : m_pidIndex.value(pid))
      if (subPid.isEmpty() || m_scripts.at(i)->subPid() == subPid) return i;
    return -1;
  }
  for (int i = 0; i < m_scripts.size(); ++i) {
    const t_script* s = m_scripts.at(i);
    if (s->pid() == pid && (subPid.isEmpty() || s->subPid() == subPid)) return i;
  }
  return -1;
}

void t_scheduler::scriptStateChanged(const t_script* script, t_script::State oldState) {
  // A changed list is indexed again as a whole before the next pass.
  if (!m_indexValid) return;
  const auto found = m_indexOf.constFind(script);
  if (found == m_indexOf.constEnd()) return;
  const int i = found.value();
  const bool wasDone = oldState == t_script::Finished || oldState == t_script::Skipped;
  m_notDone += (wasDone ? 1 : 0) - (script->isDone() ? 1 : 0);
  unhold(i);
  if (script->state() != t_script::Finished) {
    m_parkedOn[i] = -1;
    m_ready.insert(i);
  }
  // Only a predecessor that was done and is no longer can hold a held
  // script back again (a skipped one counts through its own predecessors).
  if (wasDone && script->state() != t_script::Finished) releaseAllHeld();
  // Whatever changed, those that waited for it are looked at again.
  QList<int> woken;
  woken.swap(m_parked[i]);
  for (int k : std::as_const(woken)) {
    if (m_parkedOn.at(k) != i) continue;
    m_parkedOn[k] = -1;
    m_ready.insert(k);
  }
}

int t_scheduler::blockingPredecessor(int index) {
  // Through skipped predecessors to the one that is not done; a chain
  // longer than the list is a cycle.
  int at = index;
  for (qsizetype steps = 0; steps <= m_scripts.size(); ++steps) {
    int next = -1;
    for (int k : std::as_const(m_predecessors.at(at))) {
      const t_script* p = m_scripts.at(k);
      if (!p->isDone()) return k;
      if (p->isSkipped() && !predecessorsDone(k)) {
        next = k;
        break;
      }
    }
    if (next < 0) return -1;
    at = next;
  }
  return -1;
}

bool t_scheduler::canStart(int index) {
  t_script* s = m_scripts.at(index);
  if (!s->isStartable()) return false;
  return predecessorsDone(index);
}

bool t_scheduler::predecessorsDone(int index) {
  // Memo of this pass: 1 being looked at (a cycle counts as not done),
  // 2 done, 3 not done.
  auto& entry = m_memo[index];
  if (entry.first == m_memoGeneration) return entry.second == 2;
  entry = {m_memoGeneration, 1};
  bool ok = true;
  for (int k : std::as_const(m_predecessors.at(index))) {
    const t_script* p = m_scripts.at(k);
    if (!p->isDone()) {
      ok = false;
      break;
    }
    if (p->isSkipped() && !predecessorsDone(k)) {
      ok = false;
      break;
    }
  }
  m_memo[index] = {m_memoGeneration, ok ? 2 : 3};
  return ok;
}

int t_scheduler::nextReady(int after) const {
  const auto next = m_ready.upper_bound(after);
  return next == m_ready.end() ? -1 : *next;
}

bool t_scheduler::park(int index) {
  const int b = blockingPredecessor(index);
  if (b < 0) return false;
  unhold(index);
  m_ready.erase(index);
  m_parkedOn[index] = b;
  m_parked[b].append(index);
  return true;
}

int t_scheduler::cpuQueue(const QString& request) {
  const auto found = m_cpuQueueOf.constFind(request);
  if (found != m_cpuQueueOf.constEnd()) return found.value();
  m_cpuQueues.append(t_cpuQueue{request, {}, 0});
  const int q = int(m_cpuQueues.size()) - 1;
  m_cpuQueueOf.insert(request, q);
  return q;
}

void t_scheduler::holdForCpu(int index, const QString& request) {
  const int q = cpuQueue(request);
  if (m_heldIn.at(index) == q) return;
  unhold(index);
  m_ready.erase(index);
  m_cpuQueues[q].held.insert(index);
  m_heldIn[index] = q;
}

QString t_scheduler::heldRequest(int index) const {
  const int q = m_heldIn.value(index, -1);
  return q < 0 ? QString() : m_cpuQueues.at(q).request;
}

void t_scheduler::unhold(int index) {
  const int q = m_heldIn.at(index);
  if (q < 0) return;
  m_cpuQueues[q].held.erase(index);
  m_heldIn[index] = -1;
}

void t_scheduler::releaseAllHeld() {
  for (t_cpuQueue& queue : m_cpuQueues) {
    for (int k : queue.held) {
      m_heldIn[k] = -1;
      m_ready.insert(k);
    }
    queue.held.clear();
  }
}

void t_scheduler::requestFailed(const QString& request) { m_cpuQueues[cpuQueue(request)].failedIn = m_walk; }

void t_scheduler::requestChanged(const t_script* script) {
  if (!m_indexValid) return;
  const int i = indexOf(script);
  if (i < 0 || m_heldIn.at(i) < 0) return;
  unhold(i);
  m_ready.insert(i);
}

int t_scheduler::nextToVisit(int after, int& passedOver) const {
  passedOver = -1;
  const auto ready = m_ready.upper_bound(after);
  int next = ready == m_ready.end() ? -1 : *ready;
  for (const t_cpuQueue& queue : m_cpuQueues) {
    if (queue.failedIn == m_walk) continue;
    const auto held = queue.held.upper_bound(after);
    if (held != queue.held.end() && (next < 0 || *held < next)) next = *held;
  }
  if (next < 0) return -1;
  // What the walk passes over: the last held script before the next one
  // under a request that has failed.
  for (const t_cpuQueue& queue : m_cpuQueues) {
    if (queue.failedIn != m_walk) continue;
    auto held = queue.held.lower_bound(next);
    if (held == queue.held.begin()) continue;
    --held;
    if (*held > after && *held > passedOver) passedOver = *held;
  }
  return next;
}

bool t_scheduler::allDone() {
  buildIndex();
  if (m_notDone > 0) return false;
  // The count decides quickly; the end itself is confirmed by the scripts.
  for (const t_script* s : std::as_const(m_scripts))
    if (!s->isDone()) return false;
  return true;
}

QList<QPair<int, int>> t_scheduler::cycles() {
  buildIndex();
  // Depth-first over the predecessor lists.
  enum Mark { Unseen, OnPath, Finished };
  QList<Mark> mark(m_scripts.size(), Unseen);
  QList<QPair<int, int>> found;
  for (int root = 0; root < m_scripts.size(); ++root) {
    if (mark.at(root) != Unseen) continue;
    QList<QPair<int, int>> stack{{root, 0}};
    mark[root] = OnPath;
    while (!stack.isEmpty()) {
      auto& [node, next] = stack.last();
      const QList<int>& preds = m_predecessors.at(node);
      if (next < preds.size()) {
        const int p = preds.at(next++);
        if (mark.at(p) == Unseen) {
          mark[p] = OnPath;
          stack.append({p, 0});
        } else if (mark.at(p) == OnPath) {
          found.append({node, p});
        }
      } else {
        mark[node] = Finished;
        stack.removeLast();
      }
    }
  }
  return found;
}
