// The panel form: where labels and fields land on the character grid, the
// radio groups and what they switch, the first focus, the panel check with
// its box, the abbreviation table, and the teardown of fields.

#include <QButtonGroup>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "core/panel.h"
#include "panels/canvas.h"
#include "panels/field.h"
#include "panelutil.h"

using namespace panelutil;

class tst_canvas : public t_panelTest {
  Q_OBJECT
 private Q_SLOTS:
  void init() { g_initmenu.batchMode = t_initmenu::kWindows; }

  void labelsFollowThePanelText();
  void fieldsCoverTheirMarks();
  void unknownNamesAndTypesAreReported();
  void firstFocusOnLaterPanelsOnly();
  void fieldsInPanelOrderNotFileOrder();
  void radioGroupsExcludeWithinTheirName();
  void radioKeysSwitchFields();
  void batchModePanelHasNoButtonGroup();
  void checkPanelBox_data();
  void checkPanelBox();
  void checkPanelTruncates_data();
  void checkPanelTruncates();
  void uncheckedMenuIds_data();
  void uncheckedMenuIds();
  void abbreviationTable();
  void abbreviationRowTooShort();
  void teardownClearsEveryLink();
};

namespace {

// The panel line of the fixture that holds this text.
QString lineWith(const t_inpfile& file, int panel, const QString& text) {
  for (const QString& l : file.panels().at(panel - 1)->lines) {
    if (l.contains(text)) return l;
  }
  return QString();
}

QString at(const QString& line, const QString& text, int from = 0) {
  return QString::number(line.indexOf(text, from)) + ':';
}

}  // namespace

void tst_canvas::labelsFollowThePanelText() {
  // Every piece has a real grid position: the layout complains of none.
  QTest::failOnWarning(QRegularExpression("QGridLayout"));
  t_modalDriver driver;
  auto file = load(dataDir() + "/LAYOUT.INP");
  auto canvas = show(*file);

  const QString title = lineWith(*file, 1, "LAYOUT@ONE");
  QCOMPARE(labelsOfRow(*canvas, 0),
           QStringList({at(title, "LAYOUT") + "LAYOUT ONE", at(title, "second") + "second",
                        at(title, "title piece") + "title piece"}));

  // A blank line keeps its row with one label of blanks.
  const QStringList blank = labelsOfRow(*canvas, 1);
  QCOMPARE(blank.size(), 1);
  QVERIFY(blank.first().startsWith("0:"));
  QVERIFY(blank.first().mid(2).trimmed().isEmpty());

  // The text after the field mark lands after it, not on the same word
  // inside the mark.
  const QString speed = lineWith(*file, 1, "Speed");
  QCOMPARE(labelsOfRow(*canvas, 2),
           QStringList({at(speed, "Speed") + "Speed", at(speed, "Speed", speed.indexOf('<')) + "Speed"}));

  // "@" is a blank inside one piece; two blanks split pieces. The
  // extension label sits at the '<' mark.
  const QString fileLine = lineWith(*file, 1, "at@sign");
  QCOMPARE(labelsOfRow(*canvas, 3),
           QStringList({at(fileLine, "File") + "File", QString::number(fileLine.indexOf('<')) + ":DAT",
                        at(fileLine, "at@sign") + "at sign text", at(fileLine, "and") + "and",
                        at(fileLine, "more") + "more"}));

  // A line of one '#' and a line without right border draw one empty label.
  QCOMPARE(labelsOfRow(*canvas, 4), QStringList({"0:"}));
  QCOMPARE(labelsOfRow(*canvas, 6), QStringList({"0:"}));

  // Bold exactly on the title line; no piece of text is cut off by the
  // width of its cells, the bold ones included.
  for (QLabel* l : canvas->findChildren<QLabel*>()) {
    const int row = cellOf(*canvas, l).row;
    QCOMPARE(l->font().weight(), row == 0 ? QFont::Bold : canvas->font().weight());
    QVERIFY2(l->minimumWidth() >= QFontMetricsF(l->font()).horizontalAdvance(l->text()),
             qPrintable(l->text()));
  }

  // Every drawn row is H + 4 high, every used column W + 1 wide.
  const QFontMetrics fm(canvas->font());
  QCOMPARE(canvas->font().family(), g_initmenu.fontLarge().family());
  QCOMPARE(canvas->font().pointSize(), g_initmenu.fontLarge().pointSize());
  for (int r = 0; r < 7; ++r) QCOMPARE(canvas->grid()->rowMinimumHeight(r), fm.height() + 4);
  QCOMPARE(canvas->grid()->columnMinimumWidth(2), charWidth(canvas->font()) + 1);
  QVERIFY(canvas->minimumWidth() >= canvas->grid()->minimumSize().width());
  QCOMPARE(canvas->grid()->spacing(), 0);
}

