#ifndef MENU_MAINWIN_WINDOWFORM_H
#define MENU_MAINWIN_WINDOWFORM_H

// The window form of the program: the main window and the event loop
// around it, as the start-up forms with windows ask for it. It does not
// read the command line or the menu files; the start-up does.

#include "core/startup.h"

// Builds the main window, runs the event loop until the window has closed,
// and returns the loop's result. Every window is gone when it returns.
int mainWindowForm(const t_windowStart& start);

// Makes mainWindowForm the start-up's window form and the text window the
// file dialogs' viewer.
void installMainWindow();

#endif
