// The program runner as a real child sees it: how the argument text is split,
// that list arguments keep their blanks, that variables are expanded, that a
// waiting start waits and a detached one does not, and that the child's
// output and input lead nowhere that could block it.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/initmenu.h"
#include "core/runcommand.h"
#include "testutil.h"

namespace {

const QString kChild = QStringLiteral(ARGVECHO_PATH);

// What the child wrote: its "key=value" lines and its arguments.
struct t_report {
  bool present = false;
  QMap<QString, QString> facts;
  QStringList args;
};

t_report readReport(const QString& path) {
  t_report r;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return r;
  const QString text = QString::fromLatin1(f.readAll());
  const qsizetype mark = text.indexOf(QLatin1String("--\n"));
  if (mark < 0) return r;
  r.present = true;
  const QStringList head = text.left(mark).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& line : head) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    r.facts.insert(line.left(eq), line.mid(eq + 1));
  }
  const QString rest = text.mid(mark + 3);
  if (!rest.isEmpty()) {
    r.args = rest.split(QLatin1Char('\n'));
    r.args.removeLast();  // every argument ends with a line feed
  }
  return r;
}

// Sets an environment variable for the children of one test.
class t_env {
 public:
  t_env(const char* name, const QString& value) : m_name(name) {
    qputenv(name, value.toLocal8Bit());
  }
  ~t_env() { qunsetenv(m_name); }
  t_env(const t_env&) = delete;
  t_env& operator=(const t_env&) = delete;

 private:
  const char* m_name;
};

}  // namespace

class tst_runcommand : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void textArguments_data();
  void textArguments();
  void listArgumentsKeepBlanks_data();
  void listArgumentsKeepBlanks();
  void variablesAreExpanded();
  void shellWords_data();
  void shellWords();
  void valuesBecomeShellWords();
  void waitingStartReturnsAfterTheChildEnds();
  void detachedStartReturnsBeforeTheChildEnds();
  void chattyChildDoesNotBlockTheWait();
  void childReadingItsInputSeesItsEnd();
  void missingProgramReturnsFalse();
  void workRunsOnceWhileTheNextChildRuns();

 private:
  QTemporaryDir m_dir;
  int m_count = 0;
  QString nextReportName() {
    return m_dir.filePath(QStringLiteral("report%1.txt").arg(++m_count));
  }
};

void tst_runcommand::initTestCase() {
  QVERIFY(m_dir.isValid());
  QVERIFY2(QFileInfo(kChild).isExecutable(), qPrintable(kChild));
  g_initmenu.remoteMode = false;
}

void tst_runcommand::textArguments_data() {
  QTest::addColumn<QString>("arguments");
  QTest::addColumn<QStringList>("expected");

  QTest::newRow("two words") << "alpha beta" << QStringList{"alpha", "beta"};
  QTest::newRow("two blanks separate once") << "alpha  beta" << QStringList{"alpha", "beta"};
  QTest::newRow("outer blanks") << "   alpha beta   " << QStringList{"alpha", "beta"};
  QTest::newRow("empty text") << "" << QStringList{};
  QTest::newRow("only blanks") << "    " << QStringList{};
  QTest::newRow("tab does not separate") << "alpha\tbeta gamma" << QStringList{"alpha\tbeta", "gamma"};
  QTest::newRow("quoted field stays whole")
      << "\"my file.txt\" second" << QStringList{"\"my file.txt\" second"};
  QTest::newRow("quote anywhere") << "a b\"c  d" << QStringList{"a b\"c  d"};
  QTest::newRow("path with both separators") << "C:\\data/x.inp -v" << QStringList{"C:\\data/x.inp", "-v"};
}

void tst_runcommand::textArguments() {
  QFETCH(QString, arguments);
  QFETCH(QStringList, expected);
  const QString report = nextReportName();
  t_env out("ARGVECHO_OUT", report);

  QCOMPARE(runCommand(kChild, arguments, kRunWaited), false);
  const t_report r = readReport(report);
  QVERIFY2(r.present, "the child did not run or wrote no report");
  QCOMPARE(r.args, expected);
  QCOMPARE(splitCommandArguments(arguments), expected);
}

void tst_runcommand::listArgumentsKeepBlanks_data() {
  QTest::addColumn<QStringList>("arguments");

  QTest::newRow("blank inside a path") << QStringList{"/data/my campaign/a b.inp"};
  QTest::newRow("several, one empty") << QStringList{"first one", "", "third"};
  QTest::newRow("quote and blanks") << QStringList{"say \"hi\" there", "  padded  "};
  QTest::newRow("none") << QStringList{};
  // As a line of a file gives it (a byte a character): the child gets the
  // bytes of the line.
  QTest::newRow("name of UTF-8 bytes") << QStringList{QString::fromLatin1("/data/Z\xC3\xBCrich.INP")};
}

