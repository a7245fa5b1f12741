#include "core/keyword.h"

#include <QVarLengthArray>
#include <limits>
#include <utility>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/panel.h"
#include "core/utils.h"

namespace {

// One double quote comes off each end of a value as read.
QStringView unquotedView(QStringView v) {
  if (v.startsWith(QLatin1Char('"'))) v = v.mid(1);
  if (v.endsWith(QLatin1Char('"'))) v.chop(1);
  return v.trimmed();
}

QString unquoteValue(const QString& text) { return sharedPart(text, unquotedView(text)); }

// Splits a name line into the name, the integer after it (0 when there is
// none) and the text after that integer.
void parseNameLine(QStringView line, QStringView& name, int& count, QStringView& rest) {
  qsizetype i = 0;
  const qsizetype n = line.size();
  while (i < n && line.at(i).isSpace()) ++i;
  const qsizetype nameStart = i;
  while (i < n && !line.at(i).isSpace()) ++i;
  name = line.mid(nameStart, i - nameStart);
  while (i < n && line.at(i).isSpace()) ++i;
  const qsizetype numStart = i;
  const bool negative = i < n && line.at(i) == QLatin1Char('-');
  if (i < n && (negative || line.at(i) == QLatin1Char('+'))) ++i;
  const qsizetype digitsStart = i;
  // As toInt takes the sign and the digits: none, or beyond the int
  // range, is no number.
  qint64 wide = 0;
  bool ok = true;
  while (i < n && line.at(i).isDigit()) {
    const int digit = line.at(i).unicode() - u'0';
    if (digit < 0 || digit > 9) ok = false;
    if (wide <= qint64(std::numeric_limits<int>::max()) + 1) wide = wide * 10 + qMax(digit, 0);
    ++i;
  }
  if (negative) wide = -wide;
  ok = ok && i > digitsStart && wide >= std::numeric_limits<int>::min() &&
       wide <= std::numeric_limits<int>::max();
  count = int(wide);
  if (!ok) {
    count = 0;
    i = numStart;
  }
  rest = line.mid(i);
}

// Empty columns that fill a short table row up to its column count stop
// here: a column count of millions in a small file must not make rows of
// millions of columns. The count itself stays as read.
const int kMaxFilledColumns = 1000;

// A table row: the first C-1 words quoted, the rest joined in the last column.
QString tableRow(const QString& line, int columns) {
  // The words as splitWords finds them, taken as views: a row is built
  // from them in one text.
  QVarLengthArray<QStringView, 16> f;
  const qsizetype n = line.size();
  for (qsizetype i = 0; i < n;) {
    while (i < n && isWordBlank(line.at(i))) ++i;
    const qsizetype start = i;
    while (i < n && !isWordBlank(line.at(i))) ++i;
    if (i > start) f.append(QStringView(line).mid(start, i - start));
  }
  // A row that begins with '#' or '!' is written with one quote in front,
  // so that it reads back as a row; that quote is not part of the row (in
  // the last column it would become an apostrophe).
  if (!f.isEmpty() && f.first().size() > 1 && f.first().at(0) == QLatin1Char('"') &&
      (f.first().at(1) == QLatin1Char('#') || f.first().at(1) == QLatin1Char('!')))
    f.first() = f.first().mid(1);
  // An empty row is written as an empty quoted word.
  if (f.size() == 1 && f.first() == QLatin1String("\"\"")) f.clear();
  const qsizetype words = f.size();
  const qsizetype quotedColumns = qMin(qsizetype(columns) - 1, qMax<qsizetype>(words, kMaxFilledColumns));
  QString row;
  row.reserve(line.size() + 3 * qMax<qsizetype>(0, quotedColumns) + 2);
  for (qsizetype i = 0; i < quotedColumns; ++i) {
    row += QLatin1Char('"');
    if (i < words) row += f.at(i);
    row += QLatin1String("\" ");
  }
  row += QLatin1Char('"');
  for (qsizetype i = qMax<qsizetype>(0, quotedColumns); i < words; ++i) {
    const qsizetype at = row.size();
    row += f.at(i);
    for (qsizetype j = at; j < row.size(); ++j) {
      if (row.at(j) == QLatin1Char('"')) row[j] = QLatin1Char('\'');
    }
    row += QLatin1Char(' ');
  }
  row[row.size() - 1] = QLatin1Char('"');
  return row;
}

// Lines a table passes over: they are neither rows nor its end.
bool passedOverInTable(const QString& line) {
  return line.isEmpty() || startsWithChar(line, QLatin1Char('!'));
}

// A count as the writer puts it on a name line: the decimal integer in
// its shortest form, nothing around it.
bool isWrittenNumber(QStringView word, int& n) {
  bool ok = false;
  n = word.toInt(&ok, 10);
  return ok && word == QString::number(n);
}

// How a line reads as the name line of a block as the writer writes one:
// -1 when it is none; 0 when the line is a whole name line ("NAME 1  "v"",
// "NAME 0", "NAME -1 C"); n >= 2 for "NAME n" alone, which it is only when
// the next n lines each begin with a double quote. `count` gets the count.
int valueLinesAfterNameLine(QStringView line, int& count) {
  qsizetype i = 0;
  const qsizetype n = line.size();
  while (i < n && !line.at(i).isSpace()) ++i;
  if (i == 0 || i == n) return -1;
  while (i < n && line.at(i).isSpace()) ++i;
  const qsizetype countStart = i;
  while (i < n && !line.at(i).isSpace()) ++i;
  if (!isWrittenNumber(line.mid(countStart, i - countStart), count)) return -1;
  const QStringView rest = line.mid(i).trimmed();
  if (count == 1)
    return startsWithChar(rest, QLatin1Char('"')) && rest.endsWith(QLatin1Char('"')) ? 0 : -1;
  if (count == -1) {
    int columns = 0;
    return isWrittenNumber(rest, columns) ? 0 : -1;
  }
  if (!rest.isEmpty() || count < 0) return -1;
  return count;
}

// What a line after empty or '!' lines in a table is: one more row, the
// start of what follows the table, or a line that can be either.
enum class t_afterGap { Row, End, Either };

// The columns a name line as the writer writes it would fill as a row: the
// name, the count and, where there is one, what follows the count (a
// quoted value, or a table's column count) as one column, so that a quoted
// value lands whole in the last column.
int columnsOfNameLine(int count) { return count == 1 || count == -1 ? 3 : 2; }

// A line of the file level ends the table. So does a name line as the
// writer writes it ("NAME 1  "v"", "NAME 0", "NAME -1 C", or "NAME n"
// followed by n lines that each begin with a double quote) where the
// writer puts it, at the start of its line. Indented as the writer indents
// rows, such a line can be a row: when it has the table's columns the
// lines after it decide (Either), otherwise it ends the table. Anything
// else is one more row, however much it looks like a name line: "BRAVO 1
// second station", "WTZR 14". The lines looked at ahead are read again
// afterwards; the look ahead for "NAME n" stops at the first line that
// does not begin with a double quote.
t_afterGap lineAfterGap(const QString& line, t_lineReader& file, qsizetype at, int columns) {
  if (holdsMarker(line, u"END OF INPUT") || holdsMarker(line, u"BEGIN_PANEL"))
    return t_afterGap::End;
  int count = 0;
  const int valueLines = valueLinesAfterNameLine(line, count);
  if (valueLines < 0) return t_afterGap::Row;
  if (valueLines > 0) {
    const qsizetype back = file.pos();
    bool quoted = true;
    for (int i = 0; i < valueLines && quoted; ++i)
      quoted = !file.atEnd() && file.readLine().trimmed().startsWith(QLatin1Char('"'));
    file.seek(back);
    if (!quoted) return t_afterGap::Row;
  }
  if (file.startsItsLine(at) || columnsOfNameLine(count) != columns) return t_afterGap::End;
  return t_afterGap::Either;
}

// Whether '#' lines, the first of them read already, describe a table, as
// the descriptor reader would take them.
bool describesTable(const QString& first, t_lineReader& file) {
  t_keydesc descriptor;
  if (startsWithMarks(first)) {
    QStringList lines{first};
    QString line;
    while (!file.atEnd()) {
      file.readTrimmedLine(line);
      if (!startsWithMarks(line)) break;
      lines.append(line);
    }
    descriptor.addLines(lines);
  } else if (!containsText(first, u"BEGIN_PANEL")) {
    descriptor.addLine(first);
  }
  return descriptor.widget() == QLatin1String("uniline");
}

// Whether a line that can be a row or the next block's name line is a
// row: the lines after it, up to the first '#' line, hold nothing that
// must begin a block, and those '#' lines describe a table (a table's
// descriptor belongs to the table whose rows come before it). `end` gets
// where those lines stop. The file is read again from where it stood.
bool rowsRunToTableDescriptor(t_lineReader& file, int columns, qsizetype& end) {
  const qsizetype back = file.pos();
  QString line;
  bool gap = false;
  bool table = false;
  while (true) {
    end = file.pos();
    if (file.atEnd()) break;
    file.readTrimmedLine(line);
    if (gap && holdsMarker(line, u"BEGIN_PANEL")) break;
    if (passedOverInTable(line)) {
      gap = true;
      continue;
    }
    if (gap && lineAfterGap(line, file, end, columns) == t_afterGap::End) break;
    gap = false;
    if (startsWithChar(line, QLatin1Char('#'))) {
      table = describesTable(line, file);
      break;
    }
  }
  file.seek(back);
  return table;
}

// Whether a line after empty or '!' lines in a table (read from `at`)
// ends the table. Every line after such a line up to where its look ahead
// stopped gets the same answer in a table of as many columns, here or in
// a later table of the file: it is kept in `ahead`, so each line is walked
// over by a look ahead a few times at most.
bool endsTableAfterGap(const QString& line, t_lineReader& file, qsizetype at, int columns,
                       t_tableLookAhead& ahead) {
  switch (lineAfterGap(line, file, at, columns)) {
    case t_afterGap::Row:
      return false;
    case t_afterGap::End:
      return true;
    case t_afterGap::Either:
      break;
  }
  if (ahead.columns != columns || at < ahead.from || at >= ahead.to) {
    ahead.columns = columns;
    ahead.from = at;
    ahead.rows = rowsRunToTableDescriptor(file, columns, ahead.to);
  }
  return !ahead.rows;
}

// Walks the lines of one block. `pending` tells whether `line` is a line
// the block has not taken yet.
struct t_blockCursor {
  t_lineReader& file;
  QString& line;
  bool& pending;

