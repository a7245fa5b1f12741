// The first paint of a main window as the X server sees it: the time from
// starting a program until a point inside its window is no longer the black
// of the bare screen (Xvfb -br, no window manager). It compares the menu's
// main window with an empty QMainWindow of the same place and size, started
// in turn, round after round. Not a test: it checks nothing.
//
// Usage: bench_firstpaint ROUNDS X Y WIDTH HEIGHT PROGRAM [ARGUMENTS...]
//          [-- PROGRAM [ARGUMENTS...]]...   (several programs, each in turn)
//        bench_firstpaint --empty X Y WIDTH HEIGHT  (the comparison window)

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

// True once any pixel of the small square at (x, y) is not black.
bool painted(QScreen* screen, int x, int y) {
  const QImage image = screen->grabWindow(0, x, y, 4, 4).toImage();
  for (int j = 0; j < image.height(); ++j) {
    for (int i = 0; i < image.width(); ++i) {
      if ((image.pixel(i, j) & 0xffffff) != 0) return true;
    }
  }
  return false;
}

// Milliseconds from the start of the program to its first paint at (x, y);
// negative when it did not paint within a minute. The program is ended
// and the screen black again before this returns.
double firstPaint(QScreen* screen, const QString& program, const QStringList& args, int x, int y) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  p.start(program, args);
  double ms = -1;
  while (clock.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
    if (painted(screen, x, y)) {
      ms = double(clock.nsecsElapsed()) / 1e6;
      break;
    }
  }
  p.kill();
  p.waitForFinished(60000);
  QElapsedTimer gone;
  gone.start();
  while (painted(screen, x, y) && gone.elapsed() < 10000) QThread::msleep(5);
  return ms;
}

double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  const qsizetype n = v.size();
  return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 6 && args.at(1) == QLatin1String("--empty")) {
    QMainWindow window;
    window.setGeometry(args.at(2).toInt(), args.at(3).toInt(), args.at(4).toInt(), args.at(5).toInt());
    window.show();
    return QApplication::exec();
  }
  if (args.size() < 7) {
    std::fprintf(stderr, "usage: bench_firstpaint ROUNDS X Y WIDTH HEIGHT PROGRAM [ARGUMENTS...] "
                         "[-- PROGRAM [ARGUMENTS...]]...\n");
    return 1;
  }
  const int rounds = args.at(1).toInt();
  const int x = args.at(2).toInt();
  const int y = args.at(3).toInt();
  const int width = args.at(4).toInt();
  const int height = args.at(5).toInt();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || painted(screen, x + width / 2, y + height / 2)) {
    std::fprintf(stderr, "bench_firstpaint: needs a black screen (Xvfb -br) and nothing on it\n");
    return 1;
  }
  // The middle of the window: inside the menu's panel and the empty window.
  const int px = x + width / 2;
  const int py = y + height / 2;
  const QStringList empty = {QStringLiteral("--empty"), args.at(2), args.at(3), args.at(4), args.at(5)};
  QList<QStringList> programs{{}};
  for (const QString& a : args.mid(6)) {
    if (a == QLatin1String("--"))
      programs.append(QStringList());
    else
      programs.last().append(a);
  }
  QList<double> emptyMs;
  QList<QList<double>> programMs(programs.size());
  QList<QList<double>> ratios(programs.size());
  for (int r = 0; r < rounds; ++r) {
    const double e = firstPaint(screen, app.applicationFilePath(), empty, px, py);
    if (e < 0) {
      std::fprintf(stderr, "bench_firstpaint: no paint of the empty window in round %d\n", r + 1);
      return 1;
    }
    emptyMs.append(e);
    std::printf("round %2d: empty QMainWindow %7.1f ms", r + 1, e);
    for (qsizetype i = 0; i < programs.size(); ++i) {
      const double m = firstPaint(screen, programs.at(i).value(0), programs.at(i).mid(1), px, py);
      if (m < 0) {
        std::fprintf(stderr, "bench_firstpaint: no paint of %s in round %d\n",
                     qPrintable(programs.at(i).value(0)), r + 1);
        return 1;
      }
      programMs[i].append(m);
      ratios[i].append(m / e);
      std::printf(", program %lld %7.1f ms (%.2f)", static_cast<long long>(i + 1), m, m / e);
    }
    std::printf("\n");
  }
  std::printf("medians of %d rounds: empty QMainWindow %.1f ms\n", rounds, median(emptyMs));
  for (qsizetype i = 0; i < programs.size(); ++i) {
    std::printf("  %s: %.1f ms, ratio of medians %.2f, median ratio %.2f\n",
                qPrintable(programs.at(i).value(0)), median(programMs.at(i)),
                median(programMs.at(i)) / median(emptyMs), median(ratios.at(i)));
  }
  return 0;
}
