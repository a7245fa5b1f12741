// The menu commands of the main window: the dispatch by menu id and the
// small commands that only show or change something.

#include <QMessageBox>

#include "core/cpufile.h"
#include "core/fileaccess/lockfile.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuauxactions.h"
#include "core/message.h"
#include "core/utils.h"
#include "mainwin/mainwin.h"
#include "mainwin/menuids.h"
#include "mainwin/stationfiles.h"
#include "panels/filedialog.h"
#include "panels/selwin.h"
#include "panels/textwin.h"

// Takes the pending backup first, sends help ids to slotHelp, and otherwise runs the id's command.
// That command is either a row of menuCommandOf or an input file's edit. It always returns 0.
int t_mainwin::slotMenu(int id) {
  makePendingBackup();
  // Help and about leave m_currentId, the menu files and the queue exactly as they were.
  if (id >= menuid::HelpGeneral && id <= menuid::About) {
    slotHelp(id);
    return 0;
  }
  const int previous = m_currentId;
  // The new id is in place while the command runs. A restoreId result puts the old one back
  // afterwards.
  m_currentId = id;
  g_initmenu.readMenuFiles();
  // Every command starts with an empty queue. The choosers append to it, and chooseFiles decides
  // its result by whether it stays empty.
  m_queue.clear();
  const t_menuCommand* command = menuCommandOf(id);
  // An id without a row in the table belongs to an input file: a station file or a program's
  // panels.
  const t_afterCommand after = command ? command->run(*this, id) : editInputFileOf(id);
  if (after == t_afterCommand::restoreId) m_currentId = previous;
  return 0;
}

