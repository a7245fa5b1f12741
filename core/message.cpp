#include "core/message.h"

#include <QStringList>
#include <utility>

#include "core/initmenu.h"
#include "core/widgetlayer.h"

namespace {

bool g_holding = false;
t_messageCatch* g_catch = nullptr;
QStringList g_held;

// Control bytes that a text took over from a file would act on the
// terminal (move the cursor, clear the screen, retitle the window): they
// are shown as "\xHH". Line feeds and tabs of the message stay.
QString escapedForTerminal(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool control = (u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7f && u <= 0x9f);
    if (control)
      out += QString::asprintf("\\x%02x", unsigned(u));
    else
      out += c;
  }
  return out;
}

// Handed over as text: "%s" would read Latin-1 bytes as UTF-8 and turn
// every accented letter of a file name into a replacement character.
void writeWarningLine(const QString& line) { qWarning("%ls", qUtf16Printable(line)); }

void warningLine(const QString& text) {
  if (g_holding) {
    g_held.append(escapedForTerminal(text));
    return;
  }
  writeWarningLine(escapedForTerminal(text));
}

}  // namespace

void showMessage(const QString& text, bool smallFont) {
  if (g_catch) {
    g_catch->m_texts.append(text);
    return;
  }
  if (g_initmenu.quiet == t_initmenu::kQuiet) return;
  // A box needs a widget application; anything else gets the warning line.
  if (g_initmenu.batchMode == t_initmenu::kWindows) {
    const t_widgetLayer* layer = widgetLayer();
    if (layer && layer->showBox && layer->showBox(text, smallFont)) return;
  }
  warningLine(text);
}

t_messageCatch::t_messageCatch() : m_outer(g_catch) { g_catch = this; }

t_messageCatch::~t_messageCatch() { g_catch = m_outer; }

QStringList t_messageCatch::take() { return std::exchange(m_texts, QStringList()); }

void holdWarningLines() { g_holding = true; }

void releaseWarningLines(bool write) {
  g_holding = false;
  const QStringList lines = std::exchange(g_held, QStringList());
  if (write) {
    for (const QString& line : lines) writeWarningLine(line);
  }
}