void tst_runcommand::listArgumentsKeepBlanks() {
  QFETCH(QStringList, arguments);
  const QString report = nextReportName();
  t_env out("ARGVECHO_OUT", report);

  QCOMPARE(runCommand(kChild, arguments, kRunWaited), false);
  const t_report r = readReport(report);
  QVERIFY(r.present);
  QCOMPARE(r.args, arguments);
}

void tst_runcommand::variablesAreExpanded() {
  const QString report = nextReportName();
  t_env out("ARGVECHO_OUT", report);
  t_env bin("TST_RUN_BIN", QFileInfo(kChild).absolutePath());
  t_env value("TST_RUN_VALUE", QStringLiteral("expanded value"));
  const QString program = QStringLiteral("${TST_RUN_BIN}/") + QFileInfo(kChild).fileName();

  // Text form: split first, then each piece expanded, so a value with a
  // blank stays one argument.
  QCOMPARE(runCommand(program, QStringLiteral("${TST_RUN_VALUE}/a.inp x"), kRunWaited), false);
  t_report r = readReport(report);
  QVERIFY(r.present);
  QCOMPARE(r.args, (QStringList{"expanded value/a.inp", "x"}));

  // List form: the caller has expanded its words; a value that holds a
  // variable's form is not expanded a second time.
  QFile::remove(report);
  const QStringList words{"pre ${TST_RUN_VALUE}", "a$Qb", "plain"};
  t_env q("Q", QStringLiteral("expanded twice"));
  QCOMPARE(runCommand(kChild, words, kRunWaited), false);
  r = readReport(report);
  QVERIFY(r.present);
  QCOMPARE(r.args, words);
}

void tst_runcommand::shellWords_data() {
  QTest::addColumn<QString>("word");
  QTest::addColumn<QString>("quoted");
  QTest::newRow("plain path") << "/data/CAMP_1/X.INP" << "/data/CAMP_1/X.INP";
  QTest::newRow("empty") << "" << "''";
  QTest::newRow("blank") << "two words" << "'two words'";
  QTest::newRow("single quote") << "it's" << "'it'\\''s'";
  QTest::newRow("double quote") << "say \"hi\"" << "'say \"hi\"'";
  QTest::newRow("command substitution") << "$(touch x)" << "'$(touch x)'";
  QTest::newRow("backticks") << "`id`" << "'`id`'";
  QTest::newRow("semicolon") << "a;b" << "'a;b'";
  QTest::newRow("glob") << "*.INP" << "'*.INP'";
  QTest::newRow("backslash") << "C:\\x" << "'C:\\x'";
  QTest::newRow("line feed") << "a\nb" << "'a\nb'";
  QTest::newRow("variable for the shell") << "${XQ}/menu" << "\"${XQ}\"'/menu'";
  QTest::newRow("no variable name") << "${a-$(id)}" << "'${a-$(id)}'";
  QTest::newRow("one-letter form") << "$H/x" << "'$H/x'";
}

// The quoted word, read by a real shell, is the word again.
void tst_runcommand::shellWords() {
  QFETCH(QString, word);
  QFETCH(QString, quoted);
  QCOMPARE(shellWord(word), quoted);
  QProcess sh;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XQ"), QStringLiteral("/opt/x q"));
  sh.setProcessEnvironment(env);
  sh.start(QStringLiteral("/bin/sh"),
           {QStringLiteral("-c"), QStringLiteral("printf '%s|' ") + shellWord(word)});
  QVERIFY(sh.waitForFinished(60000));
  QString expected = word;
  expected.replace(QLatin1String("${XQ}"), QLatin1String("/opt/x q"));
  QCOMPARE(QString::fromLocal8Bit(sh.readAllStandardOutput()), expected + QLatin1Char('|'));
}

void tst_runcommand::valuesBecomeShellWords() {
  t_env evil("TST_RUN_EVIL", QStringLiteral("x'; touch y; '$(id)"));
  t_env plain("TST_RUN_PLAIN", QStringLiteral("/data/x"));
  QCOMPARE(expandSystemVariablesForShell(QStringLiteral("cat ${TST_RUN_PLAIN}/a > ${TST_RUN_EVIL}")),
           QStringLiteral("cat /data/x/a > 'x'\\''; touch y; '\\''$(id)'"));
}

void tst_runcommand::waitingStartReturnsAfterTheChildEnds() {
  const QString report = nextReportName();
  t_env out("ARGVECHO_OUT", report);
  // The child dawdles before it writes: a runner that did not wait would
  // return before the report exists.
  t_env delay("ARGVECHO_DELAY_MS", QStringLiteral("300"));

  QCOMPARE(runCommand(kChild, QStringLiteral("waited"), kRunWaited), false);
  const t_report r = readReport(report);
  QVERIFY2(r.present, "runCommand returned before its child ended");
  QCOMPARE(r.args, QStringList{"waited"});
}

