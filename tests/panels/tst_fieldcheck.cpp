// The checks of a field before its panel is left: every finding of one
// value, the findings of a keyword as a whole, tables row by row, and the
// heading that names the field.

#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "panelutil.h"

using namespace panelutil;

class tst_fieldcheck : public t_panelTest {
  Q_OBJECT
 private Q_SLOTS:
  void init() { g_initmenu.batchMode = t_initmenu::kWindows; }
  void cleanup();

  void valueFindings_data();
  void valueFindings();
  void keywordFindings_data();
  void keywordFindings();
  void tableRows_data();
  void tableRows();
  void rowsTheFileCannotHold_data();
  void rowsTheFileCannotHold();
  void rowsTheFileCannotHoldLeaveOnlyBack();
  void headings_data();
  void headings();
  void everyValueIsChecked();
  void disabledFieldIsNotChecked();
  void countAs_data();
  void countAs();

 private:
  void prepare() override;
  // One file with the given keyword blocks and a panel that shows the
  // named keywords; the field of the first name.
  t_field* showKeywords(const QByteArray& blocks, const QStringList& names);

  // Directory holding the files prepare writes. Test rows name it as $DAT, which is replaced by
  // this path before use.
  QString m_dat;
  // Numbers each written input file, so that every case in a run gets its own path.
  int m_count = 0;
};

// Selection rows look up files here. Once $DAT is replaced, THERE.DAT exists and MISSING.DAT does
// not.
void tst_fieldcheck::prepare() {
  m_dat = m_dir.path() + "/DAT";
  writeFile(m_dat + "/THERE.DAT", "x");
  writeFile(m_dat + "/OTHER.DAT", "x");
}

// Drops the canvas before the file it was shown from, and both before the driver that recorded
// their boxes.
void tst_fieldcheck::cleanup() {
  m_canvas.reset();
  m_file.reset();
  m_driver.reset();
}

t_field* tst_fieldcheck::showKeywords(const QByteArray& blocks, const QStringList& names) {
  // Resetting first lets a test call showKeywords more than once. The previous canvas and file are
  // released before the new driver and file are made.
  cleanup();
  m_driver = std::make_unique<t_modalDriver>();
  // Two blank lines separate the blocks from the panel. Each name gets one line: the name padded
  // to 10 characters, a mark of % signs between > and <, then # and the name. For example, "K"
  // gives "# K         > %%…% <   # K".
  QByteArray panel = "\n\n# BEGIN_PANEL #########################################\n";
  for (const QString& n : names) {
    panel += "# " + n.toLatin1().leftJustified(10, ' ') + "> %%%%%%%%%%%%%%%%%%%%%%%%%% <   # " +
             n.toLatin1() + "\n";
  }
  panel += "# END_PANEL ###########################################\n";
  const QString path = m_dir.path() + "/CASE" + QString::number(++m_count) + ".INP";
  writeFile(path, blocks + panel);
  m_file = load(path);
  m_canvas = show(*m_file);
  // Only the first name's field is returned. Any other names just put their fields on the panel,
  // as ON does in disabledFieldIsNotChecked.
  return fieldOf(*m_canvas, names.first());
}

