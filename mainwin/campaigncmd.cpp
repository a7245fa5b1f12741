// Campaign creation from the main window: the active campaign is created
// from the saved input file and joins the menu's list of campaigns.

#include <QDir>

#include "core/fileaccess/lockfile.h"
#include "core/initmenu.h"
#include "core/keyword.h"
#include "core/pcfedit.h"
#include "core/utils.h"
#include "mainwin/mainwin.h"

namespace {

QString listed(QString entry) { return QDir::cleanPath(expandSystemVariables(entry.remove(QLatin1Char('"')).trimmed())); }

}  // namespace

void t_mainwin::createCampaign(const QString& inputFile) {
  const QString campaign = g_initmenu.activeCampaign;
  if (newCamp(inputFile, QString()) != 0) return;

  t_keyword* list = g_initmenu.findKeyword(QStringLiteral("CAMPAIGN"));
  if (!list) return;
  const QString created = listed(campaign);
  for (const QString& v : std::as_const(list->values)) {
    if (listed(v) == created) return;
  }
  const QString listFile = g_initmenu.inputFileName(QStringLiteral("MENU_CMP_INP"));
  if (listFile.isEmpty() || !lockFile(listFile, 10, 0.1)) return;
  list->values.append(campaign);
  list->input.append(campaign);
  list->saveOwner();
  unlockFile(listFile);
}
