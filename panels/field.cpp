/*
 * Builds the widget that edits one keyword on a canvas, chosen by the type string the keyword's
 * descriptor names, and places it on the cells the keyword marks. Each user change goes to the
 * keyword's argument-less probe slot, and saveValue later copies the widget's content back into
 * the keyword's input. createWidget sets m_type, and saveValue branches on the same strings, so
 * the two lists of type names must stay in step. The keyword points back through its field member;
 * the destructor clears that link only while it still names this field.
 */
#include "panels/field.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

#include "core/initmenu.h"
#include "core/message.h"
#include "core/panel.h"
#include "panels/canvas.h"
#include "panels/selwin.h"
#include "panels/smallwidgets.h"
#include "panels/uniline.h"

namespace {

// Every widget change is a probe of the keyword; the overload without
// argument, so no signal argument becomes the run-the-auxiliary flag.
const auto kProbe = qOverload<>(&t_keyword::slotThisKeyMayChanged);

// Only text whose integer reading is exactly 1 counts as on; "0", "2" or text that is not a number
// all leave the button off.
bool isOne(const QString& text) { return text.toInt() == 1; }

}  // namespace

t_field::t_field(t_canvas* canvas, t_keyword* keyword, t_panel* panel)
    : m_canvas(canvas), m_keyword(keyword) {
  // The widget covers the cells of the text between "> " and " <".
  m_row = keyword->panelLine - 1;
  // With '>' at index 10 and '<' at 20, the column is 12 and the width is 20 - 10 - 3 = 7, so the
  // widget covers cells 12 to 18.
  m_column = keyword->markStart + 2;
  m_width = keyword->markEnd - keyword->markStart - 3;
  keyword->field = this;

  // The destructor removes this connection again, together with every other connection from the
  // keyword to the canvas.
  connect(keyword, &t_keyword::keyChanged, canvas, &t_canvas::slotFieldChanged);
  createWidget(panel);
  // m_created is false only when the type matched none of the known names; the field then has no
  // widget, and setEnabled and saveValue leave it alone.
  if (!m_created) {
    showMessage(QStringLiteral("Keyword ") + keyword->name + QStringLiteral(":\n") +
                QStringLiteral("empty or unknown widget type ") + m_type);
  }
  setEnabled(keyword->isActive());
}

t_field::~t_field() {
  // Another canvas may show the keyword by now: leave its link alone.
  if (m_keyword->field == this) m_keyword->field = nullptr;
  // This removes every keyword-to-canvas connection, including the radio button's
  // slotRadioButtonChanged connection.
  disconnect(m_keyword, nullptr, m_canvas, nullptr);
  m_widget.reset();
}

