#ifndef MENU_CORE_SESSION_H
#define MENU_CORE_SESSION_H

// One session of the session table at a date, moved by an offset: the date
// texts of the time variables, and the run state and statistics a
// processing run keeps. It reads the table from g_initmenu at every query.

#include <QDateTime>
#include <QString>

class t_mjd;

// The figures of one finished script that the statistics sum up.
struct t_scriptFigures {
  QString taskId;    // run variable TASKID
  QString pid;       // PID
  QString subPid;    // SUB_PID, "000" for a main script
  QString cpuName;   // the CPU that ran it
  QString session;   // the session it ran for
  int rerunCount = 0;
  double cpu = 0;    // total time
  double pgm = 0;    // program time
  double aux = 0;    // auxiliary time
  double delay = 0;
  double queue = 0;  // queuing time
};

// Seconds as the statistics reports print them: truncated, held within the
// int range, 0 for no number.
int wholeSeconds(double seconds);

struct t_sessionStatistics {
  QDateTime start;
  QDateTime end;
  QString label;
  double sumCpu = 0, sumPgm = 0, sumAux = 0, sumDelay = 0, sumQueue = 0;
  double maxCpu = 0, maxPgm = 0, maxAux = 0, maxDelay = 0, maxQueue = 0;
  QString maxCpuJob, maxPgmJob, maxAuxJob, maxDelayJob, maxQueueJob;
  int mainJobs = 0;
  int subJobs = 0;
  int okJobs = 0;
  int errorJobs = 0;
  int reruns = 0;
};

class t_session {
 public:
  // Where the session stands in its run; only the run moves it on.
  enum State { Waiting = 0, Running = 1, Finished = 2, Failed = 3 };

  t_session(const QString& year, const QString& sessionId, int offset);

  double mjd = 0;
  State state = Waiting;
  int index = -1;
  bool wildcard = false;
  bool found = false;
  t_sessionStatistics statistics_;

  // False when the session failed: its offset left a fixed table, or its
  // start epoch is no date. Its texts are blanks then.
  bool isValid() const { return index >= 0; }

  QString sessionChar(int offset = 0) const;
  int dateOfOffset(int offset, t_mjd& date) const;

  QString mjdString(int offset = 0) const;
  QString yearString2(int offset = 0) const;
  QString yearString4(int offset = 0) const;
  QString monthString(int offset = 0) const;
  QString dayString(int offset = 0) const;
  QString doySessionString(int offset = 0) const;
  QString doyString(int offset = 0) const;
  QString gpsWeekString(int offset = 0) const;
  QString weekDayString(int offset = 0) const;

  void addScriptStatistics(const t_scriptFigures& script, bool error, QString& label);
  QString statistics() const;

 private:
  double dayShift(int offset) const;
};

#endif
