#include "core/message.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "core/initmenu.h"

namespace {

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
void warningLine(const QString& text) {
  qWarning("%ls", qUtf16Printable(escapedForTerminal(text)));
}

void showBox(const QString& text, bool smallFont) {
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  QMessageBox box;
  box.setWindowTitle(QStringLiteral("Message"));
  box.setText(text);
  box.setIcon(QMessageBox::Information);
  if (smallFont) box.setFont(g_initmenu.fontSmall());
  box.exec();
  QApplication::restoreOverrideCursor();
}

}  // namespace

void showMessage(const QString& text, bool smallFont) {
  if (g_initmenu.quiet == 1) return;
  QCoreApplication* app = QCoreApplication::instance();
  // A box needs a widget application; anything else gets the warning line.
  if (g_initmenu.batchMode != 0 || !qobject_cast<QApplication*>(app)) {
    warningLine(text);
    return;
  }
  if (QThread::currentThread() != app->thread()) {
    // Widgets live on the main thread only: hand the box over, do not wait.
    QMetaObject::invokeMethod(app, [text, smallFont] { showMessage(text, smallFont); },
                              Qt::QueuedConnection);
    return;
  }
  showBox(text, smallFont);
}
