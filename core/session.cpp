#include "core/session.h"

#include <QDate>
#include <QLocale>
#include <cmath>
#include <limits>

#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/mjd.h"
#include "core/utils.h"

namespace {

int rowCount() { return int(g_initmenu.sessionIds.size()); }

// Fourth character of a session id; a blank where the id is too short.
QChar idChar(const QString& id) { return id.size() >= 4 ? id.at(3) : QLatin1Char(' '); }

bool isWildcardRow(const QString& id) { return id.startsWith(QLatin1String("???")); }

// What the start epoch of a fixed row gives.
enum class t_epoch { date, tooShort, noDate };

// Year, month and day of a start epoch, the day with a fraction. Words that
// are no numbers, or a month or day no calendar has, are no date: the
// conversion would count them on into some other year. The year is one the
// four-digit texts can show.
t_epoch epochDate(const QString& epoch, t_mjd& date) {
  const QStringList words = splitWords(epoch);
  // Fewer than three words is tooShort, not noDate: the constructor lets such a row stand, and
  // only its date texts come out blank.
  if (words.size() <= 2) return t_epoch::tooShort;
  bool yearOk = false, monthOk = false, dayOk = false;
  const int year = words.at(0).toInt(&yearOk, 10);
  const int month = words.at(1).toInt(&monthOk, 10);
  const double day = words.at(2).toDouble(&dayOk);
  if (!yearOk || !monthOk || !dayOk || !std::isfinite(day)) return t_epoch::noDate;
  // The day is bounded before the cast, so int(day) is defined; the calendar check sees the whole
  // day, so 29.75 is tested as 29.
  if (year < 1 || year > 9999 || day < 1 || day >= 32) return t_epoch::noDate;
  if (!QDate::isValid(year, month, int(day))) return t_epoch::noDate;
  date.setYmd(year, month, day);
  return t_epoch::date;
}

// A row of a wildcard table counted round it: into 0 .. n-1.
qint64 wrapped(qint64 row, int n) {
  // The % keeps the row's sign, so -1 with n 4 gives -1, moved up to 3; n must be above 0.
  const qint64 r = row % n;
  return r < 0 ? r + n : r;
}

}  // namespace