void tst_canvas::fieldsCoverTheirMarks() {
  t_modalDriver driver;
  auto file = load(dataDir() + "/LAYOUT.INP");
  auto canvas = show(*file);
  const QFontMetrics fm(canvas->font());
  const int w = charWidth(canvas->font());

  const QString speed = lineWith(*file, 1, "> Speed");
  t_field* f = fieldOf(*canvas, "SPEED");
  QVERIFY(f);
  const t_cell c = cellOf(*canvas, f->widget());
  const int open = int(speed.indexOf('>'));
  const int close = int(speed.indexOf('<'));
  QCOMPARE(c.row, 2);
  QCOMPARE(c.column, open + 2);
  QCOMPARE(c.rowSpan, 1);
  QCOMPARE(c.columnSpan, close - open - 3);
  // A fixed size of the field's cells, wider only by what the line edit's
  // frame needs beyond them (the full view of its text is tried on the
  // example's panels).
  QCOMPARE(f->widget()->minimumHeight(), fm.height() + 4);
  QVERIFY(f->widget()->minimumWidth() >= (close - open - 3) * w + 6);
  QCOMPARE(f->widget()->maximumSize(), f->widget()->minimumSize());
  QCOMPARE(f->widget()->toolTip(), QString("SPEED"));
  QCOMPARE(qobject_cast<QLineEdit*>(f->widget())->text(), QString("12"));

  // The extension label: three cells from the '<' mark, named by the key.
  const QString fileLine = lineWith(*file, 1, "at@sign");
  QLabel* ext = nullptr;
  for (QLabel* l : canvas->findChildren<QLabel*>())
    if (l->text() == "DAT") ext = l;
  QVERIFY(ext);
  const t_cell e = cellOf(*canvas, ext);
  QCOMPARE(e.row, 3);
  QCOMPARE(e.column, int(fileLine.indexOf('<')));
  QCOMPARE(e.columnSpan, 3);
  QCOMPARE(ext->toolTip(), QString("FILE"));
}

void tst_canvas::unknownNamesAndTypesAreReported() {
  t_modalDriver driver;
  {
    auto file = load(dataDir() + "/LAYOUT.INP");
    auto canvas = show(*file);
  }
  QTRY_COMPARE(driver.boxes.size(), 1);
  QCOMPARE(driver.boxes.at(0).title, QString("Message"));
  QCOMPARE(driver.boxes.at(0).text, QString("Keys not found in current panel:\n NOWHERE"));

  driver.boxes.clear();
  auto file = load(dataDir() + "/FIELDS.INP");
  auto canvas = show(*file);
  QCOMPARE(driver.texts(), QStringList({"Keyword BAD:\nempty or unknown widget type LineEdit"}));
  QVERIFY(!fieldOf(*canvas, "BAD"));
  QVERIFY(!file->findKeyword("BAD")->field);
  QVERIFY(fieldOf(*canvas, "INACTIVE"));
}

void tst_canvas::firstFocusOnLaterPanelsOnly() {
  t_modalDriver driver;
  auto file = load(dataDir() + "/LAYOUT.INP");
  // As in the main window: the form goes into a window that is already
  // shown and has its focus somewhere else.
  QWidget host;
  auto* other = new QLineEdit(&host);
  host.show();
  QVERIFY(QTest::qWaitForWindowActive(&host));
  other->setFocus();
  QTRY_VERIFY(other->hasFocus());

  // A first panel whose fields could all take the focus.
  auto radio = load(dataDir() + "/RADIO.INP");
  auto canvas = std::make_unique<t_canvas>(&host);
  canvas->displayPanel(radio.get());
  QVERIFY(other->hasFocus());
  QCOMPARE(canvas->focusWidget(), nullptr);
  QCOMPARE(canvas->focusKeyName(), QString());

  canvas = std::make_unique<t_canvas>(&host);
  file->setCurrentPanel(file->panels().at(1));
  canvas->displayPanel(file.get());
  // OFF is switched off by its condition: the first enabled field wins.
  QVERIFY(!fieldOf(*canvas, "OFF")->enabled());
  QCOMPARE(canvas->focusWidget(), fieldOf(*canvas, "ON")->widget());
  QVERIFY(fieldOf(*canvas, "ON")->widget()->hasFocus());
  QCOMPARE(canvas->focusKeyName(), QString("ON"));
  QVERIFY(driver.boxes.isEmpty());
  canvas.reset();
}

