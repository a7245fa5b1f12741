#include "core/fileaccess/r_dir.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_file.h"
#include "core/fileaccess/remotelayer.h"
#include "core/initmenu.h"
#include "core/utils.h"

namespace {

bool remote() { return g_initmenu.remoteMode; }

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

// Sorting on our side, for a listing that comes in the server's order. Only
// what a name tells can be sorted by; other keys keep the listing's order.
void sortEntries(QList<r_dirEntry>& entries, QDir::SortFlags sort) {
  if (sort == QDir::SortFlags(QDir::NoSort)) return;
  const bool byName = (sort & QDir::SortByMask) == QDir::Name;
  const bool dirsFirst = sort & QDir::DirsFirst;
  const bool dirsLast = sort & QDir::DirsLast;
  if (!byName && !dirsFirst && !dirsLast) return;
  const Qt::CaseSensitivity cs =
      (sort & QDir::IgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
  const bool reversed = sort & QDir::Reversed;
  std::stable_sort(entries.begin(), entries.end(), [&](const r_dirEntry& a, const r_dirEntry& b) {
    if (a.isDir != b.isDir) {
      if (dirsFirst) return a.isDir;
      if (dirsLast) return b.isDir;
    }
    if (!byName) return false;
    const int c = QString::compare(a.name, b.name, cs);
    return reversed ? c > 0 : c < 0;
  });
}

QStringList filterPatterns(const QString& nameFilter) {
  QStringList patterns = QDir::nameFiltersFromString(nameFilter);
  patterns.removeAll(QString());
  return patterns;
}

// The link's own text, relative or not, so a copied link points alike.
QByteArray linkTarget(const localname::t_sysName& path) {
  QByteArray buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), buf.data(), size_t(buf.size()));
  if (n < 0 || n >= buf.size()) return QByteArray();
  return buf.left(n);
}

// What a local listing tells of an entry: its name, and its kind with
// links followed; a dangling link, a FIFO, a socket or a device counts as
// a system entry, as QDir has it.
struct t_localEntry {
  QString name;
  localname::t_sysName path;
  bool isDir = false;
  bool isFile = false;
  bool isLink = false;
};

// The entries of a local directory but "." and "..", in the order of the
// listing; false when it cannot be listed.
bool listLocal(const localname::t_sysName& dirPath, QList<t_localEntry>* entries) {
  const QByteArray dir = dirPath.isEmpty() ? QByteArrayLiteral(".") : dirPath.bytes();
  DIR* d = ::opendir(dir.constData());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    const QByteArray name(e->d_name);
    if (name == "." || name == "..") continue;
    t_localEntry entry;
    entry.name = localname::fromBytes(name);
    entry.path =
        localname::t_sysName::fromSystem(dir.endsWith('/') ? dir + name : dir + '/' + name);
    struct stat st;
    if (::fstatat(::dirfd(d), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      entry.isLink = true;
      if (::fstatat(::dirfd(d), name.constData(), &st, 0) != 0) st.st_mode = 0;
    } else if (::fstatat(::dirfd(d), name.constData(), &st, 0) != 0) {
      st.st_mode = 0;
    }
    entry.isDir = S_ISDIR(st.st_mode);
    entry.isFile = S_ISREG(st.st_mode);
    entries->append(entry);
  }
  ::closedir(d);
  return true;
}

