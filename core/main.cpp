#include "core/startup.h"

int main(int argc, char** argv) { return menuMain(argc, argv); }
