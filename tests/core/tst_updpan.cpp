// The bulk update of input files: which files of a directory belong to a
// master, the merge of a master with the values of an old file and its
// report line, backups, the update options, the failures that leave files
// as they were, and the window-less form of the built program.

#include <sys/stat.h>
#include <unistd.h>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <memory>

#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/updpan.h"
#include "testutil.h"

using testutil::readFile;
using testutil::writeFile;

namespace {

// Keyword blocks without widgets: their values are written back as they
// were read. Each keyword's value names the keyword and where it came from.
QByteArray blocks(const QStringList& names, const QByteArray& origin) {
  // Each name becomes `NAME 1  "origin:NAME"` followed by a blank line. For example, blocks({"A"},
  // "old") gives `A 1  "old:A"`, so a value read back shows which file it came from.
  QByteArray text;
  for (const QString& n : names)
    text += n.toLatin1() + " 1  \"" + origin + ":" + n.toLatin1() + "\"\n\n";
  return text;
}

QStringList names(const char* prefix, int count) {
  QStringList out;
  // "%02d" pads the number to two digits: names("K", 3) gives K01, K02, K03.
  for (int i = 1; i <= count; ++i) out.append(QString::asprintf("%s%02d", prefix, i));
  return out;
}

// What a bulk-update input file holds; every key can be left out.
struct t_options {
  // The masters that writeBulk writes into OLDPAN. One name goes on OLDPAN's own line, several go
  // on lines of their own.
  QStringList masters{QStringLiteral("ORB.INP")};
  // These two flags choose between a directory pattern (dir) and a list file (list) as the source
  // of target directories.
  bool radioDir = true;
  QString dir;
  bool radioList = false;
  QString list;
  // UPDOPT: UPDATE merges, and the options test shows that other values copy the master.
  QString update = QStringLiteral("UPDATE");
  // EXIOPT: EXISTING updates only files that are present, while ALL also creates the master's file
  // where it is missing.
  QString exist = QStringLiteral("EXISTING");
  // Key names that writeBulk leaves out entirely, such as "OLDPAN" or "UPDOPT".
  QStringList omit;
};

QString valueOf(const QString& file, const QString& key) {
  t_inpfile f(file, -1, true);
  const t_keyword* k = f.findKeyword(key);
  return k && !k->values.isEmpty() ? k->values.first() : QStringLiteral("<none>");
}

}  // namespace

class tst_updpan : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void targetSelection_data();
  void targetSelection();
  void targetsOfADirectory_data();
  void targetsOfADirectory();
  void merge_data();
  void merge();
  void everyTargetStartsFromTheMaster();
  void failedEvaluationKeepsTheTargetsDirectories();
  void dependenciesHoldInEveryTarget();
  void backupNames_data();
  void backupNames();
  void everyTargetKeepsItsOwnBackup();
  void options_data();
  void options();
  void listFileDirectoriesForEveryMaster();
  void wrongOptions_data();
  void wrongOptions();
  void failures_data();
  void failures();
  void anotherUsersLinksAtMadeUpNamesLeadNowhere_data();
  void anotherUsersLinksAtMadeUpNamesLeadNowhere();
  void windowLessForm_data();
  void windowLessForm();
  void unlistableDirectory_data();
  void unlistableDirectory();
  void exampleInstallation();

 private:
  // Every path of a case lies under that case's own temporary directory.
  QString path(const QString& rel) const { return m_dir->path() + QLatin1Char('/') + rel; }
  // SYSOUT in the bulk file points here, so this is the report that updpan writes.
  QString report() const { return QString::fromLatin1(readFile(path("REPORT.OUT"))); }
  QString bulkFile() const { return path("PAN/UPDPAN.INP"); }
  void writeBulk(const t_options& o);
  // Masters go into NEW, which is PTH_NEW, the path given in OLDPAN's descriptor.
  void writeMaster(const QString& name, const QByteArray& text) { writeFile(path("NEW/") + name, text); }
  QByteArray menuText() const;

  // Recreated in init and destroyed in cleanup, so no file carries over from one row to the next.
  std::unique_ptr<QTemporaryDir> m_dir;
};

QByteArray tst_updpan::menuText() const {
  const QByteArray t = m_dir->path().toLatin1();
  // Paths for NEW, OUT and SCR under the temporary directory. CMD_PATH names a directory that is
  // never created, so the auxiliary program is not found there.
  return "PTH_NEW 1  \"" + t + "/NEW\"\n\nPTH_OUT 1  \"" + t + "/OUT\"\n\nDIR_OUT 1  \"OUT\"\n\n"
         "PTH_SCR 1  \"" + t + "/SCR\"\n\nEXT_INP 1  \"INP\"\n\nMAXJOBNUM 1  \"99\"\n\n"
         "MENUAUX_INP 1  \"MENUAUX.INP\"\n\nMENUAUX_ERR 1  \"MENUAUX.ERR\"\n\n"
         "CMD_PATH 1  \"" + t + "/nowhere\"\n\nMENUAUX_EXE 1  \"menuaux\"\n";
}

void tst_updpan::init() {
  m_dir = std::make_unique<QTemporaryDir>();
  QVERIFY(m_dir->isValid());
  // D1 and D2 are the target directories. The pattern "D?" matches both; D3 is left missing on
  // purpose.
  for (const char* d : {"NEW", "OUT", "SCR", "PAN", "D1", "D2"}) QDir().mkpath(path(QLatin1String(d)));
  writeFile(path("PAN/MENU.INP"), menuText());
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  // The menu must load before any bulk file refers to its keywords.
  QCOMPARE(g_initmenu.init(path("PAN/MENU.INP")), 0);
  // CAMP is never created; the campaign is only a name here.
  g_initmenu.activeCampaign = path("CAMP");
}

void tst_updpan::cleanup() {
  // The menu files are cleared before the directory that holds them is removed.
  g_initmenu.clearMenuFiles();
  m_dir.reset();
}