// Finds the id's row by a linear search and returns a pointer into a static table, or null for an
// id that has no row.
const t_mainwin::t_menuCommand* t_mainwin::menuCommandOf(int id) {
  // The rows' results by their short names.
  constexpr t_afterCommand keepId = t_afterCommand::keepId;
  constexpr t_afterCommand restoreId = t_afterCommand::restoreId;
  // A command that only shows or changes something gives the previous id
  // back, so that "Run" and "Rerun" keep referring to the last program.
  const auto font = [](t_mainwin& w, int id) {
    w.selectFont(id);
    return restoreId;
  };
  const auto colour = [](t_mainwin& w, int id) {
    w.selectColor(id);
    return restoreId;
  };
  const auto observations = [](t_mainwin& w, int id) {
    w.browseObsFiles(QStringLiteral("DIR_PSH"), QStringLiteral("EXT_PSH EXT_CSH EXT_PZH EXT_CZH "),
                     id == menuid::ObservationHeader ? menuaux::kObsHead : menuaux::kObsFile);
    return restoreId;
  };
  // The lambdas capture nothing, so the table is built on the first call and its rows stay valid
  // for the program's life.
  static const t_menuCommand kCommands[] = {
      {menuid::MenuFont, font},
      {menuid::PanelFont, font},
      {menuid::BrowserFont, font},
      {menuid::ButtonColor, colour},
      {menuid::BackgroundColor, colour},
      {menuid::ResetLayout, [](t_mainwin& w, int) { w.resetLayout(); return restoreId; }},
      {menuid::ProgramNames,
       [](t_mainwin& w, int) { return w.editFileOfKey(QStringLiteral("MENU_PGM_INP")); }},
      {menuid::PathsAndExtensions,
       [](t_mainwin& w, int) { return w.editFileOfKey(QStringLiteral("MENU_EXT_INP")); }},
      {menuid::CampaignList, [](t_mainwin& w, int) { w.editCampaignList(); return keepId; }},
      {menuid::SelectCampaign, [](t_mainwin& w, int) { w.selectCampaign(); return restoreId; }},
      {menuid::SessionTable, [](t_mainwin& w, int) { w.editSessionTable(); return keepId; }},
      {menuid::ObservationHeader, observations},
      {menuid::ObservationData, observations},
      {menuid::Plot, [](t_mainwin& w, int) { w.plot(); return restoreId; }},
      {menuid::ProgramOutput,
       [](t_mainwin& w, int) {
         w.browseOutput(QStringLiteral("*.") + g_initmenu.keyValue(QStringLiteral("EXT_OUT")) +
                            QStringLiteral(" *.[L,0-9][0-9][0-9];;*.*"),
                        expandSystemVariables(g_initmenu.keyPath(QStringLiteral("DIR_OUT"))));
         return restoreId;
       }},
      {menuid::ErrorMessage,
       [](t_mainwin& w, int) {
         w.browseError(QStringLiteral("*.") + g_initmenu.keyValue(QStringLiteral("EXT_ERR")) +
                           QStringLiteral(";;*.*"),
                       expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_ERR"))));
         return restoreId;
       }},
      {menuid::SessionDate, [](t_mainwin& w, int) { w.openDateDialog(); return restoreId; }},
      {menuid::PcfEdit,
       [](t_mainwin& w, int) {
         // While the previous file is not saved, nothing is chosen or opened, and the id is kept.
         if (!w.savePrevious()) return keepId;
         w.m_queue.append(w.choosePcf());
         w.editFiles(false);
         return keepId;
       }},
      {menuid::PcfFiles,
       [](t_mainwin& w, int) {
         // Like the rows below, a cancelled or empty choice gives restoreId.
         return w.chooseFiles(QStringLiteral("EXT_PCF"), QStringLiteral("PTH_PCF"));
       }},
      {menuid::CpuFileEdit,
       [](t_mainwin& w, int) {
         return w.chooseFiles(QStringLiteral("EXT_CPU"), QStringLiteral("PTH_CPU"));
       }},
      {menuid::CpuFileReset, [](t_mainwin& w, int) { w.resetCpuFile(); return restoreId; }},
      {menuid::PcfInputFiles,
       [](t_mainwin& w, int) { return w.edtVXM() ? keepId : restoreId; }},
      {menuid::SingleInputFile,
       [](t_mainwin& w, int) {
         return w.chooseFiles(QStringLiteral("EXT_INP"), QStringLiteral("PTH_OPT"));
       }},
      {menuid::MenuVariables,
       [](t_mainwin& w, int) { return w.editFileOfKey(QStringLiteral("MENU_VAR_INP")); }},
  };
  for (const t_menuCommand& c : kCommands) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

t_mainwin::t_afterCommand t_mainwin::editInputFileOf(int id) {
  // Station files are checked first. Any other id opens its program's file only within 0 to
  // kMenuIds - 1, but every id keeps itself as the current one.
  if (const t_stationFile* station = stationFileOf(id)) {
    editStationFile(*station);
  } else if (id >= 0 && id < kMenuIds) {
    queueKey(programKey(id));
    editFiles(true);
  }
  return t_afterCommand::keepId;
}

void t_mainwin::queueKey(const QString& key) {
  // A key the table does not fill names no file: nothing to look up.
  if (!key.isEmpty()) m_queue.append(g_initmenu.inputFileName(key));
}

// Keeps the id even when the key names no file and the queue stays empty.
t_mainwin::t_afterCommand t_mainwin::editFileOfKey(const QString& key) {
  queueKey(key);
  editFiles(false);
  return t_afterCommand::keepId;
}

void t_mainwin::editCampaignList() {
  queueKey(QStringLiteral("MENU_CMP_INP"));
  // value(0) is empty when the queue is, for example when the table has no MENU_CMP_INP. Then
  // nothing is locked or opened.
  const QString name = m_queue.value(0);
  if (name.isEmpty()) return;
  // Compares with the file now open. Opening it again would take a second lock on a file this
  // window already holds.
  if (m_currentFile && m_currentFile->menuId == menuid::CampaignList && m_currentFile->name == name) {
    // Already edited here, under this window's own lock: the editor
    // comes forward as it stands, with what was typed.
    m_queueIndex = 0;
    raise();
    activateWindow();
    return;
  }
  // When the lock cannot be had, the list is neither opened nor unlocked.
  if (!lockFile(name, 10, 0.1)) return;
  editFiles(false);
  // Not opened after all (the file is missing, the user went on with
  // another one): the lock goes at once. An opened file gives it back
  // when it is saved or dropped.
  if (!m_currentFile || m_currentFile->menuId != menuid::CampaignList || m_currentFile->name != name)
    unlockFile(name);
}

// The chosen names go after whatever slotMenu left in the queue, which is empty there. Choosing
// none opens nothing and gives the previous id back.
t_mainwin::t_afterCommand t_mainwin::chooseFiles(const QString& extKey, const QString& dirKey) {
  const QStringList chosen = selectFileNames(
      QStringLiteral("*.") + g_initmenu.keyValue(extKey),
      expandSystemVariables(g_initmenu.keyPath(dirKey)), nullptr, nullptr, QString());
  m_queue.append(chosen);
  if (!m_queue.isEmpty()) editFiles(false);
  return m_queue.isEmpty() ? t_afterCommand::restoreId : t_afterCommand::keepId;
}

void t_mainwin::resetCpuFile() {
  const QString name = selectFileName(
      expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_CPU"))),
      QStringLiteral("*.") + g_initmenu.keyValue(QStringLiteral("EXT_CPU")), nullptr, nullptr,
      QString());
  // A cancelled dialog ends the command with nothing created.
  if (name.isEmpty()) return;
  t_cpufile cpuFile(name);
  // A file that cannot be read has been reported by the CPU file itself.
  if (!cpuFile.valid) return;
  QString message;
  // The reset reports into message, which is shown whatever it holds.
  cpuFile.reset(message);
  showMessage(message);
}

void t_mainwin::browseOutput(const QString& filter, const QString& directory) {
  // Opens at the last program's output file if there is one, otherwise at the given directory.
  const QString start = !m_outputFile.isEmpty() ? expandSystemVariables(m_outputFile) : directory;
  const QString base = baseFileName(m_outputFile, true);
  // For a last output whose base name is UPDPAN, the dialog's extra directory is DIR_OUT. For any
  // other name, an empty one included, it is PTH_OUT.
  const QString extraKey = (base == QLatin1String("UPDPAN") || base == QLatin1String("CHNGEN"))
                               ? QStringLiteral("DIR_OUT")
                               : QStringLiteral("PTH_OUT");
  const QString extra = expandSystemVariables(g_initmenu.keyPath(extraKey));
  const QString name = fileDialog(start, filter, this, nullptr, QString(), extra);
  if (!name.isEmpty()) t_textwin::open(this, false, name, t_textwin::View);
}

void t_mainwin::browseError(const QString& filter, const QString& directory) {
  QString start = directory;
  // The last error file is the start only if it exists and holds at least one byte; otherwise the
  // error directory is.
  if (!m_errorFile.isEmpty() && fileExists(m_errorFile) && r_file(m_errorFile).size() > 0)
    start = m_errorFile;
  const QString name = selectFileName(start, filter, this, nullptr, QString());
  if (!name.isEmpty()) t_textwin::open(this, false, name, t_textwin::View);
}

void t_mainwin::selectCampaign() {
  t_keyword* k = g_initmenu.findKeyword(QStringLiteral("CAMPAIGN"));
  if (!k) return;
  QStringList items;
  // Entries are directory names in double quotes, one pair as written and
  // one more as the table field keeps its rows: none may stay on the name
  // that becomes the campaign's path.
  for (QString v : std::as_const(k->values)) items.append(v.remove(QLatin1Char('"')).trimmed());
  // The dialog opens with the active campaign preselected and writes the choice back into result.
  QStringList result{g_initmenu.activeCampaign};
  t_seldial dialog(this, k->name, items, &result, false);
  // A cancelled dialog or an empty choice leaves the active campaign, the status line and the
  // panel as they were.
  if (dialog.exec() != QDialog::Accepted || result.isEmpty()) return;
  g_initmenu.setActiveCampaign(result.first());
  showStatus();
  refreshPanel();
}

bool t_mainwin::editSessionTable() {
  t_keyword* k = g_initmenu.findKeyword(QStringLiteral("SESSION_TABLE"));
  if (!k) return false;
  k->update(true, true);
  const QString name = expandSystemVariables(g_initmenu.keyValue(QStringLiteral("SESSION_TABLE")));
  // An empty value after expansion names no table, so nothing opens and false is returned.
  if (name.isEmpty()) return false;
  // The queue is replaced by the table alone, with its index before the first entry, so
  // editNextFile takes the table. The run flag is cleared for it.
  m_queue = QStringList{name};
  m_runFlag = false;
  m_queueIndex = -1;
  return editNextFile();
}
