#ifndef MENU_PANELS_UNILINE_H
#define MENU_PANELS_UNILINE_H

// The table field of a keyword whose input is a list of rows of quoted
// cells: column titles from the panel, protected cells, rows repeated and
// deleted through icons. It reads its keyword once; saving is the field's.

#include <QIcon>
#include <QItemDelegate>
#include <QPointer>
#include <QTableWidget>

class t_canvas;
class t_keyword;
class t_uniline;

// The cell editor of a table: at most one open at a time, and the Tab key
// stays inside it. It draws nothing of its own.
class t_delegate : public QItemDelegate {
 public:
  explicit t_delegate(t_uniline* table) : m_table(table) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;

 protected:
  // The view makes the delegate the editor's event filter after
  // createEditor, so the Tab key is swallowed here, before the delegate
  // would commit and move on.
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  t_uniline* m_table;
};

class t_uniline : public QTableWidget {
  Q_OBJECT
 public:
  // Item data role that marks a cell written between two '#'.
  static constexpr int MarkRole = Qt::UserRole + 1;

  t_uniline(t_canvas* canvas, t_keyword* keyword, int row, int column);
  ~t_uniline() override;

  // The table as row texts, an open editor committed first.
  QStringList rows();
  void addIconItems(int row);

  int iconColumns() const { return m_iconColumns; }
  int dataColumns() const { return columnCount() - m_iconColumns; }
  int visibleRows() const { return m_visibleRows; }
  QWidget* openEditor() const { return m_openEditor; }
  void setOpenEditor(QWidget* editor) { m_openEditor = editor; }
  t_keyword* keyword() const { return m_keyword; }
  // Columns widen to a committed value only after the next mouse release:
  // an edit ended by a press commits before the press is handled.
  void holdFitUntilRelease();

  // Every column as read and the visible rows under the header; the grid
  // rows the table spans grow to that where they are smaller.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected Q_SLOTS:
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 public Q_SLOTS:
  void slotDelete(QTableWidgetItem* item);
  void slotRepeat(QTableWidgetItem* item);

 private:
  // Widens each column to what it holds, never below its title's width.
  void fitColumns();

  int m_iconColumns = 0;
  QList<int> m_columnWidths;  // from the titles on the panel
  QList<int> m_fitted;        // as wide as their values, at least the above
  int m_placedColumnsWidth = 0;  // of the columns as fitted when built
  int m_visibleRows = 0;
  t_delegate m_delegate;
  QWidget* m_openEditor = nullptr;  // owned by the view
  QPointer<QObject> m_releaseWatch;  // a child, while a fit waits for a click's end
  t_keyword* m_keyword;
  QIcon m_repeatIcon;
  QIcon m_deleteIcon;
};

#endif
