// The program of the window-less processing run, "menurun", to which menu
// hands that form: the core, the remote file access and the processing
// engine on Qt Core and Network, without the widgets. It runs the other
// window-less forms as menu does and runs the window forms in the window
// module.
#include "core/fileaccess/tvxlayer.h"
#include "core/startup.h"
#include "engine/runform.h"

int main(int argc, char** argv) {
  installRemoteAccess();
  installProcessingRun();
  return menuMain(argc, argv);
}
