/*
 * Answers whether a path is a directory or a file, asking the disk once per path and kind, and
 * keeping each answer, negative ones too.
 */
#include "engine/startlooks.h"

#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"

bool t_startLooks::isDir(const QString& path) {
  const auto found = m_dirs.constFind(path);
  if (found != m_dirs.cend()) return found.value();
  const bool exists = r_dir(path).exists();
  // A path found missing stays missing for as long as this object lasts.
  m_dirs.insert(path, exists);
  return exists;
}

bool t_startLooks::isFile(const QString& path) {
  const auto found = m_files.constFind(path);
  if (found != m_files.cend()) return found.value();
  const bool exists = fileExists(path);
  m_files.insert(path, exists);
  return exists;
}
