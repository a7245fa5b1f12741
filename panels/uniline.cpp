#include "panels/uniline.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOption>
#include <functional>

#include "core/keyword.h"
#include "panels/canvas.h"

namespace {

// A blue sign on white, 16 x 16: the horizontal bar always, the vertical
// one for the plus sign.
QIcon signIcon(bool plus) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(QColor(0xff, 0xff, 0xff));
  const QRgb blue = qRgb(0x00, 0x00, 0xff);
  for (int a = 1; a <= 14; ++a) {
    for (int b = 6; b <= 8; ++b) {
      image.setPixel(a, b, blue);
      if (plus) image.setPixel(b, a, blue);
    }
  }
  return QIcon(QPixmap::fromImage(image));
}

// Calls back once the next mouse button release has been handled,
// wherever it went: a layout change held back until then does not move
// what was pressed from under the pointer.
class t_releaseWatch : public QObject {
 public:
  t_releaseWatch(QObject* parent, std::function<void()> done)
      : QObject(parent), m_done(std::move(done)) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      qApp->removeEventFilter(this);
      // Queued: the release reaches its receiver first, which decides the click.
      QMetaObject::invokeMethod(
          this,
          [this] {
            m_done();
            deleteLater();
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_done;
};

}  // namespace

QWidget* t_delegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  if (m_table->openEditor()) return nullptr;
  QWidget* editor = QItemDelegate::createEditor(parent, option, index);
  if (!editor) return nullptr;
  m_table->setOpenEditor(editor);
  if (m_table->keyword()) editor->setObjectName(m_table->keyword()->name);
  editor->setBackgroundRole(QPalette::AlternateBase);
  return editor;
}

bool t_delegate::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab)
    return true;
  // A press took the focus: the commit that follows must not move what
  // was pressed before the click is done.
  if (event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
    m_table->holdFitUntilRelease();
  return QItemDelegate::eventFilter(object, event);
}

t_uniline::t_uniline(t_canvas* canvas, t_keyword* keyword, int row, int column)
    : QTableWidget(canvas), m_delegate(this), m_keyword(keyword) {
  static const QRegularExpression blank(QStringLiteral("\\s"));
  QStringList titles = keyword->markText.split(blank, Qt::SkipEmptyParts);

  bool allEditable = true;
  for (int i = 1; i <= titles.size(); ++i) {
    if (!keyword->descriptor->editable(i)) allEditable = false;
  }
  if (allEditable) {
    m_iconColumns = 2;
    titles << QStringLiteral("__") << QStringLiteral("__");
  }
  // Hidden before there are rows: a header shown sizes itself to its
  // sections' texts at every change of their number.
  verticalHeader()->hide();
  setColumnCount(int(titles.size()));
  // A table row at the pitch of a panel line, unless the style wants more.
  const int lineHeight = QFontMetrics(canvas->font()).height() + 4;
  verticalHeader()->setDefaultSectionSize(qMax(lineHeight, verticalHeader()->minimumSectionSize()));
  m_repeatIcon = signIcon(true);
  m_deleteIcon = signIcon(false);

  QStringList rowTexts = keyword->input;
  if (rowTexts.isEmpty()) rowTexts.append(QStringLiteral("\" \"").repeated(titles.size()));

  static const QRegularExpression separator(QStringLiteral("\"\\s+\""));
  const int data = dataColumns();
  // All rows at once: each one inserted alone lays out the view again.
  setRowCount(int(rowTexts.size()));
  for (int r = 0; r < rowTexts.size(); ++r) {
    const QStringList cells = rowTexts.at(r).split(separator, Qt::KeepEmptyParts);
    for (int j = 0; j < cells.size() && j < data; ++j) {
      // Trimmed before the mark test: the last cell of a row as read out
      // ends in a blank, and its marks must survive the next display.
      QString cell = cells.at(j);
      cell.remove(QLatin1Char('"'));
      cell = cell.trimmed();
      bool marked = false;
      if (cell.size() > 1 && cell.startsWith(QLatin1Char('#')) && cell.endsWith(QLatin1Char('#'))) {
        cell = cell.mid(1, cell.size() - 2);
        marked = true;
      }
      const bool readOnly = marked || !keyword->descriptor->editable(j + 1);
      auto* item = new QTableWidgetItem(cell);
      const Qt::Alignment horizontal =
          titles.at(j).startsWith(QLatin1Char('_')) ? Qt::AlignRight : Qt::AlignLeft;
      item->setTextAlignment(horizontal | Qt::AlignVCenter);
      // Kept per cell, so one row's marks do not decide another's.
      item->setData(MarkRole, marked);
      if (readOnly) item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsEditable));
      setItem(r, j, item);
    }
    addIconItems(r);
  }

  const int w = t_canvas::charWidth(canvas->font());
  QHeaderView* header = horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Fixed);
  for (const QString& t : std::as_const(titles)) m_columnWidths.append(int(t.size() + 1) * w);
  for (QString& t : titles) t.replace(QLatin1Char('_'), QLatin1Char(' '));
  setHorizontalHeaderLabels(titles);
  header->setStretchLastSection(true);

  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked);

  if (m_iconColumns > 0) {
    connect(this, &QTableWidget::itemClicked, this, &t_uniline::slotRepeat);
    connect(this, &QTableWidget::itemClicked, this, &t_uniline::slotDelete);
  }
  setItemDelegate(&m_delegate);
  fitColumns();
  // The table takes its place on the panel as its values were read. A
  // longer value typed later widens its column inside the table, which
  // scrolls sideways, so that the fields beside it and its scroll bar stay
  // where they are.
  for (int c : std::as_const(m_fitted)) m_placedColumnsWidth += c;
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* changed) {
    if (changed && changed->column() < dataColumns() && !m_releaseWatch) fitColumns();
  });

  const QString numlines = keyword->descriptor->numlines();
  m_visibleRows = numlines.isEmpty() ? qBound(5, int(rowTexts.size()), 30) : numlines.toInt();
  setObjectName(keyword->name);

  canvas->placeWidget(this, row, column, m_visibleRows, int(keyword->markText.size()),
                      keyword->name);
}

