// The program users start, "menu": it only chooses which of the two
// programs beside it runs the form, and becomes that program (exec: the
// same process, arguments and environment). It links no Qt, so that a
// window form pays no start of the window-less program on its way. The
// mode-file form may be window-less, and only its mode file tells:
// menubatch reads it and hands a window form on to menuwin itself, and a
// processing run to menurun.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/argform.h"
#include "core/siblingprogram.h"

int main(int argc, char** argv) {
  // The command line as the start-up reads it; every form but the mode
  // file's has windows.
  const bool modeFile = argForm(argc, argv) == argModeFile;
  const char* const program = modeFile ? "menubatch" : "menuwin";
  const std::string path = siblingProgram(argv[0], program);
  if (path.empty()) {
    std::fprintf(stderr, "menu: cannot start %s: neither %s nor the PATH tells where %s lies\n", program,
                 selfExeLink(), argv[0] ? argv[0] : "menu");
    return 1;
  }
  ::execv(path.c_str(), argv);
  std::fprintf(stderr, "menu: cannot start %s: %s: %s\n", program, path.c_str(), std::strerror(errno));
  return 1;
}
