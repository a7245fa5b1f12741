#ifndef MENU_ENGINE_SERVER_H
#define MENU_ENGINE_SERVER_H

// The session server: one listening socket per session of a run, its
// server variables, its scripts and the scheduling passes over them. Its
// connection intake hands the clients' connections to their scripts; its
// scheduler says which scripts wait for which; its pass starts them (CPUs,
// singletons, skips). The server handles their ends, parallel copies,
// statistics and the session's life: its start in serverstart.cpp, script
// ends in serverends.cpp. The scripts only run and report.

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

#include <QObject>

#include "engine/scheduler.h"
#include "engine/serverpass.h"

class QTcpServer;
class QTcpSocket;
class QTimer;
class t_connectionIntake;
class t_cpufile;
class t_pcffile;
class t_script;
class t_session;
class t_startLooks;
class t_vxm;
class t_vxminp;
class t_vxmlog;

// How a session runs within its run: what the server's constructor is told
// besides its parts.
struct t_sessionOptions {
  bool superMode = false;     // one server for all sessions (SUPERVXM)
  bool firstSession = false;  // the run's first session
  int sessionCount = 1;       // sessions of the run
  bool parallel = false;      // beside the others (RADIO_P, within MAXSESS)
  bool reprMode = false;      // reprocessing mode (REPR_MODE)
};

class t_server : public QObject {
  Q_OBJECT
 public:
  enum Status { New = 0, Running = 1, Done = 2, Error = 3 };
  // What init() found: the session is prepared, or it has ended already.
  enum InitResult { Prepared = 0, NotPrepared = 1 };

  t_server(t_vxm* vxm, const QString& inputFileName, t_cpufile* cpuFile, t_session* session,
           t_vxmlog* log, const t_sessionOptions& options);
  ~t_server() override;

  // The listening socket: held as a member, not inherited from.
  QTcpServer* listener = nullptr;  // child of the server
  t_vxm* vxm = nullptr;            // not owned
  std::unique_ptr<t_vxminp> inputFile;
  std::unique_ptr<t_pcffile> pcf;
  t_cpufile* cpuFile = nullptr;  // not owned: the run's, or super mode's own below
  QList<t_script*> scripts;      // children of the server, in list order; see removeScript
  t_vxmlog* log = nullptr;       // not owned
  t_session* session = nullptr;  // not owned
  QMap<QString, QString> variables;
  Status status = New;
  // Between two looks at the CPU file while scripts wait (CPUUPDRATE).
  static constexpr std::chrono::milliseconds kDefaultPollInterval{300000};
  std::chrono::milliseconds pollInterval = kDefaultPollInterval;
  // How the session runs within its run, as the constructor was told.
  const t_sessionOptions options;
  bool superMode() const { return options.superMode; }
  bool firstSession() const { return options.firstSession; }
  int sessionCount() const { return options.sessionCount; }
  bool parallel() const { return options.parallel; }
  bool reprMode() const { return options.reprMode; }
  int finishedOthers = 0;
  bool debug = false;
  QTimer* pollTimer = nullptr;  // child of the server

  int port() const;