void tst_runcommand::detachedStartReturnsBeforeTheChildEnds() {
  const QString report = nextReportName();
  const QString go = m_dir.filePath(QStringLiteral("go"));
  t_env out("ARGVECHO_OUT", report);
  // The child cannot end before the go file exists, and only this test
  // writes it, after the runner has returned.
  t_env wait("ARGVECHO_GO", go);

  const bool result = runCommand(kChild, QStringLiteral("detached child"), kRunDetached);
  const bool endedEarly = QFileInfo::exists(report);
  testutil::writeFile(go, "go\n");
  QCOMPARE(result, false);
  QVERIFY(!endedEarly);

  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(report), 30000);
  const t_report r = readReport(report);
  QVERIFY(r.present);
  QCOMPARE(r.facts.value("go"), QStringLiteral("seen"));
  QCOMPARE(r.args, (QStringList{"detached", "child"}));
}

void tst_runcommand::chattyChildDoesNotBlockTheWait() {
  const QString report = nextReportName();
  t_env out("ARGVECHO_OUT", report);
  t_env chatty("ARGVECHO_CHATTY_MB", QStringLiteral("64"));

  QCOMPARE(runCommand(kChild, QStringLiteral("chatty"), kRunWaited), false);
  const t_report r = readReport(report);
  QVERIFY(r.present);
  QCOMPARE(r.facts.value("chatty"), QStringLiteral("written"));
  // Nobody reads the output, so it must not be collected: it goes nowhere.
  QCOMPARE(r.facts.value("stdout"), QStringLiteral("null"));
  QCOMPARE(r.facts.value("stderr"), QStringLiteral("null"));
}

void tst_runcommand::childReadingItsInputSeesItsEnd() {
  const QString report = nextReportName();
  t_env out("ARGVECHO_OUT", report);
  t_env input("ARGVECHO_STDIN", QStringLiteral("1"));

  // Nothing is written to the child's input; a child that reads it must
  // see its end instead of waiting for ever with the runner.
  QCOMPARE(runCommand(kChild, QStringLiteral("reader"), kRunWaited), false);
  const t_report r = readReport(report);
  QVERIFY(r.present);
  QCOMPARE(r.facts.value("stdin"), QStringLiteral("eof"));
}

void tst_runcommand::missingProgramReturnsFalse() {
  const QString missing = m_dir.filePath(QStringLiteral("no-such-program"));
  QCOMPARE(runCommand(missing, QStringLiteral("a b"), kRunWaited), false);
  QCOMPARE(runCommand(missing, QStringList{"a b"}, kRunWaited), false);
  QCOMPARE(runCommand(missing, QStringLiteral("a"), kRunDetached), false);
}

void tst_runcommand::workRunsOnceWhileTheNextChildRuns() {
  const QString go = m_dir.filePath(QStringLiteral("go-while-waiting"));
  int calls = 0;
  // The child ends only once the go file exists, and only the work writes
  // it: work done after the wait would leave the child giving up unseen.
  doWhileNextProgramRuns([&] {
    ++calls;
    testutil::writeFile(go, "go\n");
  });
  {
    const QString report = nextReportName();
    t_env out("ARGVECHO_OUT", report);
    t_env wait("ARGVECHO_GO", go);
    QCOMPARE(runCommand(kChild, QStringLiteral("first"), kRunWaited), false);
    const t_report r = readReport(report);
    QVERIFY(r.present);
    QCOMPARE(r.facts.value("go"), QStringLiteral("seen"));
    QCOMPARE(calls, 1);
  }
  // Forgotten once done: the next child runs without it, and so does one
  // after work that was withdrawn.
  QCOMPARE(runCommand(kChild, QStringLiteral("second"), kRunWaited), false);
  QCOMPARE(calls, 1);
  doWhileNextProgramRuns([&] { ++calls; });
  doWhileNextProgramRuns({});
  QCOMPARE(runCommand(kChild, QStringLiteral("third"), kRunWaited), false);
  QCOMPARE(calls, 1);
  // A detached start waits for nothing: the work stays for a waited one.
  doWhileNextProgramRuns([&] { ++calls; });
  QCOMPARE(runCommand(kChild, QStringLiteral("detached"), kRunDetached), false);
  QCOMPARE(calls, 1);
  QCOMPARE(runCommand(kChild, QStringLiteral("fourth"), kRunWaited), false);
  QCOMPARE(calls, 2);
}

QTEST_GUILESS_MAIN(tst_runcommand)
#include "tst_runcommand.moc"
