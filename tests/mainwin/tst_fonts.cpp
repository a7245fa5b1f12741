// The window's three fonts as the user meets them: a font dialog opens on
// the font the window shows, so that OK without a change changes nothing;
// the panel and browser fonts keep their own attributes under any menu
// font, now and at the next start; and a panel's title line stays bold
// under a chosen panel font. Whether a panel font is fixed-pitch is decided
// when it is first used: a window without a panel shows its first frame
// before, and has the panel font once the frame is out.

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScopeGuard>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "core/menuid.h"
#include "mainwin/mainwin.h"
#include "mainwinutil.h"
#include "panels/canvas.h"

using namespace mainwinutil;

namespace {

// What a font looks like on the screen, whatever was asked for.
struct t_look {
  QString family;
  int points = 0;
  bool bold = false;
  bool italic = false;
  bool operator==(const t_look& o) const {
    return family == o.family && points == o.points && bold == o.bold && italic == o.italic;
  }
};

t_look lookOf(const QFont& font) {
  const QFontInfo info(font);
  return {info.family(), info.pointSize(), info.bold(), info.italic()};
}

char* toString(const t_look& l) {
  return QTest::toString(QString::asprintf("%s %d%s%s", qPrintable(l.family), l.points,
                                           l.bold ? " bold" : "", l.italic ? " italic" : ""));
}

// The panel's labels on grid row 0 (the title line) or on the rows below.
QList<QLabel*> labels(const t_canvas* canvas, bool title) {
  QList<QLabel*> found;
  auto* grid = qobject_cast<QGridLayout*>(canvas->layout());
  if (!grid) return found;
  for (int i = 0; i < grid->count(); ++i) {
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(i, &row, &column, &rows, &columns);
    auto* label = qobject_cast<QLabel*>(grid->itemAt(i)->widget());
    if (label && !label->text().trimmed().isEmpty() && (row == 0) == title) found.append(label);
  }
  return found;
}

// Chooses this font in the next font dialog, noting the font it opened on.
void chooseFont(t_modalDriver& driver, const QFont& font, QFont* openedOn = nullptr) {
  driver.then([font, openedOn](QWidget* widget) {
    auto* dialog = qobject_cast<QFontDialog*>(widget);
    if (!dialog) return static_cast<QDialog*>(widget)->reject();
    if (openedOn) *openedOn = dialog->currentFont();
    if (font != QFont()) dialog->setCurrentFont(font);
    dialog->accept();
  });
}

}  // namespace

class tst_fonts : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void init();
  void cleanup();

  void okWithoutAChangeKeepsTheFont_data();
  void okWithoutAChangeKeepsTheFont();
  void panelsKeepTheirFontUnderABoldItalicMenuFont();
  void titleLineStaysBoldUnderAChosenPanelFont_data();
  void titleLineStaysBoldUnderAChosenPanelFont();
  void emptyFormTakesThePanelFontAfterTheFirstFrame();
  void panelFontsAreThoseOfTheKeysAtTheStart();
  void aChosenPanelFontReplacesTheOneHandedOut();
  void windowIsBuiltInTheMenuFontAndColours();

 private:
  std::unique_ptr<t_example> m_example;
  QFont m_applicationFont;
};

void tst_fonts::init() {
  m_applicationFont = QApplication::font();
  m_example = std::make_unique<t_example>();
  QVERIFY(m_example->load());
  g_initmenu.releaseFonts();
}

void tst_fonts::cleanup() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->parentWidget()) w->deleteLater();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  m_example.reset();
  g_initmenu.releaseFonts();
  QApplication::setFont(m_applicationFont);
}

void tst_fonts::okWithoutAChangeKeepsTheFont_data() {
  QTest::addColumn<int>("id");
  QTest::newRow("menu/statusbar font") << int(menuid::MenuFont);
  QTest::newRow("panel text font") << int(menuid::PanelFont);
  QTest::newRow("browser text font") << int(menuid::BrowserFont);
}

void tst_fonts::okWithoutAChangeKeepsTheFont() {
  QFETCH(int, id);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  auto shown = [&] {
    if (id == menuid::MenuFont) return lookOf(QApplication::font());
    if (id == menuid::PanelFont) return lookOf(w.canvas()->font());
    return lookOf(g_initmenu.fontSmall());
  };
  const t_look before = shown();
  QFont openedOn;
  chooseFont(driver, QFont(), &openedOn);
  w.slotMenu(id);
  QCOMPARE(driver.pending(), 0);
  QCOMPARE(lookOf(openedOn), before);
  QCOMPARE(shown(), before);
  // And so it comes back at the next start.
  g_initmenu.releaseFonts();
  QVERIFY(m_example->load());
  const QFont& read = id == menuid::MenuFont    ? g_initmenu.fontBase()
                      : id == menuid::PanelFont ? g_initmenu.fontLarge()
                                                : g_initmenu.fontSmall();
  QCOMPARE(lookOf(read), before);
}

