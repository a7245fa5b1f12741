// Where the fields of the example installation's panels lie once the form
// is laid out, in both styles and in fonts of 7 to 18 points: no widget
// lies over another, the form's minimum size holds all of them, and every
// table shows its header and at least one row below it, with a vertical
// scroll bar (its arrows included) that reaches every row, as the wheel
// and the arrow keys do.

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QWheelEvent>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "core/panel.h"
#include "panels/selwin.h"
#include "panels/uniline.h"
#include "panelutil.h"

using namespace panelutil;

class tst_panelgeometry : public t_panelTest {
  Q_OBJECT
 public:
  tst_panelgeometry() : t_panelTest(t_menu::example) {}

 private Q_SLOTS:
  void nothingOverlapsAndEveryRowIsReachable_data();
  void nothingOverlapsAndEveryRowIsReachable();
  void longValueKeepsTheTableInPlace_data();
  void longValueKeepsTheTableInPlace();

 private:
  void prepare() override;
  // The example's input files with panels, by a short name: the program
  // input files, the session table of its campaign and the process
  // control file editor's panel file filled from its DEMO.PCF.
  QStringList files() const;
  QString path(const QString& file) const;
  void writePcfPanel();
  void addStations();

  QString m_pcfPanel;
};

void tst_panelgeometry::prepare() {
  writePcfPanel();
  addStations();
}

// The survey's station table with five rows, as a user fills it.
void tst_panelgeometry::addStations() {
  const QString survey = m_example->inPan(QStringLiteral("SURVEY.INP"));
  QString text = QString::fromLatin1(readBytes(survey));
  const QString last = QStringLiteral("  BRAVO 0.980 second station\n");
  QVERIFY(text.contains(last));
  text.replace(last, last + QStringLiteral("  CHARLIE 1.5 third\n  DELTA 2.0 fourth\n  ECHO 0.5 fifth\n"));
  QVERIFY(writeBytes(survey, text.toLatin1()));
}

// The rows the menu auxiliary program fills in from DEMO.PCF: six scripts,
// one special and one parameter row.
void tst_panelgeometry::writePcfPanel() {
  QString text = QString::fromLatin1(readBytes(m_example->inPan(QStringLiteral("EDITPCF.INP"))));
  const QString scripts = QStringLiteral(
      "LIST_OF_SCRIPTS 6\n"
      "  \"010\" \"PREPARE\" \"OPT_PREP\" \"\" \"\" \"\"\n"
      "  \"020\" \"ORBITS\" \"OPT_ORB\" \"\" \"\" \"\" \"010\"\n"
      "  \"030\" \"CLOCKS\" \"OPT_CLK\" \"\" \"\" \"\" \"010\"\n"
      "  \"040\" \"COMBINE\" \"OPT_CMB\" \"\" \"\" \"S\" \"020\" \"030\"\n"
      "  \"050\" \"REPORT\" \"OPT_REP\" \"\" \"\" \"\" \"040\"\n"
      "  \"060\" \"CLEANUP\" \"OPT_REP\" \"\" \"\" \"\" \"050\"");
  text.replace(QStringLiteral("LIST_OF_SCRIPTS 1  \"\" \"\" \"\" \"\" \"\" \"\""), scripts);
  text.replace(QStringLiteral("SPECIALS 1  \"\" \"\" \"\" \"\" \"\" \"\""),
               QStringLiteral("SPECIALS 1  \"060\" \"\" \"\" \"SKIP\" \"\" \"\""));
  text.replace(QStringLiteral("PARAMETERS 1  \"\" \"\" \"\" \"\" \"\" \"\""),
               QStringLiteral("PARAMETERS 1  \"020\" \"\" \"\" \"ORBIT_DAYS\" \"3\" \"\""));
  m_pcfPanel = m_example->root + QStringLiteral("/SCR/DEMO_PCF.INP");
  QVERIFY(writeBytes(m_pcfPanel, text.toLatin1()));
}

QStringList tst_panelgeometry::files() const {
  QStringList names = QDir(m_example->pan).entryList({"*.INP"}, QDir::Files, QDir::Name);
  names << QStringLiteral("SESSIONS.SES") << QStringLiteral("DEMO.PCF");
  return names;
}

