#include "panels/datedial.h"

#include <QCloseEvent>
#include <QDate>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <cmath>

#include "core/initmenu.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/mjd.h"
#include "panels/selwin.h"
#include "panels/textwin.h"

namespace {

// The conversions hold for the years of the Gregorian calendar that a
// four-digit year field can show.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

bool yearInRange(int year) { return year >= kFirstYear && year <= kLastYear; }

bool readInt(const QString& text, int& out) {
  bool ok = false;
  out = text.toInt(&ok);
  return ok;
}

bool readDouble(const QString& text, double& out) {
  bool ok = false;
  out = text.toDouble(&ok);
  return ok && std::isfinite(out);
}

int daysInYear(int year) { return QDate::isLeapYear(year) ? 366 : 365; }

// Label, input, select button, and the room the session table's name may
// take beyond them.
constexpr int kColumns = 4;
// The grid's rows below the four date forms.
constexpr int kStepsRow = 4;
constexpr int kSessionCharRow = 5;
constexpr int kSessionTableRow = 6;
constexpr int kJobIdRow = 7;
constexpr int kActionsRow = 8;
// A longer session table name shows its end, where the file name stands.
constexpr int kWidestField = 60;

}  // namespace

t_datedial::t_datedial(bool show) : QDialog(nullptr) {
  // W is taken in the application's font, before the panel font is set.
  const int w = QFontMetrics(font()).horizontalAdvance(QLatin1Char('W'));
  m_date = std::make_unique<t_mjd>(g_initmenu.modJulDate);
  setObjectName(QStringLiteral("MJD"));
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Date Selection Dialog"));
  g_initmenu.initFonts();
  setFont(g_initmenu.fontLarge());

  // Built in the order of the focus chain.
  auto* grid = new QGridLayout(this);
  addDateForms(grid, w);
  addStepButtons(grid, w);
  addSessionFields(grid, w);
  addActionButtons(grid, w);

  compute();
  if (show) this->show();
}

QPushButton* t_datedial::button(const char* text, int maxWidth) {
  auto* b = new QPushButton(QString::fromLatin1(text), this);
  b->setMaximumWidth(maxWidth);
  return b;
}

void t_datedial::addDateForms(QGridLayout* grid, int w) {
  static const char* const labels[Forms] = {
      " Year Month Day (YYYY MM DD)", " Modified Julian Date", " GPS Week, Day of Week (WWWW D)",
      " Year, Day of Year (YYYY DDD)"};
  void (t_datedial::*const selects[Forms])() = {&t_datedial::setYMD, &t_datedial::setMJD,
                                                &t_datedial::setGPS, &t_datedial::setDOY};
  for (int f = 0; f < Forms; ++f) {
    m_label[f] = new QLabel(QString::fromLatin1(labels[f]), this);
    m_input[f] = new QLineEdit(this);
    m_input[f]->setFixedWidth(11 * w);
    m_select[f] = new QPushButton(this);
    m_select[f]->setMaximumWidth(5 * w);
    connect(m_select[f], &QPushButton::clicked, this, selects[f]);
    grid->addWidget(m_label[f], f, 0);
    grid->addWidget(m_input[f], f, 1);
    grid->addWidget(m_select[f], f, 2);
  }
}

void t_datedial::addStepButtons(QGridLayout* grid, int w) {
  m_plus = button("+1", 5 * w);
  m_minus = button("-1", 5 * w);
  m_today = button("Today", 7 * w);
  m_compute = button("Compute", 8 * w);
  connect(m_plus, &QPushButton::clicked, this, &t_datedial::slotPlus);
  connect(m_minus, &QPushButton::clicked, this, &t_datedial::slotMinus);
  connect(m_today, &QPushButton::clicked, this, &t_datedial::today);
  connect(m_compute, &QPushButton::clicked, this, &t_datedial::compute);
  auto* steps = new QHBoxLayout;
  for (QPushButton* b : {m_plus, m_minus, m_today, m_compute}) steps->addWidget(b);
  grid->addLayout(steps, kStepsRow, 0, 1, kColumns);
}

