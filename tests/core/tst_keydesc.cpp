// The keyword descriptor: the lookup rules, every accessor's default and
// conversion, reading "##" lines, the old positional form for each widget
// type (absent fields adding nothing, the unknown-widget message), and the
// writing into lines of about 75 columns that reads back to the same items.

#include <QtTest>

#include "core/initmenu.h"
#include "core/keydesc.h"
#include "testutil.h"

namespace {

// Builds a descriptor through setItems alone, so it holds exactly the given items; the tests also
// use it as the reference when they compare answers after a change.
t_keydesc descriptor(const QStringList& items) {
  t_keydesc d;
  d.setItems(items);
  return d;
}

// What a lookup answers for the keys asked for most, each kind of key once:
// a first-item key, a plain key, and the word lists of both.
QStringList answers(const t_keydesc& d) {
  // The two word lists are joined with '|' so that all five answers fit one QStringList and
  // compare in a single QCOMPARE; for example updateIfChanged {"A", "B"} becomes "A|B". The order
  // is fixed: widget, path, group, updateIfChanged, radioKeys.
  return {d.widget(), d.path(), d.group(), d.updateIfChanged().join(QLatin1Char('|')),
          d.radioKeys().join(QLatin1Char('|'))};
}

// The ways a descriptor's items are changed.
enum class t_writer { setItems, addLines, addLine };

// The length counts the head too: item("a", 30) is "a = " (4 characters) followed by 26 'v', and
// item("b", 39) is "b = " followed by 35 'v'.
QString item(const char* key, int length) {
  // A "key = value" item of exactly the given length.
  const QString head = QLatin1String(key) + QStringLiteral(" = ");
  return head + QString(length - head.size(), QLatin1Char('v'));
}

}  // namespace

// Registers the enum with the meta-type system, which QTest::addColumn<t_writer> and QFETCH need
// to carry it through a data table.
Q_DECLARE_METATYPE(t_writer)

class tst_keydesc : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs once before every other slot and sets the global batch and quiet modes, so all tests run
  // under the same settings.
  void initTestCase();
  void lookup_data();
  void lookup();
  void defaultsOfAnEmptyDescriptor();
  void lookupsFollowChangedItems_data();
  void lookupsFollowChangedItems();
  void aCopyAnswersForItsOwnItems();
  void knownKeysFarDownTheList();
  void numericAccessors_data();
  void numericAccessors();
  void booleanAccessors_data();
  void booleanAccessors();
  void listAccessors();
  void readsDescriptorLines_data();
  void readsDescriptorLines();
  void aFilesLinesReadAsTheLinesAre_data();
  void aFilesLinesReadAsTheLinesAre();
  void oldForm_data();
  void oldForm();
  void oldFormKeepsAnEarlierWidget();
  void oldFormUnknownWidget_data();
  void oldFormUnknownWidget();
  void writesLinesOf75Columns_data();
  void writesLinesOf75Columns();
  void writtenTextReadsBack_data();
  void writtenTextReadsBack();
  void oldFormIsWrittenInTheNewForm();
};

// With 300 fillers, "widget = lineedit" sits at index 300, "updateifchanged = A B" at 301 and the
// second widget at 302.
void tst_keydesc::knownKeysFarDownTheList() {
  // The first item of a known key is found however many items come
  // before it, and its words follow a change of the items.
  QStringList items;
  // Each filler reads like "filler7 = 7", so no filler key matches widget, path or
  // updateifchanged.
  for (int i = 0; i < 300; ++i) items << QStringLiteral("filler%1 = %1").arg(i);
  items << "widget = lineedit" << "updateifchanged = A B" << "widget = selwin";
  t_keydesc d;
  d.setItems(items);
  QCOMPARE(d.widget(), QStringLiteral("lineedit"));
  QCOMPARE(d.updateIfChanged(), (QStringList{"A", "B"}));
  QVERIFY(d.path().isEmpty());
  // Index 301 is the updateifchanged item (300 fillers plus the first widget), so only its words
  // change.
  items[301] = "updateifchanged = C";
  d.setItems(items);
  QCOMPARE(d.updateIfChanged(), QStringList{"C"});
  // A shorter list in a different order: the answers must come from the new items and not from
  // where the keys sat in the 303-item list.
  d.setItems({"updateifchanged = D E", "widget = combobox"});
  QCOMPARE(d.updateIfChanged(), (QStringList{"D", "E"}));
  QCOMPARE(d.widget(), QStringLiteral("combobox"));
}

void tst_keydesc::initTestCase() {
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
}

