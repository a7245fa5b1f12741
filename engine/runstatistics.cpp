/*
 * Builds the text report of a run. It opens with the counts of finished and failed sessions and
 * the total time, then each session's own statistics lines. A summary across sessions, the per-PID
 * table of the PCF and, when there is a CPU file, its statistics follow. Columns are fixed-width:
 * the session part is ruled and padded to 151 characters, the PID table to 83.
 */
#include "engine/runstatistics.h"

#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <array>
#include <cmath>

#include "core/cpufile.h"
#include "core/session.h"

namespace {

QString dashes(int n) { return QString(n, QLatin1Char('-')) + QLatin1Char('\n'); }

// Seconds as a time of day: a day or more wraps round.
QString hms(qint64 seconds) {
  // Example: 90061 seconds gives 90061 % 86400 = 3661, shown as "01:01:01".
  return QTime(0, 0).addSecs(int(seconds % 86400)).toString(QStringLiteral("HH:mm:ss"));
}

// Label of a session in the summary: 130640.
QString sessionLabel(const t_session* s) {
  // Two-digit year, day of year and session character, all of the session's first index.
  return s->yearString2(0) + s->doyString(0) + s->sessionChar(0);
}

}  // namespace

namespace runstatistics {

QString report(const t_runFigures& run) {
  QString report =
      QString::asprintf(" Sessions finished: OK: %d    Error: %d              Total Time:   ",
                        run.finished, run.failed) +
      hms(run.seconds) + QLatin1Char('\n');
  report += QStringLiteral("\n\n") + dashes(151);
  report += QStringLiteral(
                "                 Statistics concerning time in sec                Statistics "
                "concerning # of jobs")
                .leftJustified(151) +
            QLatin1Char('\n');
  report +=
      QStringLiteral(
          "Session      VXM     CPU  =  PGM  +  Aux + Delay Queuing      PID  +  SUB   =  OK + "
          "Error   Rerun  Start                 End                   Duration")
          .leftJustified(151) +
      QLatin1Char('\n');
  report += dashes(151);
  // Each session adds its own lines, in list order.
  for (const t_session* s : run.sessions) report += s->statistics();
  report += sessionSummary(run.sessions);
  report += pidTable(run.pcfFile, run.pids);
  if (run.cpuFile) report += run.cpuFile->statistics();
  return report;
}

QString sessionSummary(const QList<const t_session*>& sessions) {
  const int n = int(sessions.size());
  // With fewer than two sessions there is no summary.
  if (n < 2) return QString();
  constexpr int kTimes = 6, kValues = 11;
  // Eleven values in column order: six times (VXM, CPU, PGM, Aux, Delay, Queue) then five counts.
  // VXM is the session's start-to-end seconds, 0 when either is invalid.
  auto valuesOf = [](const t_session* s) {
    const t_sessionStatistics& st = s->statistics_;
    const double vxm =
        (st.start.isValid() && st.end.isValid()) ? double(st.start.secsTo(st.end)) : 0.0;
    return std::array<double, kValues>{vxm,
                                       st.sumCpu,
                                       st.sumPgm,
                                       st.sumAux,
                                       st.sumDelay,
                                       st.sumQueue,
                                       double(st.mainJobs),
                                       double(st.subJobs),
                                       double(st.okJobs),
                                       double(st.errorJobs),
                                       double(st.reruns)};
  };
  std::array<double, kValues> sum{}, max{}, min{};
  std::array<QString, kValues> maxLabel, minLabel;
  QDateTime earliest, latest;
  for (int i = 0; i < n; ++i) {
    const t_session* s = sessions.at(i);
    const auto v = valuesOf(s);
    const QString label = sessionLabel(s);
    for (int k = 0; k < kValues; ++k) {
      sum[k] += v[k];
      // The first session seeds both max and min; the strict comparisons keep the earlier
      // session's label on a tie.
      if (i == 0 || v[k] > max[k]) {
        max[k] = v[k];
        maxLabel[k] = label;
      }
      if (i == 0 || v[k] < min[k]) {
        min[k] = v[k];
        minLabel[k] = label;
      }
    }
    const t_sessionStatistics& st = s->statistics_;
    // Invalid starts and ends are left out of the earliest and latest.
    if (st.start.isValid() && (!earliest.isValid() || st.start < earliest)) earliest = st.start;
    if (st.end.isValid() && (!latest.isValid() || st.end > latest)) latest = st.end;
  }
  auto eleven = [](const char* head, const std::array<double, kValues>& a) {
    return QString::asprintf("%s%7d %7d %7d %7d %7d  %6d   %6d  %6d  %6d  %6d  %6d", head,
                             int(a[0]), int(a[1]), int(a[2]), int(a[3]), int(a[4]), int(a[5]),
                             int(a[6]), int(a[7]), int(a[8]), int(a[9]), int(a[10]));
  };
  auto labels = [](const std::array<QString, kValues>& l) {
    QString t = QStringLiteral("Session   ");
    for (int k = 0; k < kValues; ++k) {
      // Three spaces before the first count column (k == 6), two between the others.
      if (k > 0) t += k == kTimes ? QStringLiteral("   ") : QStringLiteral("  ");
      t += l[k];
    }
    return t + QLatin1Char('\n');
  };
  const QLocale c = QLocale::c();
  // The C locale keeps month names independent of the system's language.
  auto stamp = [&c](const QDateTime& t) {
    return QStringLiteral("  ") + c.toString(t, QStringLiteral("dd-MMM-yyyy hh:mm:ss"));
  };

  // After the sums come the earliest start, the latest end and their span, which is 0 when either
  // is invalid and never negative.
  QString text =
      eleven("Total    ", sum) + stamp(earliest) + stamp(latest) + QStringLiteral("  ") +
      hms((earliest.isValid() && latest.isValid()) ? qMax<qint64>(0, earliest.secsTo(latest)) : 0) +
      QLatin1Char('\n') + dashes(151);
  std::array<double, kValues> mean{};
  for (int k = 0; k < kValues; ++k) {
    // Counts are divided as whole numbers, times as doubles.
    mean[k] = k < kTimes ? sum[k] / n : double(unsigned(sum[k]) / unsigned(n));
  }
  text += eleven("Mean     ", mean) + QLatin1Char('\n');
  // Only the six time columns have a deviation: the root of the mean square about the mean,
  // divided by n.
  std::array<double, kTimes> dev{};
  for (const t_session* s : sessions) {
    const auto v = valuesOf(s);
    for (int k = 0; k < kTimes; ++k) dev[k] += (v[k] - mean[k]) * (v[k] - mean[k]);
  }
  for (double& d : dev) d = std::sqrt(d / n);
  text += QString::asprintf("Std dev  %7d %7d %7d %7d %7d  %6d\n", int(dev[0]), int(dev[1]),
                            int(dev[2]), int(dev[3]), int(dev[4]), int(dev[5])) +
          dashes(151);
  // Max and Min are each followed by a line of the sessions that gave the values.
  text += eleven("Max      ", max) + QLatin1Char('\n') + labels(maxLabel) + dashes(151);
  text += eleven("Min      ", min) + QLatin1Char('\n') + labels(minLabel) + dashes(151);
  return text;
}

QString pidTable(const QString& pcfFile, const QMap<QString, t_pidstat>& pids) {
  QString text = QStringLiteral("\n\nPCF-related VXM statistics:\n===========================\n") +
                 pcfFile + QLatin1Char('\n');
  text += dashes(83);
  text += QStringLiteral(
      "                           Mean time in sec                                        \n");
  text += QStringLiteral(
      "PID  Script    OPT dir     CPU = PGM + Aux  Max CPU  Session  PID_SUB  Rerun  Error\n");
  text += dashes(83);
  // PIDs come in the map's key order.
  for (auto it = pids.constBegin(); it != pids.constEnd(); ++it) {
    const t_pidstat& e = it.value();
    // A PID with count 0 is divided by 1, so its sums show as they are.
    const double count = e.count > 0 ? e.count : 1;
    // Key, script and option directory are padded to 8 but never cut, so longer ones shift the
    // later columns.
    text += it.key().leftJustified(8) + QStringLiteral("  ") + e.script.leftJustified(8) +
            QStringLiteral("  ") + e.optionDirectory.leftJustified(8) +
            QString::asprintf("  %5d %5d %5d  %6d   ", int(e.elapsedSum / count),
                              int(e.programSum / count), int(e.auxiliarySum / count),
                              int(e.maxElapsed)) +
            e.maxSession + QStringLiteral("   ") + e.maxPidSub +
            QString::asprintf("  %5d  %5d\n", e.reruns, e.errors);
  }
  text += dashes(83);
  return text;
}

}  // namespace runstatistics
