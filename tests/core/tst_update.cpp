// How a keyword computes its values: selections, listings, pointers, the
// dependency state machine, activity, and the probe that announces changes.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "testutil.h"

using testutil::writeFile;

class tst_update : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Builds the fixture shared by every case: five data files whose names differ in letter case and
  // extension, one environment variable, and a menu file whose keywords the test inputs refer to
  // by name. g_initmenu.init must return 0 before any case runs, because every path, extension and
  // initmenu pointer below is looked up through it.
  void initTestCase();
  // Empties the global g_initmenu so that the menu keywords loaded in initTestCase do not outlive
  // this test object.
  void cleanupTestCase() { g_initmenu.clearMenuFiles(); }
  // Qt runs this before each test function. keptSelectionSurvivesUpdateAndResolve switches to
  // kWindows, and this reset keeps that mode from reaching the next case.
  void init() { g_initmenu.batchMode = t_initmenu::kBatch; }

  void pointerSelection_data();
  void pointerSelection();
  void directoryListing_data();
  void directoryListing();
  void keptSelectionSurvivesUpdateAndResolve();
  void batchModeDropsWhatIsGone();
  void plainValueListWithRange();
  void lineeditLosesItsExtension();
  void extensionNotDoubled();
  void initmenuPointers();
  void unchangedDependenciesKeepTheValues();
  void probeAnnouncesAndPutsTheValuesBack();
  void chainRecomputesAfterAProbe();
  void updateIfActiveGate();
  void conditionOperands();
  void conditionsFollowTheirText();
  void cyclesEnd();
  void deepChainsEnd_data();
  void deepChainsEnd();
  void deepChainIsReportedOncePerFile();

 private:
  // Writes the text to T.INP and parses it. The file object from the previous call is destroyed,
  // so any keyword pointer taken from it must not be used afterwards; deepChainsEnd relies on this
  // when it loads twice.
  t_inpfile* load(const QByteArray& text);
  // The directory that holds the five data files and that PTH_DATA names.
  QString m_data;
  // Owns the scratch tree and removes it when the test object is destroyed.
  QTemporaryDir m_dir;
  std::unique_ptr<t_inpfile> m_file;
};

void tst_update::initTestCase() {
  QVERIFY(m_dir.isValid());
  const QString d = m_dir.path();
  m_data = d + "/DATA";
  // The names are chosen to show the listing rules. ABC.OBS, abd.obs and Zeta.OBS sort differently
  // with and without case folding. C.TXT lacks the extension. C.OBS is a tail of ABC.OBS and
  // BC.OBS but is not a file of its own.
  for (const char* name : {"ABC.OBS", "BC.OBS", "abd.obs", "Zeta.OBS", "C.TXT"})
    writeFile(m_data + "/" + name, "x");
  // initmenuPointers reads this value back through the first ENVIR_LIST entry. The second entry
  // has a quote inside it and reads back as "MENU TEST", a variable that is not set.
  qputenv("MENU_TEST_VALUE", "forty-two");
  writeFile(d + "/MENU.INP",
            "PTH_DATA 1 \"" + m_data.toLatin1() + "\"\n\n"
            "EXT_OBS 1 \"OBS\"\n\n"
            "EXT_NONE 1 \"\"\n\n"
            "VAR_MINUS 1 \"-1\"\n\nVAR_PLUS 1 \"1\"\n\n"
            "MODJULDATE 1 \"60310.0\"\n\nSESSION_CHAR 1 \"0\"\n\n"
            "ENVIR_LIST 2\n  \"MENU_TEST_VALUE\"\n  \"MENU\"TEST\"\n\n"
            "DIR_OUT 1 \"OUT\"\n\n"
            "ACTIVE_CAMPAIGN 1 \"/camp\"\n\n"
            "MENU_STATIONS 2\n  \"ONE\"\n  \"TWO\"\n");
  QCOMPARE(g_initmenu.init(d + "/MENU.INP"), 0);
}

t_inpfile* tst_update::load(const QByteArray& text) {
  writeFile(m_dir.path() + "/T.INP", text);
  m_file = std::make_unique<t_inpfile>(m_dir.path() + "/T.INP");
  return m_file.get();
}

