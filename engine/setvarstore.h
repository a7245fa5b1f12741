#ifndef MENU_ENGINE_SETVARSTORE_H
#define MENU_ENGINE_SETVARSTORE_H

// The SETVAR rows of script clients: their pairs stored in the session's
// table within the session's byte budget, and the refused names reported
// a few a minute. Not for the dialogue that carries the rows, nor for what
// a failed store means for the script (the script's).

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class QTimer;

namespace setvarstore {

// What storing one row did: the refused names (letters, digits and _ only)
// in their order, and, when a pair passed the limits, the failure's text;
// the pairs before it are stored.
struct t_outcome {
  QStringList refusedNames;
  QString failure;  // empty when every pair was stored or refused
};

// Stores the pairs of one SETVAR row in the session's table: a value of at
// most maxValueBytes, the session's names and values (refused ones too)
// at most maxSessionBytes.
t_outcome store(const QString& session, const QString& row, qsizetype maxValueBytes,
                qsizetype maxSessionBytes);

}  // namespace setvarstore

// One script's refused SETVAR names: a few lines a minute by the run's
// clock, then one line counting the rest at the end of the minute. A client
// may send refused names without end: the log must not grow with them.
class t_setvarRefusals {
 public:
  using t_writer = std::function<void(const QString&)>;
  // The timer that reports the left out becomes a child of timerParent.
  t_setvarRefusals(QObject* timerParent, t_writer write);
  t_setvarRefusals(const t_setvarRefusals&) = delete;
  t_setvarRefusals& operator=(const t_setvarRefusals&) = delete;

  void refused(const QString& name, int perMinute);
  // The names left out so far, in one line.
  void reportLeftOut();

 private:
  QObject* m_timerParent = nullptr;
  t_writer m_write;
  QDateTime m_start;  // by the run's clock; invalid before the first
  int m_written = 0;
  int m_leftOut = 0;
  QTimer* m_end = nullptr;  // child of the timer parent: reports the left out
};

#endif