void tst_updpan::writeBulk(const t_options& o) {
  QByteArray t;
  // Writes one key as `NAME 1  "value"`, with an optional descriptor line and then a blank line.
  // Names listed in o.omit are skipped.
  auto key = [&](const char* name, const QString& value, const char* descriptor = nullptr) {
    if (o.omit.contains(QLatin1String(name))) return;
    t += QByteArray(name) + " 1  \"" + value.toLatin1() + "\"\n";
    if (descriptor) t += QByteArray("  ## ") + descriptor + "\n";
    t += "\n";
  };
  if (!o.omit.contains(QLatin1String("OLDPAN"))) {
    // With one master, the count and the name share a line (`OLDPAN 1  "ORB.INP"`). With several,
    // the count ends its line and each name follows on a line of its own.
    t += "OLDPAN " + QByteArray::number(o.masters.size()) + (o.masters.size() == 1 ? "" : "\n");
    for (const QString& m : o.masters) t += "  \"" + m.toLatin1() + "\"\n";
    // Master names are resolved against PTH_NEW, that is, the NEW directory.
    t += "  ## widget = lineedit; path = PTH_NEW\n\n";
  }
  // The radio flags are written as "1" or "0".
  key("RADIO_UPDDIR", o.radioDir ? "1" : "0");
  key("UPDDIR", o.dir);
  key("RADIO_UPDLST", o.radioList ? "1" : "0");
  key("UPDLST", o.list, "widget = lineedit; emptyallowed = true");
  key("UPDOPT", o.update);
  key("EXIOPT", o.exist);
  // The report goes to REPORT.OUT at the top of the temporary directory, where report() reads it.
  key("SYSOUT", path("REPORT.OUT"), "widget = lineedit");
  writeFile(bulkFile(), t);
}

// Selection.

void tst_updpan::targetSelection_data() {
  QTest::addColumn<QString>("master");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QStringList>("targets");

  // A target is the master's name itself, or that name followed by "_" and a suffix. ORB.INPX has
  // no underscore, and ORB.INP.BAK has a point after the name.
  QTest::newRow("the master and its variants")
      << "ORB.INP" << QStringList{"ORB.INP", "ORB.INP_01", "ORB.INP_A", "ORB.INPX", "ORB.INP.BAK"}
      << QStringList{"ORB.INP", "ORB.INP_01", "ORB.INP_A"};
  QTest::newRow("letter case ignored") << "ORB.INP" << QStringList{"orb.inp", "Orb.Inp_2"}
                                       << QStringList{"orb.inp", "Orb.Inp_2"};
  // The suffix must be nonempty and hold no point, so "ORB.INP_01.BAK" and "ORB.INP_" are both
  // refused.
  QTest::newRow("a suffix holds no point") << "ORB.INP" << QStringList{"ORB.INP_01.BAK", "ORB.INP_"}
                                           << QStringList();
  QTest::newRow("only names that begin with the master")
      << "ORB.INP" << QStringList{"XORB.INP", "ORB", "ORB.IN"} << QStringList();
  // The master name is matched literally: a point matches only a point, "+" repeats nothing, and
  // brackets and parentheses form no class or group.
  QTest::newRow("a point in the master is a point") << "ORB.INP" << QStringList{"ORBXINP", "ORB.INP"}
                                                    << QStringList{"ORB.INP"};
  QTest::newRow("a plus in the master is a plus")
      << "A+B.INP" << QStringList{"A+B.INP", "AAB.INP", "AB.INP"} << QStringList{"A+B.INP"};
  QTest::newRow("brackets and parentheses are plain")
      << "[X](1).INP" << QStringList{"[X](1).INP", "X1.INP", "(1).INP"} << QStringList{"[X](1).INP"};
}

void tst_updpan::targetSelection() {
  QFETCH(QString, master);
  QFETCH(QStringList, files);
  QFETCH(QStringList, targets);
  // The expected lists keep the order of the input names.
  QCOMPARE(updpanTargets(files, master), targets);
}

void tst_updpan::targetsOfADirectory_data() {
  QTest::addColumn<QString>("exist");
  QTest::addColumn<QStringList>("present");
  QTest::addColumn<QStringList>("updated");  // the report's UPDATE lines, in order
  QTest::addColumn<QStringList>("copied");   // its COPY lines

  // Besides the two targets, this list holds ORB.INPX and ORB.INP.OLD2, which the selection rules
  // exclude.
  const QStringList withMaster{"ORB.INP", "ORB.INP_01", "ORB.INPX", "ORB.INP.OLD2"};
  const QStringList variantsOnly{"ORB.INP_01", "ORB.INP_AB", "ORB.INPX"};
  QTest::newRow("existing: the master's file and a variant")
      << "EXISTING" << withMaster << QStringList{"ORB.INP", "ORB.INP_01"} << QStringList();
  QTest::newRow("all: nothing to create") << "ALL" << withMaster << QStringList{"ORB.INP", "ORB.INP_01"}
                                          << QStringList();
  QTest::newRow("existing: variants only")
      << "EXISTING" << variantsOnly << QStringList{"ORB.INP_01", "ORB.INP_AB"} << QStringList();
  // Under ALL, the master's file is created by a copy when it is missing, and the COPY line
  // follows the UPDATE lines.
  QTest::newRow("all: the missing master's file is created")
      << "ALL" << variantsOnly << QStringList{"ORB.INP_01", "ORB.INP_AB"} << QStringList{"ORB.INP"};
}

void tst_updpan::targetsOfADirectory() {
  QFETCH(QString, exist);
  QFETCH(QStringList, present);
  QFETCH(QStringList, updated);
  QFETCH(QStringList, copied);

  writeMaster("ORB.INP", blocks({"A", "B"}, "master"));
  // Each present file holds only A, valued with its own name, so the merge must add B.
  for (const QString& f : present) writeFile(path("D1/") + f, blocks({"A"}, f.toLatin1()));
  // A directory whose name fits the variant pattern.
  QDir().mkpath(path("D1/ORB.INP_SUB"));  // a directory is never a target
  t_options o;
  o.dir = path("D1");
  o.exist = exist;
  writeBulk(o);
  QVERIFY(updpan(bulkFile()));

  QString expected;
  for (const QString& f : updated)
    expected += "UPDATE " + path("D1/") + f + " # keys =   2, new =  1, del =  0\n";
  for (const QString& f : copied) expected += "COPY " + path("D1/") + f + "\n";
  QCOMPARE(report(), expected);
  for (const QString& f : updated) {
    // A keeps the target's own value, and B comes from the master.
    QCOMPARE(valueOf(path("D1/") + f, "A"), f + ":A");
    QCOMPARE(valueOf(path("D1/") + f, "B"), QStringLiteral("master:B"));
  }
  // A created file is the master byte for byte.
  for (const QString& f : copied) QCOMPARE(readFile(path("D1/") + f), readFile(path("NEW/ORB.INP")));
  // What is not a target is as it was.
  QCOMPARE(readFile(path("D1/ORB.INPX")), blocks({"A"}, "ORB.INPX"));
  QVERIFY(QFileInfo(path("D1/ORB.INP_SUB")).isDir());
}