void tst_canvas::fieldsInPanelOrderNotFileOrder() {
  // The panel names its keywords in another order than the file holds
  // them, and the second panel shows only some of them: the fields, the
  // first focus and the check messages follow the panel.
  t_modalDriver driver;
  const QString name = m_scratch + "/ORDER.INP";
  QFile out(name);
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.write("ALPHA 1  \"1\"\n  ## widget = lineedit; check_type = integer; check_max = 0\n\n"
            "BRAVO 1  \"2\"\n  ## widget = lineedit; check_type = integer; check_max = 0\n\n"
            "CHARLIE 1  \"3\"\n  ## widget = lineedit; check_type = integer; check_max = 0\n\n"
            "DELTA 1  \"4\"\n  ## widget = lineedit; check_type = integer; check_max = 0\n\n"
            "\n# BEGIN_PANEL ####################################################\n"
            "# FIRST                                                          #\n"
            "# Delta   > %%%% <                                               # DELTA\n"
            "# END_PANEL ######################################################\n"
            "\n# BEGIN_PANEL ####################################################\n"
            "# SECOND                                                         #\n"
            "# Charlie > %%%% <  Alpha > %%%% <                               # CHARLIE ALPHA\n"
            "# Bravo   > %%%% <                                               # BRAVO\n"
            "# END_PANEL ######################################################\n");
  out.close();
  auto file = load(name);
  QWidget host;
  auto canvas = show(*file, 2);
  host.show();
  QStringList shown;
  for (t_field* f : canvas->fields()) shown.append(f->keyword()->name);
  QCOMPARE(shown, QStringList({"CHARLIE", "ALPHA", "BRAVO"}));
  QCOMPARE(canvas->focusKeyName(), QString("CHARLIE"));

  driver.press("Back");
  QCOMPARE(canvas->checkPanel(-1), int(QMessageBox::No));
  QCOMPARE(driver.boxes.size(), 1);
  const QString text = driver.boxes.at(0).text;
  const qsizetype charlie = text.indexOf("CHARLIE");
  const qsizetype alpha = text.indexOf("ALPHA");
  const qsizetype bravo = text.indexOf("BRAVO");
  QVERIFY2(charlie >= 0 && charlie < alpha && alpha < bravo, qPrintable(text));
  QVERIFY2(!text.contains("DELTA"), qPrintable(text));
}

void tst_canvas::radioGroupsExcludeWithinTheirName() {
  auto file = load(dataDir() + "/RADIO.INP");
  auto canvas = show(*file);
  auto radio = [&](const char* name) {
    return qobject_cast<QRadioButton*>(fieldOf(*canvas, name)->widget());
  };
  QVERIFY(radio("A1")->isChecked());
  QVERIFY(radio("B1")->isChecked());
  QVERIFY(radio("N2")->isChecked());
  QCOMPARE(radio("A1")->group(), canvas->radioGroup("A"));
  QCOMPARE(radio("N1")->group(), canvas->radioGroup(""));
  QCOMPARE(canvas->radioGroup("A")->buttons().size(), 2);
  // The panel's own group gave its buttons away.
  QVERIFY(file->currentPanel()->buttonGroup->buttons().isEmpty());

  QTest::mouseClick(radio("A2"), Qt::LeftButton);
  QVERIFY(radio("A2")->isChecked());
  QVERIFY(!radio("A1")->isChecked());
  QVERIFY(radio("B1")->isChecked());
  QVERIFY(radio("N2")->isChecked());

  QTest::mouseClick(radio("N1"), Qt::LeftButton);
  QVERIFY(!radio("N2")->isChecked());
  QVERIFY(radio("A2")->isChecked());

  canvas->saveFields();
  QCOMPARE(file->findKeyword("A1")->input, QStringList{"0"});
  QCOMPARE(file->findKeyword("A2")->input, QStringList{"1"});
}

void tst_canvas::radioKeysSwitchFields() {
  auto file = load(dataDir() + "/RADIO.INP");
  auto canvas = show(*file);
  QSignalSpy changed(canvas.get(), &t_canvas::fieldChanged);
  // A1 (on) names KA. KB is named by N2 (on) and A2 (off): off wins.
  QVERIFY(fieldOf(*canvas, "KA")->enabled());
  QVERIFY(!fieldOf(*canvas, "KB")->enabled());
  QVERIFY(!fieldOf(*canvas, "KB")->widget()->isEnabled());

  QTest::mouseClick(fieldOf(*canvas, "A2")->widget(), Qt::LeftButton);
  QVERIFY(!fieldOf(*canvas, "KA")->enabled());
  QVERIFY(fieldOf(*canvas, "KB")->enabled());
  QVERIFY(changed.count() >= 1);

  // N2 off as well: KB is still named by the selected A2, and N2's own
  // off list names it too.
  QTest::mouseClick(fieldOf(*canvas, "N1")->widget(), Qt::LeftButton);
  QVERIFY(!fieldOf(*canvas, "KB")->enabled());
}