// Column 0 asks for the plain key; column n above 0 asks for the key followed by one character and
// n, as in "check_type.2".
void tst_keydesc::lookup_data() {
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<QString>("key");
  QTest::addColumn<int>("column");
  QTest::addColumn<QString>("value");

  QTest::newRow("plain") << QStringList{"widget = selwin"} << "widget" << 0 << "selwin";
  QTest::newRow("no blanks") << QStringList{"path=PTH_OBS"} << "path" << 0 << "PTH_OBS";
  QTest::newRow("value trimmed, inner blanks kept")
      << QStringList{"path   =   a b  "} << "path" << 0 << "a b";
  // "pathx" is not "path": the key only matches when it is not followed by more key characters, so
  // the later "path = B" answers.
  QTest::newRow("longer key does not match") << QStringList{"pathx = A", "path = B"} << "path" << 0 << "B";
  // Neither is a key that only begins another ("ext" inside "extra"); the answer is the empty
  // string.
  QTest::newRow("key inside another") << QStringList{"extra = A"} << "ext" << 0 << "";
  QTest::newRow("first of two wins") << QStringList{"widget = a", "widget = b"} << "widget" << 0 << "a";
  // Only the first '=' separates key from value, so "a=b c" comes back whole.
  QTest::newRow("value after the first =") << QStringList{"cards = a=b c"} << "cards" << 0 << "a=b c";
  QTest::newRow("case-sensitive key") << QStringList{"Path = x"} << "path" << 0 << "";
  QTest::newRow("only at the start") << QStringList{" path = x"} << "path" << 0 << "";
  QTest::newRow("no =") << QStringList{"path x"} << "path" << 0 << "";
  // The first "path" item wins even though its value is empty; the lookup does not go on to "path
  // = later".
  QTest::newRow("empty value") << QStringList{"path =", "path = later"} << "path" << 0 << "";
  // Column 2 reads only "check_type.2"; the plain "check_type" item answers column 0.
  QTest::newRow("column") << QStringList{"check_type = integer", "check_type.2 = real"}
                          << "check_type" << 2 << "real";
  QTest::newRow("column absent") << QStringList{"check_type.2 = real"} << "check_type" << 1 << "";
  QTest::newRow("no column, indexed item")
      << QStringList{"check_type.2 = real"} << "check_type" << 0 << "";
  // The number has to end where the item's key ends, so "check_type.12" does not answer column 1
  // but does answer column 12.
  QTest::newRow("column 1 is not 12") << QStringList{"check_type.12 = real"} << "check_type" << 1 << "";
  QTest::newRow("column 12") << QStringList{"check_type.12 = real"} << "check_type" << 12 << "real";
  // The point of the indexed key stands for any character.
  QTest::newRow("point matches any character")
      << QStringList{"check_typeX2 = real"} << "check_type" << 2 << "real";
  // With no items, every lookup answers the empty string.
  QTest::newRow("empty descriptor") << QStringList{} << "widget" << 0 << "";
}

// Each row checks one value(key, column) call on a fresh descriptor.
void tst_keydesc::lookup() {
  QFETCH(QStringList, items);
  QFETCH(QString, key);
  QFETCH(int, column);
  QFETCH(QString, value);
  QCOMPARE(descriptor(items).value(key, column), value);
}

// The defaults that are not empty: maxfiles 9999, checkStrlen 0, editable and resolvesVariables
// true, range 1 at any index, menuaux false.
void tst_keydesc::defaultsOfAnEmptyDescriptor() {
  const t_keydesc d;
  QVERIFY(d.noWidget());
  QCOMPARE(d.widget(), QString());
  QCOMPARE(d.group(), QString());
  QCOMPARE(d.path(), QString());
  QCOMPARE(d.ext(), QString());
  QCOMPARE(d.pointer(), QString());
  QCOMPARE(d.emptyAllowed(), QString());
  QCOMPARE(d.multilineAllowed(), QString());
  QCOMPARE(d.numlines(), QString());
  QCOMPARE(d.action(), QString());
  QCOMPARE(d.activeIf(), QString());
  QCOMPARE(d.updateIfSave(), QString());
  QCOMPARE(d.checkType(), QString());
  QCOMPARE(d.checkType(3), QString());
  QCOMPARE(d.checkCountas(1), QString());
  QCOMPARE(d.maxfiles(), 9999);
  QCOMPARE(d.checkStrlen(), 0);
  // out starts at 42, so the test can see that checkMin writes 0.0 even when it answers false.
  double out = 42;
  QVERIFY(!d.checkMin(0, out));
  QCOMPARE(out, 0.0);
  out = 42;
  QVERIFY(!d.checkMax(2, out));
  QCOMPARE(out, 0.0);
  QVERIFY(!d.menuaux());
  QVERIFY(d.editable());
  QVERIFY(d.editable(3));
  QVERIFY(d.resolvesVariables());
  // Index -1 is included: range answers 1 for it as well as for 0 to 3.
  for (int i = -1; i < 4; ++i) QCOMPARE(d.range(i), 1);
  QCOMPARE(d.cards(), QStringList{});
  QCOMPARE(d.menuauxKeys(), QStringList{});
  QCOMPARE(d.radioKeys(), QStringList{});
  QCOMPARE(d.updateIfChanged(), QStringList{});
  QCOMPARE(d.updateIfActive(), QStringList{});
  QCOMPARE(d.text(), QString());
}

