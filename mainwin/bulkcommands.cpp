/*
 * Runs the bulk update of input files or the change of general options under one wait cursor. The
 * update gets askCopyQuestion as its callback, which takes the cursor away for its modal question
 * and sets it back.
 */
#include "mainwin/bulkcommands.h"

#include <QApplication>
#include <QMessageBox>

#include "core/chngen.h"
#include "core/menuid.h"
#include "core/updpan.h"
#include "mainwin/waitcursor.h"

bool askCopyQuestion() {
  // The question is not a wait: the cursor goes for it and comes back after.
  QApplication::restoreOverrideCursor();
  const int answer = QMessageBox::warning(
      nullptr, QStringLiteral("Question"),
      QStringLiteral("Options stored in your panels will be overwritten. Do you wish to continue ?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  // Pushed again, so the wait object's own restore still balances.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  return answer == QMessageBox::Yes;
}

bool runBulkCommand(int menuId, const QString& inputFile) {
  if (menuId != menuid::UpdateInputFiles && menuId != menuid::ChangeGeneralOptions) return false;
  t_waitCursor wait;
  if (menuId == menuid::UpdateInputFiles) {
    updpan(inputFile, &askCopyQuestion);
  } else {
    chngen(inputFile);
  }
  return true;
}
