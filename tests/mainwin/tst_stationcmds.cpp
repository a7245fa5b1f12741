// The station-file commands, process control file editing, the script
// input files of a process control file, campaign creation and the
// observation files, from the main window on the example installation.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuid.h"
#include "core/pcfedit.h"
#include "core/fileaccess/r_file.h"
#include "core/utils.h"
#include "mainwin/mainwin.h"
#include "mainwin/stationfiles.h"
#include "panels/canvas.h"
#include "mainwinutil.h"
#include "panels/selwin.h"
#include "panels/textwin.h"
#include "panels/uniline.h"

using namespace mainwinutil;

namespace {

// Types the name into the next file dialog and accepts it.
void pickFile(t_modalDriver& driver, const QString& file, QString* caption = nullptr) {
  // The file name and caption pointer are copied into the handler, so the caption string must
  // outlive the dialog.
  driver.then([file, caption](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) return static_cast<QDialog*>(w)->reject();
    // The caption is noted before the name is typed, because the dialog is gone after accept.
    if (caption) *caption = dialog->windowTitle();
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) return dialog->reject();
    name->setText(file);
    static_cast<QDialog*>(dialog)->accept();
  });
}

// An empty string when no file is open, so comparisons against a path fail readably.
QString fileName(const t_mainwin& w) { return w.currentFile() ? w.currentFile()->name : QString(); }

QStringList tableRows(const t_mainwin& w, const QString& key) {
  const t_keyword* k = w.currentFile() ? w.currentFile()->findKeyword(key) : nullptr;
  // A missing keyword gives the single row "<no keyword>" rather than an empty list, so it cannot
  // match an empty expectation.
  return k ? k->values : QStringList{QStringLiteral("<no keyword>")};
}

// Three scripts with dependencies, one special and one parameter. The round trip expects exactly
// these bytes back from the editor's save.
const QByteArray kWrittenPcf =
    "[SCRIPTS]\n010|PREPARE|OPT_PREP\n020|ORBITS|OPT_ORB||||010\n040|COMBINE|OPT_CMB|||S|020\n"
    "[SPECIALS]\n040|||SKIP\n[PARAMETERS]\n020|||ORBIT_DAYS|3\n";

}  // namespace

// Each test function gets its own example installation through init and cleanup.
class tst_stationcmds : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void init();
  void cleanup();

  void stationTable_data();
  void stationTable();
  void stationFileRoundTrip_data();
  void stationFileRoundTrip();
  void newStationFileAndSkeleton_data();
  void newStationFileAndSkeleton();
  void stationFileFilter_data();
  void stationFileFilter();
  void unconvertedStationFileIsNotOpened_data();
  void unconvertedStationFileIsNotOpened();
  void stationFileKeywordWithAPath();
  void noToTheSaveQuestionShowsNoFile_data();
  void noToTheSaveQuestionShowsNoFile();

  void missingPanelFileOffersTheMaster_data();
  void missingPanelFileOffersTheMaster();
  void pcfRoundTrip();
  void pcfExampleSavedUnchanged();
  void pcfProgramRows_data();
  void pcfProgramRows();
  void pcfInputFilesAreQueued();

  void campaignFromTheMainWindow();
  void campaignRefusals();

  void observationFiles_data();
  void observationFiles();

 private:
  // A file in the campaign's STA directory.
  QString sta(const QString& name) const { return m_example->campaign + "/STA/" + name; }
  std::unique_ptr<t_example> m_example;
};

void tst_stationcmds::init() {
  // A fresh installation for every test function, so a file changed by one test is not seen by the
  // next.
  m_example = std::make_unique<t_example>();
  QVERIFY(m_example->load());
  // Cleared here as well, so a code left by a failed test cannot reach this one.
  qunsetenv("MENUAUX_STANDIN_CODE");
}

void tst_stationcmds::cleanup() {
  qunsetenv("MENUAUX_STANDIN_CODE");
  // Only true top-level windows are deleted. deleteLater needs the event loop, which the next line
  // provides at once.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->parentWidget()) w->deleteLater();
  }
  // Deferred deletes run now, so the windows are gone before the example is released.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  m_example.reset();
}

