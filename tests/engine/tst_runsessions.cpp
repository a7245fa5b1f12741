// The built program runs the example's process control file for three
// sessions side by side on a CPU file of four slots, with the stand-in
// script client: every session ends, the singleton runs once in the first
// session after the others, and the run log, the status file and the
// statistics say so; no lock file is left.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/testutil.h"
#include "core/fileaccess/r_dir.h"

using testutil::exampleRunEnvironment;
using testutil::readFile;
using testutil::writeFile;

namespace {
constexpr int kRunLimitMs = 300000;
}

class tst_runsessions : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void threeSessionsOnFourSlots();

 private:
  QString scratch(const QString& name = QString()) const {
    return name.isEmpty() ? m_tmp.path() : m_tmp.filePath(name);
  }
  QString example(const QString& name) const { return scratch("example/" + name); }
  void setKey(const QString& file, const QString& key, const QString& value);

  QTemporaryDir m_tmp;
};

void tst_runsessions::setKey(const QString& file, const QString& key, const QString& value) {
  QStringList lines = QString::fromLatin1(readFile(file)).split(QLatin1Char('\n'));
  bool found = false;
  for (QString& line : lines) {
    if (line.startsWith(key + QStringLiteral(" 1  "))) {
      line = key + QStringLiteral(" 1  \"") + value + QLatin1Char('"');
      found = true;
    }
  }
  QVERIFY2(found, qPrintable(key));
  writeFile(file, lines.join(QLatin1Char('\n')).toLatin1());
}

void tst_runsessions::threeSessionsOnFourSlots() {
  QVERIFY(m_tmp.isValid());
  const QString examples = QStringLiteral(MENU_SOURCE_DIR "/examples");
  QVERIFY(copyDirRecursively(examples + "/CAMPAIGN", scratch("CAMPAIGN")));
  for (const char* part : {"GPSUSER", "GEN", "HLP"})
    QVERIFY(copyDirRecursively(examples + "/" + part, example(QString::fromLatin1(part))));
  QDir().mkpath(scratch("SCR"));
  QDir().mkpath(scratch("OUT"));

  writeFile(example("GPSUSER/PAN/CPU4.INP"),
            "LIST_OF_CPUS 1  \"LOCAL\" \"<COMMAND> <ARGV> <LOG>\" \"LOCAL\" \"4\" \"\" \"600\"\n\n");
  const QString input = example("GPSUSER/PAN/RUNVXM.INP");
  setKey(input, "NUM_SESS", "3");
  setKey(input, "MAXSESS", "3");
  setKey(input, "CPU_FILE", example("GPSUSER/PAN/CPU4.INP"));
  writeFile(scratch("SCR/MODE.INP"), "RUN_VXM 1  \"" + input.toLatin1() + "\"\n\n");

  QProcess p;
  p.setProcessEnvironment(exampleRunEnvironment(scratch()));
  p.start(QStringLiteral(MENU_BINARY_DIR "/menu"), {example("GPSUSER/PAN/MENU.INP"), scratch("SCR/MODE.INP")});
  QVERIFY(p.waitForStarted());
  if (!p.waitForFinished(kRunLimitMs)) {
    p.kill();
    p.waitForFinished();
    QFAIL("the run did not end");
  }
  const QString err = QString::fromLocal8Bit(p.readAllStandardError());
  QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(err));

  const QString log = QString::fromLatin1(readFile(scratch("CAMPAIGN/DEMO/OUT/RUNVXM.L00")));
  auto has = [&](const QString& text) { return log.contains(text); };
  QVERIFY2(has(" Sessions finished: OK: 3    Error: 0"), qPrintable(log));
  for (const char* s : {"0010", "0020", "0030"}) {
    const QString sess = QString::fromLatin1(s);
    QVERIFY2(has(sess + " YR:2024  DEMO              : Session finished OK"), qPrintable(sess));
    for (const char* row : {"010_000  PREPARE  OPT_PREP", "020_000  ORBITS   OPT_ORB ", "030_000  CLOCKS   OPT_CLK "})
      QVERIFY2(has(sess + " " + row + " : Script finished  OK"), qPrintable(sess + " " + row));
  }
  // The singleton and what follows it run in the first session only.
  QVERIFY(has("0010 040_000  COMBINE  OPT_CMB  : Script finished  OK"));
  QVERIFY(has("0010 050_000  REPORT   OPT_REP  : Script finished  OK"));
  // The skipped last script is never started.
  QVERIFY(!has("060_000  CLEANUP  OPT_REP  : Client started"));
  for (const char* s : {"0020", "0030"}) {
    QVERIFY(!has(QString::fromLatin1(s) + " 040_000  COMBINE  OPT_CMB  : Client started"));
    QVERIFY(!has(QString::fromLatin1(s) + " 050_000  REPORT   OPT_REP  : Client started"));
  }
  // The first session's singleton starts only after both others ended.
  const qsizetype combine = log.indexOf("0010 040_000  COMBINE  OPT_CMB  : Client started");
  QVERIFY(combine > log.indexOf("0020 YR:2024  DEMO              : Session finished OK"));
  QVERIFY(combine > log.indexOf("0030 YR:2024  DEMO              : Session finished OK"));
  QVERIFY(!has("VXM ERROR"));

  // One statistics line per session: 5 scripts in the first, 3 in the others.
  const QMap<QString, QString> jobs{{"0010", "5"}, {"0020", "3"}, {"0030", "3"}};
  for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) {
    const QRegularExpression line("^DM24" + it.key() + "((?:\\s+-?\\d+){11})  \\d\\d-", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(log);
    QVERIFY2(m.hasMatch(), qPrintable(it.key() + "\n" + log));
    const QStringList n = m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // main jobs, sub jobs, OK, errors, reruns
    QCOMPARE(n.mid(6), (QStringList{it.value(), "0", it.value(), "0", "0"}));
  }
  QVERIFY(has("PCF-related VXM statistics:"));
  for (const char* pid : {"\n010       PREPARE ", "\n020       ORBITS  ", "\n030       CLOCKS  ",
                          "\n040       COMBINE ", "\n050       REPORT  "})
    QVERIFY2(has(QString::fromLatin1(pid)), pid);
  QVERIFY(!has("\n060       CLEANUP "));
  QVERIFY2(QRegularExpression("\\nLOCAL\\s+11 ").match(log).hasMatch(), qPrintable(log));

  // The last status: every session finished.
  const QString status = QString::fromLatin1(readFile(scratch("CAMPAIGN/DEMO/OUT/DEMO.RUN")));
  for (const char* s : {"0010", "0020", "0030"})
    QVERIFY2(status.contains("Session " + QString::fromLatin1(s) + ": finished\n"), qPrintable(status));

  QCOMPARE(QDir(scratch("SCR/CPU_CPU4")).entryList(QDir::Files), QStringList{});
}

QTEST_GUILESS_MAIN(tst_runsessions)
#include "tst_runsessions.moc"
