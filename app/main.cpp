// The program's entry: the one place that knows every subsystem. It installs
// the window form of the main window, the processing run and its status
// window into the core's start-up and hands over.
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
