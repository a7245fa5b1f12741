#ifndef MENU_CORE_CHNGEN_H
#define MENU_CORE_CHNGEN_H

// The change of general options: chosen keywords set to new values in many
// input files at once, with a report line per change in the output file of
// the change-options input file. No widgets and no questions.

#include <QList>
#include <QString>
#include <QStringList>

class t_inpfile;

// One option to change: the keyword, the value it must have (empty: any),
// the value it gets.
struct t_optionTriple {
  QString key;
  QString oldValue;
  QString newValue;

  bool operator==(const t_optionTriple& o) const {
    return key == o.key && oldValue == o.oldValue && newValue == o.newValue;
  }
};

// The triples of a change-options file: its checked "NEW_" keywords in file
// order, then, for advanced users, the "UNIVERSAL" rows that have a keyword
// name and all three fields.
QList<t_optionTriple> optionTriples(t_inpfile& file);

// The input files of a directory: "*.X" and "*.X_??" for the input-file
// extension X, by name with letter case ignored, each as a path.
QStringList inputFilesOf(const QString& dirPath);

// The whole run for one change-options input file. False when anything
// could not be processed: the options, the list file, a directory, a file
// or the report.
bool chngen(const QString& inputFileName);

#endif
