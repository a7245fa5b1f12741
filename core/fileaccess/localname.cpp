#include "core/fileaccess/localname.h"

#include <QFile>

namespace localname {

QByteArray bytes(const QString& name) {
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

}  // namespace localname
