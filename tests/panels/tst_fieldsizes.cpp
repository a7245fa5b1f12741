// The sizes of the fields on the example installation's own panels: every
// field shows all that its cells hold. A filled line edit shows its first
// and its last character, a check box its whole indicator, a browse button
// follows its field, and a table shows every column and the rows it spans.
// Sizes come from the fonts and the style, never from fixed pixels.

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "core/panel.h"
#include "panels/selwin.h"
#include "panels/smallwidgets.h"
#include "panels/uniline.h"
#include "panelutil.h"

using namespace panelutil;

class tst_fieldsizes : public t_panelTest {
  Q_OBJECT
 public:
  tst_fieldsizes() : t_panelTest(t_menu::example) {}

 private Q_SLOTS:
  void everyFieldShowsItsCells_data();
  void everyFieldShowsItsCells();
  void lineEditsShowTheirCellsInAnyFont_data();
  void lineEditsShowTheirCellsInAnyFont();
};

namespace {

// The x of the text cursor at a position, as the line edit draws it now.
int cursorX(QLineEdit* edit, int position) {
  edit->setCursorPosition(position);
  // The scroll offset is worked out when the line edit is drawn.
  edit->grab();
  return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
}

// Filled with its widest character in every cell, the line edit shows all
// of it: from the cursor before the first character to the one after the
// last lies the whole text, nothing of it scrolled away (and the cursor
// at the end is always in view).
void showsWholeText(QLineEdit* edit, int cells) {
  const QString text(cells, QLatin1Char('W'));
  edit->setText(text);
  const int first = cursorX(edit, 0);
  const int last = cursorX(edit, int(text.size()));
  const int advance = qRound(QFontMetricsF(edit->font()).horizontalAdvance(text));
  QVERIFY2(last - first >= advance, qPrintable(QStringLiteral("%1: %2 of %3 pixels shown")
                                                   .arg(edit->objectName())
                                                   .arg(last - first)
                                                   .arg(advance)));
}

void indicatorFits(QAbstractButton* button, QStyle::SubElement indicator) {
  QStyleOptionButton option;
  option.initFrom(button);
  const QRect r = button->style()->subElementRect(indicator, &option, button);
  QVERIFY2(button->rect().contains(r),
           qPrintable(QStringLiteral("%1: indicator %2x%3 in %4x%5")
                          .arg(button->objectName())
                          .arg(r.width())
                          .arg(r.height())
                          .arg(button->width())
                          .arg(button->height())));
}

void tableShowsItsCells(t_uniline* table, int titles) {
  // Every column within the viewport, no scroll sideways.
  QVERIFY2(!table->horizontalScrollBar()->isVisible(), qPrintable(table->objectName()));
  const int last = table->columnCount() - 1;
  QVERIFY(table->columnViewportPosition(last) + table->columnWidth(last) <= table->viewport()->width());
  // Each column at least its title and a blank wide.
  const int w = charWidth(table->font());
  for (int c = 0; c < titles; ++c) {
    const QString title = table->horizontalHeaderItem(c)->text();
    QVERIFY2(table->columnWidth(c) >= int(title.size() + 1) * w, qPrintable(title));
  }
  // A value longer than its title widens its column.
  const QAbstractItemView* view = table;
  for (int c = 0; c < table->dataColumns(); ++c) {
    QVERIFY2(table->columnWidth(c) >= view->sizeHintForColumn(c),
             qPrintable(QStringLiteral("%1: column %2 %3 of %4 pixels")
                            .arg(table->objectName())
                            .arg(c)
                            .arg(table->columnWidth(c))
                            .arg(view->sizeHintForColumn(c))));
  }
  // The rows it spans, each a panel line high, below the header.
  const int line = QFontMetrics(table->font()).height() + 4;
  QVERIFY(table->verticalHeader()->defaultSectionSize() >= line);
  QCOMPARE(table->rowHeight(0), table->verticalHeader()->defaultSectionSize());
  QVERIFY2(table->viewport()->height() >= table->visibleRows() * table->rowHeight(0),
           qPrintable(QStringLiteral("%1: %2 pixels for %3 rows of %4")
                          .arg(table->objectName())
                          .arg(table->viewport()->height())
                          .arg(table->visibleRows())
                          .arg(table->rowHeight(0))));
}

}  // namespace