// The one table of the eleven commands: the menu's keys resolve and the
// save path writes back with the action that matches the opening one.
void tst_stationcmds::stationTable_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("edit");
  QTest::addColumn<QString>("save");
  QTest::addColumn<QString>("resultKey");
  struct t_row {
    menuid::t_id id;
    const char* edit;
    const char* save;
    const char* resultKey;
  };
  // Eleven station commands, each with its edit action, save action and result keyword.
  const t_row rows[] = {{menuid::StationCoordinates, "CRD_EDIT", "CRD_SAVE", "COORDRS"},
                        {menuid::StationInformation, "STAX_EDIT", "STAX_SAVE", "STACRXRS"},
                        {menuid::AbbreviationTable, "ABB_EDIT", "ABB_SAVE", "ABBREVRS"},
                        {menuid::StationEccentricities, "ECC_EDIT", "ECC_SAVE", "ECCENRS"},
                        {menuid::StationVelocities, "VEL_EDIT", "VEL_SAVE", "VELORS"},
                        {menuid::StationSelectionList, "FIX_EDIT", "FIX_SAVE", "STALSTRS"},
                        {menuid::StationSigmas, "SIG_EDIT", "SIG_SAVE", "SIGMARS"},
                        {menuid::ClusterDefinitions, "CLU_EDIT", "CLU_SAVE", "STACLURS"},
                        {menuid::ObservationSigmaFactors, "SOS_EDIT", "SOS_SAVE", "STAWGTRS"},
                        {menuid::BaselineDefinitions, "BSL_EDIT", "BSL_SAVE", "BASLINRS"},
                        {menuid::TectonicPlates, "PLD_EDIT", "PLD_SAVE", "PLATERS"}};
  for (const t_row& r : rows)
    QTest::addRow("%d", int(r.id)) << int(r.id) << r.edit << r.save << r.resultKey;
}

void tst_stationcmds::stationTable() {
  QFETCH(int, id);
  QFETCH(QString, edit);
  QFETCH(QString, save);
  QFETCH(QString, resultKey);
  // Every row's id must be a station command.
  const t_stationFile* s = stationFileOf(id);
  QVERIFY(s);
  QCOMPARE(s->editAction(), edit);
  QCOMPARE(s->saveAction(), save);
  // The save record looked up by id must agree with the station file's own save action.
  const t_auxSave aux = auxSaveOf(id);
  QCOMPARE(aux.action, save);
  QCOMPARE(aux.resultKey, resultKey);
  // Only the coordinates command has no skeleton. Every other command takes its skeleton from a
  // coordinate file, through the coordinate extension and directory keys.
  QCOMPARE(s->skeletonExtKey(),
           id == menuid::StationCoordinates ? QString() : QStringLiteral("EXT_CRD"));
  QCOMPARE(s->skeletonDirKey(),
           id == menuid::StationCoordinates ? QString() : QStringLiteral("DIR_CRD"));
  // The example installation has every key a command reads.
  QVERIFY(g_initmenu.findKeyword(s->panelKey));
  QVERIFY(g_initmenu.findKeyword(s->dirKey));
  QVERIFY(!g_initmenu.keyValue(s->extKey).isEmpty());
  QVERIFY(fileExists(g_initmenu.inputFileName(s->panelKey)));
}

// The same rows as stationTable.
void tst_stationcmds::stationFileRoundTrip_data() { stationTable_data(); }

// Each command opens the campaign's station file of its kind as its panel
// file, and saving writes the same file back.
void tst_stationcmds::stationFileRoundTrip() {
  QFETCH(int, id);
  QFETCH(QString, edit);
  QFETCH(QString, resultKey);
  const t_stationFile* s = stationFileOf(id);
  // DEMO with the kind's extension, as the example's menu files give it.
  const QString file = sta("DEMO." + g_initmenu.keyValue(s->extKey));
  const QByteArray before = readBytes(file);
  QVERIFY(!before.isEmpty());
  // The log is set only around the command, so only this opening is logged. Its start is checked
  // further down.
  qputenv("MENUAUX_STANDIN_LOG", (m_example->root + "/menuaux.log").toLocal8Bit());

  t_mainwin w(QString(), false);
  t_modalDriver driver;
  QString caption;
  // The dialog's answer is queued before the command opens the dialog.
  pickFile(driver, file, &caption);
  w.slotMenu(id);
  qunsetenv("MENUAUX_STANDIN_LOG");
  QCOMPARE(caption, QString::fromLatin1(s->caption));
  QCOMPARE(fileName(w), g_initmenu.inputFileName(s->panelKey));
  QCOMPARE(w.currentId(), id);
  // The panel's result keyword now names the chosen station file.
  QCOMPARE(w.currentFile()->keyValue(resultKey), file);
  // The first cell of every row of the station file is in the table.
  // The abbreviation table has its own keyword, the one its check reads.
  const QStringList rows =
      tableRows(w, id == menuid::AbbreviationTable ? "LIST_OF_ABBREV" : "STATION_TABLE");
  // One table row for each line of the station file.
  QCOMPARE(rows.size(), before.count('\n'));
  // The first station is the bytes up to the first space, or to the first newline if there is no
  // space. For "ZULU 1 2 3 A\n" that gives "ZULU".
  const QByteArray firstStation = before.left(before.indexOf(' ') < 0 ? before.indexOf('\n') : before.indexOf(' '));
  QVERIFY2(rows.first().startsWith('"' + QString::fromLatin1(firstStation) + '"'), qPrintable(rows.first()));
  QVERIFY(readBytes(m_example->root + "/menuaux.log").startsWith("ARGV 1"));
  QVERIFY(driver.boxes.isEmpty());

  // The file is removed, so the comparison after the save proves the save wrote it again.
  QFile::remove(file);
  QCOMPARE(w.slotSavePanels(), 1);
  QCOMPARE(readBytes(file), before);
  Q_UNUSED(edit);
}

