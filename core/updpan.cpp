/*
 * Runs the bulk update of input files. updpan reads the bulk-update input file and hands it to
 * t_updpanRun. The run reads the options, collects the target directories that exist and can be
 * listed, and then handles each master against each directory. A target is either overwritten by a
 * copy of the master, or backed up and rewritten as the master with the target's old values merged
 * in. Every copy, update and failure adds a line to one report, which is written last into the
 * input file's output file. A failure marks the run as failed and the run goes on to the next
 * target.
 */
#include "core/updpan.h"

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <memory>
#include <dirent.h>

#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/utils.h"

// Keeps the quiet value it found and restores it in the destructor, so nested scopes unwind in
// reverse order back to the outer setting.
t_quietScope::t_quietScope() : m_was(g_initmenu.quiet) { g_initmenu.quiet = t_initmenu::kQuiet; }
t_quietScope::~t_quietScope() { g_initmenu.quiet = m_was; }

bool writeSysout(t_inpfile* file, const QString& text) {
  // Evaluates first so that sysoutName gives the output name as it stands after evaluation.
  file->evaluate(false);
  const QString name = expandSystemVariables(file->sysoutName());
  r_file out(name);
  // A report under a name the counter made.
  out.setOwnName(true);
  out.setReportFailures(false);  // the message below is the one the user knows
  // An empty name fails without an open attempt and falls through to the same message as a failed
  // write.
  bool ok = !name.isEmpty() && out.open(QIODevice::WriteOnly);
  if (ok) {
    out << text;
    ok = out.close();
  }
  if (!ok) showMessage(QStringLiteral("Cannot write into file ") + name);
  return ok;
}

bool readDirectoryList(const QString& listName, QStringList& dirs) {
  r_file list(expandSystemVariables(listName));
  if (!list.open(QIODevice::ReadOnly)) {
    showMessage(QStringLiteral("Cannot open file ") + listName);
    return false;
  }
  while (!list.atEnd()) {
    // Runs of white space collapse and blank lines are skipped; each remaining line may expand to
    // several directories or to none.
    const QString line = list.readLine().simplified();
    if (!line.isEmpty()) expandWildcards(dirs, line);
  }
  return true;
}

QStringList updpanTargets(const QStringList& fileNames, const QString& master) {
  // For master "job.inp", the names "JOB.inp" and "job.inp_2" match, while "job.inp_",
  // "job.inp_2.bak" and "xjob.inp" do not.
  const QRegularExpression re(QStringLiteral("\\A") + QRegularExpression::escape(master) +
                                  QStringLiteral("(?:_[^.]+)?\\z"),
                              QRegularExpression::CaseInsensitiveOption);
  QStringList out;
  for (const QString& name : fileNames) {
    if (re.match(name).hasMatch()) out.append(name);
  }
  return out;
}

QString updpanBackupName(const QString& dirPath, const QString& target, const QString& master,
                         QSet<QString>& taken) {
  const QString sep = QString(pathSeparator());
  // The target's own spelling of the master's part, then its suffix.
  const QString base = stripExtension(dirPath + sep + target.left(master.size())) +
                       target.mid(master.size());
  const QString targetPath = (dirPath + sep + target).toLower();
  QString name = base + QStringLiteral(".old");
  // Numbering starts at 2 and counts up until the name is neither taken nor the target itself. For
  // master "x.old", "d/x.old" would equal the target's path, so the result is "d/x_2.old".
  for (int n = 2; taken.contains(name.toLower()) || name.toLower() == targetPath; ++n)
    name = base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".old");
  taken.insert(name.toLower());
  return name;
}

namespace {

// Keys that always keep the master's value: comment widgets, names starting with DESCR_ or MSG_,
// and names holding _TXT_COL_. They still count as matched in the report.
bool excludedFromMerge(const t_keyword* k) {
  return k->descriptor->widget() == QLatin1String("comment") ||
         k->name.startsWith(QLatin1String("DESCR_")) || k->name.startsWith(QLatin1String("MSG_")) ||
         k->name.contains(QLatin1String("_TXT_COL_"));
}

// Why a directory that exists cannot be listed, in the system's words
// where the directory is on the local disk.
QString listingFailure(const QString& path) {
  QString why = QStringLiteral("cannot list the directory");
  // In remote mode the directory is not on the local disk, so the plain text is all there is to
  // say.
  if (g_initmenu.remoteMode) return why;
  errno = 0;
  // opendir is used only for the errno it leaves on failure. When it succeeds, the generic text
  // stays.
  DIR* d = ::opendir(localname::t_sysName::of(path.isEmpty() ? QStringLiteral(".") : path).c_str());
  if (!d) return why + QStringLiteral(": ") + qt_error_string(errno);
  ::closedir(d);
  return why;
}

QString firstValue(const t_keyword* k) {
  // A null keyword or one without values gives the empty text, which readOptions treats as a
  // missing option.
  return (k && !k->values.isEmpty()) ? k->values.first().trimmed() : QString();
}

// One bulk-update run: its options, its target directories and its report.
// It reads and writes files and sends messages; it asks nothing itself.
class t_updpanRun {
 public:
  explicit t_updpanRun(t_inpfile& file) : m_file(file) {}

