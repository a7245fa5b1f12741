// The program's entry: the one place that knows every subsystem. It installs
// the window form of the main window and the processing run into the core's
// start-up and hands over.
#include "core/startup.h"
#include "engine/runform.h"
#include "mainwin/windowform.h"

int main(int argc, char** argv) {
  installMainWindow();
  installProcessingRun();
  return menuMain(argc, argv);
}
