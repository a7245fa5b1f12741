// Renders the date dialog and one help page of the example installation to
// PNG files, for a person to look at. Not a test: it checks nothing.
//
// Usage: dialogshot MENU.INP OUTPUT_DIR
// Messages go to the standard error as warning lines; no box is shown.

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <memory>

#include "core/gui/widgethooks.h"
#include "core/initmenu.h"
#include "panels/datedial.h"
#include "panels/textwin.h"

namespace {

bool save(QWidget* w, const QString& name) {
  // Time for the window manager-less display to map and draw the window.
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(25);
  }
  if (!w->grab().save(name)) {
    std::fprintf(stderr, "dialogshot: cannot write %s\n", name.toLocal8Bit().constData());
    return false;
  }
  std::printf("%s\n", name.toLocal8Bit().constData());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  installWidgets();
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: dialogshot MENU.INP OUTPUT_DIR\n");
    return 1;
  }
  g_initmenu.batchMode = t_initmenu::kBatch;
  if (g_initmenu.init(args.at(1)) != 0) {
    std::fprintf(stderr, "dialogshot: cannot load the menu file\n");
    return 1;
  }
  g_initmenu.modJulDate = g_initmenu.keyValue(QStringLiteral("MODJULDATE")).toDouble();
  g_initmenu.sessionChar = g_initmenu.keyValue(QStringLiteral("SESSION_CHAR")).right(1);
  g_initmenu.jobId = g_initmenu.keyValue(QStringLiteral("JOB_ID")).right(2);
  g_initmenu.initFonts();
  QApplication::setFont(g_initmenu.fontBase());
  QDir().mkpath(args.at(2));
  const QDir out(args.at(2));
  bool ok = true;
  {
    auto dialog = std::make_unique<t_datedial>(true);
    ok = save(dialog.get(), out.filePath(QStringLiteral("datedial.png"))) && ok;
    dialog->selectButton(t_datedial::Gps)->click();
    ok = save(dialog.get(), out.filePath(QStringLiteral("datedial_gps.png"))) && ok;
  }
  // Deletes itself when closed.
  t_textwin* help = t_textwin::open(nullptr, false, QStringLiteral("SURVEY"), t_textwin::Help,
                                    QStringLiteral("OBSFILES"));
  if (help) {
    ok = save(help, out.filePath(QStringLiteral("help_survey.png"))) && ok;
    help->closeAndClean();
  } else {
    ok = false;
  }
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  g_initmenu.clearMenuFiles();
  g_initmenu.releaseFonts();
  return ok ? 0 : 1;
}
