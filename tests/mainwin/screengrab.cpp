// Writes what the X display shows (or one rectangle of it) to a PNG file,
// for the screenshot script; a second program beside the menu, because the
// menu itself takes no pictures. Not a test: it checks nothing.
//
// Usage: screengrab OUTPUT.PNG [X Y WIDTH HEIGHT]

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2 && args.size() != 6) {
    std::fprintf(stderr, "usage: screengrab OUTPUT.PNG [X Y WIDTH HEIGHT]\n");
    return 1;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "screengrab: no screen\n");
    return 1;
  }
  QPixmap shot = args.size() == 6 ? screen->grabWindow(0, args.at(2).toInt(), args.at(3).toInt(),
                                                        args.at(4).toInt(), args.at(5).toInt())
                                  : screen->grabWindow(0);
  if (shot.isNull() || !shot.save(args.at(1))) {
    std::fprintf(stderr, "screengrab: cannot write %s\n", qPrintable(args.at(1)));
    return 1;
  }
  return 0;
}