// Made level by level, as QDir::mkpath does.
bool makePath(const localname::t_sysName& name) {
  const QByteArray& path = name.bytes();
  for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
    const QByteArray level = slash < 0 ? path : path.left(slash);
    if (!level.isEmpty() && ::mkdir(level.constData(), 0777) != 0 && errno != EEXIST) return false;
    if (slash < 0) break;
  }
  struct stat st;
  return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isLocalDir(const localname::t_sysName& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory with all in it; an entry that is no directory (a link to one
// among them) is removed as itself.
bool removeLocalDir(const localname::t_sysName& path) {
  QList<t_localEntry> entries;
  if (!listLocal(path, &entries)) return false;
  for (const t_localEntry& e : std::as_const(entries)) {
    const bool ok = (e.isDir && !e.isLink) ? removeLocalDir(e.path) : ::unlink(e.path.c_str()) == 0;
    if (!ok) return false;
  }
  return ::rmdir(path.c_str()) == 0;
}

}  // namespace

bool matchesNameFilter(const QString& name, const QString& nameFilter, Qt::CaseSensitivity cs) {
  // The same few filters are asked again and again (the suspend rules at
  // every scheduling pass): each is taken apart and compiled once.
  struct t_compiled {
    QList<QRegularExpression> patterns;
  };
  constexpr qsizetype kMaxCachedFilters = 64;
  thread_local QHash<QString, t_compiled> cache[2];
  QHash<QString, t_compiled>& byFilter = cache[cs == Qt::CaseSensitive ? 1 : 0];
  auto it = byFilter.constFind(nameFilter);
  if (it == byFilter.constEnd()) {
    if (byFilter.size() >= kMaxCachedFilters) byFilter.clear();
    t_compiled compiled;
    for (const QString& p : filterPatterns(nameFilter)) compiled.patterns.append(wildcardRegExp(p, true, cs));
    it = byFilter.insert(nameFilter, compiled);
  }
  if (it->patterns.isEmpty()) return true;
  for (const QRegularExpression& re : it->patterns) {
    if (re.match(name).hasMatch()) return true;
  }
  return false;
}

namespace {

// What a listing holds besides directories and files (a FIFO, a device, a
// link to nowhere) only QDir::System admits; the remote server lists none.
enum class t_entryKind { dir, file, other };

// Whether a listed entry is one of the filter's: hidden names, its kind,
// then its name, which QDir::AllDirs does not ask of a directory.
bool admitted(const QString& name, t_entryKind kind, const QString& nameFilter,
              QDir::Filters filter, Qt::CaseSensitivity cs) {
  if (!(filter & QDir::Hidden) && name.startsWith(QLatin1Char('.'))) return false;
  const bool wanted = kind == t_entryKind::dir    ? bool(filter & (QDir::Dirs | QDir::AllDirs))
                      : kind == t_entryKind::file ? bool(filter & QDir::Files)
                                                  : bool(filter & QDir::System);
  if (!wanted) return false;
  const bool anyName = kind == t_entryKind::dir && (filter & QDir::AllDirs);
  return anyName || matchesNameFilter(name, nameFilter, cs);
}

}  // namespace

r_dir::r_dir(const QString& path, const QString& nameFilter, QDir::SortFlags sort,
             QDir::Filters filter, QObject* parent)
    : QObject(parent), m_path(path), m_nameFilter(nameFilter), m_sort(sort), m_filter(filter) {}

r_dir::~r_dir() = default;

QString r_dir::dirName() const {
  // Either separator ends a component; trailing ones name no component.
  QString p = m_path;
  while (p.size() > 1 && (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))) p.chop(1);
  return p.mid(lastSeparator(p) + 1);
}

bool r_dir::exists() const {
  if (remote()) {
    return remoteaccess::list(m_path, QStringLiteral("exist")).result != 0;
  }
  return isLocalDir(localname::t_sysName::of(m_path.isEmpty() ? QStringLiteral(".") : m_path));
}

bool r_dir::exists(const QString& name) const {
  if (remote()) return r_dir(filePath(name)).exists();
  struct stat st;
  return !name.isEmpty() && ::stat(localname::t_sysName::of(filePath(name)).c_str(), &st) == 0;
}

bool r_dir::mkdir(const QString& name) const {
  if (remote()) return false;
  return !name.isEmpty() && ::mkdir(localname::t_sysName::of(filePath(name)).c_str(), 0777) == 0;
}

