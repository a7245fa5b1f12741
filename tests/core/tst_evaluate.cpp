// Evaluation of an input file: output names from the counter file under its
// lock, SYSOUT and SYSERR, the order of updates, and the menu auxiliary
// program's failures raised as text to the outermost evaluation.

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "core/fileaccess/lockfile.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "testutil.h"

using testutil::readFile;
using testutil::writeFile;

// Exercises t_inpfile's evaluation against a menu written afresh into a temporary directory: each
// test writes a program's input file, builds a t_inpfile from it and checks the output names, the
// counter file, keyword values or the saved text. init rewrites MENU.INP and points activeCampaign
// at CAMP under that directory, so out() and counter() resolve to CAMP/OUT. The temporary
// directory belongs to the test object and so is shared by every test function, which is why tests
// remove counter and lock files they leave behind. Tests that need more menu keywords call menu()
// again before they build their t_inpfile, and cleanup clears the menu files after each test.
class tst_evaluate : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before every test function: it rebuilds the OUT directory, resets the lock retry count
  // and the menu, and sets activeCampaign back to CAMP even if an earlier test switched it and
  // stopped early.
  void init();
  void cleanup() { g_initmenu.clearMenuFiles(); }

  void counterSequence_data();
  void counterSequence();
  void editKeywordLeavesTheCounterEmpty();
  void foreignLockGivesXXX();
  void bulkUpdateCountersLieInPthOut();
  void linksInASharedOutputDirectory_data();
  void linksInASharedOutputDirectory();
  void outputAndErrorNames_data();
  void outputAndErrorNames();
  void pointedKeywordsComeFirst();
  void menuauxKeywordIsOnlyResolvedByDefault();
  void menuauxFailureIsReportedOnceAndMarksTheFile();
  void nestedEvaluationPassesTheTextOn();
  void keywordsNotReachedAreWrittenAsRead_data();
  void keywordsNotReachedAreWrittenAsRead();
  void keywordsReachedKeepWhatWasComputed();

 private:
  // Writes MENU.INP with the directory, path and menuaux keywords all tests rely on, appends
  // extra, and reloads the menu. CMD_PATH names a directory that is never made, so every run of
  // MENUAUX fails with "Cannot find or execute".
  void menu(const QByteArray& extra);
  // The campaign's OUT directory, with a trailing slash so a file name can be appended directly.
  QString out() const { return m_dir.path() + "/CAMP/OUT/"; }
  // The counter file of a program: its name with ".J" in OUT, e.g. PROG gives CAMP/OUT/PROG.J.
  QString counter(const char* program) const { return out() + program + ".J"; }
  QTemporaryDir m_dir;
};

void tst_evaluate::init() {
  QVERIFY(m_dir.isValid());
  QDir().mkpath(out());
  t_inpfile::counterLockTries = 3;
  menu("MAXJOBNUM 1 \"99\"\n");
  g_initmenu.activeCampaign = m_dir.path() + "/CAMP";
}

void tst_evaluate::menu(const QByteArray& extra) {
  const QByteArray scr = m_dir.path().toLatin1() + "/SCR";
  QDir().mkpath(QString::fromLatin1(scr));
  // Keyword blocks are separated by blank lines; extra goes last, after them.
  writeFile(m_dir.path() + "/MENU.INP",
            "DIR_OUT 1 \"OUT\"\n\nPTH_OUT 1 \"" + m_dir.path().toLatin1() + "/POUT\"\n\n"
            "PTH_SCR 1 \"" + scr + "\"\n\nMENUAUX_INP 1 \"MENUAUX.INP\"\n\nMENUAUX_ERR 1 \"MENUAUX.ERR\"\n\n"
            "CMD_PATH 1 \"" + m_dir.path().toLatin1() + "/nowhere\"\n\nMENUAUX_EXE 1 \"menuaux\"\n\n"
            "GEN_CONST_FILE 1 \"CONST.\"\n\nGEN_DATUM_FILE 1 \"DATUM.\"\n\nPTH_GEN 1 \"/gen\"\n\n" + extra);
  // A nonzero result means the menu could not be read, and every later check would run against the
  // old one.
  QCOMPARE(g_initmenu.init(m_dir.path() + "/MENU.INP"), 0);
}

