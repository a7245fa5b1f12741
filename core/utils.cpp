#include "core/utils.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <iterator>

#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/message.h"

qsizetype lastSeparator(const QString& path) {
  for (qsizetype i = path.size() - 1; i >= 0; --i) {
    const QChar c = path.at(i);
    if (c == QLatin1Char('/') || c == QLatin1Char('\\')) return i;
  }
  return -1;
}

QString dirName(const QString& path) {
  const qsizetype i = lastSeparator(path);
  return i < 0 ? QString() : path.left(i);
}

void sleepSeconds(double seconds) {
  const long ms = static_cast<long>(seconds * 1000);
  if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

// Values of input files pass here: the parts are shared with the value.
QString stripExtension(const QString& path, QString* extension) {
  const qsizetype sep = lastSeparator(path);
  const qsizetype point = path.indexOf(QLatin1Char('.'), sep + 1);
  if (point < 0) {
    if (extension) extension->clear();
    return sharedPart(path, QStringView(path).trimmed());
  }
  if (extension) *extension = sharedPart(path, QStringView(path).mid(point + 1).trimmed());
  return sharedPart(path, QStringView(path).left(point).trimmed());
}

QString baseFileName(const QString& path, bool dropExtension) {
  const QString p = dropExtension ? stripExtension(path) : path;
  return sharedPart(p, QStringView(p).mid(lastSeparator(p) + 1).trimmed());
}

int copyFile(const QString& source, const QString& target, localfile::t_links targetLinks) {
  r_file in(expandSystemVariables(source));
  if (g_initmenu.remoteMode) {
    // The server copies; the content never comes here.
    if (in.copy(target) == r_file::kDone) return 0;
    showMessage(in.exists() ? QStringLiteral("Could not write into file ") + target
                            : QStringLiteral("Could not read file ") + source);
    return 1;
  }
  if (!in.open(QIODevice::ReadOnly)) {
    showMessage(QStringLiteral("Could not read file ") + source);
    return 1;
  }
  const QString to = expandSystemVariables(target);
  const QString dir = dirName(to);
  if (!dir.isEmpty()) {
    // mkdir names a directory below its object's own: from "." both an
    // absolute and a relative target directory come out where meant.
    if (!r_dir(dir).exists()) r_dir(QStringLiteral(".")).mkdir(dir);
  }
  // An existing target keeps its own mode, owner and group; a new one takes
  // the source's permissions, so a copied script stays runnable and a copy
  // of a private file is never readable by others, not even for a moment.
  r_file out(to);
  out.setOwnName(targetLinks == localfile::t_links::OwnOnly);
  // From the descriptor read: asked again by the name, a name that is no
  // UTF-8 would reach Qt as another file.
  if (in.readMode()) out.setNewFileMode(*in.readMode() & 0777);
  out.open(QIODevice::WriteOnly);
  out.writeBlock(in.data());
  in.close();
  out.setReportFailures(false);  // the message below names the file as passed
  if (!out.close()) {
    showMessage(QStringLiteral("Could not write into file ") + target);
    return 1;
  }
  return 0;
}

QString readFileText(const QString& name) {
  r_file in(expandSystemVariables(name));
  if (!in.open(QIODevice::ReadOnly)) {
    showMessage(QStringLiteral("Could not read file ") + name);
    return QString();
  }
  QByteArray bytes = in.data();
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  return QString::fromLatin1(bytes);
}

std::unique_ptr<QStringList> scriptPrograms(const QString& scriptName) {
  r_file in(expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_SCRIPT"))) + scriptName);
  if (!in.open(QIODevice::ReadOnly)) return nullptr;
  static const QRegularExpression assignment(QStringLiteral("PGMNAM\\s*=\\s*"));
  auto programs = std::make_unique<QStringList>();
  QString current;
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.trimmed().startsWith(QLatin1Char('#'))) continue;
    const QRegularExpressionMatch m = assignment.match(line);
    if (m.hasMatch()) {
      const qsizetype q1 = line.indexOf(QLatin1Char('"'), m.capturedStart());
      if (q1 >= 0) {
        const qsizetype q2 = line.indexOf(QLatin1Char('"'), q1 + 1);
        current = q2 < 0 ? line.mid(q1 + 1) : line.mid(q1 + 1, q2 - q1 - 1);
      } else {
        const qsizetype q = line.indexOf(QLatin1Char('"'));
        current = q < 0 ? line : line.left(q);
      }
    }
    if (!current.isEmpty() && line.contains(QLatin1String("RUN_PGMS"))) programs->append(current);
  }
  return programs;
}

