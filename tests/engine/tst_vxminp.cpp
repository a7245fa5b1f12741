// The run input file: in super mode a key is looked up with the prefix
// "S_" first, and the prefixed keyword's existence decides.

#include <QtTest>

#include "core/keyword.h"
#include "engine/vxminp.h"
#include "runfixture.h"

// Each case gets its own freshly made installation, so the run input file written by one data row
// never lingers into the next; batch mode is set before the menu is loaded.
class tst_vxminp : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    m_inst = std::make_unique<runfixture::t_installation>();
    QVERIFY(m_inst->valid());
    g_initmenu.batchMode = t_initmenu::kBatch;
    m_inst->loadMenu();
  }
  void keyValue_data();
  void keyValue();
  void superModeCanBeSetLater();
  void unreadableFileFindsNothing();

 private:
  std::unique_ptr<runfixture::t_installation> m_inst;
};

// Traced for the row "super mode: a prefixed key without value wins": S_PTH_OPT exists with an
// empty value, so the lookup returns "" and never falls back to "/plain/opt".
void tst_vxminp::keyValue_data() {
  QTest::addColumn<bool>("super");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("expected");
  QTest::newRow("plain mode ignores the prefixed key") << false << "STATUS" << "PLAIN.RUN";
  // Without super mode no prefix is added, so "S_STATUS" is just an ordinary key of the file.
  QTest::newRow("plain mode reads a prefixed key as any key") << false << "S_STATUS" << "SUPER.RUN";
  QTest::newRow("super mode takes the prefixed value") << true << "PTH_SCRIPT" << "/super/scripts";
  QTest::newRow("super mode: a prefixed key without value wins") << true << "PTH_OPT" << "";
  QTest::newRow("super mode without a prefixed key") << true << "CPU_FILE" << "CPU.INP";
  // In super mode "S_STATUS" becomes "S_S_STATUS", which is not in the file, so the lookup falls
  // back to "S_STATUS" itself and gives "SUPER.RUN".
  QTest::newRow("super mode asked for the prefixed name") << true << "S_STATUS" << "SUPER.RUN";
  // Neither "S_NOWHERE" nor "NOWHERE" exists, and a missing key yields an empty string, not an
  // error.
  QTest::newRow("super mode, a key that exists nowhere") << true << "NOWHERE" << "";
}

void tst_vxminp::keyValue() {
  QFETCH(bool, super);
  QFETCH(QString, key);
  QFETCH(QString, expected);
  // Each plain key has a prefixed twin except CPU_FILE, so one file serves every row.
  const QString name = m_inst->writeRunInput({{"STATUS", "PLAIN.RUN"},
                                              {"S_STATUS", "SUPER.RUN"},
                                              {"PTH_SCRIPT", "/plain/scripts"},
                                              {"S_PTH_SCRIPT", "/super/scripts"},
                                              {"PTH_OPT", "/plain/opt"},
                                              {"S_PTH_OPT", ""},
                                              {"CPU_FILE", "CPU.INP"}});
  const t_vxminp input(name, super);
  QCOMPARE(input.keyValue(key), expected);
  // The lookup by keyword agrees with the value.
  const t_keyword* k = input.findKeyword(key);
  // Only the NOWHERE row lacks a keyword; the empty-valued PTH_OPT row still finds S_PTH_OPT.
  if (expected.isEmpty() && key == QLatin1String("NOWHERE"))
    QVERIFY(!k);
  else
    QVERIFY(k);
}

// superMode is read on each lookup rather than fixed when the file is loaded, so flipping it on a
// loaded input changes the next answer.
void tst_vxminp::superModeCanBeSetLater() {
  const QString name = m_inst->writeRunInput({{"SYSOUT", "PLAIN.OUT"}, {"S_SYSOUT", "SUPER.OUT"}});
  t_vxminp input(name, false);
  QCOMPARE(input.keyValue(QStringLiteral("SYSOUT")), QStringLiteral("PLAIN.OUT"));
  input.superMode = true;
  QCOMPARE(input.keyValue(QStringLiteral("SYSOUT")), QStringLiteral("SUPER.OUT"));
}

void tst_vxminp::unreadableFileFindsNothing() {
  // The constructor's warning about the missing file is expected here and kept out of the test
  // output.
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot open INP file ")));
  // A file that cannot be opened leaves the input empty: every lookup gives a null keyword and an
  // empty value, super mode or not.
  const t_vxminp input(m_inst->path(QStringLiteral("MISSING.INP")), true);
  QVERIFY(!input.findKeyword(QStringLiteral("STATUS")));
  QCOMPARE(input.keyValue(QStringLiteral("STATUS")), QString());
}

QTEST_GUILESS_MAIN(tst_vxminp)
#include "tst_vxminp.moc"
