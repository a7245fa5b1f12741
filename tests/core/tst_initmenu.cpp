// The menu configuration: the menu files in their lookup order, key lookup
// and its messages, paths and program directories, the setters and where
// their writes land, and the fonts built from the menu keys.

#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <cerrno>

#include "core/gui/widgethooks.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "testutil.h"

using testutil::readFile;
using testutil::writeFile;

namespace {

// The process-wide configuration back in its start state, files unloaded.
void resetConfiguration() {
  // g_initmenu is one object for the whole process, so every field that a load fills in or a test
  // sets is put back here; otherwise one test's campaign, date, session or files would carry into
  // the next. The unique id counter is not reset, which uniqueIdCountsOn relies on.
  g_initmenu.clearMenuFiles();
  g_initmenu.menuFile.clear();
  g_initmenu.modeFile.clear();
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  g_initmenu.remoteMode = false;
  g_initmenu.activeCampaign.clear();
  g_initmenu.modJulDate = 0;
  g_initmenu.sessionChar.clear();
  g_initmenu.jobId.clear();
  g_initmenu.sessionIds.clear();
  g_initmenu.sessionStarts.clear();
  g_initmenu.setvarTable.clear();
  g_initmenu.releaseFonts();
}

// What the first load of the process found (only the first load takes the
// date, session, job and campaign from the files).
struct t_firstLoad {
  // Starts at -1 so that a missing first load shows as neither the success value 0 nor the failure
  // value 1 seen in the tests.
  int result = -1;
  QString campaign;
  double mjd = 0;
  QString sessionChar;
  QString jobId;
  QStringList sessionIds;
  QStringList sessionStarts;
  // The value uniqueId gave right after the first load, expected to end in "_1" because it is the
  // counter's first value in the process.
  QString firstUniqueId;
};
// Filled once by initTestCase and read by firstLoadTakesCampaignDateSessionAndJob; it has to be
// kept apart because init() resets the configuration before every test.
t_firstLoad g_first;

}  // namespace

// Each test writes its own menu files into a fresh temporary directory and loads them into the
// process-wide g_initmenu, which init and cleanup put back to its start state around every test.
class tst_initmenu : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();

  void firstLoadTakesCampaignDateSessionAndJob();
  void laterLoadsKeepCampaignDateSessionAndJob();
  void menuFilesLoadInLookupOrder();
  void firstFileHoldingAKeyWins_data();
  void firstFileHoldingAKeyWins();
  void nextFileIsNamedByTheFilesLoadedSoFar();
  void emptyFileKeysLoadNothingQuietly();
  void unreadableMenuFileFailsTheLoad_data();
  void unreadableMenuFileFailsTheLoad();
  void missingKeysAreReported_data();
  void missingKeysAreReported();
  void keyValueIsUpdatedResolvedAndTrimmed();
  void keyPathOfPathAndDirectoryKeys_data();
  void keyPathOfPathAndDirectoryKeys();
  void commandPathLooksUpSpecialPaths_data();
  void commandPathLooksUpSpecialPaths();
  void inputFileNameExpandsVariables();
  void uniqueIdCountsOn();
  void settersWriteIntoTheInpOutFiles();
  void setterWritesAreReadBackByTheNextLoad();
  void setKeyValueSticksForKeysWithWidgets_data();
  void setKeyValueSticksForKeysWithWidgets();
  void setKeyValueReportsAFailedWrite();
  void fontsComeFromTheMenuKeys();
  void fontSettersWriteTheirSixKeys();

 private:
  // Held by pointer so init can make a new directory for every test; replacing it deletes the
  // previous test's directory.
  std::unique_ptr<QTemporaryDir> m_tmp;
  QString path(const QString& name) const { return m_tmp->filePath(name); }
  // Writes a file below the temporary directory; "@T@" stands for it.
  void put(const QString& name, const QByteArray& text) {
    QByteArray t = text;
    // The directory path goes in as file-system bytes, so the paths inside the written files name
    // the same directory that path() returns.
    t.replace("@T@", QFile::encodeName(m_tmp->path()));
    writeFile(path(name), t);
  }
};

// The first load runs here, before any test, because only the first load of the process takes the
// campaign, date, session and job from the files; later loads keep what the fields already hold.
void tst_initmenu::initTestCase() {
  // The first load of the process, kept for the test that looks at it.
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QByteArray t = QFile::encodeName(dir.path());
  // The four file keys are empty, so nothing is loaded beyond this one file. SESSION_CHAR " AB "
  // is expected to become "B" and JOB_ID "1234" to become "34".
  writeFile(dir.filePath("MENU.INP"),
            "MENU_EXT_INP 1  \"\"\n\nMENU_VAR_INP 1  \"\"\n\nMENU_CMP_INP 1  \"\"\n\n"
            "MENU_PGM_INP 1  \"\"\n\n"
            "ACTIVE_CAMPAIGN 1  \"" + t + "/CAMP\"\n\n"
            "SESSION_TABLE 1  \"" + t + "/SESSIONS.SES\"\n\n"
            "MODJULDATE 1  \"60310.250000\"\n\n"
            "SESSION_CHAR 1  \" AB \"\n\n"
            "JOB_ID 1  \"1234\"\n");
  // The session table named by SESSION_TABLE: two wildcard rows, expected back as two ids with
  // empty start texts.
  writeFile(dir.filePath("SESSIONS.SES"), "LIST_OF_SESSIONS -1 2\n  ???A\n  ???B\n  ## widget = uniline\n");
  g_first.result = g_initmenu.init(dir.filePath("MENU.INP"));
  g_first.campaign = g_initmenu.activeCampaign;
  g_first.mjd = g_initmenu.modJulDate;
  g_first.sessionChar = g_initmenu.sessionChar;
  g_first.jobId = g_initmenu.jobId;
  g_first.sessionIds = g_initmenu.sessionIds;
  g_first.sessionStarts = g_initmenu.sessionStarts;
  // Taken right after the load so it holds the counter's first value.
  g_first.firstUniqueId = g_initmenu.uniqueId();
  // The directory is removed when this function returns; with its path replaced by "@T@" the
  // comparison does not depend on the temporary name.
  g_first.campaign.replace(dir.path(), QStringLiteral("@T@"));
  // Leaves the configuration unloaded, as every test expects to find it.
  resetConfiguration();
}