void tst_update::pointerSelection_data() {
  QTest::addColumn<QByteArray>("list");
  QTest::addColumn<QString>("selection");
  QTest::addColumn<QStringList>("values");

  // The list L shared by most rows. Its three names differ in case and extension, so rows can tell
  // case folding from exact matching.
  const QByteArray three = "L 3\n  \"a.obs\"\n  \"B.OBS\"\n  \"c.txt\"\n";
  QTest::newRow("$first") << three << "$first" << QStringList{"a.obs"};
  QTest::newRow("$first of nothing") << QByteArray("L 0\n") << "$first" << QStringList{};
  QTest::newRow("star takes all") << three << "*" << QStringList{"a.obs", "B.OBS", "c.txt"};
  QTest::newRow("wildcard in any letter case") << three << "*.OBS" << QStringList{"a.obs", "B.OBS"};
  // A pattern without wildcards is not searched for inside names: "b" selects nothing, even though
  // B.OBS contains the letter.
  QTest::newRow("wildcard found anywhere") << three << "b" << QStringList{};
  QTest::newRow("question mark") << three << "?.txt" << QStringList{"c.txt"};
  // A plain name gives no values at update time; only resolve() would turn it into a value.
  QTest::newRow("plain name is left to resolve") << three << "a.obs" << QStringList{};
}

void tst_update::pointerSelection() {
  QFETCH(QByteArray, list);
  QFETCH(QString, selection);
  // L is followed by S, which has zero stored values, a descriptor pointing at L, and the
  // selection as its input line after "# ". Whatever S holds afterwards therefore comes from the
  // update.
  t_inpfile* f = load(list + "\nS 0\n  ## widget = selwin; pointer = L\n  # " + selection.toLatin1() + "\n");
  t_keyword* s = f->findKeyword("S");
  s->update(true, true);
  // QTEST compares against the "values" column of the current data row.
  QTEST(s->values, "values");
}

void tst_update::directoryListing_data() {
  QTest::addColumn<QString>("selection");
  QTest::addColumn<QString>("ext");
  QTest::addColumn<QStringList>("values");

  // ABC, abd, BC, Zeta is the case-insensitive order. A case-sensitive sort would put abd after
  // Zeta.
  QTest::newRow("all with extension, sorted ignoring case")
      << "*" << "EXT_OBS" << QStringList{"ABC.OBS", "abd.obs", "BC.OBS", "Zeta.OBS"};
  // The extension typed in the pattern is not appended a second time, so "*.OBS" lists exactly
  // what "*" lists.
  QTest::newRow("extension typed as well is added once")
      << "*.OBS" << "EXT_OBS" << QStringList{"ABC.OBS", "abd.obs", "BC.OBS", "Zeta.OBS"};
  QTest::newRow("pattern") << "A*" << "EXT_OBS" << QStringList{"ABC.OBS", "abd.obs"};
  // Without an ext item, C.TXT is listed too, placed by the same case-insensitive order between
  // BC.OBS and Zeta.OBS.
  QTest::newRow("no extension keyword") << "*" << "" << QStringList{"ABC.OBS", "abd.obs", "BC.OBS", "C.TXT", "Zeta.OBS"};
  QTest::newRow("empty selection lists nothing") << "" << "EXT_OBS" << QStringList{};
}

void tst_update::directoryListing() {
  QFETCH(QString, selection);
  QFETCH(QString, ext);
  // The ext item is written only when the row names one, so the "no extension keyword" row gets a
  // descriptor with just a path.
  const QByteArray extItem = ext.isEmpty() ? QByteArray() : "; ext = " + ext.toLatin1();
  // With path instead of pointer, S lists the files of the directory in PTH_DATA.
  t_inpfile* f = load("S 0\n  ## widget = selwin; path = PTH_DATA" + extItem + "\n  # " + selection.toLatin1() + "\n");
  t_keyword* s = f->findKeyword("S");
  s->update(false, true);
  QTEST(s->values, "values");
}

