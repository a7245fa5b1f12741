// The converted process control file: the script rows, the name it was
// converted from, and the variables each row gives its script: campaigns
// through the menu's list, the run directories, SKIP, PARALLEL, parameters,
// the set-if-absent rules, and rows or files that lack what a row needs.

#include <QtTest>

#include "../core/testutil.h"
#include "engine/pcffile.h"
#include "engine/startlooks.h"
#include "runfixture.h"

using runfixture::t_keys;

namespace {

// Expected variables as "KEY=value" pairs; "KEY=" for an empty value,
// "!KEY" for a key that must be absent.
void checkVariables(const QMap<QString, QString>& map, const QStringList& expected) {
  // Only the listed entries are checked. The map may hold other keys as well.
  for (const QString& e : expected) {
    if (e.startsWith(QLatin1Char('!'))) {
      // mid(1) drops the '!' mark, so "!SKIP" checks that SKIP is absent.
      QVERIFY2(!map.contains(e.mid(1)), qPrintable(e));
      continue;
    }
    // The value is everything after the first '='. "WAIT_FOR=010 " therefore expects a trailing
    // blank, and "REQ_CPU=" expects an empty value.
    const qsizetype eq = e.indexOf(QLatin1Char('='));
    const QString key = e.left(eq);
    // Checked before the compare because value() of a missing key is empty. Without it, "KEY="
    // would pass for a key that was never set.
    QVERIFY2(map.contains(key), qPrintable(key));
    QCOMPARE(map.value(key), e.mid(eq + 1));
  }
}

}  // namespace

class tst_pcffile : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void numScriptsAndName();
  void emptyRowsAreNoScripts_data();
  void emptyRowsAreNoScripts();
  void scriptVariables_data();
  void scriptVariables();
  void ownCampaignPaths_data();
  void ownCampaignPaths();
  void missingPartsFailWithAMessage_data();
  void missingPartsFailWithAMessage();
  void runDirectoryIsLookedForAgainAtTheNextStart();

 private:
  // Writes the keys as the converted file DEMO.PCF_CONV in the installation. The returned path is
  // what t_pcffile is built from.
  QString writePcf(const t_keys& keys) {
    return m_inst->writeRunInput(keys, QStringLiteral("DEMO.PCF_CONV"));
  }
  // Replaced in init, so every test function starts from a freshly copied installation.
  std::unique_ptr<runfixture::t_installation> m_inst;
};

// Qt Test calls this before each test function. A new installation replaces the old one, and
// g_initmenu is global, so batch mode is set again and the menu is reloaded each time. No menu
// change made by an earlier test is left over.
void tst_pcffile::init() {
  m_inst = std::make_unique<runfixture::t_installation>();
  QVERIFY(m_inst->valid());
  g_initmenu.batchMode = t_initmenu::kBatch;
  m_inst->loadMenu();
}

void tst_pcffile::numScriptsAndName() {
  // Each newline starts a new script row.
  const QString name = writePcf({{"PCFFILRS", "/somewhere/DEMO.PCF"},
                                 {"LIST_OF_SCRIPTS", "\"010\" \"A\" \"O\"\n\"020\" \"B\" \"O\""}});
  const t_pcffile pcf(name);
  // The two rows count as two scripts.
  QCOMPARE(pcf.numScripts(), 2);
  // pcfName drops the directory of PCFFILRS. Passing true also drops the extension:
  // "/somewhere/DEMO.PCF" gives "DEMO.PCF" or "DEMO".
  QCOMPARE(pcf.pcfName(false), QStringLiteral("DEMO.PCF"));
  QCOMPARE(pcf.pcfName(true), QStringLiteral("DEMO"));
}

void tst_pcffile::emptyRowsAreNoScripts_data() {
  // The raw table with its keyword line and row count, and the number of scripts it must yield.
  QTest::addColumn<QByteArray>("table");
  QTest::addColumn<int>("count");
  // As the conversion writes an empty table: one row of empty fields.
  QTest::newRow("one row of empty fields") << QByteArray("LIST_OF_SCRIPTS 1  \"\" \"\" \"\" \"\"\n\n") << 0;
  // A single empty field also counts as no script.
  QTest::newRow("an empty value") << QByteArray("LIST_OF_SCRIPTS 1  \"\"\n\n") << 0;
  // A field holding only a blank counts as empty, like "".
  QTest::newRow("blank fields") << QByteArray("LIST_OF_SCRIPTS 1  \" \" \"\"\n\n") << 0;
  // Three rows declared, with only the middle one filled: one script.
  QTest::newRow("empty rows among scripts")
      << QByteArray("LIST_OF_SCRIPTS 3\n  \"\" \"\" \"\"\n  \"010\" \"A\" \"O\"\n  \"\" \"\" \"\"\n\n") << 1;
}