QString tst_panelgeometry::path(const QString& file) const {
  if (file == QLatin1String("SESSIONS.SES")) return m_example->campaign + QStringLiteral("/STA/SESSIONS.SES");
  if (file == QLatin1String("DEMO.PCF")) return m_pcfPanel;
  return m_example->inPan(file);
}

namespace {

QString describe(const QWidget* w) {
  const QRect g = w->geometry();
  QString name = w->objectName();
  if (auto* label = qobject_cast<const QLabel*>(w)) name = QLatin1Char('"') + label->text() + QLatin1Char('"');
  return QStringLiteral("%1 %2 (%3,%4 %5x%6)")
      .arg(QString::fromLatin1(w->metaObject()->className()), name)
      .arg(g.x())
      .arg(g.y())
      .arg(g.width())
      .arg(g.height());
}

// Everything the form draws: its labels with text and its field widgets.
// The label of a blank panel line draws nothing.
QList<QWidget*> drawnWidgets(const t_canvas& canvas) {
  QList<QWidget*> out;
  for (QWidget* w : canvas.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!w->isVisibleTo(&canvas)) continue;
    if (auto* label = qobject_cast<QLabel*>(w); label && label->text().trimmed().isEmpty()) continue;
    out.append(w);
  }
  return out;
}

// Rows enough that the table must scroll: copies of its first row.
void fillBeyondView(t_uniline* table) {
  const int wanted = table->visibleRows() + 5;
  while (table->rowCount() < wanted) {
    table->insertRow(table->rowCount());
    for (int c = 0; c < table->dataColumns(); ++c) {
      if (QTableWidgetItem* cell = table->item(0, c)) table->setItem(table->rowCount() - 1, c, cell->clone());
    }
    table->setItem(table->rowCount() - 1, 0, new QTableWidgetItem(QString::number(table->rowCount())));
  }
}

bool rowInView(t_uniline* table, int row) {
  const QRect r = table->visualRect(table->model()->index(row, 0));
  return r.isValid() && table->viewport()->rect().contains(r);
}

void tableScrolls(t_uniline* table) {
  const QString name = table->objectName();
  QHeaderView* header = table->horizontalHeader();
  QVERIFY2(header->isVisible() && header->height() >= header->sizeHint().height(),
           qPrintable(name + QStringLiteral(": header %1 of %2").arg(header->height()).arg(header->sizeHint().height())));
  QVERIFY2(table->viewport()->height() >= table->rowHeight(0),
           qPrintable(name + QStringLiteral(": %1 pixels for a row of %2")
                                 .arg(table->viewport()->height())
                                 .arg(table->rowHeight(0))));
  QScrollBar* bar = table->verticalScrollBar();
  QVERIFY2(bar->isVisible(), qPrintable(name));
  // The arrows and a slider fit.
  QVERIFY2(bar->height() >= bar->minimumSizeHint().height(),
           qPrintable(name + QStringLiteral(": scroll bar %1 of %2").arg(bar->height()).arg(bar->minimumSizeHint().height())));

  fillBeyondView(table);
  const int last = table->rowCount() - 1;
  QTRY_VERIFY2(bar->maximum() > 0, qPrintable(name));
  QVERIFY2(!rowInView(table, last), qPrintable(name));

  // The scroll bar's arrow down, pressed until it stops.
  const QPoint downArrow(bar->width() / 2, bar->height() - 2);
  for (int i = 0; i < 2 * table->rowCount() && bar->value() < bar->maximum(); ++i)
    QTest::mouseClick(bar, Qt::LeftButton, {}, downArrow);
  QVERIFY2(bar->value() == bar->maximum(), qPrintable(name + QStringLiteral(": arrow down")));
  QVERIFY2(rowInView(table, last), qPrintable(name));

  // The wheel back up.
  const QPoint centre = table->viewport()->rect().center();
  for (int i = 0; i < 2 * table->rowCount() && bar->value() > 0; ++i) {
    QWheelEvent up(centre, table->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table->viewport(), &up);
  }
  QVERIFY2(bar->value() == 0, qPrintable(name + QStringLiteral(": wheel")));
  QVERIFY(rowInView(table, 0));

  // The arrow key down from the first row to the last.
  table->setFocus();
  table->setCurrentCell(0, 0);
  for (int i = 0; i < last; ++i) QTest::keyClick(table, Qt::Key_Down);
  QCOMPARE(table->currentRow(), last);
  QVERIFY2(rowInView(table, last), qPrintable(name + QStringLiteral(": arrow key")));
}

}  // namespace

