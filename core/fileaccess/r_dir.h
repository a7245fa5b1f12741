#ifndef MENU_CORE_FILEACCESS_R_DIR_H
#define MENU_CORE_FILEACCESS_R_DIR_H

// One directory: existence and listing; creation, recursive copy and removal
// on the local disk. Listings are filtered by name on our side as well, so a
// name filter means the same wherever the listing came from.

#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>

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
  bool exists(const QString& name) const;
  bool mkdir(const QString& name) const;

  // Names of the entries of the given kinds that match the name filter
  // (patterns separated by ";" or blanks; empty or "*" matches all).
  QStringList entryList(const QString& nameFilter, QDir::Filters filter,
                        QDir::SortFlags sort = QDir::NoSort) const;
  QStringList entryList(QDir::Filters filter, QDir::SortFlags sort = QDir::NoSort) const;

 private:
  QString m_path;
  QString m_nameFilter;
  QDir::SortFlags m_sort;
  QDir::Filters m_filter;
};

// Wildcard match of a file name against a name filter as listings use it:
// "*", "?" and "[...]" in each pattern, letter case ignored.
bool matchesNameFilter(const QString& name, const QString& nameFilter);

bool removeDirRecursively(const QString& path);
bool copyDirRecursively(const QString& source, const QString& target);

#endif
