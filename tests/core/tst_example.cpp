// The example installation end to end: the built program converts the
// survey input file (pointers, a directory listing, a session range, a value
// computed by the stand-in menu auxiliary program, output names from the
// counter) and the written file is compared with the expected one.

#include <QTemporaryDir>
#include <QtTest>

#include "testutil.h"

using testutil::copyTree;
using testutil::readFile;
using testutil::runMenu;

namespace {

}  // namespace

class tst_example : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void conversionOfTheSurveyFile();
};

void tst_example::conversionOfTheSurveyFile() {
  QTemporaryDir scratch;
  const QString examples = QStringLiteral(MENU_SOURCE_DIR "/examples");
  QVERIFY(copyTree(examples + "/CAMPAIGN", scratch.path() + "/CAMPAIGN"));
  for (const char* d : {"SCR", "PAN", "OUT"}) QDir().mkpath(scratch.path() + "/" + d);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MENU_EXAMPLE", examples);
  env.insert("MENU_SCRATCH", scratch.path());
  env.insert("MENU_TOOLS", QStringLiteral(MENU_TOOLS_DIR));
  // As examples/env.sh sets it: the example hands it on with the others.
  if (!env.contains("USER")) env.insert("USER", "tester");
  const QStringList args = {examples + "/GPSUSER/PAN/MENU.INP", examples + "/GPSUSER/PAN/CONVERT.INP"};

  const auto first = runMenu(args, env);
  QVERIFY2(first.exitCode == 0, first.err.constData());
  QCOMPARE(first.err, QByteArray());
  const QByteArray written = readFile(scratch.path() + "/PAN/SURVEY.INP");
  const QByteArray expected = readFile(QStringLiteral(MENU_SOURCE_DIR "/tests/core/data/SURVEY.expected"));
  QCOMPARE(written, expected);

  // The counter moved on: the next conversion takes the next output name.
  const QString counter = scratch.path() + "/CAMPAIGN/DEMO/OUT/SURVEY.J";
  QCOMPARE(readFile(counter), QByteArray("   1     NEXT OUTPUT-FILE EXTENSION\n"));
  const auto second = runMenu(args, env);
  QCOMPARE(second.exitCode, 0);
  QVERIFY(readFile(scratch.path() + "/PAN/SURVEY.INP").contains("/SURVEY.L01\""));
  // Nothing is left in the scratch directory by the menu auxiliary program.
  QCOMPARE(QDir(scratch.path() + "/SCR").entryList(QDir::Files), QStringList{});
}

QTEST_GUILESS_MAIN(tst_example)
#include "tst_example.moc"
