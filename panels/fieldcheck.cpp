// The checks of a field's values before its panel is left. They report
// findings as text and never change what the user entered.

#include <QRegularExpression>
#include <QWidget>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/utils.h"
#include "panels/field.h"

namespace {

// The length a path keyword may have when its descriptor sets none.
constexpr int kDefaultPathLength = 32;

bool namesFiles(const QString& path) {
  return path.contains(QLatin1String("DIR_")) || path.contains(QLatin1String("PTH_"));
}

// A number as the checks read it: exponents may be written with D.
bool toReal(const QString& value, double& number) {
  QString v = value;
  v.replace(QLatin1Char('d'), QLatin1Char('e'));
  v.replace(QLatin1Char('D'), QLatin1Char('e'));
  bool ok = false;
  number = v.toDouble(&ok);
  return ok;
}

// Three integers; the second and third within their bounds.
bool threeParts(const QString& value, int lo2, int hi2, int lo3, int hi3) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QStringList parts = value.split(blanks, Qt::SkipEmptyParts);
  if (parts.size() != 3) return false;
  int n[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    n[i] = parts.at(i).toInt(&ok, 10);
    if (!ok) return false;
  }
  return n[1] >= lo2 && n[1] <= hi2 && n[2] >= lo3 && n[2] <= hi3;
}

// The columns of a table row as they were written, protection marks kept,
// so that every protected column (not only the outer ones) is skipped.
QStringList rowColumns(const QString& row) {
  static const QRegularExpression separator(QStringLiteral("\"\\s+\""));
  QStringList columns;
  if (row.isEmpty()) return columns;
  for (QString part : row.split(separator, Qt::KeepEmptyParts)) {
    part.remove(QLatin1Char('"'));
    columns.append(part.trimmed());
  }
  return columns;
}

// A table keyword in the table form is written one row a line with its
// cells separated by blanks, and read back split at blanks: a cell before
// the last column can hold neither a blank nor nothing while a later cell
// holds something (empty cells at the end of a row read back as empty).
// The findings name the row and the column.
QString unwritableCells(const QStringList& cells, int columns, int row, const QStringList& titles) {
  QString findings;
  const qsizetype splitCells = qMin(cells.size(), qsizetype(columns) - 1);
  auto where = [&](qsizetype j) {
    QString text = QStringLiteral("Row %1, Column %2").arg(row).arg(j + 1);
    const QString title = titles.value(j).trimmed();
    if (!title.isEmpty()) text += QStringLiteral(" (") + title + QLatin1Char(')');
    return text;
  };
  for (qsizetype j = 0; j < splitCells; ++j) {
    const QString& cell = cells.at(j);
    static const QRegularExpression blank(QStringLiteral("\\s"));
    if (cell.contains(blank)) {
      findings += QStringLiteral("\nField ") + cell + QStringLiteral(" in ") + where(j) +
                  QStringLiteral(" holds a blank");
    } else if (cell.isEmpty()) {
      bool later = false;
      for (qsizetype n = j + 1; n < cells.size(); ++n) later = later || !cells.at(n).isEmpty();
      if (later) findings += QStringLiteral("\nField in ") + where(j) + QStringLiteral(" is empty");
    }
  }
  return findings;
}

// The column titles of a table as its header shows them.
QStringList tableTitles(const t_keyword& k) {
  static const QRegularExpression blank(QStringLiteral("\\s"));
  QStringList titles = k.markText.split(blank, Qt::SkipEmptyParts);
  for (QString& t : titles) t.replace(QLatin1Char('_'), QLatin1Char(' '));
  return titles;
}

// Brings a keyword up to date the way the checks look at it; a table gets
// no run of the auxiliary program.
void refresh(t_keyword* k) {
  k->update(true, k->descriptor->widget() != QLatin1String("uniline"));
  k->resolve();
}

}  // namespace

bool t_field::isPathKeyword() const { return namesFiles(m_keyword->descriptor->path()); }

bool t_field::isSelectionPathField() const {
  return m_type == QLatin1String("selwin") && isPathKeyword();
}

