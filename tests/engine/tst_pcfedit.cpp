// The conversion of a process control file into its panel file through the
// stand-in menu auxiliary program (scratch copies, a missing panel file and
// its master copy, failures shown or raised), and the creation of a
// campaign from a campaign-creation input file.

#include <QDir>
#include <QtTest>

#include "../core/testutil.h"
#include "core/keyword.h"
#include "core/pcfedit.h"
#include "engine/pcffile.h"
#include "runfixture.h"

using runfixture::t_keys;
using testutil::readFile;
using testutil::writeFile;

namespace {

// The panel file the conversion fills: a PCFFILRS key, an empty six-column LIST_OF_SCRIPTS table
// and a panel section that shows PCFFILRS. Tests compare against it byte for byte to show that a
// scratch conversion leaves the panel file as it was.
const QByteArray kPanel =
    "PCFFILRS 1  \"\"\n\nLIST_OF_SCRIPTS 1  \"\" \"\" \"\" \"\" \"\" \"\"\n  ## widget = uniline\n\n"
    "# BEGIN_PANEL NO_CONDITION ####\n# File > %%%%%%%%%% <  # PCFFILRS\n# END_PANEL ####\n";

// Two scripts under [SCRIPTS] as pipe-separated fields. Script 020 waits for 010 and carries "ANY"
// and "S". [SPECIALS] gives 020 SKIP, and [PARAMETERS] gives 010 the value P1. The checks in
// scratchConversion expect these to come back as SINGLETON, WAIT_FOR, SKIP and PARAM1.
const QByteArray kPcf =
    "[SCRIPTS]\n010|RNXGRA|OPT_A\n020|ORBGEN|OPT_B||ANY|S|010\n[SPECIALS]\n020|||SKIP\n[PARAMETERS]\n010|||P1\n";

// The answer that ask returns to every question; each test sets it before the call.
bool g_answer = false;
QStringList g_questions;
// Handed to setPcfQuestion. It records each question's text, so a test can check how often it was
// asked and with what words, and it returns g_answer.
bool ask(const QString& text) {
  g_questions.append(text);
  return g_answer;
}

}  // namespace

// g_initmenu is process-wide, so init builds a fresh installation for every test and cleanup puts
// the shared flags back.
class tst_pcfedit : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();
  void scratchConversion();
  void conversionInPlace();
  void missingPanelFile_data();
  void missingPanelFile();
  void failureOfTheAuxiliaryProgram();
  void failureRaisedWhileEvaluating();
  void noNameConvertsNothing();
  void newCampaign();
  void newCampaignInTheActiveCampaign();

 private:
  QString path(const QString& name = QString()) const { return m_inst->path(name); }
  // Scratch conversions are named EDITPCF.INP_<processId>_..., so this pattern counts every copy
  // still left in SCR.
  QStringList scratchCopies() const {
    return QDir(path("SCR")).entryList(QStringList{"EDITPCF.INP_*"}, QDir::Files);
  }
  std::unique_ptr<runfixture::t_installation> m_inst;
};

void tst_pcfedit::init() {
  m_inst = std::make_unique<runfixture::t_installation>();
  QVERIFY(m_inst->valid());
  g_initmenu.batchMode = t_initmenu::kBatch;
  // Menu keys and test arguments hold ${TST_PCFEDIT_ROOT}; this points it at the temporary
  // directory so those names expand there.
  qputenv("TST_PCFEDIT_ROOT", path().toLocal8Bit());
  // Each test starts with MENUAUX_STANDIN_CODE unset, whatever the outer environment holds.
  qunsetenv("MENUAUX_STANDIN_CODE");
  // Names as a menu writes them, with a variable: the program expands them.
  m_inst->loadMenu({{"EDITPCF_INP", "${TST_PCFEDIT_ROOT}/PAN/EDITPCF.INP"},
                    {"PTH_UPDPAN", path("MASTER")},
                    {"PTH_SCR", "${TST_PCFEDIT_ROOT}/SCR"},
                    {"SPECIAL_PATH", "\"MENUAUX\" \"" MENUAUX_DIR "\""},
                    {"MENUAUX_EXE", "menuaux"},
                    {"MENUAUX_INP", "MENUAUX.INP"},
                    {"MENUAUX_ERR", "MENUAUX.ERR"},
                    {"PTH_GEN", path("GEN")}});
  // Written at the path that EDITPCF_INP expands to. PCF/DEMO.PCF is the input most tests convert.
  writeFile(path("PAN/EDITPCF.INP"), kPanel);
  writeFile(path("PCF/DEMO.PCF"), kPcf);
  g_questions.clear();
}

// A test that stops at a failed check skips its own restoring lines, so the question callback,
// batch mode and evaluating are reset here as well.
void tst_pcfedit::cleanup() {
  setPcfQuestion(nullptr);
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.evaluating = false;
}