// strlen2 is checkStrlen(2), min1 is checkMin(1) and max is checkMax(0); the bools are what
// checkMin and checkMax return.
void tst_keydesc::numericAccessors_data() {
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<int>("maxfiles");
  QTest::addColumn<int>("strlen2");
  QTest::addColumn<bool>("hasMin1");
  QTest::addColumn<double>("min1");
  QTest::addColumn<bool>("hasMax");
  QTest::addColumn<double>("max");

  QTest::newRow("numbers") << QStringList{"maxfiles = 5", "check_strlen.2 = 8", "check_min.1 = -1.5",
                                          "check_max = 1e3"}
                           << 5 << 8 << true << -1.5 << true << 1000.0;
  // Text that does not convert gives 0, yet checkMin and checkMax still answer true: the result
  // tells whether the item is there, not whether its value is a number.
  QTest::newRow("no conversion") << QStringList{"maxfiles = many", "check_strlen.2 = x",
                                                "check_min.1 = low", "check_max = high"}
                                 << 0 << 0 << true << 0.0 << true << 0.0;
  // "maxfiles = 0" answers 0, not 9999; the default applies only when the item is missing. A
  // negative check_strlen comes back unchanged.
  QTest::newRow("zero and negative") << QStringList{"maxfiles = 0", "check_strlen.2 = -3"}
                                     << 0 << -3 << false << 0.0 << false << 0.0;
  // Each item here has the wrong column for the call made: plain check_strlen does not answer
  // column 2, check_min.2 not column 1, check_max.1 not column 0. maxfiles is missing, hence 9999.
  QTest::newRow("other columns") << QStringList{"check_strlen = 9", "check_min.2 = 4", "check_max.1 = 7"}
                                 << 9999 << 0 << false << 0.0 << false << 0.0;
}

void tst_keydesc::numericAccessors() {
  QFETCH(QStringList, items);
  QFETCH(int, maxfiles);
  QFETCH(int, strlen2);
  QFETCH(bool, hasMin1);
  QFETCH(double, min1);
  QFETCH(bool, hasMax);
  QFETCH(double, max);
  const t_keydesc d = descriptor(items);
  QCOMPARE(d.maxfiles(), maxfiles);
  QCOMPARE(d.checkStrlen(2), strlen2);
  double out = 42;
  QCOMPARE(d.checkMin(1, out), hasMin1);
  QCOMPARE(out, min1);
  out = 42;
  QCOMPARE(d.checkMax(0, out), hasMax);
  QCOMPARE(out, max);
}

// The columns are editable(), editable(2), resolvesVariables() and menuaux() for a descriptor
// holding one item.
void tst_keydesc::booleanAccessors_data() {
  QTest::addColumn<QString>("item");
  QTest::addColumn<bool>("editable");
  QTest::addColumn<bool>("editable2");
  QTest::addColumn<bool>("resolves");
  QTest::addColumn<bool>("menuaux");

  QTest::newRow("editable false") << "editable = false" << false << true << true << false;
  // Only the exact lowercase "false" makes a field not editable; "False" and "no" leave it
  // editable.
  QTest::newRow("editable False is editable") << "editable = False" << true << true << true << false;
  QTest::newRow("editable no is editable") << "editable = no" << true << true << true << false;
  QTest::newRow("column 2 not editable") << "editable.2 = false" << true << false << true << false;
  // Only "keepvariables = true" turns resolvesVariables off; "yes" does not.
  QTest::newRow("keepvariables true") << "keepvariables = true" << true << true << false << false;
  QTest::newRow("keepvariables yes") << "keepvariables = yes" << true << true << true << false;
  // menuaux answers true for any non-empty value and false for an empty one.
  QTest::newRow("menuaux any text") << "menuaux = MENUAUX" << true << true << true << true;
  QTest::newRow("menuaux empty") << "menuaux =" << true << true << true << false;
}

void tst_keydesc::booleanAccessors() {
  QFETCH(QString, item);
  QFETCH(bool, editable);
  QFETCH(bool, editable2);
  QFETCH(bool, resolves);
  QFETCH(bool, menuaux);
  const t_keydesc d = descriptor(QStringList{item});
  QCOMPARE(d.editable(), editable);
  QCOMPARE(d.editable(2), editable2);
  QCOMPARE(d.resolvesVariables(), resolves);
  QCOMPARE(d.menuaux(), menuaux);
}