void tst_update::keptSelectionSurvivesUpdateAndResolve() {
  // Windows mode rather than the batch mode set by init. Compare batchModeDropsWhatIsGone, where
  // batch mode drops the names that do not exist.
  g_initmenu.batchMode = t_initmenu::kWindows;
  // S stores two paths from a directory that does not exist. One of them, /old/place/BC, even
  // lacks the extension, so only the base names can tie them to PTH_DATA.
  t_inpfile* f = load("S 2\n  \"/old/place/ABC.OBS\"\n  \"/old/place/BC\"\n"
                      "  ## widget = selwin; path = PTH_DATA; ext = EXT_OBS\n  # SELECTED\n");
  t_keyword* s = f->findKeyword("S");
  s->update(false, true);
  // The update keeps both selections, cuts the old directory and adds the extension:
  // "/old/place/BC" becomes "BC.OBS".
  QCOMPARE(s->values, (QStringList{"ABC.OBS", "BC.OBS"}));
  s->resolve();
  // resolve puts the PTH_DATA directory in front of each kept name.
  QCOMPARE(s->values, (QStringList{m_data + "/ABC.OBS", m_data + "/BC.OBS"}));
  // The input line SELECTED is unchanged by either the update or the resolve.
  QCOMPARE(s->firstInput(), QStringLiteral("SELECTED"));
}

void tst_update::batchModeDropsWhatIsGone() {
  // Of the three stored names, only BC.OBS exists in PTH_DATA.
  t_inpfile* f = load("S 3\n  \"GONE.OBS\"\n  \"BC.OBS\"\n  \"C.OBS\"\n"
                      "  ## widget = selwin; path = PTH_DATA; ext = EXT_OBS\n  # SELECTED\n");
  t_keyword* s = f->findKeyword("S");
  s->update(false, true);
  // C.OBS is part of ABC.OBS and BC.OBS, but no file of its own.
  QCOMPARE(s->values, QStringList{"BC.OBS"});
  QCOMPARE(s->firstInput(), QStringLiteral("SELECTED"));
}

void tst_update::plainValueListWithRange() {
  // There is no path or pointer, so the input is expanded as a value pattern rather than matched
  // against files.
  t_inpfile* f = load("S 0\n  ## widget = selwin; maxfiles = 0\n  # X$YD~~\n");
  t_keyword* s = f->findKeyword("S");
  s->update(false, true);
  // One input line yields three values, so the notation in it expands into several entries rather
  // than one.
  QCOMPARE(s->values, (QStringList{"X23365", "X24001", "X24002"}));
}

void tst_update::lineeditLosesItsExtension() {
  // The input NAME.OBS ends with the extension that EXT_OBS names.
  t_inpfile* f = load("L 1 \"x\"\n  ## widget = lineedit; path = PTH_DATA; ext = EXT_OBS\n  # NAME.OBS\n");
  t_keyword* l = f->findKeyword("L");
  l->update(false, true);
  // The update cuts the extension from the input: "NAME.OBS" becomes "NAME".
  QCOMPARE(l->input, QStringList{"NAME"});
  l->resolve();
  // resolve puts back both the PTH_DATA directory and the ".OBS" extension.
  QCOMPARE(l->values, QStringList{m_data + "/NAME.OBS"});
}

void tst_update::extensionNotDoubled() {
  t_inpfile* f = load("A 0\n  ## widget = lineedit; ext = EXT_OBS\n  # name.obs\n\n"
                      "B 0\n  ## widget = lineedit; ext = EXT_NONE\n  # name\n");
  t_keyword* a = f->findKeyword("A");
  a->resolve();
  // "name.obs" already ends with the extension when letter case is ignored, so it is not made into
  // "name.obs.OBS".
  QCOMPARE(a->values, QStringList{"name.obs"});
  // B's extension keyword gives a null string, and the resolve below then leaves the typed name as
  // it is.
  QCOMPARE(f->findKeyword("B")->extValue(), QString());
  f->findKeyword("B")->resolve();
  QCOMPARE(f->findKeyword("B")->values, QStringList{"name"});
}

