/*
 * Reads a keyword input file into raw lines plus an index of its keyword blocks, then rewrites
 * single keywords while every other line stays byte for byte. parse records, for each block, where
 * its comments, name line, values and descriptor lines lie, up to the panel. setValues edits
 * m_lines directly and then parses content() again, since every stored line index is stale after
 * the edit.
 */
#include "tools/menuaux/auxfile.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// One double quote off each end, as the keyword reader takes a value.
QString unquoted(const QString& text) {
  QString v = text.trimmed();
  // One quote comes off each end on its own, so a value of just two quotes gives an empty text,
  // and inner quotes stay.
  if (v.startsWith(QLatin1Char('"'))) v.remove(0, 1);
  if (v.endsWith(QLatin1Char('"'))) v.chop(1);
  return v.trimmed();
}

// The first word of a text and what follows it (untrimmed).
QString splitWord(QString text, QString* rest) {
  // For the line COORDRS 1 "x" the word is COORDRS and rest is ' 1 "x"', which parse splits again
  // to get the count.
  int i = 0;
  while (i < text.size() && text.at(i).isSpace()) ++i;
  int j = i;
  while (j < text.size() && !text.at(j).isSpace()) ++j;
  *rest = text.mid(j);
  return text.mid(i, j - i);
}

QString lineError(int index, const QString& text) {
  return QStringLiteral("line %1: %2").arg(index + 1).arg(text);
}

}  // namespace

QByteArray quotedValue(const QString& value) {
  return '"' + value.trimmed().toLatin1() + '"';
}

QStringList rowCells(const QString& row) {
  // Splits where a closing quote, blanks and an opening quote meet, so the row "A" "B C" gives the
  // cells A and B C once the quotes are removed. A blank row gives no cells rather than one empty
  // cell.
  static const QRegularExpression separator(QStringLiteral("\"\\s+\""));
  if (row.trimmed().isEmpty()) return {};
  QStringList cells = row.trimmed().split(separator);
  for (QString& cell : cells) cell.remove(QLatin1Char('"'));
  return cells;
}

// Joins without outer quotes, so A and B give the text A" "B. quotedValue then adds the outer
// pair, which makes a row that rowCells reads back.
QString cellsRow(const QStringList& cells) { return cells.join(QStringLiteral("\" \"")); }

bool t_auxfile::load(const QString& fileName, QString* error) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Cannot open file %1: %2").arg(fileName, file.errorString());
    return false;
  }
  const QByteArray content = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    *error = QStringLiteral("Cannot read file %1: %2").arg(fileName, file.errorString());
    return false;
  }
  QString why;
  if (!parse(content, &why)) {
    *error = fileName + QStringLiteral(": ") + why;
    return false;
  }
  return true;
}

QString t_auxfile::trimmedLine(int index) const {
  return QString::fromLatin1(m_lines.at(index)).trimmed();
}

bool t_auxfile::parse(const QByteArray& content, QString* error) {
  m_lines.clear();
  m_blocks.clear();
  qsizetype pos = 0;
  while (pos < content.size()) {
    // Each line keeps its '\n' and any '\r' before it, and a last line without a line end stays as
    // it is, so content() rebuilds the input exactly.
    qsizetype end = content.indexOf('\n', pos);
    end = end < 0 ? content.size() : end + 1;
    m_lines.append(content.mid(pos, end - pos));
    pos = end;
  }
  m_eol = "\n";
  if (!m_lines.isEmpty() && m_lines.first().endsWith("\r\n")) m_eol = "\r\n";

  const int count = int(m_lines.size());
  int i = 0;
  m_panelLine = count;
  while (i < count) {
    QString t = trimmedLine(i);
    if (t.isEmpty() || t.contains(QLatin1String("END OF INPUT"))) {
      ++i;
      continue;
    }
    if (t.contains(QLatin1String("BEGIN_PANEL"))) {
      m_panelLine = i;
      break;
    }
    t_auxblock block;
    block.first = i;
    // Leading '!' comment lines and blanks belong to the block, which starts at 'first'; setValues
    // leaves them in place when it replaces the block.
    while (i < count && (t.isEmpty() || t.startsWith(QLatin1Char('!')))) {
      ++i;
      if (i < count) t = trimmedLine(i);
    }
    if (i == count) break;  // comments at the end belong to no keyword
    // The comments read so far belong to no block; the outer loop comes back to this same line and
    // handles the panel or end marker.
    if (t.contains(QLatin1String("BEGIN_PANEL")) || t.contains(QLatin1String("END OF INPUT")))
      continue;
    if (t.startsWith(QLatin1Char('#'))) {
      *error = lineError(i, QStringLiteral("a line beginning with '#' outside a keyword block"));
      return false;
    }
    block.nameLine = i;
    QString rest;
    block.name = splitWord(t, &rest);
    const QString countText = splitWord(rest, &rest);
    bool ok = false;
    const int n = countText.toInt(&ok, 10);
    if (!ok) {
      *error = lineError(i, QStringLiteral("keyword %1 has no number of values (\"%2\")")
                                .arg(block.name, t));
      return false;
    }
    ++i;
    // A count of 1 takes the value from the name line itself, and a count above 1 takes the next n
    // lines whatever they hold. A count of 0 gives no values, and a negative count marks a table
    // whose column count follows.
    if (n == 1) {
      block.values.append(unquoted(rest));
    } else if (n > 1) {
      if (count - i < n) {
        *error = lineError(block.nameLine, QStringLiteral("keyword %1 announces %2 values, "
                                                          "but only %3 lines follow")
                                               .arg(block.name)
                                               .arg(n)
                                               .arg(count - i));
        return false;
      }
      for (int k = 0; k < n; ++k) block.values.append(unquoted(trimmedLine(i++)));
    } else if (n < 0) {
      block.isTable = true;
      const QString columnText = splitWord(rest, &rest);
      block.columns = columnText.toInt(&ok, 10);
      if (!ok || block.columns < 1) {
        *error = lineError(block.nameLine,
                           QStringLiteral("table keyword %1 needs a column count of at least 1")
                               .arg(block.name));
        return false;
      }
      // Rows run to the descriptor; a panel is never taken for rows.
      while (i < count) {
        const QString row = trimmedLine(i);
        if (row.startsWith(QLatin1Char('#')) || row.contains(QLatin1String("BEGIN_PANEL"))) break;
        ++i;
        if (row.isEmpty() || row.startsWith(QLatin1Char('!'))) continue;
        const QStringList words = row.split(QRegularExpression(QStringLiteral("\\s+")),
                                            Qt::SkipEmptyParts);
        // With 3 columns, the row A B C D gives the cells A, B and "C D", since all words from the
        // last column on are joined, with double quotes turned into single ones. A row with fewer
        // words than columns gives fewer cells.
        QStringList cells = words.mid(0, block.columns - 1);
        if (words.size() >= block.columns)
          cells.append(QStringList(words.mid(block.columns - 1))
                           .join(QLatin1Char(' '))
                           .replace(QLatin1Char('"'), QLatin1Char('\'')));
        block.values.append(cellsRow(cells));
      }
    }
    block.valueEnd = i;
    // Descriptors are a run of "##" lines or else one '#' line; the lines from valueEnd to descEnd
    // are what setValues carries into a rewritten block.
    if (i < count && trimmedLine(i).startsWith(QLatin1String("##"))) {
      while (i < count && trimmedLine(i).startsWith(QLatin1String("##"))) ++i;
    } else if (i < count && trimmedLine(i).startsWith(QLatin1Char('#'))) {
      ++i;  // one descriptor line of the old form
    }
    block.descEnd = i;
    while (i < count && trimmedLine(i).startsWith(QLatin1Char('#'))) ++i;
    block.end = i;
    m_blocks.append(block);
  }
  return true;
}

