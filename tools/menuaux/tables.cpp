// Station files and process control files <-> the tables of their panel files.
// Each conversion back is the exact inverse of the conversion there, so a
// file in its written form comes back byte for byte when nothing was edited.

#include <QFileInfo>

#include "tools/menuaux/actions.h"

namespace {

struct t_pcfsection {
  QString header;   // as in the process control file
  QString keyword;  // in the panel file
  int minCells;     // script rows get the six fields a script row is read with
};

// The comment lines of a process control file ride along in the panel file,
// each as "<section>|<row>|<line>": before that row of that section (-1 for
// the lines before the first header; row = the section's count for after
// its last row).
const QString kPcfComments = QStringLiteral("PCF_COMMENTS");

struct t_pcfcomment {
  int section = -1;
  int row = 0;
  QString line;
};

QString commentValue(const t_pcfcomment& c) {
  return QStringLiteral("%1|%2|%3").arg(c.section).arg(c.row).arg(c.line);
}

bool parseComment(const QString& value, t_pcfcomment* c) {
  const QStringList parts = value.split(QLatin1Char('|'));
  if (parts.size() < 3) return false;
  bool okSection = false;
  bool okRow = false;
  c->section = parts.at(0).toInt(&okSection);
  c->row = parts.at(1).toInt(&okRow);
  c->line = value.section(QLatin1Char('|'), 2);
  return okSection && okRow;
}

const QList<t_pcfsection>& pcfSections() {
  static const QList<t_pcfsection> sections = {
      {QStringLiteral("[SCRIPTS]"), QStringLiteral("LIST_OF_SCRIPTS"), 6},
      {QStringLiteral("[SPECIALS]"), QStringLiteral("SPECIALS"), 0},
      {QStringLiteral("[PARAMETERS]"), QStringLiteral("PARAMETERS"), 0}};
  return sections;
}

// A file name of a process control file action as the menu passes it: it
// may hold "${NAME}" of the environment (the menu's scratch paths do). An
// unknown name stays as written, so the open fails naming it.
QString expandedName(const QString& name) {
  QString out;
  qsizetype i = 0;
  while (i < name.size()) {
    const qsizetype open = name.indexOf(QLatin1String("${"), i);
    const qsizetype close = open < 0 ? -1 : name.indexOf(QLatin1Char('}'), open + 2);
    if (close < 0) {
      out += name.mid(i);
      break;
    }
    out += name.mid(i, open - i);
    const QString var = name.mid(open + 2, close - open - 2);
    if (qEnvironmentVariableIsSet(var.toLocal8Bit().constData()))
      out += qEnvironmentVariable(var.toLocal8Bit().constData());
    else
      out += name.mid(open, close - open + 1);
    i = close + 1;
  }
  return out;
}

bool requiredName(const t_auxrequest& request, const QString& key, QString* name, t_auxanswer* answer) {
  if (!request.required(key, name, answer)) return false;
  *name = expandedName(*name);
  return true;
}

QList<QByteArray> fileLines(const QByteArray& content) {
  QList<QByteArray> lines = content.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Blanks, tabs and carriage returns at the end of a line carry nothing.
QString lineText(const QByteArray& line) {
  QString text = QString::fromLatin1(line);
  while (!text.isEmpty() && (text.endsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char('\t')) ||
                             text.endsWith(QLatin1Char('\r'))))
    text.chop(1);
  return text;
}

QString lineError(const QString& file, int index, const QString& text) {
  return QStringLiteral("%1, line %2: %3").arg(file).arg(index + 1).arg(text);
}

// One row per station line, one cell per blank-separated field; two blanks
// in a row stand for an empty cell. Empty lines carry no station.
bool stationRows(const QString& file, const QByteArray& content, QStringList* rows,
                 QString* error) {
  const QList<QByteArray> lines = fileLines(content);
  for (int i = 0; i < lines.size(); ++i) {
    const QString text = lineText(lines.at(i));
    if (text.isEmpty()) continue;
    if (text.contains(QLatin1Char('"'))) {
      *error = lineError(file, i, QStringLiteral("a double quote cannot stand in a station file"));
      return false;
    }
    rows->append(cellsRow(text.split(QLatin1Char(' '))));
  }
  return true;
}

// The cells of a panel row as they go back into a file: empty cells at the
// end, which the table adds up to its number of columns, are dropped.
QStringList savedCells(const QString& row) {
  QStringList cells = rowCells(row);
  while (!cells.isEmpty() && cells.last().isEmpty()) cells.removeLast();
  return cells;
}

bool loadPanel(const t_auxrequest& request, const QString& key, t_auxfile* panel,
               QString* name, t_auxanswer* answer) {
  if (!request.required(key, name, answer)) return false;
  QString error;
  if (panel->load(*name, &error)) return true;
  answer->fail(error);
  return false;
}

bool loadPanelNamed(const QString& name, t_auxfile* panel, t_auxanswer* answer) {
  QString error;
  if (panel->load(name, &error)) return true;
  answer->fail(error);
  return false;
}

void commitPanel(const t_auxfile& panel, const QString& name, t_auxanswer* answer) {
  QString error;
  if (!writeWholeFile(name, panel.content(), &error)) return answer->fail(error);
  answer->hasResult = true;
  answer->result = QStringList{name};
}

}  // namespace