void splitQuoted(const QString& row, QStringList& fields) {
  fields.clear();
  if (row.isEmpty()) return;
  // Fields end at a quote, blanks and a quote ("\\s+" between quotes); a
  // field loses a pair of '#' around it, every quote and the blanks at its
  // ends. Found by a scan: every table row a resolution looks at passes
  // here.
  auto add = [&fields](QStringView part) {
    if (part.size() >= 2 && part.startsWith(QLatin1Char('#')) && part.endsWith(QLatin1Char('#')))
      part = part.mid(1, part.size() - 2);
    fields.append(withoutMark(part, QLatin1Char('"')));
  };
  const qsizetype n = row.size();
  qsizetype partStart = 0;
  for (qsizetype i = row.indexOf(QLatin1Char('"')); i >= 0;) {
    qsizetype j = i + 1;
    while (j < n && isWordBlank(row.at(j))) ++j;
    if (j > i + 1 && j < n && row.at(j) == QLatin1Char('"')) {
      add(QStringView(row).mid(partStart, i - partStart));
      partStart = j + 1;
      i = row.indexOf(QLatin1Char('"'), j + 1);
    } else {
      i = row.indexOf(QLatin1Char('"'), i + 1);
    }
  }
  add(QStringView(row).mid(partStart));
}

void splitRow(const QString& row, QStringList& fields) {
  if (row.contains(QLatin1Char('"'))) {
    splitQuoted(row, fields);
    return;
  }
  fields = splitWords(row);
}

namespace {

// Hands the start and length of every word of a text to `take`.
template <typename F>
void forEachWord(QStringView text, F&& take) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    while (i < n && isWordBlank(text.at(i))) ++i;
    const qsizetype start = i;
    while (i < n && !isWordBlank(text.at(i))) ++i;
    if (i > start) take(start, i - start);
  }
}

}  // namespace

QStringList splitWords(const QString& text) {
  QStringList words;
  // The words share the text's storage.
  forEachWord(text, [&](qsizetype start, qsizetype length) {
    words.append(sharedPart(text, QStringView(text).mid(start, length)));
  });
  return words;
}

QStringList splitWords(QStringView text) {
  QStringList words;
  forEachWord(text, [&](qsizetype start, qsizetype length) { words.append(text.mid(start, length).toString()); });
  return words;
}

