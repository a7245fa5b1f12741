#include "engine/campaignarchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "core/fileaccess/r_dir.h"

QMap<QString, qint64> campaignTreeListing(const QString& root) {
  QMap<QString, qint64> out;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    out.insert(it.filePath().mid(root.size()), it.fileInfo().size());
  }
  return out;
}

bool archiveCampaign(const QString& dir, const QString& action, const QString& target, bool created,
                     QString& problem) {
  if (action == QLatin1String("copy")) {
    // The tree goes only when its copy holds every file at its size.
    if (!copyDirRecursively(dir, target) ||
        campaignTreeListing(dir) != campaignTreeListing(target)) {
      problem = QStringLiteral("Campaign ") + dir + QStringLiteral(" not copied to ") + target +
                QStringLiteral(": it stays");
      return false;
    }
  } else if (action != QLatin1String("remove")) {
    return true;
  }
  // Only a campaign this session made is removed.
  if (created) removeDirRecursively(dir);
  return true;
}