// Each row gives the descriptor written after "## " under K, the value checked, the column passed
// to checkValue, and the expected finding. The finding starts with a newline, or is empty when the
// value passes.
void tst_fieldcheck::valueFindings_data() {
  QTest::addColumn<QByteArray>("descriptor");
  QTest::addColumn<QString>("value");
  QTest::addColumn<int>("column");
  QTest::addColumn<QString>("finding");

  const QString n32(32, 'N');
  const QString n33(33, 'N');
  const QByteArray line = "widget = lineedit";
  const QByteArray path = line + "; path = PTH_ANYWHERE";
  // A path key alone limits values to 32 characters. A check_strlen of -1 lifts the limit, so 66
  // characters pass.
  QTest::newRow("path: 32 characters pass") << path << n32 << 0 << "";
  QTest::newRow("path: 33 characters are too long")
      << path << n33 << 0 << "\nInput value too long: " + n33;
  QTest::newRow("path: no limit with -1") << path + "; check_strlen = -1" << n33 + n33 << 0 << "";
  // The limit is meant for the name: a long campaign directory in front of
  // a short name passes, a long name behind a short directory does not.
  const QString longDir = "/campaigns/" + QString(60, 'd') + "/DAT/";
  // The directory-and-name value is 84 characters and passes. "/d/" plus 33 N is 36 characters and
  // fails, and the finding quotes the whole value.
  QTest::newRow("path: long directory, short name") << path << longDir + "NAME.DAT" << 0 << "";
  QTest::newRow("path: short directory, long name")
      << path << "/d/" + n33 << 0 << "\nInput value too long: /d/" + n33;
  // Without a path key there is no limit unless check_strlen gives one.
  QTest::newRow("no path: no default limit") << line << n33 + n33 << 0 << "";
  // The value is 35 characters with its blanks but 30 once trimmed, so check_strlen 30 passes.
  QTest::newRow("limit measured trimmed")
      << line + "; check_strlen = 30" << "  " + QString(30, 'x') + "   " << 0 << "";
  QTest::newRow("limit exceeded")
      << line + "; check_strlen = 3" << "abcd" << 0 << "\nInput value too long: abcd";

  const QByteArray integer = line + "; check_type = integer";
  QTest::newRow("integer") << integer << "-12" << 0 << "";
  // An empty value passes the integer and real types. It fails date and time, as the empty rows
  // further down show.
  QTest::newRow("integer empty") << integer << "" << 0 << "";
  QTest::newRow("integer 1.0") << integer << "1.0" << 0 << "\nField 1.0 is not integer";
  const QByteArray real = line + "; check_type = real";
  // D and d both work as exponent markers in a real.
  QTest::newRow("real with D") << real << "1.5D3" << 0 << "";
  QTest::newRow("real with d") << real << "2d-1" << 0 << "";
  QTest::newRow("real empty") << real << "" << 0 << "";
  QTest::newRow("real letters") << real << "1.x" << 0 << "\nField 1.x is not real";
  const QByteArray date = line + "; check_type = date";
  // The day is not checked against the month, so 30 February passes. A month of 13, or only two
  // parts, fails.
  QTest::newRow("date 30 February") << date << "2012 2 30" << 0 << "";
  QTest::newRow("date month 13") << date << "2012 13 1" << 0 << "\nField 2012 13 1 is not date";
  QTest::newRow("date two parts") << date << "2012 2" << 0 << "\nField 2012 2 is not date";
  QTest::newRow("date empty") << date << "" << 0 << "\nField  is not date";
  const QByteArray time = line + "; check_type = time";
  // Hours are not bounded, but a minute of 60 fails.
  QTest::newRow("time hours unchecked") << time << "25 30 00" << 0 << "";
  QTest::newRow("time minute 60") << time << "10 60 00" << 0 << "\nField 10 60 00 is not time";
  QTest::newRow("time empty") << time << "" << 0 << "\nField  is not time";

  const QByteArray min = line + "; check_min = 0";
  // With check_min, an empty value counts as 0 and passes. Letters are out of range rather than a
  // type error. 1D1 is 10, which is above check_max 5.
  QTest::newRow("min: empty counts 0") << min << "" << 0 << "";
  QTest::newRow("min: letters out of range") << min << "abc" << 0 << "\nInput value out of range: abc";
  QTest::newRow("min: below") << min << "-1" << 0 << "\nInput value out of range: -1";
  QTest::newRow("max: D exponent above")
      << line + "; check_max = 5" << "1D1" << 0 << "\nInput value out of range: 1D1";
  QTest::newRow("max: at the bound") << line + "; check_max = 5" << "5" << 0 << "";
  // When both the type and the range fail, only the type finding is returned.
  QTest::newRow("type before range")
      << integer + "; check_min = 10" << "x" << 0 << "\nField x is not integer";

  // A key suffixed .2 applies only when checkValue is given column 2. At column 0 the same value
  // passes.
  const QByteArray column = line + "; check_type.2 = integer";
  QTest::newRow("column key at its index") << column << "x" << 2 << "\nField x is not integer";
  QTest::newRow("column key not at index 0") << column << "x" << 0 << "";

  const QByteArray sel = "widget = selwin; path = DIR_DAT; ext = EXT_DAT";
  // The finding shows the missing file with its full directory.
  QTest::newRow("file missing") << sel << "$DAT/MISSING.DAT" << 0
                                << "\nFile does not exist: $DAT/MISSING.DAT";
  QTest::newRow("file there") << sel << "$DAT/THERE.DAT" << 0 << "";
  // An unresolved ${...} variable gives no "File does not exist" finding, even though the rest of
  // the path names a real file.
  QTest::newRow("undefined variable is not a missing file")
      << sel << "${MENU_UNDEFINED_FOR_TEST}/THERE.DAT" << 0 << "";
}

