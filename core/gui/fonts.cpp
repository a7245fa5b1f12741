// The fonts of the menu configuration (t_initmenu's font functions): the
// widget layer's part of it, since fonts are Qt Gui. Not the keys
// themselves: those stay in the menu files the configuration reads.

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <memory>

#include "core/initmenu.h"

namespace {

// A panel font as configured, and what stands in for it should it prove
// proportional: the check measures glyphs, which loads the font, so it is
// made when the font is first asked for, not when the keys are read.
struct t_gridFont {
  std::unique_ptr<QFont> font;
  std::unique_ptr<QFont> proportionalFallback;
  bool checked = false;
};

// The three fonts and the fallback of the process: objects of Qt Gui, so
// they live here and not in the configuration object itself.
struct t_fontStore {
  std::unique_ptr<QFont> base;
  t_gridFont large;
  t_gridFont small;
  std::unique_ptr<QFont> fallback;
};

t_fontStore& store() {
  static t_fontStore fonts;
  return fonts;
}

const QFont& fontOrFallback(const std::unique_ptr<QFont>& font) {
  if (font) return *font;
  if (!store().fallback) store().fallback = std::make_unique<QFont>();
  return *store().fallback;
}

QFont configuredFont(t_initmenu& menu, const char* suffix, const char* family, int size) {
  const QString s = QLatin1String(suffix);
  QString f = menu.keyValue(QStringLiteral("FONTTYPE_") + s);
  if (f.isEmpty()) f = QLatin1String(family);
  int points = menu.keyValue(QStringLiteral("FONTSIZE_") + s).toInt();
  if (points == 0) points = size;
  return QFont(f, points);
}

// The panel grid needs a fixed-pitch font: a proportional one is replaced.
// The answer is kept, so the glyphs are measured once for the font.
const std::unique_ptr<QFont>& decided(t_gridFont& grid) {
  if (!grid.checked && grid.font) {
    const QFontMetrics fm(*grid.font);
    if (fm.horizontalAdvance(QLatin1Char('W')) != fm.horizontalAdvance(QLatin1Char('i')))
      *grid.font = *grid.proportionalFallback;
    grid.checked = true;
    grid.proportionalFallback.reset();
  }
  return grid.font;
}

// Every attribute is set, on or off: one left unset is inherited from the
// font of the widget's parent, so a bold application font made the panels
// bold.
void applyAttributes(t_initmenu& menu, QFont& font, const char* suffix) {
  const QString s = QLatin1String(suffix);
  auto on = [&](const char* key) {
    return menu.keyValue(QLatin1String(key) + s) == QLatin1String("1");
  };
  font.setWeight(on("FONTBOLD_") ? QFont::Bold : QFont::Normal);
  font.setItalic(on("FONTITALIC_"));
  font.setStrikeOut(on("FONTSTRIKEOUT_"));
  font.setUnderline(on("FONTUNDERLINE_"));
}

// A chosen font as the keys store it, so that it looks now as it will at
// the next start. A font dialog names the style too ("Book", "Bold
// Oblique"), and a style name outweighs the weight: the panel's title line
// could not be made bold in it.
QFont asStored(const QFont& font) {
  const int points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
  QFont stored(font.family(), points);
  stored.setWeight(font.weight() > QFont::Normal ? QFont::Bold : QFont::Normal);
  stored.setItalic(font.style() != QFont::StyleNormal);
  stored.setStrikeOut(font.strikeOut());
  stored.setUnderline(font.underline());
  return stored;
}

}  // namespace

void t_initmenu::initFonts() {
  // Reading the keys may show a message, whose box may ask for a font
  // again: that nested call gets the fallback until the fonts exist.
  if (fontsReady || m_buildingFonts) return;
  m_buildingFonts = true;
  QFont base = configuredFont(*this, "BASE", "Helvetica", 12);
  applyAttributes(*this, base, "BASE");
  // The keys are read now, so later changes of them do not reach the
  // fonts; whether a panel font is fixed-pitch is decided when it is used.
  auto grid = [&](t_gridFont& font, const char* suffix, int size) {
    QFont configured = configuredFont(*this, suffix, "Courier", size);
    QFont fallback(QStringLiteral("Courier"), size);
    applyAttributes(*this, configured, suffix);
    applyAttributes(*this, fallback, suffix);
    font.font = std::make_unique<QFont>(configured);
    font.proportionalFallback = std::make_unique<QFont>(fallback);
    font.checked = false;
  };
  grid(store().large, "LARGE", 14);
  grid(store().small, "SMALL", 12);
  store().base = std::make_unique<QFont>(base);
  m_buildingFonts = false;
  fontsReady = true;
}

const QFont& t_initmenu::fontBase() {
  initFonts();
  return fontOrFallback(store().base);
}

const QFont& t_initmenu::fontLarge() {
  initFonts();
  return fontOrFallback(decided(store().large));
}

const QFont& t_initmenu::fontSmall() {
  initFonts();
  return fontOrFallback(decided(store().small));
}

bool t_initmenu::fontLargeDecided() const { return store().large.checked; }

void t_initmenu::storeFont(const QFont& font, const char* suffix) {
  const QString s = QLatin1String(suffix);
  auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
  setKeyValue(QStringLiteral("FONTTYPE_") + s, font.family());
  setKeyValue(QStringLiteral("FONTSIZE_") + s, QString::asprintf("%d", font.pointSize()));
  setKeyValue(QStringLiteral("FONTBOLD_") + s, flag(font.weight() > QFont::Normal));
  setKeyValue(QStringLiteral("FONTITALIC_") + s, flag(font.style() != QFont::StyleNormal));
  setKeyValue(QStringLiteral("FONTSTRIKEOUT_") + s, flag(font.strikeOut()));
  setKeyValue(QStringLiteral("FONTUNDERLINE_") + s, flag(font.underline()));
}

void t_initmenu::setFontBase(const QFont& chosen) {
  initFonts();
  const QFont font = asStored(chosen);
  if (store().base)
    *store().base = font;
  else
    store().base = std::make_unique<QFont>(font);
  storeFont(font, "BASE");
}

void t_initmenu::setFontLarge(const QFont& chosen) {
  initFonts();
  // Taken as chosen: the caller warns of a proportional one.
  t_gridFont& grid = store().large;
  // In place: what was handed out stays valid.
  if (grid.font)
    *grid.font = asStored(chosen);
  else
    grid.font = std::make_unique<QFont>(asStored(chosen));
  grid.proportionalFallback.reset();
  grid.checked = true;
  storeFont(*grid.font, "LARGE");
}

void t_initmenu::setFontSmall(const QFont& chosen) {
  initFonts();
  // Taken as chosen: the caller warns of a proportional one.
  t_gridFont& grid = store().small;
  // In place: what was handed out stays valid.
  if (grid.font)
    *grid.font = asStored(chosen);
  else
    grid.font = std::make_unique<QFont>(asStored(chosen));
  grid.proportionalFallback.reset();
  grid.checked = true;
  storeFont(*grid.font, "SMALL");
}

void t_initmenu::releaseFonts() {
  store().fallback.reset();
  store().base.reset();
  store().large = t_gridFont();
  store().small = t_gridFont();
  fontsReady = false;
}