void tst_update::initmenuPointers() {
  // Each of the three keywords points at a keyword of the menu file, not of this input file.
  t_inpfile* f = load("E 0\n  ## widget = initmenu; pointer = ENVIR_LIST\n\n"
                      "D 0\n  ## widget = initmenu; pointer = DIR_OUT\n\n"
                      "M 0\n  ## widget = initmenu; pointer = MENU_STATIONS\n");
  t_keyword* e = f->findKeyword("E");
  // ignoreMessage must be registered before the call that warns. The warning comes from the second
  // ENVIR_LIST entry, whose variable is not set.
  QTest::ignoreMessage(QtWarningMsg, "System Variable not Defined:\n$MENU TEST");
  e->resolve();
  // Each entry becomes a quoted name and value pair. An unset variable keeps a ${...} reference as
  // its value.
  QCOMPARE(e->values, (QStringList{"\"MENU_TEST_VALUE\" \"forty-two\"", "\"MENU TEST\" \"${MENU TEST}\""}));
  t_keyword* d = f->findKeyword("D");
  d->resolve();
  // DIR_OUT's "OUT" is placed under ACTIVE_CAMPAIGN's "/camp" and given a trailing slash.
  QCOMPARE(d->values, QStringList{"/camp/OUT/"});
  t_keyword* m = f->findKeyword("M");
  m->resolve();
  QCOMPARE(m->values, (QStringList{"ONE", "TWO"}));
}

void tst_update::unchangedDependenciesKeepTheValues() {
  // B depends on A through updateifchanged, and it has both a stored value, "from file", and a
  // typed input, "typed".
  t_inpfile* f = load("A 1 \"a\"\n  ## widget = lineedit\n\n"
                      "B 1 \"from file\"\n  ## widget = lineedit; updateifchanged = A\n  # typed\n");
  t_keyword* b = f->findKeyword("B");
  // While A is unchanged, every update returns 0 and the stored value is never replaced by the
  // input.
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(b->update(false, true), 0);
    QCOMPARE(b->values, QStringList{"from file"});
    QCOMPARE(b->updateState, t_keyword::UpToDate);
  }
  // A changes: B computes once, then keeps its values again.
  f->findKeyword("A")->input = QStringList{"other"};
  // A single update after A changes computes B and leaves it up to date again.
  b->update(false, true);
  QCOMPARE(b->updateState, t_keyword::UpToDate);
  b->resolve();
  // The computed value shows only after resolve, which takes the typed input.
  QCOMPARE(b->values, QStringList{"typed"});
}

void tst_update::probeAnnouncesAndPutsTheValuesBack() {
  t_inpfile* f = load("A 1 \"a\"\n  ## widget = lineedit\n");
  t_keyword* a = f->findKeyword("A");
  QSignalSpy spy(a, &t_keyword::keyChanged);
  // The first probe compares the keyword with what the file held, and they are equal.
  a->slotThisKeyMayChanged();
  QCOMPARE(spy.count(), 0);  // same as read from the file
  a->input = QStringList{"b"};
  // A different input makes the probe emit keyChanged once; the keyword itself is the signal's
  // argument.
  a->slotThisKeyMayChanged();
  QCOMPARE(spy.count(), 1);
  QCOMPARE(spy.at(0).at(0).value<t_keyword*>(), a);
  // After the probe, values hold the file's value again and the probed result waits in lastValues.
  QCOMPARE(a->values, QStringList{"a"});
  QCOMPARE(a->lastValues, QStringList{"b"});
  // The same difference is not announced twice.
  a->slotThisKeyMayChanged();
  QCOMPARE(spy.count(), 1);  // already announced
}

void tst_update::chainRecomputesAfterAProbe() {
  // C depends on B, B on A. A probe of B that saw A change must not leave
  // B "up to date" with its old values put back.
  t_inpfile* f = load("A 1 \"a\"\n  ## widget = lineedit\n\n"
                      "B 1 \"b\"\n  ## widget = selwin; pointer = A; updateifchanged = A\n  # *\n\n"
                      "C 1 \"c\"\n  ## widget = selwin; pointer = B; updateifchanged = B\n  # *\n");
  t_keyword* a = f->findKeyword("A");
  t_keyword* b = f->findKeyword("B");
  t_keyword* c = f->findKeyword("C");
  // Setting A's input directly marks nothing. Only the probe chain started by C's update discovers
  // the change.
  a->input = QStringList{"new"};
  QSignalSpy bChanged(b, &t_keyword::keyChanged);
  c->update(false, true);  // probes B, which probes A
  QCOMPARE(bChanged.count(), 1);
  QCOMPARE(b->values, QStringList{"b"});  // the probe put them back
  QCOMPARE(b->updateState, t_keyword::DependencyChanged);            // so B must compute again
  // An evaluation in file order then carries A's change through to C.
  for (t_keyword* k : f->keywords()) {
    k->update(false, true);
    k->resolve();
  }
  // "*" over the pointer takes the whole list: B takes A's "new", and C takes it from B.
  QCOMPARE(b->values, QStringList{"new"});
  QCOMPARE(c->values, QStringList{"new"});
}