  bool advance() {
    if (file.atEnd()) {
      pending = false;
      return false;
    }
    file.readTrimmedLine(line);
    pending = true;
    return true;
  }
  // A panel's first line ends any block, whatever its first character;
  // a "##" line inside a block is descriptor text, whatever it holds.
  bool pendingStartsWith(QChar c) const {
    return pending && startsWithChar(line, c) &&
           (startsWithMarks(line) || !containsText(line, u"BEGIN_PANEL"));
  }
};

// The comments before a name line. True when a name line follows; when
// none does, `lineIsNext` says whether the line that ended them is still
// to be looked at. Among them the lines the file reader passes over are
// passed over too ("END OF INPUT", stray '#' lines), and a panel's first
// line ends them as it ends the keyword section: a name never starts with
// '#'. A file that ends in comments leaves a keyword without name that
// keeps them.
bool readComments(t_blockCursor& c, QStringList& comments, bool& lineIsNext) {
  auto skipped = [](const QString& l) {
    return holdsMarker(l, u"END OF INPUT") ||
           (startsWithChar(l, QLatin1Char('#')) && !containsText(l, u"BEGIN_PANEL"));
  };
  QString& line = c.line;
  // The line handed over has been looked at by the file reader already.
  bool handedOver = true;
  while (line.isEmpty() || startsWithChar(line, QLatin1Char('!')) ||
         (!handedOver && skipped(line))) {
    if (startsWithChar(line, QLatin1Char('!')) && (handedOver || !skipped(line))) {
      if (comments.isEmpty()) comments.reserve(1);  // mostly one line
      comments.append(line);
    }
    handedOver = false;
    if (!c.advance()) {
      line.clear();
      break;
    }
  }
  if (!c.pending) {
    lineIsNext = false;
    return false;
  }
  if (!handedOver && holdsMarker(line, u"BEGIN_PANEL")) {
    lineIsNext = true;
    return false;
  }
  return true;
}

// The values of a name line with a count above 0: one on the name line
// itself (`rest`), more on the lines after it.
void readValues(t_blockCursor& c, int count, QStringView rest, QStringList& values) {
  if (count == 1) {
    values.reserve(1);  // a list of one, not the room for more
    values.append(sharedPart(c.line, unquotedView(rest.trimmed())));
    return;
  }
  // A count far beyond the file's lines takes no room for them.
  values.reserve(qMin(count, 64));
  // A count beyond the end of the file stops there.
  for (int i = 0; i < count && c.advance(); ++i) {
    values.append(unquoteValue(c.line));
    c.pending = false;
  }
}

// The rows of a table; `rest` is the name line after the count and starts
// with the column count. Rows go up to the first '#' line, passing over
// empty and '!' lines. A table without descriptor is followed by the next
// block after such lines: there the table ends, and the file is read again
// from the first of them (they may be that block's comments). Each line is
// read a few times at most: once as a row or gap, once more after a gap,
// and in the look aheads of endsTableAfterGap.
void readTableRows(t_blockCursor& c, QStringView rest, int& columns, QStringList& values,
                   t_tableLookAhead& ahead) {
  QStringView columnWord;
  QStringView after;
  int ignored = 0;
  parseNameLine(rest, columnWord, ignored, after);
  bool ok = false;
  columns = columnWord.toInt(&ok);
  if (!ok) columns = 0;

  const QString& line = c.line;
  qsizetype gapStart = -1;
  bool endsAtGap = false;
  while (true) {
    const qsizetype at = c.file.pos();
    if (!c.advance()) {
      endsAtGap = gapStart >= 0;
      break;
    }
    // A panel's first line ends the table after a gap even when it reads
    // as a comment: panels are written after empty lines, and that line
    // would otherwise pass over into the table's gap and the panel lose.
    if (gapStart >= 0 && holdsMarker(line, u"BEGIN_PANEL")) {
      endsAtGap = true;
      break;
    }
    if (passedOverInTable(line)) {
      if (gapStart < 0) gapStart = at;
      c.pending = false;
      continue;
    }
    if (gapStart >= 0 && endsTableAfterGap(line, c.file, at, columns, ahead)) {
      endsAtGap = true;
      break;
    }
    gapStart = -1;
    if (startsWithChar(line, QLatin1Char('#'))) break;
    values.append(tableRow(line, columns));
    c.pending = false;
  }
  if (endsAtGap) {
    // The descriptor is looked for from the gap's first line on.
    c.file.seek(gapStart);
    c.line.clear();
    c.pending = false;
  }
}

// The descriptor after the values: "##" lines, or one line of the old '#'
// form. The "##" lines follow one another in the file: they go to the
// descriptor as the one part of the file's text they make up.
void readDescriptor(t_blockCursor& c, t_keydesc& descriptor) {
  if (!(c.pending && startsWithChar(c.line, QLatin1Char('#')))) c.advance();
  const QChar* first = nullptr;
  const QChar* end = nullptr;
  while (c.pendingStartsWith(QLatin1Char('#')) && startsWithMarks(c.line)) {
    if (!first) first = c.line.constData();
    end = c.line.constData() + c.line.size();
    c.pending = false;
    c.advance();
  }
  if (first) {
    descriptor.addLineBlock(c.file.share(QStringView(first, end - first)));
  } else if (c.pendingStartsWith(QLatin1Char('#'))) {
    descriptor.addLine(c.line);
    c.pending = false;
    c.advance();
  }
}

// The values as read are the last values, a uniline's quoted first; a
// file name keyword keeps only the base names of its values after that.
// True when the values were cut so.
bool settleReadValues(const t_keydesc& descriptor, const QString& widget, QStringList& values,
                      QStringList& lastValues) {
  if (widget == QLatin1String("uniline")) {
    if (values.isEmpty()) values.append(QString());
    for (QString& v : values) v = QLatin1Char('"') + v + QLatin1Char('"');
  }
  lastValues = values;
  const QString path = descriptor.path();
  if (path.isEmpty() || path == QLatin1String("PTH_ANY") || values.isEmpty()) return false;
  for (QString& v : values) v = baseFileName(v, false);
  return true;
}

// The '#' lines after the descriptor: the user's input, one entry a line.
void readInputLines(t_blockCursor& c, QStringList& input) {
  while (c.pendingStartsWith(QLatin1Char('#'))) {
    // Most entries have no '#' but the one in front: they share the line.
    QStringView entry(c.line);
    auto edge = [](QChar ch) { return ch == QLatin1Char('#') || ch.isSpace(); };
    while (!entry.isEmpty() && edge(entry.front())) entry = entry.mid(1);
    while (!entry.isEmpty() && edge(entry.back())) entry.chop(1);
    if (input.isEmpty()) input.reserve(1);  // mostly one line
    input.append(entry.contains(QLatin1Char('#')) ? withoutMark(entry, QLatin1Char('#'))
                                                  : sharedPart(c.line, entry));
    c.pending = false;
    c.advance();
  }
}

}  // namespace

