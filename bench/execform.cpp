// A window module for the window benchmarks that does what menu did when
// its window forms were a program of their own: its entry makes the process
// the window program (bench_windowexec) by exec, with the same arguments.
// Beside a copy of menu (windowscratch.sh puts them together) it makes
// that copy the exec form, whose start the benchmarks measure beside the
// module's; it is never put beside the menu that is built.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int menuWindowMain(int, char** argv) {
  // What the process wrote so far is not lost with its image.
  std::fflush(nullptr);
  ::execv(WINDOW_PROGRAM, argv);
  std::fprintf(stderr, "menu: cannot start %s: %s\n", WINDOW_PROGRAM, std::strerror(errno));
  return 1;
}
