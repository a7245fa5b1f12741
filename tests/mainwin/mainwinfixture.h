#ifndef MENU_TESTS_MAINWIN_MAINWINFIXTURE_H
#define MENU_TESTS_MAINWIN_MAINWINFIXTURE_H

// What the test programs of the main window and its dialogs share: a fresh
// example installation for every test, the windows a test left open closed
// after it, and small readers of what a window or the menu file holds. The
// checks stay with the tests.

#include <QApplication>
#include <QObject>
#include <QTest>
#include <QWidget>
#include <memory>

#include "core/inpfile.h"
#include "core/panel.h"
#include "mainwin/mainwin.h"
#include "mainwinutil.h"
#include "panels/textwin.h"
#include "tests/timescale.h"

namespace mainwinfixture {

using mainwinutil::kSurvey;
using mainwinutil::readBytes;
using mainwinutil::t_example;

// How long a test waits for a window to come forward, a started program
// or a timer of the window.
inline const int kWaitMs = testtime::ms(10000);

// Deletes what was handed over for deletion, and runs what that posted.
inline void flushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Windows a test left open, then the quit requests of closed windows.
inline void closeLeftWindows() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->parentWidget()) w->deleteLater();
  }
  flushDeletes();
}

// The base of the test programs: each test gets a fresh, loaded example
// installation, and what it left open is closed after it. FreshFonts drops
// the fonts the menu gave around each test, for the tests that change them.
class t_exampleTests : public QObject {
  Q_OBJECT

 protected:
  enum t_fonts { KeepFonts, FreshFonts };
  explicit t_exampleTests(t_fonts fonts = KeepFonts) : m_fonts(fonts) {}

  std::unique_ptr<t_example> m_example;
  QString menu() const { return m_example->menuFile(); }

 private Q_SLOTS:
  void init() {
    m_example = std::make_unique<t_example>();
    QVERIFY(m_example->load());
    if (m_fonts == FreshFonts) g_initmenu.releaseFonts();
  }
  void cleanup() {
    closeLeftWindows();
    m_example.reset();
    if (m_fonts == FreshFonts) g_initmenu.releaseFonts();
  }

 private:
  t_fonts m_fonts;
};

inline QString fileName(const t_mainwin& w) { return w.currentFile() ? w.currentFile()->name : QString(); }

inline int panelIndex(const t_mainwin& w) {
  return w.currentFile() && w.currentFile()->currentPanel() ? w.currentFile()->currentPanel()->index
                                                            : 0;
}

// The value of a one-line keyword of a menu file, without its quotes.
inline QByteArray menuValue(const QString& path, const QByteArray& key) {
  const QByteArray prefix = key + " 1  \"";
  for (const QByteArray& line : readBytes(path).split('\n')) {
    if (line.startsWith(prefix)) return line.mid(prefix.size()).chopped(1);
  }
  return QByteArray();
}

// The help windows on the screen.
inline QList<t_textwin*> helpWindows() {
  QList<t_textwin*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* t = qobject_cast<t_textwin*>(w); t && t->browser() && t->isVisible()) found.append(t);
  }
  return found;
}

}  // namespace mainwinfixture

#endif