  InitResult init();
  void initVariables();
  void setTimeVariables();
  void run();
  int findScript(const QString& pid, const QString& subPid) const;
  int findScriptOfLine(const QString& line);
  void removeOldFiles(const QString& taskId, const QString& year, const QString& session,
                      const QString& prtDir, const QString& logDir, const QString& prtExt,
                      const QString& logExt);
  void finishSession(Status status, bool logIt);
  // Counts an ended script in the session's, the run's and the CPU file's
  // statistics (a client lost without a finish line counts as failed).
  void addScriptStatistics(t_script* script, bool failed);
  QString pcfName(bool dropExtension) const;
  // Within a pass: whether the script at the index may start now (it is
  // startable and its predecessors are done, through skipped ones). The
  // pass asks it of every script that is no follower copy.
  bool canStartScript(int index);
  // A script of this server has changed its state from oldState: it and
  // the scripts parked on it come back to the ready queue.
  void scriptStateChanged(const t_script* script, t_script::State oldState);
  // A script of this server asks for another CPU (or its PID or SUB_PID
  // changed): a script held under its request is looked at again.
  void scriptRequestChanged(const t_script* script);
  void expandParallel(const QString& slavePid, const QString& line);
  // A script that ended without a finish line (lost client, launch
  // timeout): a first-session singleton's end is relayed as a failure.
  void relayFailedSingleton(const t_script* script);
  // A later session's server: the first session has ended. A singleton at
  // the first position that still waits for its end can never run there
  // any more: it ends as failed, and the session with it.
  void firstSessionEnded();
  // The CPUs of the request (the CPU file's capacity): -1 when there is no
  // such CPU or no CPU file.
  int cpuCapacity(const QString& request) const;
  // A script of this server gives up the lock of its job on the CPU.
  void releaseCpuLock(const QString& jobId, const QString& cpu);
  // A script of this server gave back a CPU: the other sessions of the run
  // that wait for one look again now, not at their next poll (which stays
  // for CPUs that other processes give back).
  void cpuReleased();

  // SVXM_OPTIONS of super mode: one part per session of the run.
  static QString superSessions(const QString& inputName, const QString& year,
                               const QString& sessionId, int n, int step, const QString& table);

  // The session has ended and serverFinished was emitted.
  bool hasEnded() const { return m_phase == t_phase::Ended; }
  // No script runs, and a singleton waits for the other sessions' end.
  bool waitsForOtherSessions() const { return m_waitsForOthers; }

  // Text of the first line of a connection, at most this many bytes.
  static inline qint64 maxFirstLineLength = 4096;
  // Milliseconds a new connection may take for its first line.
  static inline int firstLineWaitMs = 30000;
  // Milliseconds the clients of an ended session get to exit after their
  // finish line before they are stopped.
  static inline int clientExitGraceMs = 10000;
  // Parallel copies one finish line may ask for (SUB_PID has three digits).
  static inline int maxParallelCopies = 999;
  // Messages of one kind that connections can repeat without end (a first
  // line that names no script, none in time) written per minute of the
  // run's clock; the rest are counted in one line.
  static inline int peerMessagesPerMinute = 5;
  // Characters of a client's line that a message echoes.
  static inline int peerEchoLength = 100;
  // A wait for the CPU file's pick guard (another process picks) longer
  // than this many milliseconds is logged, once a wait.
  static inline int pickGuardWaitLogMs = 3000;
  // Between two tries for the pick guard while another process holds it.
  static constexpr std::chrono::milliseconds kPickGuardRetry{100};

 Q_SIGNALS:
  void serverFinished(const t_session* session);
  void singletonFinished(QString line);
  void waitingForOtherSessions();

 public Q_SLOTS:
  void slotScriptFinished(QString line);
  void slotStartTail();
  void slotStartScripts();

 protected:
  // A new connection of the listener: waits for its first line.
  void incomingConnection(QTcpSocket* socket);
  // For tests that set the server up by hand: no input file is read and
  // nothing listens until listenOn is called.
  struct t_bareSetup {};
  t_server(t_bareSetup, t_cpufile* cpuFile, t_session* session, t_vxmlog* log,
           const t_sessionOptions& options);
  // Listens where the clients are told to connect (VXM_SERVER_HOST).
  bool listenOn(const QString& host);
  // Checks every script and starts the first pass; the looks of the
  // session's start, or new ones.
  void checkAndStart(t_startLooks* looks = nullptr);
  // Adds a script with its signals wired.
  t_script* addScript(const QMap<QString, QString>& scriptVariables, bool ownCampaign);

 private:
  friend class t_connectionIntake;
  friend class t_serverPass;

  // Where the session stands: its scripts run; it is to end once those
  // that run have ended; its clients are leaving; it has ended.
  enum class t_phase { Open, Ending, TearingDown, Ended };
  // Connections are taken and passes run until the session tears down.
  bool takesConnections() const { return m_phase < t_phase::TearingDown; }