// One row per panel of every example file, per style and per point size.
void tst_panelgeometry::nothingOverlapsAndEveryRowIsReachable_data() {
  QTest::addColumn<QString>("style");
  QTest::addColumn<int>("points");
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("panel");
  for (const QString& file : files()) {
    t_modalDriver driver;
    auto input = load(path(file));
    const int panels = int(input->panels().size());
    for (const QString& style : {QStringLiteral("Windows"), QStringLiteral("Fusion")}) {
      for (int points = 7; points <= 18; ++points) {
        for (int p = 1; p <= panels; ++p) {
          QTest::addRow("%s %s %dpt panel %d", qPrintable(style), qPrintable(file), points, p)
              << style << points << file << p;
        }
      }
    }
  }
}

void tst_panelgeometry::nothingOverlapsAndEveryRowIsReachable() {
  QFETCH(QString, style);
  QFETCH(int, points);
  QFETCH(QString, file);
  QFETCH(int, panel);
  useStyle(style);
  if (QTest::currentTestFailed()) return;
  QFont font = g_initmenu.fontLarge();
  font.setPointSize(points);
  g_initmenu.setFontLarge(font);

  t_modalDriver driver;
  auto input = load(path(file));
  input->setCurrentPanel(input->panels().value(panel - 1));
  // As the main window holds it: in a scroll area that leaves the form its
  // own size, already shown when the panel is built (as from the second
  // panel on), so that every widget is placed while it is still hidden.
  QScrollArea area;
  area.resize(800, 600);
  area.show();
  QVERIFY(QTest::qWaitForWindowExposed(&area));
  auto* canvas = new t_canvas;
  area.setWidget(canvas);
  canvas->displayPanel(input.get());
  // The widgets show themselves from the event queue.
  QTRY_VERIFY(!canvas->fields().isEmpty() && canvas->fields().first()->widget()->isVisible());
  canvas->grid()->activate();
  QVERIFY(!canvas->fields().isEmpty());

  // The form as large as it is shown and as its minimum size.
  const QRect form = QRect(QPoint(0, 0), canvas->minimumSize()) & canvas->rect();
  const QList<QWidget*> drawn = drawnWidgets(*canvas);
  for (qsizetype i = 0; i < drawn.size(); ++i) {
    QVERIFY2(form.contains(drawn.at(i)->geometry()),
             qPrintable(describe(drawn.at(i)) + QStringLiteral(" outside the form's %1x%2")
                            .arg(form.width())
                            .arg(form.height())));
    for (qsizetype j = i + 1; j < drawn.size(); ++j) {
      QVERIFY2(!drawn.at(i)->geometry().intersects(drawn.at(j)->geometry()),
               qPrintable(describe(drawn.at(i)) + QStringLiteral(" over ") + describe(drawn.at(j))));
    }
  }
  for (t_field* f : canvas->fields()) {
    if (auto* table = qobject_cast<t_uniline*>(f->widget())) {
      // A table switched off by its keyword's condition is laid out alike.
      table->setEnabled(true);
      tableScrolls(table);
      if (QTest::currentTestFailed()) return;
    }
  }
}

// A value longer than its column, typed into a cell, widens the column
// inside the table: the table keeps its place and width on the form, the
// fields beside it stay, and its scroll bar and icon columns stay on the
// panel, reachable by the table's own scrolling.
void tst_panelgeometry::longValueKeepsTheTableInPlace_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("panel");
  QTest::addColumn<QString>("table");
  QTest::addColumn<int>("column");
  QTest::addColumn<QStringList>("beside");
  QTest::newRow("the survey's station table") << path("SURVEY.INP") << 2 << "STAINFO" << 2
                                              << QStringList{};
  QTest::newRow("fields beside a table")
      << dataDir() + "/BESIDE.INP" << 1 << "STATIONS" << 2 << QStringList{"FLAG", "NOTE"};
  QTest::newRow("its first column") << dataDir() + "/BESIDE.INP" << 1 << "STATIONS" << 0
                                    << QStringList{"FLAG", "NOTE"};
}

