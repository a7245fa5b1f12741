#ifndef MENU_PANELS_CANVAS_H
#define MENU_PANELS_CANVAS_H

// The form that shows one panel of an input file on a grid of fixed-pitch
// character cells: labels for the text, one field per keyword. It does not
// navigate between panels or save the file; the main window does.

#include <QHash>
#include <QString>
#include <QWidget>

#include "core/ownedlist.h"

class QButtonGroup;
class QGridLayout;
class t_field;
class t_inpfile;
class t_keyword;
class t_panel;

class t_canvas : public QWidget {
  Q_OBJECT
 public:
  explicit t_canvas(QWidget* parent = nullptr);
  // Deletes the fields (and with them their widgets and the keywords' links
  // to them) before the widget base deletes the remaining children.
  ~t_canvas() override;
  t_canvas(const t_canvas&) = delete;
  t_canvas& operator=(const t_canvas&) = delete;

  // Builds the labels and fields of the file's current panel; once.
  void displayPanel(t_inpfile* file);
  // Takes the panel font, if it has not yet: a form takes it when it is
  // made once the font is known, else when it is first built, or when its
  // window has shown its first frame (deciding the font measures glyphs).
  void usePanelFont();
  bool hasPanelFont() const { return m_panelFont; }
  // Puts a widget on the character grid; a table keeps its size policy
  // and spans no panel line that holds something else, any other widget
  // gets a fixed size of its cells.
  void placeWidget(QWidget* widget, int row, int column, int rowSpan, int columnSpan,
                   const QString& toolTip);
  // Copies every widget's content into its keyword, after the waiting
  // probes: for whatever reads the form as a whole.
  void saveFields();
  // The same without the probes: for what follows a field's change, which
  // may come while the form is built.
  void copyFieldValues();
  // The probe of a field's keyword that only repeats what building the
  // field computed: it runs once the form has been painted, or before the
  // form is read (saveFields, checkPanel), whichever comes first.
  void probeAfterPaint(t_keyword* keyword);
  void runWaitingProbes();
  // QMessageBox::Yes to go on, QMessageBox::No to go back.
  int checkPanel(int menuId);
  void checkAbbreviations(QString& messages);
  // The keyword name of the field that has (or last had) the focus.
  QString focusKeyName() const;

  // W, the width of "W" in whole pixels, rounded up: a font's advance is
  // fractional, and a piece of n characters must fit into n x W pixels.
  static int charWidth(const QFont& font);

  t_panel* panel() const { return m_panel; }
  const QList<t_field*>& fields() const { return m_fields; }
  QGridLayout* grid() const { return m_grid; }
  // The group of radio buttons of that name, null when there is none.
  QButtonGroup* radioGroup(const QString& name) const { return m_radioGroups.value(name); }

 Q_SIGNALS:
  void fieldChanged();

 public Q_SLOTS:
  void slotFieldChanged();
  void slotRadioButtonChanged();

 protected:
  bool event(QEvent* event) override;

 private:
  void drawLine(const QString& line, int row, bool title);
  // How many of the wanted grid rows from row on a widget may span in
  // those columns: its own and the blank ones below it, up to the next
  // panel line with text or a field there.
  int freeLines(int row, int column, int columnSpan, int wanted) const;

  bool m_panelFont = false;

  t_panel* m_panel = nullptr;  // owned by the input file
  QGridLayout* m_grid = nullptr;  // child of the canvas
  QHash<QString, QButtonGroup*> m_radioGroups;  // each group a child of the canvas
  // Set while displayPanel places the form's widgets: the form's minimum
  // size is taken from the grid once they are all there, not after each.
  bool m_building = false;
  QList<t_keyword*> m_waitingProbes;  // keywords of this canvas's fields
  bool m_probesQueued = false;
  // Declared last: destroyed first, while the widgets' parent still exists.
  t_ownedList<t_field> m_fields;
};

#endif
