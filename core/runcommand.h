#ifndef MENU_CORE_RUNCOMMAND_H
#define MENU_CORE_RUNCOMMAND_H

// Starts an external program: locally as a child process (waiting, or
// detached), or on the remote file server as one command line. The local
// result never tells success; callers learn it from the files written.

#include <QString>
#include <QStringList>

// The argument text is split at blanks unless it holds a double quote.
bool runCommand(const QString& program, const QString& arguments, bool background, bool echo,
                bool detach);
// Each element reaches the program as one argument, blanks and all.
bool runCommand(const QString& program, const QStringList& arguments, bool background, bool echo,
                bool detach);

// The argument list the text form hands to a local program.
QStringList splitCommandArguments(const QString& arguments);

#endif
