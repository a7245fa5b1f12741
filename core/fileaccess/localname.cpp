#include "core/fileaccess/localname.h"

#include <QFile>

namespace localname {

namespace {

// Longer than NAME_MAX on every file system: no call reaches a file by it,
// nor by a name made of it and more.
const QByteArray& unreachableName() {
  static const QByteArray name(4096, '~');
  return name;
}

}  // namespace

bool holdsNul(const QString& name) { return name.contains(QChar(0)); }

bool holdsNul(const QByteArray& bytes) { return bytes.contains('\0'); }

QString nulRefusal() { return QStringLiteral("the name holds a NUL byte"); }

QByteArray bytes(const QString& name) {
  if (holdsNul(name)) return unreachableName();
  for (const QChar c : name) {
    if (c.unicode() > 0xff) return name.toUtf8();
  }
  return name.toLatin1();
}

QString fromBytes(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

QString fromBytes(const char* bytes) { return QString::fromLatin1(bytes); }

QString toQt(const QString& name) {
  // Plain ASCII is the same in both terms; every client start passes here
  // with its program, its words and its log's name.
  for (const QChar c : name) {
    if (c.unicode() >= 0x80) return QFile::decodeName(bytes(name));
  }
  return name;
}

QString fromQt(const QString& qtName) { return fromBytes(QFile::encodeName(qtName)); }

t_sysName t_sysName::of(const QString& name) {
  t_sysName n(localname::bytes(name));
  n.m_refused = holdsNul(name);
  return n;
}

QString t_sysName::toQt() const { return QFile::decodeName(m_bytes); }

}  // namespace localname