// The merge.

void tst_updpan::merge_data() {
  QTest::addColumn<QStringList>("master");
  QTest::addColumn<QStringList>("old");
  QTest::addColumn<QByteArray>("masterExtra");  // blocks with descriptors
  QTest::addColumn<QByteArray>("oldExtra");
  QTest::addColumn<QStringList>("fromOld");  // keywords that end with the old value
  // keys counts the master's keywords, new counts those the old file lacked, and del counts the
  // old keywords the master lacks.
  QTest::addColumn<QString>("counts");

  // Old A and C are kept and B is new: 3 keys, 1 new, 0 deleted.
  QTest::newRow("kept and new") << QStringList{"A", "B", "C"} << QStringList{"A", "C"} << QByteArray()
                                << QByteArray() << QStringList{"A", "C"}
                                << " # keys =   3, new =  1, del =  0";
  // The old X and Y are not in the master, which gives del = 2.
  QTest::newRow("removed") << QStringList{"A"} << QStringList{"X", "A", "Y"} << QByteArray() << QByteArray()
                           << QStringList{"A"} << " # keys =   1, new =  0, del =  2";
  // Names are compared with letter case, so a≠A and b≠B: both master keys are new, both old keys
  // are deleted, and nothing is taken from the old file.
  QTest::newRow("names are matched exactly") << QStringList{"A", "b"} << QStringList{"a", "B"}
                                             << QByteArray() << QByteArray() << QStringList()
                                             << " # keys =   2, new =  2, del =  2";
  QStringList forty = names("K", 36);
  forty << "N1" << "N2" << "N3" << "N4";
  QStringList thirtyEight = names("K", 36);
  thirtyEight << "GONE1" << "GONE2";
  // K01 to K36 are matched. N1 to N4 are new, and GONE1 and GONE2 are deleted: 40 keys, 4 new, 2
  // deleted.
  QTest::newRow("forty keys, thirty-six matched") << forty << thirtyEight << QByteArray() << QByteArray()
                                                  << names("K", 36) << " # keys =  40, new =  4, del =  2";
  // Texts of the master stay; they still count as matched.
  QTest::newRow("texts of the master stay")
      << QStringList{"A"} << QStringList{"A", "DESCR_X", "MSG_Y", "T_TXT_COL_1", "NOTE"}
      << QByteArray("DESCR_X 1  \"master:DESCR_X\"\n\nMSG_Y 1  \"master:MSG_Y\"\n\n"
                    "T_TXT_COL_1 1  \"master:T_TXT_COL_1\"\n\n"
                    "NOTE 1  \"master:NOTE\"\n  ## widget = comment\n\n")
      << QByteArray() << QStringList{"A"} << " # keys =   5, new =  0, del =  0";
  // The master's E has no input line. The old E brings both its value and its "# old:E" input
  // line.
  QTest::newRow("input lines come with the values")
      << QStringList() << QStringList()
      << QByteArray("E 1  \"master:E\"\n  ## widget = lineedit\n\n")
      << QByteArray("E 1  \"old:E\"\n  ## widget = lineedit\n  # old:E\n\n") << QStringList{"E"}
      << " # keys =   1, new =  0, del =  0";
}

void tst_updpan::merge() {
  QFETCH(QStringList, master);
  QFETCH(QStringList, old);
  QFETCH(QByteArray, masterExtra);
  QFETCH(QByteArray, oldExtra);
  QFETCH(QStringList, fromOld);
  QFETCH(QString, counts);

  writeMaster("ORB.INP", blocks(master, "master") + masterExtra);
  const QString target = path("D1/ORB.INP");
  // The target holds the old keywords, each valued "old:NAME", plus the row's extra blocks.
  writeFile(target, blocks(old, "old") + oldExtra);
  t_options o;
  o.dir = path("D1");
  writeBulk(o);
  QVERIFY(updpan(bulkFile()));
  // The whole report is one UPDATE line for this target.
  QCOMPARE(report(), "UPDATE " + target + counts + "\n");

  t_inpfile merged(target, -1, true);
  QStringList order;
  for (const t_keyword* k : merged.keywords()) {
    order.append(k->name);
    const QString from = fromOld.contains(k->name) ? QStringLiteral("old") : QStringLiteral("master");
    // Each merged keyword holds either the old or the master value, as the row's fromOld list
    // says.
    QCOMPARE(k->values, QStringList{from + ":" + k->name});
  }
  // The master's keywords, in the master's order, and none other.
  t_inpfile masterFile(path("NEW/ORB.INP"), -1, true);
  QStringList masterOrder;
  for (const t_keyword* k : masterFile.keywords()) masterOrder.append(k->name);
  // Ordering by the master also shows that no keyword found only in the old file survives.
  QCOMPARE(order, masterOrder);
}