void tst_pcffile::emptyRowsAreNoScripts() {
  QFETCH(QByteArray, table);
  QFETCH(int, count);
  const QString name = m_inst->path(QStringLiteral("EMPTY.PCF_CONV"));
  // Written by hand rather than through writePcf, so the table bytes, including the declared row
  // count, are exactly as given.
  testutil::writeFile(name, "PCFFILRS 1  \"/somewhere/EMPTY.PCF\"\n\n" + table);
  // Installed before the constructor runs, because the "No scripts in PCF" warning comes from
  // construction.
  t_warningCapture messages;
  const t_pcffile pcf(name);
  QCOMPARE(pcf.numScripts(), count);
  // The warning appears exactly once for an empty table and never when a script is found.
  QCOMPARE(messages.count(QStringLiteral("No scripts in PCF")), count == 0 ? 1 : 0);
  if (count > 0) {
    // The script rows are counted from the first that holds a field.
    QMap<QString, QString> v;
    bool own = false;
    // (This menu has no protocol directory: only the row's own fields count.)
    pcf.scriptVariables(v, 0, own);
    QCOMPARE(v.value(QStringLiteral("PID")), QStringLiteral("010"));
  }
}

void tst_pcffile::scriptVariables_data() {
  QTest::addColumn<QString>("scripts");
  QTest::addColumn<QString>("specials");
  QTest::addColumn<QString>("parameters");
  QTest::addColumn<int>("row");
  QTest::addColumn<QStringList>("preset");
  QTest::addColumn<QStringList>("expected");

  // The fields are PID, SCRIPT, OPT_DIR, campaign, REQ_CPU, singleton flag and then the waited-for
  // PIDs. Row 0 waits for none, row 1 for 010, and row 2 for 010 and 020.
  const QString three = QStringLiteral(
      "\"010\" \"RNXGRA\" \"OPT_A\" \"\" \"\" \"\"\n"
      "\"020\" \"ORBGEN\" \"OPT_B\" \"\" \"ANY\" \"S\" \"010\"\n"
      "\"030\" \"GPSEST\" \"OPT_C\" \"\" \"IDLE\" \"\" \"010\" \"020\"");
  // A row with no SPECIALS or PARAMETERS gets SUB_PID 000 and SINGLETON N. It gets no SKIP, SLAVE
  // or PARAM keys.
  QTest::newRow("plain row") << three << QString() << QString() << 0 << QStringList{}
                             << QStringList{"PID=010", "SUB_PID=000", "SCRIPT=RNXGRA", "OPT_DIR=OPT_A", "REQ_CPU=",
                                            "SINGLETON=N", "WAIT_FOR=", "!SKIP", "!SLAVE", "!PARAM1"};
  // "S" in the sixth field gives SINGLETON=Y. Each waited-for PID is followed by a blank.
  QTest::newRow("singleton waits for one") << three << QString() << QString() << 1 << QStringList{}
                                           << QStringList{"REQ_CPU=ANY", "SINGLETON=Y", "WAIT_FOR=010 "};
  QTest::newRow("waits for two, each with a blank") << three << QString() << QString() << 2 << QStringList{}
                                                    << QStringList{"WAIT_FOR=010 020 ", "SINGLETON=N"};
  // PID, SUB_PID and REQ_CPU already in the map are kept. SINGLETON is always overwritten from the
  // row: the preset "Q" becomes "N".
  QTest::newRow("the server's own values win") << three << QString() << QString() << 0
                                               << QStringList{"PID=999", "SUB_PID=001", "REQ_CPU=X", "SINGLETON=Q"}
                                               << QStringList{"PID=999", "SUB_PID=001", "REQ_CPU=X", "SINGLETON=N"};
  // A SPECIALS row names its PID in the first field and SKIP in the fourth. Row 1 is PID 020, so
  // it gets SKIP=TRUE.
  QTest::newRow("skip of this PID") << three << QStringLiteral("\"020\" \"\" \"\" \"SKIP\"") << QString() << 1
                                    << QStringList{} << QStringList{"SKIP=TRUE"};
  // Row 0 is PID 010, so the 020 rule does not apply to it.
  QTest::newRow("skip of another PID") << three << QStringLiteral("\"020\" \"\" \"\" \"SKIP\"") << QString() << 0
                                       << QStringList{} << QStringList{"!SKIP"};
  // A SKIP already in the map is not replaced by TRUE.
  QTest::newRow("skip set by the server stays") << three << QStringLiteral("\"010\" \"\" \"\" \"SKIP\"")
                                                << QString() << 0 << QStringList{"SKIP=FALSE"}
                                                << QStringList{"SKIP=FALSE"};
  // PARALLEL in the fourth field and 030 in the sixth. The row whose PID is 030 (row 2) gets SLAVE
  // set to the rule's own PID, 020.
  QTest::newRow("parallel names the slave") << three
                                            << QStringLiteral("\"020\" \"\" \"\" \"PARALLEL\" \"\" \"030\"")
                                            << QString() << 2 << QStringList{} << QStringList{"SLAVE=020"};
  // The rule's first field is 030 and its sixth is 020. Row 2 (030) gets no SLAVE, so the match is
  // made on the sixth field.
  QTest::newRow("parallel is read from the sixth field only")
      << three << QStringLiteral("\"030\" \"\" \"\" \"PARALLEL\" \"\" \"020\"") << QString() << 2 << QStringList{}
      << QStringList{"!SLAVE"};
  // Three fields stop short of the fourth, so no rule is read.
  QTest::newRow("a short special row is no rule") << three << QStringLiteral("\"010\" \"\" \"\"") << QString() << 0
                                                  << QStringList{} << QStringList{"!SKIP", "!SLAVE"};
  // Fields four onward of the matching PARAMETERS row become PARAM1, PARAM2 and so on. "P 2" keeps
  // its blank. Nothing beyond the third parameter is set.
  QTest::newRow("parameters from the fourth field on")
      << three << QString() << QStringLiteral("\"010\" \"\" \"\" \"P1\" \"P 2\" \"P3\"\n\"020\" \"\" \"\" \"X\"") << 0
      << QStringList{} << QStringList{"PARAM1=P1", "PARAM2=P 2", "PARAM3=P3", "!PARAM4"};
  QTest::newRow("parameters of another PID") << three << QString() << QStringLiteral("\"020\" \"\" \"\" \"X\"") << 0
                                             << QStringList{} << QStringList{"!PARAM1"};
  // Row 0 names no campaign, so the preset CAMPAIGN is kept. The run paths are built as CAMP_PTH,
  // campaign, then PRT/ or LOG/, and the EXT_ keys hold PRT and LOG.
  QTest::newRow("a row without campaign keeps the server's")
      << three << QString() << QString() << 0 << QStringList{"CAMPAIGN=OTHER", "CAMP_PTH=@CAMP@/"}
      << QStringList{"CAMPAIGN=OTHER", "PTH_VXMPRT=@CAMP@/OTHER/PRT/", "PTH_VXMLOG=@CAMP@/OTHER/LOG/",
                     "EXT_VXMPRT=PRT", "EXT_VXMLOG=LOG"};
}

