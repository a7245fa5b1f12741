// The built program in the window-less RUN_VXM form on a copy of the example
// installation, with the stand-in script client: the example's process
// control file runs end to end; a run whose every session fails, one that
// fails while it is built and one with an unreadable CPU file still end,
// each with its exit code; the interactive form keeps its status window
// open after the run; a run start's own mode file and menu copy go; the
// clients get the user's environment.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/testutil.h"

using testutil::exampleRunEnvironment;
using testutil::readFile;
using testutil::writeFile;

using t_replace = QMap<QString, QString>;

namespace {

// Generous: the machine is shared; a run that hangs is what this catches.
constexpr int kRunLimitMs = 240000;

}  // namespace

class tst_runprocess : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void runs_data();
  void runs();
  void interactiveFormKeepsItsWindowAfterTheRun();
  void runStartFilesAreRemoved_data();
  void runStartFilesAreRemoved();
  void clientsGetTheUsersEnvironment_data();
  void clientsGetTheUsersEnvironment();

 private:
  struct t_result {
    int exitCode = -1;
    QString err;
  };
  // Runs the program on the menu file and a mode file with these keys.
  t_result runMenu(const QString& menuFile, const QString& modeFile, const QByteArray& modeKeys);
  // The example's run input file with some keys' values replaced.
  QString runInput(const QMap<QString, QString>& replace);
  QProcessEnvironment environment() const;
  QString scratch(const QString& name = QString()) const {
    return name.isEmpty() ? m_tmp->path() : m_tmp->filePath(name);
  }
  QString example(const QString& name) const { return scratch("example/" + name); }
  QString log() const { return QString::fromLatin1(readFile(scratch("CAMPAIGN/DEMO/OUT/RUNVXM.L00"))); }

  std::unique_ptr<QTemporaryDir> m_tmp;
  // Set in the program's environment, or taken out of it when null.
  QMap<QString, QString> m_setEnv;
};

void tst_runprocess::init() {
  m_setEnv.clear();
  m_tmp = std::make_unique<QTemporaryDir>();
  QVERIFY(m_tmp->isValid());
  QVERIFY(testutil::copyExampleRun(scratch()));
}