void t_uniline::holdFitUntilRelease() {
  // Widened at the commit, the column would move the pressed icon from
  // under the pointer before the release, and the click would be lost.
  if (m_releaseWatch) return;
  m_releaseWatch = new t_releaseWatch(this, [this] {
    m_releaseWatch.clear();
    fitColumns();
  });
}

void t_uniline::fitColumns() {
  ensurePolished();
  const int data = dataColumns();
  for (int c = 0; c < columnCount(); ++c) {
    // The title's width from the panel is the least; a data column grows
    // to its longest value and its header text, and never shrinks back
    // (a table on screen measures only the rows in view).
    if (m_fitted.size() <= c) m_fitted.append(m_columnWidths.value(c));
    if (c < data) {
      m_fitted[c] = qMax(m_fitted.at(c),
                         qMax(sizeHintForColumn(c), horizontalHeader()->sectionSizeHint(c)));
    }
    setColumnWidth(c, m_fitted.at(c));
  }
  updateGeometry();
}

QSize t_uniline::sizeHint() const {
  // Every column as read and the visible rows below the header, so that
  // nothing read needs a scroll sideways and the rows it is meant to show
  // are shown; worked out anew whenever the grid asks, in the style and
  // font the table has by then.
  int frame = 2 * frameWidth();
  QStyleOption option;
  option.initFrom(this);
  if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, &option, this))
    frame += style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, &option, this);
  // The widths as fitted when placed: the last column, stretched, may be
  // wider, and a value typed since may have widened a column.
  const int columnsWidth = m_placedColumnsWidth;
  const QHeaderView* header = horizontalHeader();
  const int headerHeight = qMax(header->minimumSizeHint().height(), header->sizeHint().height());
  const int rowHeight = verticalHeader()->defaultSectionSize();
  // At least one row, and room for the scroll bar's arrows and slider.
  const int rowsHeight = qMax(qMax(1, m_visibleRows) * rowHeight,
                              verticalScrollBar()->minimumSizeHint().height());
  return QSize(columnsWidth + verticalScrollBar()->sizeHint().width() + frame,
               headerHeight + rowsHeight + frame);
}

QSize t_uniline::minimumSizeHint() const { return sizeHint(); }

t_uniline::~t_uniline() {
  // The delegate is a member: the view must not reach it while it goes.
  setItemDelegate(nullptr);
}

void t_uniline::addIconItems(int row) {
  const int last = columnCount() - 1;
  if (m_iconColumns >= 1) {
    auto* minus = new QTableWidgetItem(m_deleteIcon, QString());
    minus->setTextAlignment(Qt::AlignCenter);
    minus->setFlags(minus->flags() & ~Qt::ItemIsEditable);
    setItem(row, last, minus);
  }
  if (m_iconColumns == 2) {
    auto* plus = new QTableWidgetItem(m_repeatIcon, QString());
    plus->setTextAlignment(Qt::AlignCenter);
    plus->setFlags(plus->flags() & ~Qt::ItemIsEditable);
    setItem(row, last - 1, plus);
  }
}

void t_uniline::slotDelete(QTableWidgetItem* item) {
  if (m_iconColumns != 2 || !item) return;
  if (item->column() == columnCount() - 1 && rowCount() > 1) removeRow(item->row());
}

void t_uniline::slotRepeat(QTableWidgetItem* item) {
  if (m_iconColumns != 2 || !item) return;
  if (item->column() != columnCount() - 2) return;
  const int from = item->row();
  insertRow(from + 1);
  for (int c = 0; c < dataColumns(); ++c) {
    if (QTableWidgetItem* cell = this->item(from, c)) setItem(from + 1, c, cell->clone());
  }
  addIconItems(from + 1);
}

void t_uniline::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  m_openEditor = nullptr;
  QTableWidget::closeEditor(editor, hint);
}

QStringList t_uniline::rows() {
  if (QWidget* editor = m_openEditor) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  QStringList result;
  for (int r = 0; r < rowCount(); ++r) {
    QString text;
    for (int c = 0; c < dataColumns(); ++c) {
      const QTableWidgetItem* cell = item(r, c);
      const bool marked = cell && cell->data(MarkRole).toBool();
      const QString mark = marked ? QStringLiteral("#") : QString();
      text += QLatin1Char('"') + mark + (cell ? cell->text().trimmed() : QString()) + mark +
              QStringLiteral("\" ");
    }
    result.append(text);
  }
  return result;
}