void tst_fieldcheck::valueFindings() {
  QFETCH(QByteArray, descriptor);
  QFETCH(QString, value);
  QFETCH(int, column);
  QFETCH(QString, finding);
  value.replace("$DAT", m_dat);
  finding.replace("$DAT", m_dat);
  // K holds the single value "v"; the descriptor line follows it.
  t_field* f = showKeywords("K 1  \"v\"\n  ## " + descriptor + "\n", {"K"});
  QVERIFY(f);
  QCOMPARE(f->checkValue(value, column), finding);
  // checkValue returns its finding instead of showing it, so no box may have been raised.
  QVERIFY(m_driver->boxes.isEmpty());
}

void tst_fieldcheck::keywordFindings_data() {
  QTest::addColumn<QByteArray>("block");
  QTest::addColumn<QString>("findings");

  const QByteArray sel = "  ## widget = selwin; path = DIR_DAT; ext = EXT_DAT";
  // A selection with no values (K 0) is reported unless emptyallowed is set.
  QTest::newRow("empty selection") << "K 0\n" + sel + "\n" << "\nEmpty Selection: K";
  QTest::newRow("empty selection allowed") << "K 0\n" + sel + "; emptyallowed = true\n" << "";
  QTest::newRow("one file of at most one") << "K 1  \"THERE\"\n" + sel + "; maxfiles = 1\n" << "";
  // maxfiles -1 together with the * value line yields Too many Selected Items.
  QTest::newRow("two files of at most one")
      << "K 1  \"\"\n" + sel + "; maxfiles = -1\n  # *\n" << "\nToo many Selected Items: K";
  // "maxfiles" 0 makes a plain list of values, not a limit of none.
  QTest::newRow("maxfiles 0 takes several")
      << "K 1  \"\"\n" + sel + "; maxfiles = 0\n  # THERE$S~~\n" << "";
  // A value line with $S~~ passes even though no MISSING file exists. A plain value of MISSING is
  // joined with the DAT directory and .DAT, and reported.
  QTest::newRow("a session range need not exist yet")
      << "K 1  \"\"\n" + sel + "\n  # MISSING$S~~\n" << "";
  QTest::newRow("missing file named by its value")
      << "K 1  \"MISSING\"\n" + sel + "\n" << "\nFile does not exist: $DAT/MISSING.DAT";

  const QByteArray line = "  ## widget = lineedit";
  // The A$S~~ line makes several values, three as everyValueIsChecked shows. A lineedit rejects
  // them unless multilineallowed is true.
  QTest::newRow("lineedit: several lines")
      << "K 1  \"\"\n" + line + "\n  # A$S~~\n" << "\nMultiple lines not allowed: K";
  QTest::newRow("lineedit: several lines allowed")
      << "K 1  \"\"\n" + line + "; multilineallowed = true\n  # A$S~~\n" << "";
  // A lineedit may be empty by default, unlike a selection. emptyallowed = false makes an empty
  // one an Empty Selection.
  QTest::newRow("lineedit may be empty") << "K 1  \"\"\n" + line + "\n" << "";
  QTest::newRow("lineedit that must not be empty")
      << "K 1  \"\"\n" + line + "; emptyallowed = false\n" << "\nEmpty Selection: K";
}

