#ifndef MENU_TOOLS_TVXSERVER_FILEOPS_H
#define MENU_TOOLS_TVXSERVER_FILEOPS_H

// The file requests of the server, answered at once on the local disk:
// listing, existence, size, get, put, copy, remove, make directory and the
// environment. Running commands and the connection itself are not here.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class t_fileOperations {
 public:
  // Relative names are taken from root; floodBytes > 0 makes every file get
  // answer that many bytes "x" instead of the file.
  t_fileOperations(const QString& root, qint64 floodBytes);

  // Name on the wire (Latin-1) to a local path: "${NAME}" replaced by the
  // environment variable when it is set, relative names under the root.
  QString localPath(const QByteArray& name) const;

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

  QString m_root;
  qint64 m_floodBytes;
};

// A line on standard error, prefixed with the program's name.
void logLine(const QString& text);

#endif