// The master's auxiliary program cannot run: the evaluation of the merged
// file stops at it, and what it did not reach is written as the target
// read it. A file name the target kept with its directory keeps it.
void tst_updpan::failedEvaluationKeepsTheTargetsDirectories() {
  const QByteArray failing =
      "N 1  \"x\"\n  ## widget = lineedit; menuaux = MENUAUX; action = COUNT\n  ## updateifsave = true\n\n";
  // DATA's descriptor gives the path PTH_OUT, which is not where the target's file lies.
  const QByteArray descriptor = "  ## widget = lineedit; path = PTH_OUT\n";
  writeMaster("ORB.INP", failing + "DATA 1  \"/master/ALPHA.OUT\"\n" + descriptor);
  const QString target = path("D1/ORB.INP");
  const QString kept = path("D2/BETA.OUT");
  // The target's DATA names a full path in D2.
  writeFile(target, failing + "DATA 1  \"" + kept.toLatin1() + "\"\n" + descriptor);
  t_options o;
  o.dir = path("D1");
  writeBulk(o);
  QVERIFY(updpan(bulkFile()));
  t_inpfile merged(target, -1, true);
  const t_keyword* data = merged.findKeyword("DATA");
  QVERIFY(data);
  QCOMPARE(data->values, QStringList{"BETA.OUT"});  // cut by reading, as always
  // The written file still has the full D2 path, so it was not rewritten with PTH_OUT's directory.
  // On failure the file text is printed.
  QVERIFY2(readFile(target).contains("\"" + kept.toLatin1() + "\""), readFile(target).constData());
}

void tst_updpan::everyTargetStartsFromTheMaster() {
  writeMaster("ORB.INP", blocks({"X", "Y"}, "master"));
  writeFile(path("D1/ORB.INP"), blocks({"X"}, "first"));
  writeFile(path("D1/ORB.INP_2"), blocks({"Y"}, "second"));
  // D2's target has no keywords at all, so everything in it must come from the master.
  writeFile(path("D2/ORB.INP"), blocks({}, "third"));
  t_options o;
  // "D?" matches D1 and D2, so one run goes through three targets.
  o.dir = path("D?");
  writeBulk(o);
  QVERIFY(updpan(bulkFile()));
  // A value carried into one target never reaches the next.
  QCOMPARE(valueOf(path("D1/ORB.INP"), "X"), QStringLiteral("first:X"));
  QCOMPARE(valueOf(path("D1/ORB.INP"), "Y"), QStringLiteral("master:Y"));
  QCOMPARE(valueOf(path("D1/ORB.INP_2"), "X"), QStringLiteral("master:X"));
  QCOMPARE(valueOf(path("D1/ORB.INP_2"), "Y"), QStringLiteral("second:Y"));
  QCOMPARE(valueOf(path("D2/ORB.INP"), "X"), QStringLiteral("master:X"));
  QCOMPARE(valueOf(path("D2/ORB.INP"), "Y"), QStringLiteral("master:Y"));
}

// Backups.

// The master is read once: each target's copy of it must follow its own
// keywords. A selection that follows a switch takes its list anew only where
// the switch changed; one target's change must not reach the next target.
void tst_updpan::dependenciesHoldInEveryTarget() {
  const QByteArray list = "LIST 2\n  \"p\"\n  \"q\"\n\n";
  // Builds a file with a switch SW, a two-entry LIST, and PICK. PICK selects all of LIST through a
  // pointer, recomputes when SW changes, and stores its own value.
  auto file = [&](const char* sw, const char* pick) {
    return QByteArray("SW 1  \"") + sw + "\"\n  ## widget = lineedit\n\n" + list + "PICK 1  \"" + pick +
           "\"\n  ## widget = selwin; pointer = LIST; updateifchanged = SW\n  # *\n\n";
  };
  writeMaster("ORB.INP", file("1", "master"));
  // In the order the directories are gone through.
  const struct {
    const char* target;
    const char* sw;
    const char* pick;
    QStringList written;
  } cases[] = {
      {"D1/ORB.INP", "2", "first", {"p", "q"}},
      {"D1/ORB.INP_2", "1", "second", {"second"}},
      {"D2/ORB.INP", "3", "third", {"p", "q"}},
      {"D2/ORB.INP_2", "1", "fourth", {"fourth"}},
  };
  for (const auto& c : cases) writeFile(path(QLatin1String(c.target)), file(c.sw, c.pick));
  t_options o;
  o.dir = path("D?");
  writeBulk(o);
  QVERIFY(updpan(bulkFile()));
  for (const auto& c : cases) {
    const QString target = path(QLatin1String(c.target));
    // Every target is merged and reported. On failure, the report is printed.
    QVERIFY2(report().contains("UPDATE " + target + " #"), qPrintable(report()));
    t_inpfile written(target, -1, false);
    const t_keyword* pick = written.findKeyword(QStringLiteral("PICK"));
    QVERIFY(pick);
    QCOMPARE(pick->values, c.written);
  }
}

void tst_updpan::backupNames_data() {
  QTest::addColumn<QString>("master");
  QTest::addColumn<QStringList>("targets");
  QTest::addColumn<QStringList>("backups");

  // The backup name drops the master's extension, appends the target's suffix after "_", and adds
  // ".old": ORB.INP becomes ORB.old and ORB.INP_01 becomes ORB_01.old.
  QTest::newRow("the master's own file") << "ORB.INP" << QStringList{"ORB.INP"} << QStringList{"ORB.old"};
  QTest::newRow("variants keep their suffix")
      << "ORB.INP" << QStringList{"ORB.INP", "ORB.INP_01", "orb.inp_x"}
      << QStringList{"ORB.old", "ORB_01.old", "orb_x.old"};
  // A master without an extension contributes its whole name, so ORB becomes ORB.old and ORB_1
  // becomes ORB_1.old.
  QTest::newRow("a master without extension") << "ORB" << QStringList{"ORB", "ORB_1"}
                                              << QStringList{"ORB.old", "ORB_1.old"};
  // A name already taken in this run gets _2, then _3, before ".old".
  QTest::newRow("a name taken in this run gets a number")
      << "ORB.INP" << QStringList{"ORB.INP_01", "ORB.INP_01", "ORB.INP_01"}
      << QStringList{"ORB_01.old", "ORB_01_2.old", "ORB_01_3.old"};
  // The taken names are compared without letter case, so orb.inp collides with ORB.old and becomes
  // orb_2.old.
  QTest::newRow("letter case does not make a name new") << "ORB.INP" << QStringList{"ORB.INP", "orb.inp"}
                                                        << QStringList{"ORB.old", "orb_2.old"};
  // The target ORB.old would otherwise be its own backup, so it gets ORB_2.old.
  QTest::newRow("never the target itself") << "ORB.old" << QStringList{"ORB.old"}
                                           << QStringList{"ORB_2.old"};
}