void tst_panelgeometry::longValueKeepsTheTableInPlace() {
  QFETCH(QString, file);
  QFETCH(int, panel);
  QFETCH(QString, table);
  QFETCH(int, column);
  QFETCH(QStringList, beside);
  useStyle(QStringLiteral("Fusion"));
  if (QTest::currentTestFailed()) return;
  // A form that the view holds whole before the value is typed.
  QFont font = g_initmenu.fontLarge();
  font.setPointSize(10);
  g_initmenu.setFontLarge(font);
  t_modalDriver driver;
  auto input = load(file);
  input->setCurrentPanel(input->panels().value(panel - 1));
  QScrollArea area;
  area.resize(800, 600);
  area.show();
  QVERIFY(QTest::qWaitForWindowExposed(&area));
  auto* canvas = new t_canvas;
  area.setWidget(canvas);
  canvas->displayPanel(input.get());
  QTRY_VERIFY(!canvas->fields().isEmpty() && canvas->fields().first()->widget()->isVisible());
  canvas->grid()->activate();
  t_field* field = fieldOf(*canvas, table);
  QVERIFY(field);
  auto* t = qobject_cast<t_uniline*>(field->widget());
  QVERIFY(t);
  QList<QWidget*> neighbours;
  for (const QString& key : beside) {
    t_field* f = fieldOf(*canvas, key);
    QVERIFY2(f, qPrintable(key));
    QVERIFY(f->widget()->geometry().left() > t->geometry().right());
    neighbours.append(f->widget());
  }
  auto geometries = [&]() {
    QList<QRect> g{t->geometry(), QRect(QPoint(), canvas->minimumSize())};
    for (QWidget* w : neighbours) g.append(w->geometry());
    return g;
  };
  const QList<QRect> before = geometries();
  const QRect inView = area.viewport()->rect();
  QVERIFY(inView.contains(QRect(t->mapTo(area.viewport(), QPoint()), t->size())));
  const int columnWidth = t->columnWidth(column);

  // Typed as a user does: a double click opens the cell, Return ends it.
  const QString value(67, QLatin1Char('X'));
  QTableWidgetItem* cell = t->item(0, column);
  QVERIFY(cell);
  const QPoint centre = t->visualItemRect(cell).center();
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, centre);
  auto* editor = qobject_cast<QLineEdit*>(t->openEditor());
  QVERIFY2(editor, qPrintable(QStringLiteral("enabled %1").arg(t->isEnabled())));
  QTRY_VERIFY(editor->hasFocus());
  editor->selectAll();
  QTest::keyClicks(editor, value);
  QTest::keyClick(editor, Qt::Key_Return);
  // The delegate commits from the event queue.
  QTRY_COMPARE(cell->text(), value);
  QCoreApplication::sendPostedEvents();
  canvas->grid()->activate();
  QCoreApplication::sendPostedEvents();

  QCOMPARE(geometries(), before);
  // The column holds the value; the table scrolls sideways to it.
  QVERIFY(t->columnWidth(column) > columnWidth);
  QVERIFY(t->columnWidth(column) >= QFontMetrics(t->font()).horizontalAdvance(value));
  QTRY_VERIFY(t->horizontalScrollBar()->maximum() > 0);
  // The vertical scroll bar stays inside the table, and the table in the
  // scroll area's view of the form.
  QVERIFY(inView.contains(QRect(t->mapTo(area.viewport(), QPoint()), t->size())));
  QScrollBar* bar = t->verticalScrollBar();
  QVERIFY(bar->isVisible());
  QVERIFY(inView.contains(QRect(bar->mapTo(area.viewport(), QPoint()), bar->size())));
  QCOMPARE(area.horizontalScrollBar()->value(), 0);
  // Scrolled to its end, the table shows its last column, the icons of a
  // table that has them.
  t->horizontalScrollBar()->setValue(t->horizontalScrollBar()->maximum());
  const QRect last = t->visualRect(t->model()->index(0, t->columnCount() - 1));
  QVERIFY2(t->viewport()->rect().contains(last),
           qPrintable(QStringLiteral("last column at %1..%2 of %3")
                          .arg(last.left())
                          .arg(last.right())
                          .arg(t->viewport()->width())));
}

QTEST_MAIN(tst_panelgeometry)
#include "tst_panelgeometry.moc"