void tst_stationcmds::newStationFileAndSkeleton_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<bool>("skeletonAsked");
  QTest::newRow("coordinates: no skeleton") << int(menuid::StationCoordinates) << false;
  QTest::newRow("station information") << int(menuid::StationInformation) << true;
  QTest::newRow("plates") << int(menuid::TectonicPlates) << true;
}

// A file that does not exist yet: every command but the coordinates asks
// for a coordinate file whose stations start the table.
void tst_stationcmds::newStationFileAndSkeleton() {
  QFETCH(int, id);
  QFETCH(bool, skeletonAsked);
  const t_stationFile* s = stationFileOf(id);
  // A name that does not exist in the campaign.
  const QString file = sta("NEW." + g_initmenu.keyValue(s->extKey));
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  pickFile(driver, file);
  QString skeletonCaption;
  // Handlers are used in order: the first answers the station file dialog, the second the skeleton
  // dialog.
  if (skeletonAsked) pickFile(driver, sta("DEMO.CRD"), &skeletonCaption);
  w.slotMenu(id);
  // Every queued handler was used, so the skeleton dialog was shown where it was expected.
  QCOMPARE(driver.pending(), 0);
  QCOMPARE(fileName(w), g_initmenu.inputFileName(s->panelKey));
  QCOMPARE(w.currentFile()->keyValue(QString::fromLatin1(s->resultKey)), file);
  if (skeletonAsked) {
    QCOMPARE(skeletonCaption, QStringLiteral("Select Skeleton Coordinate File"));
    // The stations of the campaign's DEMO.CRD, in order.
    QCOMPARE(tableRows(w, "STATION_TABLE"), (QStringList{"\"ALPHA\"", "\"BRAVO\"", "\"CHARLIE\""}));
  }
  // Opening a new file does not create it on disk.
  QVERIFY(!QFile::exists(file));
}

void tst_stationcmds::stationFileFilter_data() {
  QTest::addColumn<QString>("extension");
  QTest::addColumn<QStringList>("filters");
  // An empty extension leaves only the catch-all filter.
  QTest::newRow("extension") << "PLD" << QStringList{"*.PLD", "*.*"};
  QTest::newRow("none") << "" << QStringList{"*.*"};
}

// The file dialog starts in the campaign's directory of the kind.
void tst_stationcmds::stationFileFilter() {
  QFETCH(QString, extension);
  QFETCH(QStringList, filters);
  // The changed menu file is loaded again, so the command sees the new extension.
  QVERIFY(m_example->setValue("MENU_EXT.INP", "EXT_PLD", extension));
  QVERIFY(m_example->load());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  QStringList shown;
  QString directory;
  // The handler notes what it sees and always rejects, even a dialog of another kind.
  driver.then([&](QWidget* top) {
    if (auto* dialog = qobject_cast<QFileDialog*>(top)) {
      shown = dialog->nameFilters();
      directory = dialog->directory().absolutePath();
    }
    static_cast<QDialog*>(top)->reject();
  });
  w.slotMenu(menuid::TectonicPlates);
  QCOMPARE(shown, filters);
  QCOMPARE(directory, m_example->campaign + "/STA");
  QVERIFY(!w.currentFile());
}

void tst_stationcmds::unconvertedStationFileIsNotOpened_data() {
  QTest::addColumn<QString>("code");
  QTest::addColumn<QStringList>("boxes");
  QTest::newRow("failed") << "2" << QStringList{};
  // Success said, nothing done: the panel file still names the earlier file.
  QTest::newRow("success without conversion") << "0" << QStringList{};
}