// Words are split on runs of blanks and tabs, so "1  10\t2 7" gives four numbers and "  Y   Z "
// gives two words.
void tst_keydesc::listAccessors() {
  const t_keydesc d = descriptor({"range = 1  10\t2 7", "menuauxkeys = A  B\tC", "radiokeys = K1 K2",
                                  "updateifchanged = X", "updateifactive =  Y   Z ",
                                  "cards = \"one item\" \"two\" \"#three#\" \"four\""});
  QCOMPARE(d.range(0), 1);
  QCOMPARE(d.range(1), 10);
  QCOMPARE(d.range(2), 2);
  QCOMPARE(d.range(3), 7);
  // Index 4 is past the four numbers and falls back to 1.
  QCOMPARE(d.range(4), 1);
  QCOMPARE(d.menuauxKeys(), (QStringList{"A", "B", "C"}));
  QCOMPARE(d.radioKeys(), (QStringList{"K1", "K2"}));
  QCOMPARE(d.updateIfChanged(), QStringList{"X"});
  QCOMPARE(d.updateIfActive(), (QStringList{"Y", "Z"}));
  // Quoted cards keep their inner blank ("one item"), and the '#' around three is dropped.
  QCOMPARE(d.cards(), (QStringList{"one item", "two", "three", "four"}));

  // Without quotes, cards split on blanks like the other word lists.
  QCOMPARE(descriptor({"cards = a  b c"}).cards(), (QStringList{"a", "b", "c"}));
  // A word that is not a number gives 0, not 1; only an index past the last word gives the
  // fallback.
  QCOMPARE(descriptor({"range = x 5"}).range(0), 0);
  QCOMPARE(descriptor({"range = x 5"}).range(1), 5);
}

// Each "##" line is split on ';' and each part is trimmed. Empty parts are dropped, but a part
// holding only blanks becomes an empty item.
void tst_keydesc::readsDescriptorLines_data() {
  QTest::addColumn<QStringList>("before");
  QTest::addColumn<QStringList>("lines");
  QTest::addColumn<QStringList>("items");

  QTest::newRow("irregular blanks")
      << QStringList{} << QStringList{"  ## widget = selwin ;path=PTH_OBS;   ext = EXT_OBS  "}
      << QStringList{"widget = selwin", "path=PTH_OBS", "ext = EXT_OBS"};
  QTest::newRow("several lines in order")
      << QStringList{} << QStringList{"## a = 1; b = 2", "## c = 3"} << QStringList{"a = 1", "b = 2", "c = 3"};
  // The parts after "##" are "a = 1", "", "", " ", "b = 2" and "": the three empty ones vanish,
  // and " " is trimmed to "".
  QTest::newRow("empty parts dropped, blank parts kept")
      << QStringList{} << QStringList{"## a = 1;;; ;b = 2;"} << QStringList{"a = 1", "", "b = 2"};
  // Each '#' after the line's "##" becomes a blank before trimming, so "x#y" gives "x y" and "#z =
  // 1#" gives "z = 1".
  QTest::newRow("# inside becomes a blank")
      << QStringList{} << QStringList{"## cards = x#y; #z = 1#"} << QStringList{"cards = x y", "z = 1"};
  QTest::newRow("earlier items trimmed too")
      << QStringList{"  old = 1  "} << QStringList{"## new = 2"} << QStringList{"old = 1", "new = 2"};
  QTest::newRow("no lines") << QStringList{} << QStringList{} << QStringList{};
  // An empty string yields no item at all.
  QTest::newRow("empty line") << QStringList{} << QStringList{""} << QStringList{};
}

// The lines are appended after the items set first, which are trimmed as well.
void tst_keydesc::readsDescriptorLines() {
  QFETCH(QStringList, before);
  QFETCH(QStringList, lines);
  QFETCH(QStringList, items);
  t_keydesc d = descriptor(before);
  d.addLines(lines);
  QCOMPARE(d.items(), items);
}