void tst_canvas::batchModePanelHasNoButtonGroup() {
  g_initmenu.batchMode = t_initmenu::kBatch;
  auto file = load(dataDir() + "/RADIO.INP");
  g_initmenu.batchMode = t_initmenu::kWindows;
  QVERIFY(!file->currentPanel() || !file->panels().first()->buttonGroup);
  auto canvas = show(*file);
  QVERIFY(!file->panels().first()->buttonGroup);
  auto* a1 = qobject_cast<QRadioButton*>(fieldOf(*canvas, "A1")->widget());
  QCOMPARE(a1->group(), canvas->radioGroup("A"));
  QTest::mouseClick(fieldOf(*canvas, "A2")->widget(), Qt::LeftButton);
  QVERIFY(!a1->isChecked());
}

namespace {

// Lineedits with a bad integer each: every one gives two line feeds.
QByteArray badIntegers(int count, const QByteArray& extra = QByteArray()) {
  QByteArray text;
  QByteArray names;
  QByteArray panel = "\n\n# BEGIN_PANEL ######################\n";
  for (int i = 0; i < count; ++i) {
    const QByteArray n = "K" + QByteArray::number(i);
    text += n + " 1  \"x" + QByteArray::number(i) + "\"\n  ## widget = lineedit; check_type = integer" +
            extra + "\n\n";
    panel += "# " + n + "  > %%%% <            # " + n + "\n";
  }
  return text + panel + "# END_PANEL ########################\n";
}

}  // namespace

void tst_canvas::checkPanelBox_data() {
  QTest::addColumn<QString>("press");
  QTest::addColumn<int>("result");
  QTest::newRow("Ignore goes on") << "Ignore" << int(QMessageBox::Yes);
  QTest::newRow("Back goes back") << "Back" << int(QMessageBox::No);
  QTest::newRow("Escape goes back") << "" << int(QMessageBox::No);
}

void tst_canvas::checkPanelBox() {
  QFETCH(QString, press);
  QFETCH(int, result);
  writeFile(m_scratch + "/BAD.INP", badIntegers(2));
  auto file = load(m_scratch + "/BAD.INP");
  auto canvas = show(*file);
  t_modalDriver driver;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString defaultText;
  driver.then([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    icon = box->icon();
    defaultText = box->defaultButton()->text();
    if (press.isEmpty()) {
      QTest::keyClick(box, Qt::Key_Escape);
      return;
    }
    for (QAbstractButton* b : box->buttons())
      if (b->text() == press) b->click();
  });
  QCOMPARE(canvas->checkPanel(1), result);
  QCOMPARE(driver.boxes.size(), 1);
  QCOMPARE(driver.boxes.at(0).title, QString("Check Panel"));
  QCOMPARE(driver.boxes.at(0).text,
           QString("\nKeyword: K0\nField x0 is not integer\nKeyword: K1\nField x1 is not integer"));
  QCOMPARE(icon, QMessageBox::Warning);
  QCOMPARE(defaultText, QString("Back"));
}

void tst_canvas::checkPanelTruncates_data() {
  QTest::addColumn<int>("fields");
  QTest::addColumn<bool>("countasMissing");
  QTest::addColumn<int>("feeds");
  QTest::newRow("10 line feeds whole") << 5 << false << 10;
  QTest::newRow("11 line feeds cut") << 4 << true << 11;
  QTest::newRow("12 line feeds cut") << 6 << false << 12;
}

void tst_canvas::checkPanelTruncates() {
  QFETCH(int, fields);
  QFETCH(bool, countasMissing);
  QFETCH(int, feeds);
  const bool truncated = feeds > 10;
  QByteArray text = badIntegers(fields);
  if (countasMissing) {
    // One more field with two findings: three more line feeds.
    text.replace("# BEGIN_PANEL", "Z 1  \"z\"\n  ## widget = lineedit; check_type = integer; "
                                  "check_countas = NONE\n\n# BEGIN_PANEL");
    text.replace("# END_PANEL", "# Z  > %%%% <             # Z\n# END_PANEL");
  }
  writeFile(m_scratch + "/MANY.INP", text);
  auto file = load(m_scratch + "/MANY.INP");
  auto canvas = show(*file);

  QString all;
  for (t_field* f : canvas->fields()) f->check(all);
  QCOMPARE(int(all.count('\n')), feeds);

  t_modalDriver driver;
  driver.press("Back");
  QCOMPARE(canvas->checkPanel(1), int(QMessageBox::No));
  QCOMPARE(driver.boxes.size(), 1);
  QString expected = all;
  if (truncated) {
    qsizetype cut = -1;
    for (int i = 0; i < 10; ++i) cut = all.indexOf('\n', cut + 1);
    expected = all.left(cut) + "\n... \n(List of messages truncated)";
  }
  QCOMPARE(driver.boxes.at(0).text, expected);
}

