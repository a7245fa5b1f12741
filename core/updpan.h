#ifndef MENU_CORE_UPDPAN_H
#define MENU_CORE_UPDPAN_H

// The bulk update of input files: target files rewritten as a master file
// with the values they already had, or the master copied over them, and a
// report of it in the output file of the bulk-update input file. No widgets
// and no boxes: the one question it has is answered by its caller.

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class t_inpfile;

// Asked before masters are copied over the targets ("COPY"); true goes on.
// Without one the copy goes on: the option in the file is the answer.
using t_confirmCopy = std::function<bool()>;

// The whole run for one bulk-update input file. False when anything could
// not be processed: the file itself, its options, the list file, a master,
// a target directory, a target or the report.
bool updpan(const QString& inputFileName, const t_confirmCopy& confirmCopy = t_confirmCopy());

// Evaluates the file (the output name last taken) and writes the text as the
// whole content of its output file; false, after the message, when it could
// not be written.
bool writeSysout(t_inpfile* file, const QString& text);

// The names among a directory's file names that belong to a master: the
// master's own name or that name with "_" and a suffix without a point,
// letter case ignored. The master's name is plain text, not a pattern.
QStringList updpanTargets(const QStringList& fileNames, const QString& master);

// The backup name of a target of a master: the master's name without its
// extension, the target's suffix, ".old". A name already in `taken` (letter
// case ignored) or the target itself gets a number before ".old", so no two
// targets of one run share a backup. The name chosen is added to `taken`.
QString updpanBackupName(const QString& dirPath, const QString& target, const QString& master,
                         QSet<QString>& taken);

// Sets the configuration's quiet flag for its lifetime and restores the
// flag it found. It only silences messages: failures still show in results.
class t_quietScope {
 public:
  t_quietScope();
  ~t_quietScope();
  t_quietScope(const t_quietScope&) = delete;
  t_quietScope& operator=(const t_quietScope&) = delete;

 private:
  int m_was;
};

// The directories of a list file, one path (wildcards allowed) a line, each
// expanded and appended to `dirs`. False, after the message "Cannot open
// file " + the name as given, when the file cannot be read.
bool readDirectoryList(const QString& listName, QStringList& dirs);

#endif
