// The table field: titles and cells from the keyword, protected cells and
// their marks, the repeat and delete icons, one editor at a time with Tab
// kept inside it, the visible rows, and reading the table out.

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "panels/uniline.h"
#include "panelutil.h"

using namespace panelutil;

class tst_uniline : public t_panelTest {
  Q_OBJECT
 private Q_SLOTS:
  void init();
  void cleanup();

  void emptyTableHasOneRowOfEmptyCells();
  void titlesCellsAndLook();
  void protectedCellsKeepTheirMarks_data();
  void protectedCellsKeepTheirMarks();
  void notEditableColumnHasNoIcons();
  void deleteIcon();
  void repeatIcon();
  void iconPictures();
  void oneEditorAtATime();
  void iconClickWhileEditingWidens_data();
  void iconClickWhileEditingWidens();
  void tabStaysInTheEditor();
  void visibleRows_data();
  void visibleRows();

 private:
  t_uniline* table(const char* name) {
    t_field* f = fieldOf(*m_canvas, name);
    return f ? qobject_cast<t_uniline*>(f->widget()) : nullptr;
  }
  void showFile(const QString& path);
  void click(t_uniline* t, int row, int column);
};

void tst_uniline::init() {
  g_initmenu.batchMode = t_initmenu::kWindows;
  showFile(dataDir() + "/TABLE.INP");
}

void tst_uniline::cleanup() {
  m_canvas.reset();
  m_file.reset();
  m_driver.reset();
}

void tst_uniline::showFile(const QString& path) {
  cleanup();
  m_driver = std::make_unique<t_modalDriver>();
  m_file = load(path);
  m_canvas = show(*m_file);
  m_canvas->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(m_canvas.get()));
}

void tst_uniline::click(t_uniline* t, int row, int column) {
  QTableWidgetItem* it = t->item(row, column);
  QVERIFY(it);
  t->scrollToItem(it);
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(it).center());
}

void tst_uniline::emptyTableHasOneRowOfEmptyCells() {
  t_uniline* t = table("EMPTY");
  QVERIFY(t);
  QCOMPARE(t->rowCount(), 1);
  QCOMPARE(t->columnCount(), 4);
  QCOMPARE(t->iconColumns(), 2);
  QCOMPARE(t->item(0, 0)->text(), QString());
  // The file's one empty value gives one cell; the rest has no item and
  // reads out empty.
  QCOMPARE(t->item(0, 1), nullptr);
  QCOMPARE(t->rows(), QStringList{"\"\" \"\" "});

  // Without any input: one row of empty cells, icons included.
  m_canvas.reset();
  m_file->findKeyword("EMPTY")->input.clear();
  m_canvas = show(*m_file);
  t = table("EMPTY");
  QCOMPARE(t->rowCount(), 1);
  QCOMPARE(t->item(0, 0)->text(), QString());
  QCOMPARE(t->item(0, 1)->text(), QString());
  QVERIFY(!t->item(0, 2)->icon().isNull());
  QCOMPARE(t->rows(), QStringList{"\"\" \"\" "});
}

