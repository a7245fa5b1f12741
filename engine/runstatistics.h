#ifndef MENU_ENGINE_RUNSTATISTICS_H
#define MENU_ENGINE_RUNSTATISTICS_H

// The statistics report a processing run writes into its log when it ends:
// the sessions finished and failed with the run's time, one block per
// session, the summary over the sessions, one line per PID of the process
// control file and the CPU table. Text from figures only; collecting the
// figures and writing the text are the run's.

#include <QList>
#include <QMap>
#include <QString>

class t_cpufile;
class t_session;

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

// What the report is made of.
struct t_runFigures {
  int finished = 0;                  // sessions that ended well
  int failed = 0;                    // sessions that ended in error
  qint64 seconds = 0;                // the run's time
  QList<const t_session*> sessions;  // in the run's order
  QString pcfFile;                   // as the run input file names it
  QMap<QString, t_pidstat> pids;
  const t_cpufile* cpuFile = nullptr;  // none in super mode
};

namespace runstatistics {

// The whole report, the rule above it left to the caller.
QString report(const t_runFigures& run);
// Total, mean, standard deviation, maximum and minimum over the sessions;
// empty for fewer than two.
QString sessionSummary(const QList<const t_session*>& sessions);
// The PID table under its heading, in the order of the PIDs.
QString pidTable(const QString& pcfFile, const QMap<QString, t_pidstat>& pids);

}  // namespace runstatistics

#endif
