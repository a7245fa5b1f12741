// The date commands of the main window: the modeless date dialog and the
// day steps of the tool bar.

#include <memory>

#include "core/initmenu.h"
#include "core/inpfile.h"
#include "mainwin/mainwin.h"
#include "panels/datedial.h"

void t_mainwin::openDateDialog() {
  if (m_dateDialog) {
    m_dateDialog->raise();
    m_dateDialog->activateWindow();
    return;
  }
  m_dateDialog = new t_datedial(true);
  connect(m_dateDialog, &t_datedial::dateAccept, this, &t_mainwin::slotDateAccept);
  connect(m_dateDialog, &t_datedial::dateClosed, this, &t_mainwin::slotDateClosed);
}

void t_mainwin::slotDateClosed() {
  // The signal may come from the dialog's own close handling: it is deleted
  // once that has returned, never inside it.
  if (m_dateDialog) m_dateDialog->deleteLater();
  m_dateDialog = nullptr;
}

namespace {

void stepDate(t_datedial* dialog, bool forward) {
  if (forward)
    dialog->plusAndSet();
  else
    dialog->minusAndSet();
}

}  // namespace

void t_mainwin::slotPlusSession() {
  if (m_dateDialog) {
    stepDate(m_dateDialog, true);
    m_dateDialog->raise();
    return;
  }
  // A dialog of the moment, never shown, does the step.
  stepDate(std::make_unique<t_datedial>(false).get(), true);
  showStatus();
  refreshPanel();
}

void t_mainwin::slotMinusSession() {
  if (m_dateDialog) {
    stepDate(m_dateDialog, false);
    m_dateDialog->raise();
    return;
  }
  stepDate(std::make_unique<t_datedial>(false).get(), false);
  showStatus();
  refreshPanel();
}
