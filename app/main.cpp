// The program's window-less entry, "menubatch", started through "menu" for
// the mode-file form: it links the core and the processing engine on Qt
// Core and Network only, so the forms that scripts and the engine start
// again and again load no widget library. A form with windows it hands
// over to the window program beside it (menuwin), in the same process.
#include "core/startup.h"
#include "engine/runform.h"

int main(int argc, char** argv) {
  installProcessingRun();
  return menuMain(argc, argv);
}
