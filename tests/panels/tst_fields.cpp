// The keyword fields: every widget type with its name, tool tip, content
// and saving, the switching by the keyword's condition, the change wiring,
// and the small widgets (spin box correction, check box indicator).

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>

#include "core/gui/widgethooks.h"
#include "panels/selwin.h"
#include "panels/smallwidgets.h"
#include "panels/uniline.h"
#include "panelutil.h"

using namespace panelutil;

// Tests every keyword widget on one canvas built from FIELDS.INP, which init reloads before each
// test so every test starts fresh. init also asserts that building reported the fixture's BAD
// keyword in exactly one box, then clears the boxes. Tests reach widgets through fieldOf and the
// widget template, act on them, and then compare the keyword's input after saveFields, enabled
// states, emitted signals and the boxes the driver recorded. t_myspinbox and t_menstyle are also
// built and checked directly.
class tst_fields : public t_panelTest {
  Q_OBJECT
 private Q_SLOTS:
  void init();
  void cleanup();

  void namesToolTipsAndSpans_data();
  void namesToolTipsAndSpans();
  void initialContent();
  void comboBoxItems_data();
  void comboBoxItems();
  void savingCopiesEveryWidget();
  void conditionSwitchesTheField();
  void widgetChangesReachTheKeyword();
  void spinBoxCorrection_data();
  void spinBoxCorrection();
  void spinBoxCorrectionOnLeaving();
  void spinBoxReferencePosition();
  void checkIndicatorIsTwentyPixels();
  void focusNamesTheKeyword_data();
  void focusNamesTheKeyword();

 private:
  // Returns nullptr when no field has the name or when its widget is not a T.
  template <class T>
  T* widget(const char* name) {
    t_field* f = fieldOf(*m_canvas, name);
    return f ? qobject_cast<T*>(f->widget()) : nullptr;
  }
};

void tst_fields::init() {
  // Clears what the previous test left before making a new driver, file and canvas.
  cleanup();
  g_initmenu.batchMode = t_initmenu::kWindows;
  m_driver = std::make_unique<t_modalDriver>();
  m_file = load(dataDir() + "/FIELDS.INP");
  m_canvas = show(*m_file);
  // The fixture's unknown widget type is reported once, at building.
  QCOMPARE(m_driver->texts(), QStringList({"Keyword BAD:\nempty or unknown widget type LineEdit"}));
  // Cleared so that texts() later holds only the boxes the test itself causes.
  m_driver->boxes.clear();
}

void tst_fields::cleanup() {
  m_canvas.reset();
  m_file.reset();
  m_driver.reset();
}

void tst_fields::namesToolTipsAndSpans_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("className");
  // Labels (comment, initmenu) get no object name or tool tip. The spin box and combo box span 3
  // cells more than their mark.
  QTest::addColumn<bool>("named");
  QTest::addColumn<int>("extraCells");

  QTest::newRow("lineedit") << "LINE" << "QLineEdit" << true << 0;
  QTest::newRow("spinbox") << "SPIN" << "QSpinBox" << true << 3;
  QTest::newRow("checkbox") << "CHECK" << "QCheckBox" << true << 0;
  QTest::newRow("combobox") << "COMBO" << "QComboBox" << true << 3;
  QTest::newRow("radiobutton") << "RADIO" << "QRadioButton" << true << 0;
  QTest::newRow("comment") << "NOTE" << "QLabel" << false << 0;
  QTest::newRow("initmenu") << "MENUKEY" << "QLabel" << false << 0;
  QTest::newRow("selwin") << "SEL" << "t_selwin" << true << 0;
}

void tst_fields::namesToolTipsAndSpans() {
  QFETCH(QString, name);
  QFETCH(QString, className);
  QFETCH(bool, named);
  QFETCH(int, extraCells);

  t_field* f = fieldOf(*m_canvas, name);
  QVERIFY(f);
  QWidget* w = f->widget();
  QVERIFY(w->inherits(className.toLatin1().constData()));
  QCOMPARE(w->parentWidget(), m_canvas.get());
  QCOMPARE(w->objectName(), named ? name : QString());
  QCOMPARE(w->toolTip(), named ? name : QString());

  const t_keyword* k = f->keyword();
  const t_cell c = cellOf(*m_canvas, w);
  // The row is panelLine - 1, and the mark's inside gives the column and span. For example, marks
  // at 10 and 20 give column 12 and span 7, or 10 for a spin box.
  QCOMPARE(c.row, k->panelLine - 1);
  QCOMPARE(c.column, k->markStart + 2);
  QCOMPARE(c.columnSpan, k->markEnd - k->markStart - 3 + extraCells);
}

