#ifndef MENU_CORE_CPUFILE_H
#define MENU_CORE_CPUFILE_H

// The CPU file: where jobs may run and how many at once, counted through
// empty lock files in one directory per CPU file so that every process
// using the file shares the limits; suspend rules; per-CPU run statistics.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/ownedlist.h"

class r_dir;
class t_cpuPass;
class t_cpuPickGuard;
class t_inpfile;
struct t_scriptFigures;

// One row of the CPU file's list: where a job may run and how many at once.
// It counts and takes its own lock files; it does not pick a row itself.
class t_cpu {
 public:
  // Columns as split from the row; template messages are appended to
  // `messages` for the file to show.
  t_cpu(const QStringList& columns, r_dir* lockDir, QStringList& messages);

  QString name;
  QString command;
  QString group;
  int maxJobs = 0;
  int running = 0;
  int timeout = 0;
  bool valid = true;
  r_dir* lockDir = nullptr;  // the file's, not owned
  // The file's descriptor of lockDir, not owned; -1: its locks go by name.
  int lockDirFd = -1;

  // How near a request comes to this CPU, as match gives it: the higher,
  // the nearer.
  static constexpr int kNoMatch = 0;
  static constexpr int kGroupMatch = 1;  // its group or any CPU ("", "ANY", "IDLE")
  static constexpr int kNameMatch = 2;   // its name
  int match(const QString& request) const;
  QString lockFileName(const QString& jobId) const;
  // False when the lock file cannot be created; `error` then says why.
  bool lock(const QString& jobId, QString* error = nullptr);
  // True when this call removed the lock file.
  bool unlock(const QString& jobId);
  // Lists the lock directory and recounts `running`.
  void countLocks();
  // Takes `running` from counts made by lockCounts of one listing.
  void countLocks(const QHash<QString, int>& counts);

  // Lock files by the CPU they belong to (the key is the CPU name case
  // folded): a name counts for CPU X when it is X + "." + digits + "_" +
  // anything, letter case ignored. One pass over the names.
  static QHash<QString, int> lockCounts(const QStringList& fileNames);
  static QString lockFileName(const QString& dirPath, const QString& cpuName, const QString& jobId);
};

// The figures of one CPU over a run, as the statistics report shows them.
struct t_cpuStatistics {
  int jobs = 0;
  double sumCpu = 0;
  double maxCpu = 0;
  double minCpu = 0;
  double sumQueue = 0;
  double maxQueue = 0;
  QString maxQueueSession;
  QString maxQueueJob;
};

// One CPU file as last read, with its lock directory and run statistics.
// It hands out CPUs and their templates; starting the jobs is the caller's.
class t_cpufile {
 public:
  explicit t_cpufile(const QString& name);
  ~t_cpufile();
  t_cpufile(const t_cpufile&) = delete;
  t_cpufile& operator=(const t_cpufile&) = delete;

  QString name_;
  t_ownedList<t_cpu> cpus;  // file order; empty unless the last read succeeded
  std::unique_ptr<t_inpfile> inpFile;
  bool valid = false;
  std::unique_ptr<r_dir> lockDir;
  QMap<QString, t_cpuStatistics> cpuStatistics;

  QString name() const { return name_; }

  // Re-reads the file and recounts the locks of every row. A file whose
  // bytes are those of the last read keeps its parse and its rows: its
  // values are taken as written, so the same bytes give the same rows.
  bool read();
  // A scheduling pass: the file is read once at its start (without the
  // locks), and the lock directory is listed at the pass's first question
  // about a free CPU, under the pick guard (tried once, never waited for),
  // which the pass then holds until its end or releasePassGuard; the locks
  // the pass takes or gives back count at once. Other processes' locks are
  // seen again at the next pass, or when the pass counts anew to take a
  // place after a release. A pass begun within a pass is part of it.
  // t_cpuPass pairs the two.
  void beginPass();
  void endPass();
  // Re-reads, picks a CPU for the request (a CPU name, a group, "", "ANY"
  // or "IDLE") and, with a job id, takes its lock; within a pass it takes
  // the pass's counts. The out-arguments are cleared when no CPU is free.
  bool findFreeCpu(const QString& jobId, const QString& request, QString& cpuName, QString& command,
                   int& timeout);
  // Whether findFreeCpu could find a place: by the pass's counts within a
  // pass (the first question counts them), else by those of the last read
  // and this process's locks since.
  bool hasFreeCpu(const QString& request);
  // Why the last lock could not be created (findFreeCpu then found no
  // CPU), once per reason until a lock is created again; else empty.
  QString takeLockFailure();
  void releaseLock(const QString& jobId, const QString& cpuName);
  // Sum of the limits of all rows the request matches; -1 when none does.
  int capacity(const QString& request) const;
  bool isPcfSuspended(const QString& pcfName) const;
  // Removes every file of the lock directory; gives back the names of
  // those that could not be removed.
  QStringList removeAllLocks();
  // The reset of the menu and of the window-less form: removes every lock
  // and gives the message that says how it went; true when none stayed.
  bool reset(QString& message);
  // A failed script counts as any other in the CPU figures.
  void addStatistics(const t_scriptFigures& script, const QString& label);
  QString statistics() const;
  // Notes on the CPUs the request could take whose every lock names a
  // process of this host that no longer exists (left by a run that was
  // killed): each CPU once in the life of this object. A process is this
  // host's when its host note in the lock directory names this host.
  QStringList takeDeadLockNotes(const QString& request);

