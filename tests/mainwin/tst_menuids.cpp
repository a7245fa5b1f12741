// The table of the menu ids: which ids name the input file of a program,
// and through which key. No window and no installation: the table alone.

#include <QHash>
#include <QRegularExpression>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "mainwin/menuids.h"

class tst_menuids : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void idTable_data();
  void idTable();
};

void tst_menuids::idTable_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("key");  // "*_INP": a program's own key

  // The suite's programs by number, the commands by name.
  const QHash<int, QString> fixed = {{menuid::NewCampaign, "NEWCAMP_INP"},
                                     {menuid::UpdateInputFiles, "UPDPAN_INP"},
                                     {menuid::ChangeGeneralOptions, "CHNGEN_INP"},
                                     {menuid::StartProcessing, "RUNVXM_INP"},
                                     {24, "OBSCHECK_INP"},
                                     {36, "ORBLIST_INP"},
                                     {66, "SURVEY_INP"},
                                     {90, "OBS2TXT_INP"}};
  for (int id = 0; id < kMenuIds; ++id) {
    QString key = fixed.value(id);
    const bool program = id >= 24 && id <= 106 && id != menuid::ObservationHeader &&
                         id != menuid::ObservationData && id != menuid::Plot;
    if (key.isEmpty() && program) key = "*_INP";
    if (id >= menuid::FirstUserProgram && id <= menuid::LastUserProgram)
      key = QString::asprintf("USER%d_INP", id - menuid::FirstUserProgram + 1);
    QTest::newRow(qPrintable(QString::number(id))) << id << key;
  }
}

void tst_menuids::idTable() {
  QFETCH(int, id);
  QFETCH(QString, key);
  QCOMPARE(::idTable().size(), kMenuIds);
  const QString entry = programKey(id);
  if (key == "*_INP") {
    // The program's name followed by "_INP", each program its own.
    QVERIFY2(QRegularExpression("^[A-Z][A-Z0-9]*_INP$").match(entry).hasMatch(), qPrintable(entry));
    QCOMPARE(::idTable().count(entry), 1);
  } else {
    QCOMPARE(entry, key);
  }
}

QTEST_APPLESS_MAIN(tst_menuids)
#include "tst_menuids.moc"
