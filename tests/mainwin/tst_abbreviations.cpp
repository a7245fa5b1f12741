// The check of the station abbreviation table on the example's own panel
// file: the table the auxiliary program fills is the one the check reads,
// so a duplicate or misshapen abbreviation is found before it is saved.

#include <QApplication>
#include <QMessageBox>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuid.h"
#include "mainwin/mainwin.h"
#include "mainwinutil.h"
#include "panels/canvas.h"
#include "panels/uniline.h"

using namespace mainwinutil;

class tst_abbreviations : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void init();
  void cleanup();
  void checkOfTheExampleTable_data();
  void checkOfTheExampleTable();

 private:
  QString abb() const { return m_example->campaign + "/STA/DEMO.ABB"; }
  std::unique_ptr<t_example> m_example;
};

void tst_abbreviations::init() {
  m_example = std::make_unique<t_example>();
  QVERIFY(m_example->load());
}

void tst_abbreviations::cleanup() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->parentWidget()) w->deleteLater();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  m_example.reset();
  g_initmenu.releaseFonts();
}

void tst_abbreviations::checkOfTheExampleTable_data() {
  // The example's table: ALPHA ALPH AL, BRAVO BRAV BR, CHARLIE CHAR CH.
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("column");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("found");
  QTest::newRow("as it stands") << -1 << 0 << "" << "";
  QTest::newRow("a 4-character abbreviation twice")
      << 1 << 1 << "ALPH" << "Same Abbreviation 'ALPH' of Stations 'ALPHA' and 'BRAVO'\n";
  QTest::newRow("a 2-character abbreviation twice")
      << 2 << 2 << "BR" << "Same Abbreviation 'BR' of Stations 'BRAVO' and 'CHARLIE'\n";
  QTest::newRow("a 4-character abbreviation of three")
      << 0 << 1 << "ALP" << "Wrong 4-ch Abbreviation 'ALP' of Station 'ALPHA'\n";
}

void tst_abbreviations::checkOfTheExampleTable() {
  QFETCH(int, row);
  QFETCH(int, column);
  QFETCH(QString, typed);
  QFETCH(QString, found);
  const QByteArray before = readBytes(abb());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  pickFiles(driver, {abb()});
  w.slotMenu(menuid::AbbreviationTable);
  QVERIFY(w.currentFile());
  QVERIFY(w.currentFile()->findKeyword("LIST_OF_ABBREV"));
  auto* table = widgetOf<t_uniline>(w.canvas(), "LIST_OF_ABBREV");
  QVERIFY(table);
  QCOMPARE(table->rowCount() >= 3, true);
  if (row >= 0) table->item(row, column)->setText(typed);

  // Saving checks the panel; the box's Back keeps the file as it was.
  const int saved = w.slotSavePanels();

  if (found.isEmpty()) {
    QCOMPARE(saved, 1);
    QVERIFY2(driver.boxes.isEmpty(), qPrintable(driver.texts().join('|')));
    QCOMPARE(readBytes(abb()), before);
    return;
  }
  QTRY_COMPARE(driver.boxes.size(), 1);
  QCOMPARE(driver.boxes.first().title, QStringLiteral("Check Panel"));
  QCOMPARE(driver.boxes.first().text, found);
  QVERIFY(saved != 1);
  QCOMPARE(readBytes(abb()), before);
}

QTEST_MAIN(tst_abbreviations)
#include "tst_abbreviations.moc"
