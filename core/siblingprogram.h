#ifndef MENU_CORE_SIBLINGPROGRAM_H
#define MENU_CORE_SIBLINGPROGRAM_H

// Where the programs and the module that lie beside the running program
// are, and how a module is run: "menu" runs its window forms in the window
// module (menuwin.so) and hands its processing runs to menurun, and the
// three stay together in one directory (there is no install step that could
// put them elsewhere). The running program's file is named by
// /proc/self/exe; where /proc is not mounted, by argv[0] as the shell found
// it: a path, or a bare name looked up in the PATH. The C library only, so
// that "menu" may use it before any Qt object exists. Starting a program is
// left to the caller.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

// The link read for the running program's file. Tests name a missing one
// in MENU_PROC_SELF_EXE to run the program as without /proc.
inline const char* selfExeLink() {
  const char* link = std::getenv("MENU_PROC_SELF_EXE");
  return link && *link ? link : "/proc/self/exe";
}

// The directory part of a path, "." for a bare name.
inline std::string directoryOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

inline bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The directory the running program was started from; empty when neither
// /proc nor argv[0] tells (a bare name not found in the PATH).
inline std::string programDirectory(const char* argv0) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink(selfExeLink(), self, sizeof self - 1);
  if (length > 0) {
    self[length] = '\0';
    return directoryOf(self);
  }
  const std::string name = argv0 ? argv0 : "";
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return directoryOf(name);
  // As execvp searched: an empty entry is the current directory.
  const char* path = std::getenv("PATH");
  std::string entries = path ? path : "";
  std::string::size_type from = 0;
  while (from <= entries.size()) {
    std::string::size_type colon = entries.find(':', from);
    if (colon == std::string::npos) colon = entries.size();
    const std::string dir = colon == from ? std::string(".") : entries.substr(from, colon - from);
    if (isExecutableFile(dir + "/" + name)) return dir;
    from = colon + 1;
  }
  return std::string();
}

// The path of the sibling `program`, or empty when no directory was found.
inline std::string siblingProgram(const char* argv0, const char* program) {
  const std::string dir = programDirectory(argv0);
  if (dir.empty()) return std::string();
  return (dir == "/" ? dir : dir + "/") + program;
}

// Loads the module at `path` into this process and runs its `entry`, an
// int(int, char**) as main, with the arguments main got (argv ends in a null
// pointer): what exec would do with a program, keeping this process's id,
// channels and exit code. False, with the reason in `why`, when the module
// cannot be loaded; else `result` is the entry's result. The module stays
// loaded: its static objects and what Qt loaded for it live until the end.
inline bool runModule(const std::string& path, const char* entry, char** argv, int& result,
                      std::string& why) {
  // A file that is not there, or not readable, is told as exec told it.
  if (::access(path.c_str(), R_OK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  using t_entry = int (*)(int, char**);
  const t_entry run = module ? reinterpret_cast<t_entry>(::dlsym(module, entry)) : nullptr;
  if (!run) {
    const char* error = ::dlerror();
    why = error ? error : "no entry";
    return false;
  }
  int argc = 0;
  while (argv[argc]) ++argc;
  result = run(argc, argv);
  return true;
}

#endif
