// The process-wide objects, defined in one place so that their order of
// construction (and of destruction, in reverse) is fixed: the lock list
// outlives the configuration, whose menu files give their locks back.

#include "core/fileaccess/lockfile.h"
#include "core/initmenu.h"

QStringList g_lockFiles;
t_initmenu g_initmenu;
