#ifndef MENU_CORE_PCFEDIT_H
#define MENU_CORE_PCFEDIT_H

// The window-less conversion of a process control file into its panel file
// (through the menu auxiliary program), and the creation of a campaign from
// a campaign-creation input file. Choosing files and asking are the window's.

#include <QString>

// Converts the named process control file; with scratch set into a new
// scratch copy of the panel file. The panel file's name, or empty when it
// failed (reported). An empty name converts nothing.
QString edtPCF(const QString& pcfName, bool scratch);

// Asks whether the panel file's master copy may stand in for a missing
// panel file (outside batch mode). Without an asker the answer is yes.
using t_pcfQuestion = bool (*)(const QString& text);
void setPcfQuestion(t_pcfQuestion ask);

// Creates the campaign directory (the active campaign when empty) with the
// subdirectories and files the input file lists. Failures are reported.
int newCamp(const QString& inputFile, const QString& campaignDir);

#endif