// Each row checks that addLineBlock on the whole text and addLines on its '\n'-split lines give
// the same items, values and written text.
void tst_keydesc::aFilesLinesReadAsTheLinesAre_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<QStringList>("values");  // of "a", "b", "c", "z"

  QTest::newRow("one line") << "## a = 1; b=2 ;c =   3  " << QStringList{"a = 1", "b=2", "c =   3"}
                            << QStringList{"1", "2", "3", ""};
  // Leading blanks or a tab before "##", and a '\r' before the newline, leave no trace in the
  // items.
  QTest::newRow("indented lines, a carriage return")
      << "## a = 1\r\n  ## b = 2;\n\t## c = x y" << QStringList{"a = 1", "b = 2", "c = x y"}
      << QStringList{"1", "2", "x y", ""};
  QTest::newRow("empty parts dropped, blank parts kept")
      << "## a = 1;;; ;b = 2;\n  ## ;c = 3" << QStringList{"a = 1", "", "b = 2", "", "c = 3"}
      << QStringList{"1", "2", "3", ""};
  // "c = ##" becomes "c =" once the two '#' are blanked and trimmed, so c answers "" while z
  // answers "1".
  QTest::newRow("# inside becomes a blank")
      << "## a = 1\n  ## cards = x#y; #z = 1#; c = ##"
      << QStringList{"a = 1", "cards = x y", "z = 1", "c ="} << QStringList{"1", "", "", "1"};
  // "q# #r" becomes "q   r": each '#' turns into one blank and the blank between them stays,
  // giving three blanks. The line's leading "##" is only the marker.
  QTest::newRow("# inside on a later line only")
      << "## a = 1; b = 2\n  ## z=q# #r" << QStringList{"a = 1", "b = 2", "z=q   r"}
      << QStringList{"1", "2", "", "q   r"};
  // An item with no '=' ("c") gives no value, and "b =   " is trimmed to "b =", whose value is
  // empty.
  QTest::newRow("empty and blank values")
      << "## a =; b =   ; c" << QStringList{"a =", "b =", "c"} << QStringList{"", "", "", ""};
}

void tst_keydesc::aFilesLinesReadAsTheLinesAre() {
  QFETCH(QString, text);
  QFETCH(QStringList, items);
  QFETCH(QStringList, values);
  t_keydesc block;
  block.addLineBlock(text);
  QCOMPARE(block.items(), items);
  t_keydesc lines;
  lines.addLines(text.split(QLatin1Char('\n')));
  QCOMPARE(lines.items(), items);
  const QStringList keys{"a", "b", "c", "z"};
  for (int i = 0; i < keys.size(); ++i) {
    QCOMPARE(block.value(keys.at(i)), values.at(i));
    QCOMPARE(lines.value(keys.at(i)), values.at(i));
  }
  QCOMPARE(block.text(), lines.text());
}