const t_auxblock* t_auxfile::find(const QString& name) const {
  for (const t_auxblock& block : m_blocks)
    if (block.name == name) return &block;
  return nullptr;
}

QString t_auxfile::firstValue(const QString& name) const {
  const t_auxblock* block = find(name);
  if (!block || block->values.isEmpty()) return QString();
  return block->values.first().trimmed();
}

QList<QByteArray> t_auxfile::blockLines(const QString& name, const QStringList& values) const {
  QList<QByteArray> lines;
  // Two values give the lines NAME 2, then "a" and "b" each indented by two blanks. A single value
  // goes on the name line, and no values give just NAME 0.
  const QByteArray head = name.toLatin1() + ' ' + QByteArray::number(values.size());
  if (values.size() == 1) {
    lines.append(head + "  " + quotedValue(values.first()) + m_eol);
    return lines;
  }
  lines.append(head + m_eol);
  for (const QString& value : values) lines.append("  " + quotedValue(value) + m_eol);
  return lines;
}

void t_auxfile::insertLines(int at, QList<QByteArray> lines) {
  // An empty line on either side keeps the new block apart from its
  // neighbours, as every block of a written file is.
  if (at > 0 && !trimmedLine(at - 1).isEmpty()) lines.prepend(m_eol);
  if (at < m_lines.size() && !trimmedLine(at).isEmpty()) lines.append(m_eol);
  // Inserting at the end of a file whose last line has no line end first closes that line, so the
  // new block does not run on into it.
  if (at > 0 && at == m_lines.size() && !m_lines.last().endsWith('\n')) m_lines.last() += m_eol;
  for (int k = 0; k < lines.size(); ++k) m_lines.insert(at + k, lines.at(k));
}

bool t_auxfile::setValues(const QString& name, const QStringList& values, const QString& after,
                          QString* error) {
  for (const QString& value : values) {
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
      *error = QStringLiteral("A value of %1 holds a line break").arg(name);
      return false;
    }
  }
  QList<QByteArray> lines = blockLines(name, values);
  if (const t_auxblock* block = find(name)) {
    // The old descriptor lines follow the new values, and the comments before nameLine stay,
    // because only the lines from nameLine to end are removed.
    lines += m_lines.mid(block->valueEnd, block->descEnd - block->valueEnd);
    const bool endsFile = block->end == m_lines.size() && !m_lines.last().endsWith('\n');
    m_lines.remove(block->nameLine, block->end - block->nameLine);
    // A file without a line end after its last line stays so.
    if (endsFile && lines.last().endsWith(m_eol)) lines.last().chop(m_eol.size());
    // block still points into m_blocks, which stays untouched until parse below, so its nameLine
    // is still valid here.
    for (int k = 0; k < lines.size(); ++k) m_lines.insert(block->nameLine + k, lines.at(k));
  } else {
    // A new keyword goes after the block named by 'after', past one blank line that follows it.
    // Otherwise it goes just before the panel, or at the end of a file without one.
    int at = m_panelLine;
    if (const t_auxblock* previous = after.isEmpty() ? nullptr : find(after)) {
      at = previous->end;
      if (at < m_lines.size() && trimmedLine(at).isEmpty()) ++at;
    }
    insertLines(at, lines);
  }
  QString why;
  // Reparsing rebuilds m_blocks and every line index for the next lookup or rewrite.
  if (!parse(content(), &why)) {
    *error = QStringLiteral("Rewritten keyword %1 does not read back: %2").arg(name, why);
    return false;
  }
  return true;
}

QByteArray t_auxfile::content() const {
  QByteArray all;
  for (const QByteArray& line : m_lines) all += line;
  return all;
}