void t_field::check(QString& messages) {
  m_unwritableRows = false;
  if (!m_widget || !m_widget->isEnabled()) return;
  t_keyword* k = m_keyword;
  const t_keydesc& d = *k->descriptor;
  QString findings;
  refresh(k);
  const QStringList values = k->values;

  if (isSelectionPathField()) {
    if (d.emptyAllowed() != QLatin1String("true") && values.isEmpty())
      findings += QStringLiteral("\nEmpty Selection: ") + k->name;
    // A "maxfiles" of 0 makes a plain value list, not a limit of none.
    const int maxfiles = d.maxfiles();
    if (maxfiles != 0 && qAbs(maxfiles) < values.size())
      findings += QStringLiteral("\nToo many Selected Items: ") + k->name;
  }
  if (m_type == QLatin1String("lineedit")) {
    if (values.size() > 1 && d.multilineAllowed() != QLatin1String("true"))
      findings += QStringLiteral("\nMultiple lines not allowed: ") + k->name;
    if (values.isEmpty() && d.emptyAllowed() == QLatin1String("false"))
      findings += QStringLiteral("\nEmpty Selection: ") + k->name;
  }

  const QString countas = d.checkCountas();
  if (!countas.isEmpty()) {
    t_keyword* other = k->owner ? k->owner->findKeyword(countas) : nullptr;
    if (other) {
      refresh(other);
      if (other->values.size() != values.size())
        findings += QStringLiteral("\nWrong Number of Selected Items: ") + k->name;
    } else {
      findings += QStringLiteral("\nKeyword not found: ") + countas;
    }
  }

  const bool tableForm = m_type == QLatin1String("uniline") && k->isTable;
  const QStringList titles = tableForm ? tableTitles(*k) : QStringList();
  for (qsizetype row = 0; row < values.size(); ++row) {
    const QString& value = values.at(row);
    if (m_type == QLatin1String("uniline")) {
      const QStringList columns = rowColumns(value);
      if (tableForm) {
        const QString unwritable = unwritableCells(columns, k->columns, int(row + 1), titles);
        if (!unwritable.isEmpty()) m_unwritableRows = true;
        findings += unwritable;
      }
      QString rowFindings;
      bool rowEmpty = true;
      for (qsizetype j = 0; j < columns.size(); ++j) {
        const QString& column = columns.at(j);
        if (column.startsWith(QLatin1Char('#'))) continue;
        rowFindings += checkValue(column, int(j + 1));
        if (!column.isEmpty()) rowEmpty = false;
      }
      if (!rowEmpty) findings += rowFindings;
    } else {
      findings += checkValue(value, 0);
    }
  }

  if (findings.isEmpty()) return;
  QString heading = QStringLiteral("\nKeyword: ") + k->name;
  if (k->owner) {
    const QString descr = k->owner->keyValue(QStringLiteral("DESCR_") + k->name);
    const QString msg = k->owner->keyValue(QStringLiteral("MSG_") + k->name);
    if (!descr.isEmpty()) {
      heading = QLatin1Char('\n') + descr;
    } else if (!msg.isEmpty()) {
      heading = QLatin1Char('\n') + msg;
    }
  }
  messages += heading + findings;
}

QString t_field::checkValue(const QString& value, int column) {
  const t_keydesc& d = *m_keyword->descriptor;

  int limit = d.checkStrlen(column);
  const bool pathKeyword = isPathKeyword();
  if (pathKeyword && limit == 0) limit = kDefaultPathLength;
  if (limit > 0) {
    const QString trimmed = value.trimmed();
    // A path keyword's value carries the directory resolved in front; the
    // limit is meant for the file name the user enters.
    const QString measured = pathKeyword ? baseFileName(trimmed, false) : trimmed;
    if (measured.size() > limit) return QStringLiteral("\nInput value too long: ") + trimmed;
  }

  if (isSelectionPathField() && !m_keyword->firstInput().contains(QLatin1String("~~"))) {
    int undefined = 0;
    const QString expanded = expandSystemVariables(value, &undefined);
    if (undefined == 0 && !fileExists(expanded))
      return QStringLiteral("\nFile does not exist: ") + value;
  }

  const QString type = d.checkType(column);
  if (type == QLatin1String("integer")) {
    bool ok = false;
    value.toInt(&ok, 10);
    if (!ok && !value.isEmpty()) return QStringLiteral("\nField ") + value + QStringLiteral(" is not integer");
  } else if (type == QLatin1String("real")) {
    double number = 0;
    if (!toReal(value, number) && !value.isEmpty())
      return QStringLiteral("\nField ") + value + QStringLiteral(" is not real");
  } else if (type == QLatin1String("date")) {
    if (!threeParts(value, 1, 12, 1, 31))
      return QStringLiteral("\nField ") + value + QStringLiteral(" is not date");
  } else if (type == QLatin1String("time")) {
    if (!threeParts(value, 0, 59, 0, 59))
      return QStringLiteral("\nField ") + value + QStringLiteral(" is not time");
  }

  double bound = 0;
  if (d.checkMin(column, bound)) {
    double number = 0;
    const bool ok = value.isEmpty() || toReal(value, number);
    if (!ok || number < bound) return QStringLiteral("\nInput value out of range: ") + value;
  }
  if (d.checkMax(column, bound)) {
    double number = 0;
    const bool ok = value.isEmpty() || toReal(value, number);
    if (!ok || number > bound) return QStringLiteral("\nInput value out of range: ") + value;
  }
  return QString();
}
