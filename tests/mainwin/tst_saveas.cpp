// Save As of the main window on the example installation, with the names
// it proposes.

#include <QApplication>
#include <QColorDialog>
#include <QDir>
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

namespace {

// Types a name into the next file dialog and accepts it, after noting what
// the dialog offered.
void saveUnder(t_modalDriver& driver, const QString& name, QString* offered = nullptr,
               QStringList* filters = nullptr) {
  // The handler runs on the next modal widget the driver sees. It captures by value, so the
  // pointers are copied and what they point to must outlive the dialog.
  driver.then([=](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    // Any modal widget that is not a file dialog is rejected, so an unexpected box cannot block
    // the test.
    if (!dialog) return static_cast<QDialog*>(w)->reject();
    if (offered) {
      // value(0) gives an empty string when nothing is selected, so an empty offer compares as
      // empty instead of failing on an index.
      const QStringList selected = dialog->selectedFiles();
      *offered = selected.value(0);
    }
    if (filters) *filters = dialog->nameFilters();
    // An empty name cancels the dialog after the offer and filters have been noted. That is how a
    // test reads the proposal without saving.
    if (name.isEmpty()) return dialog->reject();
    // The name is typed through the dialog's own line edit of that object name. If the dialog has
    // no such child, it is rejected, and a later comparison fails instead of the test hanging.
    auto* line = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!line) return dialog->reject();
    line->setText(name);
    static_cast<QDialog*>(dialog)->accept();
  });
}

}  // namespace

// The shared example installation comes from the base class, built here with FreshFonts.
class tst_saveas : public t_exampleTests {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 public:
  tst_saveas() : t_exampleTests(FreshFonts) {}

 private Q_SLOTS:
  void saveAsProposal_data();
  void saveAsProposal();
  void saveAsWritesTheChosenName_data();
  void saveAsWritesTheChosenName();
  void saveAsCancelledKeepsTheFile();
  void saveAsOfTheSessionTable();
};

// Save As.

void tst_saveas::saveAsProposal_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("filter");
  // These rows expect the opened file's own name, which saveAsProposal reports as its full path in
  // the panel directory.
  const QString own = "STATIONS.INP";
  const struct {
    menuid::t_id id;
    const char* key;
    const char* ext;
  } stations[] = {{menuid::StationCoordinates, "COORDRS", "CRD"},
                  {menuid::StationInformation, "STACRXRS", "STA"},
                  {menuid::AbbreviationTable, "ABBREVRS", "ABB"},
                  {menuid::StationEccentricities, "ECCENRS", "ECC"},
                  {menuid::StationVelocities, "VELORS", "VEL"},
                  {menuid::StationSelectionList, "STALSTRS", "FIX"},
                  {menuid::StationSigmas, "SIGMARS", "SIG"},
                  {menuid::ClusterDefinitions, "STACLURS", "CLU"},
                  {menuid::ObservationSigmaFactors, "STAWGTRS", "SOS"},
                  {menuid::BaselineDefinitions, "BASLINRS", "BSL"},
                  {menuid::TectonicPlates, "PLATERS", "PLD"},
                  {menuid::PcfEdit, "PCFFILRS", "PCF"}};
  // Each station command expects its result keyword's value and a filter of its extension then
  // everything. For example, COORDRS gives "RESULT_COORDRS" and "*.CRD;;*.*".
  for (const auto& s : stations) {
    QTest::addRow("%d: the value of %s", int(s.id), s.key)
        << int(s.id) << QString("RESULT_%1").arg(s.key) << QString("*.%1;;*.*").arg(s.ext);
  }
  QTest::newRow("111: a process control file by its own name")
      << int(menuid::PcfFiles) << own << "*.PCF;;*.*";
  QTest::newRow("112: the CPU file by its own name")
      << int(menuid::CpuFileEdit) << own << "*.INP;;*.*";
  QTest::newRow("115: a single input file") << int(menuid::SingleInputFile) << own << "*.INP;;*.*";
  QTest::newRow("a program's input file") << kSurvey << own << "*.INP;;*.*";
  QTest::newRow("the session table") << int(menuid::SessionTable) << own << "*.INP;;*.*";
}