t_keyword::t_keyword(QString& line, bool& lineIsNext, t_lineReader& file, t_inpfile* owner_)
    : owner(owner_), descriptor(std::make_unique<t_keydesc>()) {
  read(line, lineIsNext, file);
  connectDependencies();
}

t_keyword::t_keyword(const QString& name_) : name(name_), descriptor(std::make_unique<t_keydesc>()) {}

t_keyword::t_keyword(const t_keyword& other, t_inpfile* owner_)
    : owner(owner_),
      name(other.name),
      comments(other.comments),
      values(other.values),
      lastValues(other.lastValues),
      descriptor(std::make_unique<t_keydesc>(*other.descriptor)),
      input(other.input),
      panelNumber(other.panelNumber),
      fieldNumber(other.fieldNumber),
      panelLine(other.panelLine),
      markStart(other.markStart),
      markEnd(other.markEnd),
      markText(other.markText),
      isTable(other.isTable),
      columns(other.columns) {
  takeReadValuesOf(other);
  connectDependencies();
  updateState = other.updateState;
}

t_keyword::~t_keyword() = default;

void t_keyword::read(QString& line, bool& lineIsNext, t_lineReader& file) {
  bool pending = true;
  t_blockCursor c{file, line, pending};
  if (!readComments(c, comments, lineIsNext)) return;

  int count = 0;
  QStringView nameView;
  QStringView rest;
  parseNameLine(line, nameView, count, rest);
  name = sharedPart(line, nameView);
  pending = false;
  if (count > 0) {
    readValues(c, count, rest, values);
  } else if (count < 0) {
    isTable = true;
    t_tableLookAhead ownAhead;
    readTableRows(c, rest, columns, values, owner ? owner->tableLookAhead : ownAhead);
  }

  readDescriptor(c, *descriptor);
  const QString widget = descriptor->widget();
  // Only resolve gives the directories back: what no evaluation reaches
  // must still be written as it was read.
  if (settleReadValues(*descriptor, widget, values, lastValues))
    m_readValues = std::make_unique<QStringList>(lastValues);
  panelNumber = 0;
  if (!widget.isEmpty() && widget != QLatin1String("initmenu")) {
    readInputLines(c, input);
    if (input.isEmpty()) {
      input = values;
      m_inputFromValues = true;
    }
  }
  lineIsNext = pending;
}