QString stationTableKey(const QString& kind) {
  return kind == QLatin1String("ABB") ? QStringLiteral("LIST_OF_ABBREV")
                                      : QStringLiteral("STATION_TABLE");
}

void stationEdit(const t_auxrequest& request, const QString& resultKey, const QString& tableKey,
                 t_auxanswer* answer) {
  QString station;
  if (!request.required(QStringLiteral("FILE_EDIT"), &station, answer)) return;
  t_auxfile panel;
  QString skeleton;
  if (!loadPanel(request, QStringLiteral("FILE_SKELETON"), &panel, &skeleton, answer)) return;

  QStringList rows;
  QString error;
  QByteArray content;
  if (QFileInfo::exists(station)) {
    if (!readWholeFile(station, &content, &error) ||
        !stationRows(station, content, &rows, &error))
      return answer->fail(error);
  } else if (const QString crd = request.value(QStringLiteral("FILE_CRD")); !crd.isEmpty()) {
    // A new file starts with the stations of the chosen coordinate file.
    QStringList crdRows;
    if (!readWholeFile(crd, &content, &error) || !stationRows(crd, content, &crdRows, &error))
      return answer->fail(error);
    for (const QString& row : crdRows) {
      const QStringList cells = rowCells(row);
      if (!cells.isEmpty() && !cells.first().isEmpty()) rows.append(cells.first());
    }
  }
  if (!panel.setValues(tableKey, rows, QString(), &error) ||
      !panel.setValues(resultKey, QStringList{station}, tableKey, &error))
    return answer->fail(error);
  commitPanel(panel, skeleton, answer);
}

void stationSave(const t_auxrequest& request, const QString& tableKey, t_auxanswer* answer) {
  QString target;
  if (!request.required(QStringLiteral("FILE_OUTPUT"), &target, answer)) return;
  t_auxfile panel;
  QString input;
  if (!loadPanel(request, QStringLiteral("FILE_INPUT"), &panel, &input, answer)) return;
  const t_auxblock* table = panel.find(tableKey);
  if (!table) return answer->fail(QStringLiteral("No keyword %1 in %2").arg(tableKey, input));

  QByteArray out;
  for (int r = 0; r < table->values.size(); ++r) {
    const QStringList cells = savedCells(table->values.at(r));
    if (cells.isEmpty()) continue;
    for (int c = 0; c < cells.size(); ++c) {
      if (cells.at(c).contains(QLatin1Char(' ')))
        return answer->fail(QStringLiteral("%1: row %2, column %3: a station file cell "
                                           "cannot hold a blank: \"%4\"")
                                .arg(input)
                                .arg(r + 1)
                                .arg(c + 1)
                                .arg(cells.at(c)));
    }
    out += cells.join(QLatin1Char(' ')).toLatin1() + '\n';
  }
  QString error;
  if (!writeWholeFile(target, out, &error)) return answer->fail(error);
  answer->hasResult = true;
  answer->result = QStringList{target};
}