void tst_uniline::titlesCellsAndLook() {
  t_uniline* t = table("STATIONS");
  QCOMPARE(t->objectName(), QString("STATIONS"));
  QCOMPARE(t->toolTip(), QString("STATIONS"));
  QCOMPARE(t->columnCount(), 5);
  QStringList titles;
  for (int c = 0; c < t->columnCount(); ++c) titles.append(t->horizontalHeaderItem(c)->text());
  QCOMPARE(titles, QStringList({"Station", " Height", "Remark        ", "  ", "  "}));
  const int w = charWidth(m_canvas->font());
  QCOMPARE(t->columnWidth(0), 8 * w);
  QCOMPARE(t->columnWidth(1), 8 * w);
  QCOMPARE(t->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  QVERIFY(t->horizontalHeader()->stretchLastSection());

  QCOMPARE(t->rowCount(), 2);
  QCOMPARE(t->item(0, 0)->text(), QString("ALPHA"));
  QCOMPARE(t->item(0, 2)->text(), QString("first station"));
  QCOMPARE(t->item(1, 1)->text(), QString("2.25"));
  // A title that starts with '_' right-aligns its column.
  QCOMPARE(t->item(0, 1)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
  QCOMPARE(t->item(0, 0)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));

  QVERIFY(t->verticalHeader()->isHidden());
  QCOMPARE(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(t->selectionMode(), QAbstractItemView::NoSelection);
  QCOMPARE(t->editTriggers(), QAbstractItemView::DoubleClicked);

  // Placed over the mark's text, at its own size policy.
  const t_keyword* k = t->keyword();
  const t_cell c = cellOf(*m_canvas, t);
  QCOMPARE(c.row, k->panelLine - 1);
  QCOMPARE(c.column, k->markStart + 2);
  QCOMPARE(c.columnSpan, int(k->markText.size()));
  QCOMPARE(t->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

  QCOMPARE(t->rows(), QStringList({"\"ALPHA\" \"1.5\" \"first station\" ",
                                   "\"BRAVO\" \"2.25\" \"second\" "}));
}

void tst_uniline::protectedCellsKeepTheirMarks_data() {
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QStringList>("protectedCells");

  QTest::newRow("a middle cell")
      << QStringList{"\"ALPHA\" \"#1.5#\" \"note\" "} << QStringList{"0,1"};
  // The last cell of a read-out row ends in a blank after its mark.
  QTest::newRow("the last cell") << QStringList{"\"ALPHA\" \"1.5\" \"#fixed note#\" "}
                                 << QStringList{"0,2"};
  // Marks belong to cells: a later row without them does not clear them.
  QTest::newRow("one row marked, the next not")
      << QStringList{"\"#ALPHA#\" \"1.5\" \"a\" ", "\"BRAVO\" \"2.0\" \"b\" "} << QStringList{"0,0"};
  QTest::newRow("the next row marked, the first not")
      << QStringList{"\"ALPHA\" \"1.5\" \"a\" ", "\"#BRAVO#\" \"2.0\" \"b\" "} << QStringList{"1,0"};
  QTest::newRow("a lone '#' is text") << QStringList{"\"#\" \"1\" \"a\" "} << QStringList{};
}

void tst_uniline::protectedCellsKeepTheirMarks() {
  QFETCH(QStringList, rows);
  QFETCH(QStringList, protectedCells);
  // The keyword's input as a save of an earlier display left it.
  m_canvas.reset();
  m_file->findKeyword("STATIONS")->input = rows;
  m_canvas = show(*m_file);
  t_uniline* t = table("STATIONS");

  for (int r = 0; r < t->rowCount(); ++r) {
    for (int c = 0; c < t->dataColumns(); ++c) {
      const QString cell = QString::number(r) + ',' + QString::number(c);
      const bool isProtected = protectedCells.contains(cell);
      QVERIFY(!t->item(r, c)->text().startsWith('#') || t->item(r, c)->text() == "#");
      QCOMPARE(bool(t->item(r, c)->flags() & Qt::ItemIsEditable), !isProtected);
      QCOMPARE(bool(t->item(r, c)->flags() & Qt::ItemIsEnabled), !isProtected);
    }
  }
  QCOMPARE(t->rows(), rows);

  // Saved and shown again, twice: the same rows.
  for (int round = 0; round < 2; ++round) {
    m_canvas->saveFields();
    m_canvas.reset();
    m_canvas = show(*m_file);
    QCOMPARE(table("STATIONS")->rows(), rows);
  }
}

void tst_uniline::notEditableColumnHasNoIcons() {
  t_uniline* t = table("FIXED");
  QCOMPARE(t->iconColumns(), 0);
  QCOMPARE(t->columnCount(), 2);
  QVERIFY(!(t->item(0, 0)->flags() & Qt::ItemIsEditable));
  QVERIFY(t->item(0, 1)->flags() & Qt::ItemIsEditable);
  click(t, 0, 1);
  click(t, 1, 1);
  QCOMPARE(t->rowCount(), 2);
  // Not protected by marks: read out without them.
  QCOMPARE(t->rows(), QStringList({"\"ALPHA\" \"1\" ", "\"BRAVO\" \"2\" "}));
}

void tst_uniline::deleteIcon() {
  t_uniline* t = table("STATIONS");
  const int minus = t->columnCount() - 1;
  click(t, 0, minus);
  QCOMPARE(t->rowCount(), 1);
  QCOMPARE(t->item(0, 0)->text(), QString("BRAVO"));
  // The last row stays.
  click(t, 0, minus);
  QCOMPARE(t->rowCount(), 1);
  // A click on a data cell removes nothing.
  showFile(dataDir() + "/TABLE.INP");
  t = table("STATIONS");
  click(t, 0, 0);
  QCOMPARE(t->rowCount(), 2);
}

void tst_uniline::repeatIcon() {
  m_canvas.reset();
  m_file->findKeyword("STATIONS")->input = QStringList{"\"ALPHA\" \"#1.5#\" \"x\" ", "\"BRAVO\" \"2\" \"y\" "};
  m_canvas = show(*m_file);
  t_uniline* t = table("STATIONS");
  const int plus = t->columnCount() - 2;
  click(t, 0, plus);
  QCOMPARE(t->rowCount(), 3);
  for (int c = 0; c < t->dataColumns(); ++c) {
    QCOMPARE(t->item(1, c)->text(), t->item(0, c)->text());
    QCOMPARE(t->item(1, c)->flags(), t->item(0, c)->flags());
    QCOMPARE(t->item(1, c)->textAlignment(), t->item(0, c)->textAlignment());
  }
  // Its own icons, which work on the new row.
  QVERIFY(t->item(1, plus) && t->item(1, plus) != t->item(0, plus));
  QVERIFY(!t->item(1, plus + 1)->icon().isNull());
  QCOMPARE(t->rows(), QStringList({"\"ALPHA\" \"#1.5#\" \"x\" ", "\"ALPHA\" \"#1.5#\" \"x\" ",
                                   "\"BRAVO\" \"2\" \"y\" "}));
  click(t, 1, plus + 1);
  QCOMPARE(t->rowCount(), 2);
}

void tst_uniline::iconPictures() {
  t_uniline* t = table("STATIONS");
  const QImage plus = t->item(0, 3)->icon().pixmap(16, 16).toImage();
  const QImage minus = t->item(0, 4)->icon().pixmap(16, 16).toImage();
  QCOMPARE(plus.size(), QSize(16, 16));
  const QRgb blue = qRgb(0, 0, 255);
  const QRgb white = qRgb(255, 255, 255);
  auto at = [](const QImage& i, int x, int y) { return i.pixel(x, y) & 0xffffff; };
  // Horizontal bar: rows 7 to 9, columns 2 to 15 (counted from 1).
  for (const QImage* i : {&plus, &minus}) {
    QCOMPARE(at(*i, 1, 6), blue & 0xffffff);
    QCOMPARE(at(*i, 14, 8), blue & 0xffffff);
    QCOMPARE(at(*i, 0, 7), white & 0xffffff);
    QCOMPARE(at(*i, 15, 7), white & 0xffffff);
    QCOMPARE(at(*i, 7, 5), (i == &plus ? blue : white) & 0xffffff);
  }
  QCOMPARE(at(plus, 7, 1), blue & 0xffffff);
  QCOMPARE(at(plus, 7, 0), white & 0xffffff);
  QCOMPARE(at(plus, 5, 1), white & 0xffffff);
}

void tst_uniline::oneEditorAtATime() {
  t_uniline* t = table("STATIONS");
  t->editItem(t->item(0, 0));
  QWidget* editor = t->openEditor();
  QVERIFY(editor);
  QCOMPARE(editor->objectName(), QString("STATIONS"));
  QCOMPARE(editor->backgroundRole(), QPalette::AlternateBase);
  // The view itself says so when the delegate gives no editor.
  QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
  t->editItem(t->item(1, 2));
  QCOMPARE(t->openEditor(), editor);
  QCOMPARE(t->viewport()->findChildren<QLineEdit*>().size(), 1);

  // Closed, the next cell gets its editor.
  QTest::keyClick(editor, Qt::Key_Escape);
  QCOMPARE(t->openEditor(), nullptr);
  t->editItem(t->item(1, 2));
  QVERIFY(t->openEditor());
  QTRY_COMPARE(t->viewport()->findChildren<QLineEdit*>().size(), 1);
}

void tst_uniline::iconClickWhileEditingWidens_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<bool>("plus");
  QTest::addColumn<QStringList>("rows");
  const QString typed = "\"ALPHA\" \"1.5\" \"" + QString(60, 'w') + "\" ";
  const QString bravo = "\"BRAVO\" \"2.25\" \"second\" ";
  // The editor grows over its own row's icons: those of the other rows
  // are the ones in view.
  QTest::newRow("minus") << 1 << false << QStringList{typed};
  QTest::newRow("plus") << 1 << true << QStringList{typed, bravo, bravo};
}

// The click that ends an edit commits the value, which widens its column
// and moves the icons: the click still acts where it was made.
void tst_uniline::iconClickWhileEditingWidens() {
  QFETCH(int, row);
  QFETCH(bool, plus);
  QFETCH(QStringList, rows);
  t_uniline* t = table("STATIONS");
  QVERIFY(t);
  t->editItem(t->item(0, 2));
  auto* editor = qobject_cast<QLineEdit*>(t->openEditor());
  QVERIFY(editor);
  QTRY_VERIFY(editor->hasFocus());
  editor->setText(QString(60, 'w'));
  const int column = t->columnCount() - (plus ? 2 : 1);
  const QRect icon = t->visualItemRect(t->item(row, column));
  QVERIFY(t->viewport()->rect().contains(icon.center()));
  QVERIFY(!editor->geometry().contains(icon.center()));
  // As the window system delivers it, press and release apart, with the
  // event loop between them.
  QWindow* window = t->window()->windowHandle();
  QVERIFY(window);
  const QPoint at = t->viewport()->mapTo(t->window(), icon.center());
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
  QTest::mouseRelease(window, Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
  QCOMPARE(t->openEditor(), nullptr);
  QCOMPARE(t->rows(), rows);
  // And the column shows the value once the click is done.
  QTRY_VERIFY(t->columnWidth(2) >= t->fontMetrics().horizontalAdvance(QString(60, 'w')));
}

void tst_uniline::tabStaysInTheEditor() {
  t_uniline* t = table("STATIONS");
  const QPoint cell = t->visualItemRect(t->item(1, 0)).center();
  // A real double click: a click, then the second press as a double click.
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cell);
  auto* editor = qobject_cast<QLineEdit*>(t->openEditor());
  QVERIFY(editor);
  QTRY_VERIFY(editor->hasFocus());
  editor->selectAll();
  QTest::keyClicks(editor, "CHARLIE");
  QTest::keyClick(editor, Qt::Key_Tab);
  QCOMPARE(t->openEditor(), editor);
  QVERIFY(editor->hasFocus());
  QVERIFY(editor->isVisible());
  QCOMPARE(t->item(1, 0)->text(), QString("BRAVO"));
  // Reading out takes what the editor holds, and closes it.
  QCOMPARE(t->rows().at(1), QString("\"CHARLIE\" \"2.25\" \"second\" "));
  QCOMPARE(t->openEditor(), nullptr);
  QCOMPARE(t->item(1, 0)->text(), QString("CHARLIE"));
}

void tst_uniline::visibleRows_data() {
  QTest::addColumn<int>("rows");
  QTest::addColumn<QByteArray>("numlines");
  QTest::addColumn<int>("visible");
  QTest::newRow("2 rows show 5") << 2 << QByteArray() << 5;
  QTest::newRow("12 rows show 12") << 12 << QByteArray() << 12;
  QTest::newRow("40 rows show 30") << 40 << QByteArray() << 30;
  QTest::newRow("numlines decides") << 40 << QByteArray("; numlines = 3") << 3;
}

void tst_uniline::visibleRows() {
  QFETCH(int, rows);
  QFETCH(QByteArray, numlines);
  QFETCH(int, visible);
  QByteArray text = "T -1 2\n";
  for (int i = 0; i < rows; ++i) text += "  R" + QByteArray::number(i) + " " + QByteArray::number(i) + "\n";
  text += "  ## widget = uniline" + numlines +
          "\n\n\n# BEGIN_PANEL ########\n# > Row Value <    # T\n# END_PANEL ##########\n";
  writeFile(m_dir.path() + "/ROWS.INP", text);
  showFile(m_dir.path() + "/ROWS.INP");
  t_uniline* t = table("T");
  QCOMPARE(t->rowCount(), rows);
  QCOMPARE(t->visibleRows(), visible);
  QCOMPARE(cellOf(*m_canvas, t).rowSpan, visible);
  const int h = QFontMetrics(m_canvas->font()).height();
  for (int r = 0; r < visible; ++r) QCOMPARE(m_canvas->grid()->rowMinimumHeight(r), h + 4);
}

QTEST_MAIN(tst_uniline)
#include "tst_uniline.moc"
