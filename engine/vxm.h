#ifndef MENU_ENGINE_VXM_H
#define MENU_ENGINE_VXM_H

// One processing run: reads its run input file, builds its sessions, starts
// one session server per session (one after another, in parallel, or one
// for all), follows them to the end and writes the statistics. How a
// session's scripts run is the servers'.

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "engine/runserver.h"
#include "engine/runstatistics.h"

class QTimer;
class r_file;
class t_cpufile;
class t_script;
class t_session;
class t_vxminp;
class t_vxmlog;
struct t_scriptFigures;

// What the run's statistics take of one script that ended.
struct t_scriptResult {
  QString pid;
  QString subPid;
  QString script;     // SCRIPT
  QString optDir;     // OPT_DIR
  double elapsed = 0;  // launch to end
  double timePgm = 0;     // TIME_PGM
  double timeScript = 0;  // TIME_SCRIPT
  int rerunCount = 0;
};

class t_vxm : public QObject {
  Q_OBJECT
 public:
  // Builds and starts the run. The parent is handed to the log's view.
  t_vxm(QObject* parent, const QString& inputFile);
  ~t_vxm() override;

  // How the sessions run: one after another, side by side (up to
  // MAXSESS at once), or all in one server.
  enum Mode { OneAfterAnother = 0, Parallel = 1, Super = 2 };

  QList<t_session*> sessions;  // in offset order, held in m_sessionStore
  QList<t_runServer*> servers;  // children of the run, one per running session
  std::unique_ptr<t_vxmlog> log;
  QString inputCopy;
  QString newcampCopy;
  Mode mode = OneAfterAnother;
  int maxSessions = 0;
  int errorLimit = 0;
  std::unique_ptr<t_cpufile> cpuFile;  // none in super mode
  QElapsedTimer startTime;
  std::unique_ptr<r_file> statusFile;  // none without a status key
  QTimer* statusTimer = nullptr;  // child
  QString pcfName;
  QString pcfFile;
  bool reprMode = false;
  QMap<QString, t_pidstat> pidStats;
  bool timeExpired = false;
  int maxTime = 0;
  double accumulatedTime = 0;

  // Whether the run has ended (also during its construction, before any
  // event loop runs) and the code the process then exits with.
  bool hasEnded() const { return m_ended; }
  int exitCode() const { return m_exitCode; }

  // Ends the run at once, as deleting a run that still goes on does: every
  // client stopped, its CPU lock released, the scratch copies removed.
  // Nothing is written; deleting the run afterwards releases only what is
  // left. The status window's Kill stops the run first (see stop).
  void kill();
  // Deletes every server now, the retired ones too.
  void deleteServers();
  // The run shows a status window, which stays after the run's end.
  bool hasStatusWindow() const { return m_hasView; }

  void scheduleSessions();
  void startSession(int index);
  int serverIndex(const t_session* session) const;
  void finish();
  // Ends a run that is still going on at once, in order: the servers go
  // (their clients stopped, their CPU locks given back), running sessions
  // end as failed with a line naming the reason, then the statistics, the
  // last status and the scratch copies as at a normal end.
  void stop(const QString& reason);
  void writeStatusHeader();
  void writeStatistics(int finished, int failed);
  QString sessionStatistics() const;
  QString pidStatistics() const;
  void addScriptStatistics(const t_scriptResult& script, bool failed, const QString& label);
  void addScriptStatistics(const t_script* script, bool failed, const QString& label);

  // Where servers come from; the engine's session server by default.
  static void setServerFactory(t_serverFactory factory);
  static t_serverFactory defaultServerFactory();

 public Q_SLOTS:
  void slotServerFinished(const t_session* session);
  void slotWriteStatus();

 private:
  void construct(const QString& inputFile);
  // The steps of the construction. The mode and its limits; the number of
  // sessions to build (1 in super mode, negative to count backwards).
  int readMode(const t_vxminp& input);
  // The sessions at their offsets, every MODULO_SESS.
  void buildSessions(const t_vxminp& input, int n);
  void openLogAndStatus(const t_vxminp& input);
  // The session's server from the factory; null when it failed (said).
  t_runServer* makeServer(int index);
  void endDuringConstruction(int code);
  // The end of a run, also of one that ends while it is built, and the
  // last step of its deletion: servers retired (deleted later), sessions
  // kept for them, log, CPU file and status file gone.
  void releaseRunParts();
  void removeScratchCopies();
  // The first session's server learns of a session that ended or will
  // never run, once per session.
  void tellFirstServer(const t_session* session);
  // The server whose session is the run's first; null when it has none.
  t_runServer* firstSessionServer() const;
  // The first session has ended (or will never run): the later servers,
  // and those that start later, hear it once.
  void firstSessionOver();
  // The sessions by state.
  struct t_sessionCounts {
    int waiting = 0;
    int running = 0;
    int finished = 0;
    int failed = 0;
  };
  t_sessionCounts countSessions() const;
  // Running sessions that count against MAXSESS.
  int occupyingCount() const;
  // The statistics and the run's end: no session waits or runs any more,
  // the error limit is passed with none running, or the run is stopped.
  void endWithStatistics(const t_sessionCounts& counts);
  // The steps of a scheduling pass. Past the error limit the waiting
  // sessions will never run: the first session's singletons must not wait
  // for them. False when the run ended meanwhile.
  bool tellFirstOfWaitingSessions();
  // Starts waiting sessions in list order while the mode and the limits
  // let them; a session that ends while it starts asks for another pass.
  void startWaitingSessions();
  bool roomForAnotherSession() const;
  // A session missing from the session table, or at an offset outside it,
  // would run with another session's ids or blank dates: it fails instead.
  bool sessionUsable(int index);

  // The status lines of one running session's PIDs, kept from the last
  // status: a line is formatted again only when its entries changed.
  struct t_statusLines {
    QList<t_scriptStatus> scripts;  // as last shown
    QList<int> firsts;              // index of each PID's first script
    QList<int> copies;              // its parallel copies
    QStringList lines;
    QString text;  // the lines joined
  };
  const QString& statusLines(t_statusLines& cache, const QList<t_scriptStatus>& scripts);

  // Whole seconds since the run began, by the log's clock.
  qint64 runSeconds() const;
  // The sessions as the reports read them.
  QList<const t_session*> constSessions() const;

  QDateTime m_started;  // by the log's clock
  bool m_statusFailed = false;  // the last status write failed and was reported
  QList<t_statusLines> m_statusLines;  // by session index
  bool m_hasView = false;  // the log has a status window
  bool m_ended = false;
  bool m_finishing = false;
  bool m_constructing = false;
  int m_exitCode = 0;
  bool m_scheduling = false;
  bool m_rescheduled = false;
  QList<int> m_offsets;  // of the sessions, in their order
  QHash<const t_runServer*, const t_session*> m_serverSession;
  QSet<const t_session*> m_toldFirst;
  // The first session's relayed singleton ends, for parallel sessions that
  // start after them; and whether that session is over.
  QStringList m_singletonLines;
  bool m_firstOver = false;
  // Servers taken off the list whose deferred deletion may not have run.
  QList<QPointer<t_runServer>> m_retired;
  // Every session the run made, until it goes: servers that await their
  // deferred deletion still point at theirs after the run's end.
  std::vector<std::unique_ptr<t_session>> m_sessionStore;
};

#endif
