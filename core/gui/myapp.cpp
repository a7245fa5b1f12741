/*
 * The widget application, which drops the configuration's fonts when destroyed.
 */
#include "core/gui/myapp.h"

#include "core/initmenu.h"

t_myapp::t_myapp(int& argc, char** argv) : QApplication(argc, argv) {}

t_myapp::~t_myapp() { g_initmenu.releaseFonts(); }