  // Only a script launched here and not yet connected takes a connection.
  t_script* scriptAwaitingConnection(const QString& pid, const QString& subPid);
  // The campaign variables of the session: reprocessing mode's own, made
  // here, or the run's.
  void initCampaignVariables();
  // The rows of the process control file as scripts; false when one failed
  // (the session has ended then).
  bool addScriptRows(t_startLooks& looks);
  // The process control file converted into its scratch panel file; false
  // when that failed (the session has ended then).
  bool convertPcf();
  // Messages caught while the session starts, as its errors.
  void reportProblems(const QStringList& problems);
  // SCRIPT_START and SCRIPT_SKIP of the run input file.
  void applyStartAndSkip(const QString& startPid);
  // A script has ended with this finish line (from its client, relayed
  // from the first session, or made up for a failure). Its steps follow.
  void scriptEnded(t_script* script, const QString& line);
  // Its STATUS failed it, unless it goes on after errors (continued).
  static bool endFailed(const t_script* script, const QString& line, bool& continued);
  // A singleton's end, relayed to the later sessions; a failed one ends
  // every script that does not run.
  void endSingleton(const QString& line, bool failed);
  // The line that says how the script ended; false when the session ends.
  bool logEnd(const t_script* script, bool failed, bool continued);
  // A GOTO of its protocol lines: the scripts between are skipped, or
  // those back to the target run again. False when the session ends.
  bool jumpAfter(const t_script* script, int index, const QString& line);
  // A parallel copy's end: the first copy is the script again, a later one
  // leaves the list.
  void retireParallelCopy(t_script* script);
  // The finish line of a script that failed without sending one.
  static QString failedFinishLine(const t_script* script);
  void removeScript(int index);
  // The finish line and the loss of a client, of the script that sent it.
  void scriptFinishedBy(t_script* script, const QString& line);
  void clientLostBy(t_script* script);
  // A running script whose client is gone or failed: failed, its CPU
  // freed, the session ending as failed; the text (if any) is logged.
  void endLostScript(t_script* script, const QString& text);
  void slotClientProcessEnded();
  // Scripts that still run end first: true once none does.
  bool noScriptRuns() const;
  // The session tears down: the end is logged, connections are closed and
  // the clients are given their time to leave.
  void tearDown(bool logIt);
  void completeEnd();
  // The input file, the process control file's copy (removed) and super
  // mode's CPU file go: at the session's end or with the server.
  void closeSessionFiles();
  // The listener, the poll timer and the CPU peers, for both constructors.
  void setUp();
  void schedulePass();
  // One pass under one read of the CPU file; false when the CPU file
  // holds the session back (suspended). `ended`: the pass ended it.
  bool passOverCpuFile(bool& ended);
  // Sessions of the run share its CPU file: they wake each other.
  void joinCpuPeers();
  void wakeForCpu();
  void updateWaitsForOthers();
  // After a pass: while another process holds the pick guard, the next
  // pass comes soon, and a long wait is logged once as what it is.
  void followPickGuardWait();
  // Scripts that wait for each other, each reported; their number.
  int checkCycles();
  void finishCampaign();

  QList<t_script*> m_retired;  // children: removed, their client still leaving
  bool m_createdCampaign = false;
  // What may start, in which order: asked by every pass.
  t_scheduler m_scheduler{scripts};
  t_serverPass m_pass{*this};
  t_connectionIntake* m_intake = nullptr;   // child of the server
  std::unique_ptr<t_cpufile> m_ownCpuFile;  // super mode reads a CPU file of its own
  t_phase m_phase = t_phase::Open;
  Status m_endStatus = Done;
  bool m_inPass = false;
  bool m_waitsForOthers = false;
  bool m_firstSessionEnded = false;
  bool m_wakeQueued = false;
  bool m_passAgain = false;
  QTimer* m_graceTimer = nullptr;  // child of the server
  QTimer* m_guardTimer = nullptr;  // child of the server: the next try for the guard
  QElapsedTimer m_guardWait;       // since the first pass that found the guard held
  bool m_guardWaitLogged = false;
  QString m_pcfFileName;
};

#endif
