#ifndef MENU_CORE_ARGFORM_H
#define MENU_CORE_ARGFORM_H

/* Which form a command line asks for, by the arguments alone (argv[0] is
   the program): the one rule that menu's entry, before any Qt object exists,
   and the start-up both follow. Without Qt. What a mode file's keys decide is
   the start-up's business. */

#include <string.h>

/* The second argument that asks for the remote form of the window; the
   server's host and port may follow it. */
#define MENU_ARG_REMOTE "MODEM"

enum class t_startForm { usage, window, modeFile };

static inline int argIsRemote(int argc, const char* const* argv) {
  return argc >= 3 && strcmp(argv[2], MENU_ARG_REMOTE) == 0;
}

/* The menu file alone, or with the remote marker and what follows it: the
   window. The menu file and a mode file: the mode-file form. */
static inline t_startForm argForm(int argc, const char* const* argv) {
  if (argIsRemote(argc, argv) || argc == 2) return t_startForm::window;
  if (argc == 3) return t_startForm::modeFile;
  return t_startForm::usage;
}

#endif