void tst_initmenu::init() {
  // A new directory per test keeps files of one test from being found by another.
  m_tmp = std::make_unique<QTemporaryDir>();
  QVERIFY(m_tmp->isValid());
  resetConfiguration();
}

void tst_initmenu::cleanup() { resetConfiguration(); }

void tst_initmenu::firstLoadTakesCampaignDateSessionAndJob() {
  QCOMPARE(g_first.result, 0);
  QCOMPARE(g_first.campaign, QStringLiteral("@T@/CAMP"));
  QCOMPARE(g_first.mjd, 60310.25);
  QCOMPARE(g_first.sessionChar, QStringLiteral("B"));  // last of the trimmed value
  QCOMPARE(g_first.jobId, QStringLiteral("34"));       // last two
  QCOMPARE(g_first.sessionIds, (QStringList{"???A", "???B"}));
  QCOMPARE(g_first.sessionStarts, (QStringList{"", ""}));
  // processId followed by "_1": the first id of the process went to initTestCase.
  QCOMPARE(g_first.firstUniqueId, QString::number(g_initmenu.processId) + QStringLiteral("_1"));
}

// The fields are set by hand before the load, so a load that kept the values from the files would
// make these comparisons fail.
void tst_initmenu::laterLoadsKeepCampaignDateSessionAndJob() {
  put("MENU.INP",
      "ACTIVE_CAMPAIGN 1  \"@T@/OTHER\"\n\nMODJULDATE 1  \"50000\"\n\nSESSION_CHAR 1  \"Z\"\n\n"
      "JOB_ID 1  \"QQ\"\n\nSESSION_TABLE 1  \"@T@/S.SES\"\n");
  put("S.SES", "LIST_OF_SESSIONS -1 2\n  ???Z\n  ## widget = uniline\n");
  g_initmenu.activeCampaign = QStringLiteral("kept");
  g_initmenu.modJulDate = 60000;
  g_initmenu.sessionChar = QStringLiteral("k");
  g_initmenu.jobId = QStringLiteral("KK");
  QCOMPARE(g_initmenu.init(path("MENU.INP")), 0);
  QCOMPARE(g_initmenu.activeCampaign, QStringLiteral("kept"));
  QCOMPARE(g_initmenu.modJulDate, 60000.0);
  QCOMPARE(g_initmenu.sessionChar, QStringLiteral("k"));
  QCOMPARE(g_initmenu.jobId, QStringLiteral("KK"));
  // resetConfiguration cleared the session ids, and this later load does not fill them from S.SES.
  QVERIFY(g_initmenu.sessionIds.isEmpty());
  // The keys themselves are the new ones.
  QCOMPARE(g_initmenu.keyValue("MODJULDATE"), QStringLiteral("50000"));
}

namespace {

// Six menu files; a key "IN_<A>_<B>" sits in the files A and B, and each
// file also holds "ONLY_<X>" and "SHARED".
const char* const kFiles[] = {"MODE", "MAIN", "EXT", "VAR", "CMP", "PGM"};

// Builds one file of the lookup set. For "EXT" the pairs holding it are IN_MODE_EXT, IN_MAIN_EXT,
// IN_EXT_VAR, IN_EXT_CMP and IN_EXT_PGM, each with value "ext"; with SHARED and ONLY_EXT that is
// seven keys, before the extra text is appended.
QByteArray lookupFile(const char* file, const QByteArray& extra) {
  QByteArray text = "SHARED 1  \"" + QByteArray(file).toLower() + "\"\n\n";
  text += "ONLY_" + QByteArray(file) + " 1  \"" + QByteArray(file).toLower() + "\"\n\n";
  // Every unordered pair of the six files, 15 in all; only pairs naming this file are written.
  for (int i = 0; i + 1 < 6; ++i) {
    for (int j = i + 1; j < 6; ++j) {
      if (qstrcmp(kFiles[i], file) == 0 || qstrcmp(kFiles[j], file) == 0) {
        text += "IN_" + QByteArray(kFiles[i]) + "_" + QByteArray(kFiles[j]) + " 1  \"" +
                QByteArray(file).toLower() + "\"\n\n";
      }
    }
  }
  return text + extra;
}

}  // namespace

