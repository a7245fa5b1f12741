// Help, about and appearance of the main window: the help pages, the about
// box, the fonts and colours of the window and their reset, and the plot.

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMessageBox>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/message.h"
#include "mainwin/mainwin.h"
#include "mainwin/menuids.h"
#include "panels/canvas.h"
#include "panels/textwin.h"

namespace {

QString paletteText(const QColor& button, const QColor& window) {
  return QString::asprintf("%d %d %d %d %d %d", button.red(), button.green(), button.blue(),
                           window.red(), window.green(), window.blue());
}

// The panel grid counts in characters: a proportional font is taken, with
// a warning.
void warnIfProportional(const QFont& font) {
  const QFontMetrics fm(font);
  if (fm.horizontalAdvance(QLatin1Char('W')) != fm.horizontalAdvance(QLatin1Char('i')))
    showMessage(QStringLiteral("Selected font is proportional\ndisplay may become very ugly"));
}

// The font a widget really shows: the requested family may not be
// installed, and a dialog given a missing family opens on another font, so
// that OK without a change would switch fonts.
QFont shownFont(const QFont& requested) {
  const QFontInfo info(requested);
  QFont shown(info.family());
  shown.setStyleName(info.styleName());
  // The size as asked for: the one shown is rounded to whole pixels.
  shown.setPointSizeF(requested.pointSizeF() > 0 ? requested.pointSizeF() : info.pointSizeF());
  shown.setWeight(QFont::Weight(info.weight()));
  shown.setItalic(info.italic());
  shown.setStrikeOut(info.strikeOut());
  shown.setUnderline(info.underline());
  return shown;
}

}  // namespace

void t_mainwin::slotHelp(int id) {
  if (id == menuid::About) {
    slotAbout();
    return;
  }
  if (id == menuid::HelpReadme) {
    g_initmenu.readMenuFiles();
    t_textwin::open(nullptr, false, QStringLiteral("README"), t_textwin::Help);
    return;
  }
  if (id == menuid::HelpContext && m_currentFile) {
    QString page = m_currentFile->fileName();
    if (m_currentId == menuid::CpuFileEdit)
      page = QStringLiteral("CPU");
    else if (m_currentId == menuid::SessionTable)
      page = QStringLiteral("SESSIONS");
    const QString anchor = m_canvas ? m_canvas->focusKeyName() : QString();
    if (t_textwin* w = t_textwin::open(nullptr, false, page, t_textwin::Help, anchor))
      w->scrollToAnchor(anchor);
    return;
  }
  g_initmenu.readMenuFiles();
  t_textwin::open(nullptr, false, QStringLiteral("PRIMARY"), t_textwin::Help);
}

QString t_mainwin::aboutText() {
  const QString name = g_initmenu.keyValue(QStringLiteral("RELEASE_INFO"));
  QString info;
  if (!name.isEmpty()) {
    r_file f(expandSystemVariables(name));
    if (f.open(QIODevice::ReadOnly)) info = QString::fromLatin1(f.data());
  }
  return QStringLiteral("\n" MENU_PRODUCT_NAME " " MENU_PRODUCT_VERSION "\n\n") + info +
         QStringLiteral("\nThe menu and processing engine of the suite,\n"
                        "written and kept by its own developers.\n");
}

void t_mainwin::slotAbout() {
  const QString text = aboutText();
  if (g_initmenu.quiet == t_initmenu::kQuiet || g_initmenu.batchMode != t_initmenu::kWindows) {
    showMessage(text);
    return;
  }
  // The release text is the installation's: whatever it holds is shown as
  // it stands, never read as markup.
  QMessageBox box(this);
  box.setWindowTitle(QStringLiteral("Message"));
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setIcon(QMessageBox::Information);
  box.exec();
}

void t_mainwin::selectFont(int id) {
  bool ok = false;
  // What is applied is the font as stored, so that it looks the same after
  // the next start.
  if (id == menuid::MenuFont) {
    // The menus, the status line and the dialogs show the application's
    // font; the window's own may still be the one it was built with.
    const QFont font = QFontDialog::getFont(&ok, shownFont(QApplication::font()), this);
    if (!ok) return;
    g_initmenu.setFontBase(font);
    QApplication::setFont(g_initmenu.fontBase());
  } else if (id == menuid::PanelFont) {
    g_initmenu.initFonts();
    const QFont font = QFontDialog::getFont(&ok, shownFont(m_canvas->font()), this);
    if (!ok) return;
    warnIfProportional(font);
    g_initmenu.setFontLarge(font);
    m_canvas->setFont(g_initmenu.fontLarge());
    refreshPanel();
  } else if (id == menuid::BrowserFont) {
    g_initmenu.initFonts();
    const QFont font = QFontDialog::getFont(&ok, shownFont(g_initmenu.fontSmall()), this);
    if (!ok) return;
    warnIfProportional(font);
    g_initmenu.setFontSmall(font);
  }
}

void t_mainwin::selectColor(int id) {
  const QPalette current = QApplication::palette();
  QColor button = current.color(QPalette::Active, QPalette::Button);
  QColor window = current.color(QPalette::Active, QPalette::Window);
  if (id == menuid::ButtonColor) {
    const QColor chosen = QColorDialog::getColor(button, nullptr);
    if (!chosen.isValid()) return;
    button = chosen;
  } else if (id == menuid::BackgroundColor) {
    const QColor chosen = QColorDialog::getColor(window, nullptr);
    if (!chosen.isValid()) return;
    window = chosen;
  } else {
    return;
  }
  QApplication::setPalette(QPalette(button, window));
  g_initmenu.setKeyValue(QStringLiteral("MAIN_PALETTE"), paletteText(button, window));
}

void t_mainwin::resetLayout() {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Question"),
                  QStringLiteral("Do you really want to reset the default appearance?"),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  resize(750, 500);
  const QColor grey(192, 192, 192);
  QApplication::setPalette(QPalette(grey, grey));
  g_initmenu.setKeyValue(QStringLiteral("MAIN_PALETTE"), paletteText(grey, grey));
  if (!m_currentFile) newCanvas();
  const QFont base(QStringLiteral("Helvetica"), 12);
  g_initmenu.setFontBase(base);
  QApplication::setFont(base);
  const QFont large(QStringLiteral("Courier"), 14);
  g_initmenu.setFontLarge(large);
  m_canvas->setFont(large);
  refreshPanel();
  g_initmenu.setFontSmall(QFont(QStringLiteral("Courier"), 12));
}

void t_mainwin::plot() {
  showMessage(QStringLiteral("This version of the menu program     \n"
                             "was compiled without USE_QWT option. \n"
                             "Plotting facilities are not active.    "));
}
