#ifndef MENU_CORE_INPFILE_H
#define MENU_CORE_INPFILE_H

// One input file in memory: keywords and panels in file order, the current
// panel, the output and error file names. It reads itself whole on
// construction and writes itself whole on save; it takes no locks itself.

#include <QHash>
#include <QString>
#include <memory>

#include "core/ownedlist.h"

class t_keyword;
class t_panel;

// Whether a line of the keyword section holds a marker ("BEGIN_PANEL",
// "END OF INPUT"). In a line that does not begin with '#' the quoted value
// after the name does not count: it may hold any text, and a value this
// program wrote must read back as a value.
bool holdsMarker(const QString& line, QStringView marker);

// The lines of a file read whole, decoded once into one text. The lines it
// hands out share that text's storage (see sharedPart): a keyword's name,
// values and comments stay parts of it until they are changed. For the
// readers of input files; it writes nothing.
class t_lineReader {
 public:
  explicit t_lineReader(QString text) : m_text(std::move(text)) {}

  bool atEnd() const { return m_pos >= m_text.size(); }
  // Read position in the text, for readers that look ahead.
  qsizetype pos() const { return m_pos; }
  void seek(qsizetype pos) { m_pos = pos; }
  // The next line without its line end ('\n', or "\r\n").
  QString readLine();
  // The next line without the blanks at its ends.
  void readTrimmedLine(QString& line);
  // Whether the text at `at` is no blank: a line read from there begins
  // at the start of its line, where the writer puts a name line (it
  // indents rows).
  bool startsItsLine(qsizetype at) const {
    return at < m_text.size() && !m_text.at(at).isSpace();
  }
  // The part of a line read from here, sharing the text.
  QString share(QStringView part) const;
  const QString& text() const { return m_text; }

 private:
  // The next line's view; the position moves behind its line end.
  QStringView nextLine();

  QString m_text;
  qsizetype m_pos = 0;
};

// What a table's reader found when it looked past a gap among its rows:
// from `from` up to `to`, a line that can be a row or a name line is a row
// (`rows`) or ends a table of `columns` columns. The tables read after it
// meet the same lines and take the answer from here.
struct t_tableLookAhead {
  int columns = 0;
  qsizetype from = 0;
  qsizetype to = 0;
  bool rows = false;
};

class t_inpfile {
 public:
  t_inpfile(const QString& fileName, int menuId = -1, bool resolveFlag = true);
  virtual ~t_inpfile();
  t_inpfile(const t_inpfile&) = delete;
  t_inpfile& operator=(const t_inpfile&) = delete;

  // A copy of the file as it stands, as if read again: for a caller that
  // changes one copy after the other of the same file.
  std::unique_ptr<t_inpfile> copy() const;

  // How the file stands. The values are those it always had.
  enum State : unsigned char { Read = 0, NotReadable = 1, EvaluationFailed = 2 };
  State state = Read;
  // The last evaluation could not take an output-file number (".XXX").
  bool outputNameFailed = false;
  QString name;
  QString sysout;
  QString syserr;
  int menuId = -1;
  bool resolveFlag = true;
  // Whether deleting the file gives back this process's lock on its name.
  // Copies that only read a file (the configuration's menu files) must
  // not: an editor of the same file may hold that lock.
  bool releasesLock = true;
  // Whether a keyword chain too deep to follow has been reported.
  bool chainReported = false;
  // Kept by the keywords' reader while the file is read.
  t_tableLookAhead tableLookAhead;

  const QList<t_keyword*>& keywords() const { return m_keywords; }
  const QList<t_panel*>& panels() const { return m_panels; }
  // Takes ownership; keeps the name index current.
  void appendKeyword(std::unique_ptr<t_keyword> keyword);

  QString fileName() const { return state == NotReadable ? QString() : name; }
  virtual t_keyword* findKeyword(const QString& keyName) const;
  // Every keyword of that name, in file order (normally one).
  QList<t_keyword*> keywordsNamed(const QString& keyName) const;
  // The same, handed to `f` one after the other, without a list.
  template <class F>
  void forEachKeywordNamed(const QString& keyName, F&& f) const {
    auto rep = m_repeated.constFind(keyName);
    if (rep != m_repeated.constEnd()) {
      for (t_keyword* k : rep.value()) f(k);
    } else if (t_keyword* k = findKeyword(keyName)) {
      f(k);
    }
  }
  virtual QString keyValue(const QString& keyName) const;

  bool hasPanels() const;
  t_panel* currentPanel() const;
  t_panel* nextPanel();
  t_panel* prevPanel();
  int setCurrentPanel(t_panel* panel);

  QString sysoutName() const { return sysout; }
  QString syserrName() const { return syserr; }

  void evaluate(bool advance);
  QString outputFileName(bool advance);
  // The largest file read, in bytes: the parts of its text are kept by
  // 32-bit offsets.
  static inline qsizetype maxInputFileSize = 0x7fffffff;
  // Tries to take the lock of a counter file, 0.1 s apart (about a minute).
  static inline int counterLockTries = 600;
  // Evaluates and writes the whole file; false when nothing was written.
  // The name may hold variables; with expanded set it is final already.
  bool save(const QString& fileName, bool expanded = false);
  bool saveToInpOut();
  // What the last save's failed write said, also where the quiet flag
  // kept it from the user; empty when the save wrote or never tried.
  const QString& saveFailure() const { return m_saveFailure; }

 private:
  struct t_copyTag {};
  t_inpfile(const t_inpfile& other, t_copyTag);
  void read();

  t_ownedList<t_keyword> m_keywords;
  t_ownedList<t_panel> m_panels;
  QHash<QString, t_keyword*> m_index;  // first keyword of each name
  QHash<QString, QList<t_keyword*>> m_repeated;  // names that occur more than once
  int m_current = -1;
  QString m_saveFailure;
};

#endif