void tst_fields::initialContent() {
  QCOMPARE(widget<QLineEdit>("LINE")->text(), QString("some text"));
  QCOMPARE(widget<QSpinBox>("SPIN")->value(), 3);
  QCOMPARE(widget<QSpinBox>("SPIN")->minimum(), 0);
  QCOMPARE(widget<QSpinBox>("SPIN")->maximum(), 10);
  // The reference text stands one step below the range.
  QVERIFY(dynamic_cast<t_myspinbox*>(widget<QSpinBox>("SPIN")));
  // SPINVAR's minimum of -1 is its reference position and shows "$(SPINVAR)". Its inner line edit
  // carries the keyword's name.
  auto* spinvar = widget<QSpinBox>("SPINVAR");
  QCOMPARE(spinvar->minimum(), -1);
  QCOMPARE(spinvar->value(), -1);
  QCOMPARE(spinvar->text(), QString("$(SPINVAR)"));
  QCOMPARE(spinvar->findChild<QLineEdit*>()->objectName(), QString("SPINVAR"));
  // "01" is the number 1; a text that is no number is not.
  QVERIFY(widget<QCheckBox>("CHECK")->isChecked());
  QVERIFY(!widget<QCheckBox>("CHECKNAN")->isChecked());
  QCOMPARE(widget<QCheckBox>("CHECK")->focusPolicy(), Qt::StrongFocus);
  QVERIFY(widget<QRadioButton>("RADIO")->isChecked());
  QCOMPARE(widget<QRadioButton>("RADIO")->focusPolicy(), Qt::StrongFocus);
  // The label shows the resolved text, while the keyword's input keeps "Made by $(AGENCY)", as
  // savingCopiesEveryWidget checks.
  QCOMPARE(widget<QLabel>("NOTE")->text(), QString("Made by TESTAGENCY"));
  QCOMPARE(widget<QLabel>("MENUKEY")->text(), QString("CRD"));
  auto* sel = widget<t_selwin>("SEL");
  QCOMPARE(sel->text(), QString("RESULT"));
  QCOMPARE(sel->browseButton()->text(), QString("DAT"));
  // Setting the text while building is no typing.
  QVERIFY(!sel->typingTimer()->isActive());
  auto* table = widget<t_uniline>("TABLE");
  QCOMPARE(table->item(0, 0)->text(), QString("A"));
  QCOMPARE(table->item(0, 1)->text(), QString("1"));
}

void tst_fields::comboBoxItems_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<int>("current");
  QTest::addColumn<bool>("editable");

  // The later of two equal cards is chosen.
  QTest::newRow("input among the cards")
      << "COMBO" << QStringList{"SHORT", "LONG", "LONG", "$(COMBO)"} << 2 << true;
  QTest::newRow("input not among the cards, simplified")
      << "COMBOOUT" << QStringList{"OTHER VALUE", "SHORT", "LONG", "$(COMBOOUT)"} << 0 << false;
  QTest::newRow("its own reference")
      << "COMBOVAR" << QStringList{"$(COMBOVAR)", "A", "B", "$(COMBOVAR)"} << 0 << true;
}

void tst_fields::comboBoxItems() {
  QFETCH(QString, name);
  QFETCH(QStringList, items);
  QFETCH(int, current);
  QFETCH(bool, editable);
  auto* box = widget<QComboBox>(name.toLatin1().constData());
  QStringList shown;
  for (int i = 0; i < box->count(); ++i) shown.append(box->itemText(i));
  QCOMPARE(shown, items);
  QCOMPARE(box->currentIndex(), current);
  QCOMPARE(box->isEditable(), editable);
}

void tst_fields::savingCopiesEveryWidget() {
  widget<QLineEdit>("LINE")->setText("  typed  ");
  widget<QSpinBox>("SPIN")->setValue(7);
  widget<QSpinBox>("SPINVAR")->setValue(5);
  widget<QCheckBox>("CHECK")->setChecked(false);
  widget<QCheckBox>("CHECKNAN")->setChecked(true);
  widget<QComboBox>("COMBOOUT")->setCurrentIndex(2);
  widget<QComboBox>("COMBO")->setEditText("FREE");
  widget<t_selwin>("SEL")->setText("OTHER.DAT");
  auto* table = widget<t_uniline>("TABLE");
  table->item(0, 1)->setText("2");
  // Nothing reaches the keywords' input until saveFields copies every widget.
  m_canvas->saveFields();

  auto input = [&](const char* name) { return m_file->findKeyword(name)->input; };
  // The line edit's text is trimmed on saving.
  QCOMPARE(input("LINE"), QStringList{"typed"});
  QCOMPARE(input("SPIN"), QStringList{"7"});
  QCOMPARE(input("SPINVAR"), QStringList{"5"});
  QCOMPARE(input("CHECK"), QStringList{"0"});
  QCOMPARE(input("CHECKNAN"), QStringList{"1"});
  QCOMPARE(input("RADIO"), QStringList{"1"});
  // Index 2 of COMMBOOUT's items, "OTHER VALUE", "SHORT", "LONG", is LONG.
  QCOMPARE(input("COMBOOUT"), QStringList{"LONG"});
  QCOMPARE(input("COMBO"), QStringList{"FREE"});
  // The keyword's extension is not part of its input.
  QCOMPARE(input("SEL"), QStringList{"OTHER"});
  // A table row is stored as its quoted cells, each followed by a blank.
  QCOMPARE(input("TABLE"), QStringList{"\"A\" \"2\" "});
  // Labels keep what they had.
  QCOMPARE(input("NOTE"), QStringList{"Made by $(AGENCY)"});

  // At its lowest position the spin box stores its reference text.
  widget<QSpinBox>("SPINVAR")->setValue(-1);
  m_canvas->saveFields();
  QCOMPARE(input("SPINVAR"), QStringList{"$(SPINVAR)"});
  QVERIFY(m_driver->boxes.isEmpty());
}

