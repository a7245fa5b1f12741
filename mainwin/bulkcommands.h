#ifndef MENU_MAINWIN_BULKCOMMANDS_H
#define MENU_MAINWIN_BULKCOMMANDS_H

// The main window's runs of the bulk update of input files and of the change
// of general options: a wait cursor and the copy question around the core's
// work. The work itself, and its report, are the core's.

#include <QString>

// Runs the command of menu id 116 or 117 on its saved input file; false,
// doing nothing, for any other id.
bool runBulkCommand(int menuId, const QString& inputFile);

// The copy question of the bulk update, asked without a wait cursor; true
// for Yes.
bool askCopyQuestion();

#endif
