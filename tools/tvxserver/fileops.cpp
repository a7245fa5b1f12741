/*
 * Answers the server's file requests on the local disk, each with a short byte answer: mostly "Y"
 * or "N", or else a listing, a size, file contents or environment lines. Every request first maps
 * its wire name through localPath. That call expands "${NAME}" from the environment, places
 * relative names under the root and cleans the path. It then asks insideRoot whether the system's
 * own resolution, links included, stays under the root, and an empty result means refused. Reads
 * and writes go through readWhole and writeWhole, which report each failure through logLine on
 * standard error.
 */
#include "tools/tvxserver/fileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <cstdio>

namespace {

// Queries are recognised as suffixes of a dir argument, so "a/b?size" asks for the size of "a/b".
const QByteArray kExistQuery = QByteArrayLiteral("?exist");
const QByteArray kSizeQuery = QByteArrayLiteral("?size");
// A get of this word alone, or of this word followed by a blank and names, answers environment
// variables instead of a file.
const QByteArray kEnvironment = QByteArrayLiteral("?ENVIRONMENT");
const QByteArray kYes = QByteArrayLiteral("Y");
const QByteArray kNo = QByteArrayLiteral("N");

// Qt's permission flags as the familiar Unix bits (rw-r--r-- is 0644).
int unixMode(QFile::Permissions p) {
  // Qt keeps owner bits at 12-14, group bits at 4-6 and other bits at 0-2; the user bits at 8-10
  // are skipped. For rw-r--r--, 0x6000 gives 6, 0x0040 gives 4 and 0x0004 gives 4, so the result
  // is 0644, which is 420 as a decimal number.
  const int bits = static_cast<int>(p.toInt());
  return (((bits >> 12) & 7) << 6) | (((bits >> 4) & 7) << 3) | (bits & 7);
}

// Writes the whole file or leaves the old one untouched.
bool writeWhole(const QString& path, const QByteArray& data) {
  // Checked first so that the message gives the reason and no save file is attempted.
  if (QFileInfo(path).isDir()) {
    logLine(QStringLiteral("cannot write %1: it is a directory").arg(path));
    return false;
  }
  // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
  // leaves the existing file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    logLine(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return false;
  }
  // A short write counts as a failure too; cancelWriting drops the temporary file.
  if (file.write(data) != data.size() || !file.commit()) {
    logLine(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    file.cancelWriting();
    return false;
  }
  return true;
}

bool readWhole(const QString& path, QByteArray* data) {
  // isFile follows links and is false for a directory or a missing path; both are reported as "no
  // such file".
  if (!QFileInfo(path).isFile()) {
    logLine(QStringLiteral("cannot read %1: no such file").arg(path));
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    logLine(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return false;
  }
  *data = file.readAll();
  // readAll hands back whatever it got, so the device error is checked separately; on false, data
  // may hold a partial read.
  if (file.error() != QFileDevice::NoError) {
    logLine(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return false;
  }
  return true;
}

}  // namespace

void logLine(const QString& text) {
  // Characters outside Latin-1 are turned into '?' by toLatin1.
  std::fprintf(stderr, "tvxserver: %s\n", text.toLatin1().constData());
  std::fflush(stderr);
}

t_fileOperations::t_fileOperations(const QString& root, qint64 floodBytes, bool emptyGet)
    : m_root(root), m_floodBytes(floodBytes), m_emptyGet(emptyGet) {}

namespace {

// With root "/srv", the paths "/srv" and "/srv/x" pass but "/srvx" does not; a root already ending
// in '/' is used as it is.
bool below(const QString& path, const QString& root) {
  if (path == root) return true;
  return path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

}  // namespace

// The path is clean and absolute. What exists of it is resolved as the
// system resolves it, links included (a dangling link by its target, since
// writing through it would create that); the rest cannot hold links yet.
bool t_fileOperations::insideRoot(const QString& path, bool followLast) const {
  // With followLast false only the parent directory is resolved, so a link named as the last
  // component passes wherever it points; the root itself is accepted unresolved.
  QString check = path;
  if (!followLast) {
    if (path == m_root) return true;
    check = QFileInfo(path).absolutePath();
  }
  // Each round resolves one dangling link, and 40 rounds bound the chain.
  for (int links = 0; links < 40; ++links) {
    QString probe = check;
    QString rest;
    // The walk climbs until a component exists or is a link (exists is false for a dangling link),
    // collecting the missing tail in rest. With only "/srv/a" present, "/srv/a/new/f" gives probe
    // "/srv/a" and rest "/new/f".
    while (!QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink()) {
      const qsizetype slash = probe.lastIndexOf(QLatin1Char('/'));
      if (slash < 0) return false;
      rest = probe.mid(slash) + rest;
      probe = slash == 0 ? QStringLiteral("/") : probe.left(slash);
      // "/" always exists, so the climb stops there.
      if (slash == 0) break;
    }
    const QFileInfo info(probe);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath resolves every link and is empty for a dangling one; the missing tail is
    // put back before the prefix test.
    if (!canonical.isEmpty()) return below(QDir::cleanPath(canonical + rest), m_root);
    const QString target = info.symLinkTarget();
    if (target.isEmpty()) return false;
    // A dangling link is replaced by its target, and the next round resolves that target.
    check = QDir::cleanPath(target + rest);
  }
  return false;  // a loop of links
}

QString t_fileOperations::localPath(const QByteArray& name, bool followLast) const {
  QString path = QString::fromLatin1(name);
  qsizetype from = 0;
  for (;;) {
    const qsizetype open = path.indexOf(QLatin1String("${"), from);
    if (open < 0) break;
    const qsizetype close = path.indexOf(QLatin1Char('}'), open + 2);
    if (close < 0) break;
    // The name lies between "${" and "}". With HOME set to "/home/u", "${HOME}/x" becomes
    // "/home/u/x"; "${}" stays as written.
    const QByteArray variable = path.mid(open + 2, close - open - 2).toLocal8Bit();
    if (!variable.isEmpty() && qEnvironmentVariableIsSet(variable.constData())) {
      const QString value = qEnvironmentVariable(variable.constData());
      path.replace(open, close - open + 1, value);
      from = open + value.size();  // a value is not expanded again
    } else {
      from = close + 1;  // unknown names stay as written
    }
  }
  // An empty name means the root itself, with no check needed.
  if (path.isEmpty()) return m_root;
  // cleanPath removes "." and ".." by text before anything is resolved. With root "/srv",
  // "a/../../etc" becomes "/etc", which insideRoot then refuses.
  const QString full = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : m_root + QLatin1Char('/') + path);
  if (!insideRoot(full, followLast)) {
    logLine(QStringLiteral("refused, outside the served directory: %1").arg(QString::fromLatin1(name)));
    return QString();
  }
  return full;
}

QByteArray t_fileOperations::dir(const QByteArray& argument) const {
  if (argument.endsWith(kExistQuery)) {
    const QString path = localPath(argument.chopped(kExistQuery.size()));
    // A refused name answers "N", just as a missing one does.
    return !path.isEmpty() && QFileInfo::exists(path) ? kYes : kNo;
  }
  if (argument.endsWith(kSizeQuery)) {
    const QString path = localPath(argument.chopped(kSizeQuery.size()));
    const QFileInfo info(path);
    // Only regular files have a size here, with links followed; a directory answers "N", and the
    // size is sent in decimal.
    return !path.isEmpty() && info.isFile() ? QByteArray::number(info.size()) : kNo;
  }
  const QString path = localPath(argument);
  return path.isEmpty() ? kNo : listing(path);
}

QByteArray t_fileOperations::listing(const QString& path) const {
  const QFileInfo info(path);
  if (!info.isDir() || !info.isReadable()) {
    logLine(QStringLiteral("cannot list %1: no readable directory").arg(path));
    return kNo;
  }
  // Hidden entries and System entries (which take in broken links) are listed, sorted by name; "."
  // and ".." are left out.
  const QFileInfoList entries = QDir(path).entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  QByteArray text;
  for (const QFileInfo& entry : entries) {
    const QString name = entry.fileName();
    const QByteArray latin = name.toLatin1();
    // A listing line is "name mode type": a name with white space would
    // split wrongly, one outside Latin-1 would name some other file.
    bool listable = QString::fromLatin1(latin) == name;
    // A round trip through Latin-1 changes any character that Latin-1 cannot hold, so a mismatch
    // marks the name.
    for (QChar c : name) listable = listable && !c.isSpace();
    if (!listable) {
      logLine(QStringLiteral("not listed (white space or not Latin-1 in the name): %1")
                  .arg(entry.filePath()));
      continue;
    }
    // A line reads, for example, "notes.txt 420 f". isDir follows links, so a link to a directory
    // is marked 'd'.
    text += latin + ' ' + QByteArray::number(unixMode(entry.permissions())) + ' ' +
            (entry.isDir() ? 'd' : 'f') + '\n';
  }
  // An empty directory answers an empty text, which is distinct from "N".
  return text;
}

QByteArray t_fileOperations::get(const QByteArray& argument) const {
  // For "?ENVIRONMENT HOME PATH" the names passed on are " HOME PATH"; the leading blank yields an
  // empty name, which environment skips.
  if (argument == kEnvironment || argument.startsWith(kEnvironment + ' '))
    return environment(argument.mid(kEnvironment.size()));
  // Flood and empty-get are tested before the name, so any name, even a refused one, gets that
  // answer.
  if (m_floodBytes > 0) return QByteArray(m_floodBytes, 'x');
  if (m_emptyGet) return QByteArray();
  const QString path = localPath(argument);
  QByteArray data;
  // A failure is an empty answer, the same as an empty file gives.
  if (path.isEmpty() || !readWhole(path, &data)) return QByteArray();
  return data;
}

QByteArray t_fileOperations::put(const QByteArray& argument) const {
  // The argument is the name, a line feed, then the contents, which may be empty or hold more line
  // feeds.
  const qsizetype lineEnd = argument.indexOf('\n');
  if (lineEnd < 0) {
    logLine(QStringLiteral("PUT without a line feed after the name: nothing written"));
    return kNo;
  }
  const QString path = localPath(argument.left(lineEnd));
  return !path.isEmpty() && writeWhole(path, argument.mid(lineEnd + 1)) ? kYes : kNo;
}

QByteArray t_fileOperations::copy(const QByteArray& argument) const {
  // The first blank splits the argument, so the source cannot hold a blank and the target can. A
  // leading blank, no blank at all, or a blank at the very end is refused.
  const qsizetype blank = argument.indexOf(' ');
  if (blank <= 0 || blank == argument.size() - 1) {
    logLine(QStringLiteral("COPY needs a source and a target"));
    return kNo;
  }
  const QString source = localPath(argument.left(blank));
  const QString target = localPath(argument.mid(blank + 1));
  if (source.isEmpty() || target.isEmpty()) return kNo;
  QByteArray data;
  // The whole source is held in memory before anything is written.
  if (!readWhole(source, &data)) return kNo;
  // As a local copy does: the last level of a missing target directory is
  // made, deeper missing levels are a failure.
  const QString targetDir = QFileInfo(target).absolutePath();
  // mkdir makes a single level, so a target two levels below missing directories fails here.
  if (!QFileInfo(targetDir).isDir() && !QDir().mkdir(targetDir)) {
    logLine(QStringLiteral("cannot make directory %1").arg(targetDir));
    return kNo;
  }
  return writeWhole(target, data) ? kYes : kNo;
}

QByteArray t_fileOperations::remove(const QByteArray& argument) const {
  // A link is removed itself, wherever it points.
  const QString path = localPath(argument, false);
  if (path.isEmpty()) return kNo;
  const QFileInfo info(path);
  bool done = false;
  // isSymLink is tested first because isFile follows links; the link itself goes, not its target.
  if (info.isSymLink() || info.isFile())
    done = QFile::remove(path);
  else if (info.isDir())
    done = QDir().rmdir(path);  // empty directories only
  if (!done) logLine(QStringLiteral("cannot remove %1").arg(path));
  return done ? kYes : kNo;
}

QByteArray t_fileOperations::makeDir(const QByteArray& argument) const {
  const QString path = localPath(argument);
  if (path.isEmpty()) return kNo;
  // An existing directory counts as success; an existing file of that name, or a missing parent,
  // answers "N".
  if (QFileInfo(path).isDir() || QDir().mkdir(path)) return kYes;
  logLine(QStringLiteral("cannot make directory %1").arg(path));
  return kNo;
}

QByteArray t_fileOperations::environment(const QByteArray& names) const {
  QByteArray text;
  QList<QByteArray> done;
  // Names come out in the order asked. Duplicates and unset names are skipped silently, so "HOME
  // HOME X" with X unset gives the single line "HOME = /home/u".
  for (const QByteArray& name : names.split(' ')) {
    if (name.isEmpty() || done.contains(name)) continue;
    done.append(name);
    if (!qEnvironmentVariableIsSet(name.constData())) continue;
    const QByteArray value = qEnvironmentVariable(name.constData()).toLatin1();
    // The answer is one line per name: a value spanning lines would forge others.
    if (value.contains('\n') || value.contains('\r')) {
      logLine(QStringLiteral("environment variable %1 not sent: its value holds a line end")
                  .arg(QString::fromLatin1(name)));
      continue;
    }
    text += name + " = " + value + '\n';
  }
  return text;
}
