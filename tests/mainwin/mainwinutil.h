#ifndef MENU_TESTS_MAINWIN_MAINWINUTIL_H
#define MENU_TESTS_MAINWIN_MAINWINUTIL_H

// Helpers of the main-window tests: answers to message boxes and small
// accessors for what a window shows, over the example installation of the
// panel helpers. They check nothing.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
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

// The menu item that opens the survey input file of the example: a program
// of the suite, which has a number only.
inline constexpr int kSurvey = 66;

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

// Chooses these files in the next file dialog.
inline void pickFiles(t_modalDriver& driver, const QStringList& files) {
  driver.then([files](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return static_cast<QDialog*>(w)->reject();
    // Typed into the name line: a selection in the list needs the
    // directory's listing, which comes later.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) return dialog->reject();
    QStringList quoted;
    for (const QString& f : files) quoted.append('"' + f + '"');
    name->setText(files.size() == 1 ? files.first() : quoted.join(' '));
    static_cast<QDialog*>(dialog)->accept();
  });
}

template <class T>
T* widgetOf(const t_canvas* canvas, const QString& keyword) {
  t_field* f = canvas ? panelutil::fieldOf(*canvas, keyword) : nullptr;
  return f ? qobject_cast<T*>(f->widget()) : nullptr;
}

}  // namespace mainwinutil

#endif
