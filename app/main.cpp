// The program's window-less entry, "menubatch", started through "menu" for
// the mode-file form: it links the core on Qt Core only, so the conversions,
// resets and bulk updates that scripts start again and again load no widget
// and no network library. A form with windows it hands over to the window
// program beside it (menuwin), a processing run to the run program
// (menurun), in the same process.
#include "core/startup.h"

int main(int argc, char** argv) { return menuMain(argc, argv); }
