// The first paint of a main window as the X server sees it: the time from
// starting a program until a point inside its window is no longer the black
// of the bare screen (Xvfb -br, no window manager). It compares the menu's
// main window with two windows of the same place and size, all started in
// turn, round after round: an empty QMainWindow, and a furnished one (menu
// bar, tool bar with buttons, text and a status line), which pays what any
// window with text pays. Not a test: it checks nothing.
//
// The screen is looked at every few milliseconds with a sleep between the
// looks, not in a busy loop that would take the processor from the program
// under test.
//
// Usage: bench_firstpaint ROUNDS X Y WIDTH HEIGHT PROGRAM [ARGUMENTS...]
//          [-- PROGRAM [ARGUMENTS...]]...   (several programs, each in turn)
//        bench_firstpaint --empty X Y WIDTH HEIGHT      (the comparison windows)
//        bench_firstpaint --furnished X Y WIDTH HEIGHT

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

// Between two looks at the screen; small against the figures (about 100 ms).
constexpr unsigned long kLookPauseMicroseconds = 2000;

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
    QThread::usleep(kLookPauseMicroseconds);
  }
  p.kill();
  p.waitForFinished(60000);
  QElapsedTimer gone;
  gone.start();
  while (painted(screen, x, y) && gone.elapsed() < 10000) QThread::msleep(5);
  return ms;
}

// A window with what most windows have: menus, buttons, text, a status line.
void furnish(QMainWindow& window) {
  for (const char* title : {"&File", "&Edit", "&View", "&Tools", "&Help"}) {
    QMenu* menu = window.menuBar()->addMenu(QString::fromLatin1(title));
    for (int i = 1; i <= 8; ++i) menu->addAction(QStringLiteral("Item %1").arg(i));
  }
  QToolBar* tools = window.addToolBar(QStringLiteral("Tools"));
  for (const char* text : {"Top", "Prev", "Next", "Save", "Run", "Output", "Cancel"})
    tools->addAction(QString::fromLatin1(text));
  auto* central = new QWidget(&window);
  auto* grid = new QGridLayout(central);
  for (int row = 0; row < 12; ++row) {
    grid->addWidget(new QLabel(QStringLiteral("Line %1 of a form with some text on it").arg(row + 1), central), row, 0);
    grid->addWidget(new QPushButton(QStringLiteral("Button %1").arg(row + 1), central), row, 1);
  }
  window.setCentralWidget(central);
  window.statusBar()->showMessage(QStringLiteral("Campaign DEMO  Date 2026 12 16  Session 3500"));
}

// A program and the names of the files it opens, without their
// directories: the same program with other files is another row.
QString label(const QStringList& command) {
  QStringList words{command.value(0)};
  for (const QString& word : command.mid(1)) words.append(word.section(QLatin1Char('/'), -1));
  return words.join(QLatin1Char(' '));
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
  if (args.size() == 6 && (args.at(1) == QLatin1String("--empty") || args.at(1) == QLatin1String("--furnished"))) {
    QMainWindow window;
    if (args.at(1) == QLatin1String("--furnished")) furnish(window);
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
  QStringList furnished = empty;
  furnished[0] = QStringLiteral("--furnished");
  QList<QStringList> programs{{}};
  for (const QString& a : args.mid(6)) {
    if (a == QLatin1String("--"))
      programs.append(QStringList());
    else
      programs.last().append(a);
  }
  QList<double> emptyMs;
  QList<double> furnishedMs;
  QList<QList<double>> programMs(programs.size());
  QList<QList<double>> ratios(programs.size());
  QList<QList<double>> furnishedRatios(programs.size());
  for (int r = 0; r < rounds; ++r) {
    const double e = firstPaint(screen, app.applicationFilePath(), empty, px, py);
    if (e < 0) {
      std::fprintf(stderr, "bench_firstpaint: no paint of the empty window in round %d\n", r + 1);
      return 1;
    }
    emptyMs.append(e);
    const double fu = firstPaint(screen, app.applicationFilePath(), furnished, px, py);
    if (fu < 0) {
      std::fprintf(stderr, "bench_firstpaint: no paint of the furnished window in round %d\n", r + 1);
      return 1;
    }
    furnishedMs.append(fu);
    std::printf("round %2d: empty QMainWindow %7.1f ms, furnished %7.1f ms (%.2f)", r + 1, e, fu, fu / e);
    // Every other round in the reverse order: the first of two programs
    // that open the same file pays more, so neither keeps that place.
    for (qsizetype k = 0; k < programs.size(); ++k) {
      const qsizetype i = r % 2 ? programs.size() - 1 - k : k;
      const double m = firstPaint(screen, programs.at(i).value(0), programs.at(i).mid(1), px, py);
      if (m < 0) {
        std::fprintf(stderr, "bench_firstpaint: no paint of %s in round %d\n",
                     qPrintable(programs.at(i).value(0)), r + 1);
        return 1;
      }
      programMs[i].append(m);
      ratios[i].append(m / e);
      furnishedRatios[i].append(m / fu);
      std::printf(", program %lld %7.1f ms (%.2f)", static_cast<long long>(i + 1), m, m / e);
    }
    std::printf("\n");
  }
  std::printf("medians of %d rounds: empty QMainWindow %.1f ms, furnished window %.1f ms (%.2f)\n", rounds,
              median(emptyMs), median(furnishedMs), median(furnishedMs) / median(emptyMs));
  for (qsizetype i = 0; i < programs.size(); ++i) {
    std::printf(
        "  %lld %s: %.1f ms; to the empty window: ratio of medians %.2f, median ratio %.2f; "
        "to the furnished window: ratio of medians %.2f, median ratio %.2f\n",
        static_cast<long long>(i + 1), qPrintable(label(programs.at(i))), median(programMs.at(i)),
        median(programMs.at(i)) / median(emptyMs), median(ratios.at(i)),
        median(programMs.at(i)) / median(furnishedMs), median(furnishedRatios.at(i)));
  }
  return 0;
}
