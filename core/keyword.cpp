#include "core/keyword.h"

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/utils.h"

namespace {

// One double quote comes off each end of a value as read.
QString unquoteValue(const QString& text) {
  QString v = text;
  if (v.startsWith(QLatin1Char('"'))) v[0] = QLatin1Char(' ');
  if (v.endsWith(QLatin1Char('"'))) v[v.size() - 1] = QLatin1Char(' ');
  return v.trimmed();
}

// Splits a name line into the name, the integer after it (0 when there is
// none) and the text after that integer.
void parseNameLine(const QString& line, QString& name, int& count, QString& rest) {
  qsizetype i = 0;
  const qsizetype n = line.size();
  while (i < n && line.at(i).isSpace()) ++i;
  const qsizetype nameStart = i;
  while (i < n && !line.at(i).isSpace()) ++i;
  name = line.mid(nameStart, i - nameStart);
  while (i < n && line.at(i).isSpace()) ++i;
  const qsizetype numStart = i;
  if (i < n && (line.at(i) == QLatin1Char('-') || line.at(i) == QLatin1Char('+'))) ++i;
  while (i < n && line.at(i).isDigit()) ++i;
  bool ok = false;
  count = line.mid(numStart, i - numStart).toInt(&ok);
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
  QStringList f = splitWords(line);
  // A row that begins with '#' or '!' is written with one quote in front,
  // so that it reads back as a row; that quote is not part of the row (in
  // the last column it would become an apostrophe).
  if (!f.isEmpty() && f.first().size() > 1 && f.first().at(0) == QLatin1Char('"') &&
      (f.first().at(1) == QLatin1Char('#') || f.first().at(1) == QLatin1Char('!')))
    f.first().remove(0, 1);
  // An empty row is written as an empty quoted word.
  if (f.size() == 1 && f.first() == QLatin1String("\"\"")) f.clear();
  const qsizetype quotedColumns =
      qMin(qsizetype(columns) - 1, qMax<qsizetype>(f.size(), kMaxFilledColumns));
  QString row;
  for (qsizetype i = 0; i < quotedColumns; ++i) {
    row += QLatin1Char('"') + f.value(i) + QStringLiteral("\" ");
  }
  row += QLatin1Char('"');
  for (qsizetype i = qMax<qsizetype>(0, quotedColumns); i < f.size(); ++i) {
    QString w = f.at(i);
    w.replace(QLatin1Char('"'), QLatin1Char('\''));
    row += w + QLatin1Char(' ');
  }
  row[row.size() - 1] = QLatin1Char('"');
  return row;
}

// Lines a table passes over: they are neither rows nor its end.
bool passedOverInTable(const QString& line) {
  return line.isEmpty() || line.startsWith(QLatin1Char('!'));
}

// Whether a line reads as a name line as the system writes one: a name, a
// whole count, and after it nothing but the value (a count of 1) or the
// column count (a table). After empty or '!' lines in a table this tells
// the next block from more rows.
bool isNameLine(const QString& line) {
  const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (w.size() < 2) return false;
  bool ok = false;
  const int count = w.at(1).toInt(&ok, 10);
  if (!ok) return false;
  if (count == 1) return true;
  if (count < 0) {
    if (w.size() != 3) return false;
    w.at(2).toInt(&ok, 10);
    return ok;
  }
  return w.size() == 2;
}

// A line after empty or '!' lines in a table that begins what follows the
// table: the next block, or a line of the file level.
bool endsTableAfterGap(const QString& line) {
  return isNameLine(line) || holdsMarker(line, QLatin1String("END OF INPUT")) ||
         holdsMarker(line, QLatin1String("BEGIN_PANEL"));
}

// Walks the lines of one block. `pending` tells whether `line` is a line
// the block has not taken yet.
struct t_blockCursor {
  r_file& file;
  QString& line;
  bool& pending;

  bool advance() {
    if (file.atEnd()) {
      pending = false;
      return false;
    }
    line = file.readLine().trimmed();
    pending = true;
    return true;
  }
  // A panel's first line ends any block, whatever its first character;
  // a "##" line inside a block is descriptor text, whatever it holds.
  bool pendingStartsWith(QChar c) const {
    return pending && line.startsWith(c) &&
           (line.startsWith(QLatin1String("##")) || !line.contains(QLatin1String("BEGIN_PANEL")));
  }
};

}  // namespace

