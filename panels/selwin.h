#ifndef MENU_PANELS_SELWIN_H
#define MENU_PANELS_SELWIN_H

// The selection field: a line for typed values with a browse button that
// picks files or list entries. It reports a change after a typing pause or
// a pick; it does not check what was chosen.

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

class QGridLayout;
class QListWidget;
class QTimer;
class t_canvas;
class t_keyword;

class t_selwin : public QLineEdit {
  Q_OBJECT
 public:
  // Placed on the canvas's grid, or, without a canvas, into the layout of
  // the widget that carries it; exactly one of the two is given.
  t_selwin(t_canvas* canvas, QGridLayout* layout, t_keyword* keyword, int row, int column,
           int width);
  ~t_selwin() override;
  t_selwin(const t_selwin&) = delete;
  t_selwin& operator=(const t_selwin&) = delete;

  // The field and its browse button together.
  void setEnabled(bool on);

  QPushButton* browseButton() const { return m_button; }
  QTimer* typingTimer() const { return m_timer; }
  t_keyword* keyword() const { return m_keyword; }

  // The pause after the last keystroke before a change is reported.
  static constexpr int TypingPause = 1000;

 Q_SIGNALS:
  void changed();

 public Q_SLOTS:
  void slotEvalList();
  void slotEvalListSeldial();
  void slotTextChanged();
  void slotTimerTimeout();

 private:
  void selectFiles(bool multi);

  t_keyword* m_keyword;
  // A sibling on the same grid; the field deletes it, unless its parent
  // did so first.
  QPointer<QPushButton> m_button;
  QTimer* m_timer;  // child of the field
};

// The modal list selection dialog: entries with "ALL", "OK" and "Cancel".
// It writes the chosen texts into the caller's list on "OK" only.
class t_seldial : public QDialog {
  Q_OBJECT
 public:
  // result holds the preselection on entry and the choice after "OK".
  t_seldial(QWidget* parent, const QString& title, const QStringList& items, QStringList* result,
            bool multi);
  ~t_seldial() override;

  QListWidget* list() const { return m_list; }
  QPushButton* allButton() const { return m_all; }
  QPushButton* okButton() const { return m_ok; }
  QPushButton* cancelButton() const { return m_cancel; }

 public Q_SLOTS:
  void accept() override;
  void selAll();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QListWidget* m_list;  // children of the dialog
  QPushButton* m_all;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QStringList* m_result;  // the caller's
};

#endif
