// The program users start, "menu": the window-less forms run here, on Qt
// Core only, so that the conversions, resets and bulk updates that scripts
// start again and again pay one start of a Qt Core program and no more.
// The forms with windows are in the window module beside it (menuwin.so),
// which this process loads and runs in place of a second program: Qt Core
// is loaded once, and the process id, the standard channels and the exit
// code stay those of this process. A processing run goes on in the run
// program (menurun).
#include <cstdio>
#include <string>

#include "core/argform.h"
#include "core/siblingprogram.h"
#include "core/startup.h"

int main(int argc, char** argv) {
  // Decided on the arguments alone, before any Qt object exists: only the
  // mode-file form may be window-less, and only its mode file tells. The
  // usage text is said even where the window module is missing.
  if (argForm(argc, argv) != t_startForm::window) return menuMain(argc, argv);
  const std::string path = siblingProgram(argv[0], kWindowModule);
  if (path.empty()) {
    std::fprintf(stderr, "menu: cannot start menuwin: neither %s nor the PATH tells where %s lies\n",
                 selfExeLink(), argv[0] ? argv[0] : "menu");
    return 1;
  }
  int result = 1;
  std::string why;
  if (runModule(path, kWindowEntry, argv, result, why)) return result;
  std::fprintf(stderr, "menu: cannot start menuwin: %s: %s\n", path.c_str(), why.c_str());
  return 1;
}