void tst_updpan::backupNames() {
  QFETCH(QString, master);
  QFETCH(QStringList, targets);
  QFETCH(QStringList, backups);
  QSet<QString> taken;
  QStringList got;
  // One taken set serves the whole loop, as in one run. mid(3) cuts the "/d/" directory from the
  // returned path.
  for (const QString& t : targets) got.append(updpanBackupName("/d", t, master, taken).mid(3));
  QCOMPARE(got, backups);
}

void tst_updpan::everyTargetKeepsItsOwnBackup() {
  // Two masters whose targets would share backup names: ORB.INP_01 and
  // ORB_01.INP both cut to ORB_01.
  writeMaster("ORB.INP", blocks({"A"}, "master"));
  writeMaster("ORB_01.INP", blocks({"A"}, "master"));
  const QStringList targets{"ORB.INP", "ORB.INP_01", "ORB_01.INP"};
  for (const QString& t : targets) writeFile(path("D1/") + t, blocks({"A", "B"}, t.toLatin1()));
  // A backup left from an earlier run is not in this run's taken set; the checks below expect
  // ORB.INP's content in ORB.old.
  writeFile(path("D1/ORB.old"), "from an earlier run\n");
  t_options o;
  o.masters = QStringList{"ORB.INP", "ORB_01.INP"};
  o.dir = path("D1");
  writeBulk(o);
  QVERIFY(updpan(bulkFile()));

  // Masters are handled in order. ORB.INP_01 takes ORB_01.old first, so ORB_01.INP gets
  // ORB_01_2.old.
  const QStringList backups{"ORB.old", "ORB_01.old", "ORB_01_2.old"};
  for (int i = 0; i < targets.size(); ++i) {
    QCOMPARE(readFile(path("D1/") + backups.at(i)), blocks({"A", "B"}, targets.at(i).toLatin1()));
    QCOMPARE(valueOf(path("D1/") + targets.at(i), "A"), targets.at(i) + ":A");
  }
}

// Options.

void tst_updpan::options_data() {
  QTest::addColumn<QString>("update");
  QTest::addColumn<QString>("exist");
  QTest::addColumn<int>("answer");  // -1: no one to ask; 0 No; 1 Yes
  QTest::addColumn<int>("asked");
  QTest::addColumn<QString>("outcome");  // "update", "copy", "canceled"

  // UPDATE merges without asking.
  QTest::newRow("update asks nothing") << "UPDATE" << "EXISTING" << 1 << 0 << "update";
  // COPY asks once per run: asked is 1, although there are two targets.
  QTest::newRow("copy asks, yes") << "COPY" << "EXISTING" << 1 << 1 << "copy";
  // Answering No cancels the whole run.
  QTest::newRow("copy asks, no") << "COPY" << "ALL" << 0 << 1 << "canceled";
  // An answer of -1 passes an empty callback, and COPY goes on without a question.
  QTest::newRow("copy without anyone to ask goes on") << "COPY" << "EXISTING" << -1 << 0 << "copy";
  // A value other than UPDATE or COPY copies without asking.
  QTest::newRow("another option copies without asking") << "OVERWRITE" << "EXISTING" << 0 << 0 << "copy";
  // The option is compared with letter case, so "update" copies.
  QTest::newRow("update is exact") << "update" << "EXISTING" << 0 << 0 << "copy";
}

void tst_updpan::options() {
  QFETCH(QString, update);
  QFETCH(QString, exist);
  QFETCH(int, answer);
  QFETCH(int, asked);
  QFETCH(QString, outcome);

  writeMaster("ORB.INP", blocks({"A", "B"}, "master"));
  const QByteArray old = blocks({"A"}, "old");
  writeFile(path("D1/ORB.INP"), old);
  writeFile(path("D1/ORB.INP_1"), old);
  t_options o;
  o.dir = path("D1");
  o.update = update;
  o.exist = exist;
  writeBulk(o);
  int questions = 0;
  const t_confirmCopy confirm = [&] {
    ++questions;
    return answer == 1;
  };
  // answer < 0 passes a default-constructed t_confirmCopy instead of the counting lambda.
  QVERIFY(updpan(bulkFile(), answer < 0 ? t_confirmCopy() : confirm));
  QCOMPARE(questions, asked);

  const QString a = path("D1/ORB.INP");
  const QString b = path("D1/ORB.INP_1");
  if (outcome == "canceled") {
    // The report then holds only the cancel message, with no newline, and neither target is
    // touched.
    QCOMPARE(report(), QStringLiteral("Run canceled on user's request"));
    QCOMPARE(readFile(a), old);
    QCOMPARE(readFile(b), old);
  } else if (outcome == "copy") {
    QCOMPARE(report(), "COPY " + a + "\nCOPY " + b + "\n");
    QCOMPARE(readFile(a), readFile(path("NEW/ORB.INP")));
    QCOMPARE(readFile(b), readFile(path("NEW/ORB.INP")));
    // A copy makes no backup.
    QVERIFY(!QFile::exists(path("D1/ORB.old")));
  } else {
    QCOMPARE(report(), "UPDATE " + a + " # keys =   2, new =  1, del =  0\nUPDATE " + b +
                           " # keys =   2, new =  1, del =  0\n");
    QCOMPARE(readFile(path("D1/ORB.old")), old);
    QCOMPARE(readFile(path("D1/ORB_1.old")), old);
  }
}