void tst_evaluate::counterSequence_data() {
  QTest::addColumn<QByteArray>("maxJobs");
  QTest::addColumn<QByteArray>("stored");  // counter file content, "" for none
  QTest::addColumn<bool>("advance");
  QTest::addColumn<QString>("extension");
  QTest::addColumn<int>("next");

  // Without a counter file the first name uses 0 and the file is written with 1.
  QTest::newRow("new counter") << QByteArray("99") << QByteArray() << true << ".L00" << 1;
  QTest::newRow("counts on") << QByteArray("99") << QByteArray(" 41     NEXT OUTPUT-FILE EXTENSION\n") << true
                             << ".L41" << 42;
  // The stored 99 equals MAXJOBNUM: it is used, and the next number wraps to 0.
  QTest::newRow("wraps after MAXJOBNUM") << QByteArray("99") << QByteArray(" 99") << true << ".L99" << 0;
  QTest::newRow("after the wrap") << QByteArray("99") << QByteArray("  0") << true << ".L00" << 1;
  // A MAXJOBNUM above 99 needs three digits, so the extension loses its "L": 7 gives ".007".
  QTest::newRow("three digits above 99") << QByteArray("150") << QByteArray("  7") << true << ".007" << 8;
  // MAXJOBNUM 5000 is taken as 999, so the stored 999 is the last of the cycle and the next number
  // is 0.
  QTest::newRow("clamped to 999") << QByteArray("5000") << QByteArray("999") << true << ".999" << 0;
  // With a MAXJOBNUM that is not a number, the stored 4 is not used: the name gets 0 and the
  // counter is written as 0.
  QTest::newRow("MAXJOBNUM not a number") << QByteArray("many") << QByteArray("  4") << true << ".L00" << 0;
  // Without advancing, the name is the one before the stored number, 12 gives ".L11", and the file
  // keeps 12.
  QTest::newRow("not advancing gives the last number") << QByteArray("99") << QByteArray(" 12") << false
                                                        << ".L11" << 12;
  // Before a stored 0 comes MAXJOBNUM itself, so the name is ".L99" and the file keeps 0.
  QTest::newRow("not advancing after the wrap") << QByteArray("99") << QByteArray("  0") << false << ".L99" << 0;
  // A new counter is started the same way whether or not it advances.
  QTest::newRow("not advancing on a new counter") << QByteArray("99") << QByteArray() << false << ".L00" << 1;
  // Stored numbers outside 0..MAXJOBNUM, read wide, start the cycle again.
  QTest::newRow("negative") << QByteArray("99") << QByteArray(" -5") << true << ".L00" << 1;
  QTest::newRow("above MAXJOBNUM") << QByteArray("99") << QByteArray("1000") << true << ".L00" << 1;
  QTest::newRow("beyond the int range") << QByteArray("99") << QByteArray("99999999999") << true << ".L00" << 1;
  // Out of range without advancing: the cycle restarts at 0, and the number before it is
  // MAXJOBNUM, 99.
  QTest::newRow("above MAXJOBNUM, not advancing") << QByteArray("99") << QByteArray("1000") << false << ".L99"
                                                   << 0;
}

void tst_evaluate::counterSequence() {
  QFETCH(QByteArray, maxJobs);
  QFETCH(QByteArray, stored);
  QFETCH(bool, advance);
  QFETCH(int, next);
  // Reloads the menu with this row's MAXJOBNUM before the input file is read.
  menu("MAXJOBNUM 1 \"" + maxJobs + "\"\n");
  // A counter left by an earlier row would take the place of this row's stored content.
  QFile::remove(counter("PROG"));
  // Only a null array means no file; a stored value is written verbatim.
  if (!stored.isNull()) writeFile(counter("PROG"), stored);
  writeFile(m_dir.path() + "/PROG.INP", "A 0\n");
  t_inpfile f(m_dir.path() + "/PROG.INP");
  QFETCH(QString, extension);
  QCOMPARE(f.outputFileName(advance), out() + "PROG" + extension);
  // The counter is always rewritten in the fixed form: a space, the number right-aligned in three
  // columns, then the label, e.g. 42 gives "  42     NEXT OUTPUT-FILE EXTENSION".
  QCOMPARE(readFile(counter("PROG")), QString::asprintf(" %3d     NEXT OUTPUT-FILE EXTENSION\n", next).toLatin1());
  // The lock file beside the counter must be gone once the name is made.
  QVERIFY(!QFile::exists(counter("PROG") + "_lk"));
}