// Whatever the program answered, a panel file that does not name the
// chosen file is not opened, so no save can write into another file.
void tst_stationcmds::unconvertedStationFileIsNotOpened() {
  QFETCH(QString, code);
  const QString panel = g_initmenu.inputFileName("EDITCRD_INP");
  {
    t_mainwin w(QString(), false);
    t_modalDriver driver;
    pickFile(driver, sta("DEMO.CRD"));
    w.slotMenu(menuid::StationCoordinates);
    QCOMPARE(fileName(w), panel);
  }
  // DEMO.CRD as it stands before the second attempt. It must not be written through the panel file
  // that still names it.
  const QByteArray other = readBytes(sta("DEMO.CRD"));
  // A one-station file to choose instead.
  QVERIFY(writeBytes(sta("OTHER.CRD"), "ZULU 1 2 3 A\n"));
  qputenv("MENUAUX_STANDIN_CODE", code.toLatin1());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  pickFile(driver, sta("OTHER.CRD"));
  w.slotMenu(menuid::StationCoordinates);
  qunsetenv("MENUAUX_STANDIN_CODE");
  QVERIFY(!w.currentFile());
  // The refusal is reported in a box.
  QVERIFY(!driver.boxes.isEmpty());
  QCOMPARE(readBytes(sta("DEMO.CRD")), other);
}

// A panel file whose keyword for the station file has a path item keeps
// only the file name in its values once read; the file converted into it
// is still the chosen one, so it opens, and its save writes that file.
void tst_stationcmds::stationFileKeywordWithAPath() {
  const QString panel = g_initmenu.inputFileName("EDITCRD_INP");
  QByteArray text = readBytes(panel);
  const QByteArray plain = "COORDRS 1  \"\"\n  ## widget = lineedit\n";
  // Checked first, so the replace below really changes the panel file.
  QVERIFY(text.contains(plain));
  text.replace(plain, "COORDRS 1  \"\"\n  ## widget = lineedit; path = DIR_CRD\n");
  QVERIFY(writeBytes(panel, text));
  const QString file = sta("DEMO.CRD");
  const QByteArray before = readBytes(file);

  t_mainwin w(QString(), false);
  t_modalDriver driver;
  pickFile(driver, file);
  w.slotMenu(menuid::StationCoordinates);
  // Neither opening nor saving raises a box.
  QCOMPARE(driver.texts(), QStringList());
  QCOMPARE(fileName(w), panel);
  QCOMPARE(tableRows(w, "STATION_TABLE").size(), before.count('\n'));

  QFile::remove(file);
  QCOMPARE(w.slotSavePanels(), 1);
  QCOMPARE(driver.texts(), QStringList());
  QCOMPARE(readBytes(file), before);
}

// A panel file that is missing: the master copy is offered, and only
// taken (and converted into) when the user says yes.
void tst_stationcmds::noToTheSaveQuestionShowsNoFile_data() {
  QTest::addColumn<bool>("picked");
  QTest::addColumn<QString>("code");
  // Either the station file dialog is cancelled, or a file is picked and the conversion fails.
  QTest::newRow("file dialog cancelled") << false << "0";
  QTest::newRow("conversion failed") << true << "2";
}

// "No" drops the file being edited; a command that then stops before it
// opens its own leaves an empty form, and the window says so: no file in
// the status line, nothing to move to, save or run.
void tst_stationcmds::noToTheSaveQuestionShowsNoFile() {
  QFETCH(bool, picked);
  QFETCH(QString, code);
  const t_stationFile* s = stationFileOf(menuid::StationVelocities);
  QVERIFY(s);
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  // A file is opened first, so the next command asks whether to save it.
  w.slotMenu(kSurvey);
  QCOMPARE(w.currentId(), kSurvey);
  const QString survey = fileName(w);
  QVERIFY2(w.statusBar()->currentMessage().contains("File: "), qPrintable(w.statusBar()->currentMessage()));
  QVERIFY(w.actionNext()->isEnabled());
  QVERIFY(w.actionSave()->isEnabled());
  QVERIFY(w.actionRun()->isEnabled());

  // "No" answers the save question. The next handler then answers the station file dialog.
  answer(driver, QMessageBox::No);
  if (picked) {
    pickFile(driver, sta("DEMO." + g_initmenu.keyValue(s->extKey)));
  } else {
    driver.then([](QWidget* top) { static_cast<QDialog*>(top)->reject(); });
  }
  qputenv("MENUAUX_STANDIN_CODE", code.toLatin1());
  w.slotMenu(menuid::StationVelocities);
  qunsetenv("MENUAUX_STANDIN_CODE");
  // Both queued handlers were used, so the question and the file dialog were both shown.
  QCOMPARE(driver.pending(), 0);
  QVERIFY(!w.currentFile());
  const QString status = w.statusBar()->currentMessage();
  QVERIFY2(!status.contains("File: ") && !status.contains(QFileInfo(survey).fileName()),
           qPrintable(status));
  // With no file open, each of these actions is off.
  for (QAction* a : {w.actionTop(), w.actionPrev(), w.actionNext(), w.actionCancel(),
                     w.actionSaveAs(), w.actionSave(), w.actionRun()})
    QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
  QVERIFY(w.canvas()->fields().isEmpty());
}

