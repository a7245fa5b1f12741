#ifndef MENU_TOOLS_MENUAUX_AUXFILE_H
#define MENU_TOOLS_MENUAUX_AUXFILE_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Where one keyword block sits in the lines of its file, and its values.
// Line indices count from 0; every range is half open.
struct t_auxblock {
  QString name;
  int first = 0;     // first line of the block (its '!' comments, if any)
  int nameLine = 0;  // the line with the name and the count
  int valueEnd = 0;  // first line after the values
  int descEnd = 0;   // first line after the descriptor lines
  int end = 0;       // first line after the input lines: where the block stops
  bool isTable = false;
  int columns = 0;
  // Values as they stand between their enclosing double quotes; a table row
  // becomes its cells joined by "\" \"", so a row reads like a list value.
  QStringList values;
};

// An input file held as its raw lines, with the keyword blocks found in them;
// blocks are replaced or added without touching any other byte of the file.
// Not the menu's input-file class: panels and descriptors are not interpreted.
class t_auxfile {
 public:
  // Reads and parses a whole file; false with a message naming the file and
  // the line when it cannot be read or is not in the input-file form.
  bool load(const QString& fileName, QString* error);
  bool parse(const QByteArray& content, QString* error);

  const QList<t_auxblock>& blocks() const { return m_blocks; }
  const t_auxblock* find(const QString& name) const;
  // The first value of a keyword, trimmed; empty when the keyword is missing.
  QString firstValue(const QString& name) const;

  // Gives the keyword these values in list form. An existing block keeps its
  // comments and descriptor lines and loses its input lines, so that the
  // user's input becomes the new values; a missing block is added after the
  // block named by 'after' when there is one, else before the first panel.
  bool setValues(const QString& name, const QStringList& values, const QString& after,
                 QString* error);

  QByteArray content() const;

 private:
  QString trimmedLine(int index) const;
  QList<QByteArray> blockLines(const QString& name, const QStringList& values) const;
  void insertLines(int at, QList<QByteArray> lines);

  QList<QByteArray> m_lines;  // each with its own line end, the last maybe without
  QList<t_auxblock> m_blocks;
  int m_panelLine = 0;        // first line of the panel section, or the line count
  QByteArray m_eol = "\n";    // line end of lines that we add
};

// A value written as the keyword writer writes it: trimmed, in double quotes.
QByteArray quotedValue(const QString& value);

// Cells of a row value of double-quoted cells ("a\" \"b" or "\"a\" \"b\""):
// split at a double quote, white space and a double quote, quotes removed.
QStringList rowCells(const QString& row);
// The row value of these cells, the inverse of rowCells.
QString cellsRow(const QStringList& cells);

#endif
