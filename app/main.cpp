// The program's entry: the one place that knows every subsystem. It installs
// the window form of the main window into the core's start-up and hands over.
#include "core/startup.h"
#include "mainwin/windowform.h"

int main(int argc, char** argv) {
  installMainWindow();
  return menuMain(argc, argv);
}