// MAIN names EXT and PGM, EXT names VAR and VAR names CMP; the loaded list still comes out in the
// fixed order MODE, MAIN, EXT, VAR, CMP, PGM.
void tst_initmenu::menuFilesLoadInLookupOrder() {
  // Each file names the next one to load; MENU_VAR_INP and MENU_CMP_INP
  // come from files that were themselves named.
  put("MODE.INP", lookupFile("MODE", ""));
  put("MAIN.INP", lookupFile("MAIN", "MENU_EXT_INP 1  \"@T@/EXT.INP\"\n\nMENU_PGM_INP 1  \"@T@/PGM.INP\"\n"));
  put("EXT.INP", lookupFile("EXT", "MENU_VAR_INP 1  \"@T@/VAR.INP\"\n"));
  put("VAR.INP", lookupFile("VAR", "MENU_CMP_INP 1  \"@T@/CMP.INP\"\n"));
  put("CMP.INP", lookupFile("CMP", ""));
  put("PGM.INP", lookupFile("PGM", ""));
  QCOMPARE(g_initmenu.init(path("MAIN.INP"), path("MODE.INP")), 0);
  QStringList names;
  for (const t_inpfile* f : g_initmenu.menuFiles) names.append(QFileInfo(f->fileName()).fileName());
  QCOMPARE(names, (QStringList{"MODE.INP", "MAIN.INP", "EXT.INP", "VAR.INP", "CMP.INP", "PGM.INP"}));
  // SHARED sits in all six files, and the first file of the list owns the keyword that is found.
  QCOMPARE(g_initmenu.findKeyword("SHARED")->owner, g_initmenu.menuFiles.first());

  // Without the mode file the main menu file comes first.
  QCOMPARE(g_initmenu.init(path("MAIN.INP"), QString()), 0);
  // Without the mode file the other five load, and SHARED now comes from MAIN.
  QCOMPARE(g_initmenu.menuFiles.size(), 5);
  QCOMPARE(g_initmenu.keyValue("SHARED"), QStringLiteral("main"));
}

void tst_initmenu::firstFileHoldingAKeyWins_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("value");
  // For each file a row "only X", and a row "X before Y" for each later file Y; the key of such a
  // pair sits in both files, and the earlier file's value is expected. With "everywhere" that
  // makes 22 rows.
  for (int i = 0; i < 6; ++i) {
    const QString f = QLatin1String(kFiles[i]);
    QTest::addRow("only %s", kFiles[i]) << "ONLY_" + f << f.toLower();
    for (int j = i + 1; j < 6; ++j) {
      QTest::addRow("%s before %s", kFiles[i], kFiles[j])
          << QStringLiteral("IN_%1_%2").arg(f, QLatin1String(kFiles[j])) << f.toLower();
    }
  }
  QTest::newRow("everywhere") << "SHARED" << "mode";
}

void tst_initmenu::firstFileHoldingAKeyWins() {
  QFETCH(QString, key);
  QFETCH(QString, value);
  put("MODE.INP", lookupFile("MODE", ""));
  // Here MAIN names all four other files directly.
  put("MAIN.INP", lookupFile("MAIN",
                             "MENU_EXT_INP 1  \"@T@/EXT.INP\"\n\nMENU_VAR_INP 1  \"@T@/VAR.INP\"\n\n"
                             "MENU_CMP_INP 1  \"@T@/CMP.INP\"\n\nMENU_PGM_INP 1  \"@T@/PGM.INP\"\n"));
  for (const char* f : {"EXT", "VAR", "CMP", "PGM"}) put(QLatin1String(f) + ".INP", lookupFile(f, ""));
  QCOMPARE(g_initmenu.init(path("MAIN.INP"), path("MODE.INP")), 0);
  QCOMPARE(g_initmenu.keyValue(key), value);
  const t_keyword* k = g_initmenu.findKeyword(key);
  QVERIFY(k);
  // The value is the owning file's base name in lower case, so upper-casing it names the file the
  // keyword was found in.
  QCOMPARE(QFileInfo(k->owner->fileName()).baseName(), value.toUpper());
}

// The named files are taken in the order EXT, VAR, CMP, PGM, and a key is only seen if a file
// loaded before that turn holds it; MENU_EXT_INP in CMP.INP comes too late as well.
void tst_initmenu::nextFileIsNamedByTheFilesLoadedSoFar() {
  // MENU_VAR_INP stands only in the file of MENU_CMP_INP, which is loaded
  // after the variable file's turn: no variable file is loaded.
  put("MAIN.INP", "MENU_CMP_INP 1  \"@T@/CMP.INP\"\n");
  put("CMP.INP", "MENU_VAR_INP 1  \"@T@/VAR.INP\"\n\nMENU_EXT_INP 1  \"@T@/VAR.INP\"\n");
  put("VAR.INP", "FROM_VAR 1  \"v\"\n");
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  QCOMPARE(g_initmenu.menuFiles.size(), 2);
  QCOMPARE(g_initmenu.menuFiles.at(1)->fileName(), path("CMP.INP"));
  QVERIFY(!g_initmenu.findKeyword("FROM_VAR"));

  // File names may hold environment variables.
  qputenv("MENU_TEST_MENUDIR", QFile::encodeName(m_tmp->path()));
  // The same VAR.INP, now named through an environment variable in MENU_PGM_INP.
  put("MAIN.INP", "MENU_PGM_INP 1  \"${MENU_TEST_MENUDIR}/VAR.INP\"\n");
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  QCOMPARE(g_initmenu.keyValue("FROM_VAR"), QStringLiteral("v"));
  // Unset so the variable does not reach later tests.
  qunsetenv("MENU_TEST_MENUDIR");
}

void tst_initmenu::emptyFileKeysLoadNothingQuietly() {
  // An empty value, a value of blanks, a keyword with no value and a second empty value: each is
  // taken as no file, with no warning.
  put("MAIN.INP",
      "MENU_EXT_INP 1  \"\"\n\nMENU_VAR_INP 1  \"  \"\n\nMENU_CMP_INP 0\n\nMENU_PGM_INP 1  \"\"\n");
  g_initmenu.batchMode = t_initmenu::kWindows;  // a reload from the window: still no message
  t_warningCapture log;
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  QCOMPARE(g_initmenu.menuFiles.size(), 1);
  QCOMPARE(log.lines(), QStringList());
}