void tst_update::updateIfActiveGate() {
  // OFF is active only when its own value is 1, so with "0" it starts inactive. S's updateifactive
  // names OFF and a keyword UNKNOWN that is not in the file.
  t_inpfile* f = load("OFF 1 \"0\"\n  ## widget = checkbox; activeif = OFF = 1\n\n"
                      "S 1 \"kept\"\n  ## widget = selwin; pointer = L; updateifactive = OFF UNKNOWN\n  # *\n\n"
                      "L 1 \"listed\"\n");
  t_keyword* s = f->findKeyword("S");
  // While OFF is inactive, S keeps its stored "kept" and the update returns 0.
  QCOMPARE(s->update(true, true), 0);
  QCOMPARE(s->values, QStringList{"kept"});
  // Once OFF is active, the unknown name does not hold S back, and S lists L's "listed".
  f->findKeyword("OFF")->input = QStringList{"1"};
  s->update(true, true);
  QCOMPARE(s->values, QStringList{"listed"});
}

void tst_update::conditionsFollowTheirText() {
  // A condition is taken apart once per keyword: a changed text is taken
  // apart again, and more conditions than are kept each keep their answer.
  t_inpfile* f = load("ON 1 \"1\"\n  ## widget = checkbox\n\n"
                      "K 0\n  ## widget = lineedit; activeif = ON = 1\n");
  t_keyword* k = f->findKeyword("K");
  // ON holds 1, so the first condition text makes K active.
  QVERIFY(k->isActive());
  // Changing the descriptor changes the condition text, which must be parsed again: K turns
  // inactive.
  k->descriptor->setItems({"widget = lineedit", "activeif = ON = 0"});
  QVERIFY(!k->isActive());
  // The second round is answered from the conditions kept from the first round, and it must give
  // the same answers.
  for (int round = 0; round < 2; ++round) {
    QVERIFY(k->evalCondition("ON = 1"));
    QVERIFY(!k->evalCondition("ON = 2"));
    // The first operand of OR holds (1 > 0), so the whole condition is true.
    QVERIFY(k->evalCondition("ON > 0 OR ON = 2"));
    QVERIFY(!k->isActive());
  }
}

void tst_update::conditionOperands() {
  t_inpfile* f = load("ON 1 \"1\"\n  ## widget = checkbox\n\n"
                      "HIDDEN 1 \"x\"\n  ## widget = lineedit; activeif = ON = 0\n\n"
                      "K 0\n  ## widget = lineedit\n");
  t_keyword* k = f->findKeyword("K");
  QVERIFY(k->evalCondition("ON = 1"));
  QVERIFY(!k->evalCondition("ON = 0"));
  // HIDDEN is inactive because ON is not 0. "inactive" compares with that state, not with HIDDEN's
  // value "x".
  QVERIFY(k->evalCondition("HIDDEN = inactive"));
  // A keyword found neither in the file nor in the menu makes its comparison true.
  QVERIFY(k->evalCondition("NOWHERE = anything"));
  // An empty condition is true, like the literal "true".
  QVERIFY(k->evalCondition(""));
  QVERIFY(k->evalCondition("true"));
  QVERIFY(!k->evalCondition("false"));
  QVERIFY(!f->findKeyword("HIDDEN")->isActive());
  // K has no updateifsave item, so updateIfSave() is false.
  QVERIFY(!k->updateIfSave());
}

