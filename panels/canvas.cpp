#include "panels/canvas.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QtMath>
#include <algorithm>
#include <utility>

#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuid.h"
#include "core/message.h"
#include "core/panel.h"
#include "panels/field.h"
#include "panels/uniline.h"

namespace {

// What a widget needs to show all of what its cells hold, where that is
// more than the cells' own size: a line edit its frame, its margins and the
// cursor around as many characters as it has cells; a check box or radio
// button its whole indicator; a spin box every text it may show. Empty for
// any other widget.
QSize contentSize(QWidget* widget, int columnSpan, int charWidth) {
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->ensurePolished();
    // The size hint is the style's frame around 17 x-widths and the line
    // edit's own margins: what is left over is all but the text.
    const int sample = 17 * edit->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    const int chrome = edit->sizeHint().width() - sample;
    const int cursor = edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, edit);
    return QSize(columnSpan * charWidth + chrome + cursor, 0);
  }
  if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget) ||
      qobject_cast<QAbstractSpinBox*>(widget)) {
    // A spin box's hint holds its longest text: the special value text
    // at its minimum included.
    widget->ensurePolished();
    return widget->sizeHint();
  }
  return QSize();
}

// A panel line as the form draws it: the right border and the keyword
// names after it go, the left border becomes a blank. Columns count in
// this copy.
QString drawnText(const QString& line) {
  QString copy = line;
  const qsizetype last = copy.lastIndexOf(QLatin1Char('#'));
  copy = last < 0 ? QString() : copy.left(last);
  const qsizetype first = copy.indexOf(QLatin1Char('#'));
  if (first >= 0) copy[first] = QLatin1Char(' ');
  return copy;
}

}  // namespace

t_canvas::t_canvas(QWidget* parent) : QWidget(parent) {
  m_grid = new QGridLayout(this);
  m_grid->setSpacing(0);
  // The form's minimum size follows the grid whenever it is laid out anew:
  // widgets placed on a form already shown are hidden until the event loop
  // shows them, and count for nothing in the grid's size until then.
  m_grid->setSizeConstraint(QLayout::SetMinimumSize);
  g_initmenu.initFonts();
  if (g_initmenu.fontLargeDecided()) usePanelFont();
}

void t_canvas::usePanelFont() {
  if (m_panelFont) return;
  m_panelFont = true;
  setFont(g_initmenu.fontLarge());
}

t_canvas::~t_canvas() { m_fields.deleteAll(); }

int t_canvas::charWidth(const QFont& font) {
  return qCeil(QFontMetricsF(font).horizontalAdvance(QLatin1Char('W')));
}

void t_canvas::placeWidget(QWidget* widget, int row, int column, int rowSpan, int columnSpan,
                           const QString& toolTip) {
  usePanelFont();
  const int w = charWidth(font());
  const int h = QFontMetrics(font()).height();
  // A table takes the lines below it only as far as the panel leaves them
  // blank; where they are fewer than its rows, its grid rows grow.
  if (qobject_cast<t_uniline*>(widget)) rowSpan = freeLines(row, column, columnSpan, rowSpan);
  for (int r = row; r < row + rowSpan; ++r) m_grid->setRowMinimumHeight(r, h + 4);
  for (int c = column; c < column + columnSpan; ++c) m_grid->setColumnMinimumWidth(c, w + 1);

  if (qobject_cast<t_uniline*>(widget)) {
    m_grid->addWidget(widget, row, column, rowSpan, columnSpan);
  } else {
    // The cells' size, or more where the widget would clip its content.
    const QSize size =
        QSize(columnSpan * w + 6, rowSpan * h + 4).expandedTo(contentSize(widget, columnSpan, w));
    widget->setMinimumSize(size);
    widget->setMaximumSize(size);
    m_grid->addWidget(widget, row, column, rowSpan, columnSpan, Qt::AlignLeft | Qt::AlignTop);
  }
  if (!m_building) setMinimumSize(m_grid->minimumSize());
  if (!toolTip.isEmpty()) widget->setToolTip(toolTip);
}

int t_canvas::freeLines(int row, int column, int columnSpan, int wanted) const {
  if (!m_panel || wanted <= 1) return wanted;
  int lines = 1;
  // Grid row r shows panel line r + 1; below the last drawn line all is free.
  for (int r = row + 1; r < row + wanted; ++r, ++lines) {
    const qsizetype index = qsizetype(r) + 1;
    if (index + 1 >= m_panel->lines.size()) return wanted;
    const QString text = drawnText(m_panel->lines.at(index)).mid(column, columnSpan);
    if (!text.trimmed().isEmpty()) break;
  }
  return lines;
}