int wholeSeconds(double seconds) {
  // NaN gives 0 and values beyond the int range give its nearest end; the rest are cut toward
  // zero, so -2.7 gives -2.
  if (std::isnan(seconds)) return 0;
  if (seconds >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (seconds <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(seconds);
}

int t_initmenu::readSessionTable() {
  // Both lists are cleared together and filled row by row, so sessionStarts.at(i) is the start of
  // sessionIds.at(i).
  sessionIds.clear();
  sessionStarts.clear();
  QString tableName;
  if (t_keyword* k = findKeyword(QStringLiteral("SESSION_TABLE"))) {
    k->update(true, true);
    tableName = keyValue(QStringLiteral("SESSION_TABLE"));
    if (!tableName.isEmpty()) {
      const t_inpfile table(tableName, -1, true);
      const t_keyword* list = table.findKeyword(QStringLiteral("LIST_OF_SESSIONS"));
      bool wildcardRows = false;
      bool fixedRows = false;
      if (!table.fileName().isEmpty() && list) {
        QStringList fields;
        for (const QString& row : list->values) {
          splitQuoted(row, fields);
          const QString id = fields.value(0);
          // A row without id is no session: an empty table written with a
          // widget still holds one empty row.
          if (id.isEmpty()) continue;
          sessionIds.append(id);
          sessionStarts.append(fields.value(1));
          (isWildcardRow(id) ? wildcardRows : fixedRows) = true;
        }
      }
      // An empty list is no table: the standard one is used instead.
      if (!sessionIds.isEmpty()) {
        // A mixed table is still used; the constructor then treats the whole table as wildcard,
        // because one wildcard row is enough.
        if (wildcardRows && fixedRows) {
          showMessage(QStringLiteral("Mixture of wildcard session definitions and\nfixed sessions in ") +
                      table.fileName());
        }
        return kSessionTableRead;
      }
    }
  }
  // A single wildcard row from SESSION_CHAR with no start epoch; a missing file, a missing
  // LIST_OF_SESSIONS or rows without ids all end here.
  sessionIds.append(QStringLiteral("???") + keyValue(QStringLiteral("SESSION_CHAR")));
  sessionStarts.append(QString());
  if (!tableName.isEmpty()) showMessage(QStringLiteral("Using standard session definition"));
  return kStandardSessionTable;
}

t_session::t_session(const QString& year, const QString& sessionId, int offset) {
  const QStringList& ids = g_initmenu.sessionIds;
  const int n = rowCount();
  for (const QString& id : ids) {
    if (isWildcardRow(id)) {
      wildcard = true;
      break;
    }
  }

  int row = -1;
  for (int i = 0; i < n; ++i) {
    const QString& id = ids.at(i);
    if (id == sessionId || (isWildcardRow(id) && idChar(id) == idChar(sessionId))) {
      row = i;
      break;
    }
  }
  if (row < 0) {
    showMessage(QStringLiteral("Session ") + sessionId + QStringLiteral(" not found in session table"));
    // An unknown id falls back to row 0 with no offset; index is set before sessionChar because
    // sessionChar reads it, and found stays false.
    row = 0;
    offset = 0;
    index = 0;
    g_initmenu.setSessionChar(sessionChar(0));
  } else {
    found = true;
  }

  // Rows and offsets are summed as 64-bit numbers: an offset near the end of
  // the int range must not overflow, nor step round a table one row at a time.
  const qint64 moved = qint64(row) + offset;
  if (wildcard && n > 0) {
    t_mjd date;
    date.setYearDoy(year.toInt(), sessionId.left(3).toInt());
    // Whole turns of the table add days. With two rows, row 1 and offset 3 give moved 4: two days
    // on, at row 0. Row 0 and offset -1 give floor(-0.5): one day back, at row 1.
    mjd = date.mjd() + std::floor(double(moved) / n);
  } else {
    mjd = 0;
  }

  qint64 at = moved;
  if (wildcard && n > 0) at = wrapped(at, n);
  // Only a fixed or empty table can reach this, since wildcard rows wrap; index -1 then blanks
  // every date text.
  if (at < 0 || at >= n) {
    showMessage(QStringLiteral("Session offset out of session table range"));
    index = -1;
    return;
  }
  index = int(at);

  // A fixed session dates from its start epoch: one that is no date makes
  // the session fail, before its texts can reach any file name.
  if (!wildcard && index < g_initmenu.sessionStarts.size()) {
    const QString& epoch = g_initmenu.sessionStarts.at(index);
    t_mjd date;
    if (epochDate(epoch, date) == t_epoch::noDate) {
      showMessage(QStringLiteral("Session ") + ids.at(index) + QStringLiteral(": start epoch \"") + epoch +
                  QStringLiteral("\" in session table is no date"));
      index = -1;
    }
  }
}

double t_session::dayShift(int offset) const {
  const int n = rowCount();
  if (!wildcard || n == 0) return 0;
  // With three rows, index 2 and offset 1 give floor(3/3), one day on; offset -3 gives
  // floor(-1/3), one day back.
  return std::floor(double(qint64(offset) + index) / n);
}

QString t_session::sessionChar(int offset) const {
  const int n = rowCount();
  if (index < 0 || n == 0) return QStringLiteral(" ");
  qint64 c = qint64(index) + offset;
  if (wildcard) c = wrapped(c, n);
  if (c < 0 || c >= n) return QStringLiteral(" ");
  return QString(idChar(g_initmenu.sessionIds.at(c)));
}

int t_session::dateOfOffset(int offset, t_mjd& date) const {
  // 0 means date holds the session's date, 1 that there is none; a failed session gives 1.
  if (index < 0) return 1;
  if (wildcard) {
    date.setMjd(mjd + dayShift(offset));
  } else {
    const qint64 r = qint64(index) + offset;
    if (r < 0 || r >= g_initmenu.sessionStarts.size()) return 1;
    if (epochDate(g_initmenu.sessionStarts.at(r), date) != t_epoch::date) return 1;
  }
  // A wildcard session moved far beyond its day is no date the texts can
  // show.
  return date.isValid() ? 0 : 1;
}

namespace {

struct t_dateParts {
  int year = 0, month = 0, day = 0, doy = 0, week = 0, weekDay = 0, mjd = 0;
};

bool partsOf(const t_session& s, int offset, t_dateParts& p) {
  t_mjd date;
  if (s.dateOfOffset(offset, date) != 0) return false;
  double day = 0;
  date.ymd(p.year, p.month, day);
  p.day = int(day);
  double doy = 0;
  int y = 0;
  date.yearDoy(y, doy);
  p.doy = int(doy);
  double weekDay = 0;
  date.gpsWeek(p.week, weekDay);
  p.weekDay = int(weekDay);
  // dateOfOffset passes only valid dates, whose day number lies in the int range, so this cast is
  // defined; the year from yearDoy is unused.
  p.mjd = int(date.mjd());
  return true;
}

}  // namespace

QString t_session::mjdString(int offset) const {
  t_dateParts p;
  // Zero-padded to five digits, so 123 gives 00123; without a date, blanks of the same width keep
  // columns aligned, as in each text below.
  return partsOf(*this, offset, p) ? QString::asprintf("%5.5d", p.mjd) : QStringLiteral("     ");
}

QString t_session::yearString2(int offset) const {
  t_dateParts p;
  return partsOf(*this, offset, p) ? QString::asprintf("%2.2d", p.year % 100) : QStringLiteral("  ");
}

QString t_session::yearString4(int offset) const {
  t_dateParts p;
  return partsOf(*this, offset, p) ? QString::asprintf("%4.4d", p.year) : QStringLiteral("    ");
}

QString t_session::monthString(int offset) const {
  t_dateParts p;
  return partsOf(*this, offset, p) ? QString::asprintf("%2.2d", p.month) : QStringLiteral("  ");
}

QString t_session::dayString(int offset) const {
  t_dateParts p;
  return partsOf(*this, offset, p) ? QString::asprintf("%2.2d", p.day) : QStringLiteral("  ");
}

QString t_session::doySessionString(int offset) const {
  t_dateParts p;
  // Day 45 of session 1 gives 0451.
  return partsOf(*this, offset, p) ? QString::asprintf("%3.3d", p.doy) + sessionChar(offset)
                                   : QStringLiteral("    ");
}

QString t_session::doyString(int offset) const {
  t_dateParts p;
  return partsOf(*this, offset, p) ? QString::asprintf("%3.3d", p.doy) : QStringLiteral("   ");
}

QString t_session::gpsWeekString(int offset) const {
  t_dateParts p;
  return partsOf(*this, offset, p) ? QString::asprintf("%4.4d", p.week) : QStringLiteral("    ");
}

QString t_session::weekDayString(int offset) const {
  t_dateParts p;
  return partsOf(*this, offset, p) ? QString::asprintf("%d", p.weekDay) : QStringLiteral(" ");
}

void t_session::addScriptStatistics(const t_scriptFigures& script, bool error, QString& label) {
  t_sessionStatistics& st = statistics_;
  // The label is made at the first call, with the session character at offset 0, and kept for
  // later calls.
  if (st.label.isEmpty())
    st.label = script.taskId + yearString2() + doyString() + sessionChar();
  label = st.label;
  const QString job = script.pid + QLatin1Char('_') + script.subPid;
  st.sumCpu += script.cpu;
  st.sumPgm += script.pgm;
  st.sumAux += script.aux;
  st.sumDelay += script.delay;
  st.sumQueue += script.queue;
  // The first value is always taken; later only a larger value replaces it, so on a tie the
  // earlier job stays.
  auto takeMax = [&job](double value, double& max, QString& maxJob) {
    if (maxJob.isEmpty() || value > max) {
      max = value;
      maxJob = job;
    }
  };
  takeMax(script.cpu, st.maxCpu, st.maxCpuJob);
  takeMax(script.pgm, st.maxPgm, st.maxPgmJob);
  takeMax(script.aux, st.maxAux, st.maxAuxJob);
  takeMax(script.delay, st.maxDelay, st.maxDelayJob);
  takeMax(script.queue, st.maxQueue, st.maxQueueJob);
  if (script.subPid == QLatin1String("000"))
    ++st.mainJobs;
  else
    ++st.subJobs;
  if (script.rerunCount > 1) ++st.reruns;
  if (error)
    ++st.errorJobs;
  else
    ++st.okJobs;
}

QString t_session::statistics() const {
  const t_sessionStatistics& st = statistics_;
  const qint64 duration = st.start.secsTo(st.end);
  const QLocale c = QLocale::c();
  // The C locale keeps month abbreviations the same whatever the system language.
  auto stamp = [&c](const QDateTime& t) { return c.toString(t, QStringLiteral("dd-MMM-yyyy hh:mm:ss")); };
  QString text = st.label + QString::asprintf("  %6d  %6d  %6d  %6d  %6d  %6d   %6d  %6d  %6d  %6d  %6d",
                                              wholeSeconds(double(duration)), wholeSeconds(st.sumCpu),
                                              wholeSeconds(st.sumPgm), wholeSeconds(st.sumAux),
                                              wholeSeconds(st.sumDelay), wholeSeconds(st.sumQueue),
                                              st.mainJobs, st.subJobs, st.okJobs, st.errorJobs,
                                              st.reruns);
  text += QStringLiteral("  ") + stamp(st.start) + QStringLiteral("  ") + stamp(st.end);
  // Only the part below a full day shows: 90000 seconds give 01:00:00.
  text += QStringLiteral("  ") + QTime(0, 0).addSecs(int(duration % 86400)).toString(QStringLiteral("HH:mm:ss")) +
          QLatin1Char('\n');
  text += QString::asprintf("Max               %6d  %6d  %6d  %6d  %6d\n", wholeSeconds(st.maxCpu),
                            wholeSeconds(st.maxPgm), wholeSeconds(st.maxAux), wholeSeconds(st.maxDelay),
                            wholeSeconds(st.maxQueue));
  text += QStringLiteral("PID_SUB          ") +
          QStringList{st.maxCpuJob, st.maxPgmJob, st.maxAuxJob, st.maxDelayJob, st.maxQueueJob}.join(QLatin1Char(' ')) +
          QLatin1Char('\n');
  text += QString(151, QLatin1Char('-')) + QLatin1Char('\n');
  return text;
}