void tst_fonts::panelsKeepTheirFontUnderABoldItalicMenuFont() {
  auto w = std::make_unique<t_mainwin>(QString(), false);
  t_modalDriver driver;
  QFont menuFont(QStringLiteral("DejaVu Sans"), 11);
  menuFont.setWeight(QFont::Bold);
  menuFont.setItalic(true);
  chooseFont(driver, menuFont);
  w->slotMenu(menuid::MenuFont);
  QCOMPARE(driver.pending(), 0);
  QVERIFY(QApplication::font().bold() && QApplication::font().italic());
  const t_look panel = lookOf(g_initmenu.fontLarge());
  QVERIFY(!panel.bold && !panel.italic);

  for (int start = 0; start < 2; ++start) {
    // Now, and at the next start with the menu font read back.
    if (start == 1) {
      w.reset();
      g_initmenu.releaseFonts();
      QVERIFY(m_example->load());
      QApplication::setFont(g_initmenu.fontBase());
      QVERIFY(QApplication::font().bold() && QApplication::font().italic());
      w = std::make_unique<t_mainwin>(QString(), false);
    }
    w->slotMenu(kSurvey);
    QVERIFY(w->canvas());
    QCOMPARE(lookOf(w->canvas()->font()), panel);
    const QList<QLabel*> text = labels(w->canvas(), false);
    QVERIFY(!text.isEmpty());
    for (QLabel* label : text) QCOMPARE(lookOf(label->font()), panel);
    const QFont browser = g_initmenu.fontSmall();
    QLabel onTheWindow(w.get());
    onTheWindow.setFont(browser);
    QVERIFY(!QFontInfo(onTheWindow.font()).bold() && !QFontInfo(onTheWindow.font()).italic());
  }
}

void tst_fonts::titleLineStaysBoldUnderAChosenPanelFont_data() {
  QTest::addColumn<bool>("bold");
  QTest::newRow("a plain panel font") << false;
  QTest::newRow("a bold panel font") << true;
}

void tst_fonts::titleLineStaysBoldUnderAChosenPanelFont() {
  QFETCH(bool, bold);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  // Named by its style, as a font dialog gives it.
  const QFont chosen = QFontDatabase::font(QStringLiteral("DejaVu Sans Mono"),
                                           bold ? QStringLiteral("Bold") : QStringLiteral("Book"), 12);
  QCOMPARE(QFontInfo(chosen).bold(), bold);
  chooseFont(driver, chosen);
  w.slotMenu(menuid::PanelFont);
  QCOMPARE(driver.pending(), 0);
  QVERIFY(w.currentFile());
  const QList<QLabel*> title = labels(w.canvas(), true);
  const QList<QLabel*> text = labels(w.canvas(), false);
  QVERIFY(!title.isEmpty());
  QVERIFY(!text.isEmpty());
  // The face the text is drawn in, by the name of its style: a font may
  // say it is bold and still be drawn in the plain face.
  QFont boldFace(chosen.family(), 12);
  boldFace.setWeight(QFont::Bold);
  QFont plainFace(chosen.family(), 12);
  plainFace.setWeight(QFont::Normal);
  const QString boldStyle = QFontInfo(boldFace).styleName();
  QVERIFY(boldStyle != QFontInfo(plainFace).styleName());
  for (QLabel* label : title) {
    QCOMPARE(QFontInfo(label->font()).styleName(), boldStyle);
    QCOMPARE(QFontInfo(label->font()).pointSize(), 12);
  }
  for (QLabel* label : text)
    QCOMPARE(QFontInfo(label->font()).styleName(), QFontInfo(bold ? boldFace : plainFace).styleName());
}

