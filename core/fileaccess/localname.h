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

}  // namespace localname

#endif