void t_datedial::addSessionFields(QGridLayout* grid, int w) {
  m_sessionCharLabel = new QLabel(QStringLiteral(" Session Char "), this);
  m_sessionCharLabel->setMaximumWidth(15 * w);
  m_sessionChar = new QLineEdit(this);
  m_sessionChar->setMaximumWidth(3 * w);
  m_sessionChar->setMaxLength(1);
  m_sessionChar->setText(g_initmenu.sessionChar.trimmed().right(1));
  grid->addWidget(m_sessionCharLabel, kSessionCharRow, 0);
  grid->addWidget(m_sessionChar, kSessionCharRow, 1);

  m_sessionTableLabel = new QLabel(QStringLiteral(" Session Table"), this);
  m_sessionTableLabel->setMaximumWidth(15 * w);
  grid->addWidget(m_sessionTableLabel, kSessionTableRow, 0);
  if (t_keyword* k = g_initmenu.findKeyword(QStringLiteral("SESSION_TABLE"))) {
    m_sessionTableKey = std::make_unique<t_keyword>(k->name);
    m_sessionTableKey->descriptor->setItems(k->descriptor->items());
    m_sessionTableKey->input = k->input;
    m_sessionTableKey->values = k->values;
    m_sessionTable =
        std::make_unique<t_selwin>(nullptr, grid, m_sessionTableKey.get(), kSessionTableRow, 1, 0);
    const bool blocked = m_sessionTable->blockSignals(true);
    // A keyword without a widget keeps no input: its value is what it
    // holds, and "Set" must not empty the table it names.
    m_sessionTable->setText(k->input.isEmpty() ? k->values.value(0) : k->firstInput());
    m_sessionTable->blockSignals(blocked);
  }

  m_jobIdLabel = new QLabel(QStringLiteral(" Job ID"), this);
  m_jobIdLabel->setMaximumWidth(8 * w);
  m_jobId = new QLineEdit(this);
  m_jobId->setMaximumWidth(4 * w);
  m_jobId->setMaxLength(2);
  m_jobId->setText(g_initmenu.jobId.trimmed().right(2));
  grid->addWidget(m_jobIdLabel, kJobIdRow, 0);
  grid->addWidget(m_jobId, kJobIdRow, 1);
  if (m_sessionTable) showWholeName(grid, w);
}

void t_datedial::addActionButtons(QGridLayout* grid, int w) {
  m_help = button("Help", 5 * w);
  m_set = button("Set", 5 * w);
  m_cancel = button("Cancel", 7 * w);
  m_ok = button("OK", 5 * w);
  connect(m_help, &QPushButton::clicked, this, &t_datedial::slotHlp);
  connect(m_set, &QPushButton::clicked, this, &t_datedial::slotSet);
  connect(m_cancel, &QPushButton::clicked, this, &t_datedial::dateClosed);
  connect(m_ok, &QPushButton::clicked, this, &t_datedial::slotOK);
  auto* actions = new QHBoxLayout;
  for (QPushButton* b : {m_help, m_set, m_cancel, m_ok}) actions->addWidget(b);
  grid->addLayout(actions, kActionsRow, 0, 1, kColumns);
}

t_datedial::~t_datedial() = default;

double t_datedial::mjd() const { return m_date->mjd(); }

void t_datedial::showWholeName(QGridLayout* grid, int w) {
  // Eleven characters of a path showed only its tail. The field with its
  // browse button reaches over the select buttons' column into a column of
  // its own that takes all extra width, so that the name fits without
  // pulling the select buttons away from their dates.
  QPushButton* browse = m_sessionTable->browseButton();
  grid->removeWidget(m_sessionTable.get());
  grid->removeWidget(browse);
  auto* row = new QHBoxLayout;
  row->addWidget(m_sessionTable.get());
  row->addWidget(browse);
  grid->addLayout(row, kSessionTableRow, 1, 1, kColumns - 1);
  grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0,
                kColumns - 1);
  grid->setColumnStretch(kColumns - 1, 1);
  const int text = QFontMetrics(m_sessionTable->font()).horizontalAdvance(m_sessionTable->text());
  m_sessionTable->setMaximumWidth(QWIDGETSIZE_MAX);
  m_sessionTable->setMinimumWidth(qBound(11 * w, text + 2 * w, kWidestField * w));
}

