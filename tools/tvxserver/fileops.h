#ifndef MENU_TOOLS_TVXSERVER_FILEOPS_H
#define MENU_TOOLS_TVXSERVER_FILEOPS_H

// The file requests of the server, answered at once on the local disk:
// listing, existence, size, get, put, copy, remove, make directory and the
// environment. Every name must lie inside the root. Running commands and the
// connection itself are not here.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class t_fileOperations {
 public:
  // Relative names are taken from root; floodBytes > 0 makes every file get
  // answer that many bytes "x" instead of the file.
  // root must be canonical (no links, no "..").
  t_fileOperations(const QString& root, qint64 floodBytes, bool emptyGet = false);

  // Name on the wire (Latin-1) to a local path: "${NAME}" replaced by the
  // environment variable when it is set, relative names under the root,
  // "." and ".." taken out. Empty (with a message) when the name leads out
  // of the root, also through a symbolic link; with followLast false a link
  // as the last component is the name itself, wherever it points.
  QString localPath(const QByteArray& name, bool followLast = true) const;

  QByteArray dir(const QByteArray& argument) const;
  QByteArray get(const QByteArray& argument) const;
  QByteArray put(const QByteArray& argument) const;
  QByteArray copy(const QByteArray& argument) const;
  QByteArray remove(const QByteArray& argument) const;
  QByteArray makeDir(const QByteArray& argument) const;
  QByteArray environment(const QByteArray& names) const;

  QString root() const { return m_root; }

 private:
  QByteArray listing(const QString& path) const;

  bool insideRoot(const QString& path, bool followLast) const;

  QString m_root;
  qint64 m_floodBytes;
  bool m_emptyGet;
};

// A line on standard error, prefixed with the program's name.
void logLine(const QString& text);

#endif