void tst_initmenu::unreadableMenuFileFailsTheLoad_data() {
  QTest::addColumn<QString>("mode");
  QTest::addColumn<QString>("main");
  QTest::addColumn<QString>("missing");
  QTest::addColumn<int>("loaded");  // files in the list afterwards, the failed one included
  // The count includes the file that failed: a failing mode or main file leaves one entry. For the
  // named file, MAIN and EXT load, VAR is not named, NOCMP fails, so three; PGM.INP is never
  // reached.
  QTest::newRow("mode file") << "NOMODE.INP" << "MAIN.INP" << "NOMODE.INP" << 1;
  QTest::newRow("main file") << "" << "NOMAIN.INP" << "NOMAIN.INP" << 1;
  QTest::newRow("named file") << "" << "MAIN.INP" << "NOCMP.INP" << 3;
}

void tst_initmenu::unreadableMenuFileFailsTheLoad() {
  QFETCH(QString, mode);
  QFETCH(QString, main);
  QFETCH(QString, missing);
  QFETCH(int, loaded);
  put("MAIN.INP", "MENU_EXT_INP 1  \"@T@/EXT.INP\"\n\nMENU_CMP_INP 1  \"@T@/NOCMP.INP\"\n\n"
                  "MENU_PGM_INP 1  \"@T@/PGM.INP\"\n");
  put("EXT.INP", "X 1  \"x\"\n");
  put("PGM.INP", "Y 1  \"y\"\n");
  t_warningCapture log;
  // The one-argument init loads without a mode file.
  const int result = mode.isEmpty() ? g_initmenu.init(path(main)) : g_initmenu.init(path(main), path(mode));
  QCOMPARE(result, 1);
  QCOMPARE(log.lines(), QStringList{"Cannot open INP file " + path(missing)});
  QCOMPARE(g_initmenu.menuFiles.size(), loaded);
}

void tst_initmenu::missingKeysAreReported_data() {
  QTest::addColumn<int>("batchMode");
  QTest::addColumn<QString>("call");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QStringList>("messages");
  const QString cannot = QStringLiteral("Cannot find the keyword ");
  const QString noInput = QStringLiteral("Cannot Find the Name of Input File\nKeyword: ");
  // In batch mode a failed lookup stays silent; in window mode it reports "Cannot find the
  // keyword" with the name.
  for (int batch : {t_initmenu::kBatch, t_initmenu::kWindows}) {
    const bool inBatch = batch == t_initmenu::kBatch;
    const QByteArray m = inBatch ? " (batch)" : " (window)";
    const QStringList reported = inBatch ? QStringList() : QStringList{cannot + "NOPE"};
    QTest::newRow(QByteArray("findKeyword" + m).constData()) << batch << "findKeyword" << "NOPE" << reported;
    QTest::newRow(QByteArray("keyValue" + m).constData()) << batch << "keyValue" << "NOPE" << reported;
    QTest::newRow(QByteArray("keyPath" + m).constData()) << batch << "keyPath" << "NOPE" << reported;
    // inputFileName adds its own message after the lookup's report, so window mode gives two lines
    // and batch mode one.
    QTest::newRow(QByteArray("inputFileName" + m).constData()) << batch << "inputFileName" << "NOPE" << reported + QStringList{noInput + "NOPE"};
    // One message, also where the lookup would report on its own.
    QTest::newRow(QByteArray("setKeyValue" + m).constData()) << batch << "setKeyValue" << "NOPE" << QStringList{cannot + "NOPE"};
    // The program is not in the table, but looking the table up fails too: SPECIAL_PATH is
    // missing, so only that keyword is reported, and CMD_PATH with a trailing slash is the result.
    QTest::newRow(QByteArray("commandPath" + m).constData()) << batch << "commandPath" << "PGM"
                                     << (inBatch ? QStringList() : QStringList{cannot + "SPECIAL_PATH"});
  }
  // The empty name and the names of the next row are looked up without any message, even in window
  // mode.
  QTest::newRow("empty name") << t_initmenu::kWindows << "findKeyword" << "" << QStringList();
  for (const char* n : {"EDIT_KEYWORD", "NO_PTH", "NO_DIR", "NO_EXT", "EXT_ANY", "SERVER_VARIABLES", "OUT_FILE_NAME"})
    QTest::addRow("%s is not reported", n) << t_initmenu::kWindows << "findKeyword" << QString::fromLatin1(n) << QStringList();
}

void tst_initmenu::missingKeysAreReported() {
  QFETCH(int, batchMode);
  QFETCH(QString, call);
  QFETCH(QString, name);
  QFETCH(QStringList, messages);
  // Only CMD_PATH exists, so every other name is missing.
  put("MAIN.INP", "CMD_PATH 1  \"/usr/pgm\"\n");
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  // Set after the load, so the load itself runs in the batch mode that resetConfiguration left.
  g_initmenu.batchMode = batchMode;
  t_warningCapture log;
  if (call == QLatin1String("findKeyword")) {
    QVERIFY(!g_initmenu.findKeyword(name));
  } else if (call == QLatin1String("keyValue")) {
    QCOMPARE(g_initmenu.keyValue(name), QString());
  } else if (call == QLatin1String("keyPath")) {
    QCOMPARE(g_initmenu.keyPath(name), QString());
  } else if (call == QLatin1String("inputFileName")) {
    QCOMPARE(g_initmenu.inputFileName(name), QString());
  } else if (call == QLatin1String("setKeyValue")) {
    QVERIFY(!g_initmenu.setKeyValue(name, QStringLiteral("v")));
  } else if (call == QLatin1String("commandPath")) {
    QCOMPARE(g_initmenu.commandPath(name), QStringLiteral("/usr/pgm/"));
  }
  QCOMPARE(log.lines(), messages);
}

