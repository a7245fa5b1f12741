// The process-wide objects, defined in one place so that their order of
// construction (and of destruction, in reverse) is fixed: the lock list
// outlives the configuration, whose menu files give their locks back, and so
// do the texts of the remote protocol, which that may still need.

#include "core/fileaccess/lockfile.h"
#include "core/fileaccess/tvxframe.h"
#include "core/initmenu.h"

QStringList g_lockFiles;
const QByteArray g_frameTerminator = QByteArrayLiteral("\n.\n");
const QString g_serverGreeting = QStringLiteral("CONNECTION ACCEPTED");
t_initmenu g_initmenu;