void tst_pcffile::scriptVariables() {
  QFETCH(QString, scripts);
  QFETCH(QString, specials);
  QFETCH(QString, parameters);
  QFETCH(int, row);
  QFETCH(QStringList, preset);
  QFETCH(QStringList, expected);
  const QString camp = m_inst->path(QStringLiteral("CAMP"));
  t_keys keys{{"PCFFILRS", "DEMO.PCF"}, {"LIST_OF_SCRIPTS", scripts}};
  // The keys are only added when the case has rows, so these cases test an absent key rather than
  // an empty value.
  if (!specials.isEmpty()) keys.append({"SPECIALS", specials});
  if (!parameters.isEmpty()) keys.append({"PARAMETERS", parameters});
  const t_pcffile pcf(writePcf(keys));
  QMap<QString, QString> map;
  // The session server's own campaign, unless the case sets one.
  map.insert(QStringLiteral("CAMPAIGN"), QStringLiteral("DEMO"));
  map.insert(QStringLiteral("CAMP_PTH"), camp + QLatin1Char('/'));
  // Taken by value so the placeholder can be replaced in place.
  for (QString p : preset) {
    p.replace(QLatin1String("@CAMP@"), camp);
    const qsizetype eq = p.indexOf(QLatin1Char('='));
    map.insert(p.left(eq), p.mid(eq + 1));
  }
  // Starts true so the check below proves scriptVariables clears it, not just that it leaves the
  // flag alone.
  bool own = true;
  // 0 means the row's variables were set without error.
  QCOMPARE(pcf.scriptVariables(map, row, own), 0);
  QVERIFY(!own);
  for (QString& e : expected) e.replace(QLatin1String("@CAMP@"), camp);
  checkVariables(map, expected);
}

