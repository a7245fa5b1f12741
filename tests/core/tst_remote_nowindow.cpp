// The program's entry without a main window installed, for the subprocess
// tests of the remote form: it loads the menu files from the server and
// ends with the message that the main window is not available.

#include "core/fileaccess/tvxlayer.h"
#include "core/gui/widgethooks.h"
#include "core/startup.h"

int main(int argc, char** argv) {
  installWidgets();
  installRemoteAccess();
  return menuMain(argc, argv);
}
