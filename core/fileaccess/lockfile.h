#ifndef MENU_CORE_FILEACCESS_LOCKFILE_H
#define MENU_CORE_FILEACCESS_LOCKFILE_H

// Lock files beside a file ("<name>_lk") holding the owner's process id, so
// that several processes do not interleave writers of one file. Advisory
// only: they protect nothing against a program that does not take them.

#include <QString>
#include <QStringList>

// Absolute paths of the lock files this process holds, in the order taken.
extern QStringList g_lockFiles;

bool lockFile(const QString& name, int tries, double seconds);
bool unlockFile(const QString& name);
// True when this process holds the lock of that file.
bool holdsLock(const QString& name);

#endif
