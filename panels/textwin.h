#ifndef MENU_PANELS_TEXTWIN_H
#define MENU_PANELS_TEXTWIN_H

// The window that shows one file (a text file to edit or to read, a help
// page, a binary file through its ASCII copy) and the help browser in it.

#include <QDialog>
#include <QString>
#include <QTextBrowser>

class QLineEdit;
class QPushButton;
class QTextBlock;
class QTextEdit;
class t_textwin;

// The help browser: pages with system variables in their paths, remote in
// remote mode, text that is not HTML as it is. It keeps no page of its own.
class t_myhtml : public QTextBrowser {
  Q_OBJECT
 public:
  explicit t_myhtml(t_textwin* window);

  // Whether a path names an HTML page (by its extension).
  static bool isHtml(const QString& path);

 public Q_SLOTS:
  void slotSourceChanged(const QUrl& url);

 protected:
  void doSetSource(const QUrl& url, QTextDocument::ResourceType type) override;
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  t_textwin* m_window;  // the parent, not owned
};

// The window of one file to edit or read, or of one help page; it shows
// what it is given and decides nothing about which file that is.
class t_textwin : public QDialog {
  Q_OBJECT
 public:
  enum t_type { Edit = 0, View = 1, Help = 2 };
  // The line end after a line of the file, kept as the state of the
  // editor's block that holds the line (a block's state is -1 until set).
  enum class t_lineEnd : int { None = -1, Lf = 0, CrLf = 1, Cr = 2 };

  // Builds the window's content; shown() tells whether the file could be
  // shown (a failure has been reported). It neither shows nor closes
  // itself: open() does, so that no window deletes itself while it is
  // still being constructed.
  t_textwin(QWidget* parent, bool modal, const QString& fileName, int type, const QString& anchor,
            const QString& binaryKind);
  ~t_textwin() override;

  // The usual way to show a file. A modal window runs until it is closed
  // and gives null; a modeless one is shown and returned (it deletes itself
  // when closed). Null as well when the file cannot be shown.
  static t_textwin* open(QWidget* parent, bool modal, const QString& fileName, int type,
                         const QString& anchor = QString(), const QString& binaryKind = QString());

  bool displayFile(const QString& fileName, int type, const QString& anchor,
                   const QString& binaryKind);
  void scrollToAnchor(const QString& anchor);
  // Removes the ASCII copy of a binary file, then closes the window.
  void closeAndClean();

  bool shown() const { return m_shown; }
  QString fileName() const { return m_fileName; }
  QString workingName() const { return m_workingName; }
  QTextEdit* editor() const { return m_editor; }
  t_myhtml* browser() const { return m_browser; }
  QPushButton* closeButton() const { return m_close; }
  QPushButton* saveButton() const { return m_save; }
  QPushButton* forwardButton() const { return m_forward; }
  QPushButton* backwardButton() const { return m_backward; }
  QLineEdit* searchText() const { return m_searchText; }
  QPushButton* nextButton() const { return m_next; }
  QPushButton* prevButton() const { return m_prev; }

 public Q_SLOTS:
  void slotClose();
  void slotSave();
  void slotSearchForwards();
  void slotSearchBackwards();
  void slotEnableSearchButton(const QString& text);
  // Escape: the same way out as the "Close" button.
  void reject() override;

 protected:
  // The window frame: the same way out as the "Close" button.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Whether the window may go: asks about unsaved edits and saves on Yes.
  bool mayClose();
  // Writes the editor's text (and converts a binary file back); false when
  // the file could not be written or converted back, which has been reported.
  bool writeFile();
  // The file's bytes into the editor, each line end kept with its line.
  void showText(const QByteArray& bytes);
  // The editor's text as the file's bytes, its lines ended as they were
  // read; false (reported, the character selected) when a character is
  // not in Latin-1.
  bool editedBytes(QByteArray* bytes);
  void refuseCharacter(const QTextBlock& block, qsizetype at);
  bool makeAsciiCopy();
  void search(bool backwards);
  void removeAsciiCopy();

  QString m_fileName;
  QString m_workingName;
  QString m_binaryKind;
  // Children of the window; null where a window type has none.
  QTextEdit* m_editor = nullptr;
  t_myhtml* m_browser = nullptr;
  QPushButton* m_close = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_forward = nullptr;
  QPushButton* m_backward = nullptr;
  QLineEdit* m_searchText = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_prev = nullptr;
  bool m_shown = false;
  bool m_closing = false;
  t_lineEnd m_lineEnd = t_lineEnd::Lf;  // of new lines: the file's first
};

// Makes the text window the viewer of the file dialogs' "Browse".
void installTextWindow();

#endif
