// The program's entry with windows, "menuwin": the one place that knows every
// subsystem. Linking the widget layer installs the boxes and the application
// object; this installs the window form of the main window, the processing
// run and its status window into the core's start-up and hands over. It runs
// every form, the window-less ones too; "menu" and "menubatch" hand it the
// window forms.
#include "core/startup.h"
#include "engine/runform.h"
#include "mainwin/windowform.h"
#ifdef MENU_RUN_WINDOW
#include "runwin/vxmdial.h"
#endif

int main(int argc, char** argv) {
  installMainWindow();
  installProcessingRun();
#ifdef MENU_RUN_WINDOW
  // After the plain run form: the window's form wraps it.
  installRunWindow();
#endif
  return menuMain(argc, argv);
}