void t_datedial::choose(int form) {
  // A text that failed is mended in its own form; choosing another form
  // gives it up, so that the form the user turns to is the one computed.
  if (m_failed >= 0 && m_failed != form) {
    m_input[m_failed]->setText(shownText(m_failed));
    m_input[m_failed]->setModified(false);
  }
  m_failed = -1;
  for (QLineEdit* i : m_input) i->hide();
  m_compute->setEnabled(true);
  m_input[form]->show();
  m_input[form]->setEnabled(true);
  m_input[form]->setFocus(Qt::OtherFocusReason);
}

void t_datedial::setYMD() { choose(Ymd); }
void t_datedial::setMJD() { choose(Mjd); }
void t_datedial::setGPS() { choose(Gps); }
void t_datedial::setDOY() { choose(Doy); }

bool t_datedial::readForm(int form, t_mjd& out, QString& reason) const {
  const QStringList parts =
      m_input[form]->text().split(QRegularExpression(QStringLiteral("\\s")), Qt::SkipEmptyParts);
  const QString p1 = parts.value(0);
  const QString p2 = parts.value(1);
  const QString p3 = parts.value(2);
  switch (form) {
    case Ymd: {
      int year = 0;
      int month = 0;
      double day = 0;
      if (!readInt(p1, year) || !readInt(p2, month) || !readDouble(p3, day)) {
        reason = QStringLiteral("expected year, month and day: YYYY MM DD");
        return false;
      }
      if (!yearInRange(year)) {
        reason = QStringLiteral("the year is out of range");
        return false;
      }
      if (month < 1 || month > 12) {
        reason = QStringLiteral("the month is 1 to 12");
        return false;
      }
      const int days = QDate(year, month, 1).daysInMonth();
      if (day < 1 || day >= days + 1) {
        reason = QString::asprintf("the day is 1 to %d", days);
        return false;
      }
      out.setYmd(year, month, day);
      return true;
    }
    case Mjd: {
      double value = 0;
      if (!readDouble(m_input[form]->text().trimmed(), value)) {
        reason = QStringLiteral("expected a Modified Julian Date");
        return false;
      }
      out.setMjd(value);
      break;
    }
    case Gps: {
      int week = 0;
      double day = 0;
      if (!readInt(p1, week) || !readDouble(p2, day)) {
        reason = QStringLiteral("expected GPS week and day of week: WWWW D");
        return false;
      }
      // Weeks before 1980 are negative, as the form shows them; the year
      // check below bounds them.
      if (day < 0 || day >= 7) {
        reason = QStringLiteral("the day of week is 0 to 6");
        return false;
      }
      out.setGpsWeek(week, day);
      break;
    }
    default: {
      int year = 0;
      double doy = 0;
      if (!readInt(p1, year) || !readDouble(p2, doy)) {
        reason = QStringLiteral("expected year and day of year: YYYY DDD");
        return false;
      }
      if (!yearInRange(year)) {
        reason = QStringLiteral("the year is out of range");
        return false;
      }
      const int days = daysInYear(year);
      if (doy < 1 || doy >= days + 1) {
        reason = QString::asprintf("the day of year is 1 to %d", days);
        return false;
      }
      out.setYearDoy(year, doy);
      return true;
    }
  }
  // MJD and GPS week name any day; it must still be one the year field
  // can show.
  int year = 0;
  int month = 0;
  double day = 0;
  if (out.isValid()) out.ymd(year, month, day);
  if (!out.isValid() || !yearInRange(year)) {
    reason = QStringLiteral("the year is out of range");
    return false;
  }
  return true;
}