  // Within a pass: the locks it takes are made; the pick guard goes (the
  // clients start without it). The pass keeps its counts: without the
  // guard other processes can only have taken more places, so a request
  // they find full is answered without the guard; one they find free is
  // counted again under a guard taken anew before a place is taken.
  void releasePassGuard();
  // Within a pass: another live process holds the pick guard, so this
  // pass can take no CPU. The pass never waits for it: its caller tries
  // again later.
  bool passFindsGuardHeld() const { return m_passGuardHeld; }
  // The pick guard's file, and who holds it as its content says ("process
  // <id> on <host>"); empty when that cannot be read.
  QString pickGuardPath() const;
  QString pickGuardHolder() const;

  // How long findFreeCpu waits for another process to finish its pick
  // outside a pass (a pass does not wait); a guard older than two seconds
  // is broken within that time.
  static inline int pickWaitMs = 3000;

 private:
  friend class t_cpuPass;
  bool pickAndLock(const QString& jobId, const QString& request, QString& cpuName, QString& command,
                   int& timeout);
  t_cpu* choose(const QString& request) const;
  bool readRows(bool countLocks);
  // Takes the pick guard, breaking a stale one, waiting up to waitMs;
  // false while another process is still picking.
  bool takePickGuard(t_cpuPickGuard& pick, int waitMs);
  // Within a pass: lists the locks under the guard once; false when no
  // CPU can be taken in this pass (no rows, or another process picks).
  bool countForPass();
  // The lock names the pass knows of, kept with its own locks.
  void passLockTaken(const QString& cpuName, const QString& jobId);
  void passLockGone(const QString& cpuName, const QString& jobId);
  void showReadMessages(const QStringList& messages);
  // The rows' lock counts from one listing of the lock directory.
  void recountLocks();
  // The lock files whose process lives on this host, by name, sorted.
  QStringList liveLocksOfThisHost() const;
  // The hidden note of the host of a process of this id.
  QString hostNotePath(const QString& pid) const;
  void noteHost();
  // The lock directory held open was removed: one made at its name since,
  // judged as when the file was opened, takes its place.
  bool lockDirRemade();

  // The messages of the previous read, so that a file that stays wrong is
  // not reported again at every read.
  QStringList m_lastMessages;
  // The bytes `inpFile` was parsed from; null when they are not known for
  // sure (the file changed during the parse, or the read is remote).
  QByteArray m_parsedBytes;
  // The time stamp of a stale pick guard that could not be broken.
  QDateTime m_stuckGuard;
  QStringList m_deadLocksNoted;  // CPU names
  bool m_hostNoted = false;      // this process's host note written or found
  QString m_lockFailure;         // empty while locks can be created
  bool m_lockFailureTaken = false;

  int m_passDepth = 0;        // passes begun and not ended
  bool m_passCounted = false;  // the pass has listed the locks (or tried)
  bool m_passGuardGone = false;  // ... and given the guard up since
  bool m_passBlocked = false;  // the pass can take no CPU
  bool m_passGuardHeld = false;  // ... as another process holds the guard
  std::unique_ptr<t_cpuPickGuard> m_passGuard;
  // The lock directory as judged when the file was opened, held for every
  // open in it from then on, so that its name is not looked up again; -1
  // remotely or without one.
  int m_lockDirFd = -1;
  QStringList m_passLockNames;  // the lock directory as the pass knows it
  QList<t_cpuPass*> m_passScopes;  // open on this file: told when it goes
};

// One scheduling pass over a CPU file: begun when made, ended when left,
// also on the way out of an early return. A file that goes within the pass
// (one that the session the pass ends owned) ends it with itself.
class t_cpuPass {
 public:
  // No file: nothing to begin or end.
  explicit t_cpuPass(t_cpufile* file);
  ~t_cpuPass();
  t_cpuPass(const t_cpuPass&) = delete;
  t_cpuPass& operator=(const t_cpuPass&) = delete;

  t_cpufile* file() const { return m_file; }

 private:
  friend class t_cpufile;
  t_cpufile* m_file = nullptr;  // not owned; null once it has gone
};

#endif