void tst_updpan::listFileDirectoriesForEveryMaster() {
  writeMaster("A.INP", blocks({"K"}, "master"));
  writeMaster("B.INP", blocks({"K"}, "master"));
  for (const char* d : {"D1", "D2"}) {
    writeFile(path(QLatin1String(d)) + "/A.INP", blocks({"K"}, "old"));
    writeFile(path(QLatin1String(d)) + "/B.INP", blocks({"K"}, "old"));
  }
  // Blank lines are passed over, blanks around a path dropped, and a
  // directory named twice is done once.
  writeFile(path("DIRS.LST"), "  " + path("D1").toLatin1() + "  \n\n" + path("D2").toLatin1() + "\n" +
                                  path("D1").toLatin1() + "\n");
  t_options o;
  o.masters = QStringList{"A.INP", "B.INP"};
  o.radioDir = false;
  o.radioList = true;
  o.list = path("DIRS.LST");
  writeBulk(o);
  QVERIFY(updpan(bulkFile()));
  const QString counts = " # keys =   1, new =  0, del =  0\n";
  // The report goes master by master: every directory for A.INP first, then every directory for
  // B.INP, with D1 once each.
  QCOMPARE(report(), "UPDATE " + path("D1/A.INP") + counts + "UPDATE " + path("D2/A.INP") + counts +
                         "UPDATE " + path("D1/B.INP") + counts + "UPDATE " + path("D2/B.INP") + counts);
}

void tst_updpan::wrongOptions_data() {
  QTest::addColumn<QString>("change");

  QTest::newRow("no target given") << "no radio";
  QTest::newRow("an empty directory") << "empty dir";
  QTest::newRow("an empty list file name") << "empty list";
  QTest::newRow("no OLDPAN") << "omit OLDPAN";
  QTest::newRow("no master name") << "no master";
  QTest::newRow("no UPDOPT") << "omit UPDOPT";
  QTest::newRow("UPDOPT without value") << "empty UPDOPT";
  QTest::newRow("no EXIOPT") << "omit EXIOPT";
  QTest::newRow("EXIOPT without value") << "empty EXIOPT";
}

void tst_updpan::wrongOptions() {
  QFETCH(QString, change);
  writeMaster("ORB.INP", blocks({"A"}, "master"));
  const QByteArray old = blocks({"A", "B"}, "old");
  writeFile(path("D1/ORB.INP"), old);
  t_options o;
  o.dir = path("D1");
  if (change == "no radio") o.radioDir = false;
  // A directory name of blanks only counts as empty.
  if (change == "empty dir") o.dir = "  ";
  if (change == "empty list") {
    o.radioDir = false;
    // The list radio is chosen while UPDLST keeps its empty default.
    o.radioList = true;
  }
  if (change.startsWith("omit ")) o.omit.append(change.mid(5));
  // One master entry whose name is an empty string.
  if (change == "no master") o.masters = QStringList{""};
  if (change == "empty UPDOPT") o.update.clear();
  if (change == "empty EXIOPT") o.exist.clear();
  writeBulk(o);

  t_warningCapture warnings;
  QVERIFY(!updpan(bulkFile()));
  // Exactly one warning is raised. No report file is made and the target is left untouched.
  QCOMPARE(warnings.lines(), QStringList{"updpan: wrong options"});
  QVERIFY(!QFile::exists(path("REPORT.OUT")));
  QCOMPARE(readFile(path("D1/ORB.INP")), old);
}

// Failures: the files concerned stay as they were, the report says what
// could not be done, the rest is done.

void tst_updpan::anotherUsersLinksAtMadeUpNamesLeadNowhere_data() {
  QTest::addColumn<QString>("name");     // where the link is planted
  QTest::addColumn<bool>("othersFile");  // the link leads to its owner's own file, else to ours
  QTest::newRow("backup, to a file of ours") << "D1/ORB.old" << false;
  QTest::newRow("backup, to a file of its owner's") << "D1/ORB.old" << true;
  QTest::newRow("report, to a file of ours") << "REPORT.OUT" << false;
}

void tst_updpan::anotherUsersLinksAtMadeUpNamesLeadNowhere() {
  QFETCH(QString, name);
  QFETCH(bool, othersFile);
  // Root is needed to give the link another owner.
  if (!testutil::superuser()) QSKIP("needs root to make another user's link");
  // A directory a group shares, and another member's link at a name the
  // update makes up.
  for (const QString& d : {m_dir->path(), path("D1")})
    QCOMPARE(::chmod(QFile::encodeName(d).constData(), 02777), 0);
  writeMaster("ORB.INP", blocks({"A", "B"}, "master"));
  const QByteArray old = blocks({"A"}, "old");
  writeFile(path("D1/ORB.INP"), old);
  // The target is readable and writable only by its owner.
  QCOMPARE(::chmod(QFile::encodeName(path("D1/ORB.INP")).constData(), 0600), 0);
  // The link's destination is either a file given to another user id ("theirs") or a file of the
  // running user ("victim").
  const QString target = path(othersFile ? "theirs" : "victim");
  writeFile(target, "theirs or mine\n");
  QCOMPARE(::chmod(QFile::encodeName(target).constData(), othersFile ? 0666 : 0600), 0);
  if (othersFile) QCOMPARE(::chown(QFile::encodeName(target).constData(), 4322, 4322), 0);
  const QByteArray link = QFile::encodeName(path(name));
  // The link sits at a name the update makes up for itself: the backup name ORB.old or the report
  // REPORT.OUT.
  QCOMPARE(::symlink(QFile::encodeName(target).constData(), link.constData()), 0);
  // lchown changes the owner of the link itself, not of the file it points to.
  QCOMPARE(::lchown(link.constData(), 4322, gid_t(-1)), 0);
  t_options o;
  o.dir = path("D1");
  writeBulk(o);

  t_warningCapture warnings;
  // updpan's result is not checked here; only the effect on the files is.
  updpan(bulkFile());
  // Nothing written or read through the link; the link stays.
  QCOMPARE(readFile(target), QByteArray("theirs or mine\n"));
  QVERIFY(QFileInfo(path(name)).isSymLink());
  if (name == "REPORT.OUT") {
    QVERIFY2(warnings.lines().contains("Cannot write into file " + path(name)),
             qPrintable(warnings.lines().join('|')));
  } else {
    // The target is not updated without its backup.
    QCOMPARE(readFile(path("D1/ORB.INP")), old);
  }
}