// One row per panel of the example's input files, in the style the window
// forms set and in the platform's own.
void tst_fieldsizes::everyFieldShowsItsCells_data() {
  QTest::addColumn<QString>("style");
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("panel");
  const QDir pan(m_example->pan);
  for (const QString& style : {QStringLiteral("Windows"), QStringLiteral("Fusion")}) {
    for (const QString& name : pan.entryList({"*.INP"}, QDir::Files, QDir::Name)) {
      t_modalDriver driver;
      auto file = load(pan.filePath(name));
      for (int p = 1; p <= int(file->panels().size()); ++p) {
        QTest::newRow(qPrintable(style + QLatin1Char(' ') + name + QStringLiteral(" panel ") +
                                 QString::number(p)))
            << style << name << p;
      }
    }
  }
}

void tst_fieldsizes::everyFieldShowsItsCells() {
  QFETCH(QString, style);
  QFETCH(QString, file);
  QFETCH(int, panel);
  useStyle(style);
  if (QTest::currentTestFailed()) return;
  t_modalDriver driver;
  auto input = load(m_example->inPan(file));
  auto canvas = show(*input, panel);
  canvas->grid()->activate();
  QVERIFY(!canvas->fields().isEmpty());

  for (t_field* f : canvas->fields()) {
    const t_keyword* k = f->keyword();
    const int cells = k->markEnd - k->markStart - 3;
    QWidget* w = f->widget();
    if (auto* table = qobject_cast<t_uniline*>(w)) {
      tableShowsItsCells(table, table->columnCount());
    } else if (auto* sel = qobject_cast<t_selwin*>(w)) {
      showsWholeText(sel, cells);
      // The browse button right after its field, on the same line.
      QCOMPARE(sel->browseButton()->geometry().left(), sel->geometry().right() + 1);
      QCOMPARE(sel->browseButton()->geometry().top(), sel->geometry().top());
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      showsWholeText(edit, cells);
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
      // Every text it may show, "$(NAME)" at its minimum as well.
      QVERIFY2(spin->width() >= spin->sizeHint().width(),
               qPrintable(QStringLiteral("%1: %2 of %3 pixels")
                              .arg(spin->objectName())
                              .arg(spin->width())
                              .arg(spin->sizeHint().width())));
    } else if (auto* combo = dynamic_cast<t_mycombobox*>(w)) {
      // The popup as wide as its longest item.
      int longest = 0;
      for (int i = 0; i < combo->count(); ++i)
        longest = qMax(longest, combo->view()->fontMetrics().horizontalAdvance(combo->itemText(i)));
      QVERIFY2(combo->popupWidth() > longest, qPrintable(combo->objectName()));
      combo->showPopup();
      QVERIFY2(combo->view()->width() >= combo->popupWidth(), qPrintable(combo->objectName()));
      combo->hidePopup();
    } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
      indicatorFits(box, QStyle::SE_CheckBoxIndicator);
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      indicatorFits(radio, QStyle::SE_RadioButtonIndicator);
    }
    if (QTest::currentTestFailed()) return;
  }
}

// The same for line edits of a few widths in fonts of other sizes, where
// the width of "W" leaves less to spare.
void tst_fieldsizes::lineEditsShowTheirCellsInAnyFont_data() {
  QTest::addColumn<QString>("style");
  QTest::addColumn<int>("points");
  for (const QString& style : {QStringLiteral("Windows"), QStringLiteral("Fusion")}) {
    for (int points = 7; points <= 18; ++points)
      QTest::newRow(qPrintable(style + QLatin1Char(' ') + QString::number(points))) << style << points;
  }
}

void tst_fieldsizes::lineEditsShowTheirCellsInAnyFont() {
  QFETCH(QString, style);
  QFETCH(int, points);
  useStyle(style);
  if (QTest::currentTestFailed()) return;
  t_canvas canvas;
  QFont font = canvas.font();
  font.setPointSize(points);
  canvas.setFont(font);
  QList<QPair<QLineEdit*, int>> edits;
  int row = 0;
  for (int cells : {1, 2, 3, 5, 12, 40}) {
    auto* edit = new QLineEdit(&canvas);
    edit->setObjectName(QString::number(cells));
    canvas.placeWidget(edit, row++, 2, 1, cells, QString());
    edits.append({edit, cells});
  }
  canvas.show();
  canvas.grid()->activate();
  for (const auto& e : edits) {
    showsWholeText(e.first, e.second);
    if (QTest::currentTestFailed()) return;
  }
}

QTEST_MAIN(tst_fieldsizes)
#include "tst_fieldsizes.moc"
