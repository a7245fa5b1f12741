#ifndef MENU_CORE_RUNCOMMAND_H
#define MENU_CORE_RUNCOMMAND_H

// Starts an external program: locally as a child process (waiting, or
// detached), or on the remote file server as one command line. The local
// result never tells success; callers learn it from the files written.

#include <QFlags>
#include <QString>
#include <QStringList>
#include <functional>

// How a program is run: by default locally waited for, remotely given its
// arguments on the command line.
enum t_runOption {
  kRunWaited = 0x0,
  // Remote mode only: "echo " + arguments + " | " + program, so that the
  // program reads its arguments from its standard input.
  kRunEchoed = 0x1,
  // Local mode only: started detached, the call returns at once.
  kRunDetached = 0x2,
};
Q_DECLARE_FLAGS(t_runOptions, t_runOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(t_runOptions)

// The argument text is split at blanks unless it holds a double quote; the
// program and the pieces are expanded here. Remotely the text is a command
// line for the server's shell, but what a variable brings in is one word
// there, never syntax.
bool runCommand(const QString& program, const QString& arguments, t_runOptions options = kRunWaited);
// The words as they are, expanded by the caller (nothing is expanded here):
// each element reaches the program as one argument, whatever it holds,
// remotely as well.
bool runCommand(const QString& program, const QStringList& arguments, t_runOptions options = kRunWaited);

// Work that needs nothing the next waited local program writes, done while
// that program runs instead of before or after it: called once, right after
// the program was started, then forgotten. An empty function forgets it.
void doWhileNextProgramRuns(std::function<void()> work);

// The argument list the text form hands to a local program.
QStringList splitCommandArguments(const QString& arguments);

// One word for a POSIX shell: as it is when it holds only characters that
// mean nothing to a shell, else quoted. A "${NAME}" inside stays a variable
// for the shell, in double quotes: remotely it names a variable the client
// did not know, for the server to fill in.
QString shellWord(const QString& word);

// expandSystemVariables with every value put in as shellWord makes it.
QString expandSystemVariablesForShell(const QString& text);

#endif
