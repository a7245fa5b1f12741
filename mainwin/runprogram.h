#ifndef MENU_MAINWIN_RUNPROGRAM_H
#define MENU_MAINWIN_RUNPROGRAM_H

// Running the program of an input file, and starting a processing run as a
// second instance of this program. What the programs do is their own; the
// menu only learns it from the files they write.

#include <QString>
#include <QStringList>

// Runs the program an input file belongs to (ABC.INP belongs to ABC) and
// waits for it; shows its error file when that is not empty afterwards.
void runProgram(const QString& inputFile, const QString& errorFile, bool allowBackground,
                bool echo);

// Starts a processing run on a run input file; 0 when the second instance
// was started, 1 when a message said why not.
int startVXM(const QString& runInputFile);

// A command template of the CPU file as a program and its arguments: the
// template is split into words and their variables expanded first, so a
// value put in for a placeholder (as it is: expanded by the caller) stays
// one argument, blanks and all, and is not expanded again. Empty when the
// template is.
QStringList commandFromTemplate(const QString& commandTemplate, const QString& program,
                                const QString& inputFile, const QString& logFile);

// The name of the program file as it is checked and run: ".EXE" where the
// platform's programs carry it, never in remote mode.
QString programFileName(const QString& program);

#endif