void pcfEdit(const t_auxrequest& request, t_auxanswer* answer) {
  QString pcfAsGiven;
  if (!request.required(QStringLiteral("FILE_PCF"), &pcfAsGiven, answer)) return;
  const QString pcf = expandedName(pcfAsGiven);
  t_auxfile panel;
  QString skeleton;
  if (!requiredName(request, QStringLiteral("FILE_SKELETON"), &skeleton, answer) ||
      !loadPanelNamed(skeleton, &panel, answer))
    return;

  QByteArray content;
  QString error;
  if (!readWholeFile(pcf, &content, &error)) return answer->fail(error);
  const QList<t_pcfsection>& sections = pcfSections();
  QList<QStringList> rows(sections.size());
  QStringList comments;
  int section = -1;
  const QList<QByteArray> lines = fileLines(content);
  for (int i = 0; i < lines.size(); ++i) {
    const QString text = QString::fromLatin1(lines.at(i)).trimmed();
    if (text.isEmpty()) continue;
    if (text.startsWith(QLatin1Char('!'))) {
      // Kept as it stands, up to the blanks and CR at its end, which carry
      // nothing; a double quote cannot stand in a panel-file value.
      if (text.contains(QLatin1Char('"')))
        return answer->fail(lineError(
            pcf, i, QStringLiteral("a double quote cannot stand in a process control file")));
      const int row = section < 0 ? 0 : int(rows.at(section).size());
      comments.append(commentValue({section, row, lineText(lines.at(i))}));
      continue;
    }
    if (text.startsWith(QLatin1Char('['))) {
      section = -1;
      for (int s = 0; s < sections.size(); ++s)
        if (text == sections.at(s).header) section = s;
      if (section < 0)
        return answer->fail(lineError(pcf, i, QStringLiteral("unknown section ") + text));
      continue;
    }
    if (section < 0)
      return answer->fail(lineError(pcf, i, QStringLiteral("a row before the first section")));
    if (text.contains(QLatin1Char('"')))
      return answer->fail(
          lineError(pcf, i, QStringLiteral("a double quote cannot stand in a process control file")));
    QStringList cells = text.split(QLatin1Char('|'));
    for (QString& cell : cells) cell = cell.trimmed();
    while (cells.size() < sections.at(section).minCells) cells.append(QString());
    rows[section].append(cellsRow(cells));
  }

  QString previous;
  for (int s = 0; s < sections.size(); ++s) {
    if (!panel.setValues(sections.at(s).keyword, rows.at(s), previous, &error))
      return answer->fail(error);
    previous = sections.at(s).keyword;
  }
  // A panel file of a file without comments gets no keyword for them, but
  // one that has it loses the comments of the file it held before.
  if ((!comments.isEmpty() || panel.find(kPcfComments)) &&
      !panel.setValues(kPcfComments, comments, previous, &error))
    return answer->fail(error);
  if (!panel.setValues(QStringLiteral("PCFFILRS"), QStringList{pcfAsGiven}, previous, &error))
    return answer->fail(error);
  commitPanel(panel, skeleton, answer);
}

void pcfSave(const t_auxrequest& request, t_auxanswer* answer) {
  QString target;
  if (!requiredName(request, QStringLiteral("FILE_OUTPUT"), &target, answer)) return;
  t_auxfile panel;
  QString input;
  if (!requiredName(request, QStringLiteral("FILE_INPUT"), &input, answer) ||
      !loadPanelNamed(input, &panel, answer))
    return;
  if (!panel.find(pcfSections().first().keyword))
    return answer->fail(
        QStringLiteral("No keyword %1 in %2").arg(pcfSections().first().keyword, input));

  // Comments go back before the row they stood before, counted among the
  // rows that are written; those past a section's last row follow it.
  QList<t_pcfcomment> comments;
  if (const t_auxblock* block = panel.find(kPcfComments)) {
    for (const QString& value : block->values) {
      t_pcfcomment c;
      if (value.isEmpty()) continue;
      if (!parseComment(value, &c))
        return answer->fail(QStringLiteral("%1: %2: not a comment of a process control file: "
                                           "\"%3\"")
                                .arg(input, kPcfComments, value));
      comments.append(c);
    }
  }
  auto commentsBefore = [&comments](int section, int row, bool last) {
    QByteArray lines;
    for (const t_pcfcomment& c : std::as_const(comments)) {
      if (c.section == section && (c.row == row || (last && c.row > row)))
        lines += c.line.toLatin1() + '\n';
    }
    return lines;
  };

  QByteArray out = commentsBefore(-1, 0, true);
  for (int s = 0; s < pcfSections().size(); ++s) {
    const t_pcfsection& section = pcfSections().at(s);
    const t_auxblock* block = panel.find(section.keyword);
    if (!block) {
      out += commentsBefore(s, 0, true);
      continue;
    }
    QByteArray part;
    int written = 0;
    for (int r = 0; r < block->values.size(); ++r) {
      QStringList cells = savedCells(block->values.at(r));
      for (QString& cell : cells) cell = cell.trimmed();
      while (!cells.isEmpty() && cells.last().isEmpty()) cells.removeLast();
      if (cells.isEmpty()) continue;
      for (int c = 0; c < cells.size(); ++c) {
        if (cells.at(c).contains(QLatin1Char('|')))
          return answer->fail(QStringLiteral("%1: %2 row %3, column %4: a cell cannot hold "
                                             "'|': \"%5\"")
                                  .arg(input, section.keyword)
                                  .arg(r + 1)
                                  .arg(c + 1)
                                  .arg(cells.at(c)));
      }
      part += commentsBefore(s, written, false);
      part += cells.join(QLatin1Char('|')).toLatin1() + '\n';
      ++written;
    }
    part += commentsBefore(s, written, true);
    // A section without rows gives no header; its comments stay in place.
    if (written > 0) out += section.header.toLatin1() + '\n';
    out += part;
  }
  QString error;
  if (!writeWholeFile(target, out, &error)) return answer->fail(error);
  answer->hasResult = true;
  answer->result = QStringList{target};
}