void tst_pcffile::ownCampaignPaths_data() {
  // Empty means the fixture menu's own campaign list is used, and that list must hold OTHER for
  // the case to pass.
  QTest::addColumn<QString>("list");  // the menu's campaign list, "@CAMP@" the test's
  QTest::addColumn<QString>("campaign");
  QTest::newRow("the menu's list") << QString() << QStringLiteral("OTHER");
  // A campaign is the last name of its directory, never a part of one.
  QTest::newRow("a name that begins another's")
      << QStringLiteral("\"@CAMP@/DEMO2\"\n\"@CAMP@/OTHER\"\n\"@CAMP@/XOTHER\"")
      << QStringLiteral("OTHER");
  // A trailing separator still ends in the name OTHER.
  QTest::newRow("a directory ending in its separator")
      << QStringLiteral("\"@CAMP@/DEMO\"\n\"@CAMP@/OTHER/\"") << QStringLiteral("OTHER");
}

void tst_pcffile::ownCampaignPaths() {
  QFETCH(QString, list);
  QFETCH(QString, campaign);
  const QString camp = m_inst->path(QStringLiteral("CAMP"));
  // replace() changes the fetched copy, which is then passed as the menu's CAMPAIGN value.
  if (!list.isEmpty())
    m_inst->loadMenu({{"CAMPAIGN", list.replace(QLatin1String("@CAMP@"), camp)}});
  const t_pcffile pcf(
      writePcf({{"PCFFILRS", "DEMO.PCF"},
                {"LIST_OF_SCRIPTS", "\"010\" \"A\" \"O\" \"" + campaign + "\" \"\" \"\""}}));
  QMap<QString, QString> map{{"CAMPAIGN", "DEMO"}, {"CAMP_PTH", camp + "/"}};
  bool own = false;
  QCOMPARE(pcf.scriptVariables(map, 0, own), 0);
  // A row naming its own campaign sets the flag true.
  QVERIFY(own);
  // CAMP_DRV becomes the campaign's parent directory with a separator. The run paths are built
  // under the row's campaign, not under DEMO.
  checkVariables(map, {"CAMPAIGN=" + campaign, "CAMP_DRV=" + camp + "/", "CAMP_PTH=" + camp + "/",
                       "PTH_VXMPRT=" + camp + "/" + campaign + "/PRT/",
                       "PTH_VXMLOG=" + camp + "/" + campaign + "/LOG/"});
}

