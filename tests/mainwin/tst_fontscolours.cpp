// The main window's fonts and colours on the example installation, with
// their reset.

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QScrollBar>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuid.h"
#include "core/panel.h"
#include "mainwin/mainwin.h"
#include "mainwinfixture.h"
#include "mainwinutil.h"
#include "panels/canvas.h"
#include "panels/datedial.h"
#include "panels/textwin.h"
#include "panels/selwin.h"
#include "panels/uniline.h"

using namespace mainwinutil;
using namespace mainwinfixture;

// Each test drives a font, colour or reset command of the window through a modal dialog that a
// t_modalDriver answers, then reads the keys back from the file named by menu() and from the
// application's live font and palette.
class tst_fontscolours : public t_exampleTests {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 public:
  tst_fontscolours() : t_exampleTests(FreshFonts) {}

 private Q_SLOTS:
  void fontRoundTrip_data();
  void fontRoundTrip();
  void fontCancelledChangesNothing();
  void proportionalPanelFontIsTakenWithAWarning();
  void colourRoundTrip_data();
  void colourRoundTrip();
  void resetLayout_data();
  void resetLayout();
};

// Fonts and colours.

void tst_fontscolours::fontRoundTrip_data() {
  // Each row names a font command, the suffix that command stores its font under, and the font to
  // choose. MenuFont pairs with BASE, PanelFont with LARGE and BrowserFont with SMALL, so the keys
  // FONTTYPE_, FONTSIZE_, FONTBOLD_ and FONTITALIC_ plus that suffix are checked, and fontBase,
  // fontLarge or fontSmall is read back at the end.
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("suffix");
  QTest::addColumn<QString>("family");
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("bold");
  QTest::addColumn<bool>("italic");
  QTest::newRow("menu font, bold") << int(menuid::MenuFont) << "BASE"
                                   << "DejaVu Sans" << 13 << true << false;
  QTest::newRow("panel font, bold and italic") << int(menuid::PanelFont) << "LARGE"
                                               << "DejaVu Sans Mono" << 15 << true << true;
  // This is the only row that asks for neither bold nor italic, so its expected style is taken
  // from what the dialog returns, not from the row.
  QTest::newRow("panel font, plain") << int(menuid::PanelFont) << "LARGE"
                                     << "DejaVu Sans Mono" << 9 << false << false;
  QTest::newRow("browser font, italic") << int(menuid::BrowserFont) << "SMALL"
                                        << "DejaVu Sans Mono" << 11 << false << true;
}

void tst_fontscolours::fontRoundTrip() {
  QFETCH(int, id);
  QFETCH(QString, suffix);
  QFETCH(QString, family);
  QFETCH(int, size);
  QFETCH(bool, bold);
  QFETCH(bool, italic);
  // The requested weight is exactly Bold or Normal, so the round trip can be compared with
  // QFont::Bold.
  QFont chosen(family, size);
  chosen.setWeight(bold ? QFont::Bold : QFont::Normal);
  chosen.setItalic(italic);
  auto w = std::make_unique<t_mainwin>(QString(), false);
  t_modalDriver driver;
  w->slotMenu(kSurvey);
  // What the dialog gives back is what must come back from the files; the
  // dialog may pick a style of its own for a plain request.
  QFont given;
  // The handler answers the next modal widget. Anything that is not a font dialog is rejected, so
  // an unexpected box ends at once instead of holding up the test.
  driver.then([chosen, &given](QWidget* widget) {
    auto* dialog = qobject_cast<QFontDialog*>(widget);
    if (!dialog) return static_cast<QDialog*>(widget)->reject();
    dialog->setCurrentFont(chosen);
    // The font is read back after setCurrentFont because the dialog may map the request onto one
    // of its own faces.
    given = dialog->currentFont();
    dialog->accept();
  });
  w->slotMenu(id);
  // A styled request must keep its style through the dialog. A plain one accepts whatever face the
  // dialog settled on.
  if (bold || italic) {
    QCOMPARE(given.bold(), bold);
    QCOMPARE(given.italic(), italic);
  }
  // From here on the expected style is the dialog's. Any weight above Normal counts as bold, so a
  // DemiBold face (600 against 400) would expect FONTBOLD "1".
  bold = given.weight() > QFont::Normal;
  italic = given.italic();
  QCOMPARE(driver.pending(), 0);
  QCOMPARE(w->currentId(), kSurvey);
  // The suffix becomes Latin-1 bytes so the key matches menuValue's bytes, e.g. "FONTSIZE_" +
  // "LARGE" for the panel rows.
  const QByteArray s = suffix.toLatin1();
  QCOMPARE(menuValue(menu(), "FONTTYPE_" + s), family.toLatin1());
  QCOMPARE(menuValue(menu(), "FONTSIZE_" + s), QByteArray::number(size));
  QCOMPARE(menuValue(menu(), "FONTBOLD_" + s), QByteArray(bold ? "1" : "0"));
  QCOMPARE(menuValue(menu(), "FONTITALIC_" + s), QByteArray(italic ? "1" : "0"));
  // Applied at once.
  if (id == menuid::MenuFont) QCOMPARE(QApplication::font().family(), family);
  // The panel font reaches the canvas at once, and the file being edited stays open across the
  // change.
  if (id == menuid::PanelFont) {
    QCOMPARE(w->canvas()->font().pointSize(), size);
    QCOMPARE(w->canvas()->font().bold(), bold);
    QVERIFY(w->currentFile());
  }
  // And at the next start, read back from the menu files.
  w.reset();
  // Releasing the fonts, loading the installation again and calling initFonts makes the fonts come
  // from the menu files as at a new start, not from the copies already held.
  g_initmenu.releaseFonts();
  QVERIFY(m_example->load());
  g_initmenu.initFonts();
  const QFont& read = id == menuid::MenuFont    ? g_initmenu.fontBase()
                      : id == menuid::PanelFont ? g_initmenu.fontLarge()
                                                : g_initmenu.fontSmall();
  QCOMPARE(read.family(), family);
  QCOMPARE(read.pointSize(), size);
  QCOMPARE(read.weight() > QFont::Normal, bold);
  // A bold font must come back at exactly QFont::Bold, not merely at some weight heavier than
  // Normal.
  if (bold) QCOMPARE(read.weight(), QFont::Bold);
  QCOMPARE(read.italic(), italic);
}