void tst_fields::conditionSwitchesTheField() {
  // INACTIVE is active only while CHECK is 0; CHECK starts checked.
  t_field* inactive = fieldOf(*m_canvas, "INACTIVE");
  QVERIFY(!inactive->enabled());
  QVERIFY(!inactive->widget()->isEnabled());
  // Counts fieldChanged on the canvas; each click below must emit it exactly once.
  QSignalSpy changed(m_canvas.get(), &t_canvas::fieldChanged);

  QTest::mouseClick(widget<QCheckBox>("CHECK"), Qt::LeftButton);
  QVERIFY(inactive->enabled());
  QVERIFY(inactive->widget()->isEnabled());
  QCOMPARE(changed.count(), 1);

  QTest::mouseClick(widget<QCheckBox>("CHECK"), Qt::LeftButton);
  QVERIFY(!inactive->widget()->isEnabled());
  QCOMPARE(changed.count(), 2);

  // A selection field switches its browse button along.
  t_field* sel = fieldOf(*m_canvas, "SEL");
  sel->setEnabled(false);
  QVERIFY(!widget<t_selwin>("SEL")->browseButton()->isEnabled());
  QVERIFY(!widget<t_selwin>("SEL")->isEnabled());
  sel->setEnabled(true);
  QVERIFY(widget<t_selwin>("SEL")->browseButton()->isEnabled());
}

void tst_fields::widgetChangesReachTheKeyword() {
  t_keyword* line = m_file->findKeyword("LINE");
  const QStringList values = line->values;
  // Only one key is typed, so keyChanged must fire exactly once.
  QSignalSpy lineChanged(line, &t_keyword::keyChanged);
  auto* edit = widget<QLineEdit>("LINE");
  edit->setFocus();
  QTest::keyClicks(edit, "!");
  QCOMPARE(lineChanged.count(), 1);
  // The probe announces the change and leaves the values alone.
  QCOMPARE(line->values, values);
  QCOMPARE(line->input, QStringList{"some text!"});

  // Each case acts on one widget and must make its keyword emit keyChanged at least once.
  struct t_case {
    const char* name;
    std::function<void()> act;
  };
  const QList<t_case> cases = {
      {"SPIN", [&] { QTest::keyClick(widget<QSpinBox>("SPIN"), Qt::Key_Up); }},
      {"CHECKNAN", [&] { QTest::mouseClick(widget<QCheckBox>("CHECKNAN"), Qt::LeftButton); }},
      {"COMBOOUT",
       [&] {
         auto* box = widget<QComboBox>("COMBOOUT");
         box->setFocus();
         QTest::keyClick(box, Qt::Key_Down);
       }},
      {"COMBO", [&] { QTest::keyClicks(widget<QComboBox>("COMBO")->lineEdit(), "X"); }},
  };
  for (const t_case& c : cases) {
    t_keyword* k = m_file->findKeyword(c.name);
    QSignalSpy spy(k, &t_keyword::keyChanged);
    c.act();
    QVERIFY2(spy.count() >= 1, c.name);
  }
  // Up moves SPIN from 3 to 4. Down moves COMBOOUT from its first item to "SHORT".
  QCOMPARE(m_file->findKeyword("SPIN")->input, QStringList{"4"});
  QCOMPARE(m_file->findKeyword("COMBOOUT")->input, QStringList{"SHORT"});
}

void tst_fields::spinBoxCorrection_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("stored");
  QTest::addColumn<QStringList>("messages");

  // SPIN runs from 0 to 10, and 0 is its reference position. A value above the range is bounded to
  // 10. A value below it is reported as 0 and stored as "$(SPIN)". Typing 0 stores the reference
  // with no box.
  QTest::newRow("above the range")
      << "99" << "10" << QStringList{"Field SPIN:\nUser Input Changed to 10\n"};
  QTest::newRow("below the range, to the reference")
      << "-7" << "$(SPIN)" << QStringList{"Field SPIN:\nUser Input Changed to 0\n"};
  QTest::newRow("inside the range") << "8" << "8" << QStringList{};
  QTest::newRow("the reference position by number") << "0" << "$(SPIN)" << QStringList{};
}