t_keyword::t_keyword(QString& line, bool& lineIsNext, r_file& file, t_inpfile* owner_)
    : owner(owner_), descriptor(std::make_unique<t_keydesc>()) {
  read(line, lineIsNext, file);
  connectDependencies();
}

t_keyword::t_keyword(const QString& name_) : name(name_), descriptor(std::make_unique<t_keydesc>()) {}

t_keyword::~t_keyword() = default;

void t_keyword::read(QString& line, bool& lineIsNext, r_file& file) {
  bool pending = true;
  t_blockCursor c{file, line, pending};

  // Comments; a file that ends in comments leaves a keyword without name
  // that keeps them. Among them the lines the file reader passes over are
  // passed over too ("END OF INPUT", stray '#' lines), and a panel's first
  // line ends them as it ends the keyword section: a name never starts
  // with '#'.
  auto skipped = [](const QString& l) {
    return holdsMarker(l, QLatin1String("END OF INPUT")) ||
           (l.startsWith(QLatin1Char('#')) && !l.contains(QLatin1String("BEGIN_PANEL")));
  };
  // The line handed over has been looked at by the file reader already.
  bool handedOver = true;
  while (line.isEmpty() || line.startsWith(QLatin1Char('!')) || (!handedOver && skipped(line))) {
    if (line.startsWith(QLatin1Char('!')) && (handedOver || !skipped(line))) comments.append(line);
    handedOver = false;
    if (!c.advance()) {
      line.clear();
      break;
    }
  }
  if (!pending) {
    lineIsNext = false;
    return;
  }
  if (!handedOver && holdsMarker(line, QLatin1String("BEGIN_PANEL"))) {
    lineIsNext = true;
    return;
  }

  int count = 0;
  QString rest;
  parseNameLine(line, name, count, rest);
  pending = false;

  if (count == 1) {
    values.append(unquoteValue(rest.trimmed()));
  } else if (count > 1) {
    // A count beyond the end of the file stops there.
    for (int i = 0; i < count && c.advance(); ++i) {
      values.append(unquoteValue(line));
      pending = false;
    }
  } else if (count < 0) {
    isTable = true;
    QString dummyName;
    QString after;
    int ignored = 0;
    parseNameLine(rest, dummyName, ignored, after);
    bool ok = false;
    columns = dummyName.toInt(&ok);
    if (!ok) columns = 0;
    // Rows up to the first '#' line, passing over empty and '!' lines. A
    // table without descriptor is followed by the next block after such
    // lines: there the table ends, and the file is read again from the
    // first of them (they may be that block's comments). Each line is read
    // at most twice.
    qsizetype gapStart = -1;
    bool endsAtGap = false;
    while (true) {
      const qsizetype at = file.pos();
      if (!c.advance()) {
        endsAtGap = gapStart >= 0;
        break;
      }
      // A panel's first line ends the table after a gap even when it reads
      // as a comment: panels are written after empty lines, and that line
      // would otherwise pass over into the table's gap and the panel lose.
      if (gapStart >= 0 && holdsMarker(line, QLatin1String("BEGIN_PANEL"))) {
        endsAtGap = true;
        break;
      }
      if (passedOverInTable(line)) {
        if (gapStart < 0) gapStart = at;
        pending = false;
        continue;
      }
      if (gapStart >= 0 && endsTableAfterGap(line)) {
        endsAtGap = true;
        break;
      }
      gapStart = -1;
      if (line.startsWith(QLatin1Char('#'))) break;
      values.append(tableRow(line, columns));
      pending = false;
    }
    if (endsAtGap) {
      // The descriptor step below reads the gap's first line again.
      file.seek(gapStart);
      line.clear();
      pending = false;
    }
  }

  // Descriptor: "##" lines, or one line of the old '#' form.
  if (!(pending && line.startsWith(QLatin1Char('#')))) c.advance();
  QStringList descLines;
  while (c.pendingStartsWith(QLatin1Char('#')) && line.startsWith(QLatin1String("##"))) {
    descLines.append(line);
    pending = false;
    c.advance();
  }
  if (!descLines.isEmpty()) {
    descriptor->addLines(descLines);
  } else if (c.pendingStartsWith(QLatin1Char('#'))) {
    descriptor->addLine(line);
    pending = false;
    c.advance();
  }

  const QString widget = descriptor->widget();
  if (widget == QLatin1String("uniline")) {
    if (values.isEmpty()) values.append(QString());
    for (QString& v : values) v = QLatin1Char('"') + v + QLatin1Char('"');
  }
  lastValues = values;
  const QString path = descriptor->path();
  if (!path.isEmpty() && path != QLatin1String("PTH_ANY")) {
    for (QString& v : values) v = baseFileName(v, false);
  }
  panelNumber = 0;

  if (!widget.isEmpty() && widget != QLatin1String("initmenu")) {
    while (c.pendingStartsWith(QLatin1Char('#'))) {
      QString entry = line;
      entry.remove(QLatin1Char('#'));
      input.append(entry.trimmed());
      pending = false;
      c.advance();
    }
    if (input.isEmpty()) input = values;
  }
  lineIsNext = pending;
}