// The old form is one '#' line: a widget name, then positional fields whose meaning depends on
// that widget. Fields the widget does not use add no item.
void tst_keydesc::oldForm_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<QStringList>("items");

  // For initmenu, the single field becomes the pointer.
  QTest::newRow("initmenu") << "  # initmenu PTH_X" << QStringList{"widget = initmenu", "pointer = PTH_X"};
  QTest::newRow("initmenu alone") << "# initmenu" << QStringList{"widget = initmenu"};
  QTest::newRow("comment ignores fields") << "# comment a b" << QStringList{"widget = comment"};
  QTest::newRow("uniline") << "# uniline a" << QStringList{"widget = uniline"};
  QTest::newRow("checkbox") << "# checkbox a" << QStringList{"widget = checkbox"};

  // For selwin the order is path, a field holding "EXT" as ext, the file count, then a pointer
  // key.
  QTest::newRow("selwin with EXT and pointer")
      << "# selwin PTH_OBS EXT_OBS 5 OTHER_KEY"
      << QStringList{"widget = selwin", "path = PTH_OBS", "ext = EXT_OBS", "maxfiles = 5", "pointer = OTHER_KEY"};
  // A negative count is written as its absolute value together with "emptyallowed = true": -3
  // gives "maxfiles = 3".
  QTest::newRow("selwin with EXT, negative")
      << "# selwin PTH_OBS EXT_OBS -3"
      << QStringList{"widget = selwin", "path = PTH_OBS", "ext = EXT_OBS", "maxfiles = 3", "emptyallowed = true"};
  QTest::newRow("selwin with EXT only")
      << "# selwin PTH_OBS EXT_OBS" << QStringList{"widget = selwin", "path = PTH_OBS", "ext = EXT_OBS"};
  // "EXT" may stand anywhere in the field, as in "myEXTfile".
  QTest::newRow("selwin EXT anywhere")
      << "# selwin PTH_OBS myEXTfile 2" << QStringList{"widget = selwin", "path = PTH_OBS", "ext = myEXTfile", "maxfiles = 2"};
  // Lowercase "ext_obs" does not count as the ext field, so it sits in the count's place and gives
  // "maxfiles = 0", and the trailing "2" is dropped.
  QTest::newRow("selwin ext is not EXT")
      << "# selwin PTH_OBS ext_obs 2" << QStringList{"widget = selwin", "path = PTH_OBS", "maxfiles = 0"};
  QTest::newRow("selwin count")
      << "# selwin PTH_OBS 7" << QStringList{"widget = selwin", "path = PTH_OBS", "maxfiles = 7"};
  QTest::newRow("selwin negative count")
      << "# selwin PTH_OBS -1"
      << QStringList{"widget = selwin", "path = PTH_OBS", "maxfiles = 1", "emptyallowed = true"};
  // The written count, 2147483648, is one past the int range; this row checks only the item text.
  QTest::newRow("selwin smallest int")
      << "# selwin PTH_OBS -2147483648"
      << QStringList{"widget = selwin", "path = PTH_OBS", "maxfiles = 2147483648", "emptyallowed = true"};
  QTest::newRow("selwin path only") << "# selwin PTH_OBS" << QStringList{"widget = selwin", "path = PTH_OBS"};
  QTest::newRow("selwin alone") << "# selwin" << QStringList{"widget = selwin"};

  // For combobox, the first field is editable and all remaining fields are joined with blanks as
  // cards.
  QTest::newRow("combobox") << "# combobox false A B C"
                            << QStringList{"widget = combobox", "editable = false", "cards = A B C"};
  QTest::newRow("combobox one card") << "# combobox true A"
                                     << QStringList{"widget = combobox", "editable = true", "cards = A"};
  QTest::newRow("combobox no cards") << "# combobox true" << QStringList{"widget = combobox", "editable = true"};
  // For lineedit a negative count is kept as written and adds no emptyallowed, unlike selwin.
  QTest::newRow("lineedit") << "# lineedit PTH_X EXT_X -5"
                            << QStringList{"widget = lineedit", "path = PTH_X", "ext = EXT_X", "maxfiles = -5"};
  QTest::newRow("lineedit path only") << "# lineedit PTH_X" << QStringList{"widget = lineedit", "path = PTH_X"};
  QTest::newRow("lineedit alone") << "# lineedit" << QStringList{"widget = lineedit"};
  // For spinbox, at most three numbers go into range; the fourth (99) is dropped.
  QTest::newRow("spinbox three numbers") << "# spinbox 0 10 2 99"
                                         << QStringList{"widget = spinbox", "range = 0 10 2"};
  QTest::newRow("spinbox one number") << "# spinbox 5" << QStringList{"widget = spinbox", "range = 5"};
  QTest::newRow("spinbox alone") << "# spinbox" << QStringList{"widget = spinbox"};
  // For radiobutton, the first field is the group and the rest are the radio keys.
  QTest::newRow("radiobutton") << "# radiobutton G K1 K2 K3"
                               << QStringList{"widget = radiobutton", "group = G", "radiokeys = K1 K2 K3"};
  QTest::newRow("radiobutton group only") << "# radiobutton G"
                                          << QStringList{"widget = radiobutton", "group = G"};

  // "MENUAUX" in the path's place switches the reading: the next field becomes the action and the
  // rest become menuaux keys.
  QTest::newRow("menuaux") << "# selwin MENUAUX ACT K1 K2 K3"
                           << QStringList{"widget = selwin", "menuaux = MENUAUX", "action = ACT",
                                          "menuauxkeys = K1 K2 K3"};
  QTest::newRow("menuaux without keys") << "# lineedit MENUAUX ACT"
                                        << QStringList{"widget = lineedit", "menuaux = MENUAUX", "action = ACT"};
  QTest::newRow("menuaux alone") << "# lineedit MENUAUX" << QStringList{"widget = lineedit", "menuaux = MENUAUX"};
  // The switch is case-sensitive: lowercase "menuaux" is read as an ordinary path.
  QTest::newRow("menuaux is case-sensitive") << "# lineedit menuaux ACT"
                                             << QStringList{"widget = lineedit", "path = menuaux", "ext = ACT"};

  // '#', blanks and tabs all separate fields, so "#\t##lineedit#PTH_X" still yields widget and
  // path.
  QTest::newRow("# and tabs are separators") << "#\t##lineedit#PTH_X\t\tEXT_X"
                                             << QStringList{"widget = lineedit", "path = PTH_X", "ext = EXT_X"};
  QTest::newRow("empty line") << "" << QStringList{};
  // A line with no field yields no item, not even a widget.
  QTest::newRow("only # and blanks") << "  ## # " << QStringList{};
}

// A known widget must leave no warning behind.
void tst_keydesc::oldForm() {
  QFETCH(QString, line);
  QFETCH(QStringList, items);
  t_warningCapture warnings;
  t_keydesc d;
  d.addLine(line);
  QCOMPARE(d.items(), items);
  QCOMPARE(warnings.lines(), QStringList{});
}

void tst_keydesc::oldFormKeepsAnEarlierWidget() {
  // The fields are translated for the widget already described.
  t_keydesc d = descriptor({"widget = combobox"});
  // The translation goes by widget(), which answers the first widget item, "combobox". So PTH_X is
  // read as the editable field and 5 as cards, although the new line names selwin.
  d.addLine(QStringLiteral("# selwin PTH_X 5"));
  QCOMPARE(d.items(), (QStringList{"widget = combobox", "widget = selwin", "editable = PTH_X", "cards = 5"}));
  QCOMPARE(d.widget(), QStringLiteral("combobox"));
}