void tst_pcfedit::scratchConversion() {
  const QString first = edtPCF(QStringLiteral("${TST_PCFEDIT_ROOT}/PCF/DEMO.PCF"), true);
  QVERIFY(first.startsWith(QStringLiteral("${TST_PCFEDIT_ROOT}/SCR/EDITPCF.INP_") +
                           QString::number(g_initmenu.processId) + QLatin1Char('_')));
  const QString second = edtPCF(path("PCF/DEMO.PCF"), true);
  QVERIFY(!second.isEmpty());
  // Converting the same file again must yield a new name, so both copies exist side by side.
  QVERIFY(second != first);
  QCOMPARE(scratchCopies().size(), 2);
  // The panel file itself is untouched; the copy holds the rows.
  QCOMPARE(readFile(path("PAN/EDITPCF.INP")), kPanel);
  const t_pcffile pcf(expandSystemVariables(first));
  QCOMPARE(pcf.numScripts(), 2);
  QCOMPARE(pcf.pcfName(false), QStringLiteral("DEMO.PCF"));
  QMap<QString, QString> v{{"CAMPAIGN", "DEMO"}, {"CAMP_PTH", path("CAMP") + "/"}};
  bool own = false;
  QCOMPARE(pcf.scriptVariables(v, 1, own), 0);
  QCOMPARE(v.value("SCRIPT"), QStringLiteral("ORBGEN"));
  QCOMPARE(v.value("SINGLETON"), QStringLiteral("Y"));
  // The expected WAIT_FOR keeps a trailing blank after each PID.
  QCOMPARE(v.value("WAIT_FOR"), QStringLiteral("010 "));
  QCOMPARE(v.value("SKIP"), QStringLiteral("TRUE"));
  // Cleared and refilled so that row 0's variables are not mixed with what row 1 left in v.
  v.clear();
  v.insert("CAMPAIGN", "DEMO");
  v.insert("CAMP_PTH", path("CAMP") + "/");
  QCOMPARE(pcf.scriptVariables(v, 0, own), 0);
  QCOMPARE(v.value("PARAM1"), QStringLiteral("P1"));
}

void tst_pcfedit::conversionInPlace() {
  // With false there is no copy: the result is the panel file's own path, and its table gets row
  // 020's seven quoted fields, the fourth one empty.
  QCOMPARE(edtPCF(path("PCF/DEMO.PCF"), false), path("PAN/EDITPCF.INP"));
  QVERIFY(scratchCopies().isEmpty());
  QVERIFY(readFile(path("PAN/EDITPCF.INP")).contains("\"020\" \"ORBGEN\" \"OPT_B\" \"\" \"ANY\" \"S\" \"010\""));
}

void tst_pcfedit::missingPanelFile_data() {
  QTest::addColumn<bool>("withMaster");
  QTest::addColumn<int>("batchMode");
  QTest::addColumn<bool>("answer");
  QTest::addColumn<bool>("converted");
  QTest::addColumn<int>("questions");
  // Batch mode uses the master copy silently. Windows mode asks once and the answer decides.
  // Without a master nothing is converted and nothing is asked, even though the answer is yes.
  QTest::newRow("batch mode takes the master without asking")
      << true << t_initmenu::kBatch << false << true << 0;
  QTest::newRow("asked, yes") << true << t_initmenu::kWindows << true << true << 1;
  QTest::newRow("asked, no") << true << t_initmenu::kWindows << false << false << 1;
  QTest::newRow("no master copy") << false << t_initmenu::kBatch << true << false << 0;
}

void tst_pcfedit::missingPanelFile() {
  QFETCH(bool, withMaster);
  QFETCH(int, batchMode);
  QFETCH(bool, answer);
  QFETCH(bool, converted);
  QFETCH(int, questions);
  // The panel file is removed so that the master copy under PTH_UPDPAN is the only source.
  QFile::remove(path("PAN/EDITPCF.INP"));
  if (withMaster) writeFile(path("MASTER/EDITPCF.INP"), kPanel);
  setPcfQuestion(&ask);
  g_answer = answer;
  g_initmenu.batchMode = batchMode;
  t_warningCapture warnings;
  const QString result = edtPCF(path("PCF/DEMO.PCF"), true);
  // Restored straight after the call, before any check can end the test.
  g_initmenu.batchMode = t_initmenu::kBatch;
  QCOMPARE(!result.isEmpty(), converted);
  QCOMPARE(g_questions.size(), questions);
  if (questions > 0) {
    QCOMPARE(g_questions.first(), QStringLiteral("File ") + path("PAN/EDITPCF.INP") +
                                      QStringLiteral(" does not exist,\nDo you wish to use ") +
                                      path("MASTER/EDITPCF.INP") + QStringLiteral(" ?"));
  }
  // A successful conversion recreates the panel file from the master and leaves exactly one
  // scratch copy.
  QCOMPARE(QFile::exists(path("PAN/EDITPCF.INP")), converted);
  QCOMPARE(scratchCopies().size(), converted ? 1 : 0);
}

