// The program's entry with windows, "menuwin": the one place that knows every
// subsystem. It plugs the widget layer (the boxes and the application object)
// and the remote file access into the core, installs the window form of the
// main window, the processing run and its status window into the core's
// start-up and hands over. It runs every form, the window-less ones too;
// "menu" and "menubatch" hand it the window forms.
#include "core/fileaccess/tvxlayer.h"
#include "core/gui/widgethooks.h"
#include "core/startup.h"
#include "engine/runform.h"
#include "mainwin/windowform.h"
#include "runwin/vxmdial.h"

int main(int argc, char** argv) {
  installWidgets();
  installRemoteAccess();
  installMainWindow();
  installProcessingRun();
  // After the plain run form: the window's form wraps it.
  installRunWindow();
  return menuMain(argc, argv);
}