void tst_update::cyclesEnd() {
  // A points at B and B at A. Each is active only on its own value, and each updates when the
  // other changes, so pointers, activeif and updateifchanged all form loops.
  t_inpfile* f = load("A 1 \"a\"\n  ## widget = selwin; pointer = B; activeif = A = a; updateifchanged = B\n  # *\n\n"
                      "B 1 \"b\"\n  ## widget = selwin; pointer = A; activeif = B = b; updateifchanged = A\n  # *\n");
  t_keyword* a = f->findKeyword("A");
  t_keyword* b = f->findKeyword("B");
  // A new input gives the probes below a change to pass around the loop.
  a->input = QStringList{"x"};
  a->slotThisKeyMayChanged();
  b->slotThisKeyMayChanged();
  a->update(true, true);
  b->update(true, true);
  // The condition is always true; what is checked is that isActive returns at all.
  QVERIFY(a->isActive() || !a->isActive());
  a->resolve();
  QVERIFY(true);  // reaching this line is the test: no endless recursion
}

namespace {

// A chain of keywords K0 ... Kn in which each one leads to the one before
// it; `link` is the descriptor of every Ki with i > 0, %1 naming K(i-1),
// and `input` its input.
QByteArray chain(int n, const QByteArray& link, const QByteArray& input) {
  // K0 is a plain lineedit holding "1": the root that every chain ends at.
  QByteArray text = "K0 1 \"1\"\n  ## widget = lineedit\n";
  for (int i = 1; i <= n; ++i)
    text += "\nK" + QByteArray::number(i) + " 1 \"1\"\n  ## " +
            QString::fromLatin1(link).arg(i - 1).toLatin1() + "\n  # " + input + "\n";
  return text;
}

}  // namespace

void tst_update::deepChainsEnd_data() {
  QTest::addColumn<QByteArray>("link");
  QTest::addColumn<QByteArray>("input");
  // Each row links the chain by one mechanism: a pointer with "*", updateifchanged, or an activeif
  // that tests the previous keyword for 1.
  QTest::newRow("pointer") << QByteArray("widget = selwin; pointer = K%1") << QByteArray("*");
  QTest::newRow("updateifchanged") << QByteArray("widget = lineedit; updateifchanged = K%1") << QByteArray("1");
  QTest::newRow("activeif") << QByteArray("widget = lineedit; activeif = K%1 = 1") << QByteArray("1");
}

void tst_update::deepChainsEnd() {
  // Thousands of levels used to overflow the stack: the chain is followed
  // to a depth limit, reported, and everything ends.
  QFETCH(QByteArray, link);
  QFETCH(QByteArray, input);
  // 3000 levels: enough to reach the depth limit from K3000.
  t_inpfile* f = load(chain(3000, link, input));
  t_keyword* last = f->findKeyword("K3000");
  QVERIFY(last);
  // Expects the warning that names the keyword where the chain was cut. Without this, the warning
  // would be an unexpected message in the log.
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Keyword chain too deep at K"));
  last->update(true, true);
  last->resolve();
  // The probe follows the chain as well, so it too must stop at the limit.
  last->slotThisKeyMayChanged(true);
  // The cut does not change the answer: K3000 still counts as active.
  QVERIFY(last->isActive());
  // A short chain of the same links is followed to its end without a word.
  t_inpfile* shortChain = load(chain(20, link, input));
  // From here on, any "too deep" warning fails the case, so 20 levels must be followed to the end.
  QTest::failOnWarning(QRegularExpression("too deep"));
  t_keyword* end = shortChain->findKeyword("K20");
  end->update(true, true);
  end->resolve();
  QVERIFY(end->isActive());
  // Only pointer links pass values down: each "*" takes the previous keyword's list, so K0's "1"
  // reaches K20.
  if (link.contains("pointer")) QCOMPARE(end->values, QStringList{"1"});
}

void tst_update::deepChainIsReportedOncePerFile() {
  // An evaluation meets the chain at each of its keywords: one message.
  t_inpfile* f = load(chain(1000, "widget = selwin; pointer = K%1", "*"));
  // ignoreMessage takes one matching warning, and failOnWarning fails on any further one. Together
  // they hold the count to one message per evaluation of the file.
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Keyword chain too deep at K"));
  QTest::failOnWarning(QRegularExpression("too deep"));
  f->evaluate(false);
  // After evaluation, the file is expected in the Read state.
  QCOMPARE(f->state, t_inpfile::Read);
}

QTEST_GUILESS_MAIN(tst_update)
#include "tst_update.moc"