void tst_pcfedit::failureOfTheAuxiliaryProgram() {
  // A script row with no [SCRIPTS] section. The test expects the conversion to fail: an empty
  // result, an "Error in " warning and no scratch copy left.
  writeFile(path("PCF/BAD.PCF"), "010|RNXGRA|OPT_A\n");
  t_warningCapture warnings;
  QCOMPARE(edtPCF(path("PCF/BAD.PCF"), true), QString());
  // Shown at once, and the scratch copy is gone.
  QVERIFY2(warnings.lines().join('\n').contains(QStringLiteral("Error in ")), qPrintable(warnings.lines().join('\n')));
  QVERIFY(scratchCopies().isEmpty());
}

void tst_pcfedit::failureRaisedWhileEvaluating() {
  // While evaluating, the same failure is thrown as a QString instead of shown; here the input
  // file does not exist.
  g_initmenu.evaluating = true;
  QString raised;
  try {
    edtPCF(path("PCF/NOWHERE.PCF"), true);
  } catch (const QString& text) {
    raised = text;
  }
  g_initmenu.evaluating = false;
  QVERIFY2(raised.startsWith(QStringLiteral("t_keyword::menuaux: Error in ")), qPrintable(raised));
  // The text left before the copy could go: whoever catches it may look.
  QCOMPARE(scratchCopies().size(), 1);
}

void tst_pcfedit::noNameConvertsNothing() {
  // An empty name yields an empty result and writes no copy.
  QCOMPARE(edtPCF(QString(), true), QString());
  QVERIFY(scratchCopies().isEmpty());
}

void tst_pcfedit::newCampaign() {
  writeFile(path("SRC/A.SES"), "a");
  writeFile(path("SRC/B.SES"), "b");
  writeFile(path("SRC/C.TXT"), "c");
  // The table expects three "wrong option" warnings: for ONLY_ONE with one field, for the row of
  // three fields and for the empty source. The *.NONE pattern matches no file and adds no warning.
  writeFile(path("NEWCAMP.INP"), runfixture::blocks({{"LIST_SUBDIRS", "\"ORB\"\nSTA\nOUT"},
                                                     {"LIST_FILES", "\"${TST_PCFEDIT_ROOT}/SRC/*.SES\" \"STA\"\n"
                                                                    "\"" + path("SRC/C.TXT") + "\" \"NEW\"\n"
                                                                    "\"ONLY_ONE\"\n"
                                                                    "\"a\" \"b\" \"c\"\n"
                                                                    "\"\" \"STA\"\n"
                                                                    "\"" + path("SRC/*.NONE") + "\" \"STA\""}}));
  QDir().mkpath(path("CAMPS"));
  const QString camp = path("CAMPS/NEW1");
  t_warningCapture warnings;
  // The target is given with the variable; the checks look at the expanded path.
  newCamp(path("NEWCAMP.INP"), QStringLiteral("${TST_PCFEDIT_ROOT}/CAMPS/NEW1"));
  for (const char* d : {"ORB", "STA", "OUT"}) QVERIFY2(QDir(camp + "/" + d).exists(), d);
  QCOMPARE(readFile(camp + "/STA/A.SES"), QByteArray("a"));
  QCOMPARE(readFile(camp + "/STA/B.SES"), QByteArray("b"));
  QVERIFY(!QFile::exists(camp + "/STA/C.TXT"));
  // The target directory of a copy is made when missing.
  QCOMPARE(readFile(camp + "/NEW/C.TXT"), QByteArray("c"));
  // Each warning shows the offending row's fields joined back with quote, blank, quote.
  QCOMPARE(warnings.lines(), (QStringList{"newCamp: wrong option ONLY_ONE", "newCamp: wrong option a\" \"b\" \"c",
                                          "newCamp: wrong option \" \"STA"}));

  // Again: nothing exists twice, the files are copied over the earlier ones.
  writeFile(path("SRC/A.SES"), "a2");
  warnings.clear();
  // The second run uses the expanded path, finds every directory already there and overwrites
  // A.SES with the new text.
  newCamp(path("NEWCAMP.INP"), camp);
  QCOMPARE(readFile(camp + "/STA/A.SES"), QByteArray("a2"));
  QVERIFY(!warnings.lines().join('\n').contains(QStringLiteral("Error Creating Directory")));
}

void tst_pcfedit::newCampaignInTheActiveCampaign() {
  writeFile(path("NEWCAMP.INP"), runfixture::blocks({{"LIST_SUBDIRS", "OBS"}}));
  g_initmenu.activeCampaign = QStringLiteral("${TST_PCFEDIT_ROOT}/ACTIVE");
  t_warningCapture warnings;
  // An empty target falls back to the active campaign, expanded like any other name.
  newCamp(path("NEWCAMP.INP"), QString());
  QVERIFY(QDir(path("ACTIVE/OBS")).exists());
  // A parent that does not exist: the subdirectories report it.
  g_initmenu.activeCampaign = path("NO/PARENT");
  newCamp(path("NEWCAMP.INP"), QString());
  // Exactly one warning, for OBS, names the full path that could not be made.
  QCOMPARE(warnings.lines(), QStringList{"Error Creating Directory " + path("NO/PARENT") + "/OBS"});
}

QTEST_GUILESS_MAIN(tst_pcfedit)
#include "tst_pcfedit.moc"