// No handler is queued on the driver, and the test expects every font dialog to end without a
// choice: the menu file's bytes and the application font must match those taken before.
void tst_fontscolours::fontCancelledChangesNothing() {
  const QByteArray before = readBytes(menu());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QFont font = QApplication::font();
  for (int id : {menuid::MenuFont, menuid::PanelFont, menuid::BrowserFont}) w.slotMenu(id);
  QCOMPARE(readBytes(menu()), before);
  QCOMPARE(QApplication::font(), font);
}

// DejaVu Sans is a proportional family, chosen for the panel font, which the other rows fill with
// a monospaced one.
void tst_fontscolours::proportionalPanelFontIsTakenWithAWarning() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  driver.then([](QWidget* widget) {
    auto* dialog = qobject_cast<QFontDialog*>(widget);
    if (!dialog) return static_cast<QDialog*>(widget)->reject();
    dialog->setCurrentFont(QFont("DejaVu Sans", 12));
    dialog->accept();
  });
  w.slotMenu(menuid::PanelFont);
  // The warning is waited for, up to kWaitMs, rather than checked as soon as slotMenu returns.
  QTRY_COMPARE_WITH_TIMEOUT(driver.boxes.size(), 1, kWaitMs);
  QCOMPARE(driver.texts().first(),
           QStringLiteral("Selected font is proportional\ndisplay may become very ugly"));
  // Despite the warning, the proportional family is stored under FONTTYPE_LARGE.
  QCOMPARE(menuValue(menu(), "FONTTYPE_LARGE"), QByteArray("DejaVu Sans"));
}

// MAIN_PALETTE holds six numbers: the button colour in the first three, the window colour in the
// last three. Choosing 10 20 30 therefore replaces one triple and leaves the other as the example
// has it.
void tst_fontscolours::colourRoundTrip_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("stored");
  // The example's palette is "200 208 216 232 236 240".
  QTest::newRow("button colour") << int(menuid::ButtonColor) << "10 20 30 232 236 240";
  QTest::newRow("window colour") << int(menuid::BackgroundColor) << "200 208 216 10 20 30";
}