tst_runprocess::t_result tst_runprocess::runMenu(const QString& menuFile, const QString& modeFile,
                                                 const QByteArray& modeKeys) {
  writeFile(modeFile, modeKeys);
  QProcess p;
  p.setProcessEnvironment(environment());
  p.start(QStringLiteral(MENU_BINARY_DIR "/menu"), {menuFile, modeFile});
  t_result r;
  if (!p.waitForFinished(kRunLimitMs)) {
    p.kill();
    p.waitForFinished();
    r.err = QStringLiteral("the run did not end within the limit");
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

QProcessEnvironment tst_runprocess::environment() const {
  QProcessEnvironment env = exampleRunEnvironment(scratch());
  for (auto it = m_setEnv.cbegin(); it != m_setEnv.cend(); ++it) {
    if (it.value().isNull())
      env.remove(it.key());
    else
      env.insert(it.key(), it.value());
  }
  return env;
}

QString tst_runprocess::runInput(const QMap<QString, QString>& replace) {
  const QString name = example("GPSUSER/PAN/RUNVXM.INP");
  QStringList lines = QString::fromLatin1(readFile(name)).split(QLatin1Char('\n'));
  for (QString& line : lines) {
    const QString key = line.section(QLatin1Char(' '), 0, 0);
    if (replace.contains(key) && line.startsWith(key + QStringLiteral(" 1  ")))
      line = key + QStringLiteral(" 1  \"") + replace.value(key) + QLatin1Char('"');
  }
  writeFile(name, lines.join(QLatin1Char('\n')).toLatin1());
  return name;
}

void tst_runprocess::runs_data() {
  QTest::addColumn<t_replace>("replace");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QStringList>("logHas");
  QTest::addColumn<QString>("errHas");

  QTest::newRow("the example runs end to end")
      << t_replace{} << 0
      << QStringList{" Sessions finished: OK: 2    Error: 0",
                     "0010 010_000  PREPARE  OPT_PREP : Script finished  OK",
                     "0020 030_000  CLOCKS   OPT_CLK  : Script finished  OK",
                     "0010 040_000  COMBINE  OPT_CMB  : Script finished  OK",
                     "0010 050_000  REPORT   OPT_REP  : Script finished  OK",
                     "0010 YR:2024  DEMO              : Session finished OK",
                     "0020 YR:2024  DEMO              : Session finished OK",
                     "PCF-related VXM statistics:"}
      << QString();
  QTest::newRow("every session fails its checks")
      << t_replace{{"PCF_FILE", "${MENU_EXAMPLE}/GPSUSER/PCF/BROKEN.PCF"}, {"NEXTSESS", "5"}} << 0
      << QStringList{" Sessions finished: OK: 0    Error: 2", "Session finished ERROR"} << QString();
  QTest::newRow("every session fails, one after another")
      << t_replace{{"PCF_FILE", "${MENU_EXAMPLE}/GPSUSER/PCF/BROKEN.PCF"}, {"SUPERVXM", "0"},
                                {"NEXTSESS", "5"}}
      << 0 << QStringList{" Sessions finished: OK: 0    Error: 2"} << QString();
  QTest::newRow("the auxiliary program fails while the run is built")
      << t_replace{{"PCF_FILE", "${MENU_EXAMPLE}/GPSUSER/PCF/NOWHERE.PCF"}} << 0 << QStringList{}
      << "t_keyword::menuaux: Error in";
  QTest::newRow("an unreadable CPU file") << t_replace{{"CPU_FILE", "${MENU_EXAMPLE}/NOWHERE.INP"}}
                                          << 1 << QStringList{} << QString();
}

void tst_runprocess::runs() {
  QFETCH(t_replace, replace);
  QFETCH(int, exitCode);
  QFETCH(QStringList, logHas);
  QFETCH(QString, errHas);
  const QString input = runInput(replace);
  const t_result r = runMenu(example("GPSUSER/PAN/MENU.INP"), scratch("SCR/MODE.INP"),
                             "RUN_VXM 1  \"" + input.toLatin1() + "\"\n\nPRINT_PID 1  \"1\"\n");
  QVERIFY2(r.exitCode == exitCode, qPrintable(QString::number(r.exitCode) + ": " + r.err));
  QVERIFY2(r.err.startsWith(QStringLiteral("PID = ")), qPrintable(r.err));
  const QString text = log();
  for (const QString& line : logHas) QVERIFY2(text.contains(line), qPrintable(line + "\n--\n" + text));
  if (!errHas.isEmpty()) QVERIFY2(r.err.contains(errHas), qPrintable(r.err));
  // The run's scratch copies are gone, and no lock of a script is left.
  const QStringList left = QDir(scratch("SCR")).entryList(
      QStringList{"RUNVXM.INP_*", "NEWCAMP.INP_*", "EDITPCF.INP_*"}, QDir::Files);
  if (exitCode == 0 && errHas.isEmpty()) QCOMPARE(left, QStringList{});
  QCOMPARE(QDir(scratch("SCR/CPU_CPU_LOCAL")).entryList(QDir::Files), QStringList{});
}

void tst_runprocess::interactiveFormKeepsItsWindowAfterTheRun() {
  // The form a processing-run start of the main window hands over: the
  // status window shows the run and stays open once the run has ended,
  // until the user closes it.
  // The mode file and the menu copy as the start writes them.
  const QString input = runInput({});
  const QString mode = scratch("SCR/MENUAUX.INP_VXM_4711_2");
  const QString menu = example("GPSUSER/PAN/MENU.INP_VXM_4711_3");
  QVERIFY(QFile::copy(example("GPSUSER/PAN/MENU.INP"), menu));
  writeFile(mode, "MODUS 1  \"INTERACTIVE\"\n\nRUN_VXM 1  \"" + input.toLatin1() + "\"\n");
  QProcess p;
  p.setProcessEnvironment(environment());
  p.start(QStringLiteral(MENU_BINARY_DIR "/menu"), {menu, mode});
  QVERIFY(p.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral(" Sessions finished: OK: 2    Error: 0")), kRunLimitMs);
  // The last status is in the status file; the window keeps the process.
  QTRY_VERIFY_WITH_TIMEOUT(QString::fromLatin1(readFile(scratch("CAMPAIGN/DEMO/OUT/DEMO.RUN")))
                               .contains(QStringLiteral("Session 0020: finished")),
                           kRunLimitMs);
  // A process that ended with its run would be gone well within this.
  QVERIFY2(!p.waitForFinished(testtime::ms(2000)), p.readAllStandardError().constData());
  QCOMPARE(p.state(), QProcess::Running);
  QVERIFY(!QFile::exists(mode));
  QVERIFY(!QFile::exists(menu));
  p.kill();
  QVERIFY(p.waitForFinished(60000));
  QCOMPARE(QDir(scratch("SCR/CPU_CPU_LOCAL")).entryList(QDir::Files), QStringList{});
}

void tst_runprocess::runStartFilesAreRemoved_data() {
  QTest::addColumn<QString>("menuCopy");
  QTest::addColumn<QString>("modeFile");
  QTest::addColumn<bool>("removed");
  QTest::newRow("a run start's own files") << "MENU.INP_VXM_4711_3" << "MENUAUX.INP_VXM_4711_2" << true;
  QTest::newRow("files named by hand stay") << "MYMENU.INP" << "MYMODE.INP" << false;
}

void tst_runprocess::runStartFilesAreRemoved() {
  QFETCH(QString, menuCopy);
  QFETCH(QString, modeFile);
  QFETCH(bool, removed);
  const QString menu = example("GPSUSER/PAN/" + menuCopy);
  QVERIFY(QFile::copy(example("GPSUSER/PAN/MENU.INP"), menu));
  const QString mode = scratch("SCR/" + modeFile);
  // A short run: every session fails its checks.
  const QString input = runInput({{"PCF_FILE", "${MENU_EXAMPLE}/GPSUSER/PCF/BROKEN.PCF"}, {"NEXTSESS", "5"}});
  const t_result r = runMenu(menu, mode, "RUN_VXM 1  \"" + input.toLatin1() + "\"\n");
  QVERIFY2(r.exitCode == 0, qPrintable(r.err));
  QCOMPARE(QFile::exists(menu), !removed);
  QCOMPARE(QFile::exists(mode), !removed);
  QVERIFY(log().contains(QStringLiteral(" Sessions finished: OK: 0    Error: 2")));
}

void tst_runprocess::clientsGetTheUsersEnvironment_data() {
  QTest::addColumn<QString>("glib");
  QTest::newRow("not set") << QString();
  QTest::newRow("set by the user") << QStringLiteral("mine");
}

// The engine's own event loop is chosen through the environment while its
// application is made; the clients it starts get the user's environment.
void tst_runprocess::clientsGetTheUsersEnvironment() {
  QFETCH(QString, glib);
  m_setEnv.insert(QStringLiteral("QT_NO_GLIB"), glib);
  const QString seen = scratch("env");
  QVERIFY(QDir().mkdir(seen));
  const QString wrapper = scratch("client.sh");
  writeFile(wrapper, "#!/bin/sh\nenv > '" + seen.toLocal8Bit() + "/'$$\nexec '" MENU_BINARY_DIR
                     "/tools/scriptclient/scriptclient' \"$@\"\n");
  QVERIFY(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString input = runInput({{"VXM_CLIENT", wrapper}});
  const t_result r = runMenu(example("GPSUSER/PAN/MENU.INP"), scratch("SCR/MODE.INP"),
                             "RUN_VXM 1  \"" + input.toLatin1() + "\"\n");
  QVERIFY2(r.exitCode == 0, qPrintable(r.err));
  QVERIFY2(log().contains(QStringLiteral(" Sessions finished: OK: 2    Error: 0")), qPrintable(log()));
  const QStringList clients = QDir(seen).entryList(QDir::Files);
  QVERIFY(!clients.isEmpty());
  for (const QString& client : clients) {
    const QStringList lines = QString::fromLocal8Bit(readFile(seen + '/' + client)).split(QLatin1Char('\n'));
    QStringList values = lines.filter(QRegularExpression(QStringLiteral("^QT_NO_GLIB=")));
    QCOMPARE(values, glib.isNull() ? QStringList() : QStringList{"QT_NO_GLIB=" + glib});
  }
}

QTEST_GUILESS_MAIN(tst_runprocess)
#include "tst_runprocess.moc"
