// The built program runs the example's process control file in parallel
// sessions under every limit of sessions at once: the first session's
// singleton waits for the others, and a first session that only waits so
// takes no place of the limit. Every run ends, with the singleton run once,
// in the first session, after every other session has ended.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/testutil.h"
#include "core/fileaccess/r_dir.h"

using testutil::exampleRunEnvironment;
using testutil::readFile;
using testutil::writeFile;

namespace {

// Five minutes per run; a first session that kept its place while waiting would leave the run
// hanging, and this limit turns that into a failure.
constexpr int kRunLimitMs = 300000;

// Rewrites each line that starts with the key, a blank, 1 and two blanks as key 1 "value"; other
// lines keep their text, and a key with no such line leaves the file as it was read.
void setKey(const QString& file, const QString& key, const QString& value) {
  QStringList lines = QString::fromLatin1(readFile(file)).split(QLatin1Char('\n'));
  for (QString& line : lines) {
    if (line.startsWith(key + QStringLiteral(" 1  "))) line = key + QStringLiteral(" 1  \"") + value + QLatin1Char('"');
  }
  writeFile(file, lines.join(QLatin1Char('\n')).toLatin1());
}

}  // namespace

class tst_runsingleton : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void singletonAfterTheOtherSessions_data();
  void singletonAfterTheOtherSessions();
};

void tst_runsingleton::singletonAfterTheOtherSessions_data() {
  QTest::addColumn<int>("maxSessions");
  QTest::addColumn<int>("sessions");
  // Nine rows, MAXSESS 1 to 3 against 2 to 4 sessions, so the limit is below, equal to or above
  // the session count; with MAXSESS 1 the other sessions can only start if the waiting first one
  // takes no place.
  for (int m = 1; m <= 3; ++m) {
    for (int n = 2; n <= 4; ++n) QTest::addRow("MAXSESS %d, %d sessions", m, n) << m << n;
  }
}

void tst_runsingleton::singletonAfterTheOtherSessions() {
  QFETCH(int, maxSessions);
  QFETCH(int, sessions);
  QTemporaryDir tmp;
  QVERIFY(tmp.isValid());
  const QString scratch = tmp.path();
  const QString examples = QStringLiteral(MENU_SOURCE_DIR "/examples");
  QVERIFY(copyDirRecursively(examples + "/CAMPAIGN", scratch + "/CAMPAIGN"));
  for (const char* part : {"GPSUSER", "GEN", "HLP"})
    QVERIFY(copyDirRecursively(examples + "/" + part, scratch + "/example/" + QString::fromLatin1(part)));
  QDir().mkpath(scratch + "/SCR");
  QDir().mkpath(scratch + "/OUT");
  const QString input = scratch + "/example/GPSUSER/PAN/RUNVXM.INP";
  setKey(input, "NUM_SESS", QString::number(sessions));
  setKey(input, "MAXSESS", QString::number(maxSessions));
  writeFile(scratch + "/SCR/MODE.INP", "RUN_VXM 1  \"" + input.toLatin1() + "\"\n\n");

  QProcess p;
  p.setProcessEnvironment(exampleRunEnvironment(scratch));
  p.start(QStringLiteral(MENU_BINARY_DIR "/menu"), {scratch + "/example/GPSUSER/PAN/MENU.INP", scratch + "/SCR/MODE.INP"});
  QVERIFY(p.waitForStarted());
  // On timeout the process is killed and reaped before the failure, so it does not outlive the
  // test.
  if (!p.waitForFinished(kRunLimitMs)) {
    p.kill();
    p.waitForFinished();
    QFAIL("the run did not end");
  }
  // Only a normal exit with code 0 passes; the program's stderr becomes the failure message.
  QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());

  const QString log = QString::fromLatin1(readFile(scratch + "/CAMPAIGN/DEMO/OUT/RUNVXM.L00"));
  // Every session must end OK: the summary's OK count equals the row's session count.
  QVERIFY2(log.contains(QString::asprintf(" Sessions finished: OK: %d    Error: 0", sessions)), qPrintable(log));
  const QString combine = QStringLiteral("040_000  COMBINE  OPT_CMB  : Client started");
  // Exactly one COMBINE client start in the whole log; the next check pins it to session 0010.
  QCOMPARE(log.count(combine), 1);
  const qsizetype started = log.indexOf("0010 " + combine);
  QVERIFY2(started >= 0, qPrintable(log));
  for (int k = 2; k <= sessions; ++k) {
    // %3.3d pads k to three digits and the trailing 0 completes the session id: k 2 gives 0020, k
    // 4 gives 0040.
    const QString ended = QString::asprintf("%3.3d0 YR:2024  DEMO              : Session finished OK", k);
    const qsizetype at = log.indexOf(ended);
    // Each other session's finished line must appear earlier in the log than the first session's
    // COMBINE start.
    QVERIFY2(at >= 0 && at < started, qPrintable(ended + "\n" + log));
  }
  QVERIFY(log.contains("0010 YR:2024  DEMO              : Session finished OK"));
  QVERIFY(!log.contains("VXM ERROR"));
  // No lock is left in the CPU lock directory; a directory that does not exist also lists as
  // empty.
  QCOMPARE(QDir(scratch + "/SCR/CPU_CPU_LOCAL").entryList(QDir::Files), QStringList{});
}

QTEST_GUILESS_MAIN(tst_runsingleton)
#include "tst_runsingleton.moc"
