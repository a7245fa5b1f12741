#ifndef MENU_PANELS_SMALLWIDGETS_H
#define MENU_PANELS_SMALLWIDGETS_H

// Thin widget classes that give the keyword fields their particular
// behaviour. They hold no keyword and emit nothing of their own.

#include <QCheckBox>
#include <QComboBox>
#include <QProxyStyle>
#include <QSpinBox>
#include <memory>

// A spin box whose lowest position shows the keyword's variable reference
// "$(NAME)" and which tells the user when a typed number was out of range.
// It does not validate anything but integers and its own reference text.
class t_myspinbox : public QSpinBox {
 public:
  // The range runs from minimum - step (the reference text) to maximum.
  t_myspinbox(int minimum, int maximum, int step, QWidget* parent, const char* name);

  // Bounds a typed number that lies outside the range and says so.
  void checkRange();

 protected:
  // Any integer may be typed; out of range it stays as typed until checkRange.
  QValidator::State validate(QString& text, int& pos) const override;
  int valueFromText(const QString& text) const override;
  // Only where Qt interprets the text on its own (a step after typing).
  void fixup(QString& text) const override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool parseTyped(const QString& text, int& value) const;

  // Shared by all spin boxes: a message box opened by one check must not
  // start another.
  static bool s_checkBusy;
};

// The style of the field check boxes: a 20-pixel indicator on the Windows
// look. Metrics only; drawing is the base style's.
class t_menstyle : public QProxyStyle {
 public:
  t_menstyle();
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
};

// A check box drawn with its own t_menstyle, named after its keyword. It
// holds no state beyond the box's own.
class t_mycheck : public QCheckBox {
 public:
  t_mycheck(QWidget* parent, const char* name);
  ~t_mycheck() override;

 private:
  std::unique_ptr<t_menstyle> m_style;  // setStyle does not take it over
};

// A combo box, editable or not, named after its keyword. Its items are
// filled in by the field.
class t_mycombobox : public QComboBox {
 public:
  t_mycombobox(bool editable, QWidget* parent, const char* name);

  // The popup as wide as its longest item, however narrow the box.
  void showPopup() override;
  int popupWidth() const;
};

#endif
