#ifndef MENU_CORE_PANEL_H
#define MENU_CORE_PANEL_H

// One panel of an input file: its lines as read, its condition and the
// assignment of keywords to its field marks. It does not draw itself; the
// canvas does.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QButtonGroup;
class r_file;
class t_keyword;
class t_inpfile;
class t_lineReader;

class t_panel {
 public:
  // The lines as read share the file's text.
  t_panel(const QString& firstLine, t_lineReader& file, t_inpfile& owner, int index);
  // A copy of another file's panel for `owner`, a copy of that file: its
  // conditions name `owner`'s keywords. No button group: it is not shown.
  t_panel(const t_panel& other, t_inpfile& owner);
  ~t_panel();
  t_panel(const t_panel&) = delete;
  t_panel& operator=(const t_panel&) = delete;

  int index = 0;
  int maxColumn = 0;
  int fieldCount = 0;
  QStringList lines;
  QList<t_keyword*> conditionKeywords;  // not owned; null for unknown names
  QStringList operators;
  QStringList testValues;
  QStringList connectives;
  // Only when windows may be shown, and only once radioGroup() made it;
  // deleted by the widget layer.
  struct t_groupDeleter {
    void operator()(QButtonGroup* group) const;
  };
  std::unique_ptr<QButtonGroup, t_groupDeleter> buttonGroup;
  QString unknownNames;

  bool isActive();
  // The group of the panel's radio buttons, made at the first call: a file
  // has many panels and shows few. Null for a panel read while no windows
  // may be shown, and for a copy.
  QButtonGroup* radioGroup();

 private:
  void assignFields(t_inpfile& owner);

  bool m_mayShow = false;
};

void parseCondition(const QString& condition, QStringList& keywords, QStringList& operators,
                    QStringList& values, QStringList& connectives);
bool evaluateCondition(const QStringList& operands, const QStringList& operators,
                       const QStringList& values, const QStringList& connectives);
// The same with the operands in an array of `count` texts.
bool evaluateCondition(const QString* operands, qsizetype count, const QStringList& operators,
                       const QStringList& values, const QStringList& connectives);

// A condition taken apart, with the text it was taken apart from: for
// callers that evaluate the same condition again and again.
struct t_condition {
  QString text;
  QStringList keywords;
  QStringList operators;
  QStringList values;
  QStringList connectives;
};
void parseCondition(const QString& condition, t_condition& parsed);
void writePanel(r_file& stream, const t_panel& panel);

#endif
