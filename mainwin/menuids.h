#ifndef MENU_MAINWIN_MENUIDS_H
#define MENU_MAINWIN_MENUIDS_H

// The menu ids of the main window's commands (their names in
// core/menuid.h) and the table that maps an id to the menu key of its
// program's input file. Which command an id carries
// out is the window's dispatch, not this table's.

#include <QString>
#include <QStringList>

#include "core/menuid.h"

#define MENU_PRODUCT_NAME "menu"
// MENU_PRODUCT_VERSION is the project's version (CMakeLists.txt).

// Ids run from 0 to 133.
constexpr int kMenuIds = 134;

// The menus that hold the items of the suite's processing programs; none
// for a program without an item.
enum class t_programMenu { none, rinex, orbits, processing, service, conversion };

// Index = menu id; the empty text where an id names no input file.
const QStringList& idTable();
QString programKey(int id);

#endif