void tst_initmenu::keyValueIsUpdatedResolvedAndTrimmed() {
  put("MAIN.INP",
      "PLAIN 1  \"  padded  \"\n\n"
      "TWO 2\n  \"first\"\n  \"second\"\n\n"
      "NONE 0\n\n"
      "EXT_INP 1  \"INP\"\n\n"
      "PTH_PAN 1  \"/data/pan\"\n\n"
      // A keyword with a widget computes its value from its input line.
      "EDITED 1  \"stale\"\n  ## widget = lineedit; path = PTH_PAN; ext = EXT_INP\n  # typed\n");
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  QCOMPARE(g_initmenu.keyValue("PLAIN"), QStringLiteral("padded"));
  QCOMPARE(g_initmenu.keyValue("TWO"), QStringLiteral("first"));
  QCOMPARE(g_initmenu.keyValue("NONE"), QString());
  // The stored "stale" is ignored: the path key's value, a slash, the typed text, a dot and the
  // extension key's value give "/data/pan" + "/" + "typed" + "." + "INP".
  QCOMPARE(g_initmenu.keyValue("EDITED"), QStringLiteral("/data/pan/typed.INP"));
  QCOMPARE(g_initmenu.inputFileName("EDITED"), QStringLiteral("/data/pan/typed.INP"));
}

void tst_initmenu::keyPathOfPathAndDirectoryKeys_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("expected");
  // A PTH_ key gives its trimmed first value plus a slash, or "" when empty; variables stay
  // unexpanded. A key with DIR_ anywhere in its name gives activeCampaign, a slash, the value and
  // a slash, so an empty value still gives "/camp//".
  QTest::newRow("path") << "PTH_A" << "/data/a/";
  QTest::newRow("path, blanks") << "PTH_PADDED" << "/data/b/";
  QTest::newRow("path, empty") << "PTH_EMPTY" << "";
  QTest::newRow("path, no value") << "PTH_NONE" << "";
  QTest::newRow("path, first of two") << "PTH_TWO" << "/one/";
  QTest::newRow("path, taken as stored") << "PTH_VARS" << "${HOME}/$YD+0/";
  QTest::newRow("directory") << "DIR_OBS" << "/camp/OBS/";
  QTest::newRow("directory, empty") << "DIR_EMPTY" << "/camp//";
  QTest::newRow("DIR_ inside the name") << "MY_DIR_X" << "/camp/X/";
  QTest::newRow("missing") << "PTH_MISSING" << "";
}

void tst_initmenu::keyPathOfPathAndDirectoryKeys() {
  QFETCH(QString, key);
  QFETCH(QString, expected);
  put("MAIN.INP",
      "PTH_A 1  \"/data/a\"\n\nPTH_PADDED 1  \"  /data/b  \"\n\nPTH_EMPTY 1  \"\"\n\nPTH_NONE 0\n\n"
      "PTH_TWO 2\n  \"/one\"\n  \"/two\"\n\nPTH_VARS 1  \"${HOME}/$YD+0\"\n\n"
      "DIR_OBS 1  \"OBS\"\n\nDIR_EMPTY 1  \"\"\n\nMY_DIR_X 1  \"X\"\n");
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  // Set after the load; the directory rows are resolved under the campaign at the time keyPath is
  // called.
  g_initmenu.activeCampaign = QStringLiteral("/camp");
  QCOMPARE(g_initmenu.keyPath(key), expected);
}

void tst_initmenu::commandPathLooksUpSpecialPaths_data() {
  QTest::addColumn<QString>("program");
  QTest::addColumn<QString>("expected");
  // A row is a program name and, after the first blank, its directory, which may hold blanks and
  // variables; names match exactly. Rows without a directory and names not listed fall back to
  // CMD_PATH plus a slash.
  QTest::newRow("table row") << "PGMA" << "/opt/a/";
  QTest::newRow("directory with a blank") << "PGMB" << "/opt/b dir/";
  QTest::newRow("variables kept") << "PGMV" << "${OPT}/v/";
  QTest::newRow("exact name only") << "pgma" << "/usr/pgm/";
  QTest::newRow("row without directory") << "ONLYNAME" << "/usr/pgm/";
  QTest::newRow("not listed") << "OTHER" << "/usr/pgm/";
}

void tst_initmenu::commandPathLooksUpSpecialPaths() {
  QFETCH(QString, program);
  QFETCH(QString, expected);
  put("MAIN.INP",
      "CMD_PATH 1  \"/usr/pgm\"\n\n"
      "SPECIAL_PATH -1 2\n  PGMA /opt/a\n  ONLYNAME\n  PGMB /opt/b dir\n  PGMV ${OPT}/v\n");
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  QCOMPARE(g_initmenu.commandPath(program), expected);

  // Rows of a list keyword are double-quoted fields as well.
  put("MAIN.INP", "CMD_PATH 1  \"/usr/pgm\"\n\nSPECIAL_PATH 1  \"PGMA\" \"/opt/a\"\n");
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  QCOMPARE(g_initmenu.commandPath(QStringLiteral("PGMA")), QStringLiteral("/opt/a/"));

  // Without a special path the command path is all there is.
  put("MAIN.INP", "CMD_PATH 1  \"/usr/pgm\"\n");
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  QCOMPARE(g_initmenu.commandPath(QStringLiteral("PGMA")), QStringLiteral("/usr/pgm/"));
}

