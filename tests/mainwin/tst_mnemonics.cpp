// The menu bar's keyboard access: every title opens by its Alt letter, and
// the two titles that share one ("Con&version" and "   &VXM    ") are
// reached in turn by pressing it again while the first is open.

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "mainwin/mainwin.h"
#include "mainwinutil.h"

using namespace mainwinutil;

namespace {

QString openMenu() {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  return menu ? menu->title() : QString();
}

// Alt and the letter, where a user's keys arrive: in the open menu, or
// else in the window.
void pressAlt(QWidget* window, QChar letter) {
  QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : window;
  QTest::keyClick(target, letter.toLatin1(), Qt::AltModifier);
}

void closeMenus() {
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

}  // namespace

class tst_mnemonics : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void init();
  void cleanup();
  void eachTitleOpensByItsLetter();
  void sharedLetterReachesBothMenusInTurn();

 private:
  std::unique_ptr<t_example> m_example;
  std::unique_ptr<t_mainwin> m_window;
};

void tst_mnemonics::init() {
  m_example = std::make_unique<t_example>();
  QVERIFY(m_example->load());
  m_window = std::make_unique<t_mainwin>(QString(), false);
  m_window->show();
  QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void tst_mnemonics::cleanup() {
  closeMenus();
  m_window.reset();
  m_example.reset();
  g_initmenu.releaseFonts();
}

void tst_mnemonics::eachTitleOpensByItsLetter() {
  QStringList titles;
  for (QAction* a : m_window->menuBar()->actions())
    if (a->menu()) titles.append(a->menu()->title());
  QCOMPARE(titles.size(), 10);
  for (const QString& title : titles) {
    const qsizetype amp = title.indexOf(QLatin1Char('&'));
    QVERIFY2(amp >= 0 && amp + 1 < title.size(), qPrintable(title));
    const QChar letter = title.at(amp + 1).toLower();
    closeMenus();
    pressAlt(m_window.get(), letter);
    QTRY_VERIFY2(!openMenu().isEmpty(), qPrintable(title));
    const QString opened = openMenu();
    QCOMPARE(opened.at(opened.indexOf(QLatin1Char('&')) + 1).toLower(), letter);
  }
}

void tst_mnemonics::sharedLetterReachesBothMenusInTurn() {
  const QStringList expected = {"Con&version", "   &VXM    ", "Con&version", "   &VXM    "};
  QStringList opened;
  for (int i = 0; i < expected.size(); ++i) {
    const QString before = openMenu();
    pressAlt(m_window.get(), QLatin1Char('v'));
    QTRY_VERIFY(!openMenu().isEmpty() && openMenu() != before);
    opened.append(openMenu());
  }
  QCOMPARE(opened, expected);
  // The VXM menu that opened this way runs its items.
  closeMenus();
  pressAlt(m_window.get(), QLatin1Char('v'));
  QTRY_COMPARE(openMenu(), QStringLiteral("Con&version"));
  pressAlt(m_window.get(), QLatin1Char('v'));
  QTRY_COMPARE(openMenu(), QStringLiteral("   &VXM    "));
  auto* vxm = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QVERIFY(vxm);
  QStringList items;
  for (QAction* a : vxm->actions())
    if (!a->isSeparator()) items.append(a->text());
  QVERIFY(items.contains(QStringLiteral("&Start VXM processing")));
}

QTEST_MAIN(tst_mnemonics)
#include "tst_mnemonics.moc"