void tst_fonts::emptyFormTakesThePanelFontAfterTheFirstFrame() {
  t_mainwin w(QString(), false);
  // Nothing on the empty form needs the panel font before the frame.
  QVERIFY(!g_initmenu.fontLargeDecided());
  QVERIFY(!w.canvas()->hasPanelFont());
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QTRY_VERIFY(w.canvas()->hasPanelFont());
  const t_look panel = lookOf(g_initmenu.fontLarge());
  QCOMPARE(lookOf(w.canvas()->font()), panel);
  // So the panel font's dialog opens on it, as with a panel shown.
  t_modalDriver driver;
  QFont openedOn;
  chooseFont(driver, QFont(), &openedOn);
  w.slotMenu(menuid::PanelFont);
  QCOMPARE(driver.pending(), 0);
  QCOMPARE(lookOf(openedOn), panel);
  // A form made later takes the font at once.
  w.slotMenu(kSurvey);
  QVERIFY(w.canvas()->hasPanelFont());
  QCOMPARE(lookOf(w.canvas()->font()), panel);
}

void tst_fonts::panelFontsAreThoseOfTheKeysAtTheStart() {
  // The keys are read at the start, whenever the fonts are first used: a
  // change of them afterwards (another program's, a reset) waits for the
  // next start.
  g_initmenu.initFonts();
  const QString large = g_initmenu.keyValue(QStringLiteral("FONTSIZE_LARGE"));
  const QString small = g_initmenu.keyValue(QStringLiteral("FONTSIZE_SMALL"));
  QVERIFY(!large.isEmpty() && large != QLatin1String("20"));
  QVERIFY(!small.isEmpty() && small != QLatin1String("20"));
  QVERIFY(g_initmenu.setKeyValue(QStringLiteral("FONTSIZE_LARGE"), QStringLiteral("20")));
  QVERIFY(g_initmenu.setKeyValue(QStringLiteral("FONTSIZE_SMALL"), QStringLiteral("20")));
  QVERIFY(g_initmenu.setKeyValue(QStringLiteral("FONTBOLD_LARGE"), QStringLiteral("1")));
  QCOMPARE(QString::number(g_initmenu.fontLarge().pointSize()), large);
  QCOMPARE(QString::number(g_initmenu.fontSmall().pointSize()), small);
  QVERIFY(!g_initmenu.fontLarge().bold());
}

void tst_fonts::aChosenPanelFontReplacesTheOneHandedOut() {
  // Callers keep the reference they were given (a form's font, a dialog's).
  const QFont& large = g_initmenu.fontLarge();
  const QFont& small = g_initmenu.fontSmall();
  const QFont chosen(QStringLiteral("DejaVu Sans Mono"), 17);
  g_initmenu.setFontLarge(chosen);
  g_initmenu.setFontSmall(chosen);
  QCOMPARE(large.pointSize(), 17);
  QCOMPARE(small.pointSize(), 17);
  QCOMPARE(&g_initmenu.fontLarge(), &large);
  QCOMPARE(&g_initmenu.fontSmall(), &small);
}

// The window and what it builds have the menu font and the menu file's
// colours from the start, before the event loop runs: built in the old
// ones, its texts (the status line's among them) would be measured in a
// font no frame shows, and again once the new one arrives.
void tst_fonts::windowIsBuiltInTheMenuFontAndColours() {
  // Colours other than the menu file's, whatever an earlier test left.
  const QPalette kept = QApplication::palette();
  const auto restore = qScopeGuard([&] { QApplication::setPalette(kept); });
  QApplication::setPalette(QPalette(QColor(10, 20, 30)));
  QCoreApplication::processEvents();
  const QFont fontBefore = QApplication::font();
  const QColor windowBefore = QApplication::palette().color(QPalette::Window);
  t_mainwin w(QString(), false);
  const QFont menuFont = QApplication::font();
  const QColor window = QApplication::palette().color(QPalette::Window);
  // The example's menu file changes both, or this shows nothing.
  QVERIFY(menuFont != fontBefore);
  QVERIFY(window != windowBefore);
  QCOMPARE(menuFont, g_initmenu.fontBase());

  auto* toolBar = w.findChild<QToolBar*>();
  QVERIFY(toolBar);
  const QList<QWidget*> built{&w, w.menuBar(), w.statusBar(), toolBar};
  for (int round = 0; round < 2; ++round) {
    // And so they stay once the event loop has run.
    if (round == 1) QCoreApplication::processEvents();
    for (QWidget* widget : built) {
      QCOMPARE(widget->font(), menuFont);
      QCOMPARE(widget->palette().color(QPalette::Window), window);
    }
    QCOMPARE(w.canvas()->palette().color(QPalette::Window), window);
  }
}

QTEST_MAIN(tst_fonts)
#include "tst_fonts.moc"