void tst_initmenu::inputFileNameExpandsVariables() {
  qputenv("MENU_TEST_INPDIR", "/inputs");
  put("MAIN.INP",
      "INP_A 1  \"${MENU_TEST_INPDIR}/a.inp\"\n\nINP_NONE 0\n\nINP_UNDEF 1  \"${MENU_TEST_UNDEFINED}/b\"\n\n"
      "PTH_SCR 1  \"/scr\"\n\nMENUAUX_INP 1  \"MENUAUX.INP\"\n");
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  t_warningCapture log;
  QCOMPARE(g_initmenu.inputFileName("INP_A"), QStringLiteral("/inputs/a.inp"));
  QCOMPARE(g_initmenu.inputFileName("INP_NONE"), QString());
  // An expanded name and a keyword with no value give no message.
  QCOMPARE(log.lines(), QStringList());
  QCOMPARE(g_initmenu.inputFileName("INP_UNDEF"), QStringLiteral("${MENU_TEST_UNDEFINED}/b"));
  // An undefined variable is left in the name as it stands, with one message naming it.
  QCOMPARE(log.lines(), QStringList{"System Variable not Defined:\n$MENU_TEST_UNDEFINED"});
  // PTH_SCR and the MENUAUX_INP value joined by a slash.
  QCOMPARE(g_initmenu.menuauxInpName(), QStringLiteral("/scr/MENUAUX.INP"));
  qunsetenv("MENU_TEST_INPDIR");
}

void tst_initmenu::uniqueIdCountsOn() {
  const QString pid = QString::number(g_initmenu.processId) + QLatin1Char('_');
  const QString a = g_initmenu.uniqueId();
  const QString b = g_initmenu.uniqueId();
  QVERIFY(a.startsWith(pid));
  QVERIFY(b.startsWith(pid));
  bool okA = false, okB = false;
  // The number after the process id and underscore; two calls in a row must give numbers one
  // apart.
  const int na = a.mid(pid.size()).toInt(&okA);
  const int nb = b.mid(pid.size()).toInt(&okB);
  QVERIFY(okA && okB);
  // The first load in initTestCase took 1, so any later value is larger.
  QVERIFY(na > 1);  // the first one went to the first load
  QCOMPARE(nb, na + 1);
}

namespace {

// A menu file in inp/ that saves into out/, and a program menu file that
// holds the job id.
const QByteArray kSetterMenu =
    "MENU_PGM_INP 1  \"@T@/inp/PGM.INP\"\n\n"
    "PTH_INP 1  \"@T@/inp/\"\n\n"
    "PTH_INP_OUT 1  \"@T@/out/\"\n\n"
    "ACTIVE_CAMPAIGN 1  \"@T@/CAMP1\"\n\n"
    "DIR_STA 1  \"STA\"\n\n"
    "SESSION_TABLE 1  \"SESSIONS.SES\"\n  ## widget = lineedit; path = DIR_STA\n\n"
    "MODJULDATE 1  \"60310.000000\"\n\n"
    "SESSION_CHAR 1  \"1\"\n\n"
    "LATIN 1  \"plain\"\n";
// The program menu file, loaded through MENU_PGM_INP, is the only one holding JOB_ID.
const QByteArray kSetterPgm = "JOB_ID 1  \"AA\"\n";

// Reads the file afresh rather than through g_initmenu, so the check sees what was written to
// disk. An empty file name is taken as a failed read and gives "<unreadable>", so a failed read
// shows in the comparison instead of passing as an empty value.
QString storedValue(const QString& file, const QString& key) {
  const t_inpfile f(file, -1, true);
  return f.fileName().isEmpty() ? QStringLiteral("<unreadable>") : f.keyValue(key);
}

}  // namespace

// PTH_INP and PTH_INP_OUT send saves of files from inp/ into out/, so the menu file that was read
// can be compared afterwards.
void tst_initmenu::settersWriteIntoTheInpOutFiles() {
  put("inp/MENU.INP", kSetterMenu);
  put("inp/PGM.INP", kSetterPgm);
  // SESSION_TABLE is resolved through DIR_STA under the active campaign, so each campaign has its
  // own table.
  put("CAMP1/STA/SESSIONS.SES", "LIST_OF_SESSIONS -1 2\n  ???1\n  ## widget = uniline\n");
  put("CAMP2/STA/SESSIONS.SES", "LIST_OF_SESSIONS -1 2\n  ???2\n  ???3\n  ## widget = uniline\n");
  // Made beforehand so the saves into out/ have a directory to land in.
  QVERIFY(QDir().mkpath(path("out")));
  const QByteArray menuBefore = readFile(path("inp/MENU.INP"));
  QCOMPARE(g_initmenu.init(path("inp/MENU.INP")), 0);
  const QString menuOut = path("out/MENU.INP");
  const QString pgmOut = path("out/PGM.INP");

  t_warningCapture log;
  g_initmenu.setModJulDate(60311.5);
  QCOMPARE(g_initmenu.modJulDate, 60311.5);
  // The date is saved with six decimals.
  QCOMPARE(storedValue(menuOut, "MODJULDATE"), QStringLiteral("60311.500000"));
  // The date setter saves only the main menu file; the program file is untouched.
  QVERIFY(!QFileInfo::exists(pgmOut));

  g_initmenu.setSessionChar(QStringLiteral("  XY "));
  // Trimmed to "XY", then its last character is kept, as in the first load.
  QCOMPARE(g_initmenu.sessionChar, QStringLiteral("Y"));
  QCOMPARE(storedValue(menuOut, "SESSION_CHAR"), QStringLiteral("Y"));

  // The job id lives in the program menu file, which is saved on its own.
  g_initmenu.setJobId(QStringLiteral("1234"));
  // Only the last two characters of the job id are kept; a one-character id stays as it is.
  QCOMPARE(g_initmenu.jobId, QStringLiteral("34"));
  QCOMPARE(storedValue(pgmOut, "JOB_ID"), QStringLiteral("34"));
  g_initmenu.setJobId(QStringLiteral("7"));
  QCOMPARE(g_initmenu.jobId, QStringLiteral("7"));
  QCOMPARE(storedValue(pgmOut, "JOB_ID"), QStringLiteral("7"));

  // A new campaign brings its own session table.
  g_initmenu.setActiveCampaign(path("CAMP2"));
  QCOMPARE(g_initmenu.activeCampaign, path("CAMP2"));
  QCOMPARE(storedValue(menuOut, "ACTIVE_CAMPAIGN"), path("CAMP2"));
  // The setter reads the new campaign's table: two ids where the first campaign had one.
  QCOMPARE(g_initmenu.sessionIds, (QStringList{"???2", "???3"}));

  // Latin-1 values reach the file as one byte each.
  QVERIFY(g_initmenu.setKeyValue(QStringLiteral("LATIN"), QString::fromLatin1("Z\xFCrich \xE9t\xE9")));
  // The raw bytes are searched for, so each Latin-1 character must appear as its single byte.
  QVERIFY(readFile(menuOut).contains("LATIN 1  \"Z\xFCrich \xE9t\xE9\"\n"));
  QCOMPARE(storedValue(menuOut, "LATIN"), QString::fromLatin1("Z\xFCrich \xE9t\xE9"));

  // Every write kept the others; the files read from are untouched.
  QCOMPARE(storedValue(menuOut, "MODJULDATE"), QStringLiteral("60311.500000"));
  QCOMPARE(storedValue(menuOut, "SESSION_CHAR"), QStringLiteral("Y"));
  // Compared against the bytes taken before the first load: no save went back into inp/.
  QCOMPARE(readFile(path("inp/MENU.INP")), menuBefore);
  QCOMPARE(log.lines(), QStringList());
}

