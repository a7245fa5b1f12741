// Panels: field marks and their numbering, the corruption messages, and the
// condition language with its strictly left-to-right connectives.

#include <QTemporaryDir>
#include <QtTest>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/panel.h"
#include "core/widgetlayer.h"
#include "testutil.h"

using testutil::writeFile;

// Loads small input files through t_inpfile and checks the condition parser and evaluator, field
// marks, corrupt panel lines, panel writing and the lazily made radio button group.
class tst_panel : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Every test writes P.INP into this one temporary directory, so a directory that failed to be
  // made would break every load.
  void init() { QVERIFY(m_dir.isValid()); }
  void conditions_data();
  void conditions();
  void parseFillsMissingWords();
  void unknownOperatorIsReportedAndHolds();
  void panelConditionUsesTheKeywords();
  void fieldsAreNumberedPerPanel();
  void corruptLines();
  void conditionOperatorsAreNoFieldMarks();
  void writtenAsRead();
  void buttonGroupMadeWhenFirstAsked_data();
  void buttonGroupMadeWhenFirstAsked();

 private:
  // Writes the text to P.INP, replacing any earlier test's file, and parses it into a new
  // t_inpfile owned by the caller.
  std::unique_ptr<t_inpfile> load(const QByteArray& text) {
    writeFile(m_dir.path() + "/P.INP", text);
    return std::make_unique<t_inpfile>(m_dir.path() + "/P.INP");
  }
  QTemporaryDir m_dir;
};

void tst_panel::conditions_data() {
  QTest::addColumn<QString>("condition");
  QTest::addColumn<QStringList>("operands");
  QTest::addColumn<bool>("result");

  // An empty condition has no groups and holds.
  QTest::newRow("no groups") << "" << QStringList{} << true;
  QTest::newRow("equal") << "K = A" << QStringList{"A"} << true;
  QTest::newRow("double equal") << "K == A" << QStringList{"a"} << false;
  QTest::newRow("differs") << "K / A" << QStringList{"B"} << true;
  QTest::newRow("differs, long form") << "K /= A" << QStringList{"A"} << false;
  // An underscore as the value stands for the empty string.
  QTest::newRow("underscore is empty") << "K = _" << QStringList{""} << true;
  QTest::newRow("greater, numeric") << "K > 9" << QStringList{"10"} << true;
  // Numeric operators compare as numbers, so 10.0 >= 10 holds although the two texts differ.
  QTest::newRow("greater or equal") << "K >= 10" << QStringList{"10.0"} << true;
  QTest::newRow("less") << "K < -1" << QStringList{"-2"} << true;
  QTest::newRow("less or equal") << "K <= 1" << QStringList{"1.5"} << false;
  // Text that is no number counts as 0, so abc < 1 holds.
  QTest::newRow("text counts as 0") << "K < 1" << QStringList{"abc"} << true;
  QTest::newRow("number with an exponent") << "K > 99" << QStringList{"1e2"} << true;
  QTest::newRow("number with a plus sign") << "K >= 4" << QStringList{"+4"} << true;
  // -0 is numerically zero, so K < 0 does not hold.
  QTest::newRow("negative zero is zero") << "K < 0" << QStringList{"-0"} << false;
  // The two numbers differ only in the last digit, yet the comparison must still tell them apart.
  QTest::newRow("whole number of seventeen digits")
      << "K > 12345678901234566" << QStringList{"12345678901234568"} << true;
  // An operand of * marks an unknown keyword, and that group holds whatever the operator and
  // value.
  QTest::newRow("unknown keyword holds") << "K = A" << QStringList{"*"} << true;
  QTest::newRow("unknown keyword holds for any operator") << "K > 100" << QStringList{"*"} << true;
  QTest::newRow("inactive keyword") << "K = inactive" << QStringList{"inactive"} << true;
  // No precedence: this reads as (true OR false) AND false, which is false. AND-first precedence
  // would have given true.
  QTest::newRow("left to right: (T OR F) AND F")
      << "K1 = A OR K2 = B AND K3 = C" << QStringList{"A", "x", "x"} << false;
  QTest::newRow("left to right: (F OR T) AND T")
      << "K1 = A OR K2 = B AND K3 = C" << QStringList{"x", "B", "C"} << true;
  QTest::newRow("left to right: (F AND F) OR T")
      << "K1 = A AND K2 = B OR K3 = C" << QStringList{"x", "x", "C"} << true;
  // An unknown connective such as UND acts as AND, so true UND false is false.
  QTest::newRow("any other connective is AND") << "K1 = A UND K2 = B" << QStringList{"A", "x"} << false;
}

void tst_panel::conditions() {
  QFETCH(QString, condition);
  QFETCH(QStringList, operands);
  QStringList keys, ops, values, connectives;
  // The operands stand in for the keywords' values, one per parsed group, so their counts must
  // match.
  parseCondition(condition, keys, ops, values, connectives);
  QCOMPARE(keys.size(), operands.size());
  QTEST(evaluateCondition(operands, ops, values, connectives), "result");
}

