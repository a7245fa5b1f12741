/*
 * Installs the main window, then runs the menu start-up with the arguments.
 */
#include "core/startup.h"
#include "mainwin/windowform.h"

int main(int argc, char** argv) {
  installMainWindow();
  return menuMain(argc, argv);
}