  bool run(const t_confirmCopy& confirmCopy);

 private:
  bool readOptions();
  void collectDirectories();
  void updateMaster(const QString& master);
  void updateTarget(const t_inpfile& masterFile, const QString& masterPath, const QString& dirPath,
                    const QString& target, const QString& master);
  void failed(const QString& what, const QString& why) {
    m_report += QStringLiteral("FAILED ") + what + QStringLiteral(": ") + why + QLatin1Char('\n');
    m_ok = false;
  }

  t_inpfile& m_file;
  QStringList m_masters;
  QString m_masterDir;
  QString m_dirText;
  QString m_listName;
  QString m_updateOption;
  QString m_existOption;
  QStringList m_dirs;
  QSet<QString> m_backups;  // backups made in this run, lower case
  QString m_report;
  bool m_ok = true;
};

bool t_updpanRun::readOptions() {
  const t_keyword* oldpan = m_file.findKeyword(QStringLiteral("OLDPAN"));
  if (oldpan) {
    for (const QString& v : oldpan->values) {
      if (!v.trimmed().isEmpty()) m_masters.append(v.trimmed());
    }
    m_masterDir = g_initmenu.keyPath(oldpan->descriptor->path());
  }
  // UPDDIR wins when both radio keys are set. The list keyword is updated and resolved before its
  // first value is taken as the list file's name.
  if (m_file.keyValue(QStringLiteral("RADIO_UPDDIR")) == QLatin1String("1")) {
    m_dirText = m_file.keyValue(QStringLiteral("UPDDIR")).trimmed();
  } else if (m_file.keyValue(QStringLiteral("RADIO_UPDLST")) == QLatin1String("1")) {
    if (t_keyword* list = m_file.findKeyword(QStringLiteral("UPDLST"))) {
      list->update(true, true);
      list->resolve();
      m_listName = firstValue(list);
    }
  }
  m_updateOption = firstValue(m_file.findKeyword(QStringLiteral("UPDOPT")));
  m_existOption = firstValue(m_file.findKeyword(QStringLiteral("EXIOPT")));
  // Without masters, targets or both options there is nothing safe to do.
  if ((m_dirText.isEmpty() && m_listName.isEmpty()) || m_masters.isEmpty() ||
      m_updateOption.isEmpty() || m_existOption.isEmpty()) {
    showMessage(QStringLiteral("updpan: wrong options"));
    return false;
  }
  return true;
}

void t_updpanRun::collectDirectories() {
  QStringList found;
  if (!m_dirText.isEmpty()) expandWildcards(found, m_dirText);
  // A list file that cannot be read ends the collection with no directory at all, so no target is
  // touched.
  if (!m_listName.isEmpty() && !readDirectoryList(m_listName, found)) {
    failed(m_listName, QStringLiteral("cannot open the list file"));
    return;
  }
  // A directory named twice is updated once; one that is not there is
  // said once and never made.
  QSet<QString> seen;
  for (const QString& d : std::as_const(found)) {
    const QString path = r_dir(expandSystemVariables(d)).path();
    // Duplicates are caught after cleanPath: "a/b" and "a//b/" count as one directory.
    const QString key = QDir::cleanPath(path);
    if (seen.contains(key)) continue;
    seen.insert(key);
    const r_dir dir(path);
    if (!dir.exists()) {
      failed(path, QStringLiteral("no such directory"));
      continue;
    }
    // One that cannot be listed would look empty: its targets unseen.
    bool listed = false;
    // Only the listing's success flag is used here; the entries are listed again for each master.
    dir.entryInfoList(QString(), QDir::Files, QDir::NoSort, &listed);
    if (!listed) {
      failed(path, listingFailure(path));
      continue;
    }
    m_dirs.append(path);
  }
}

bool t_updpanRun::run(const t_confirmCopy& confirmCopy) {
  if (!readOptions()) return false;
  // Only the COPY option asks the caller. A refusal is not a failure: the report holds just the
  // cancel note, and the result is true.
  if (m_updateOption == QLatin1String("COPY") && confirmCopy && !confirmCopy()) {
    writeSysout(&m_file, QStringLiteral("Run canceled on user's request"));
    return true;
  }
  collectDirectories();
  for (const QString& master : std::as_const(m_masters)) updateMaster(master);
  // The report is written even after failures, so that every failure reaches the output file.
  if (!writeSysout(&m_file, m_report)) m_ok = false;
  return m_ok;
}

void t_updpanRun::updateMaster(const QString& master) {
  const QString masterPath = m_masterDir + master;
  // Read once; every target is merged into a copy of its own.
  const t_inpfile masterFile(masterPath, -1, true);
  if (masterFile.fileName().isEmpty()) {
    failed(masterPath, QStringLiteral("cannot read the master file"));
    return;
  }
  for (const QString& dirPath : std::as_const(m_dirs)) {
    const r_dir dir(dirPath);
    QStringList targets =
        updpanTargets(dir.entryList(QString(), QDir::Files, QDir::Name | QDir::IgnoreCase), master);
    // With EXIOPT "ALL", a directory without the master's own name gets it as a fresh copy. A
    // non-file under that name is reported instead. Other EXIOPT values touch existing targets
    // only.
    if (!targets.contains(master)) {
      if (dir.exists(master)) {
        // Something that is not a file holds the master's name.
        if (m_existOption == QLatin1String("ALL"))
          failed(dir.filePath(master), QStringLiteral("not a file"));
      } else if (m_existOption == QLatin1String("ALL")) {
        targets.append(master);
      }
    }
    for (const QString& target : std::as_const(targets))
      updateTarget(masterFile, masterPath, dirPath, target, master);
  }
}

void t_updpanRun::updateTarget(const t_inpfile& masterFile, const QString& masterPath,
                               const QString& dirPath, const QString& target, const QString& master) {
  const QString path = dirPath + pathSeparator() + target;
  // A missing target, or any UPDOPT other than "UPDATE", takes a plain copy of the master. Only an
  // existing target under UPDATE is merged.
  if (!(r_file(path).exists() && m_updateOption == QLatin1String("UPDATE"))) {
    if (copyFile(expandSystemVariables(masterPath), path) != 0) {
      failed(path, QStringLiteral("cannot copy the master file"));
      return;
    }
    m_report += QStringLiteral("COPY ") + path + QLatin1Char('\n');
    return;
  }

  // Nothing is written over a target that cannot be read or backed up.
  t_inpfile old(path, -1, true);
  if (old.fileName().isEmpty()) {
    failed(path, QStringLiteral("cannot read the file"));
    return;
  }
  // Names are reserved in m_backups, so two targets in one run never share a backup file.
  const QString backup = updpanBackupName(dirPath, target, master, m_backups);
  // The backup's name is ours: a link another user put there leads nowhere.
  if (copyFile(path, backup, localfile::t_links::OwnOnly) != 0) {
    failed(path, QStringLiteral("cannot back up the file into ") + backup);
    return;
  }
  const std::unique_ptr<t_inpfile> mergedFile = masterFile.copy();
  t_inpfile& merged = *mergedFile;
  int matched = 0;
  // Only keys of the master survive. A key found in the old file takes its values unless it is
  // excluded; keys only the old file had are dropped.
  for (t_keyword* k : merged.keywords()) {
    const t_keyword* was = k->name.isEmpty() ? nullptr : old.findKeyword(k->name);
    if (!was) continue;
    ++matched;
    if (excludedFromMerge(k)) continue;
    k->takeValuesOf(*was);
  }
  const int keys = int(merged.keywords().size());
  bool saved;
  {
    // Messages from save are silenced here; a failed save is still reported through the return
    // value.
    t_quietScope quiet;
    saved = merged.save(path);
  }
  if (!saved) {
    failed(path, QStringLiteral("cannot write the file"));
    return;
  }
  // With 10 master keys, 9 old keys and 8 shared, the line reads keys = 10, new = 2, del = 1.
  m_report += QStringLiteral("UPDATE ") + path +
              QString::asprintf(" # keys = %3d, new = %2d, del = %2d\n", keys, keys - matched,
                                int(old.keywords().size()) - matched);
}

}  // namespace

bool updpan(const QString& inputFileName, const t_confirmCopy& confirmCopy) {
  // An empty file name after reading means the read failed, and the reader has already given the
  // message.
  t_inpfile file(inputFileName, -1, true);
  // The reading has said why.
  if (file.fileName().isEmpty()) return false;
  t_updpanRun run(file);
  return run.run(confirmCopy);
}
