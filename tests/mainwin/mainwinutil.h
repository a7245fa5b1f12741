#ifndef MENU_TESTS_MAINWIN_MAINWINUTIL_H
#define MENU_TESTS_MAINWIN_MAINWINUTIL_H

// Helpers of the main-window tests: answers to message boxes and small
// accessors for what a window shows, over the example installation of the
// panel helpers. They check nothing.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/fileaccess/lockfile.h"
#include "core/initmenu.h"
#include "tests/panels/panelutil.h"

namespace mainwinutil {

using panelutil::t_modalDriver;

using panelutil::copyTree;
using panelutil::readBytes;
using panelutil::sourceExamples;
using panelutil::t_example;
using panelutil::toolsDir;
using panelutil::writeBytes;

// Presses a standard button of the next message box.
inline void answer(t_modalDriver& driver, QMessageBox::StandardButton button) {
  driver.then([button](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      if (QAbstractButton* b = box->button(button)) {
        b->click();
        return;
      }
      box->done(-1);
    } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
      dialog->reject();
    }
  });
}

template <class T>
T* widgetOf(const t_canvas* canvas, const QString& keyword) {
  t_field* f = canvas ? panelutil::fieldOf(*canvas, keyword) : nullptr;
  return f ? qobject_cast<T*>(f->widget()) : nullptr;
}

}  // namespace mainwinutil

#endif