void t_field::createWidget(t_panel* panel) {
  t_keyword* k = m_keyword;
  m_type = k->descriptor->widget();
  // The Latin-1 bytes become the object name that the custom widgets take as a const char*.
  const QByteArray name = k->name.toLatin1();

  if (m_type == QLatin1String("initmenu")) {
    // No parent: the grid makes the label a child of the canvas.
    m_widget = std::make_unique<QLabel>(g_initmenu.keyValue(k->descriptor->pointer()));
    m_canvas->placeWidget(m_widget.get(), m_row, m_column, 1, m_width, QString());
  } else if (m_type == QLatin1String("comment")) {
    QString text = k->firstInput();
    g_initmenu.resolveVariables(text);
    m_widget = std::make_unique<QLabel>(text, m_canvas);
    m_canvas->placeWidget(m_widget.get(), m_row, m_column, 1, m_width, QString());
  } else if (m_type == QLatin1String("uniline")) {
    // With an auxiliary program, the keyword is brought up to date first (both flags set), so the
    // widget starts from the refreshed input.
    if (k->descriptor->menuaux()) k->update(true, true);
    m_widget = std::make_unique<t_uniline>(m_canvas, k, m_row, m_column);
  } else if (m_type == QLatin1String("selwin")) {
    auto* sel = new t_selwin(m_canvas, nullptr, k, m_row, m_column, m_width);
    m_widget.reset(sel);
    // Signals are blocked while the first text is set, so filling the widget does not probe the
    // keyword.
    sel->blockSignals(true);
    sel->setText(k->firstInput());
    sel->blockSignals(false);
    connect(sel, &t_selwin::changed, k, kProbe);
  } else if (m_type == QLatin1String("combobox")) {
    auto* box = new t_mycombobox(k->descriptor->editable(), m_canvas, name.constData());
    m_widget.reset(box);
    connect(box, &QComboBox::textActivated, k, kProbe);
    connect(box, &QComboBox::editTextChanged, k, kProbe);
    const QString value = k->firstInput().simplified();
    int current = -1;
    // The selected item is the card equal to the simplified input. For cards "A" and "B" and an
    // input of "C", no card matches, so the items become "C", "A", "B", "$(name)" and the first
    // one is selected.
    for (const QString& card : k->descriptor->cards()) {
      box->addItem(card);
      if (card == value) current = box->count() - 1;
    }
    box->addItem(QStringLiteral("$(") + k->name + QLatin1Char(')'));
    if (current < 0) {
      box->insertItem(0, value);
      current = 0;
    }
    box->setCurrentIndex(current);
    m_canvas->placeWidget(box, m_row, m_column, 1, m_width + 3, k->name);
  } else if (m_type == QLatin1String("lineedit")) {
    const bool aux = k->descriptor->menuaux();
    if (aux) k->update(true, true);
    auto* edit = new QLineEdit(m_canvas);
    m_widget.reset(edit);
    edit->setObjectName(k->name);
    connect(edit, &QLineEdit::textChanged, k, kProbe);
    if (aux && !k->firstInput().isEmpty()) {
      // The probe of the text just set would start the auxiliary program
      // once more: it waits until the form has been painted. (An empty
      // text changes nothing and starts no probe.)
      const QSignalBlocker quiet(edit);
      edit->setText(k->firstInput());
      m_canvas->probeAfterPaint(k);
    } else {
      edit->setText(k->firstInput());
    }
    m_canvas->placeWidget(edit, m_row, m_column, 1, m_width, k->name);
  } else if (m_type == QLatin1String("spinbox")) {
    const t_keydesc& d = *k->descriptor;
    auto* spin = new t_myspinbox(d.range(0), d.range(1), d.range(2), m_canvas, name.constData());
    m_widget.reset(spin);
    // Here, and for the check and radio buttons, the probe is connected before the first value is
    // set, so setting it may already emit and probe the keyword.
    connect(spin, &QSpinBox::textChanged, k, kProbe);
    // An input equal to the special text maps to the minimum, which is the value at which the spin
    // box shows that text.
    if (k->firstInput() == spin->specialValueText()) {
      spin->setValue(spin->minimum());
    } else {
      spin->setValue(k->firstInput().toInt());
    }
    m_canvas->placeWidget(spin, m_row, m_column, 1, m_width + 3, k->name);
  } else if (m_type == QLatin1String("checkbox")) {
    auto* check = new t_mycheck(m_canvas, name.constData());
    m_widget.reset(check);
    connect(check, &QCheckBox::toggled, k, kProbe);
    check->setChecked(isOne(k->firstInput()));
    check->setFocusPolicy(Qt::StrongFocus);
    m_canvas->placeWidget(check, m_row, m_column, 1, m_width, k->name);
  } else if (m_type == QLatin1String("radiobutton")) {
    auto* radio = new QRadioButton(m_canvas);
    m_widget.reset(radio);
    radio->setObjectName(k->name);
    connect(radio, &QRadioButton::toggled, k, kProbe);
    // A radio button also tells the canvas, so the canvas can act on the other buttons of the
    // group.
    connect(k, &t_keyword::keyChanged, m_canvas, &t_canvas::slotRadioButtonChanged);
    // A panel read without windows in mind has no group of its own.
    if (QButtonGroup* group = panel ? panel->radioGroup() : nullptr) group->addButton(radio);
    radio->setChecked(isOne(k->firstInput()));
    radio->setFocusPolicy(Qt::StrongFocus);
    m_canvas->placeWidget(radio, m_row, m_column, 1, m_width, k->name);
  } else {
    m_created = false;
  }
}

void t_field::setEnabled(bool on) {
  m_enabled = on;
  if (!m_widget) return;
  // A t_selwin is reached through its own type, so its own setEnabled runs and not the non-virtual
  // QWidget one.
  if (auto* sel = qobject_cast<t_selwin*>(m_widget.get())) {
    sel->setEnabled(on);
  } else {
    m_widget->setEnabled(on);
  }
}

void t_field::addToGroup(QButtonGroup* group) {
  // Only button widgets join the group; any other widget is skipped without a message.
  if (auto* button = qobject_cast<QAbstractButton*>(m_widget.get())) group->addButton(button);
}

void t_field::saveValue() {
  QWidget* w = m_widget.get();
  if (!w) return;
  t_keyword* k = m_keyword;
  if (m_type == QLatin1String("uniline")) {
    // The table rows replace the input list directly, without going through setInput.
    k->input = static_cast<t_uniline*>(w)->rows();
  } else if (m_type == QLatin1String("selwin")) {
    k->setInput(static_cast<t_selwin*>(w)->text());
  } else if (m_type == QLatin1String("combobox")) {
    k->setInput(static_cast<QComboBox*>(w)->currentText());
  } else if (m_type == QLatin1String("lineedit")) {
    k->setInput(static_cast<QLineEdit*>(w)->text());
  } else if (m_type == QLatin1String("spinbox")) {
    auto* spin = static_cast<t_myspinbox*>(w);
    // The range is checked before the text is read, so the saved text is what the spin box shows
    // after that check.
    spin->checkRange();
    k->setInput(spin->text());
  } else if (m_type == QLatin1String("checkbox") || m_type == QLatin1String("radiobutton")) {
    // Stored as "1" or "0", which isOne reads back when the widget is built again.
    k->setInput(static_cast<QAbstractButton*>(w)->isChecked() ? QStringLiteral("1")
                                                              : QStringLiteral("0"));
  }
}
