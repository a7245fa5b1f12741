// The bulk update of input files and the change of general options run from
// the main window on the example installation: their input files open and
// run like a program's, the report lands in the output file the window
// shows, and the copy question comes without the wait cursor.

#include <QApplication>
#include <QComboBox>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuid.h"
#include "mainwin/mainwin.h"
#include "mainwinutil.h"

using namespace mainwinutil;

namespace {

QString fileName(const t_mainwin& w) { return w.currentFile() ? w.currentFile()->name : QString(); }

QString keyValueIn(const QString& file, const QString& key) {
  t_inpfile f(file, -1, true);
  const t_keyword* k = f.findKeyword(key);
  return k && !k->values.isEmpty() ? k->values.first() : QStringLiteral("<none>");
}

}  // namespace

class tst_bulkcommands : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void init();
  void cleanup();

  void updateRunsWithoutAQuestion();
  void copyQuestion_data();
  void copyQuestion();
  void waitCursorComesBackAfterTheQuestion();
  void changeOfOptions();

 private:
  QString newMaster() const { return sourceExamples() + QStringLiteral("/GPSUSER/NEW/ORBLIST.INP"); }
  std::unique_ptr<t_example> m_example;
};

void tst_bulkcommands::init() {
  m_example = std::make_unique<t_example>();
  QVERIFY(m_example->load());
}

void tst_bulkcommands::cleanup() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->parentWidget()) w->deleteLater();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  m_example.reset();
}

void tst_bulkcommands::updateRunsWithoutAQuestion() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString orblist = m_example->inPan("ORBLIST.INP");
  const QByteArray original = readBytes(orblist);

  w.slotMenu(menuid::UpdateInputFiles);
  QCOMPARE(fileName(w), m_example->inPan("UPDPAN.INP"));
  QCOMPARE(w.currentId(), menuid::UpdateInputFiles);
  w.slotRun();
  QVERIFY(driver.boxes.isEmpty());
  QVERIFY(!QApplication::overrideCursor());

  // The orbit list input file has the newer form and keeps its values.
  QCOMPARE(readBytes(m_example->inPan("ORBLIST.old")), original);
  QCOMPARE(keyValueIn(orblist, "ARCFORMAT"), QStringLiteral("TABLE"));
  QCOMPARE(keyValueIn(orblist, "EXCLUDE"), QStringLiteral("<none>"));
  QCOMPARE(keyValueIn(orblist, "ARCDAYS"), keyValueIn(m_example->inPan("ORBLIST.old"), "ARCDAYS"));
  // The report is in the output file the saved input file named.
  QVERIFY(w.actionOutput()->isEnabled());
  const QString report = expandSystemVariables(w.outputFile());
  QCOMPARE(report, m_example->root + "/OUT/UPDPAN.L00");
  QCOMPARE(QString::fromLatin1(readBytes(report)),
           "UPDATE " + orblist + " # keys =  10, new =  2, del =  1\n");
}

void tst_bulkcommands::copyQuestion_data() {
  QTest::addColumn<bool>("yes");
  QTest::newRow("yes copies") << true;
  QTest::newRow("no cancels") << false;
}

void tst_bulkcommands::copyQuestion() {
  QFETCH(bool, yes);
  QVERIFY(m_example->setValue("UPDPAN.INP", "UPDOPT", "COPY"));
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  const QString orblist = m_example->inPan("ORBLIST.INP");
  const QByteArray original = readBytes(orblist);

  w.slotMenu(menuid::UpdateInputFiles);
  bool cursorDuringQuestion = true;
  driver.then([&](QWidget* box) {
    cursorDuringQuestion = QApplication::overrideCursor() != nullptr;
    if (auto* b = qobject_cast<QMessageBox*>(box)) b->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
  });
  w.slotRun();
  QCOMPARE(driver.boxes.size(), 1);
  QCOMPARE(driver.boxes.first().title, QStringLiteral("Question"));
  QCOMPARE(driver.boxes.first().text,
           QStringLiteral("Options stored in your panels will be overwritten. Do you wish to continue ?"));
  QVERIFY(!cursorDuringQuestion);
  QVERIFY(!QApplication::overrideCursor());

  const QString report = QString::fromLatin1(readBytes(expandSystemVariables(w.outputFile())));
  if (yes) {
    QCOMPARE(report, "COPY " + orblist + "\n");
    QCOMPARE(readBytes(orblist), readBytes(newMaster()));
  } else {
    QCOMPARE(report, QStringLiteral("Run canceled on user's request"));
    QCOMPARE(readBytes(orblist), original);
  }
  QVERIFY(!QFile::exists(m_example->inPan("ORBLIST.old")));
}

void tst_bulkcommands::waitCursorComesBackAfterTheQuestion() {
  // A list file that is not there: its message comes after the question,
  // while the run goes on.
  const QString list = m_example->root + "/NONE.LST";
  QVERIFY(m_example->setValue("UPDPAN.INP", "UPDOPT", "COPY"));
  QVERIFY(m_example->setValue("UPDPAN.INP", "RADIO_UPDDIR", "0"));
  QVERIFY(m_example->setValue("UPDPAN.INP", "RADIO_UPDLST", "1"));
  QVERIFY(m_example->setValue("UPDPAN.INP", "UPDLST", list));
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(menuid::UpdateInputFiles);
  // The override cursor's shape under each box, -1 for none. A message box
  // puts its own arrow on top for its time; the shape below it is looked
  // at and the arrow put back.
  QList<int> cursors;
  auto shape = [] {
    const QCursor* c = QApplication::overrideCursor();
    return c ? int(c->shape()) : -1;
  };
  driver.then([&](QWidget* box) {
    cursors.append(shape());
    qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
  });
  driver.then([&](QWidget* box) {
    QApplication::restoreOverrideCursor();
    cursors.append(shape());
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    qobject_cast<QMessageBox*>(box)->done(0);
  });
  w.slotRun();
  QCOMPARE(driver.texts(),
           (QStringList{"Options stored in your panels will be overwritten. Do you wish to continue ?",
                        "Cannot open file " + list}));
  QCOMPARE(cursors, (QList<int>{-1, int(Qt::WaitCursor)}));
  QVERIFY(!QApplication::overrideCursor());
  QCOMPARE(QString::fromLatin1(readBytes(expandSystemVariables(w.outputFile()))),
           "FAILED " + list + ": cannot open the list file\n");
}

void tst_bulkcommands::changeOfOptions() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(menuid::ChangeGeneralOptions);
  QCOMPARE(fileName(w), m_example->inPan("CHNGEN.INP"));
  w.slotRun();
  QVERIFY(driver.boxes.isEmpty());
  QVERIFY(!QApplication::overrideCursor());

  QString expected;
  for (const char* f : {"SURVEY.INP", "ORBLIST.INP", "OBSCHECK.INP", "DAYSUM.INP"}) {
    const QString file = m_example->inPan(QLatin1String(f));
    expected += "File: " + file + " Key: ERRMRG Old:  New: 1\n";
    QCOMPARE(keyValueIn(file, "ERRMRG"), QStringLiteral("1"));
  }
  QCOMPARE(QString::fromLatin1(readBytes(expandSystemVariables(w.outputFile()))), expected);
}

QTEST_MAIN(tst_bulkcommands)
#include "tst_bulkcommands.moc"
