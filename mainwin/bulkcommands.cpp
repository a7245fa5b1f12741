#include "mainwin/bulkcommands.h"

#include <QApplication>
#include <QMessageBox>

#include "core/chngen.h"
#include "core/updpan.h"

namespace {

// The wait cursor for the length of a bulk command; the question takes it
// away for its own time. It makes nothing wait.
class t_waitCursor {
 public:
  t_waitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~t_waitCursor() { QApplication::restoreOverrideCursor(); }
  t_waitCursor(const t_waitCursor&) = delete;
  t_waitCursor& operator=(const t_waitCursor&) = delete;
};

}  // namespace

bool askCopyQuestion() {
  // The question is not a wait: the cursor goes for it and comes back after.
  QApplication::restoreOverrideCursor();
  const int answer = QMessageBox::warning(
      nullptr, QStringLiteral("Question"),
      QStringLiteral("Options stored in your panels will be overwritten. Do you wish to continue ?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  return answer == QMessageBox::Yes;
}

bool runBulkCommand(int menuId, const QString& inputFile) {
  if (menuId != 116 && menuId != 117) return false;
  t_waitCursor wait;
  if (menuId == 116) {
    updpan(inputFile, &askCopyQuestion);
  } else {
    chngen(inputFile);
  }
  return true;
}