void t_keyword::takeReadValuesOf(const t_keyword& other) {
  m_readValues = other.m_readValues ? std::make_unique<QStringList>(*other.m_readValues) : nullptr;
  m_inputFromValues = other.m_inputFromValues;
}

void t_keyword::takeValuesOf(const t_keyword& other) {
  input = other.input;
  values = other.values;
  takeReadValuesOf(other);
}

void t_keyword::restoreReadValues() {
  if (!m_readValues || m_readValues->isEmpty()) return;
  QStringList cut = *m_readValues;
  for (QString& v : cut) v = baseFileName(v, false);
  // Values set since reading are the keyword's own.
  if (values != cut) return;
  if (m_inputFromValues && input == values) input = *m_readValues;
  values = *m_readValues;
}

void t_keyword::connectDependencies() {
  updateState = NoDependencies;
  const QStringList names = descriptor->updateIfChanged();
  if (names.isEmpty()) return;
  updateState = UpToDate;
  for (const QString& n : names) {
    if (t_keyword* k = findInOwner(n)) {
      connect(k, &t_keyword::keyChanged, this, &t_keyword::slotOtherKeyChanged);
    }
  }
}

t_keyword* t_keyword::findInOwner(const QString& keyName) const {
  return owner ? owner->findKeyword(keyName) : nullptr;
}

