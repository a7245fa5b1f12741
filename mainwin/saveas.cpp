// "Save As" of the main window: the name proposed by the menu id of the
// file being edited, the save dialog, then the save as " Save " does it.

#include <QFileDialog>

#include "core/fileaccess/localname.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/menuid.h"
#include "mainwin/mainwin.h"

namespace {

struct t_saveAsProposal {
  int id;
  const char* extKey;
  const char* nameKey;  // the file's keyword that names the result; null: the file itself
};

const t_saveAsProposal kProposals[] = {
    {menuid::StationCoordinates, "EXT_CRD", "COORDRS"},
    {menuid::StationInformation, "EXT_STA", "STACRXRS"},
    {menuid::AbbreviationTable, "EXT_ABB", "ABBREVRS"},
    {menuid::StationEccentricities, "EXT_ECC", "ECCENRS"},
    {menuid::StationVelocities, "EXT_VEL", "VELORS"},
    {menuid::StationSelectionList, "EXT_FIX", "STALSTRS"},
    {menuid::StationSigmas, "EXT_SIG", "SIGMARS"},
    {menuid::ClusterDefinitions, "EXT_CLU", "STACLURS"},
    {menuid::ObservationSigmaFactors, "EXT_SOS", "STAWGTRS"},
    {menuid::BaselineDefinitions, "EXT_BSL", "BASLINRS"},
    {menuid::TectonicPlates, "EXT_PLD", "PLATERS"},
    {menuid::PcfEdit, "EXT_PCF", "PCFFILRS"},
    {menuid::PcfFiles, "EXT_PCF", nullptr},
    {menuid::CpuFileEdit, "EXT_CPU", nullptr},
};

}  // namespace

void t_mainwin::saveAsProposal(QString& name, QString& filter) const {
  name.clear();
  filter.clear();
  if (!m_currentFile) return;
  const char* extKey = "EXT_INP";
  const char* nameKey = nullptr;
  for (const t_saveAsProposal& p : kProposals) {
    if (p.id == m_currentFile->menuId) {
      extKey = p.extKey;
      nameKey = p.nameKey;
      break;
    }
  }
  name = nameKey ? m_currentFile->keyValue(QString::fromLatin1(nameKey)) : m_currentFile->fileName();
  filter = QStringLiteral("*.") + g_initmenu.keyValue(QString::fromLatin1(extKey)) +
           QStringLiteral(";;*.*");
}

int t_mainwin::slotSaveAsPanels() {
  if (!m_currentFile) return 0;
  QString proposal;
  QString filter;
  saveAsProposal(proposal, filter);
  // Always the local file system, in remote mode too; a name with system
  // variables is shown as the path it stands for. The dialog speaks Qt's
  // names, the save the system's bytes.
  const QString chosen = QFileDialog::getSaveFileName(
      this, QString(), localname::toQt(expandSystemVariables(proposal)), filter, nullptr,
      QFileDialog::DontUseNativeDialog);
  if (chosen.isEmpty()) return 0;
  return savePanels(localname::fromQt(chosen)) ? 1 : 0;
}