void tst_updpan::failures_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("line");  // @ stands for the scratch directory

  // The missing master is named before ORB.INP, so the run still goes on to the second master.
  QTest::newRow("master missing") << "master missing" << "FAILED @/NEW/GONE.INP: cannot read the master file";
  QTest::newRow("list file missing") << "list missing" << "FAILED @/NONE.LST: cannot open the list file";
  QTest::newRow("list file is a directory") << "list dir" << "FAILED @/D2: cannot open the list file";
  QTest::newRow("directory missing") << "dir missing" << "FAILED @/D3: no such directory";
  // A directory occupies the backup name, so the target must be left as it was.
  QTest::newRow("a directory in the backup's place")
      << "backup dir" << "FAILED @/D1/ORB.INP: cannot back up the file into @/D1/ORB.old";
  // A directory occupies the master's file name in D2, which is refused as "not a file".
  QTest::newRow("a directory in the master's place")
      << "target dir" << "FAILED @/D2/ORB.INP: not a file";
  QTest::newRow("unreadable target") << "unreadable" << "FAILED @/D1/ORB.INP: cannot read the file";
  QTest::newRow("unwritable target") << "unwritable" << "FAILED @/D1/ORB.INP: cannot write the file";
}

void tst_updpan::failures() {
  QFETCH(QString, kind);
  QFETCH(QString, line);
  // Read or write permission has no effect on root, so these two kinds run again in a subprocess
  // without privileges and take its result.
  const bool byPermission = kind == "unreadable" || kind == "unwritable";
  if (byPermission && testutil::superuser()) {
    // Permissions do not stop the superuser: the case runs again as nobody.
    const testutil::t_run r = testutil::runCaseUnprivileged();
    QVERIFY2(testutil::passedUnprivileged(r), (r.out + r.err).constData());
    return;
  }

  writeMaster("ORB.INP", blocks({"A", "B"}, "master"));
  const QByteArray old = blocks({"A"}, "old");
  writeFile(path("D1/ORB.INP"), old);
  writeFile(path("D1/ORB.INP_2"), old);  // updated whatever happens to the other
  t_options o;
  // With D? and ALL, D2, which lacks ORB.INP, gets the master copied in, unless a row puts a
  // directory there.
  o.dir = path("D?");
  o.exist = "ALL";
  if (kind == "master missing") o.masters = QStringList{"GONE.INP", "ORB.INP"};
  if (kind == "list missing" || kind == "list dir") {
    o.radioDir = false;
    o.radioList = true;
    o.list = kind == "list dir" ? path("D2") : path("NONE.LST");
  }
  // The copy of a master would make the last level of a missing directory.
  if (kind == "dir missing") o.dir = path("D3");
  // A subdirectory is put inside, so the blocking directory is not empty.
  if (kind == "backup dir") QVERIFY(QDir().mkpath(path("D1/ORB.old/keep")));
  if (kind == "target dir") QVERIFY(QDir().mkpath(path("D2/ORB.INP/keep")));
  // The owner may only write the file, so reading it fails.
  if (kind == "unreadable") QVERIFY(QFile::setPermissions(path("D1/ORB.INP"), QFile::WriteOwner));
  if (kind == "unwritable") {
    QVERIFY(QFile::setPermissions(path("D1/ORB.INP"), QFile::ReadOwner));
    // The backup is made first; the write of the update is what fails.
  }
  writeBulk(o);

  t_warningCapture warnings;
  QVERIFY(!updpan(bulkFile()));
  // "@" in the expected line becomes the scratch directory.
  line.replace("@", m_dir->path());
  const QStringList lines = report().split('\n', Qt::SkipEmptyParts);
  QVERIFY2(lines.contains(line), qPrintable(report()));
  // Nothing that failed is said to be done.
  const QString failedPath = line.mid(7).section(": ", 0, 0);
  QVERIFY(!lines.contains("UPDATE " + failedPath + " # keys =   2, new =  1, del =  0"));
  QVERIFY(!lines.contains("COPY " + failedPath));

  if (kind == "list missing" || kind == "list dir") {
    // A missing or unreadable list file raises one warning, and the report holds nothing but its
    // FAILED line.
    QCOMPARE(warnings.count("Cannot open file " + o.list), 1);
    QCOMPARE(lines, QStringList{line});
    QCOMPARE(readFile(path("D1/ORB.INP")), old);
  }
  // The failed copy must not create the missing directory.
  if (kind == "dir missing") QVERIFY(!QFileInfo::exists(path("D3")));
  if (kind == "master missing" || kind == "target dir") {
    // These failures concern another master or another directory; D1/ORB.INP is still merged.
    QCOMPARE(valueOf(path("D1/ORB.INP"), "B"), QStringLiteral("master:B"));
  }
  if (kind == "target dir") QVERIFY(QFileInfo::exists(path("D2/ORB.INP/keep")));
  if (kind == "backup dir" || byPermission) {
    // Permissions are given back so that the file can be read for the comparison.
    QFile::setPermissions(path("D1/ORB.INP"), QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(readFile(path("D1/ORB.INP")), old);
    // The second target in D1 is merged despite the failure of the first.
    QCOMPARE(valueOf(path("D1/ORB.INP_2"), "B"), QStringLiteral("master:B"));
  }
  if (kind == "backup dir") QVERIFY(QFileInfo::exists(path("D1/ORB.old/keep")));
}

// The window-less form: the built program with a mode file, no display.

void tst_updpan::windowLessForm_data() {
  QTest::addColumn<QString>("update");
  QTest::addColumn<QString>("master");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("content");  // "master", "merged" or "old"

  QTest::newRow("update done") << "UPDATE" << "ORB.INP" << 0 << "merged";
  QTest::newRow("copy goes on without a question") << "COPY" << "ORB.INP" << 0 << "master";
  QTest::newRow("a master that cannot be read") << "UPDATE" << "GONE.INP" << 1 << "old";
}

void tst_updpan::windowLessForm() {
  QFETCH(QString, update);
  QFETCH(QString, master);
  QFETCH(int, exitCode);
  QFETCH(QString, content);

  writeMaster("ORB.INP", blocks({"A", "B"}, "master"));
  const QByteArray old = blocks({"A"}, "old");
  writeFile(path("D1/ORB.INP"), old);
  t_options o;
  o.dir = path("D1");
  o.update = update;
  o.masters = QStringList{master};
  writeBulk(o);
  // The mode file holds only UPDPAN, naming the bulk input file.
  writeFile(path("PAN/MODE.INP"), "UPDPAN 1  \"" + bulkFile().toLatin1() + "\"\n");

  // No display at all: the form must not need one.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // With an unknown platform plugin and no DISPLAY, any attempt to open a window would fail.
  env.insert("QT_QPA_PLATFORM", "no-such-platform");
  env.remove("DISPLAY");
  const testutil::t_run run = testutil::runMenu({path("PAN/MENU.INP"), path("PAN/MODE.INP")}, env);
  // The exit code is 0 when the run succeeds and 1 when the master cannot be read.
  QCOMPARE(run.exitCode, exitCode);

  const QString target = path("D1/ORB.INP");
  if (content == "master") QCOMPARE(readFile(target), readFile(path("NEW/ORB.INP")));
  if (content == "old") QCOMPARE(readFile(target), old);
  if (content == "merged") {
    QCOMPARE(valueOf(target, "A"), QStringLiteral("old:A"));
    QCOMPARE(valueOf(target, "B"), QStringLiteral("master:B"));
    QCOMPARE(report(), "UPDATE " + target + " # keys =   2, new =  1, del =  0\n");
  }
  if (exitCode != 0) QVERIFY2(report().contains("FAILED"), qPrintable(report()));
}

// A target directory that cannot be listed (no read permission, mode 311)
// is reported with the system's reason, whatever the existence option; the
// other directories are updated. Run as a user without privileges: the
// superuser lists any directory.
void tst_updpan::unlistableDirectory_data() {
  QTest::addColumn<QString>("exist");
  QTest::newRow("existing files only") << "EXISTING";
  QTest::newRow("all files") << "ALL";
}

void tst_updpan::unlistableDirectory() {
  QFETCH(QString, exist);
  QStringList args{path("PAN/MENU.INP"), path("PAN/MODE.INP")};
  QString program = QStringLiteral(MENU_BINARY_DIR "/menu");
  // As root, the program is started through setpriv under another user id and group, with its
  // supplementary groups cleared, so that the permission on D1 applies.
  if (geteuid() == 0) {
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) QSKIP("no setpriv to run the program as another user");
    args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + args;
    program = setpriv;
  }
  writeMaster("ORB.INP", blocks({"A", "B"}, "master"));
  const QByteArray old = blocks({"A"}, "old");
  writeFile(path("D1/ORB.INP"), old);
  writeFile(path("D2/ORB.INP"), old);
  t_options o;
  o.dir = path("D?");
  o.exist = exist;
  writeBulk(o);
  writeFile(path("PAN/MODE.INP"), "UPDPAN 1  \"" + bulkFile().toLatin1() + "\"\n");
  // Open to the other user, but for the one directory.
  QCOMPARE(QProcess::execute("chmod", {"-R", "a+rwX", m_dir->path()}), 0);
  QCOMPARE(QProcess::execute("chmod", {"0311", path("D1")}), 0);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "no-such-platform");
  env.remove("DISPLAY");
  const testutil::t_run run = testutil::runProgram(program, args, 60000, env);
  // The mode is restored so the temporary directory can be removed in cleanup.
  QCOMPARE(QProcess::execute("chmod", {"0755", path("D1")}), 0);

  QCOMPARE(run.exitCode, 1);
  // D1 is reported with the system's text for EACCES, and D2 is still updated after it.
  QCOMPARE(report(), "FAILED " + path("D1") + ": cannot list the directory: " + qt_error_string(EACCES) +
                         "\nUPDATE " + path("D2/ORB.INP") + " # keys =   2, new =  1, del =  0\n");
  QCOMPARE(readFile(path("D1/ORB.INP")), old);
  // No backup is made in the directory that could not be listed.
  QVERIFY(!QFileInfo::exists(path("D1/ORB.old")));
}

