#ifndef MENU_ENGINE_RUNSIGNALS_H
#define MENU_ENGINE_RUNSIGNALS_H

// The signals that ask a processing run to stop: SIGTERM (a batch system,
// `timeout`, kill), SIGINT (the terminal's interrupt) and SIGHUP (the
// terminal went away). While an object of this class lives, they no longer
// end the process at once: the handler only writes the signal's number into
// a pipe, and the event loop hears of it through a socket notifier, so the
// stop itself runs as ordinary code. A signal ignored when the object is
// made (nohup, a shell's background job) stays ignored. What stopping means
// is the caller's.
// One object at a time; it restores the earlier handlers when it goes.

#include <QObject>
#include <QString>

class QSocketNotifier;

class t_stopSignals : public QObject {
  Q_OBJECT
 public:
  explicit t_stopSignals(QObject* parent = nullptr);
  ~t_stopSignals() override;
  t_stopSignals(const t_stopSignals&) = delete;
  t_stopSignals& operator=(const t_stopSignals&) = delete;

  // The first stop signal received, 0 while none has come. A signal that
  // came while no event loop ran (the run being built) counts as well.
  int caught();

  // The exit code of a process stopped by this signal: 128 + its number,
  // as a shell reports a process that the signal ended.
  static int exitCode(int signalNumber) { return kSignalExitBase + signalNumber; }
  // "SIGTERM", "SIGINT", "SIGHUP"; the number otherwise.
  static QString name(int signalNumber);

  static constexpr int kSignalExitBase = 128;

 Q_SIGNALS:
  // Once, for the first stop signal; later ones change nothing.
  void stopRequested(int signalNumber);

 private:
  void drain();

  QSocketNotifier* m_notifier = nullptr;  // child
  int m_caught = 0;
  bool m_installed = false;
};

#endif