void tst_stationcmds::missingPanelFileOffersTheMaster_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("panelKey");
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("yes");
  // Both answers to the question, for both commands.
  for (bool yes : {true, false}) {
    const char* answer = yes ? "yes" : "no";
    QTest::addRow("coordinates, %s", answer) << int(menuid::StationCoordinates) << "EDITCRD_INP"
                                             << "STA/DEMO.CRD" << yes;
    QTest::addRow("process control file, %s", answer) << int(menuid::PcfEdit) << "EDITPCF_INP"
                                                      << "PCF" << yes;
  }
}

void tst_stationcmds::missingPanelFileOffersTheMaster() {
  QFETCH(int, id);
  QFETCH(QString, panelKey);
  QFETCH(QString, file);
  QFETCH(bool, yes);
  const QString panel = g_initmenu.inputFileName(panelKey);
  QVERIFY(QFile::remove(panel));
  // The process control file comes from the example's user PCF directory, the station file from
  // the campaign.
  const QString chosen = file == "PCF" ? m_example->example + "/GPSUSER/PCF/DEMO.PCF"
                                       : m_example->campaign + '/' + file;
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  pickFile(driver, chosen);
  // The file dialog is answered first, the question about the missing panel file second.
  answer(driver, yes ? QMessageBox::Yes : QMessageBox::No);
  w.slotMenu(id);
  // The master copy is the example panel of the same file name in the source tree.
  const QString master = QStringLiteral(MENU_SOURCE_DIR "/examples/GPSUSER/PAN/") + QFileInfo(panel).fileName();
  QCOMPARE(driver.texts(), QStringList{"File " + panel + " does not exist,\nDo you wish to use " + master + " ?"});
  QCOMPARE(driver.boxes.value(0).title, QStringLiteral("Question"));
  // "Yes" copies the master into place. "No" leaves the panel file missing, and nothing is opened.
  QCOMPARE(QFile::exists(panel), yes);
  QCOMPARE(fileName(w), yes ? panel : QString());
}

// Process control files.

void tst_stationcmds::pcfRoundTrip() {
  const QString pcf = m_example->example + "/GPSUSER/PCF/WRITTEN.PCF";
  QVERIFY(writeBytes(pcf, kWrittenPcf));
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  QString caption;
  pickFile(driver, pcf, &caption);
  w.slotMenu(menuid::PcfEdit);
  QCOMPARE(caption, QStringLiteral("Process Control File"));
  QCOMPARE(fileName(w), g_initmenu.inputFileName("EDITPCF_INP"));
  // One table row for each script line of the written file.
  QCOMPARE(tableRows(w, "LIST_OF_SCRIPTS").size(), 3);
  QVERIFY(QFile::remove(pcf));
  QCOMPARE(w.slotSavePanels(), 1);
  QCOMPARE(readBytes(pcf), kWrittenPcf);

  // A cancelled choice opens nothing and keeps the command in force.
  w.slotMenu(kSurvey);
  QCOMPARE(w.currentId(), kSurvey);
  w.slotMenu(menuid::PcfInputFiles);
  // The input files command opens nothing here, so the survey stays the current command.
  QCOMPARE(w.currentId(), kSurvey);
}

