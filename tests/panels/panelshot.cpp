// Renders every panel of an input file as the panel form shows it, one PNG
// file per panel, for a person to look at. Not a test: it checks nothing.
//
// Usage: panelshot MENU.INP INPUT.INP OUTPUT_DIR
// Messages go to the standard error as warning lines; no box is shown.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QScrollArea>
#include <cstdio>
#include <memory>

#include "core/gui/widgethooks.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/panel.h"
#include "panels/canvas.h"

int main(int argc, char** argv) {
  installWidgets();
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: panelshot MENU.INP INPUT.INP OUTPUT_DIR\n");
    return 1;
  }
  // Batch mode stays on: messages are warning lines, so nothing waits for
  // a click. The panels then have no button group of their own.
  g_initmenu.batchMode = t_initmenu::kBatch;
  if (g_initmenu.init(args.at(1)) != 0) {
    std::fprintf(stderr, "panelshot: cannot load the menu file\n");
    return 1;
  }
  int written = 0;
  {
    t_inpfile file(args.at(2));
    if (file.state == t_inpfile::NotReadable) return 1;
    QDir().mkpath(args.at(3));
    const QString base = QFileInfo(args.at(2)).completeBaseName();
    for (t_panel* panel : file.panels()) {
      file.setCurrentPanel(panel);
      // As the main window holds it: inside a scroll area that leaves the
      // canvas its own size, already on screen when the panel is built.
      QScrollArea area;
      area.resize(1200, 900);
      area.show();
      QApplication::processEvents();
      auto* canvas = new t_canvas;
      area.setWidget(canvas);
      canvas->displayPanel(&file);
      QApplication::processEvents();
      area.resize(canvas->size() + QSize(24, 24));
      QApplication::processEvents();
      const QString name = QDir(args.at(3)).filePath(
          QStringLiteral("%1_panel%2%3.png")
              .arg(base)
              .arg(panel->index)
              .arg(panel->isActive() ? QString() : QStringLiteral("_inactive")));
      if (!area.grab().save(name)) {
        std::fprintf(stderr, "panelshot: cannot write %s\n", name.toLocal8Bit().constData());
        return 1;
      }
      std::printf("%s\n", name.toLocal8Bit().constData());
      ++written;
      // The canvas goes before the file: the scroll area deletes it here.
    }
  }
  g_initmenu.clearMenuFiles();
  g_initmenu.releaseFonts();
  return written > 0 ? 0 : 1;
}
