#ifndef MENU_CORE_FILEACCESS_LOCKFILE_H
#define MENU_CORE_FILEACCESS_LOCKFILE_H

// Lock files beside a file ("<name>_lk") holding the owner's process id, so
// that several processes do not interleave writers of one file. Advisory
// only: they protect nothing against a program that does not take them.
// On the remote file server they are not even exclusive: the server can
// neither create a file only if it is missing nor append to one, so two
// processes that try at the same moment may both believe they hold the lock.

#include <QString>
#include <QStringList>

// Absolute paths of the lock files this process holds, in the order taken.
extern QStringList g_lockFiles;

bool lockFile(const QString& name, int tries, double seconds);
bool unlockFile(const QString& name);
// True when this process holds the lock of that file.
bool holdsLock(const QString& name);

#endif