void tst_pcffile::missingPartsFailWithAMessage_data() {
  // An empty value leaves LIST_OF_SCRIPTS out of the file entirely.
  QTest::addColumn<QString>("scripts");  // empty: no LIST_OF_SCRIPTS at all
  QTest::addColumn<int>("row");
  QTest::addColumn<QStringList>("menuKeys");  // replace the fixture's keys
  QTest::addColumn<QString>("message");

  // The message numbers scripts from one: row index 1 is reported as script number 2.
  QTest::newRow("empty options directory") << QStringLiteral("\"010\" \"A\" \"O\"\n\"020\" \"B\" \"\"") << 1
                                           << QStringList{}
                                           << QStringLiteral("PID, SCRIPT, and OPT_DIR are mandarory!\n"
                                                             "They are not given for script number 2");
  QTest::newRow("a row of two fields") << QStringLiteral("\"010\" \"A\"") << 0 << QStringList{}
                                       << QStringLiteral("PID, SCRIPT, and OPT_DIR are mandarory!\n"
                                                         "They are not given for script number 1");
  // Index 5 into a one-row list still fails, with number 6.
  QTest::newRow("a row beyond the list") << QStringLiteral("\"010\" \"A\" \"O\"") << 5 << QStringList{}
                                         << QStringLiteral("PID, SCRIPT, and OPT_DIR are mandarory!\n"
                                                           "They are not given for script number 6");
  QTest::newRow("no LIST_OF_SCRIPTS") << QString() << 0 << QStringList{} << QStringLiteral("No scripts in PCF");
  QTest::newRow("campaign not in the list") << QStringLiteral("\"010\" \"A\" \"O\" \"NOWHERE\"") << 0
                                            << QStringList{}
                                            << QStringLiteral("Campaign not found in the list: NOWHERE");
  // Both /c/DEMO and /d/DEMO/ end in DEMO, while DEMO2 does not. Two matches fail, and the name
  // follows "list" with no blank.
  QTest::newRow("two campaigns of that name")
      << QStringLiteral("\"010\" \"A\" \"O\" \"DEMO\"") << 0
      << QStringList{"CAMPAIGN=\"/c/DEMO\"\n\"/c/DEMO2\"\n\"/d/DEMO/\""}
      << QStringLiteral("More than one campaign found in the listDEMO");
  // A part of a name does not match.
  QTest::newRow("a part of a campaign's name")
      << QStringLiteral("\"010\" \"A\" \"O\" \"EMO2\"") << 0
      << QStringList{"CAMPAIGN=\"/c/DEMO\"\n\"/c/DEMO2\""}
      << QStringLiteral("Campaign not found in the list: EMO2");
  // A parent directory name does not match either.
  QTest::newRow("a campaign's parent directory")
      << QStringLiteral("\"010\" \"A\" \"O\" \"c\"") << 0 << QStringList{"CAMPAIGN=\"/c/DEMO\""}
      << QStringLiteral("Campaign not found in the list: c");
  // The bare key removes CAMPAIGN from the menu.
  QTest::newRow("no campaign list in the menu")
      << QStringLiteral("\"010\" \"A\" \"O\" \"DEMO\"") << 0 << QStringList{"CAMPAIGN"}
      << QStringLiteral("No campaign list (CAMPAIGN) in the menu: campaign not found in the list: DEMO");
  QTest::newRow("no DIR_VXMPRT") << QStringLiteral("\"010\" \"A\" \"O\"") << 0 << QStringList{"DIR_VXMPRT"}
                                 << QStringLiteral("Keyword DIR_VXMPRT not found\nupdate the correspondent menu "
                                                   "input file (MENU_EXT.INP by default)");
  QTest::newRow("no DIR_VXMLOG") << QStringLiteral("\"010\" \"A\" \"O\"") << 0 << QStringList{"DIR_VXMLOG"}
                                 << QStringLiteral("Keyword DIR_VXMLOG not found\nupdate the correspondent menu "
                                                   "input file (MENU_EXT.INP by default)");
  // The row names no campaign, so the missing directory is built from the session's DEMO.
  QTest::newRow("protocol directory missing") << QStringLiteral("\"010\" \"A\" \"O\"") << 0
                                              << QStringList{"DIR_VXMPRT=NOPRT"}
                                              << QStringLiteral("VXM-Protocol Directory @CAMP@/DEMO/NOPRT/ does not exist");
  QTest::newRow("log directory missing") << QStringLiteral("\"010\" \"A\" \"O\"") << 0
                                         << QStringList{"DIR_VXMLOG=NOLOG"}
                                         << QStringLiteral("VXM-Log Directory @CAMP@/DEMO/NOLOG/ does not exist");
}

