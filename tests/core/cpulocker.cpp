// A child process for the CPU file tests: takes and releases CPU places on
// a CPU file next to other processes, and reports what it saw.
//   cpulocker once MENU CPUFILE REQUEST    take once, print the CPU or "none"
//   cpulocker twice MENU CPUFILE REQUEST   take and release twice, printing
//                                          the CPU, or "none" and why
//   cpulocker hold MENU CPUFILE REQUEST    take, print it, release after a line
//   cpulocker notes MENU CPUFILE REQUEST   take once, print the CPU or "none"
//                                          and then the notes on dead locks
//   cpulocker race MENU CPUFILE REQUEST N [passes]
//                                          take one, then after a line N rounds
//                                          of taking and releasing, each round
//                                          a scheduling pass with "passes"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <deque>
#include <iostream>
#include <string>

#include "core/cpufile.h"
#include "core/fileaccess/r_dir.h"
#include "core/initmenu.h"

namespace {

void say(const QString& line) {
  std::cout << line.toLatin1().constData() << '\n';
  std::cout.flush();
}

void waitForLine() {
  std::string line;
  std::getline(std::cin, line);
}

struct t_held {
  QString job;
  QString cpu;
};

// Locks of one CPU in the directory, counted here independently of the
// CPU file; `others` is set when one of them belongs to another process.
int locksOf(const QString& dir, const QString& cpu, bool& others) {
  const QRegularExpression form(QStringLiteral("\\A") + QRegularExpression::escape(cpu) +
                                    QStringLiteral("\\.(\\d+)_"),
                                QRegularExpression::CaseInsensitiveOption);
  const QString self = QString::number(g_initmenu.processId);
  int n = 0;
  for (const QString& f : QDir(dir).entryList(QDir::Files)) {
    const QRegularExpressionMatch m = form.match(f);
    if (!m.hasMatch()) continue;
    ++n;
    if (m.captured(1) != self) others = true;
  }
  return n;
}

int limitOf(const t_cpufile& file, const QString& cpu) {
  for (const t_cpu* c : file.cpus) {
    if (c->name == cpu) return c->maxJobs;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 5) return 2;
  const QString mode = args.at(1);
  if (g_initmenu.init(args.at(2)) != 0) return 2;
  t_cpufile file(args.at(3));
  if (!file.valid) return 2;
  const QString request = args.at(4);
  QString cpu, command;
  int timeout = 0;

  if (mode == QLatin1String("once")) {
    const bool ok = file.findFreeCpu(QStringLiteral("CHILD"), request, cpu, command, timeout);
    say(ok ? QStringLiteral("taken ") + cpu : QStringLiteral("none"));
    if (ok) file.releaseLock(QStringLiteral("CHILD"), cpu);
    return 0;
  }
  if (mode == QLatin1String("notes")) {
    const bool ok = file.findFreeCpu(QStringLiteral("CHILD"), request, cpu, command, timeout);
    say(ok ? QStringLiteral("taken ") + cpu : QStringLiteral("none"));
    if (ok) {
      file.releaseLock(QStringLiteral("CHILD"), cpu);
      return 0;
    }
    for (const QString& note : file.takeDeadLockNotes(request))
      say(QStringLiteral("note: ") + note);
    return 0;
  }
  if (mode == QLatin1String("twice")) {
    for (int i = 0; i < 2; ++i) {
      if (file.findFreeCpu(QStringLiteral("CHILD"), request, cpu, command, timeout)) {
        say(QStringLiteral("taken ") + cpu);
        file.releaseLock(QStringLiteral("CHILD"), cpu);
        continue;
      }
      const QString why = file.takeLockFailure();
      say(why.isEmpty() ? QStringLiteral("none") : QStringLiteral("none: ") + why);
    }
    return 0;
  }
  if (mode == QLatin1String("hold")) {
    if (!file.findFreeCpu(QStringLiteral("CHILD"), request, cpu, command, timeout)) {
      say(QStringLiteral("none"));
      return 1;
    }
    say(QStringLiteral("taken ") + cpu);
    waitForLine();
    file.releaseLock(QStringLiteral("CHILD"), cpu);
    return 0;
  }
  if (mode != QLatin1String("race") || args.size() < 6) return 2;

  // First one place, held until every process holds one; then the rounds.
  const int rounds = args.at(5).toInt();
  const bool passes = args.value(6) == QLatin1String("passes");
  std::deque<t_held> held;
  int taken = 0;
  if (file.findFreeCpu(QStringLiteral("FIRST"), request, cpu, command, timeout)) {
    held.push_back({QStringLiteral("FIRST"), cpu});
    ++taken;
    say(QStringLiteral("holding ") + cpu);
  } else {
    say(QStringLiteral("none"));
  }
  waitForLine();
  int over = 0;
  int sawOthers = 0;
  for (int i = 0; i < rounds; ++i) {
    const QString job = QStringLiteral("JOB_%1").arg(i);
    if (passes) file.beginPass();
    const bool ok = (!passes || file.hasFreeCpu(request)) && file.findFreeCpu(job, request, cpu, command, timeout);
    if (ok) {
      held.push_back({job, cpu});
      ++taken;
      bool others = false;
      if (locksOf(file.lockDir->path(), cpu, others) > limitOf(file, cpu)) ++over;
      if (others) ++sawOthers;
    }
    // Up to two places at once, so that the processes want more than
    // there is.
    if (!held.empty() && (held.size() >= 2 || !ok)) {
      file.releaseLock(held.front().job, held.front().cpu);
      held.pop_front();
    }
    if (passes) file.endPass();
  }
  for (const t_held& h : held) file.releaseLock(h.job, h.cpu);
  say(QStringLiteral("taken %1 over %2 others %3").arg(taken).arg(over).arg(sawOthers));
  return 0;
}