void tst_canvas::uncheckedMenuIds_data() {
  QTest::addColumn<int>("menuId");
  QTest::newRow("114") << 114;
  QTest::newRow("115") << 115;
  QTest::newRow("116") << 116;
}

void tst_canvas::uncheckedMenuIds() {
  QFETCH(int, menuId);
  writeFile(m_scratch + "/BAD.INP", badIntegers(3));
  auto file = load(m_scratch + "/BAD.INP");
  auto canvas = show(*file);
  t_modalDriver driver;
  QCOMPARE(canvas->checkPanel(menuId), int(QMessageBox::Yes));
  // A box of the check is modal: the driver has recorded it before the
  // check returns. One posted for later would come with the posted events.
  QCoreApplication::processEvents();
  QVERIFY(driver.boxes.isEmpty());
}

void tst_canvas::abbreviationTable() {
  t_modalDriver driver;
  auto file = load(dataDir() + "/ABBREV.INP");
  auto canvas = show(*file);
  canvas->saveFields();
  QString messages;
  canvas->checkAbbreviations(messages);
  QCOMPARE(messages, QString("Wrong 4-ch Abbreviation 'CHA' of Station 'CHARLIE'\n"
                             "Wrong 2-ch Abbreviation 'C' of Station 'CHARLIE'\n"
                             "Same Abbreviation 'ALPH' of Stations 'ALPHA' and 'BRAVO'\n"
                             "Same Abbreviation 'AL' of Stations 'ALPHA' and 'BRAVO'\n"));

  // Menu id 15 runs this check alone, in the same box.
  driver.press("Ignore");
  QCOMPARE(canvas->checkPanel(15), int(QMessageBox::Yes));
  QCOMPARE(driver.texts(), QStringList{messages});
}

void tst_canvas::abbreviationRowTooShort() {
  t_modalDriver driver;
  auto file = load(dataDir() + "/ABBREV.INP");
  auto canvas = show(*file);
  t_keyword* table = file->findKeyword("LIST_OF_ABBREV");
  table->input = QStringList{"\"ALPHA\" \"AL\" \"A\" ", "\"BRAVO\" \"BRAV\" "};
  QString messages;
  canvas->checkAbbreviations(messages);
  // What the first row found stays; the short row ends the check.
  QCOMPARE(messages, QString("Wrong 4-ch Abbreviation 'AL' of Station 'ALPHA'\n"
                             "Wrong 2-ch Abbreviation 'A' of Station 'ALPHA'\n"));
  QTRY_COMPARE(driver.texts(), QStringList{"canvas: hlpList.count() < 3"});
}

void tst_canvas::teardownClearsEveryLink() {
  t_modalDriver driver;
  auto file = load(dataDir() + "/FIELDS.INP");
  auto first = show(*file);
  int linked = 0;
  for (t_keyword* k : file->keywords()) {
    if (k->field) {
      QCOMPARE(static_cast<t_field*>(k->field)->canvas(), first.get());
      ++linked;
    }
  }
  QCOMPARE(linked, int(first->fields().size()));
  QVERIFY(linked >= 12);

  // The next canvas is built before the old one goes, as a window that
  // replaces its form does: the new links survive the old canvas.
  auto second = show(*file);
  first.reset();
  for (t_keyword* k : file->keywords()) {
    if (fieldOf(*second, k->name)) QCOMPARE(static_cast<t_field*>(k->field)->canvas(), second.get());
  }
  // A change after the old canvas went reaches the new one only.
  QSignalSpy changed(second.get(), &t_canvas::fieldChanged);
  qobject_cast<QLineEdit*>(fieldOf(*second, "LINE")->widget())->setText("changed");
  QCOMPARE(changed.count(), 1);

  second.reset();
  for (t_keyword* k : file->keywords()) QVERIFY2(!k->field, qPrintable(k->name));
  // The keywords outlive their fields and still work.
  file->findKeyword("LINE")->slotThisKeyMayChanged();
}

QTEST_MAIN(tst_canvas)
#include "tst_canvas.moc"