// With EDIT_KEYWORD in the menu, the stored 5 still names the output, but the counter file is left
// existing and empty.
void tst_evaluate::editKeywordLeavesTheCounterEmpty() {
  menu("MAXJOBNUM 1 \"99\"\n\nEDIT_KEYWORD 0\n");
  writeFile(counter("PROG"), "  5     NEXT OUTPUT-FILE EXTENSION\n");
  writeFile(m_dir.path() + "/PROG.INP", "A 0\n");
  t_inpfile f(m_dir.path() + "/PROG.INP");
  QCOMPARE(f.outputFileName(true), out() + "PROG.L05");
  QVERIFY(QFile::exists(counter("PROG")));
  QCOMPARE(readFile(counter("PROG")), QByteArray());
}

// A lock file already present stands for a lock held elsewhere: the name becomes ".XXX",
// outputNameFailed is set, and neither file is changed.
void tst_evaluate::foreignLockGivesXXX() {
  writeFile(counter("PROG"), "  5\n");
  writeFile(counter("PROG") + "_lk", "1\n");
  writeFile(m_dir.path() + "/PROG.INP", "A 0\n");
  t_inpfile f(m_dir.path() + "/PROG.INP");
  QTest::ignoreMessage(QtWarningMsg, qPrintable("lockFile: file\n" + counter("PROG") + "\ncannot be locked"));
  QCOMPARE(f.outputFileName(true), out() + "PROG.XXX");
  QVERIFY(f.outputNameFailed);
  QCOMPARE(readFile(counter("PROG")), QByteArray("  5\n"));
  QCOMPARE(readFile(counter("PROG") + "_lk"), QByteArray("1\n"));
  // The foreign lock would block the counter in the tests that follow.
  QFile::remove(counter("PROG") + "_lk");
}

// A program named UPDPAN keeps its counter in PTH_OUT rather than in the campaign's OUT directory.
void tst_evaluate::bulkUpdateCountersLieInPthOut() {
  // The menu only names PTH_OUT; the directory has to exist before the counter can be made in it.
  QDir().mkpath(m_dir.path() + "/POUT");
  writeFile(m_dir.path() + "/UPDPAN.INP", "A 0\n");
  t_inpfile f(m_dir.path() + "/UPDPAN.INP");
  QCOMPARE(f.outputFileName(true), m_dir.path() + "/POUT/UPDPAN.L00");
  QVERIFY(QFile::exists(m_dir.path() + "/POUT/UPDPAN.J"));
}

namespace {

// Makes a symbolic link and gives the link itself, not its target, to owner; a gid of -1 leaves
// the group as it is. Changing the owner to another user needs root, and false comes back if
// either step fails.
bool plantLink(const QString& target, const QString& link, uid_t owner) {
  return ::symlink(target.toLatin1().constData(), link.toLatin1().constData()) == 0 &&
         ::lchown(link.toLatin1().constData(), owner, gid_t(-1)) == 0;
}

}  // namespace

void tst_evaluate::linksInASharedOutputDirectory_data() {
  // Which of the two files is replaced by a link: the counter itself or its "_lk" lock file.
  QTest::addColumn<QString>("linked");     // "counter" or "lock"
  QTest::addColumn<bool>("targetExists");  // the link points to a file, or to a new name
  QTest::addColumn<int>("linkOwner");      // 0: we, 1: the directory's owner, 2: another user
  QTest::addColumn<QString>("extension");  // the output name's; ".XXX" when refused

  // A third user's link is refused for the counter and for the lock alike, whether or not its
  // target exists.
  QTest::newRow("counter: another user's link to a file of ours") << "counter" << true << 2 << ".XXX";
  QTest::newRow("counter: another user's link to a new name") << "counter" << false << 2 << ".XXX";
  QTest::newRow("lock: another user's link to a file of ours") << "lock" << true << 2 << ".XXX";
  QTest::newRow("lock: another user's link to a new name") << "lock" << false << 2 << ".XXX";
  // Links made by us or by the directory's owner are followed: the counter behind them holds 41.
  QTest::newRow("counter: our own link") << "counter" << true << 0 << ".L41";
  QTest::newRow("counter: the directory owner's link") << "counter" << true << 1 << ".L41";
  // Through our own link to a name that does not exist, the counter is created at the target and
  // starts at 0.
  QTest::newRow("counter: our own link to a new name") << "counter" << false << 0 << ".L00";
  // A lock link of the directory's owner to a new name is followed, and the counter's stored 41 is
  // used.
  QTest::newRow("lock: the directory owner's link to a new name") << "lock" << false << 1 << ".L41";
}