void tst_panel::parseFillsMissingWords() {
  QStringList keys, ops, values, connectives;
  // The BEGIN_PANEL words and the trailing # run are skipped. The group with no operator or value
  // gets empty strings for both.
  parseCondition("# BEGIN_PANEL  A = 1 OR B ####", keys, ops, values, connectives);
  QCOMPARE(keys, (QStringList{"A", "B"}));
  QCOMPARE(ops, (QStringList{"=", ""}));
  QCOMPARE(values, (QStringList{"1", ""}));
  QCOMPARE(connectives, QStringList{"OR"});
}

void tst_panel::unknownOperatorIsReportedAndHolds() {
  QTest::ignoreMessage(QtWarningMsg, "Unknown operator: ~");
  // An unknown operator is reported with its text, but the condition still holds.
  QVERIFY(evaluateCondition({"A"}, {"~"}, {"B"}, {}));
}

void tst_panel::panelConditionUsesTheKeywords() {
  // ON is a checkbox holding 1. OFF's activeif needs ON = 0, so OFF starts inactive, which is what
  // the third panel's OFF = inactive relies on.
  auto f = load("ON 1 \"1\"\n  ## widget = checkbox\n\n"
                "OFF 1 \"x\"\n  ## widget = lineedit; activeif = ON = 0\n\n"
                "# BEGIN_PANEL ON = 1 #\n# END_PANEL #\n"
                "# BEGIN_PANEL ON = 0 #\n# END_PANEL #\n"
                "# BEGIN_PANEL OFF = inactive AND MISSING = 7 #\n# END_PANEL #\n"
                "# BEGIN_PANEL ###########\n# END_PANEL #\n");
  QCOMPARE(f->panels().size(), 4);
  QVERIFY(f->panels().at(0)->isActive());
  QVERIFY(!f->panels().at(1)->isActive());
  QVERIFY(f->panels().at(2)->isActive());
  // MISSING names no keyword, so its slot in conditionKeywords is null and its group holds.
  QCOMPARE(f->panels().at(2)->conditionKeywords.at(1), nullptr);
  // A BEGIN_PANEL line made only of # has no condition and counts as active.
  QVERIFY(f->panels().at(3)->isActive());
  // isActive reads the keywords' current input, so changing ON flips the second panel without
  // reloading the file.
  f->findKeyword("ON")->input = QStringList{"0"};
  QVERIFY(f->panels().at(1)->isActive());
}

void tst_panel::fieldsAreNumberedPerPanel() {
  auto f = load("A 0\n\nB 0\n\nC 0\n\nD 0\n\n"
                "# BEGIN_PANEL #\n"
                "# A > %%% <  B >%%%%%%<    # A B\n"
                "# C > x <                         # C NOPE\n"
                "# END_PANEL #\n"
                "# BEGIN_PANEL #\n"
                "# > ab < # D\n"
                "# END_PANEL #\n");
  const t_keyword* a = f->findKeyword("A");
  const t_keyword* b = f->findKeyword("B");
  const t_keyword* c = f->findKeyword("C");
  const t_keyword* d = f->findKeyword("D");
  // panelNumber counts panels from 1, and field numbers restart at 1 in each panel.
  QCOMPARE(a->panelNumber, 1);
  QCOMPARE(a->fieldNumber, 1);
  QCOMPARE(b->fieldNumber, 2);
  // C is the third field of panel 1. The extra name NOPE has no mark to pair with and is not added
  // to unknownNames.
  QCOMPARE(c->fieldNumber, 3);
  QCOMPARE(d->panelNumber, 2);
  QCOMPARE(d->fieldNumber, 1);
  QCOMPARE(a->panelLine, 1);
  // Columns are zero-based: in "# A > %%% <", the > is at 4 and the < at 10, and the text between
  // them, trimmed, is %%%.
  QCOMPARE(a->markStart, 4);
  QCOMPARE(a->markEnd, 10);
  QCOMPARE(a->markText, QStringLiteral("%%%"));
  QCOMPARE(b->markText, QStringLiteral("%%%%"));
  QCOMPARE(d->markText, QStringLiteral("ab"));
  QCOMPARE(f->panels().at(0)->fieldCount, 3);
  QCOMPARE(f->panels().at(0)->maxColumn, 34);
  QCOMPARE(f->panels().at(0)->unknownNames, QString());
}

void tst_panel::corruptLines() {
  // Each of the three bad lines must raise its warning; an expected message that never comes fails
  // the test.
  QTest::ignoreMessage(QtWarningMsg, "Panel Corrupted: keyword not found");
  QTest::ignoreMessage(QtWarningMsg, "Panel Corrupted: '>' without '<'");
  QTest::ignoreMessage(QtWarningMsg, "Panel corrupted: ");
  auto f = load("A 0\n\nB 0\n\n"
                "# BEGIN_PANEL #\n"
                "# > a < > b <  # A\n"
                "# > c  # B\n"
                "# > d < # GHOST\n"
                "not a panel line\n"
                "# END_PANEL #\n");
  const t_panel* p = f->panels().first();
  QCOMPARE(p->lines.size(), 4);  // reading stopped at the bad line
  QCOMPARE(f->findKeyword("A")->fieldNumber, 1);
  // B's line has > without <, so B gets no field and its panelNumber stays 0.
  QCOMPARE(f->findKeyword("B")->panelNumber, 0);
  // Each unknown name is collected with a space in front of it.
  QCOMPARE(p->unknownNames, QStringLiteral(" GHOST"));
}