// The example's mode file updates the working copy of the orbit list input
// file to the newer master, as a user would try it.
void tst_updpan::exampleInstallation() {
  const QString examples = QStringLiteral(MENU_SOURCE_DIR "/examples");
  const QString example = path("example");
  // Laid out as examples/start lays it out.
  QVERIFY(QDir().mkpath(example));
  // GPSUSER, GEN and HLP are copied into the example tree, and CAMPAIGN goes to the top of the
  // scratch directory.
  for (const char* part : {"GPSUSER", "GEN", "HLP"})
    QCOMPARE(QProcess::execute("cp", {"-r", examples + "/" + part, example + "/" + part}), 0);
  QCOMPARE(QProcess::execute("cp", {"-r", examples + "/CAMPAIGN", path("CAMPAIGN")}), 0);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The example's menu files refer to these variables for the install, example, scratch and tools
  // directories.
  env.insert("MENU_INSTALL", examples);
  env.insert("MENU_EXAMPLE", example);
  env.insert("MENU_SCRATCH", m_dir->path());
  env.insert("MENU_TOOLS", QStringLiteral(MENU_TOOLS_DIR));
  const QString pan = example + "/GPSUSER/PAN/";
  // Kept so the backup can be compared with the file as it was before the run.
  const QByteArray original = readFile(pan + "ORBLIST.INP");

  const testutil::t_run run = testutil::runMenu({pan + "MENU.INP", pan + "UPDATE.INP"}, env);
  QVERIFY2(run.exitCode == 0, run.err.constData());
  // The backup holds the original file.
  QCOMPARE(readFile(pan + "ORBLIST.old"), original);
  // ARCFORMAT takes "TABLE", EXCLUDE is no longer present, and the report line lands in
  // OUT/UPDPAN.L00 with 10 keys, 2 new and 1 deleted.
  QCOMPARE(valueOf(pan + "ORBLIST.INP", "ARCFORMAT"), QStringLiteral("TABLE"));
  QCOMPARE(valueOf(pan + "ORBLIST.INP", "EXCLUDE"), QStringLiteral("<none>"));
  QCOMPARE(QString::fromLatin1(readFile(path("OUT/UPDPAN.L00"))),
           "UPDATE " + pan + "ORBLIST.INP # keys =  10, new =  2, del =  1\n");
}

QTEST_GUILESS_MAIN(tst_updpan)
#include "tst_updpan.moc"
