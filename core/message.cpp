#include "core/message.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "core/initmenu.h"

namespace {

// Handed over as text: "%s" would read Latin-1 bytes as UTF-8 and turn
// every accented letter of a file name into a replacement character.
void warningLine(const QString& text) { qWarning("%ls", qUtf16Printable(text)); }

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