void tst_stationcmds::pcfProgramRows_data() {
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QStringList>("texts");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QStringList>("missing");
  // Script TWO runs three programs. Each becomes one row: the script number right-aligned, the
  // script, the options directory and the program's name with ".INP". The commented-out line is
  // not counted.
  QTest::newRow("three programs of one script")
      << QStringList{"\"10\" \"TWO\" \"OPT_A\" \"\" \"\" \"\""}
      << QStringList{"  10 TWO        OPT_A      ORBLIST.INP", "  10 TWO        OPT_A      SURVEY.INP",
                     "  10 TWO        OPT_A      DAYSUM.INP"}
      << QStringList{"OPT_A/ORBLIST.INP", "OPT_A/SURVEY.INP", "OPT_A/DAYSUM.INP"} << QStringList{};
  // An empty options directory gives a blank field and a file with an empty directory part. A
  // number wider than the field pushes the rest of the row along.
  QTest::newRow("blank options directory, long names")
      << QStringList{"\"1000000\" \"ONE\" \"\"", "\"20\" \"ONE\" \"A_VERY_LONG_DIR\""}
      << QStringList{"1000000 ONE                   SURVEY.INP", "  20 ONE        A_VERY_LONG_DIR SURVEY.INP"}
      << QStringList{"/SURVEY.INP", "A_VERY_LONG_DIR/SURVEY.INP"} << QStringList{};
  // Rows with too few fields or an empty script give nothing. A script that is not found is
  // listed, each with a newline.
  QTest::newRow("short, blank and missing scripts")
      << QStringList{"\"10\"", "", "\"20\" \"\" \"OPT\"", "\"30\" \"NOSUCH\" \"OPT\"", "\"40\" \"GONE\" \"OPT\"",
                     "\"50\" \"ONE\""}
      << QStringList{"  50 ONE                   SURVEY.INP"} << QStringList{"/SURVEY.INP"}
      << QStringList{"NOSUCH\n", "GONE\n"};
}

// The rows offered for a process control file, and the file each stands
// for, kept apart from the text shown.
void tst_stationcmds::pcfProgramRows() {
  QFETCH(QStringList, rows);
  QFETCH(QStringList, texts);
  QFETCH(QStringList, files);
  QFETCH(QStringList, missing);
  const QString scripts = m_example->root + "/SCRIPTS";
  // ONE runs SURVEY. TWO has four program lines, one of them commented out.
  QVERIFY(writeBytes(scripts + "/ONE", "PGMNAM = \"SURVEY\"\nRUN_PGMS\n"));
  QVERIFY(writeBytes(scripts + "/TWO", "PGMNAM = \"ORBLIST\"; RUN_PGMS\n# PGMNAM = \"NOT\"; RUN_PGMS\n"
                                        "PGMNAM = \"SURVEY\"\nRUN_PGMS\nPGMNAM = \"DAYSUM\" RUN_PGMS\n"));
  // The script path ends in a slash, so script names are appended to it directly.
  QVERIFY(m_example->setValue("MENU_EXT.INP", "PTH_SCRIPT", scripts + "/"));
  QVERIFY(m_example->load());
  // pcfPrograms is static and reads only the keyword and the loaded menu, so no window is needed.
  t_keyword k("LIST_OF_SCRIPTS");
  k.values = rows;
  QStringList gotMissing;
  const QList<t_mainwin::t_pcfProgram> got = t_mainwin::pcfPrograms(k, &gotMissing);
  QStringList gotTexts;
  QStringList gotFiles;
  for (const auto& p : got) {
    gotTexts.append(p.text);
    gotFiles.append(p.optDir + '/' + p.inputFile);
  }
  QCOMPARE(gotTexts, texts);
  QCOMPARE(gotFiles, files);
  QCOMPARE(gotMissing, missing);
}

// The example's file with its leading comments comes back byte for byte.
void tst_stationcmds::pcfExampleSavedUnchanged() {
  const QString pcf = m_example->example + "/GPSUSER/PCF/DEMO.PCF";
  const QByteArray before = readBytes(pcf);
  // The file starts with comment lines, which the save must keep.
  QVERIFY(before.startsWith("! "));
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  pickFile(driver, pcf);
  w.slotMenu(menuid::PcfEdit);
  QCOMPARE(fileName(w), g_initmenu.inputFileName("EDITPCF_INP"));
  QVERIFY(QFile::remove(pcf));
  QCOMPARE(w.slotSavePanels(), 1);
  QCOMPARE(readBytes(pcf), before);
  // On failure, the message is every box's text.
  QVERIFY2(driver.boxes.isEmpty(), qPrintable(driver.texts().join('|')));
}

