#include "engine/campaignarchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_dir.h"

namespace {

// Walked in the system's bytes, as the copy is made: a name that is no
// UTF-8 would be another name, or none, to Qt's directory classes. A link
// counts as what it points to when that is a file and is not followed into
// a directory, so a link copied as a link lists alike.
void listTree(const localname::t_sysName& dir, const QString& relative,
              QMap<QString, qint64>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const QByteArray name(e->d_name);
    if (name == "." || name == "..") continue;
    const QString entry = relative + QLatin1Char('/') + localname::fromBytes(name);
    struct stat st;
    if (::fstatat(::dirfd(d), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      listTree(localname::t_sysName::fromSystem(dir.bytes() + '/' + name), entry, out);
    } else if (::fstatat(::dirfd(d), name.constData(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
      out.insert(entry, qint64(st.st_size));
    }
  }
  ::closedir(d);
}

}  // namespace

QMap<QString, qint64> campaignTreeListing(const QString& root) {
  QMap<QString, qint64> out;
  const localname::t_sysName top = localname::t_sysName::of(root);
  if (!top.refused()) listTree(top, QString(), out);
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
