#ifndef MENU_CORE_KEYWORD_H
#define MENU_CORE_KEYWORD_H

// One keyword of an input file: name, comments, the user's input, the
// resolved values written under its name, descriptor and panel place. It
// computes its own values; it knows its field only through t_fieldLink.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/keydesc.h"

class r_file;
class t_inpfile;
class t_lineReader;
struct t_condition;

// What a keyword needs of the widget that shows it on a panel.
class t_fieldLink {
 public:
  // Copies the widget's content into the keyword's input.
  virtual void saveValue() = 0;

 protected:
  ~t_fieldLink() = default;
};

// The failure of the menu auxiliary program while an input file is being
// evaluated: thrown with its text, passed on by nested evaluations and
// shown once by the outermost one. It is a text, so whoever takes the
// text as a QString takes this too; it carries nothing else.
class t_menuauxError : public QString {
 public:
  explicit t_menuauxError(const QString& text) : QString(text) {}
};

class t_keyword : public QObject {
  Q_OBJECT
 public:
  // Reads the block that starts at `line`; on return `line` holds the line
  // at which the block ended and `lineIsNext` whether that line still has
  // to be looked at (false at the end of the file).
  // The name, values, comments and input as read share the file's text.
  t_keyword(QString& line, bool& lineIsNext, t_lineReader& file, t_inpfile* owner);
  // An empty keyword without owner, made only to be written.
  explicit t_keyword(const QString& name);
  // A copy of another file's keyword as read, without its field, for
  // `owner`, whose keywords before it are already in place: it follows
  // them as the keyword read in their place would.
  t_keyword(const t_keyword& other, t_inpfile* owner);
  ~t_keyword() override;

  t_inpfile* owner = nullptr;
  t_fieldLink* field = nullptr;
  QString name;
  QStringList comments;
  QStringList values;
  QStringList lastValues;
  std::unique_ptr<t_keydesc> descriptor;
  QStringList input;
  // Where the keyword stands towards the keys it follows (updateifchanged).
  enum UpdateState { NoDependencies = 0, DependencyChanged = 1, UpToDate = 2 };
  UpdateState updateState = NoDependencies;
  int panelNumber = 0;
  int fieldNumber = 0;
  int panelLine = 0;
  int markStart = 0;
  int markEnd = 0;
  QString markText;
  bool isTable = false;
  int columns = 0;

  QString firstInput() const { return input.isEmpty() ? QString() : input.first(); }
  void setValues(const QStringList& list) { values = list; }
  void setValue(const QString& value) { values = QStringList{value}; }
  void setInput(const QString& value);
  void setSelectionInput();

  void write(r_file& out);
  // The block write writes, appended to a text (a writer of many blocks
  // reuses one text for them all).
  void appendBlock(QString& text);

  int update(bool updatePointed, bool runMenuaux);
  void resolve();
  // For an evaluation that failed before it reached this keyword: values
  // still cut to file names by reading (and an input copied from them) are
  // the values as read again, directories and all.
  void restoreReadValues();
  // Another file's input and values as that file read them, directories
  // and all: a failed evaluation writes those back, not this file's.
  void takeValuesOf(const t_keyword& other);
  bool isActive();
  bool evalCondition(const QString& condition);
  bool updateIfSave();
  int callMenuaux();
  int menuaux(const QString& action, const QList<t_keyword*>& keywords);
  QString pathValue();
  QString extValue();
  bool saveOwner();
  void addDescriptorLine(const char* line);

 Q_SIGNALS:
  void keyChanged(t_keyword* keyword);

 public Q_SLOTS:
  void slotThisKeyMayChanged();
  void slotThisKeyMayChanged(bool runMenuaux);
  void slotOtherKeyChanged(t_keyword* keyword);

 private:
  void read(QString& line, bool& lineIsNext, t_lineReader& file);
  // Before a write: an inactive selection keeps what was chosen in its
  // input only.
  void keepInactiveSelectionInInput(const QString& widget);
  QStringList writtenValues() const;
  void connectDependencies();
  // The computation of update once the dependencies and the gate let it run.
  int compute(bool updatePointed, bool runMenuaux);
  int updateSelection(bool updatePointed);
  t_keyword* findInOwner(const QString& name) const;

  // The values as read, where reading cut them to file names (null
  // otherwise: most keywords name no file); whether the input was copied
  // from the values for want of input lines.
  std::unique_ptr<QStringList> m_readValues;
  void takeReadValuesOf(const t_keyword& other);
  bool m_inputFromValues = false;

  // Guards against cycles through activeif, pointers and dependencies.
  bool m_inUpdate = false;
  bool m_inResolve = false;
  bool m_inActive = false;
  bool m_inProbe = false;
  // Set when an update computed after a dependency's change.
  bool m_recomputed = false;
  // Which of m_parsed is taken next; beside the flags, where it takes no
  // room of its own.
  unsigned char m_nextParsed = 0;

  // The conditions evaluated last (activeif, updateifsave), taken apart
  // once and kept until their text changes.
  const t_condition& parsedCondition(const QString& condition);
  std::unique_ptr<t_condition> m_parsed[2];
};

#endif