void tst_pcffile::missingPartsFailWithAMessage() {
  QFETCH(QString, scripts);
  QFETCH(int, row);
  QFETCH(QStringList, menuKeys);
  QFETCH(QString, message);
  // A key without value is dropped from the menu; "KEY=value" replaces it.
  t_keys extra;
  QStringList dropped;
  for (const QString& k : menuKeys) {
    const qsizetype eq = k.indexOf(QLatin1Char('='));
    if (eq < 0)
      dropped.append(k);
    else
      extra.append({k.left(eq), k.mid(eq + 1)});
  }
  // When a case drops keys, any replacements in the same case are not applied. Every row here uses
  // only one kind.
  if (!dropped.isEmpty()) {
    // Rewrite the menu without those keys.
    QByteArray menu = testutil::readFile(m_inst->path(QStringLiteral("MENU.INP")));
    QList<QByteArray> parts = menu.split('\n');
    QByteArray kept;
    bool skipping = false;
    for (const QByteArray& line : parts) {
      const QByteArray name = line.split(' ').value(0);
      // Only an unindented, non-empty line starts a key. Indented lines and blank lines take the
      // skip state of the key above them, so a dropped key loses all of its lines.
      if (!line.startsWith(' ') && !line.isEmpty()) skipping = dropped.contains(QString::fromLatin1(name));
      // A newline is added to every piece, including the one after the file's final newline.
      if (!skipping) kept += line + '\n';
    }
    testutil::writeFile(m_inst->path(QStringLiteral("MENU.INP")), kept);
    // The rewritten file is read into the global menu directly, bypassing loadMenu, which would
    // write its own keys.
    QCOMPARE(g_initmenu.init(m_inst->path(QStringLiteral("MENU.INP"))), 0);
  } else if (!extra.isEmpty()) {
    m_inst->loadMenu(extra);
  }
  t_keys keys{{"PCFFILRS", "DEMO.PCF"}};
  if (!scripts.isEmpty()) keys.append({"LIST_OF_SCRIPTS", scripts});
  const t_pcffile pcf(writePcf(keys));
  QMap<QString, QString> map{{"CAMPAIGN", "DEMO"}, {"CAMP_PTH", m_inst->path(QStringLiteral("CAMP")) + "/"}};
  bool own = false;
  // The placeholder only becomes a real path after the installation exists, so it is replaced
  // here.
  message.replace(QLatin1String("@CAMP@"), m_inst->path(QStringLiteral("CAMP")));
  // Started after the constructor, so only scriptVariables' warnings are compared, and it must
  // give exactly one line.
  t_warningCapture warnings;
  // 1 means the row could not be set up.
  QCOMPARE(pcf.scriptVariables(map, row, own), 1);
  QCOMPARE(warnings.lines(), QStringList{message});
}

// The rows of one start share the looks at their run directories: each
// row still reports the missing one, and the next start finds it made.
void tst_pcffile::runDirectoryIsLookedForAgainAtTheNextStart() {
  m_inst->loadMenu({{"DIR_VXMPRT", "NOPRT"}});
  const t_pcffile pcf(writePcf({{"PCFFILRS", "DEMO.PCF"},
                                {"LIST_OF_SCRIPTS", "\"010\" \"A\" \"O\"\n\"020\" \"A\" \"O\""}}));
  // Each row gets a fresh copy, so variables set for one row never reach the next.
  const QMap<QString, QString> base{{"CAMPAIGN", "DEMO"}, {"CAMP_PTH", m_inst->path(QStringLiteral("CAMP")) + "/"}};
  const QString missing = m_inst->path(QStringLiteral("CAMP")) + "/DEMO/NOPRT/";
  bool own = false;
  {
    // Both rows of this start share one set of looks.
    t_startLooks looks;
    t_warningCapture warnings;
    for (int row = 0; row < 2; ++row) {
      QMap<QString, QString> map = base;
      QCOMPARE(pcf.scriptVariables(map, row, own, &looks), 1);
    }
    // Sharing the looks does not silence the second row: each row reports the missing directory.
    QCOMPARE(warnings.lines(), QStringList(2, "VXM-Protocol Directory " + missing + " does not exist"));
  }
  // Made only after the first looks are gone.
  QVERIFY(QDir().mkpath(missing));
  // New looks for the next start see the directory now exists, and both rows succeed with the real
  // path.
  t_startLooks next;
  t_warningCapture warnings;
  for (int row = 0; row < 2; ++row) {
    QMap<QString, QString> map = base;
    QCOMPARE(pcf.scriptVariables(map, row, own, &next), 0);
    QCOMPARE(map.value("PTH_VXMPRT"), missing);
  }
  QCOMPARE(warnings.lines(), QStringList());
}

// Builds a main on QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_pcffile)
#include "tst_pcffile.moc"