void t_keyword::setInput(const QString& value) {
  QString v = value.trimmed();
  if (!extValue().isEmpty()) v = stripExtension(v);
  input = QStringList{v};
}

void t_keyword::setSelectionInput() {
  if (values.isEmpty()) {
    setInput(QString());
  } else if (values.size() == 1) {
    setInput(unquoteValue(values.first().trimmed()));
  } else {
    setInput(QStringLiteral("SELECTED"));
  }
}

namespace {

// A table block: the name line with the column count, then one row a line.
void appendTableBlock(QString& text, const QString& name, int columns, const QStringList& rows) {
  text += name;
  text += QLatin1String(" -1 ");
  appendNumber(text, columns);
  text += QLatin1Char('\n');
  for (const QString& v : rows) {
    text += QLatin1String("  ");
    const qsizetype rowStart = text.size();
    for (QChar ch : v) {
      if (ch != QLatin1Char('"')) text += ch;
    }
    // A row left empty would end the table when read back, and one that
    // begins with '#' or '!' would be read as a descriptor or a comment:
    // the first is written as an empty quoted word, the second keeps one
    // quote in front.
    const QStringView kept = QStringView(text).mid(rowStart).trimmed();
    if (kept.isEmpty()) {
      text.truncate(rowStart);
      text += QLatin1String("\"\"");
    } else if (kept.startsWith(QLatin1Char('#')) || kept.startsWith(QLatin1Char('!'))) {
      text.insert(rowStart, QLatin1Char('"'));
    }
    text += QLatin1Char('\n');
  }
}

// A value block: the name and the count, one value on the name line itself,
// several on lines of their own, every value quoted.
void appendValueBlock(QString& text, const QString& name, const QStringList& values) {
  text += name;
  text += QLatin1Char(' ');
  appendNumber(text, values.size());
  if (values.size() != 1) text += QLatin1Char('\n');
  for (const QString& value : values) {
    const QStringView v = QStringView(value).trimmed();
    text += QLatin1String("  ");
    if (v.isEmpty()) {
      text += QLatin1String("\"\"");
    } else {
      if (!v.startsWith(QLatin1Char('"'))) text += QLatin1Char('"');
      text += v;
      if (!v.endsWith(QLatin1Char('"'))) text += QLatin1Char('"');
    }
    text += QLatin1Char('\n');
  }
}

// The user's input, one "  # " line an entry.
void appendInputLines(QString& text, const QStringList& input) {
  for (const QString& v : input) {
    // A line holding "BEGIN_PANEL" would be read back as a panel's first
    // line, and every keyword after it would be lost. The reader drops
    // every '#' of an input line, so one inside the word keeps the line
    // an input line and is gone again when it is read.
    text += QLatin1String("  # ");
    if (v.contains(QStringView(u"BEGIN_PANEL")))
      text += QString(v).replace(QLatin1String("BEGIN_PANEL"), QLatin1String("BEGIN_PANE#L"));
    else
      text += v;
    text += QLatin1Char('\n');
  }
}

}  // namespace