void tst_fieldcheck::keywordFindings() {
  QFETCH(QByteArray, block);
  QFETCH(QString, findings);
  findings.replace("$DAT", m_dat);
  t_field* f = showKeywords(block, {"K"});
  QVERIFY(f);
  QString messages;
  // check adds nothing when everything passes. Otherwise it adds "\nKeyword: K" followed by each
  // finding.
  f->check(messages);
  QCOMPARE(messages, findings.isEmpty() ? QString() : "\nKeyword: K" + findings);
}

void tst_fieldcheck::tableRows_data() {
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QString>("findings");

  // Each string is one row: its cells quoted and separated by blanks. Column 1 is unchecked,
  // column 2 must be integer and column 3 a date.
  QTest::newRow("good rows") << QStringList{"\"A\" \"1\" \"2012 1 1\" ", "\"B\" \"3\" \"2012 2 2\" "}
                             << "";
  QTest::newRow("a bad cell") << QStringList{"\"A\" \"x\" \"2012 1 1\" "}
                              << "\nField x is not integer";
  // A row wrapped in one more pair of quotes, as rows come from the file, is checked the same way.
  QTest::newRow("rows as read from the file") << QStringList{"\"\"A\" \"x\" \"2012 1 1\"\""}
                                              << "\nField x is not integer";
  // A row whose only non-empty column is protected reports nothing; one
  // non-empty checked column reports the empty checked ones as well.
  QTest::newRow("only a protected column") << QStringList{"\"#A#\" \"\" \"\" "} << "";
  // The empty column 2 passes as an empty integer does, but the empty column 3 fails as a date. So
  // exactly one finding results.
  QTest::newRow("empty checked columns of a filled row")
      << QStringList{"\"A\" \"\" \"\" "} << "\nField  is not date";
  // A protected column is skipped wherever it stands.
  QTest::newRow("protected middle column") << QStringList{"\"A\" \"#x#\" \"2012 1 1\" "} << "";
  QTest::newRow("protected last column") << QStringList{"\"A\" \"1\" \"#x#\" "} << "";
}

void tst_fieldcheck::tableRows() {
  QFETCH(QStringList, rows);
  QFETCH(QString, findings);
  t_field* f = showKeywords("T -1 3\n  A  1  2012 1 1\n"
                            "  ## widget = uniline; check_type.2 = integer; check_type.3 = date\n",
                            {"T"});
  QVERIFY(f);
  // Setting input directly puts these rows in place of the file's row "A 1 2012 1 1", without
  // going through the table widget.
  f->keyword()->input = rows;
  QString messages;
  f->check(messages);
  QCOMPARE(messages, findings.isEmpty() ? QString() : "\nKeyword: T" + findings);
}

// A table in the table form is written one row a line, its cells split at
// blanks when read: before the last column a cell can hold no blank, and
// can be empty only where every later cell is empty too. Quoted rows of a
// list-form table hold anything.
void tst_fieldcheck::rowsTheFileCannotHold_data() {
  QTest::addColumn<QByteArray>("block");
  QTest::addColumn<QStringList>("rows");
  QTest::addColumn<QString>("findings");
  // The same station row in table form (-1 3, cells split at blanks) and in list form (quoted
  // cells).
  const QByteArray table = "STAINFO -1 3\n  ALPHA 1.234 first station";
  const QByteArray list = "STAINFO 1  \"ALPHA\" \"1.234\" \"first station\"";
  QTest::newRow("blanks in the last column")
      << table << QStringList{"\"ALPHA\" \"1.234\" \"first station\" "} << "";
  QTest::newRow("empty cells at the end")
      << table << QStringList{"\"ALPHA\" \"\" \"\" "} << "";
  QTest::newRow("an empty row") << table << QStringList{"\"\" \"\" \"\" "} << "";
  // Rows and columns count from 1. The column is named by the panel heading word above it, so
  // column 2 is Height.
  QTest::newRow("an empty cell before a filled one")
      << table << QStringList{"\"ALPHA\" \"\" \"first station\" "}
      << "\nField in Row 1, Column 2 (Height) is empty";
  QTest::newRow("a blank in the first column")
      << table << QStringList{"\"AL PHA\" \"1.5\" \"x\" "}
      << "\nField AL PHA in Row 1, Column 1 (Station) holds a blank";
  // Row 2 has an empty first cell before the filled "2", so row 2 is named.
  QTest::newRow("the row is named")
      << table << QStringList{"\"ALPHA\" \"1\" \"x\" ", "\"\" \"2\" \"\" "}
      << "\nField in Row 2, Column 1 (Station) is empty";
  QTest::newRow("quoted rows hold empty cells and blanks")
      << list << QStringList{"\"AL PHA\" \"\" \"first station\" "} << "";
}

