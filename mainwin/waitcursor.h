#ifndef MENU_MAINWIN_WAITCURSOR_H
#define MENU_MAINWIN_WAITCURSOR_H

// The wait cursor for the length of a scope (a program run, a bulk command).
// It shows that the window is busy; it makes nothing wait.

#include <QApplication>

class t_waitCursor {
 public:
  t_waitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~t_waitCursor() { QApplication::restoreOverrideCursor(); }
  t_waitCursor(const t_waitCursor&) = delete;
  t_waitCursor& operator=(const t_waitCursor&) = delete;
};

#endif