void tst_fields::spinBoxCorrection() {
  QFETCH(QString, typed);
  QFETCH(QString, stored);
  auto* spin = widget<QSpinBox>("SPIN");
  spin->setFocus();
  spin->selectAll();
  QTest::keyClicks(spin, typed);
  QFETCH(QStringList, messages);
  // Out of range the typed text stays until the field is saved.
  if (!messages.isEmpty()) QCOMPARE(spin->text(), typed);
  m_canvas->saveFields();
  QCOMPARE(m_file->findKeyword("SPIN")->input, QStringList{stored});
  // QTEST compares against the row's messages column, so the expected boxes come from the data.
  QTEST(m_driver->texts(), "messages");
  // Saving again finds nothing more to correct.
  m_canvas->saveFields();
  QTEST(m_driver->texts(), "messages");
}

void tst_fields::spinBoxCorrectionOnLeaving() {
  QWidget* w = m_canvas.get();
  // The canvas must be the active window before the spin box can take focus and lose it to Tab.
  w->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(w));
  auto* spin = widget<QSpinBox>("SPIN");
  spin->setFocus();
  QTRY_VERIFY(spin->hasFocus());
  spin->selectAll();
  QTest::keyClicks(spin, "55");
  // Tab goes on to the next field: the text is bounded and the user told.
  QTest::keyClick(spin, Qt::Key_Tab);
  QCOMPARE(m_driver->texts(), QStringList{"Field SPIN:\nUser Input Changed to 10\n"});
  QCOMPARE(spin->value(), 10);
  QCOMPARE(spin->text(), QString("10"));

  // Return as well.
  spin->setFocus();
  spin->selectAll();
  QTest::keyClicks(spin, "12");
  QTest::keyClick(spin, Qt::Key_Return);
  // The Return correction adds exactly one box. The save afterwards finds nothing more to correct.
  QCOMPARE(m_driver->texts().size(), 2);
  QCOMPARE(spin->text(), QString("10"));
  m_canvas->saveFields();
  QCOMPARE(m_driver->texts().size(), 2);
}

void tst_fields::spinBoxReferencePosition() {
  // Built with 1 as its low end, the box still reports a minimum of 0. That reference position
  // shows "$(KEY)".
  t_myspinbox spin(1, 10, 1, nullptr, "KEY");
  QCOMPARE(spin.objectName(), QString("KEY"));
  QCOMPARE(spin.minimum(), 0);
  spin.setValue(0);
  QCOMPARE(spin.value(), 0);
  QCOMPARE(spin.text(), QString("$(KEY)"));
  spin.setValue(1);
  QCOMPARE(spin.text(), QString("1"));
}

void tst_fields::checkIndicatorIsTwentyPixels() {
  for (const char* name : {"CHECK", "CHECKNAN"}) {
    auto* check = widget<QCheckBox>(name);
    // Each check box has a style of its own, not the application's. Both the metric and the
    // indicator rectangle are 20 by 20.
    QVERIFY(check->style() != QApplication::style());
    QCOMPARE(check->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check), 20);
    QCOMPARE(check->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, check), 20);
    QStyleOptionButton option;
    option.initFrom(check);
    QCOMPARE(check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check).size(),
             QSize(20, 20));
  }
  // Every other metric is the base style's.
  t_menstyle style;
  // A default-built t_menstyle is used here, because only its indicator size differs from the base
  // style.
  QCOMPARE(style.pixelMetric(QStyle::PM_ButtonMargin),
           style.baseStyle()->pixelMetric(QStyle::PM_ButtonMargin));
}

void tst_fields::focusNamesTheKeyword_data() {
  QTest::addColumn<QString>("name");
  for (const char* n : {"LINE", "SPIN", "CHECK", "COMBO", "COMBOOUT", "RADIO", "SEL", "TABLE"})
    QTest::newRow(n) << QString(n);
}

void tst_fields::focusNamesTheKeyword() {
  QFETCH(QString, name);
  m_canvas->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(m_canvas.get()));
  // TabFocusReason gives the widget focus as keyboard navigation would. focusKeyName must then
  // report the keyword's name.
  fieldOf(*m_canvas, name)->widget()->setFocus(Qt::TabFocusReason);
  QTRY_VERIFY(m_canvas->focusWidget());
  QCOMPARE(m_canvas->focusKeyName(), name);
}

QTEST_MAIN(tst_fields)
#include "tst_fields.moc"