// The selection of "Edit PCF program input files" queues the chosen rows'
// files, with blank fields where they are, and copies the menu files into
// the options directory where they are missing.
void tst_stationcmds::pcfInputFilesAreQueued() {
  const QString scripts = m_example->root + "/SCRIPTS";
  QVERIFY(writeBytes(scripts + "/ONE", "PGMNAM = \"SURVEY\"\nRUN_PGMS\nPGMNAM = \"ORBLIST\"\nRUN_PGMS\n"));
  QVERIFY(m_example->setValue("MENU_EXT.INP", "PTH_SCRIPT", scripts + "/"));
  QVERIFY(m_example->load());
  const QString opt = m_example->pan;
  const QString pcf = m_example->example + "/GPSUSER/PCF/PICK.PCF";
  // Script ONE twice, the second time without an options directory, and one script that does not
  // exist.
  QVERIFY(writeBytes(pcf, "[SCRIPTS]\n010|ONE|OPT_PREP\n020|ONE\n030|MISSING|OPT_ORB\n"));
  // SURVEY.INP is already in OPT_PREP, MENU.INP is absent there and MENU_EXT.INP is the test's
  // own. The checks at the end test all three.
  QVERIFY(QFile::copy(m_example->inPan("SURVEY.INP"), opt + "/OPT_PREP/SURVEY.INP"));
  QVERIFY(!QFile::exists(opt + "/OPT_PREP/MENU.INP"));
  QVERIFY(writeBytes(opt + "/OPT_PREP/MENU_EXT.INP", "mine\n"));

  t_mainwin w(QString(), false);
  t_modalDriver driver;
  pickFile(driver, pcf);
  // "Ok" answers the box listing the missing script.
  answer(driver, QMessageBox::Ok);
  QStringList shown;
  QString title;
  driver.then([&](QWidget* top) {
    auto* dialog = qobject_cast<t_seldial*>(top);
    if (!dialog) return static_cast<QDialog*>(top)->reject();
    title = dialog->windowTitle();
    for (int i = 0; i < dialog->list()->count(); ++i) shown.append(dialog->list()->item(i)->text());
    // Rows 0 and 2 are both SURVEY.INP: once in OPT_PREP and once with a blank directory, which
    // gives the double slash in the queue.
    dialog->list()->item(0)->setSelected(true);
    dialog->list()->item(2)->setSelected(true);
    // A picture of the selection for a person to look at (under Xvfb).
    const QString picture = qEnvironmentVariable("MENU_SCREENSHOT");
    if (!picture.isEmpty()) dialog->grab().save(picture);
    dialog->accept();
  });
  w.slotMenu(menuid::PcfInputFiles);
  QCOMPARE(driver.texts().value(0), QStringLiteral("Scripts Not found:\nMISSING\n"));
  QCOMPARE(title, QStringLiteral("LIST_OF_SCRIPTS"));
  QCOMPARE(shown, (QStringList{" 010 ONE        OPT_PREP   SURVEY.INP", " 010 ONE        OPT_PREP   ORBLIST.INP",
                               " 020 ONE                   SURVEY.INP", " 020 ONE                   ORBLIST.INP"}));
  QStringList queued;
  for (const QString& q : w.queue()) queued.append(expandSystemVariables(q));
  QCOMPARE(queued, (QStringList{opt + "/OPT_PREP/SURVEY.INP", opt + "//SURVEY.INP"}));
  QCOMPARE(w.currentId(), menuid::PcfInputFiles);
  // The first queued file is the one opened.
  QCOMPARE(expandSystemVariables(fileName(w)), opt + "/OPT_PREP/SURVEY.INP");
  // Missing menu files come into the options directory; present ones stay.
  QCOMPARE(readBytes(opt + "/OPT_PREP/MENU.INP"), readBytes(m_example->menuFile()));
  QCOMPARE(readBytes(opt + "/OPT_PREP/MENU_EXT.INP"), QByteArray("mine\n"));
}

// Campaign creation.

void tst_stationcmds::campaignFromTheMainWindow() {
  const QString camp = m_example->root + "/CAMPAIGN/NEWONE";
  // The active campaign names a directory that does not exist yet.
  QVERIFY(m_example->setValue("MENU.INP", "ACTIVE_CAMPAIGN", camp));
  QVERIFY(m_example->load());
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  w.slotMenu(menuid::NewCampaign);
  QCOMPARE(fileName(w), m_example->inPan("NEWCAMP.INP"));
  w.slotRun();
  for (const char* d : {"OBS", "STA", "OUT", "PRT", "LOG"}) QVERIFY2(QDir(camp + '/' + d).exists(), d);
  // The new campaign's session table is a copy of the example campaign's.
  QCOMPARE(readBytes(camp + "/STA/SESSIONS.SES"), readBytes(m_example->campaign + "/STA/SESSIONS.SES"));
  QVERIFY(driver.boxes.isEmpty());
  // The campaign joins the list, once; the others stay.
  auto campaigns = [this] {
    QStringList names;
    if (!m_example->load()) return names;
    if (const t_keyword* list = g_initmenu.findKeyword("CAMPAIGN")) {
      for (QString v : list->values) names.append(expandSystemVariables(v.remove('"').trimmed()));
    }
    return names;
  };
  const QStringList expected{m_example->root + "/CAMPAIGN/DEMO", m_example->root + "/CAMPAIGN/TRIAL", camp};
  QCOMPARE(campaigns(), expected);
  // Creating the same campaign again does not add it a second time.
  w.slotMenu(menuid::NewCampaign);
  w.slotRun();
  QCOMPARE(campaigns(), expected);
}

