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
// no copy until one of the two is changed. The readers of input files keep
// every name, value and comment so, as parts of the file's one decoded
// text; a file of 100,000 keywords loads without a block for each. `part`
// must lie inside `whole`. What the result promises, and what it does not:
// - It is not followed by a '\0'. Its characters are those of `whole` in
//   place, so QString::utf16() (and qUtf16Printable, "%ls", anything that
//   reads up to a '\0') runs on into the rest of `whole`. Every use here
//   goes by the size; a text for such a use is copied first
//   (QStringView(text).toString()).
// - It keeps all of `whole`'s storage alive, however short it is: it is for
//   parts of texts that live as long as their owner (the lines of a file
//   read whole), not for a word kept long from a large text.
// - A change to it, or to `whole`, reaches neither the other nor another
//   part: whichever is changed while they share gets storage of its own.
// The whole part gives `whole` itself; an empty part, and a whole without
// storage of its own (a literal, raw data), give a copy.
inline QString sharedPart(const QString& whole, QStringView part) {
  if (part.size() == whole.size() && part.data() == whole.constData()) return whole;
  // data_ptr() has no const form that hands out the header to share.
  QString::DataPointer& d = const_cast<QString&>(whole).data_ptr();
  if (part.isEmpty() || !d.d_ptr()) return part.toString();
  Q_ASSERT(part.data() >= whole.constData() &&
           part.data() + part.size() <= whole.constData() + whole.size());
  d.d_ptr()->ref();
  return QString(QString::DataPointer(d.d_ptr(), const_cast<char16_t*>(part.utf16()), part.size()));
}
// The parts one after the other in one text, made with one allocation:
// for the texts the engine builds at every step (names, log lines).
QString joinedText(std::initializer_list<QStringView> parts);
// The blanks that pad `text` on the right to `width` ("%-8s", never cut;
// widths up to 32).
QStringView paddingFor(QStringView text, qsizetype width);
// Whether a text starts with `c`; with "##" (a descriptor line). What
// startsWith tells, inline: the readers ask it of nearly every line.
inline bool startsWithChar(QStringView text, QChar c) {
  return !text.isEmpty() && text.front() == c;
}
inline bool startsWithMarks(QStringView text) {
  return text.size() >= 2 && text.at(0) == QLatin1Char('#') && text.at(1) == QLatin1Char('#');
}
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