QList<r_dirEntry> r_dir::entryInfoList(const QString& nameFilter, QDir::Filters filter,
                                       QDir::SortFlags sort, bool* ok) const {
  QList<r_dirEntry> entries;
  if (ok) *ok = false;
  const Qt::CaseSensitivity cs =
      (filter & QDir::CaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
  if (!remote()) {
    QList<t_localEntry> local;
    if (!listLocal(localname::t_sysName::of(m_path), &local)) return entries;
    for (const t_localEntry& e : std::as_const(local)) {
      const t_entryKind kind = e.isDir    ? t_entryKind::dir
                               : e.isFile ? t_entryKind::file
                                          : t_entryKind::other;
      if (admitted(e.name, kind, nameFilter, filter, cs))
        entries.append(r_dirEntry{e.name, e.isDir});
    }
    sortEntries(entries, sort);
    if (ok) *ok = true;
    return entries;
  }

  // A directory named like a command is listed as the same path from "./":
  // a plain listing of "RUN x" would run x.
  const bool likeCommand =
      m_path.startsWith(QLatin1String("RUN ")) || m_path.startsWith(QLatin1String("COPY "));
  const QString listed = likeCommand ? QStringLiteral("./") + m_path : m_path;
  const t_remoteReply r = remoteaccess::list(listed);
  // "N" alone: no directory there (an empty one lists nothing).
  if (!r.done || r.text.trimmed() == "N") return entries;
  for (const t_urlInfo& e : r.entries) {
    if (e.name == QLatin1String(".") || e.name == QLatin1String("..")) continue;
    const t_entryKind kind = e.isDir ? t_entryKind::dir : t_entryKind::file;
    if (admitted(e.name, kind, nameFilter, filter, cs)) entries.append(r_dirEntry{e.name, e.isDir});
  }
  sortEntries(entries, sort);
  if (ok) *ok = true;
  return entries;
}

QStringList r_dir::entryList(const QString& nameFilter, QDir::Filters filter,
                             QDir::SortFlags sort) const {
  QStringList names;
  for (const r_dirEntry& e : entryInfoList(nameFilter, filter, sort)) names.append(e.name);
  return names;
}

bool r_dir::isAbsolutePath(const QString& path) {
  if (path.isEmpty()) return false;
  if (isSeparator(path.at(0))) return true;
  // A drive letter, as a server on another platform may name its paths.
  return path.size() >= 3 && path.at(1) == QLatin1Char(':') && isSeparator(path.at(2));
}

QString r_dir::filePath(const QString& name) const {
  if (isAbsolutePath(name) || m_path.isEmpty()) return name;
  if (isSeparator(m_path.back())) return m_path + name;
  return m_path + pathSeparator() + name;
}

QString r_dir::parentPath(const QString& path) {
  QString p = path;
  while (p.size() > 1 && isSeparator(p.back())) p.chop(1);
  const qsizetype sep = lastSeparator(p);
  if (sep < 0) return QString();
  if (sep == p.size() - 1) return p;  // the root itself
  if (sep == 0) return p.left(1);
  // "C:/x" goes up to "C:/", not to "C:".
  if (sep == 2 && p.at(1) == QLatin1Char(':')) return p.left(3);
  return p.left(sep);
}

QStringList r_dir::entryList(QDir::Filters filter, QDir::SortFlags sort) const {
  return entryList(m_nameFilter, filter, sort);
}

bool removeDirRecursively(const QString& path) {
  if (g_initmenu.remoteMode) return false;
  const localname::t_sysName top = localname::t_sysName::of(path);
  struct stat st;
  // A link to a directory is removed as a link; its target stays untouched.
  if (::lstat(top.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ::unlink(top.c_str()) == 0;
  // No directory there (nothing, or a plain file): nothing to remove.
  if (!isLocalDir(top)) return true;
  return removeLocalDir(top);
}

bool copyDirRecursively(const QString& source, const QString& target) {
  if (g_initmenu.remoteMode) return false;
  const localname::t_sysName to = localname::t_sysName::of(target);
  if (!isLocalDir(to)) makePath(to);
  QList<t_localEntry> entries;
  const localname::t_sysName from = localname::t_sysName::of(source);
  if (!isLocalDir(from) || !listLocal(from, &entries)) return true;
  // Directories first, as before.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const t_localEntry& a, const t_localEntry& b) { return a.isDir && !b.isDir; });
  for (const t_localEntry& e : std::as_const(entries)) {
    const QString into = target + pathSeparator() + e.name;
    const localname::t_sysName intoName = localname::t_sysName::of(into);
    if (e.isLink) {
      // Copied as a link, pointing where the original points.
      ::unlink(intoName.c_str());
      const QByteArray link = linkTarget(e.path);
      if (link.isEmpty() || ::symlink(link.constData(), intoName.c_str()) != 0) return false;
    } else if (e.isDir) {
      copyDirRecursively(e.path.text(), into);
    } else if (copyFile(e.path.text(), into) != 0) {
      return false;
    }
  }
  return true;
}