void t_keyword::connectDependencies() {
  updateState = 0;
  const QStringList names = descriptor->updateIfChanged();
  if (names.isEmpty()) return;
  updateState = 2;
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

void t_keyword::write(r_file& out) {
  const QString widget = descriptor->widget();

  // An inactive selection keeps what was chosen in its input only.
  if (!descriptor->path().isEmpty() && widget != QLatin1String("uniline") &&
      firstInput() != QLatin1String("SELECTED") && !isActive()) {
    if (firstInput().isEmpty()) setSelectionInput();
    if (name != QLatin1String("SYSOUT")) values.clear();
  }

  QString text = QStringLiteral("\n");
  for (const QString& c : comments) text += c + QLatin1Char('\n');
  if (name.isEmpty()) {  // trailing comments only
    out << text;
    return;
  }

  if (isTable) {
    text += name + QStringLiteral(" -1 ") + QString::number(columns) + QLatin1Char('\n');
    for (const QString& v : values) {
      QString row = v;
      row.remove(QLatin1Char('"'));
      // A row left empty would end the table when read back, and one that
      // begins with '#' or '!' would be read as a descriptor or a comment:
      // the first is written as an empty quoted word, the second keeps one
      // quote in front.
      const QString kept = row.trimmed();
      if (kept.isEmpty())
        row = QStringLiteral("\"\"");
      else if (kept.startsWith(QLatin1Char('#')) || kept.startsWith(QLatin1Char('!')))
        row.prepend(QLatin1Char('"'));
      text += QStringLiteral("  ") + row + QLatin1Char('\n');
    }
  } else {
    QStringList written = values;
    if (owner && owner->resolveFlag && firstInput().contains(QLatin1String("~~"))) {
      written.clear();
      for (const QString& v : values) {
        if (fileExists(expandSystemVariables(v))) written.append(v);
      }
    }
    text += name + QLatin1Char(' ') + QString::number(written.size());
    if (written.size() != 1) text += QLatin1Char('\n');
    for (const QString& value : written) {
      const QString v = value.trimmed();
      text += QStringLiteral("  ");
      if (v.isEmpty()) {
        text += QStringLiteral("\"\"");
      } else {
        if (!v.startsWith(QLatin1Char('"'))) text += QLatin1Char('"');
        text += v;
        if (!v.endsWith(QLatin1Char('"'))) text += QLatin1Char('"');
      }
      text += QLatin1Char('\n');
    }
  }

  if (!widget.isEmpty()) {
    text += descriptor->text();
    if (!isTable && widget != QLatin1String("initmenu") && input != values) {
      for (QString v : input) {
        // A line holding "BEGIN_PANEL" would be read back as a panel's first
        // line, and every keyword after it would be lost. The reader drops
        // every '#' of an input line, so one inside the word keeps the line
        // an input line and is gone again when it is read.
        v.replace(QLatin1String("BEGIN_PANEL"), QLatin1String("BEGIN_PANE#L"));
        text += QStringLiteral("  # ") + v + QLatin1Char('\n');
      }
    }
  }
  out << text;
}

void t_keyword::addDescriptorLine(const char* line) {
  descriptor->addLine(QString::fromLatin1(line));
}

bool t_keyword::saveOwner() { return owner ? owner->saveToInpOut() : false; }
