#include "mainwin/windowform.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "core/initmenu.h"
#include "mainwin/mainwin.h"
#include "panels/remotedialog.h"
#include "panels/textwin.h"

int mainWindowForm(const t_windowStart& start) {
  int result = 0;
  {
    t_mainwin window(start.menuId >= 0 ? QString() : start.startFile, false);
    // Messages while the menu files load and the window is built are
    // warning lines; from here on they are boxes.
    g_initmenu.batchMode = t_initmenu::kWindows;
    if (start.menuId >= 0) window.slotMenu(start.menuId);
    result = QApplication::exec();
  }
  // Windows without parent (help and text windows left open) end with the
  // program, before the application object does.
  QList<QPointer<QWidget>> left;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->parentWidget()) left.append(w);
  }
  for (const QPointer<QWidget>& w : left) delete w.data();
  return result;
}

void installMainWindow() {
  setWindowForm(&mainWindowForm);
  installTextWindow();
  installRemoteFileDialog();  // used only in remote mode
}