void tst_evaluate::linksInASharedOutputDirectory() {
  // Without root, lchown cannot give the link to another user, so the test cannot set itself up.
  if (::geteuid() != 0) QSKIP("needs root to plant links of other users");
  QFETCH(QString, linked);
  QFETCH(bool, targetExists);
  QFETCH(int, linkOwner);
  QFETCH(QString, extension);
  const uid_t dirOwner = 4321;
  const uid_t intruder = 4322;

  // A campaign's OUT directory everybody may write into, as shared ones are.
  QTemporaryDir campaign(m_dir.path() + "/shared-XXXXXX");
  QVERIFY(campaign.isValid());
  const QString outDir = campaign.path() + "/OUT/";
  QVERIFY(QDir().mkpath(outDir));
  QCOMPARE(::chown(outDir.toLatin1().constData(), dirOwner, gid_t(-1)), 0);
  // 01777 lets every user write into the directory, with the sticky bit set.
  QCOMPARE(::chmod(outDir.toLatin1().constData(), 01777), 0);
  // The campaign is moved to the shared directory for this test only.
  g_initmenu.activeCampaign = campaign.path();

  const QString counterFile = outDir + "PROG.J";
  const QString elsewhere = campaign.path() + "/elsewhere";
  const QByteArray ours = " 41     NEXT OUTPUT-FILE EXTENSION\n";
  if (targetExists) writeFile(elsewhere, ours);
  // In the lock rows the counter is a plain file holding 41, so only the lock goes through the
  // link.
  if (linked == "lock") writeFile(counterFile, ours);
  const QString link = linked == "counter" ? counterFile : counterFile + "_lk";
  // Indexed by the linkOwner column: 0 is the running user, 1 the directory's owner, 2 the third
  // user.
  const uid_t owners[] = {::geteuid(), dirOwner, intruder};
  QVERIFY(plantLink(elsewhere, link, owners[linkOwner]));

  writeFile(m_dir.path() + "/PROG.INP", "A 0\n");
  t_inpfile f(m_dir.path() + "/PROG.INP");
  const QString refusal = ": a symbolic link of another user, not followed";
  // A refused counter link gives one warning; a refused lock link gives two, the refusal and then
  // the failed lock.
  if (extension == ".XXX" && linked == "counter")
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Cannot Open File " + counterFile + refusal));
  if (extension == ".XXX" && linked == "lock") {
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Cannot write into file " + link + refusal));
    QTest::ignoreMessage(QtWarningMsg, qPrintable("lockFile: file\n" + counterFile + "\ncannot be locked"));
  }
  QCOMPARE(f.outputFileName(true), outDir + "PROG" + extension);
  QCOMPARE(f.outputNameFailed, extension == ".XXX");

  // The link itself stays, whoever made it.
  QVERIFY(QFileInfo(link).isSymLink());
  // After a refusal, the target must be just as it was before, and in the lock rows so must the
  // counter.
  if (extension == ".XXX") {
    // Nothing written through another user's link, nothing made.
    if (targetExists)
      QCOMPARE(readFile(elsewhere), ours);
    else
      QVERIFY(!QFileInfo::exists(elsewhere));
    if (linked == "lock") QCOMPARE(readFile(counterFile), ours);
  } else if (linked == "counter") {
    // A link of our own or of the directory's owner is a set-up: followed.
    const int next = targetExists ? 42 : 1;
    QCOMPARE(readFile(elsewhere), QString::asprintf(" %3d     NEXT OUTPUT-FILE EXTENSION\n", next).toLatin1());
  } else {
    QVERIFY(!QFileInfo::exists(elsewhere));  // the lock made through the link and removed again
    // The counter's 41 was used and 42 stored, with the lock gone again.
    QCOMPARE(readFile(counterFile), QByteArray("  42     NEXT OUTPUT-FILE EXTENSION\n"));
  }
  // Only reached when every check passed; otherwise init sets the campaign back before the next
  // test.
  g_initmenu.activeCampaign = m_dir.path() + "/CAMP";
}