void tst_initmenu::setterWritesAreReadBackByTheNextLoad() {
  // With the out path pointing to inp/, the saves overwrite the files that readMenuFiles reads
  // next.
  QByteArray menu = kSetterMenu;
  menu.replace("@T@/out/", "@T@/inp/");
  put("inp/MENU.INP", menu);
  put("inp/PGM.INP", kSetterPgm);
  QCOMPARE(g_initmenu.init(path("inp/MENU.INP")), 0);
  g_initmenu.setModJulDate(60400);
  g_initmenu.setSessionChar(QStringLiteral("7"));
  g_initmenu.setJobId(QStringLiteral("ZZ"));
  QVERIFY(g_initmenu.setKeyValue(QStringLiteral("LATIN"), QString::fromLatin1("\xC4")));
  // Reads the already named files again; each value below must be the one a setter wrote.
  QCOMPARE(g_initmenu.readMenuFiles(), 0);
  QCOMPARE(g_initmenu.keyValue("MODJULDATE"), QStringLiteral("60400.000000"));
  QCOMPARE(g_initmenu.keyValue("SESSION_CHAR"), QStringLiteral("7"));
  QCOMPARE(g_initmenu.keyValue("JOB_ID"), QStringLiteral("ZZ"));
  QCOMPARE(g_initmenu.keyValue("LATIN"), QString::fromLatin1("\xC4"));
}

void tst_initmenu::setKeyValueSticksForKeysWithWidgets_data() {
  QTest::addColumn<QByteArray>("descriptor");
  QTest::newRow("no widget") << QByteArray();
  QTest::newRow("line edit") << QByteArray("  ## widget = lineedit\n");
  QTest::newRow("line edit with input") << QByteArray("  ## widget = lineedit\n  # old typed\n");
  QTest::newRow("combo box") << QByteArray("  ## widget = combobox; editable = true; cards = old new\n");
  QTest::newRow("spin box") << QByteArray("  ## widget = spinbox; range = 0 99 1\n");
  QTest::newRow("check box") << QByteArray("  ## widget = checkbox\n");
}

void tst_initmenu::setKeyValueSticksForKeysWithWidgets() {
  QFETCH(QByteArray, descriptor);
  // The same key, "old", behind each kind of widget descriptor, or none.
  put("inp/MENU.INP", kSetterMenu + "\nKEY 1  \"old\"\n" + descriptor);
  put("inp/PGM.INP", kSetterPgm);
  QVERIFY(QDir().mkpath(path("out")));
  QCOMPARE(g_initmenu.init(path("inp/MENU.INP")), 0);
  // For a key with a widget the stored value alone is not enough; the input the widget holds must
  // change too, or a later evaluation brings "old" back.
  QVERIFY(g_initmenu.setKeyValue(QStringLiteral("KEY"), QStringLiteral("new")));
  // Brought up to date, the key still holds the new value...
  QCOMPARE(g_initmenu.keyValue("KEY"), QStringLiteral("new"));
  // ...also through a later save of its file, which evaluates it again.
  g_initmenu.setSessionChar(QStringLiteral("2"));
  QCOMPARE(storedValue(path("out/MENU.INP"), "KEY"), QStringLiteral("new"));
  const QByteArray written = readFile(path("out/MENU.INP"));
  QVERIFY(!written.contains("\"old\""));
  QVERIFY(!written.contains("# old"));
  const t_inpfile saved(path("out/MENU.INP"), -1, true);
  const t_keyword* k = saved.findKeyword(QStringLiteral("KEY"));
  QVERIFY(k);
  // A key with a widget must also have its input line saved as the new value.
  if (!k->descriptor->noWidget()) QCOMPARE(k->input, QStringList{"new"});
}