void tst_panel::conditionOperatorsAreNoFieldMarks() {
  auto f = load("A 1 \"5\"\n  ## widget = lineedit\n\n"
                "# BEGIN_PANEL A > 1 AND A < 9 #\n"
                "# > % < # A\n"
                "# END_PANEL #\n");
  const t_keyword* a = f->findKeyword("A");
  QCOMPARE(a->panelLine, 1);
  // The > and < in the condition are not taken as field marks, so only the mark on the next line
  // counts.
  QCOMPARE(f->panels().first()->fieldCount, 1);
  // A holds 5, which satisfies both A > 1 and A < 9.
  QVERIFY(f->panels().first()->isActive());
}

void tst_panel::writtenAsRead() {
  const QByteArray panel = "# BEGIN_PANEL X = 1 #\n#   > %% <   \t # A\n# END_PANEL ####\n";
  auto f = load("A 0\n\n" + panel);
  r_file out("unused");
  out.open(QIODevice::WriteOnly);
  writePanel(out, *f->panels().first());
  // The writer puts two newlines before the panel. Everything after them must match the input
  // exactly, including spaces, the tab and the trailing # run.
  QCOMPARE(out.data(), "\n\n" + panel);
}

namespace {

// A widget layer that only counts the groups it makes and deletes. The
// core never looks inside a group, so a token stands in for one.
int g_groupsMade = 0;
int g_groupsDeleted = 0;
// Eight bytes give distinct addresses to hand out as groups. The index wraps with % 8.
char g_groupTokens[8];

QButtonGroup* countedGroup() {
  // Counts one group made and returns the next token address, wrapping after eight.
  return reinterpret_cast<QButtonGroup*>(&g_groupTokens[g_groupsMade++ % 8]);
}
// Counts deletions so the test can match them against the groups made.
void countDeletedGroup(QButtonGroup*) { ++g_groupsDeleted; }

}  // namespace

void tst_panel::buttonGroupMadeWhenFirstAsked_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("grouped");
  QTest::newRow("windows") << int(t_initmenu::kWindows) << true;
  QTest::newRow("batch") << int(t_initmenu::kBatch) << false;
}

void tst_panel::buttonGroupMadeWhenFirstAsked() {
  QFETCH(int, mode);
  QFETCH(bool, grouped);
  t_widgetLayer layer;
  layer.newButtonGroup = &countedGroup;
  layer.deleteButtonGroup = &countDeletedGroup;
  installWidgetLayer(layer);
  g_groupsMade = 0;
  g_groupsDeleted = 0;
  // batchMode is global. It is saved here and restored before the end so later tests keep their
  // mode.
  const int before = g_initmenu.batchMode;
  g_initmenu.batchMode = mode;
  auto f = load(
      "A 1 \"1\"\n  ## widget = radiobutton\n\n"
      "# BEGIN_PANEL #\n# > % < # A\n# END_PANEL #\n"
      "# BEGIN_PANEL #\n# > % < # A\n# END_PANEL #\n"
      "# BEGIN_PANEL #\n# > % < # A\n# END_PANEL #\n");
  // What mode the panel was read in decides, not the mode it is shown in.
  g_initmenu.batchMode = t_initmenu::kWindows;
  QCOMPARE(f->panels().size(), 3);
  // Loading makes no group; a group only appears when radioGroup is first called.
  QCOMPARE(g_groupsMade, 0);
  for (const t_panel* p : f->panels()) QVERIFY(!p->buttonGroup);

  t_panel* shown = f->panels().at(1);
  QButtonGroup* group = shown->radioGroup();
  QCOMPARE(group != nullptr, grouped);
  // A second call returns the same group and makes no new one.
  QCOMPARE(shown->radioGroup(), group);
  QCOMPARE(shown->buttonGroup.get(), group);
  QCOMPARE(g_groupsMade, grouped ? 1 : 0);
  QVERIFY(!f->panels().at(0)->buttonGroup);
  QVERIFY(!f->panels().at(2)->buttonGroup);

  // A copy is never shown.
  auto copy = f->copy();
  // The copy's radioGroup gives null, even in windows mode, and makes no group.
  QVERIFY(!copy->panels().at(1)->radioGroup());
  QCOMPARE(g_groupsMade, grouped ? 1 : 0);

  f.reset();
  copy.reset();
  g_initmenu.batchMode = before;
  // Destroying the file and its copy must delete every group that was made: one in windows mode,
  // none in batch mode.
  QCOMPARE(g_groupsDeleted, g_groupsMade);
}

// No widgets are needed, because the widget layer here only counts groups.
QTEST_GUILESS_MAIN(tst_panel)
#include "tst_panel.moc"
