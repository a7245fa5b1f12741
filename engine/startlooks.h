#ifndef MENU_ENGINE_STARTLOOKS_H
#define MENU_ENGINE_STARTLOOKS_H

// What a session's start finds on disk for its scripts before any of them
// runs: whether a directory or a file exists. The scripts of one process
// control file name the same few (run directories, options directory,
// script file), so each name is looked at once while one start lasts; the
// next start looks again. Not for anything looked at while scripts run.

#include <QHash>
#include <QString>

class t_startLooks {
 public:
  // As r_dir(path).exists().
  bool isDir(const QString& path);
  // As fileExists(path).
  bool isFile(const QString& path);

 private:
  QHash<QString, bool> m_dirs;
  QHash<QString, bool> m_files;
};

#endif