// With "plain" an ordinary file, the save path plain/out/MENU.INP cannot be created, and the
// system error text for "not a directory" is expected in the message.
void tst_initmenu::setKeyValueReportsAFailedWrite() {
  QByteArray menu = kSetterMenu;
  menu.replace("@T@/out/", "@T@/plain/out/");
  put("inp/MENU.INP", menu);
  put("inp/PGM.INP", kSetterPgm);
  // The text is only there to make the file; nothing reads it.
  put("plain", "a file, so nothing can be written below it\n");
  QCOMPARE(g_initmenu.init(path("inp/MENU.INP")), 0);
  t_warningCapture log;
  QVERIFY(!g_initmenu.setKeyValue(QStringLiteral("LATIN"), QStringLiteral("x")));
  QCOMPARE(log.lines(),
           QStringList{"Cannot write into file " + path("plain/out/MENU.INP") + ": " + qt_error_string(ENOTDIR)});
}

void tst_initmenu::fontsComeFromTheMenuKeys() {
  put("MAIN.INP",
      "FONTTYPE_LARGE 1  \"DejaVu Sans\"\n\nFONTSIZE_LARGE 1  \"20\"\n\nFONTBOLD_LARGE 1  \"1\"\n\n"
      "FONTTYPE_SMALL 1  \"DejaVu Sans Mono\"\n\nFONTSIZE_SMALL 1  \"x\"\n\nFONTITALIC_SMALL 1  \"1\"\n\n"
      "FONTUNDERLINE_SMALL 1  \"1\"\n\nFONTSTRIKEOUT_SMALL 1  \"yes\"\n\nFONTSIZE_BASE 1  \"0\"\n");
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  g_initmenu.initFonts();

  const QFont& base = g_initmenu.fontBase();
  // There is no FONTTYPE_BASE and FONTSIZE_BASE is 0: Helvetica at 12 points, neither bold nor
  // italic.
  QCOMPARE(base.family(), QStringLiteral("Helvetica"));
  QCOMPARE(base.pointSize(), 12);
  QVERIFY(!base.bold());
  QVERIFY(!base.italic());

  // A proportional panel font gives way to Courier at 14 points; the
  // attributes still apply.
  const QFont& large = g_initmenu.fontLarge();
  // DejaVu Sans is proportional, so the large font becomes Courier at 14 points; FONTSIZE_LARGE 20
  // is not used, but FONTBOLD_LARGE still makes it bold.
  QCOMPARE(large.family(), QStringLiteral("Courier"));
  QCOMPARE(large.pointSize(), 14);
  QVERIFY(large.bold());

  const QFont& small = g_initmenu.fontSmall();
  QCOMPARE(small.family(), QStringLiteral("DejaVu Sans Mono"));
  // FONTSIZE_SMALL "x" is no number, so the size falls back to 12.
  QCOMPARE(small.pointSize(), 12);  // not a number
  QVERIFY(small.italic());
  QVERIFY(small.underline());
  QVERIFY(!small.strikeOut());  // only "1" switches it on
  QVERIFY(!small.bold());

  // Built once: later key changes do not reach them.
  put("MAIN.INP", "FONTSIZE_BASE 1  \"30\"\n");
  // The new FONTSIZE_BASE is read, but the second initFonts keeps the fonts already built, so the
  // size stays 12.
  QCOMPARE(g_initmenu.readMenuFiles(), 0);
  g_initmenu.initFonts();
  QCOMPARE(g_initmenu.fontBase().pointSize(), 12);
}

void tst_initmenu::fontSettersWriteTheirSixKeys() {
  QByteArray keys;
  for (const char* k : {"FONTTYPE", "FONTSIZE", "FONTBOLD", "FONTITALIC", "FONTSTRIKEOUT", "FONTUNDERLINE"})
    keys += QByteArray(k) + "_LARGE 1  \"\"\n\n";
  // Both path keys are empty, so the font setter saves into MAIN.INP itself, which is the file
  // read back below.
  put("MAIN.INP", "PTH_INP 1  \"\"\n\nPTH_INP_OUT 1  \"\"\n\n" + keys);
  QCOMPARE(g_initmenu.init(path("MAIN.INP")), 0);
  QFont font(QStringLiteral("DejaVu Sans Mono"), 17);
  font.setWeight(QFont::Bold);
  font.setUnderline(true);
  g_initmenu.setFontLarge(font);
  // The font returned is the one that was set, and all six keys are written: family, size, and "1"
  // or "0" for bold, italic, strike-out and underline.
  QCOMPARE(g_initmenu.fontLarge(), font);
  const QString file = path("MAIN.INP");
  QCOMPARE(storedValue(file, "FONTTYPE_LARGE"), QStringLiteral("DejaVu Sans Mono"));
  QCOMPARE(storedValue(file, "FONTSIZE_LARGE"), QStringLiteral("17"));
  QCOMPARE(storedValue(file, "FONTBOLD_LARGE"), QStringLiteral("1"));
  QCOMPARE(storedValue(file, "FONTITALIC_LARGE"), QStringLiteral("0"));
  QCOMPARE(storedValue(file, "FONTSTRIKEOUT_LARGE"), QStringLiteral("0"));
  QCOMPARE(storedValue(file, "FONTUNDERLINE_LARGE"), QStringLiteral("1"));
}

// Fonts need a GUI application; message boxes need widgets, which this
// test does not have, so messages stay warning lines in every mode.
int main(int argc, char** argv) {
  // Runs without a display unless a platform was chosen; the GUI application needs a platform to
  // build fonts.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  installWidgets();
  QGuiApplication app(argc, argv);
  tst_initmenu test;
  // Lets QFINDTESTDATA look for test data next to this source file.
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_initmenu.moc"
