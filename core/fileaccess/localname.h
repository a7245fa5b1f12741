#ifndef MENU_CORE_FILEACCESS_LOCALNAME_H
#define MENU_CORE_FILEACCESS_LOCALNAME_H

// File names between this program and the system. The program holds a name
// as the lines of files are read, one Latin-1 character per byte, so a name
// read from a file goes back to the system as the bytes it was read from,
// whatever the locale; names from the system (listings, the environment, the
// command line) come in the same way. Every local name passes here on its
// way to a system call; Qt's own file classes encode as UTF-8 and take a
// name only through toQt. Not for text inside files or for display.

#include <QByteArray>
#include <QString>

namespace localname {

// The bytes the system gets. A name with a character beyond Latin-1 (typed
// in the window, never read from a file) goes as UTF-8, as it was typed.
// A name holding a NUL byte has none: the system would take the name cut
// there, another file. It gets a name that every call refuses (a part
// longer than any name may be), and the callers that report say so first.
QByteArray bytes(const QString& name);
bool holdsNul(const QString& name);
bool holdsNul(const QByteArray& bytes);
// The refusal's text.
QString nulRefusal();
QString fromBytes(const QByteArray& bytes);
QString fromBytes(const char* bytes);

// The same file in the terms of Qt's file classes and widgets (the file
// dialog), and back; a name whose bytes are no UTF-8 has no such form and
// is given as near as Qt allows.
QString toQt(const QString& name);
QString fromQt(const QString& qtName);

// A name in the system's bytes, as system calls take it; the file-access
// layer holds names in this form between its QString interfaces and the
// system. A type of its own, with no way to a QString but text() (the
// program's own form) and toQt() (Qt's file classes): a QFile, QFileInfo
// or QProcess cannot be handed one, nor a QByteArray of its bytes taken
// for UTF-8 by mistake. Not for text inside files.
class t_sysName {
 public:
  t_sysName() = default;
  // The name as the program holds it (bytes() of it).
  static t_sysName of(const QString& name);
  // Bytes from the system or made of such bytes (a directory and a name).
  static t_sysName fromSystem(const QByteArray& bytes) { return t_sysName(bytes); }

  const char* c_str() const { return m_bytes.constData(); }
  const QByteArray& bytes() const { return m_bytes; }
  bool isEmpty() const { return m_bytes.isEmpty(); }
  // The program's form of the name, for messages and the Parts' interfaces.
  QString text() const { return fromBytes(m_bytes); }
  // The form Qt's file classes take.
  QString toQt() const;
  // The name could not be given to the system (it held a NUL byte): it
  // reaches no file, and the callers that report say why.
  bool refused() const { return m_refused; }

 private:
  explicit t_sysName(const QByteArray& bytes) : m_bytes(bytes) {}

  QByteArray m_bytes;
  bool m_refused = false;
};

}  // namespace localname

#endif
