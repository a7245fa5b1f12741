#ifndef MENU_CORE_FILEACCESS_R_DIR_H
#define MENU_CORE_FILEACCESS_R_DIR_H

// One directory, on the local disk or on the remote file server: existence
// and listing; creation, recursive copy and removal on the local disk only.
// Listings are filtered by name, kind and sorted on our side as well, so
// flags mean the same wherever the listing came from.

#include <QDir>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// One entry of a directory listing: its name and whether it is a directory.
// Plain data, the same for local and remote listings; no sizes, no dates.
struct r_dirEntry {
  QString name;
  bool isDir = false;

  bool operator==(const r_dirEntry& other) const {
    return name == other.name && isDir == other.isDir;
  }
};

class r_dir : public QObject {
  Q_OBJECT
 public:
  explicit r_dir(const QString& path, const QString& nameFilter = QString(),
                 QDir::SortFlags sort = QDir::Name | QDir::IgnoreCase,
                 QDir::Filters filter = QDir::AllEntries, QObject* parent = nullptr);
  ~r_dir() override;

  QString path() const { return m_path; }
  QString dirName() const;
  void setNameFilter(const QString& nameFilter) { m_nameFilter = nameFilter; }

  bool exists() const;
  // A relative name is taken from this directory, an absolute one as it is.
  bool exists(const QString& name) const;
  // Local only: remotely nothing is made and the answer is false.
  bool mkdir(const QString& name) const;

  // Names of the entries of the given kinds that match the name filter
  // (patterns separated by ";" or blanks; empty or "*" matches all).
  QStringList entryList(const QString& nameFilter, QDir::Filters filter,
                        QDir::SortFlags sort = QDir::NoSort) const;
  QStringList entryList(QDir::Filters filter, QDir::SortFlags sort = QDir::NoSort) const;

  // The entries themselves, for browsing: the filter flags as QDir takes
  // them (Dirs, Files, AllDirs for directories whatever their name, Hidden
  // for names that begin with a point, CaseSensitive), sorted by name or
  // not at all (NoSort keeps the order of the listing), directories first
  // or last. "." and ".." never appear. *ok is false when the directory
  // cannot be listed, as against an empty one.
  QList<r_dirEntry> entryInfoList(const QString& nameFilter, QDir::Filters filter,
                                  QDir::SortFlags sort = QDir::NoSort, bool* ok = nullptr) const;

  // The path of an entry of this directory; an absolute name stays as it is.
  QString filePath(const QString& name) const;
  // The directory above a path: "/a/b" gives "/a", "/a" gives "/", "a" the
  // empty path (where relative names start); the root and the empty path
  // are their own parents. Either separator counts.
  static QString parentPath(const QString& path);
  static bool isAbsolutePath(const QString& path);

 private:
  QString m_path;
  QString m_nameFilter;
  QDir::SortFlags m_sort;
  QDir::Filters m_filter;
};

// Wildcard match of a file name against a name filter as listings use it:
// "*", "?" and "[...]" in each pattern, letter case ignored unless asked.
bool matchesNameFilter(const QString& name, const QString& nameFilter,
                       Qt::CaseSensitivity cs = Qt::CaseInsensitive);

bool removeDirRecursively(const QString& path);
bool copyDirRecursively(const QString& source, const QString& target);

#endif