void tst_evaluate::outputAndErrorNames_data() {
  QTest::addColumn<QByteArray>("keys");
  QTest::addColumn<QString>("sysout");
  QTest::addColumn<QString>("syserr");

  const QByteArray typedOut = "SYSOUT 1 \"typed\"\n  ## widget = lineedit\n\n";
  const QByteArray emptyOut = "SYSOUT 1 \"\"\n  ## widget = lineedit\n\n";
  const QByteArray err = "SYSERR 1 \"E\"\n  ## widget = lineedit\n\n";
  // Without SYSODEF, typed names of both SYSOUT and SYSERR are kept as they stand.
  QTest::newRow("typed name kept without SYSODEF") << typedOut + err << "typed" << "E";
  // An empty SYSOUT is replaced by a name from the counter, OUT/PROG.L00; without a SYSERR keyword
  // the error name is empty.
  QTest::newRow("empty name generated") << emptyOut << "OUT/PROG.L00" << "";
  // SYSODEF "1" replaces even a typed name by the generated one.
  QTest::newRow("SYSODEF 1 always generates")
      << "SYSODEF 1 \"1\"\n\n" + typedOut << "OUT/PROG.L00" << "";
  QTest::newRow("SYSODEF 0 keeps a typed name") << "SYSODEF 1 \"0\"\n\n" + typedOut << "typed" << "";
  // ERRMRG "0" keeps a separate error file named by SYSERR; ERRMRG "1" merges errors into the
  // output, so the error name is empty.
  QTest::newRow("ERRMRG 0: separate error file") << "ERRMRG 1 \"0\"\n\n" + err << "" << "E";
  QTest::newRow("ERRMRG 1: merged") << "ERRMRG 1 \"1\"\n\n" + err << "" << "";
}

void tst_evaluate::outputAndErrorNames() {
  QFETCH(QByteArray, keys);
  writeFile(m_dir.path() + "/PROG.INP", keys);
  QFile::remove(counter("PROG"));
  t_inpfile f(m_dir.path() + "/PROG.INP");
  f.evaluate(true);
  QFETCH(QString, sysout);
  // Rows give generated names relative to the campaign; the absolute path depends on the temporary
  // directory.
  if (sysout.startsWith("OUT/")) sysout = m_dir.path() + "/CAMP/" + sysout;
  QCOMPARE(f.sysoutName(), sysout);
  QTEST(f.syserrName(), "syserr");
  // An evaluation without failures leaves the file in state Read.
  QCOMPARE(f.state, t_inpfile::Read);
}

void tst_evaluate::pointedKeywordsComeFirst() {
  // S (earlier in the file) points to L, whose values come from its input:
  // L is brought up to date before S takes its values.
  writeFile(m_dir.path() + "/PROG.INP",
            "S 0\n  ## widget = selwin; pointer = L\n  # *\n\n"
            "L 1 \"old\"\n  ## widget = uniline\n  # new\n");
  t_inpfile f(m_dir.path() + "/PROG.INP");
  f.evaluate(true);
  // S holds L's input "new", not L's stored "old", so L was evaluated before S.
  QCOMPARE(f.findKeyword("S")->values, QStringList{"new"});
}

// Without updateifsave, the keyword's menuaux program is not run here, so the missing program
// cannot make the evaluation fail and the stored value stays.
void tst_evaluate::menuauxKeywordIsOnlyResolvedByDefault() {
  writeFile(m_dir.path() + "/PROG.INP",
            "N 1 \"kept\"\n  ## widget = lineedit; menuaux = MENUAUX; action = COUNT\n");
  t_inpfile f(m_dir.path() + "/PROG.INP");
  f.evaluate(true);  // the program does not exist: running it would fail
  QCOMPARE(f.state, t_inpfile::Read);
  QCOMPARE(f.findKeyword("N")->values, QStringList{"kept"});
}

// With updateifsave the program is run and cannot be found: the file is marked EvaluationFailed,
// the evaluating flag is cleared again, and keywords after it are left as read.
void tst_evaluate::menuauxFailureIsReportedOnceAndMarksTheFile() {
  writeFile(m_dir.path() + "/PROG.INP",
            "N 1 \"x\"\n  ## widget = lineedit; menuaux = MENUAUX; action = COUNT; updateifsave = true\n\n"
            "LATER 1 \"y\"\n  ## widget = lineedit\n  # z\n");
  t_inpfile f(m_dir.path() + "/PROG.INP");
  QTest::ignoreMessage(QtWarningMsg,
                       qPrintable("t_keyword::menuaux: Cannot find or execute " + m_dir.path() + "/nowhere/menuaux"));
  f.evaluate(true);
  QCOMPARE(f.state, t_inpfile::EvaluationFailed);
  QVERIFY(!g_initmenu.evaluating);
  QCOMPARE(f.findKeyword("LATER")->values, QStringList{"y"});  // not reached
}

