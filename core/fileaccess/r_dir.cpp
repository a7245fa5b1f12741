#include "core/fileaccess/r_dir.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/utils.h"

namespace {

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

bool matchesNameFilter(const QString& name, const QString& nameFilter) {
  const QStringList patterns = filterPatterns(nameFilter);
  if (patterns.isEmpty()) return true;
  for (const QString& p : patterns) {
    if (wildcardRegExp(p, true).match(name).hasMatch()) return true;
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

bool r_dir::exists() const { return QDir(m_path).exists(); }

bool r_dir::exists(const QString& name) const { return QDir(m_path).exists(name); }

bool r_dir::mkdir(const QString& name) const { return QDir(m_path).mkdir(name); }

QStringList r_dir::entryList(const QString& nameFilter, QDir::Filters filter,
                             QDir::SortFlags sort) const {
  QDir dir(m_path);
  const QStringList patterns = filterPatterns(nameFilter);
  if (!patterns.isEmpty()) dir.setNameFilters(patterns);
  return dir.entryList(filter | QDir::NoDotAndDotDot, sort);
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
