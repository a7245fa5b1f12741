// The table of the menu ids: which ids name the input file of a program,
// and through which key. No window and no installation: the table alone.

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <iterator>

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
  void exampleProgramNamesNameTheirFiles();
};

namespace {

// The suite's programs, in the order of their ids (24 to 58, 61 to 64, 66
// to 106): each key is the program's name followed by "_INP". The names
// are stored in every user's menu files (MENU_PGM.INP), so none may change.
const char* const kProgramNames[] = {
    "OBSCHECK",  "OBSIMPORT", "NAVIMPORT", "METIMPORT", "OBSEXPORT", "NAVEXPORT", "OBSCUT",
    "OBSMERGE",  "OBSSAMPLE", "HEADFIX",   "OBSSTAT",   "OBSCLEAN",  "ORBLIST",   "ORBFETCH",
    "ORBTAB",    "ORBFIT",    "ORBCOMP",   "ORBJOIN",   "ORBPRED",   "ORBCHECK",  "CLKTAB",
    "CLKCOMP",   "EOPFETCH",  "EOPMERGE",  "EOPCOMP",   "POLESUM",   "SATINFO",   "OBSSPLIT",
    "OBSJOIN",   "OBSINFO",   "CRDCOMP",   "CRDMERGE",  "CRDTRANS",  "VELEST",    "FILECHECK",
    "FILEPURGE", "DIRINFO",   "SESSPLIT",  "PLOTDATA",  "SURVEY",    "SINGLEPT",  "BASELINE",
    "CYCSLIP",   "CLKSYNC",   "OBSSCREEN", "RESSCREEN", "AMBRES",    "PARAMEST",  "TROPEST",
    "IONOEST",   "CLKEST",    "NEQSTACK",  "NEQCOMB",   "NEQINFO",   "RESLIST",   "RESCOMP",
    "SIMOBS",    "SIMORB",    "KINPOS",    "ZENITH",    "PARLIST",   "NETSOLVE",  "HELMERT",
    "OBS2TXT",   "TXT2OBS",   "ORB2TXT",   "TXT2ORB",   "NEQ2TXT",   "TXT2NEQ",   "RES2TXT",
    "TXT2RES",   "CLK2TXT",   "TXT2CLK",   "CRD2GEO",   "GEO2CRD",   "TRP2TXT",   "ION2TXT",
    "MET2TXT",   "EOP2TXT",   "SES2TXT"};

}  // namespace

void tst_menuids::idTable_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("key");

  // The commands by name.
  const QHash<int, QString> fixed = {{menuid::NewCampaign, "NEWCAMP_INP"},
                                     {menuid::UpdateInputFiles, "UPDPAN_INP"},
                                     {menuid::ChangeGeneralOptions, "CHNGEN_INP"},
                                     {menuid::StartProcessing, "RUNVXM_INP"}};
  QHash<int, QString> programs;
  int next = 0;
  for (int id = 24; id <= 106; ++id) {
    if (id == menuid::ObservationHeader || id == menuid::ObservationData || id == menuid::Plot)
      continue;
    if (next < int(std::size(kProgramNames)))
      programs.insert(id, QString::fromLatin1(kProgramNames[next]) + QStringLiteral("_INP"));
    ++next;
  }
  QCOMPARE(next, 80);
  QCOMPARE(int(std::size(kProgramNames)), 80);
  for (int id = 0; id < kMenuIds; ++id) {
    QString key = fixed.value(id, programs.value(id));
    if (id >= menuid::FirstUserProgram && id <= menuid::LastUserProgram)
      key = QString::asprintf("USER%d_INP", id - menuid::FirstUserProgram + 1);
    QTest::newRow(qPrintable(QString::number(id))) << id << key;
  }
}

void tst_menuids::idTable() {
  QFETCH(int, id);
  QFETCH(QString, key);
  QCOMPARE(::idTable().size(), kMenuIds);
  QCOMPARE(programKey(id), key);
  if (!key.isEmpty()) QCOMPARE(::idTable().count(key), 1);
}

// The example installation's program names file names each program of
// the suite's input file after the program: NAME_INP is ".../NAME.INP".
void tst_menuids::exampleProgramNamesNameTheirFiles() {
  QFile f(QStringLiteral(MENU_SOURCE_DIR "/examples/GPSUSER/PAN/MENU_PGM.INP"));
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromLatin1(f.readAll());
  const QRegularExpression line(
      QStringLiteral("(?m)^([A-Z][A-Z0-9]*)_INP 1  \"[^\"\n]*/([^/\"\n]*)\"$"));
  int programs = 0;
  for (auto it = line.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (std::find_if(std::begin(kProgramNames), std::end(kProgramNames), [&m](const char* name) {
          return m.captured(1) == QLatin1String(name);
        }) == std::end(kProgramNames))
      continue;
    QCOMPARE(m.captured(2), m.captured(1) + QStringLiteral(".INP"));
    ++programs;
  }
  QVERIFY(programs >= 4);
}

QTEST_APPLESS_MAIN(tst_menuids)
#include "tst_menuids.moc"