void tst_fieldcheck::rowsTheFileCannotHold() {
  QFETCH(QByteArray, block);
  QFETCH(QStringList, rows);
  QFETCH(QString, findings);
  // The file is written here instead of by showKeywords because its panel line carries the column
  // headings Station, Height and Remark.
  const QString path = m_dir.path() + "/STAINFO" + QString::number(++m_count) + ".INP";
  writeFile(path, block + "\n  ## widget = uniline\n\n\n"
                         "# BEGIN_PANEL #############################\n"
                         "# > Station Height Remark________ <       # STAINFO\n"
                         "# END_PANEL ###############################\n");
  cleanup();
  m_driver = std::make_unique<t_modalDriver>();
  m_file = load(path);
  m_canvas = show(*m_file);
  t_field* f = fieldOf(*m_canvas, "STAINFO");
  QVERIFY(f);
  f->keyword()->input = rows;
  QString messages;
  f->check(messages);
  QCOMPARE(messages, findings.isEmpty() ? QString() : "\nKeyword: STAINFO" + findings);
  // foundUnwritableRows is expected to be true exactly when check reported one of these row
  // findings.
  QCOMPARE(f->foundUnwritableRows(), !findings.isEmpty());
}

// Such a row is never written: the check offers only the way back, while a
// row the file can hold is saved and reads back as it was typed.
void tst_fieldcheck::rowsTheFileCannotHoldLeaveOnlyBack() {
  const QString path = m_dir.path() + "/SURVEY.INP";
  const QByteArray text = "STAINFO -1 3\n  ALPHA 1.234 first station\n  ## widget = uniline\n\n\n"
                          "# BEGIN_PANEL #############################\n"
                          "# > Station Height Remark________ <       # STAINFO\n"
                          "# END_PANEL ###############################\n";
  writeFile(path, text);
  cleanup();
  m_driver = std::make_unique<t_modalDriver>();
  m_file = load(path);
  m_canvas = show(*m_file);
  auto* table = qobject_cast<QTableWidget*>(fieldOf(*m_canvas, "STAINFO")->widget());
  QVERIFY(table);
  // Emptying Height while Remark stays filled makes row 1 impossible to write in table form.
  table->item(0, 1)->setText(QString());
  // saveFields copies the table into the keyword's input, which is what checkPanel then checks.
  m_canvas->saveFields();
  QStringList buttons;
  // The handler runs on the next box. It collects every button's text and closes the box with -1.
  m_driver->then([&buttons](QWidget* box) {
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) buttons << b->text();
    static_cast<QMessageBox*>(box)->done(-1);
  });
  // Even with the box closed by -1, checkPanel gives No.
  QCOMPARE(m_canvas->checkPanel(1), int(QMessageBox::No));
  QCOMPARE(m_driver->texts(),
           QStringList{"\nKeyword: STAINFO\nField in Row 1, Column 2 (Height) is empty"});
  QCOMPARE(buttons, QStringList{"Back"});

  // Mended, the row passes and is written as typed.
  table->item(0, 1)->setText("0.5");
  // Putting Remark back to its original text leaves a row of three filled cells.
  table->item(0, 2)->setText("first station");
  m_canvas->saveFields();
  QCOMPARE(m_canvas->checkPanel(1), int(QMessageBox::Yes));
  QVERIFY(m_file->save(path));
  // Each table row is written on its own line, indented two blanks, with a blank after the last
  // cell.
  QVERIFY(readBytes(path).contains("\nSTAINFO -1 3\n  ALPHA 0.5 first station \n"));
}