void tst_fontscolours::colourRoundTrip() {
  QFETCH(int, id);
  QFETCH(QString, stored);
  auto w = std::make_unique<t_mainwin>(QString(), false);
  t_modalDriver driver;
  driver.then([](QWidget* widget) {
    auto* dialog = qobject_cast<QColorDialog*>(widget);
    if (!dialog) return static_cast<QDialog*>(widget)->reject();
    dialog->setCurrentColor(QColor(10, 20, 30));
    dialog->accept();
  });
  // The chosen colour is stored in the menu file and also set in the application palette.
  w->slotMenu(id);
  QCOMPARE(driver.pending(), 0);
  QCOMPARE(QString::fromLatin1(menuValue(menu(), "MAIN_PALETTE")), stored);
  const QColor changed(10, 20, 30);
  QCOMPARE(QApplication::palette().color(id == menuid::ButtonColor ? QPalette::Button
                                                                   : QPalette::Window),
           changed);
  // Cancelled: nothing changes.
  const QByteArray before = readBytes(menu());
  // The driver's single handler was used by the first dialog, so this second command must leave
  // the menu file byte for byte as it was.
  w->slotMenu(id);
  QCOMPARE(readBytes(menu()), before);
  // A new window takes the stored colours.
  w.reset();
  // The palette is set to plain white before the new window is built. A colour found afterwards
  // can then only have come from the stored MAIN_PALETTE, not from the first window's change.
  QApplication::setPalette(QPalette(Qt::white, Qt::white));
  QVERIFY(m_example->load());
  t_mainwin again(QString(), false);
  QCOMPARE(QApplication::palette().color(id == menuid::ButtonColor ? QPalette::Button
                                                                   : QPalette::Window),
           changed);
}

void tst_fontscolours::resetLayout_data() {
  QTest::addColumn<bool>("yes");
  QTest::addColumn<bool>("withFile");
  QTest::newRow("No keeps everything") << false << true;
  QTest::newRow("Yes without a file") << true << false;
  QTest::newRow("Yes keeps the file being edited") << true << true;
}

void tst_fontscolours::resetLayout() {
  QFETCH(bool, yes);
  QFETCH(bool, withFile);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  if (withFile) w.slotMenu(kSurvey);
  // The size differs from 750x500, so No can be seen to keep it and Yes to replace it.
  w.resize(900, 650);
  // The new size is stored after a pause: once stored, it cannot land in
  // the menu file while the question is open and pass for a change of No.
  QTRY_VERIFY_WITH_TIMEOUT(!w.sizeTimer()->isActive(), kWaitMs);
  const QByteArray before = readBytes(menu());
  QString question;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  // The handler records the box's title, text and default button, then clicks Yes or No as the row
  // says.
  driver.then([&](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box) return static_cast<QDialog*>(widget)->reject();
    question = box->windowTitle() + ": " + box->text();
    defaultButton = box->standardButton(box->defaultButton());
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
  });
  w.slotMenu(menuid::ResetLayout);
  QCOMPARE(question, QStringLiteral("Question: Do you really want to reset the default appearance?"));
  // No is the default button, so accepting the question with its default keeps everything.
  QCOMPARE(defaultButton, QMessageBox::No);
  QCOMPARE(w.currentFile() != nullptr, withFile);
  if (!yes) {
    QCOMPARE(readBytes(menu()), before);
    QCOMPARE(w.size(), QSize(900, 650));
    return;
  }
  // Yes restores the default size, an all-192 palette, Helvetica 12 for the menu font and Courier
  // 14 and 12 for the panel and browser fonts. The new panel font is applied to the canvas at
  // once.
  QCOMPARE(w.size(), QSize(750, 500));
  QCOMPARE(menuValue(menu(), "MAIN_PALETTE"), QByteArray("192 192 192 192 192 192"));
  QCOMPARE(QApplication::palette().color(QPalette::Button), QColor(192, 192, 192));
  QCOMPARE(menuValue(menu(), "FONTTYPE_BASE"), QByteArray("Helvetica"));
  QCOMPARE(menuValue(menu(), "FONTSIZE_BASE"), QByteArray("12"));
  QCOMPARE(menuValue(menu(), "FONTTYPE_LARGE"), QByteArray("Courier"));
  QCOMPARE(menuValue(menu(), "FONTSIZE_LARGE"), QByteArray("14"));
  QCOMPARE(menuValue(menu(), "FONTTYPE_SMALL"), QByteArray("Courier"));
  QCOMPARE(menuValue(menu(), "FONTSIZE_SMALL"), QByteArray("12"));
  QCOMPARE(w.canvas()->font().family(), QStringLiteral("Courier"));
  QCOMPARE(w.canvas()->font().pointSize(), 14);
  // With a file open, its panel still shows the TITLE field after the reset, so the file being
  // edited was kept.
  if (withFile) QVERIFY(widgetOf<QLineEdit>(w.canvas(), "TITLE"));
}

QTEST_MAIN(tst_fontscolours)
#include "tst_fontscolours.moc"