void t_keyword::keepInactiveSelectionInInput(const QString& widget) {
  if (!descriptor->path().isEmpty() && widget != QLatin1String("uniline") &&
      firstInput() != QLatin1String("SELECTED") && !isActive()) {
    if (firstInput().isEmpty()) setSelectionInput();
    if (name != QLatin1String("SYSOUT")) values.clear();
  }
}

QStringList t_keyword::writtenValues() const {
  // With "~~" in the input only the values that name an existing file
  // are written.
  if (!owner || !owner->resolveFlag || !firstInput().contains(QStringView(u"~~"))) return values;
  QStringList written;
  for (const QString& v : values) {
    if (fileExists(expandSystemVariables(v))) written.append(v);
  }
  return written;
}

void t_keyword::write(r_file& out) {
  QString text;
  text.reserve(256);
  appendBlock(text);
  out << text;
}

void t_keyword::appendBlock(QString& text) {
  const QString widget = descriptor->widget();
  keepInactiveSelectionInInput(widget);

  text += QLatin1Char('\n');
  for (const QString& c : std::as_const(comments)) {
    text += c;
    text += QLatin1Char('\n');
  }
  if (name.isEmpty()) return;  // trailing comments only

  if (isTable)
    appendTableBlock(text, name, columns, values);
  else
    appendValueBlock(text, name, writtenValues());
  if (!widget.isEmpty()) {
    descriptor->appendText(text);
    if (!isTable && widget != QLatin1String("initmenu") && input != values) appendInputLines(text, input);
  }
}

void t_keyword::addDescriptorLine(const char* line) {
  descriptor->addLine(QString::fromLatin1(line));
}

bool t_keyword::saveOwner() { return owner ? owner->saveToInpOut() : false; }
