// The station-file commands and the observation-file browsing of the main
// window: a station file opens as its panel file, converted by the menu
// auxiliary program; an observation file shows through its ASCII copy.

#include <QMessageBox>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuauxactions.h"
#include "core/message.h"
#include "core/ownedlist.h"
#include "core/utils.h"
#include "mainwin/mainwin.h"
#include "mainwin/stationfiles.h"
#include "panels/filedialog.h"
#include "panels/textwin.h"

namespace {

// An empty extension gives only "*.*". "CRD" gives "*.CRD;;*.*": that extension first, then all
// files.
QString filterOf(const QString& extension) {
  return extension.isEmpty() ? QStringLiteral("*.*")
                             : QStringLiteral("*.") + extension + QStringLiteral(";;*.*");
}

// The panel file's keyword that names the station file an action converts.
QString resultKeyOf(const QString& editAction) {
  // The first entry whose edit action matches gives its result key; empty when no entry matches.
  for (const t_stationFile* s = stationFilesBegin(); s != stationFilesEnd(); ++s) {
    if (s->editAction() == editAction) return QString::fromLatin1(s->resultKey);
  }
  return QString();
}

}  // namespace

void t_mainwin::editStationFile(const QString& action, const QString& dirKey, const QString& extKey,
                                const QString& panelKey, const QString& scratchKey,
                                const QString& scratchDirKey, const QString& caption,
                                const QString& skeletonDirKey, const QString& skeletonExtKey) {
  // Cancel at the save question ends the command before any dialog opens.
  if (!savePrevious()) return;
  const QString f = fileDialog(expandSystemVariables(g_initmenu.keyPath(dirKey)),
                               filterOf(g_initmenu.keyValue(extKey)), this, nullptr, caption,
                               QString());
  if (f.isEmpty()) return;

  QString s;
  // A skeleton is asked for only when the station file does not exist yet and the entry has
  // skeleton keys. Otherwise s stays empty and its keyword gets an empty value.
  if (!fileExists(f) && !skeletonExtKey.isEmpty()) {
    s = selectFileName(expandSystemVariables(g_initmenu.keyPath(skeletonDirKey)),
                       QStringLiteral("*.") + g_initmenu.keyValue(skeletonExtKey) +
                           QStringLiteral(";;*.*"),
                       this, nullptr, QStringLiteral("Select Skeleton Coordinate File"));
  }

  // A panel key missing from the configuration ends the command without a message.
  if (!g_initmenu.findKeyword(panelKey)) return;
  const QString p = g_initmenu.inputFileName(panelKey);
  if (p.isEmpty()) return;
  // A missing panel file may be replaced by the file of the same base name under PTH_UPDPAN. No or
  // Escape ends the command.
  if (!fileExists(expandSystemVariables(p))) {
    const QString c = expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_UPDPAN")) +
                                            baseFileName(p, false));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Question"),
                    QStringLiteral("File ") + p + QStringLiteral(" does not exist,\nDo you wish to use ") +
                        c + QStringLiteral(" ?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return;
    copyFile(c, p);
  }

  // Empty when scratchKey names no file; otherwise the name is joined onto the scratch directory's
  // path and expanded.
  QString t = g_initmenu.inputFileName(scratchKey);
  if (!t.isEmpty()) t = expandSystemVariables(g_initmenu.keyPath(scratchDirKey) + t);

  int result = 1;
  {
    t_ownedList<t_keyword> keywords;
    // The pairs hold references to f, p, t and s, all of which live past the loop. The skeleton
    // keyword carries the panel file p, and the coordinate keyword carries the chosen skeleton s.
    const std::pair<const QString&, const QString&> values[] = {
        {menuaux::kFileEdit, f}, {menuaux::kFileSkeleton, p}, {menuaux::kFileScratch, t},
        {menuaux::kFileCrd, s}};
    for (const auto& [name, value] : values) {
      keywords.append(std::make_unique<t_keyword>(name))->setValue(value);
    }
    t_keyword dummy(QStringLiteral("DUMMY"));
    // Any result other than 0 ends the command here with no further message.
    result = dummy.menuaux(action, keywords);
  }
  // Only a panel file that now names the chosen file is opened: its save
  // writes into the file its result keyword names, and a panel file left
  // from an earlier conversion names another station file.
  if (result != 0) return;
  // For actions in the table, the converted panel file is read again. Its result keyword must name
  // exactly f, compared after fileNamedBy's expansion. A keyword still naming an earlier file
  // gives the message and stops.
  const QString resultKey = resultKeyOf(action);
  if (!resultKey.isEmpty()) {
    const t_inpfile converted(p, -1, false);
    if (fileNamedBy(converted, resultKey) != f) {
      showMessage(QStringLiteral("Station file ") + f + QStringLiteral(" was not converted into ") + p);
      return;
    }
  }

  // The queue holds only the panel file, and the index is reset, so editNextFile opens p with no
  // job suffix.
  m_queue = QStringList{p};
  m_runFlag = false;
  m_queueIndex = -1;
  editNextFile();
}

// The scratch keys are fixed. An entry without a skeleton passes empty skeleton keys, so the
// skeleton question is never asked for it.
void t_mainwin::editStationFile(const t_stationFile& s) {
  editStationFile(s.editAction(), QString::fromLatin1(s.dirKey), QString::fromLatin1(s.extKey),
                  QString::fromLatin1(s.panelKey), QStringLiteral("MENUAUX_SCR"),
                  QStringLiteral("PTH_SCR"), QString::fromLatin1(s.caption), s.skeletonDirKey(),
                  s.skeletonExtKey());
}

// extKeys is a blank-separated list of extension keys. "EXT_A  EXT_B", with values "A1" and "B1",
// gives "*.A1;;*.B1;;*.*": simplified and SkipEmptyParts drop the doubled blank.
void t_mainwin::browseObsFiles(const QString& dirKey, const QString& extKeys, const QString& kind) {
  QString filter;
  for (const QString& key : extKeys.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts))
    filter += QStringLiteral("*.") + g_initmenu.keyValue(key) + QStringLiteral(";;");
  filter += QStringLiteral("*.*");
  const QString f = selectFileName(expandSystemVariables(g_initmenu.keyPath(dirKey)), filter, this,
                                   nullptr, QString());
  if (f.isEmpty()) return;
  // Only kind kObsFile opens read-only. Any other kind opens for editing, and kind is passed on.
  t_textwin::open(this, true, f, kind == menuaux::kObsFile ? t_textwin::View : t_textwin::Edit,
                  QString(), kind);
}