void tst_fieldcheck::headings_data() {
  QTest::addColumn<QByteArray>("extra");
  QTest::addColumn<QString>("heading");
  // Heading rule: the name by default, MSG_K's text over the name, and DESCR_K's text over MSG_K
  // unless that text is empty.
  QTest::newRow("the keyword's name") << QByteArray() << "\nKeyword: K";
  QTest::newRow("a message keyword") << QByteArray("MSG_K 1  \"Elevation\"\n\n") << "\nElevation";
  QTest::newRow("a description wins")
      << QByteArray("MSG_K 1  \"Elevation\"\n\nDESCR_K 1  \"Smallest elevation\"\n\n")
      << "\nSmallest elevation";
  QTest::newRow("an empty description does not")
      << QByteArray("DESCR_K 1  \"\"\n\nMSG_K 1  \"Elevation\"\n\n") << "\nElevation";
}

void tst_fieldcheck::headings() {
  QFETCH(QByteArray, extra);
  QFETCH(QString, heading);
  t_field* f = showKeywords(extra + "K 1  \"x\"\n  ## widget = lineedit; check_type = real\n", {"K"});
  // messages starts as "before" to show that check appends rather than replaces.
  QString messages = "before";
  f->check(messages);
  QCOMPARE(messages, "before" + heading + "\nField x is not real");
}

void tst_fieldcheck::everyValueIsChecked() {
  t_field* f = showKeywords("K 1  \"\"\n  ## widget = lineedit; multilineallowed = true; "
                            "check_type = integer\n  # A$S~~\n",
                            {"K"});
  QStringList sessions;
  // resolveToList expands the same A$S~~ that K's value line holds, giving the three values
  // expected.
  g_initmenu.resolveToList("A$S~~", sessions, true);
  QCOMPARE(sessions.size(), 3);
  QString expected = "\nKeyword: K";
  // Every resolved value gets its own finding, all under one heading and in the resolved order.
  for (const QString& s : sessions) expected += "\nField " + s + " is not integer";
  QString messages;
  f->check(messages);
  QCOMPARE(messages, expected);
}

void tst_fieldcheck::disabledFieldIsNotChecked() {
  // K is active only while ON = 1. ON starts at 0, so K's widget starts disabled.
  t_field* f = showKeywords(
      "ON 1  \"0\"\n  ## widget = checkbox\n\n"
      "K 1  \"x\"\n  ## widget = lineedit; check_type = integer; activeif = ON = 1\n",
      {"K", "ON"});
  QVERIFY(!f->widget()->isEnabled());
  QString messages;
  f->check(messages);
  // A disabled field adds nothing, although "x" is not an integer.
  QCOMPARE(messages, QString());
  // Switched on, the same value is found wrong.
  qobject_cast<QAbstractButton*>(fieldOf(*m_canvas, "ON")->widget())->click();
  QVERIFY(f->widget()->isEnabled());
  f->check(messages);
  QCOMPARE(messages, QString("\nKeyword: K\nField x is not integer"));
}

void tst_fieldcheck::countAs_data() {
  QTest::addColumn<QByteArray>("other");
  QTest::addColumn<QString>("findings");
  // O has two values and a value line shaped like K's, so both count the same. A single-value O
  // does not, and with no O at all the finding names O as missing.
  QTest::newRow("same count") << QByteArray("O 2\n  \"a\"\n  \"b\"\n  ## widget = lineedit; multilineallowed = true\n  # a$S~~\n") << "";
  QTest::newRow("other count")
      << QByteArray("O 1  \"a\"\n  ## widget = lineedit\n")
      << "\nWrong Number of Selected Items: K";
  QTest::newRow("no such keyword") << QByteArray("P 1  \"a\"\n  ## widget = lineedit\n")
                                   << "\nKeyword not found: O";
}

void tst_fieldcheck::countAs() {
  QFETCH(QByteArray, other);
  QFETCH(QString, findings);
  t_field* f = showKeywords(other +
                                "\nK 1  \"\"\n  ## widget = lineedit; multilineallowed = true;"
                                " check_countas = O\n  # k$S~~\n",
                            {"K"});
  QString messages;
  f->check(messages);
  QCOMPARE(messages, findings.isEmpty() ? QString() : "\nKeyword: K" + findings);
}

QTEST_MAIN(tst_fieldcheck)
#include "tst_fieldcheck.moc"