namespace {

// The blanks a "&&" joiner takes with it on either side.
bool isJoinerBlank(QChar c) {
  const char16_t u = c.unicode();
  return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// One "NAME=value" part: the value when it is exactly two non-empty pieces
// around '=' runs and the first is `name`.
bool partValue(QStringView part, QStringView name, QString* value) {
  QStringView pieces[2];
  int count = 0;
  for (QStringView piece : part.tokenize(u'=', Qt::SkipEmptyParts)) {
    if (count == 2) return false;
    pieces[count++] = piece;
  }
  if (count != 2 || pieces[0] != name) return false;
  *value = pieces[1].trimmed().toString();
  return true;
}

}  // namespace

QString assignmentValue(const QString& line, const QString& name) {
  // Parts are joined by "&&" with any blanks around it; every protocol line
  // passes here several times, so it is a scan, not a split into copies.
  const QStringView text(line);
  qsizetype partStart = 0;
  QString value;
  for (;;) {
    const qsizetype joiner = text.indexOf(u"&&", partStart);
    qsizetype partEnd = joiner < 0 ? text.size() : joiner;
    while (joiner >= 0 && partEnd > partStart && isJoinerBlank(text.at(partEnd - 1))) --partEnd;
    if (partEnd > partStart && partValue(text.mid(partStart, partEnd - partStart), name, &value))
      return value;
    if (joiner < 0) return QString();
    partStart = joiner + 2;
    while (partStart < text.size() && isJoinerBlank(text.at(partStart))) ++partStart;
  }
}

void expandWildcards(QStringList& out, const QString& path) {
  r_dir dir(expandSystemVariables(path));
  const QString full = dir.path();
  const qsizetype sep = lastSeparator(full);
  const QString last = full.mid(sep + 1);
  if (!last.contains(QLatin1Char('*')) && !last.contains(QLatin1Char('?'))) {
    out.append(full);
    return;
  }
  const QString parent = full.left(sep + 1);
  r_dir parentDir(parent.isEmpty() ? QStringLiteral(".") : parent);
  // The component is one pattern, blanks and ";" included, which a name
  // filter would split into several; and a listing may come unfiltered
  // from elsewhere. So list every directory and match here.
  const QRegularExpression pattern = wildcardRegExp(last, true);
  const QStringList names = parentDir.entryList(QString(), QDir::Dirs, QDir::NoSort);
  for (const QString& name : names) {
    if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
    if (!pattern.match(name).hasMatch()) continue;
    out.append(parent + name);
  }
}

QRegularExpression wildcardRegExp(const QString& pattern, bool anchored, Qt::CaseSensitivity cs) {
  QString re;
  re.reserve(pattern.size() * 2 + 8);
  if (anchored) re += QStringLiteral("\\A(?:");
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern.at(i);
    if (c == QLatin1Char('*')) {
      re += QStringLiteral(".*");
    } else if (c == QLatin1Char('?')) {
      re += QLatin1Char('.');
    } else if (c == QLatin1Char('[')) {
      const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 2);
      if (close < 0) {
        re += QStringLiteral("\\[");
        continue;
      }
      QString set = pattern.mid(i + 1, close - i - 1);
      if (set.startsWith(QLatin1Char('!'))) set[0] = QLatin1Char('^');
      set.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
      re += QLatin1Char('[') + set + QLatin1Char(']');
      i = close;
    } else {
      re += QRegularExpression::escape(QString(c));
    }
  }
  if (anchored) re += QStringLiteral(")\\z");
  QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
  if (cs == Qt::CaseInsensitive) options |= QRegularExpression::CaseInsensitiveOption;
  return QRegularExpression(re, options);
}

bool isWildcardText(const QString& text) {
  return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')) ||
         (text.contains(QLatin1Char('[')) && text.contains(QLatin1Char(']')));
}

QString joinedText(std::initializer_list<QStringView> parts) {
  qsizetype size = 0;
  for (const QStringView p : parts) size += p.size();
  QString out;
  out.reserve(size);
  for (const QStringView p : parts) out.append(p);
  return out;
}

QStringView paddingFor(QStringView text, qsizetype width) {
  static constexpr char16_t kBlanks[] = u"                                ";
  constexpr qsizetype kMost = qsizetype(std::size(kBlanks)) - 1;
  const qsizetype n = qBound<qsizetype>(0, width - text.size(), kMost);
  return QStringView(kBlanks, n);
}

namespace {
// Texts up to this long are walked without a call: most lines of an input
// file are, and the library's search pays for its set-up on each.
constexpr qsizetype kShortText = 32;
}  // namespace

bool containsText(QStringView text, QStringView part) {
  if (part.isEmpty()) return true;
  const QChar first = part.front();
  const qsizetype last = text.size() - part.size();
  if (last < 0) return false;
  if (text.size() <= kShortText) {
    for (qsizetype i = 0; i <= last; ++i) {
      if (text.at(i) == first && text.mid(i + 1, part.size() - 1) == part.mid(1)) return true;
    }
    return false;
  }
  for (qsizetype i = text.indexOf(first); i >= 0 && i <= last; i = text.indexOf(first, i + 1)) {
    if (text.mid(i + 1, part.size() - 1) == part.mid(1)) return true;
  }
  return false;
}

QString withoutMark(QStringView text, QChar mark) {
  auto edge = [mark](QChar c) { return c == mark || c.isSpace(); };
  while (!text.isEmpty() && edge(text.front())) text = text.mid(1);
  while (!text.isEmpty() && edge(text.back())) text.chop(1);
  QString result = text.toString();
  result.remove(mark);
  return result;
}

void appendNumber(QString& text, qint64 n) {
  char digits[24];
  int at = int(sizeof digits);
  // Negated digit by digit: the smallest number has no positive twin.
  const bool negative = n < 0;
  do {
    const int digit = int(n % 10);
    digits[--at] = char('0' + (negative ? -digit : digit));
    n /= 10;
  } while (n != 0);
  if (negative) digits[--at] = '-';
  text += QLatin1String(digits + at, int(sizeof digits) - at);
}
