// The forms with windows, "menuwin.so": a module that "menu" (and the run
// program, should it meet a window form) loads into its own process and
// runs in place of its own start-up, with the same arguments. It is the one
// place that knows every subsystem: it plugs the widget layer (the boxes
// and the application object) and the remote file access into its core,
// installs the window form of the main window, the processing run and its
// status window into the core's start-up and hands over. It runs every
// form, the window-less ones too. It holds a core of its own, hidden from
// the program that loads it, so that it starts from the menu files as a
// program of its own would.
#include "core/fileaccess/tvxlayer.h"
#include "core/gui/widgethooks.h"
#include "core/startup.h"
#include "engine/runform.h"
#include "mainwin/windowform.h"
#include "runwin/vxmdial.h"

extern "C" __attribute__((visibility("default"))) int menuWindowMain(int argc, char** argv) {
  installWidgets();
  installRemoteAccess();
  installMainWindow();
  installProcessingRun();
  // After the plain run form: the window's form wraps it.
  installRunWindow();
  return menuMain(argc, argv);
}
