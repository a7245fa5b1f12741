#include "core/fileaccess/r_dir.h"

#include <QDirIterator>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <unistd.h>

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
QString linkTarget(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  QByteArray buf(4096, '\0');
  const ssize_t n = ::readlink(native.constData(), buf.data(), buf.size() - 1);
  if (n < 0) return QString();
  return QFile::decodeName(buf.left(n));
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
  return QDir(m_path).exists();
}

bool r_dir::exists(const QString& name) const {
  if (remote()) return r_dir(filePath(name)).exists();
  return QDir(m_path).exists(name);
}

bool r_dir::mkdir(const QString& name) const {
  if (remote()) return false;
  return QDir(m_path).mkdir(name);
}

QList<r_dirEntry> r_dir::entryInfoList(const QString& nameFilter, QDir::Filters filter,
                                       QDir::SortFlags sort, bool* ok) const {
  QList<r_dirEntry> entries;
  if (ok) *ok = false;
  if (!remote()) {
    const QFileInfo info(m_path.isEmpty() ? QStringLiteral(".") : m_path);
    if (!info.isDir() || !info.isReadable()) return entries;
    QDir dir(info.filePath());
    const QStringList patterns = filterPatterns(nameFilter);
    if (!patterns.isEmpty()) dir.setNameFilters(patterns);
    const QFileInfoList infos = dir.entryInfoList(filter | QDir::NoDotAndDotDot, sort);
    for (const QFileInfo& i : infos) entries.append(r_dirEntry{i.fileName(), i.isDir()});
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
  const Qt::CaseSensitivity cs =
      (filter & QDir::CaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (const t_urlInfo& e : r.entries) {
    if (e.name == QLatin1String(".") || e.name == QLatin1String("..")) continue;
    if (!(filter & QDir::Hidden) && e.name.startsWith(QLatin1Char('.'))) continue;
    const bool kind =
        e.isDir ? bool(filter & (QDir::Dirs | QDir::AllDirs)) : bool(filter & QDir::Files);
    if (!kind) continue;
    const bool anyName = e.isDir && (filter & QDir::AllDirs);
    if (!anyName && !matchesNameFilter(e.name, nameFilter, cs)) continue;
    entries.append(r_dirEntry{e.name, e.isDir});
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
  const QFileInfo top(path);
  // A link to a directory is removed as a link; its target stays untouched.
  if (top.isSymLink()) return QFile::remove(path);
  // No directory there (nothing, or a plain file): nothing to remove.
  if (!top.isDir()) return true;
  QDir dir(path);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDir::DirsFirst);
  for (const QFileInfo& e : entries) {
    const bool ok = (e.isDir() && !e.isSymLink()) ? removeDirRecursively(e.filePath())
                                                   : QFile::remove(e.filePath());
    if (!ok) return false;
  }
  return QDir().rmdir(path);
}

bool copyDirRecursively(const QString& source, const QString& target) {
  if (g_initmenu.remoteMode) return false;
  if (!QDir(target).exists()) QDir().mkpath(target);
  QDir src(source);
  if (!src.exists()) return true;
  const QFileInfoList entries =
      src.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDir::DirsFirst);
  for (const QFileInfo& e : entries) {
    const QString to = target + pathSeparator() + e.fileName();
    if (e.isSymLink()) {
      // Copied as a link, pointing where the original points.
      QFile::remove(to);
      if (!QFile::link(linkTarget(e.filePath()), to)) return false;
    } else if (e.isDir()) {
      copyDirRecursively(e.filePath(), to);
    } else if (copyFile(e.filePath(), to) != 0) {
      return false;
    }
  }
  return true;
}
