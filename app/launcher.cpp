// The program users start, "menu": it only chooses which of the two
// programs beside it runs the form, and becomes that program (exec: the
// same process, arguments and environment). It links no Qt, so that a
// window form pays no start of the window-less program on its way. The
// mode-file form may be window-less, and only its mode file tells:
// menubatch reads it and hands a window form on to menuwin itself.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  // The command line as the start-up reads it: two arguments are the mode
  // file form unless the second is "MODEM"; every other form has windows.
  const bool modeFile = argc == 3 && std::strcmp(argv[2], "MODEM") != 0;
  const char* const program = modeFile ? "menubatch" : "menuwin";
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0) {
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash && size_t(slash + 1 - path) + std::strlen(program) < sizeof path) {
      std::strcpy(slash + 1, program);
      ::execv(path, argv);
    }
  }
  std::fprintf(stderr, "menu: cannot start %s: %s\n", program, std::strerror(errno));
  return 1;
}
