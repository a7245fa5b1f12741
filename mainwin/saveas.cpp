// "Save As" of the main window: the name proposed by the menu id of the
// file being edited, the save dialog, then the save as " Save " does it.

#include <QFileDialog>

#include "core/initmenu.h"
#include "core/inpfile.h"
#include "mainwin/mainwin.h"

namespace {

struct t_saveAsProposal {
  int id;
  const char* extKey;
  const char* nameKey;  // the file's keyword that names the result; null: the file itself
};

const t_saveAsProposal kProposals[] = {
    {13, "EXT_CRD", "COORDRS"},  {14, "EXT_STA", "STACRXRS"}, {15, "EXT_ABB", "ABBREVRS"},
    {16, "EXT_ECC", "ECCENRS"},  {17, "EXT_VEL", "VELORS"},   {18, "EXT_FIX", "STALSTRS"},
    {19, "EXT_SIG", "SIGMARS"},  {20, "EXT_CLU", "STACLURS"}, {21, "EXT_SOS", "STAWGTRS"},
    {22, "EXT_BSL", "BASLINRS"}, {23, "EXT_PLD", "PLATERS"},  {110, "EXT_PCF", "PCFFILRS"},
    {111, "EXT_PCF", nullptr},   {112, "EXT_CPU", nullptr},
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
  // variables is shown as the path it stands for.
  const QString chosen =
      QFileDialog::getSaveFileName(this, QString(), expandSystemVariables(proposal), filter,
                                   nullptr, QFileDialog::DontUseNativeDialog);
  if (chosen.isEmpty()) return 0;
  return savePanels(chosen);
}
