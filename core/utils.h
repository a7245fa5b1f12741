#ifndef MENU_CORE_UTILS_H
#define MENU_CORE_UTILS_H

// Free helpers on paths, files and text rows. Paths may mix "/" and "\";
// every function here takes both as separators. File names may hold
// environment variables, which the functions that open files expand.

#include <QString>
#include <QStringList>
#include <QRegularExpression>
#include <initializer_list>
#include <memory>

#include "core/fileaccess/localfile.h"

QString dirName(const QString& path);
void sleepSeconds(double seconds);
QString stripExtension(const QString& path, QString* extension = nullptr);
QString baseFileName(const QString& path, bool dropExtension);
// 0 success, 1 failure (reported).
// A target whose name the program made up (a backup) takes
// localfile::t_links::OwnOnly: another user's link there is not followed.
int copyFile(const QString& source, const QString& target,
             localfile::t_links targetLinks = localfile::t_links::Followed);
QString readFileText(const QString& name);
// The programs a script runs; null when the script cannot be opened.
std::unique_ptr<QStringList> scriptPrograms(const QString& scriptName);
void splitQuoted(const QString& row, QStringList& fields);
void splitRow(const QString& row, QStringList& fields);
// The words of a text: the parts between runs of ASCII white space, none
// empty. What a split at "\\s" with empty parts dropped gives, without
// running a regular expression (the readers split every line of a file so).
QStringList splitWords(const QString& text);
// The same of a part of a text, without copying the part first.
QStringList splitWords(QStringView text);
// White space as a regular expression's "\\s" sees it: the ASCII blanks
// only, not the Latin-1 no-break space or next-line character.
inline bool isWordBlank(QChar c) {
  const char16_t u = c.unicode();
  return u == u' ' || (u >= u'\t' && u <= u'\r');
}
QString assignmentValue(const QString& line, const QString& name);
// A part of a text as a text of its own that shares the text's storage:
// no copy until one of the two is changed. `part` must lie inside `whole`.
// The result is not followed by a '\0' (as fromRawData's is not); every
// use of a text here goes by its size. It keeps all of `whole`'s storage
// alive, so it is for parts of texts that live as long as their owner
// (the lines of a file read whole). A text without storage of its own
// (a literal, raw data) gives a copy.
QString sharedPart(const QString& whole, QStringView part);
// The parts one after the other in one text, made with one allocation:
// for the texts the engine builds at every step (names, log lines).
QString joinedText(std::initializer_list<QStringView> parts);
// The blanks that pad `text` on the right to `width` ("%-8s", never cut;
// widths up to 32).
QStringView paddingFor(QStringView text, qsizetype width);
// Whether `text` holds `part`: what contains() tells, faster for the
// markers the readers look for in every line.
bool containsText(QStringView text, QStringView part);
// The text without any `mark`: those at its ends go with the blanks around
// them, those inside alone ("# a#b #" gives "ab").
QString withoutMark(QStringView text, QChar mark);
// Appends the decimal form of a number, as QString::number gives it,
// without a text of its own: writers append counts to every block.
void appendNumber(QString& text, qint64 n);
void expandWildcards(QStringList& out, const QString& path);

// Index of the last "/" or "\" in a path, -1 when there is none.
qsizetype lastSeparator(const QString& path);

// A wildcard pattern ("*", "?", "[...]") as a regular expression that lets
// "*" cross any character, separators included. Unanchored patterns are
// found anywhere in a text.
QRegularExpression wildcardRegExp(const QString& pattern, bool anchored,
                                  Qt::CaseSensitivity cs = Qt::CaseInsensitive);
// Holds "*" or "?", or both "[" and "]".
bool isWildcardText(const QString& text);

#endif
