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

int t_mainwin::slotMenu(int id) {
  if (id >= menuid::HelpGeneral && id <= menuid::About) {
    slotHelp(id);
    return 0;
  }
  const int previous = m_currentId;
  m_currentId = id;
  g_initmenu.readMenuFiles();
  m_queue.clear();

  auto queueKey = [this](const QString& key) {
    // A key the table does not fill names no file: nothing to look up.
    if (!key.isEmpty()) m_queue.append(g_initmenu.inputFileName(key));
  };
  auto restore = [&] { m_currentId = previous; };

  switch (id) {
    case menuid::MenuFont:
    case menuid::PanelFont:
    case menuid::BrowserFont:
      selectFont(id);
      restore();
      break;
    case menuid::ButtonColor:
    case menuid::BackgroundColor:
      selectColor(id);
      restore();
      break;
    case menuid::ResetLayout:
      resetLayout();
      restore();
      break;
    case menuid::Plot:
      plot();
      restore();
      break;
    case menuid::SessionDate:
      openDateDialog();
      restore();
      break;
    case menuid::ProgramNames:
      queueKey(QStringLiteral("MENU_PGM_INP"));
      editFiles(false);
      break;
    case menuid::PathsAndExtensions:
      queueKey(QStringLiteral("MENU_EXT_INP"));
      editFiles(false);
      break;
    case menuid::CampaignList: {
      queueKey(QStringLiteral("MENU_CMP_INP"));
      const QString name = m_queue.value(0);
      if (name.isEmpty()) break;
      if (m_currentFile && m_currentFile->menuId == menuid::CampaignList && m_currentFile->name == name) {
        // Already edited here, under this window's own lock: the editor
        // comes forward as it stands, with what was typed.
        m_queueIndex = 0;
        raise();
        activateWindow();
        break;
      }
      if (!lockFile(name, 10, 0.1)) break;
      editFiles(false);
      // Not opened after all (the file is missing, the user went on with
      // another one): the lock goes at once. An opened file gives it back
      // when it is saved or dropped.
      if (!m_currentFile || m_currentFile->menuId != menuid::CampaignList || m_currentFile->name != name)
        unlockFile(name);
      break;
    }
    case menuid::SelectCampaign:
      selectCampaign();
      restore();
      break;
    case menuid::SessionTable:
      editSessionTable();
      break;
    case menuid::ObservationHeader:
    case menuid::ObservationData:
      browseObsFiles(QStringLiteral("DIR_PSH"), QStringLiteral("EXT_PSH EXT_CSH EXT_PZH EXT_CZH "),
                     id == menuid::ObservationHeader ? menuaux::kObsHead : menuaux::kObsFile);
      restore();
      break;
    case menuid::PcfEdit:
      if (!savePrevious()) break;
      m_queue.append(choosePcf());
      editFiles(false);
      break;
    case menuid::PcfFiles:
      chooseFiles(QStringLiteral("EXT_PCF"), QStringLiteral("PTH_PCF"));
      if (m_queue.isEmpty()) restore();
      break;
    case menuid::PcfInputFiles:
      if (edtVXM() == 0) restore();
      break;
    case menuid::ProgramOutput:
      browseOutput(QStringLiteral("*.") + g_initmenu.keyValue(QStringLiteral("EXT_OUT")) +
                       QStringLiteral(" *.[L,0-9][0-9][0-9];;*.*"),
                   expandSystemVariables(g_initmenu.keyPath(QStringLiteral("DIR_OUT"))));
      restore();
      break;
    case menuid::ErrorMessage:
      browseError(QStringLiteral("*.") + g_initmenu.keyValue(QStringLiteral("EXT_ERR")) +
                      QStringLiteral(";;*.*"),
                  expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_ERR"))));
      restore();
      break;
    case menuid::CpuFileEdit:
      chooseFiles(QStringLiteral("EXT_CPU"), QStringLiteral("PTH_CPU"));
      if (m_queue.isEmpty()) restore();
      break;
    case menuid::CpuFileReset:
      resetCpuFile();
      restore();
      break;
    case menuid::SingleInputFile:
      chooseFiles(QStringLiteral("EXT_INP"), QStringLiteral("PTH_OPT"));
      if (m_queue.isEmpty()) restore();
      break;
    case menuid::MenuVariables:
      queueKey(QStringLiteral("MENU_VAR_INP"));
      editFiles(false);
      break;
    default:
      if (const t_stationFile* station = stationFileOf(id)) {
        editStationFile(*station);
        break;
      }
      if (id < 0 || id >= kMenuIds) break;
      queueKey(programKey(id));
      editFiles(true);
      break;
  }
  return 0;
}

void t_mainwin::chooseFiles(const QString& extKey, const QString& dirKey) {
  const QStringList chosen = selectFileNames(
      QStringLiteral("*.") + g_initmenu.keyValue(extKey),
      expandSystemVariables(g_initmenu.keyPath(dirKey)), nullptr, nullptr, QString());
  m_queue.append(chosen);
  if (!m_queue.isEmpty()) editFiles(false);
}

void t_mainwin::resetCpuFile() {
  const QString name = selectFileName(
      expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_CPU"))),
      QStringLiteral("*.") + g_initmenu.keyValue(QStringLiteral("EXT_CPU")), nullptr, nullptr,
      QString());
  if (name.isEmpty()) return;
  t_cpufile cpuFile(name);
  // A file that cannot be read has been reported by the CPU file itself.
  if (!cpuFile.valid) return;
  QString message;
  cpuFile.reset(message);
  showMessage(message);
}

void t_mainwin::browseOutput(const QString& filter, const QString& directory) {
  const QString start = !m_outputFile.isEmpty() ? expandSystemVariables(m_outputFile) : directory;
  const QString base = baseFileName(m_outputFile, true);
  const QString extraKey = (base == QLatin1String("UPDPAN") || base == QLatin1String("CHNGEN"))
                               ? QStringLiteral("DIR_OUT")
                               : QStringLiteral("PTH_OUT");
  const QString extra = expandSystemVariables(g_initmenu.keyPath(extraKey));
  const QString name = fileDialog(start, filter, this, nullptr, QString(), extra);
  if (!name.isEmpty()) t_textwin::open(this, false, name, t_textwin::View);
}

void t_mainwin::browseError(const QString& filter, const QString& directory) {
  QString start = directory;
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
  QStringList result{g_initmenu.activeCampaign};
  t_seldial dialog(this, k->name, items, &result, false);
  if (dialog.exec() != QDialog::Accepted || result.isEmpty()) return;
  g_initmenu.setActiveCampaign(result.first());
  showStatus();
  refreshPanel();
}

int t_mainwin::editSessionTable() {
  t_keyword* k = g_initmenu.findKeyword(QStringLiteral("SESSION_TABLE"));
  if (!k) return 0;
  k->update(true, true);
  const QString name = expandSystemVariables(g_initmenu.keyValue(QStringLiteral("SESSION_TABLE")));
  if (name.isEmpty()) return 0;
  m_queue = QStringList{name};
  m_runFlag = false;
  m_queueIndex = -1;
  return editNextFile();
}