void t_canvas::drawLine(const QString& line, int row, bool title) {
  const QString copy = drawnText(line);

  if (copy.trimmed().isEmpty()) {
    // Keeps the height of a blank line.
    auto* label = new QLabel(copy, this);
    placeWidget(label, row, 0, 1, int(copy.size()), QString());
    return;
  }

  // Field marks (with what stands between them) and runs of two or more
  // blanks separate the pieces of text. Each piece sits where it was found,
  // so a text that also occurs inside a field mark is not put there.
  static const QRegularExpression separator(QStringLiteral(">[^<]+<|\\s{2,}"));
  qsizetype from = 0;
  auto piece = [&](qsizetype start, qsizetype end) {
    const QString part = copy.mid(start, end - start);
    const QString text = part.trimmed();
    if (text.isEmpty()) return;
    qsizetype lead = 0;
    while (lead < part.size() && part.at(lead).isSpace()) ++lead;
    QString shown = text;
    shown.replace(QLatin1Char('@'), QLatin1Char(' '));
    auto* label = new QLabel(shown, this);
    label->setScaledContents(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (title) {
      QFont bold = font();
      bold.setWeight(QFont::Bold);
      label->setFont(bold);
    }
    placeWidget(label, row, int(start + lead), 1, int(text.size()), QString());
  };
  QRegularExpressionMatchIterator it = separator.globalMatch(copy);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    piece(from, m.capturedStart());
    from = m.capturedEnd();
  }
  piece(from, copy.size());
}

void t_canvas::displayPanel(t_inpfile* file) {
  usePanelFont();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_panel = file->currentPanel();
  if (!m_panel) {
    // Nothing to show: the caller picks a file with a current panel.
    QApplication::restoreOverrideCursor();
    return;
  }

  // Each placement would size the whole grid again.
  m_building = true;
  const QStringList& lines = m_panel->lines;
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) drawLine(lines.at(i), int(i - 1), i == 1);

  // The panel's keywords in field order, those of one field in file order:
  // one pass over the file, not one per field, which a file of thousands
  // of keywords would pay before the panel shows.
  QList<t_keyword*> shown;
  for (t_keyword* k : file->keywords()) {
    if (k->panelNumber == m_panel->index && k->fieldNumber >= 1 && k->fieldNumber <= m_panel->fieldCount)
      shown.append(k);
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const t_keyword* a, const t_keyword* b) { return a->fieldNumber < b->fieldNumber; });
  for (t_keyword* k : std::as_const(shown)) {
    auto made = std::make_unique<t_field>(this, k, m_panel);
    if (!made->created()) continue;
    t_field* field = m_fields.append(std::move(made));

    const QString widget = k->descriptor->widget();
    const QString ext = k->extValue();
    if (!ext.isEmpty() && widget == QLatin1String("lineedit")) {
      auto* label = new QLabel(ext.mid(1), this);
      placeWidget(label, k->panelLine - 1, k->markEnd, 1, 3, k->name);
    }
    if (widget == QLatin1String("radiobutton")) {
      const QString name = k->descriptor->group();
      QButtonGroup* group = m_radioGroups.value(name);
      if (!group) {
        group = new QButtonGroup(this);
        m_radioGroups.insert(name, group);
      }
      field->addToGroup(group);
    }
  }

  m_building = false;
  setMinimumSize(m_grid->minimumSize());

  // What the waiting probes would switch on or off is shown at once.
  if (!m_waitingProbes.isEmpty()) {
    for (t_field* f : std::as_const(m_fields)) f->setEnabled(f->keyword()->isActive());
  }
  show();
  slotRadioButtonChanged();
  QApplication::restoreOverrideCursor();

  if (m_panel->index > 1) {
    for (t_field* f : std::as_const(m_fields)) {
      if (f->enabled()) {
        f->widget()->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }

  if (!m_panel->unknownNames.isEmpty())
    showMessage(QStringLiteral("Keys not found in current panel:\n") + m_panel->unknownNames);
}

void t_canvas::saveFields() {
  runWaitingProbes();
  copyFieldValues();
}

void t_canvas::copyFieldValues() {
  for (t_field* f : std::as_const(m_fields)) f->saveValue();
}

void t_canvas::probeAfterPaint(t_keyword* keyword) { m_waitingProbes.append(keyword); }

void t_canvas::runWaitingProbes() {
  if (m_waitingProbes.isEmpty()) return;
  const QList<t_keyword*> waiting = std::exchange(m_waitingProbes, {});
  // Only the keywords of fields still on this form: a field that was not
  // made has no probe to repeat.
  for (t_field* f : std::as_const(m_fields)) {
    if (waiting.contains(f->keyword())) f->keyword()->slotThisKeyMayChanged();
  }
}

bool t_canvas::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Queued behind the paint, so the first frame does not wait for them.
  if (event->type() == QEvent::Paint && !m_waitingProbes.isEmpty() && !m_probesQueued) {
    m_probesQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_probesQueued = false;
          runWaitingProbes();
        },
        Qt::QueuedConnection);
  }
  return handled;
}

