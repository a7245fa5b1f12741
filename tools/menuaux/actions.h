#ifndef MENU_TOOLS_MENUAUX_ACTIONS_H
#define MENU_TOOLS_MENUAUX_ACTIONS_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "tools/menuaux/auxfile.h"

// What an action answers: the return code, the result values on success and
// the text for the error file otherwise.
struct t_auxanswer {
  QString code = QStringLiteral("0");
  bool hasResult = false;
  QStringList result;
  QString error;

  void fail(const QString& text) {
    code = QStringLiteral("2");
    error = text;
  }
};

// The request read from the generated input file: the keywords the caller
// passed and lookups of single values. Not the answer: that goes into 'answer'.
class t_auxrequest {
 public:
  explicit t_auxrequest(const t_auxfile& file);

  const t_auxfile& file() const { return m_file; }
  // The caller's own keywords: the blocks before the ones every call adds.
  const QList<t_auxblock>& passed() const { return m_passed; }
  QString value(const QString& name) const { return m_file.firstValue(name); }
  // The value of a keyword that must be there and not be empty; otherwise
  // the answer fails with a message naming the keyword.
  bool required(const QString& name, QString* value, t_auxanswer* answer) const;

 private:
  const t_auxfile& m_file;
  QList<t_auxblock> m_passed;
};

// Does the action named by MENUAUX_ACTION.
void runAction(const t_auxrequest& request, t_auxanswer* answer);

// Whole-file helpers shared by the actions; false with a message.
bool readWholeFile(const QString& name, QByteArray* content, QString* error);
bool writeWholeFile(const QString& name, const QByteArray& content, QString* error);

// The station-file and process-control-file conversions (tables.cpp) and the
// binary-file conversions (hexdump.cpp).
// The panel-file keyword of a kind's table: the abbreviation table's own
// keyword, which the menu's check of abbreviations looks for, or the one of
// every other station file.
QString stationTableKey(const QString& kind);
void stationEdit(const t_auxrequest& request, const QString& resultKey, const QString& tableKey,
                 t_auxanswer* answer);
void stationSave(const t_auxrequest& request, const QString& tableKey, t_auxanswer* answer);
void pcfEdit(const t_auxrequest& request, t_auxanswer* answer);
void pcfSave(const t_auxrequest& request, t_auxanswer* answer);
void binaryToAscii(const t_auxrequest& request, t_auxanswer* answer);
void asciiToBinary(const t_auxrequest& request, t_auxanswer* answer);

#endif