void t_datedial::compute() { computeTyped(); }

bool t_datedial::computeTyped() {
  for (int f = 0; f < Forms; ++f) {
    if (!m_input[f]->isModified()) continue;
    t_mjd typed;
    QString reason;
    if (!readForm(f, typed, reason)) {
      // The typed text stays for the user to mend; the date is unchanged.
      m_failed = f;
      showMessage(QStringLiteral("Impossible date: ") + m_input[f]->text().trimmed() +
                  QStringLiteral("\n(") + reason + QLatin1Char(')'));
      return false;
    }
    *m_date = typed;
    break;
  }
  showDate();
  return true;
}

QString t_datedial::shownText(int form) const {
  switch (form) {
    case Ymd: {
      int year = 0;
      int month = 0;
      double day = 0;
      m_date->ymd(year, month, day);
      return QString::asprintf("%d %d %d", year, month, int(day));
    }
    case Mjd:
      // The day's number, also before MJD 0 where the fraction counts
      // forward from a negative day.
      return QString::asprintf("%d", m_date->isValid() ? int(std::floor(m_date->mjd())) : 0);
    case Gps: {
      int week = 0;
      double dow = 0;
      m_date->gpsWeek(week, dow);
      return QString::asprintf("%d %d", week, int(dow));
    }
    default: {
      int year = 0;
      double doy = 0;
      m_date->yearDoy(year, doy);
      return QString::asprintf("%d %d", year, int(doy));
    }
  }
}

void t_datedial::showDate() {
  for (int f = 0; f < Forms; ++f) {
    m_input[f]->setText(shownText(f));
    m_input[f]->show();
    m_input[f]->setEnabled(false);
    m_input[f]->setModified(false);
  }
  m_failed = -1;
  m_compute->setEnabled(false);
}

bool t_datedial::step(double days) {
  const t_mjd next(m_date->mjd() + days);
  int year = 0;
  int month = 0;
  double day = 0;
  next.ymd(year, month, day);
  if (!next.isValid() || !yearInRange(year)) {
    showMessage(QString::asprintf("Impossible date: %d %d %d", year, month, int(day)) +
                QStringLiteral("\n(the year is out of range)"));
    return false;
  }
  *m_date = next;
  return true;
}

void t_datedial::slotPlus() {
  if (step(1.0)) compute();
}

void t_datedial::slotMinus() {
  if (step(-1.0)) compute();
}

void t_datedial::today() {
  m_date->setMjd(double(QDate::currentDate().toJulianDay()) - 2400000.5);
  compute();
}

void t_datedial::plusAndSet() {
  if (step(1.0)) slotSet();
}

void t_datedial::minusAndSet() {
  if (step(-1.0)) slotSet();
}

void t_datedial::slotSet() { apply(); }

bool t_datedial::apply() {
  if (!computeTyped()) return false;
  // Looked up anew: a menu reload since the dialog opened has replaced the
  // keyword it found then.
  t_keyword* k = g_initmenu.findKeyword(QStringLiteral("SESSION_TABLE"));
  if (k && m_sessionTable) {
    k->setInput(m_sessionTable->text());
    k->update(true, true);
    k->saveOwner();
    g_initmenu.readSessionTable();
    // The copy follows what is applied now.
    m_sessionTableKey->input = k->input;
    m_sessionTableKey->values = k->values;
  }
  g_initmenu.setModJulDate(m_date->mjd());
  g_initmenu.setSessionChar(m_sessionChar->text());
  g_initmenu.setJobId(m_jobId->text());
  Q_EMIT dateAccept();
  return true;
}

void t_datedial::slotOK() {
  if (apply()) close();
}

void t_datedial::slotHlp() {
  t_textwin::open(nullptr, false, QStringLiteral("SETDATE"), t_textwin::Help);
}

void t_datedial::closeEvent(QCloseEvent* event) {
  Q_EMIT dateClosed();
  event->accept();
}
