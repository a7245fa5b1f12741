#ifndef MENU_PANELS_FIELD_H
#define MENU_PANELS_FIELD_H

// Binds one keyword to its widget on a panel form: creates and places the
// widget, wires its changes to the keyword, copies its content back and
// checks the keyword's values. It does not compute values; the keyword does.

#include <QObject>
#include <QString>
#include <memory>

#include "core/keyword.h"

class QButtonGroup;
class QWidget;
class t_canvas;
class t_panel;

class t_field : public QObject, public t_fieldLink {
  Q_OBJECT
 public:
  t_field(t_canvas* canvas, t_keyword* keyword, t_panel* panel);
  // Clears the keyword's link to this field, then deletes the widget.
  ~t_field() override;
  t_field(const t_field&) = delete;
  t_field& operator=(const t_field&) = delete;

  void setEnabled(bool on);
  void saveValue() override;
  void addToGroup(QButtonGroup* group);

  // Appends this field's findings, under a heading, to messages.
  void check(QString& messages);
  // Whether the last check found table rows the file cannot hold: going
  // on would write them into other columns.
  bool foundUnwritableRows() const { return m_unwritableRows; }
  // The first finding for one value; column 0 reads the plain check keys,
  // column N a table's keys with index N.
  QString checkValue(const QString& value, int column);

  bool created() const { return m_created; }
  bool enabled() const { return m_enabled; }
  QWidget* widget() const { return m_widget.get(); }
  t_keyword* keyword() const { return m_keyword; }
  t_canvas* canvas() const { return m_canvas; }

 private:
  void createWidget(t_panel* panel);
  bool isPathKeyword() const;
  bool isSelectionPathField() const;

  t_canvas* m_canvas;
  t_keyword* m_keyword;
  QString m_type;  // the descriptor's widget type, as created
  // Also a child of the canvas; the field deletes it first.
  std::unique_ptr<QWidget> m_widget;
  bool m_created = true;
  bool m_enabled = true;
  bool m_unwritableRows = false;
  int m_row = 0;
  int m_column = 0;
  int m_width = 0;
};

#endif
