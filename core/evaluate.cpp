// Evaluation of an input file before it is saved or run: every keyword is
// brought up to date, and the output and error file names are settled.

#include <QSet>

#include <cerrno>

#include "core/fileaccess/lockfile.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/utils.h"

namespace {

QString firstValue(const t_keyword* k) {
  return (k && !k->values.isEmpty()) ? k->values.first() : QString();
}

// Restores the evaluating flag however the evaluation ends.
class t_evaluatingScope {
 public:
  t_evaluatingScope() : m_was(g_initmenu.evaluating) { g_initmenu.evaluating = true; }
  ~t_evaluatingScope() { g_initmenu.evaluating = m_was; }
  bool nested() const { return m_was; }

 private:
  bool m_was;
};

}  // namespace

void t_inpfile::evaluate(bool advance) {
  t_evaluatingScope scope;
  // The values and the input of each keyword before the evaluation: a
  // failure puts them back for the keywords it has not brought up to date
  // (all but the first `reached`), so those are written as they were.
  QList<QStringList> held;
  held.reserve(2 * m_keywords.size());
  for (const t_keyword* k : m_keywords) held << k->values << k->input;
  qsizetype reached = 0;
  try {
    sysout.clear();
    syserr.clear();
    outputNameFailed = false;

    // Pointed keywords first, each once.
    QSet<QString> handled;
    for (t_keyword* k : m_keywords) {
      const QString p = k->descriptor->pointer();
      if (p.isEmpty() || handled.contains(p)) continue;
      if (k->descriptor->widget() == QLatin1String("selwin")) {
        const QString first = k->firstInput();
        const bool plain = !first.contains(QLatin1Char('*')) && !first.contains(QLatin1Char('?')) &&
                           first.trimmed() != QLatin1String("$first");
        if (plain) continue;
      }
      if (t_keyword* pointed = findKeyword(p)) {
        pointed->update(true, true);
        handled.insert(p);
      }
    }

    const t_keyword* sysodef = findKeyword(QStringLiteral("SYSODEF"));
    const t_keyword* errmrg = findKeyword(QStringLiteral("ERRMRG"));

    for (t_keyword* k : m_keywords) {
      if (!k->descriptor->menuaux() || k->updateIfSave()) k->update(false, true);
      k->resolve();
      if (k->name == QLatin1String("SYSOUT")) {
        const bool typedEmpty = k->firstInput().trimmed().isEmpty();
        if (sysodef) {
          if (firstValue(sysodef) == QLatin1String("1") || typedEmpty)
            k->setValue(outputFileName(advance));
        } else if (typedEmpty) {
          k->setValue(outputFileName(advance));
          k->setInput(QString());
        }
        sysout = firstValue(k);
      } else if (k->name == QLatin1String("SYSERR")) {
        if (errmrg) {
          if (firstValue(errmrg) == QLatin1String("0")) syserr = firstValue(k);
        } else if (!k->values.isEmpty()) {
          syserr = firstValue(k);
        }
      }
      ++reached;
    }
    // The file object may be evaluated again (the engine reuses it): a
    // failure is the last evaluation's only until one succeeds.
    if (state == EvaluationFailed) state = Read;
  } catch (const t_menuauxError& text) {
    state = EvaluationFailed;
    qsizetype i = 0;
    for (t_keyword* k : m_keywords) {
      if (i >= reached) {
        k->values = held.at(2 * i);
        k->input = held.at(2 * i + 1);
        k->restoreReadValues();
      }
      ++i;
    }
    if (scope.nested()) throw;
    showMessage(text);
  }
}

namespace {

int maxJobNumber() {
  const int m = g_initmenu.keyValue(QStringLiteral("MAXJOBNUM")).toInt();
  return qBound(0, m, 999);
}

QString extension(int number, int maxJobs) {
  return maxJobs <= 99 ? QString::asprintf(".L%2.2d", number) : QString::asprintf(".%3.3d", number);
}

}  // namespace

QString t_inpfile::outputFileName(bool advance) {
  const QString program = baseFileName(name, true);
  const QString dirKey = (program == QLatin1String("UPDPAN") || program == QLatin1String("CHNGEN"))
                             ? QStringLiteral("PTH_OUT")
                             : QStringLiteral("DIR_OUT");
  const QString dir = g_initmenu.keyPath(dirKey);
  const QString counterName = expandSystemVariables(dir + program + QStringLiteral(".J"));
  const QString failed = dir + program + QStringLiteral(".XXX");

  if (!lockFile(counterName, counterLockTries, 0.1)) {
    outputNameFailed = true;
    return failed;
  }

  // Our own name in a shared directory: another user's link there is no
  // way into their files or ours.
  r_file counter(counterName);
  counter.setOwnName(true);
  if (!counter.open(QIODevice::ReadWrite)) {
    QString text = QStringLiteral("Cannot Open File ") + counterName;
    if (counter.failure().error == ELOOP) text += QStringLiteral(": ") + counter.failure().text;
    showMessage(text);
    unlockFile(counterName);
    outputNameFailed = true;
    return failed;
  }
  const int maxJobs = maxJobNumber();
  // Read wide and kept in the cycle: a number outside 0..MAXJOBNUM (written
  // by hand, or left by a larger MAXJOBNUM) starts the cycle again at 0, as
  // the number after MAXJOBNUM does.
  qint64 wide = 0;
  if (!counter.data().isEmpty()) counter >> wide;
  const int stored = (wide < 0 || wide > maxJobs) ? 0 : int(wide);
  int number;
  if (advance) {
    number = stored;
  } else {
    number = stored == 0 ? maxJobs : stored - 1;
    if (counter.data().isEmpty()) number = 0;
  }

  // The counter is replaced in one write, so no crash can reset it.
  r_file rewrite(counterName);
  rewrite.setOwnName(true);
  rewrite.open(QIODevice::WriteOnly);
  if (!g_initmenu.findKeyword(QStringLiteral("EDIT_KEYWORD"))) {
    int nextNumber = number + 1;
    if (nextNumber > maxJobs) nextNumber = 0;
    rewrite << QString::asprintf(" %3d     NEXT OUTPUT-FILE EXTENSION\n", nextNumber);
  }
  // A number that could not be moved on is not taken: the next call would
  // hand it out again.
  const bool moved = rewrite.close();
  unlockFile(counterName);
  if (!moved) {
    outputNameFailed = true;
    return failed;
  }
  return dir + program + extension(number, maxJobs);
}