void tst_saveas::saveAsProposal() {
  QFETCH(int, id);
  QFETCH(QString, name);
  QFETCH(QString, filter);
  QByteArray text;
  // Every result keyword is written with the value "RESULT_<key>" and a line edit widget, so the
  // proposal for each station command can be read back from this one file.
  for (const char* key : {"COORDRS", "STACRXRS", "ABBREVRS", "ECCENRS", "VELORS", "STALSTRS",
                          "SIGMARS", "STACLURS", "STAWGTRS", "BASLINRS", "PLATERS", "PCFFILRS"})
    text += QByteArray(key) + " 1  \"RESULT_" + key + "\"\n  ## widget = lineedit\n\n";
  // A panel section that refers to COORDRS, so the file has a form to show.
  text += "# BEGIN_PANEL ####\n# Name > %%%%%%%% < # COORDRS\n# END_PANEL ####\n";
  QVERIFY(writeBytes(m_example->inPan("STATIONS.INP"), text));
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  QString proposed;
  QString offered;
  // With nothing open, the proposal is empty.
  w.saveAsProposal(proposed, offered);
  QVERIFY(proposed.isEmpty());
  // The answer for the file dialog is queued before the command, because the dialog is modal and
  // only the driver can accept it.
  pickFiles(driver, {"STATIONS.INP"});
  w.slotMenu(menuid::SingleInputFile);
  QVERIFY(w.currentFile());
  // Overwriting menuId makes the one opened file behave as if each row's command had opened it.
  w.currentFile()->menuId = id;
  w.saveAsProposal(proposed, offered);
  // The table holds only the bare name. The full panel path is what the window proposes.
  if (name == "STATIONS.INP") name = m_example->inPan(name);
  QCOMPARE(proposed, name);
  QCOMPARE(offered, filter);
  // The dialog offers the same, as a path of the local disk.
  QString inDialog;
  QStringList filters;
  // No name is given, so Save As is cancelled. It returns 0 and the file stays open, as the last
  // check confirms.
  saveUnder(driver, QString(), &inDialog, &filters);
  QCOMPARE(w.slotSaveAsPanels(), 0);
  QCOMPARE(filters, filter.split(";;"));
  QCOMPARE(QFileInfo(inDialog).fileName(), QFileInfo(name).fileName());
  QVERIFY(w.currentFile());
}

void tst_saveas::saveAsWritesTheChosenName_data() {
  // The dialog's names are Qt's: a directory whose name is UTF-8 is the one
  // chosen, not the file of those characters as single bytes.
  QTest::addColumn<QString>("directory");
  QTest::newRow("plain") << QString();
  QTest::newRow("UTF-8 directory") << QString::fromUtf8("/caf\xc3\xa9");
}

void tst_saveas::saveAsWritesTheChosenName() {
  QFETCH(QString, directory);
  // For the plain row, the directory is the example root itself, and mkpath succeeds on a
  // directory that already exists.
  QVERIFY(QDir().mkpath(m_example->root + directory));
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(kSurvey);
  // Read before the edit, so the last comparison proves that Save As did not also write the source
  // file.
  const QByteArray original = readBytes(m_example->inPan("SURVEY.INP"));
  auto* title = widgetOf<QLineEdit>(w.canvas(), "TITLE");
  QVERIFY(title);
  title->setText("Copied survey");
  const QString target = m_example->root + directory + "/COPY.INP";
  // The full path is typed into the name field, so the directory the dialog starts in plays no
  // part in where the copy lands.
  saveUnder(driver, target);
  // 1 means a file was written.
  QCOMPARE(w.slotSaveAsPanels(), 1);
  QVERIFY(readBytes(target).contains("Copied survey"));
  QCOMPARE(readBytes(m_example->inPan("SURVEY.INP")), original);
  // Saved means ended, as with " Save ".
  QVERIFY(!w.currentFile());
}

void tst_saveas::saveAsCancelledKeepsTheFile() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  // With no file open, Save As returns 0 without any dialog being needed.
  QCOMPARE(w.slotSaveAsPanels(), 0);
  w.slotMenu(kSurvey);
  saveUnder(driver, QString());
  QCOMPARE(w.slotSaveAsPanels(), 0);
  QCOMPARE(w.currentFile()->name, m_example->inPan("SURVEY.INP"));
  // No handler is left queued, so the cancelled dialog really was shown and answered.
  QCOMPARE(driver.pending(), 0);
}

void tst_saveas::saveAsOfTheSessionTable() {
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(menuid::SessionTable);
  const QString table = m_example->campaign + "/STA/SESSIONS.SES";
  QCOMPARE(w.currentFile()->name, table);
  const QByteArray original = readBytes(table);
  auto* rows = widgetOf<t_uniline>(w.canvas(), "LIST_OF_SESSIONS");
  QVERIFY(rows);
  // The first cell of the first session row is changed, so the copy can be told apart from the
  // original.
  rows->item(0, 0)->setText("???7");
  const QString target = m_example->campaign + "/STA/COPY.SES";
  saveUnder(driver, target);
  QCOMPARE(w.slotSaveAsPanels(), 1);
  // On failure, the message is the copy's full text.
  QVERIFY2(readBytes(target).contains("???7"), readBytes(target).constData());
  QCOMPARE(readBytes(table), original);
}

QTEST_MAIN(tst_saveas)
#include "tst_saveas.moc"