// An unknown widget still adds its widget item, and one warning names the descriptor's first item,
// which need not be the new one.
void tst_keydesc::oldFormUnknownWidget_data() {
  QTest::addColumn<QStringList>("before");
  QTest::addColumn<QString>("line");
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<QString>("message");

  QTest::newRow("unknown widget") << QStringList{} << "# button A B" << QStringList{"widget = button"}
                                  << "Wrong keyword description:\nwidget = button";
  QTest::newRow("names the first item") << QStringList{"path = X"} << "# slider 1 2"
                                        << QStringList{"path = X", "widget = slider"}
                                        << "Wrong keyword description:\npath = X";
}

void tst_keydesc::oldFormUnknownWidget() {
  QFETCH(QStringList, before);
  QFETCH(QString, line);
  QFETCH(QStringList, items);
  QFETCH(QString, message);
  t_warningCapture warnings;
  t_keydesc d = descriptor(before);
  d.addLine(line);
  QCOMPARE(d.items(), items);
  QCOMPARE(warnings.lines(), QStringList{message});
}

// Each written line starts with "  ## " and its items are joined by "; ".
void tst_keydesc::writesLinesOf75Columns_data() {
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<QString>("text");

  // "  ## " is 5 characters: after a 30-character item the line holds 35,
  // so a 39-character item still joins it (74) and a 40-character one
  // (75) starts a new line.
  const QString a30 = item("a", 30);
  const QString b39 = item("b", 39);
  const QString b40 = item("b", 40);
  const QString c1 = QStringLiteral("c");
  QTest::newRow("one item") << QStringList{"widget = selwin"} << "  ## widget = selwin\n";
  QTest::newRow("short items share a line")
      << QStringList{"widget = selwin", "path = PTH_OBS", "ext = EXT_OBS"}
      << "  ## widget = selwin; path = PTH_OBS; ext = EXT_OBS\n";
  QTest::newRow("below 75 joins") << QStringList{a30, b39}
                                  << "  ## " + a30 + "; " + b39 + "\n";
  QTest::newRow("75 starts a new line") << QStringList{a30, b40}
                                        << "  ## " + a30 + "\n  ## " + b40 + "\n";
  // The "; " separator is not counted: the counted length is 5 + 30 + 39 = 74, so "c" would make
  // it 75 and starts a new line, while the real first line is 76 characters long.
  QTest::newRow("separator not counted, line may pass 75")
      << QStringList{a30, b39, c1} << "  ## " + a30 + "; " + b39 + "\n  ## c\n";
  // A 100-character item gets a line of its own, and "y" cannot join it because the count is
  // already past 75.
  QTest::newRow("long item alone") << QStringList{"x", item("long", 100), "y"}
                                   << "  ## x\n  ## " + item("long", 100) + "\n  ## y\n";
  // An empty item is written as nothing before its "; ".
  QTest::newRow("empty item kept") << QStringList{"", "a = 1"} << "  ## ; a = 1\n";
}

void tst_keydesc::writesLinesOf75Columns() {
  QFETCH(QStringList, items);
  QFETCH(QString, text);
  QCOMPARE(descriptor(items).text(), text);
}

void tst_keydesc::writtenTextReadsBack_data() {
  QTest::addColumn<QStringList>("items");
  QStringList many;
  for (int i = 0; i < 40; ++i) many.append(QStringLiteral("key%1 = value number %1").arg(i));
  QTest::newRow("many items") << many;
  QTest::newRow("mixed lengths") << QStringList{item("a", 30), item("b", 39), "c = 1", item("d", 120),
                                                "check_type.2 = real", item("e", 70)};
  QTest::newRow("empty item first") << QStringList{"", "a = 1", ""};
}

// The text ends with '\n', so splitting leaves an empty last part; SkipEmptyParts drops it before
// the lines are read back.
void tst_keydesc::writtenTextReadsBack() {
  QFETCH(QStringList, items);
  const QString text = descriptor(items).text();
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& l : lines) QVERIFY2(l.startsWith(QLatin1String("  ## ")), qPrintable(l));
  t_keydesc back;
  back.addLines(lines);
  // addLines must rebuild exactly the original items, empty ones included: after "##" each empty
  // item leaves a blank part, which reads back as "".
  QCOMPARE(back.items(), items);
}

// Counted lengths are 5 + 15 + 14 + 13 + 12 = 59 for the first four items; adding the 19
// characters of "emptyallowed = true" reaches 78, so it goes to a second line.
void tst_keydesc::oldFormIsWrittenInTheNewForm() {
  t_keydesc d;
  d.addLine(QStringLiteral("# selwin PTH_OBS EXT_OBS -4"));
  QCOMPARE(d.text(), QStringLiteral("  ## widget = selwin; path = PTH_OBS; ext = EXT_OBS; maxfiles = 4\n"
                                    "  ## emptyallowed = true\n"));
  QCOMPARE(d.path(), QStringLiteral("PTH_OBS"));
  // The negative old-form count -4 reads back as 4 through the new form.
  QCOMPARE(d.maxfiles(), 4);
  QCOMPARE(d.emptyAllowed(), QStringLiteral("true"));
}