// No campaign directory creates nothing at the root; a bare pattern is
// read in the current directory.
void tst_stationcmds::campaignRefusals() {
  const QString input = m_example->root + "/CAMP.INP";
  // One subdirectory to create, and a bare file pattern to copy into it.
  QVERIFY(writeBytes(input, "LIST_SUBDIRS 1  \"STA\"\n\nLIST_FILES 1  \"*.SRC\" \"STA\"\n"));
  g_initmenu.activeCampaign.clear();
  t_modalDriver driver;
  // An empty campaign directory is refused with 1 and a message. The root "/" is refused too.
  QCOMPARE(newCamp(input, QString()), 1);
  QCOMPARE(driver.texts(), QStringList{"newCamp: no campaign directory"});
  QCOMPARE(newCamp(input, "/"), 1);

  const QString work = m_example->root + "/WORK";
  QVERIFY(writeBytes(work + "/HERE.SRC", "here\n"));
  const QString before = QDir::currentPath();
  // The working directory is changed so the bare pattern finds HERE.SRC there, and it is restored
  // before any check can fail.
  QVERIFY(QDir::setCurrent(work));
  driver.boxes.clear();
  newCamp(input, m_example->root + "/CAMPAIGN/BARE");
  QDir::setCurrent(before);
  QCOMPARE(driver.texts(), QStringList{});
  QCOMPARE(readBytes(m_example->root + "/CAMPAIGN/BARE/STA/HERE.SRC"), QByteArray("here\n"));
}

// Observation files.

void tst_stationcmds::observationFiles_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<bool>("readOnly");
  QTest::newRow("header, edited") << int(menuid::ObservationHeader) << false;
  QTest::newRow("observations, viewed") << int(menuid::ObservationData) << true;
}

void tst_stationcmds::observationFiles() {
  QFETCH(int, id);
  QFETCH(bool, readOnly);
  // The example's observation file must exist.
  const QString file = m_example->campaign + "/OBS/ALPHA0010.PSH";
  QVERIFY(QFile::exists(file));
  t_mainwin w(QString(), false);
  t_modalDriver driver;
  QString filter;
  driver.then([&](QWidget* top) {
    auto* dialog = qobject_cast<QFileDialog*>(top);
    if (!dialog) return static_cast<QDialog*>(top)->reject();
    // The filters are joined, so one string comparison checks both their order and their number.
    filter = dialog->nameFilters().join(";;");
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(file);
    static_cast<QDialog*>(dialog)->accept();
  });
  bool seen = false;
  // Starts as the opposite of the expected value, so a viewer that never shows fails the
  // comparison.
  bool shownReadOnly = !readOnly;
  QString text;
  driver.then([&](QWidget* top) {
    if (auto* t = qobject_cast<t_textwin*>(top)) {
      seen = true;
      shownReadOnly = t->editor() && t->editor()->isReadOnly();
      if (t->editor()) text = t->editor()->toPlainText();
      t->closeButton()->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(top)) {
      dialog->reject();
    }
  });
  w.slotMenu(kSurvey);
  w.slotMenu(id);
  QVERIFY(seen);
  QCOMPARE(shownReadOnly, readOnly);
  QCOMPARE(filter, QStringLiteral("*.PSH;;*.CSH;;*.PZH;;*.CZH;;*.*"));
  // The bytes, through the ASCII copy.
  QVERIFY2(text.contains("4f 42 53 48"), qPrintable(text));
  // An observation file comes with its data file.
  QCOMPARE(text.contains("# BINARY_FILE_2 "), id == menuid::ObservationData);
  // Viewing an observation file does not replace the survey as the current command.
  QCOMPARE(w.currentId(), kSurvey);
}

QTEST_MAIN(tst_stationcmds)
#include "tst_stationcmds.moc"