void t_canvas::slotRadioButtonChanged() {
  copyFieldValues();
  QStringList on;
  QStringList off;
  for (t_field* f : std::as_const(m_fields)) {
    t_keyword* k = f->keyword();
    if (k->descriptor->widget() != QLatin1String("radiobutton")) continue;
    if (f->enabled() && k->firstInput() == QLatin1String("1")) {
      on += k->descriptor->radioKeys();
    } else {
      off += k->descriptor->radioKeys();
    }
  }
  // Off wins: a keyword named by a selected and an unselected button ends
  // disabled.
  for (t_field* f : std::as_const(m_fields)) {
    const QString& name = f->keyword()->name;
    if (on.contains(name)) f->setEnabled(true);
    if (off.contains(name)) f->setEnabled(false);
  }
}

void t_canvas::slotFieldChanged() {
  for (t_field* f : std::as_const(m_fields)) f->setEnabled(f->keyword()->isActive());
  slotRadioButtonChanged();
  Q_EMIT fieldChanged();
}

int t_canvas::checkPanel(int menuId) {
  if (menuId == menuid::PcfInputFiles || menuId == menuid::SingleInputFile ||
      menuId == menuid::UpdateInputFiles)
    return QMessageBox::Yes;

  runWaitingProbes();
  QString messages;
  // Rows the file cannot hold would be written into other columns: for
  // them there is only the way back.
  bool unwritable = false;
  if (menuId == menuid::AbbreviationTable) {
    checkAbbreviations(messages);
  } else {
    for (t_field* f : std::as_const(m_fields)) {
      f->check(messages);
      unwritable = unwritable || f->foundUnwritableRows();
    }
  }
  if (messages.isEmpty()) return QMessageBox::Yes;

  if (messages.count(QLatin1Char('\n')) > 10) {
    qsizetype at = -1;
    for (int i = 0; i < 10; ++i) at = messages.indexOf(QLatin1Char('\n'), at + 1);
    messages.truncate(at);
    messages += QStringLiteral("\n... \n(List of messages truncated)");
  }

  QMessageBox box(QMessageBox::Warning, QStringLiteral("Check Panel"), messages,
                  unwritable ? QMessageBox::No : QMessageBox::No | QMessageBox::Yes);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  box.button(QMessageBox::No)->setText(QStringLiteral("Back"));
  if (!unwritable) box.button(QMessageBox::Yes)->setText(QStringLiteral("Ignore"));
  return box.exec() == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

void t_canvas::checkAbbreviations(QString& messages) {
  t_keyword* table = nullptr;
  for (t_field* f : std::as_const(m_fields)) {
    if (f->keyword()->name == QLatin1String("LIST_OF_ABBREV")) {
      table = f->keyword();
      break;
    }
  }
  if (!table) return;

  static const QRegularExpression separator(QStringLiteral("\"\\s\""));
  QStringList names;
  QStringList longAbbrevs;
  QStringList shortAbbrevs;
  for (const QString& row : std::as_const(table->input)) {
    QStringList parts = row.split(separator, Qt::KeepEmptyParts);
    if (parts.size() < 3) {
      showMessage(QStringLiteral("canvas: hlpList.count() < 3"));
      return;
    }
    for (QString& p : parts) p = p.replace(QLatin1Char('"'), QLatin1Char(' ')).trimmed();
    names.append(parts.at(0));
    longAbbrevs.append(parts.at(1));
    shortAbbrevs.append(parts.at(2));
    if (parts.at(1).size() != 4) {
      messages += QStringLiteral("Wrong 4-ch Abbreviation '%1' of Station '%2'\n")
                      .arg(parts.at(1), parts.at(0));
    }
    if (parts.at(2).size() != 2) {
      messages += QStringLiteral("Wrong 2-ch Abbreviation '%1' of Station '%2'\n")
                      .arg(parts.at(2), parts.at(0));
    }
  }
  for (qsizetype i = 0; i < names.size(); ++i) {
    for (qsizetype j = i + 1; j < names.size(); ++j) {
      if (longAbbrevs.at(i) == longAbbrevs.at(j)) {
        messages += QStringLiteral("Same Abbreviation '%1' of Stations '%2' and '%3'\n")
                        .arg(longAbbrevs.at(i), names.at(i), names.at(j));
      }
      if (shortAbbrevs.at(i) == shortAbbrevs.at(j)) {
        messages += QStringLiteral("Same Abbreviation '%1' of Stations '%2' and '%3'\n")
                        .arg(shortAbbrevs.at(i), names.at(i), names.at(j));
      }
    }
  }
}

QString t_canvas::focusKeyName() const {
  const QWidget* w = focusWidget();
  return w ? w->objectName() : QString();
}