// When an evaluation is already running, a failure is not reported but thrown as its text to that
// outer evaluation, which still owns the evaluating flag.
void tst_evaluate::nestedEvaluationPassesTheTextOn() {
  writeFile(m_dir.path() + "/PROG.INP",
            "N 1 \"x\"\n  ## widget = lineedit; menuaux = MENUAUX; action = COUNT; updateifsave = true\n");
  t_inpfile f(m_dir.path() + "/PROG.INP");
  g_initmenu.evaluating = true;
  QString thrown;
  try {
    f.evaluate(true);
  } catch (const QString& text) {
    thrown = text;
  }
  QVERIFY(g_initmenu.evaluating);
  // Clears the flag by hand, since later tests expect no evaluation to be running.
  g_initmenu.evaluating = false;
  QCOMPARE(thrown, "t_keyword::menuaux: Cannot find or execute " + m_dir.path() + "/nowhere/menuaux");
  QCOMPARE(f.state, t_inpfile::EvaluationFailed);
}

namespace {

// The failing keyword as the writer writes it: the program does not exist.
const QByteArray kFailing =
    "\nN 1  \"x\"\n  ## widget = lineedit; menuaux = MENUAUX; action = COUNT\n"
    "  ## updateifsave = true\n";

}  // namespace

// A failed evaluation writes every keyword it did not reach as it was read:
// reading cut the values of file-name keywords to names, and only the
// evaluation would have put their directories back. "@" stands for the
// test's directory.
void tst_evaluate::keywordsNotReachedAreWrittenAsRead_data() {
  // The keyword blocks that follow the failing one in the input file.
  QTest::addColumn<QByteArray>("blocks");  // after the failing keyword

  QTest::newRow("lineedit with path and extension")
      << QByteArray("\nDATA 1  \"@/DAT/ALPHA.DAT\"\n  ## widget = lineedit; path = PTH_DAT; ext = EXT_DAT\n");
  QTest::newRow("lineedit with path, extension and typed input")
      << QByteArray("\nDATA 1  \"@/DAT/ALPHA.DAT\"\n  ## widget = lineedit; path = PTH_DAT; ext = EXT_DAT\n"
                    "  # ALPHA\n");
  QTest::newRow("selwin list")
      << QByteArray("\nFILES 2\n  \"@/CAMP/OBS/A.OBS\"\n  \"@/CAMP/OBS/B.OBS\"\n"
                    "  ## widget = selwin; path = DIR_OBS; ext = EXT_OBS; maxfiles = 999\n  # SELECTED\n");
  QTest::newRow("selwin of files that exist")
      << QByteArray("\nOBSDAYS 2\n  \"@/CAMP/OBS/ALPHA0010.OBS\"\n  \"@/CAMP/OBS/ALPHA0020.OBS\"\n"
                    "  ## widget = selwin; path = DIR_OBS; ext = EXT_OBS; maxfiles = 999\n  # ALPHA$S~~\n");
  QTest::newRow("uniline rows")
      << QByteArray("\nCPUS 2\n  \"A\" \"x y\"\n  \"B\" \"\"\n  ## widget = uniline\n");
  // A table: the count -1 and then the number of columns, its rows written unquoted.
  QTest::newRow("table rows") << QByteArray("\nSTA -1 2\n  ALPHA 1\n  BRAVO 0\n  ## widget = uniline\n");
  QTest::newRow("SYSOUT and SYSERR")
      << QByteArray("\nSYSOUT 1  \"@/CAMP/OUT/PROG.L07\"\n  ## widget = lineedit; path = DIR_OUT; ext = EXT_OUT\n"
                    "\nSYSERR 1  \"@/CAMP/OUT/PROG.ERR\"\n  ## widget = lineedit; path = DIR_OUT; ext = EXT_ERR\n");
  // Pointed keywords are brought up to date before all others.
  QTest::newRow("selwin whose pointed keyword lists a directory")
      << QByteArray("\nPICK 0\n  ## widget = selwin; pointer = FILES\n  # *\n"
                    "\nFILES 1  \"@/CAMP/OBS/A.OBS\"\n"
                    "  ## widget = selwin; path = DIR_OBS; ext = EXT_OBS; maxfiles = 999\n  # A\n");
  // PICK points to N, the failing keyword, so its own update never comes.
  QTest::newRow("selwin whose pointed keyword fails")
      << QByteArray("\nPICK 1  \"@/CAMP/OBS/A.OBS\"\n  ## widget = selwin; pointer = N; path = DIR_OBS\n"
                    "  # *\n");
}

