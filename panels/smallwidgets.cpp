/*
 * Implements the keyword field widgets: a spin box whose lowest step stands for the keyword's
 * "$(NAME)" reference, a check box with an enlarged indicator, and a combo box whose popup fits
 * its items. The spin box parses typed text through one helper shared by validation, conversion
 * and fixup. It lets out-of-range numbers stand while typing and bounds them only on Return, Enter
 * or focus loss, reporting each change through showMessage. One static flag keeps those checks
 * from nesting.
 */
#include "panels/smallwidgets.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleFactory>

#include "core/message.h"

bool t_myspinbox::s_checkBusy = false;

t_myspinbox::t_myspinbox(int minimum, int maximum, int step, QWidget* parent, const char* name)
    : QSpinBox(parent) {
  const QString n = QString::fromLatin1(name);
  setObjectName(n);
  // The focus inside the spin box still names the keyword.
  lineEdit()->setObjectName(n);
  // The extra step below minimum is where the reference text shows; minimum 1 with step 5 gives a
  // lowest value of -4, shown as "$(NAME)".
  setRange(minimum - step, maximum);
  setSingleStep(step);
  setSpecialValueText(QStringLiteral("$(") + n + QLatin1Char(')'));
}

bool t_myspinbox::parseTyped(const QString& text, int& value) const {
  const QString t = text.trimmed();
  // The reference text, padded or not, maps back to the lowest value, so it survives a round trip
  // through text.
  if (t == specialValueText()) {
    value = minimum();
    return true;
  }
  bool ok = false;
  value = t.toInt(&ok, 10);
  return ok;
}

QValidator::State t_myspinbox::validate(QString& text, int& pos) const {
  Q_UNUSED(pos);
  const QString t = text.trimmed();
  if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+"))
    return QValidator::Intermediate;
  const QString special = specialValueText();
  if (t == special) return QValidator::Acceptable;
  // A partly typed reference such as "$(" must be allowed to grow.
  if (special.startsWith(t)) return QValidator::Intermediate;
  int v = 0;
  if (!parseTyped(t, v)) return QValidator::Invalid;
  // Out of range is Intermediate, not Invalid: "25" in a 0..10 box stays typed for checkRange to
  // bound.
  return v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

int t_myspinbox::valueFromText(const QString& text) const {
  int v = 0;
  // Unparsable text keeps the current value instead of turning into zero.
  return parseTyped(text, v) ? v : value();
}

void t_myspinbox::fixup(QString& text) const {
  int v = 0;
  if (parseTyped(text, v)) text = textFromValue(qBound(minimum(), v, maximum()));
}

void t_myspinbox::checkRange() {
  // The message may take the focus, which would call this again through focusOutEvent.
  if (s_checkBusy) return;
  s_checkBusy = true;
  int typed = 0;
  // Typed 25 with maximum 10 becomes 10 and the message names 10; text in range or unparsable goes
  // to interpretText.
  if (parseTyped(lineEdit()->text(), typed) && (typed < minimum() || typed > maximum())) {
    const int bounded = qBound(minimum(), typed, maximum());
    // Shows the bound even when the value already was the bound.
    setValue(bounded);
    showMessage(QStringLiteral("Field ") + objectName() + QStringLiteral(":\nUser Input Changed to ") +
                QString::number(value()) + QLatin1Char('\n'));
  } else {
    interpretText();
  }
  s_checkBusy = false;
}

void t_myspinbox::focusOutEvent(QFocusEvent* event) {
  // Before Qt interprets the text, which would silently put back the old value.
  checkRange();
  QSpinBox::focusOutEvent(event);
}

void t_myspinbox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) checkRange();
  QSpinBox::keyPressEvent(event);
}

t_menstyle::t_menstyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

int t_menstyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
  // Both indicator sides are 20 pixels; every other metric comes from the wrapped style.
  if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) return 20;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

t_mycheck::t_mycheck(QWidget* parent, const char* name)
    : QCheckBox(parent), m_style(std::make_unique<t_menstyle>()) {
  setObjectName(QString::fromLatin1(name));
  setStyle(m_style.get());
}

t_mycheck::~t_mycheck() {
  // Back to the application's style before this one goes.
  setStyle(nullptr);
}

t_mycombobox::t_mycombobox(bool editable, QWidget* parent, const char* name) : QComboBox(parent) {
  setObjectName(QString::fromLatin1(name));
  setEditable(editable);
}

int t_mycombobox::popupWidth() const {
  QAbstractItemView* list = view();
  // Polishing first makes the style and size hints current before they are measured.
  list->ensurePolished();
  int scrollBar = 0;
  // The scroll bar is shown only when the items outnumber the visible rows, so only then is its
  // width added.
  if (count() > maxVisibleItems()) scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return list->sizeHintForColumn(0) + 2 * list->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
         scrollBar;
}

void t_mycombobox::showPopup() {
  // A minimum width lets the popup grow past the box but never be narrower than its content.
  view()->setMinimumWidth(popupWidth());
  QComboBox::showPopup();
}
