#ifndef MENU_ENGINE_VXM_H
#define MENU_ENGINE_VXM_H

// One processing run: reads its run input file, builds its sessions, starts
// one session server per session (one after another, in parallel, or one
// for all), follows them to the end and writes the statistics. How a
// session's scripts run is the servers'.

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>

#include "engine/runserver.h"

class QTimer;
class r_file;
class t_cpufile;
class t_script;
class t_session;
class t_vxmlog;
struct t_scriptFigures;

// The figures of one PID of the process control file over the run.
struct t_pidstat {
  QString script;
  QString optionDirectory;
  int count = 0;
  double elapsedSum = 0;
  double programSum = 0;
  double auxiliarySum = 0;
  double maxElapsed = 0;
  QString maxSession;
  QString maxPidSub;
  int reruns = 0;
  int errors = 0;
};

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

  QList<t_session*> sessions;  // owned, offset order
  QList<t_runServer*> servers;  // owned, one per running session
  t_vxmlog* log = nullptr;      // owned
  QString inputCopy;
  QString newcampCopy;
  int mode = 0;  // 0 one after another, 1 parallel, 2 super
  int maxSessions = 0;
  int errorLimit = 0;
  t_cpufile* cpuFile = nullptr;  // owned; none in super mode
  QElapsedTimer startTime;
  r_file* statusFile = nullptr;  // owned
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

  void scheduleSessions();
  void startSession(int index);
  int serverIndex(const t_session* session) const;
  void finish();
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
  void endDuringConstruction(int code);
  void tellFirstServer(int status);
  t_runServer* firstSessionServer() const;

  bool m_ended = false;
  bool m_finishing = false;
  bool m_constructing = false;
  int m_exitCode = 0;
  bool m_scheduling = false;
  bool m_rescheduled = false;
  int m_unstartedTold = 0;  // sessions the first server was told will not run
};

#endif