// Every writer: a lookup made after it answers from the items as they are
// then, whatever was asked before. The answers are compared with those of
// a descriptor that is given the same items afresh.
void tst_keydesc::lookupsFollowChangedItems_data() {
  // before is set with setItems; writer and argument say which call changes it; items and widget
  // are what must result.
  QTest::addColumn<QStringList>("before");
  QTest::addColumn<t_writer>("writer");
  QTest::addColumn<QStringList>("argument");
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<QString>("widget");

  QTest::newRow("setItems, as many items")
      << QStringList{"widget = uniline", "updateifchanged = A B"} << t_writer::setItems
      << QStringList{"widget = selwin", "updateifchanged = C"}
      << QStringList{"widget = selwin", "updateifchanged = C"} << "selwin";
  // The new first widget is combobox; an answer still based on the old one-item list would wrongly
  // say selwin.
  QTest::newRow("setItems, one more in front")
      << QStringList{"widget = selwin"} << t_writer::setItems
      << QStringList{"widget = combobox", "widget = selwin"}
      << QStringList{"widget = combobox", "widget = selwin"} << "combobox";
  QTest::newRow("setItems, emptied") << QStringList{"widget = selwin", "path = PTH_OBS"} << t_writer::setItems
                                     << QStringList{} << QStringList{} << "";
  QTest::newRow("addLines after the lookups")
      << QStringList{"path = PTH_OBS"} << t_writer::addLines
      << QStringList{"## widget = radiobutton; group = G; radiokeys = K1 K2"}
      << QStringList{"path = PTH_OBS", "widget = radiobutton", "group = G", "radiokeys = K1 K2"}
      << "radiobutton";
  // addLines with no lines still trims the items already held, so "  widget = lineedit" becomes
  // "widget = lineedit".
  QTest::newRow("addLines trims an earlier item")
      << QStringList{"  widget = lineedit"} << t_writer::addLines << QStringList{}
      << QStringList{"widget = lineedit"} << "lineedit";
  QTest::newRow("addLine after the lookups")
      << QStringList{} << t_writer::addLine << QStringList{"# selwin PTH_X 5"}
      << QStringList{"widget = selwin", "path = PTH_X", "maxfiles = 5"} << "selwin";
  // The translation asks for the widget it has just added.
  QTest::newRow("addLine reads its own widget")
      << QStringList{"path = PTH_X"} << t_writer::addLine << QStringList{"# combobox false A B"}
      << QStringList{"path = PTH_X", "widget = combobox", "editable = false", "cards = A B"} << "combobox";
}

// Lookups on d are made before the write, so the comparison after it shows whether earlier answers
// leak into later ones.
void tst_keydesc::lookupsFollowChangedItems() {
  QFETCH(QStringList, before);
  QFETCH(t_writer, writer);
  QFETCH(QStringList, argument);
  QFETCH(QStringList, items);
  QFETCH(QString, widget);
  t_warningCapture warnings;
  t_keydesc d = descriptor(before);
  QCOMPARE(d.items(), before);
  // Asking all five answers on d here is what puts lookups ahead of the write.
  QCOMPARE(answers(d), answers(descriptor(before)));
  switch (writer) {
    case t_writer::setItems: d.setItems(argument); break;
    case t_writer::addLines: d.addLines(argument); break;
    // addLine takes only the first argument; value(0) gives an empty string if the list is empty.
    case t_writer::addLine: d.addLine(argument.value(0)); break;
  }
  QCOMPARE(d.items(), items);
  QCOMPARE(d.widget(), widget);
  // The reference is a descriptor given the resulting items afresh, with no lookups made on it
  // before.
  QCOMPARE(answers(d), answers(descriptor(items)));
  QCOMPARE(warnings.lines(), QStringList{});
}

// d is looked up before the copy is made, and setItems on the copy must change neither d's items
// nor d's answer.
void tst_keydesc::aCopyAnswersForItsOwnItems() {
  t_keydesc d = descriptor({"widget = selwin"});
  QCOMPARE(d.widget(), QStringLiteral("selwin"));
  t_keydesc copy = d;
  copy.setItems({QStringLiteral("widget = lineedit")});
  QCOMPARE(copy.widget(), QStringLiteral("lineedit"));
  QCOMPARE(d.widget(), QStringLiteral("selwin"));
}

// The test runs without a GUI: QTEST_GUILESS_MAIN creates only a QCoreApplication and runs every
// private slot of tst_keydesc.
QTEST_GUILESS_MAIN(tst_keydesc)
#include "tst_keydesc.moc"