void tst_evaluate::keywordsNotReachedAreWrittenAsRead() {
  QFETCH(QByteArray, blocks);
  // PTH_DAT names NEWDAT, so a keyword that was evaluated would move its file there; the saved
  // text shows whether that happened.
  menu("DIR_OBS 1 \"OBS\"\n\nEXT_OBS 1 \"OBS\"\n\nPTH_DAT 1 \"" + m_dir.path().toLatin1() +
       "/NEWDAT\"\n\nEXT_DAT 1 \"DAT\"\n\nEXT_OUT 1 \"OUT\"\n\nEXT_ERR 1 \"ERR\"\n");
  QDir().mkpath(m_dir.path() + "/CAMP/OBS");
  // The selwin rows list these names, so the files have to exist.
  for (const char* obs : {"A.OBS", "B.OBS", "ALPHA0010.OBS", "ALPHA0020.OBS"})
    writeFile(m_dir.path() + "/CAMP/OBS/" + obs, "obs\n");
  // replace works on blocks in place; every "@" becomes the absolute path of the temporary
  // directory.
  const QByteArray file = kFailing + blocks.replace('@', m_dir.path().toLatin1());
  writeFile(m_dir.path() + "/PROG.INP", file);
  t_inpfile f(m_dir.path() + "/PROG.INP");
  // A copy (the bulk update saves one) is written as read as well.
  const std::unique_ptr<t_inpfile> copy = f.copy();
  for (t_inpfile* saved : {&f, copy.get()}) {
    // Each save evaluates the file and runs the missing program once, so one warning is expected
    // for each of the two saves.
    QTest::ignoreMessage(QtWarningMsg, qPrintable("t_keyword::menuaux: Cannot find or execute " + m_dir.path() +
                                                  "/nowhere/menuaux"));
    // The save still succeeds, though the evaluation failed.
    QVERIFY(saved->save(m_dir.path() + "/SAVED.INP"));
    QCOMPARE(saved->state, t_inpfile::EvaluationFailed);
    // The saved text must match the written input byte for byte.
    QCOMPARE(readFile(m_dir.path() + "/SAVED.INP"), file);
  }
}

// The keywords before the failing one were brought up to date, and are
// written so.
void tst_evaluate::keywordsReachedKeepWhatWasComputed() {
  // DATA is read with the old directory and must come out in NEWDAT with the extension taken off
  // its input line.
  menu("PTH_DAT 1 \"" + m_dir.path().toLatin1() + "/NEWDAT\"\n\nEXT_DAT 1 \"DAT\"\n");
  const QByteArray data = "\nDATA 1  \"/old/ALPHA.DAT\"\n  ## widget = lineedit; path = PTH_DAT; ext = EXT_DAT\n";
  writeFile(m_dir.path() + "/PROG.INP", data + kFailing);
  t_inpfile f(m_dir.path() + "/PROG.INP");
  QTest::ignoreMessage(QtWarningMsg,
                       qPrintable("t_keyword::menuaux: Cannot find or execute " + m_dir.path() + "/nowhere/menuaux"));
  QVERIFY(f.save(m_dir.path() + "/SAVED.INP"));
  QCOMPARE(f.state, t_inpfile::EvaluationFailed);
  // DATA, evaluated before the failure, gains its NEWDAT directory and the input line "# ALPHA";
  // the failing block is written as read.
  QCOMPARE(readFile(m_dir.path() + "/SAVED.INP"),
           "\nDATA 1  \"" + m_dir.path().toLatin1() + "/NEWDAT/ALPHA.DAT\"\n"
           "  ## widget = lineedit; path = PTH_DAT; ext = EXT_DAT\n  # ALPHA\n" + kFailing);
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(tst_evaluate)
#include "tst_evaluate.moc"
