// The date and session dialog: the four forms of one date, the active
// input, the day steps, what "Set" writes into the configuration, dates that
// cannot be, and the session table field over a menu reload and a cancel.

#include <QDate>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "core/gui/widgethooks.h"
#include "core/mjd.h"
#include "panels/datedial.h"
#include "panels/selwin.h"
#include "panelutil.h"

using namespace panelutil;

namespace {

// Drives the date dialog through its public widgets the way a user would: select buttons, typing
// into the inputs, and pressing Compute, the steps, Set, OK and Cancel. After each action it
// compares all four shown forms, the globals in g_initmenu and the MENU.INP written into a
// temporary directory. Each test first reloads that menu in init, so the configured date starts at
// MJD 60310 and, unless a test loads another menu, a SESSION_TABLE keyword is present. Message
// boxes are not shown but caught by a t_modalDriver made fresh for every test, and its recorded
// boxes tell whether a date was refused. The helpers here read the forms back, type into one form,
// and pull a keyword's quoted value out of the written menu file.
QString shown(const t_datedial& d, int form) { return d.input(form)->text(); }

// Returns the forms in the order of the form constants, Ymd, Mjd, Gps, Doy, so expected lists and
// indexes by form line up.
QStringList allForms(const t_datedial& d) {
  return {shown(d, t_datedial::Ymd), shown(d, t_datedial::Mjd), shown(d, t_datedial::Gps),
          shown(d, t_datedial::Doy)};
}

// Picks a form with its button and types into it, as a user does.
void typeInto(t_datedial& d, int form, const QString& text) {
  // Clicking the select button first makes this form the active, enabled input; clearing then
  // drops its old text so only the typed text is left, and typing by keys edits it as a user
  // would.
  d.selectButton(form)->click();
  d.input(form)->clear();
  QTest::keyClicks(d.input(form), text);
}

QByteArray menuValue(const QString& path, const char* key) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  // Matches a line such as JOB_ID 1  "QZ": the prefix ends at the opening quote, and chopped(1)
  // drops the closing one, giving QZ. A missing file or key gives an empty array.
  const QByteArray prefix = QByteArray(key) + " 1  \"";
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(prefix)) return line.mid(prefix.size()).chopped(1);
  }
  return QByteArray();
}

}  // namespace

// Each slot builds its own dialog: mostly with false, which startsAtTheConfiguredDate shows to be
// hidden, and with true where a test waits for the window to be exposed.
class tst_datedial : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void initTestCase();
  void init();
  // Dropping the driver after every test and making a new one in init keeps boxes caught in one
  // test out of the next one's counts.
  void cleanup() { m_driver.reset(); }

  void startsAtTheConfiguredDate();
  void layoutAndLimits();
  void conversion_data();
  void conversion();
  void steps_data();
  void steps();
  void chosenFormIsTheOnlyInput();
  void firstTypedFormWins();
  void todayIsNoonOfToday();
  void setWritesTheConfiguration();
  void impossibleDates_data();
  void impossibleDates();
  void impossibleDateIsNotApplied();
  void failedTextGoesWhenAnotherFormIsChosen();
  void failedTextStaysForItsOwnForm();
  void oldDatesShowAsTheCalendarHasThem_data();
  void oldDatesShowAsTheCalendarHasThem();
  void stepsStayInsideTheYears_data();
  void stepsStayInsideTheYears();
  void everyShownFormIsAcceptedTypedBack_data();
  void everyShownFormIsAcceptedTypedBack();
  void sessionTableShowsItsName_data();
  void sessionTableShowsItsName();
  void cancelOnlyAnnounces();
  void closingAnnouncesAndDeletes();
  void withoutSessionTableKeyword();
  void sessionTableSurvivesAMenuReload();
  void sessionTableBrowseNotAppliedChangesNothing();
  void plusAndMinusApply();

 private:
  // Writes MENU.INP with extra appended to the shared menu text, reads it back, and copies the
  // date, session character and job id into the globals the dialog reads.
  void loadMenu(const QByteArray& extra);

  // Holds MENU.INP for the whole run; it must be valid before any test, which initTestCase checks.
  QTemporaryDir m_dir;
  // Catches the boxes and modal dialogs the dialog opens: boxes lists them, then() queues a
  // handler for the next one, and pending() counts handlers not yet used.
  std::unique_ptr<t_modalDriver> m_driver;
};

void tst_datedial::initTestCase() { QVERIFY(m_dir.isValid()); }

void tst_datedial::loadMenu(const QByteArray& extra) {
  writeFile(m_dir.path() + "/MENU.INP", menuText(m_dir.path()) + extra);
  // The menu is read in batch mode and the window mode is set again right after; the read must
  // return 0.
  g_initmenu.batchMode = t_initmenu::kBatch;
  QCOMPARE(g_initmenu.init(m_dir.path() + "/MENU.INP"), 0);
  g_initmenu.batchMode = t_initmenu::kWindows;
  // These three fields start each test from the menu's values, MJD 60310 as
  // startsAtTheConfiguredDate shows, undoing whatever a previous test's Set wrote.
  g_initmenu.modJulDate = g_initmenu.keyValue("MODJULDATE").toDouble();
  g_initmenu.sessionChar = g_initmenu.keyValue("SESSION_CHAR");
  g_initmenu.jobId = g_initmenu.keyValue("JOB_ID");
}

void tst_datedial::init() {
  // Every test starts with a SESSION_TABLE keyword; tests that need another menu load it again.
  loadMenu("\nSESSION_TABLE 1  \"SESSIONS.SES\"\n");
  m_driver = std::make_unique<t_modalDriver>();
}

void tst_datedial::startsAtTheConfiguredDate() {
  // MJD 60310 is 2024 January 1.
  t_datedial d(false);
  // The GPS form is week and day of week counted from MJD 44244: 60310 - 44244 = 16066 = 2295 * 7
  // + 1, so it shows 2295 1.
  QCOMPARE(allForms(d), (QStringList{"2024 1 1", "60310", "2295 1", "2024 1"}));
  QCOMPARE(d.objectName(), QStringLiteral("MJD"));
  QCOMPARE(d.windowTitle(), QStringLiteral("Date Selection Dialog"));
  QVERIFY(!d.isModal());
  QVERIFY(d.testAttribute(Qt::WA_DeleteOnClose));
  QVERIFY(!d.isVisible());
  // Until a form is chosen with its select button, no input takes text and Compute is off.
  for (int f = 0; f < t_datedial::Forms; ++f) QVERIFY(!d.input(f)->isEnabled());
  QVERIFY(!d.computeButton()->isEnabled());
}

void tst_datedial::layoutAndLimits() {
  g_initmenu.sessionChar = QStringLiteral(" AB ");
  g_initmenu.jobId = QStringLiteral("XYZ");
  t_datedial d(false);
  // The test expects the session character to be the last of " AB " once trimmed, and the job id
  // the last two of XYZ, matching the field lengths 1 and 2.
  QCOMPARE(d.sessionCharInput()->text(), QStringLiteral("B"));
  QCOMPARE(d.sessionCharInput()->maxLength(), 1);
  QCOMPARE(d.jobIdInput()->text(), QStringLiteral("YZ"));
  QCOMPARE(d.jobIdInput()->maxLength(), 2);
  QCOMPARE(d.font(), g_initmenu.fontLarge());
  QStringList texts;
  for (QPushButton* b : {d.plusButton(), d.minusButton(), d.todayButton(), d.computeButton(),
                         d.helpButton(), d.setButton(), d.cancelButton(), d.okButton()})
    texts.append(b->text());
  QCOMPARE(texts, (QStringList{"+1", "-1", "Today", "Compute", "Help", "Set", "Cancel", "OK"}));
}

void tst_datedial::conversion_data() {
  QTest::addColumn<int>("form");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("forms");
  const QStringList dec17{"2012 12 17", "56278", "1719 1", "2012 352"};
  QTest::newRow("calendar date") << int(t_datedial::Ymd) << "2012 12 17" << dec17;
  QTest::newRow("MJD") << int(t_datedial::Mjd) << "56278" << dec17;
  QTest::newRow("GPS week") << int(t_datedial::Gps) << "1719 1" << dec17;
  QTest::newRow("day of year") << int(t_datedial::Doy) << "2012 352" << dec17;
  // 56278.75 is three quarters into 2012 12 17, so every form still names that day.
  QTest::newRow("fraction of a day is kept, shown truncated")
      << int(t_datedial::Mjd) << "56278.75" << dec17;
  QTest::newRow("runs of blanks") << int(t_datedial::Ymd) << "  2012   12 17 " << dec17;
  QTest::newRow("leap day") << int(t_datedial::Ymd) << "2012 2 29"
                            << QStringList{"2012 2 29", "55986", "1677 3", "2012 60"};
  QTest::newRow("last day of a leap year")
      << int(t_datedial::Doy) << "2012 366" << QStringList{"2012 12 31", "56292", "1721 1", "2012 366"};
  // Week 0 day 0 is MJD 44244, the origin the GPS form counts from.
  QTest::newRow("GPS week zero") << int(t_datedial::Gps) << "0 0"
                                 << QStringList{"1980 1 6", "44244", "0 0", "1980 6"};
}

void tst_datedial::conversion() {
  QFETCH(int, form);
  QFETCH(QString, typed);
  QFETCH(QStringList, forms);
  t_datedial d(false);
  typeInto(d, form, typed);
  d.computeButton()->click();
  QCOMPARE(allForms(d), forms);
  // A valid date must open no box; if one does, the texts of all caught boxes are printed.
  QVERIFY2(m_driver->boxes.isEmpty(), qPrintable(m_driver->texts().join('|')));
}

void tst_datedial::steps_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<bool>("forward");
  QTest::addColumn<QStringList>("forms");
  // 2012 is a leap year, so 31 December is day 366 and the next day starts 2013 at day 1; MJD
  // 56292 + 1 = 56293, and GPS day 1 + 1 = 2.
  QTest::newRow("+1 across a year end")
      << "2012 12 31" << true << QStringList{"2013 1 1", "56293", "1721 2", "2013 1"};
  QTest::newRow("+1 onto a leap day")
      << "2012 2 28" << true << QStringList{"2012 2 29", "55986", "1677 3", "2012 60"};
  QTest::newRow("+1 past a leap day")
      << "2012 2 29" << true << QStringList{"2012 3 1", "55987", "1677 4", "2012 61"};
  QTest::newRow("+1 where no leap day is")
      << "2013 2 28" << true << QStringList{"2013 3 1", "56352", "1729 5", "2013 60"};
  QTest::newRow("-1 back across a year end")
      << "2013 1 1" << false << QStringList{"2012 12 31", "56292", "1721 1", "2012 366"};
  QTest::newRow("-1 back onto a leap day")
      << "2012 3 1" << false << QStringList{"2012 2 29", "55986", "1677 3", "2012 60"};
}

void tst_datedial::steps() {
  QFETCH(QString, start);
  QFETCH(bool, forward);
  QFETCH(QStringList, forms);
  t_datedial d(false);
  typeInto(d, t_datedial::Ymd, start);
  // Compute first makes the typed date the current one, and the step then works from it.
  d.computeButton()->click();
  (forward ? d.plusButton() : d.minusButton())->click();
  QCOMPARE(allForms(d), forms);
}

void tst_datedial::chosenFormIsTheOnlyInput() {
  t_datedial d(true);
  // Visibility only means something once the dialog is on screen, so this test shows it and waits.
  QVERIFY(QTest::qWaitForWindowExposed(&d));
  d.selectButton(t_datedial::Gps)->click();
  for (int f = 0; f < t_datedial::Forms; ++f) {
    QCOMPARE(d.input(f)->isVisible(), f == t_datedial::Gps);
  }
  QVERIFY(d.input(t_datedial::Gps)->isEnabled());
  QVERIFY(d.computeButton()->isEnabled());
  // After Compute all four forms show the result again, read-only and unmodified, and Compute
  // stays off until a form is chosen again.
  d.computeButton()->click();
  for (int f = 0; f < t_datedial::Forms; ++f) {
    QVERIFY(d.input(f)->isVisible());
    QVERIFY(!d.input(f)->isEnabled());
    QVERIFY(!d.input(f)->isModified());
  }
  QVERIFY(!d.computeButton()->isEnabled());
  d.close();
}

void tst_datedial::firstTypedFormWins() {
  t_datedial d(false);
  // Both inputs hold typed text when Compute is pressed, so the dialog has to choose between them;
  // 50000 is 1995 10 10.
  typeInto(d, t_datedial::Doy, "2012 352");
  typeInto(d, t_datedial::Mjd, "50000");
  d.computeButton()->click();
  // The MJD form comes before the day-of-year form.
  QCOMPARE(shown(d, t_datedial::Mjd), QStringLiteral("50000"));
  QCOMPARE(shown(d, t_datedial::Ymd), QStringLiteral("1995 10 10"));
}

void tst_datedial::todayIsNoonOfToday() {
  t_datedial d(false);
  const QDate before = QDate::currentDate();
  d.todayButton()->click();
  const QDate after = QDate::currentDate();
  // If midnight passes during the click, the dialog may have taken either day; clicking again once
  // the date has turned makes it take the later day, which is the one expected.
  const QDate day = before == after ? before : after;
  if (before != after) d.todayButton()->click();
  // Qt's Julian day number names a day at noon, so JD - 2400000.5 is noon of that day as an MJD:
  // 2024 1 1 gives 2460311 - 2400000.5 = 60310.5.
  QCOMPARE(d.mjd(), double(day.toJulianDay()) - 2400000.5);
  QCOMPARE(shown(d, t_datedial::Ymd),
           QString::asprintf("%d %d %d", day.year(), day.month(), day.day()));
  // The MJD form shows the day without its fraction: JD - 2400001, 60310 for 2024 1 1.
  QCOMPARE(shown(d, t_datedial::Mjd), QString::number(day.toJulianDay() - 2400001));
}

void tst_datedial::setWritesTheConfiguration() {
  t_datedial d(false);
  // The spy counts dateAccept, which is emitted once for each applied date.
  QSignalSpy accepted(&d, &t_datedial::dateAccept);
  typeInto(d, t_datedial::Ymd, "2012 12 17");
  // Typed, not computed: "Set" takes it all the same.
  d.sessionCharInput()->setText("C");
  d.jobIdInput()->setText("QZ");
  // Set applies the date and both fields to g_initmenu and writes them into MENU.INP, both checked
  // below; the MJD form then shows the applied day.
  d.setButton()->click();
  QCOMPARE(accepted.count(), 1);
  QCOMPARE(g_initmenu.modJulDate, 56278.0);
  QCOMPARE(g_initmenu.sessionChar, QStringLiteral("C"));
  QCOMPARE(g_initmenu.jobId, QStringLiteral("QZ"));
  const QString menu = m_dir.path() + "/MENU.INP";
  // The written MJD is compared as a number, so the text may carry a fraction or decimals.
  QCOMPARE(menuValue(menu, "MODJULDATE").toDouble(), 56278.0);
  QCOMPARE(menuValue(menu, "SESSION_CHAR"), QByteArray("C"));
  QCOMPARE(menuValue(menu, "JOB_ID"), QByteArray("QZ"));
  QCOMPARE(shown(d, t_datedial::Mjd), QStringLiteral("56278"));
}

void tst_datedial::impossibleDates_data() {
  QTest::addColumn<int>("form");
  QTest::addColumn<QString>("typed");
  QTest::newRow("month 13") << int(t_datedial::Ymd) << "2012 13 1";
  QTest::newRow("month 0") << int(t_datedial::Ymd) << "2012 0 1";
  QTest::newRow("day 0") << int(t_datedial::Ymd) << "2012 12 0";
  QTest::newRow("February 30") << int(t_datedial::Ymd) << "2012 2 30";
  QTest::newRow("February 29 of a common year") << int(t_datedial::Ymd) << "2013 2 29";
  QTest::newRow("day missing") << int(t_datedial::Ymd) << "2012 12";
  QTest::newRow("letters in the calendar date") << int(t_datedial::Ymd) << "2012 XII 17";
  // Year 0 is refused; year 1 is the first year the dialog shows, which stepsStayInsideTheYears
  // relies on.
  QTest::newRow("year 0") << int(t_datedial::Ymd) << "0 1 1";
  QTest::newRow("MJD not a number") << int(t_datedial::Mjd) << "abc";
  QTest::newRow("MJD empty") << int(t_datedial::Mjd) << "";
  QTest::newRow("MJD beyond every year") << int(t_datedial::Mjd) << "1e12";
  // Weeks before 1980 count down from week 0; this one ends before year 1.
  QTest::newRow("the week before year 1") << int(t_datedial::Gps) << "-103260 0";
  QTest::newRow("day of week 7") << int(t_datedial::Gps) << "1719 7";
  QTest::newRow("day of week missing") << int(t_datedial::Gps) << "1719";
  QTest::newRow("day of year 0") << int(t_datedial::Doy) << "2012 0";
  QTest::newRow("day 366 of a common year") << int(t_datedial::Doy) << "2013 366";
  QTest::newRow("day 367 of a leap year") << int(t_datedial::Doy) << "2012 367";
  QTest::newRow("day of year not a number") << int(t_datedial::Doy) << "2012 x";
}

void tst_datedial::impossibleDates() {
  QFETCH(int, form);
  QFETCH(QString, typed);
  t_datedial d(false);
  const double before = d.mjd();
  const QStringList formsBefore = allForms(d);
  typeInto(d, form, typed);
  d.computeButton()->click();
  // The box may be raised after the click returns, so QTRY_COMPARE runs the event loop until the
  // driver has caught exactly one.
  QTRY_COMPARE(m_driver->boxes.size(), 1);
  QCOMPARE(m_driver->boxes.first().title, QStringLiteral("Message"));
  // The message quotes the typed text trimmed, so a row's outer blanks do not matter, and text may
  // follow it.
  QVERIFY2(m_driver->boxes.first().text.startsWith("Impossible date: " + typed.trimmed()),
           qPrintable(m_driver->boxes.first().text));
  // A refused date leaves the current MJD and every other form as they were.
  QCOMPARE(d.mjd(), before);
  // The typed text stays in its input for the user to mend.
  QCOMPARE(shown(d, form), typed);
  QVERIFY(d.input(form)->isEnabled());
  for (int f = 0; f < t_datedial::Forms; ++f) {
    if (f != form) QCOMPARE(shown(d, f), formsBefore.at(f));
  }
}

void tst_datedial::impossibleDateIsNotApplied() {
  t_datedial d(false);
  QSignalSpy accepted(&d, &t_datedial::dateAccept);
  // The dialog lives on the stack yet deletes itself on close; the guard shows that OK on a
  // refused date does not close it.
  QPointer<t_datedial> guard(&d);
  typeInto(d, t_datedial::Ymd, "2012 13 17");
  d.jobIdInput()->setText("ZZ");
  d.okButton()->click();
  QTRY_COMPARE(m_driver->boxes.size(), 1);
  QCOMPARE(accepted.count(), 0);
  // OK applies nothing: MJD stays 60310, and the job id typed as ZZ is written neither to the
  // global nor to the file, which both still hold the menu's AA.
  QCOMPARE(g_initmenu.modJulDate, 60310.0);
  QCOMPARE(g_initmenu.jobId, QStringLiteral("AA"));
  QCOMPARE(menuValue(m_dir.path() + "/MENU.INP", "JOB_ID"), QByteArray("AA"));
  QVERIFY(guard);
}

// A refused text belongs to its form: turning to another form gives it up,
// and what is typed there is what counts.
void tst_datedial::failedTextGoesWhenAnotherFormIsChosen() {
  t_datedial d(false);
  QSignalSpy accepted(&d, &t_datedial::dateAccept);
  typeInto(d, t_datedial::Ymd, "2012 13 1");
  d.computeButton()->click();
  QTRY_COMPARE(m_driver->boxes.size(), 1);
  QVERIFY(m_driver->boxes.first().text.startsWith("Impossible date: 2012 13 1"));
  // Typing into the MJD form is enough; the refused calendar text is given up when that form is
  // chosen.
  typeInto(d, t_datedial::Mjd, "56000");
  d.computeButton()->click();
  // MJD 56000 is 2012 3 14: 56000 - 44244 = 11756 = 1679 * 7 + 3, and it is day 74 of a leap year
  // (31 + 29 + 14).
  QCOMPARE(allForms(d), (QStringList{"2012 3 14", "56000", "1679 3", "2012 74"}));
  d.plusButton()->click();
  QCOMPARE(shown(d, t_datedial::Ymd), QStringLiteral("2012 3 15"));
  // Neither the new Compute nor the step raised a box, so the old refused text plays no part.
  QCOMPARE(m_driver->boxes.size(), 1);
  d.okButton()->click();
  QCOMPARE(accepted.count(), 1);
  // OK applies the stepped day, 56000 + 1.
  QCOMPARE(g_initmenu.modJulDate, 56001.0);
}

void tst_datedial::failedTextStaysForItsOwnForm() {
  t_datedial d(false);
  typeInto(d, t_datedial::Ymd, "2012 13 1");
  d.computeButton()->click();
  QTRY_COMPARE(m_driver->boxes.size(), 1);
  // Chosen again to mend it: the text is still there, and mended it counts.
  d.selectButton(t_datedial::Ymd)->click();
  QCOMPARE(shown(d, t_datedial::Ymd), QStringLiteral("2012 13 1"));
  // Position 5 is just before 13 in "2012 13 1"; two deletes remove it and 12 goes in its place,
  // giving 2012 12 1.
  d.input(t_datedial::Ymd)->setCursorPosition(5);
  QTest::keyClick(d.input(t_datedial::Ymd), Qt::Key_Delete);
  QTest::keyClick(d.input(t_datedial::Ymd), Qt::Key_Delete);
  QTest::keyClicks(d.input(t_datedial::Ymd), "12");
  d.computeButton()->click();
  QCOMPARE(shown(d, t_datedial::Ymd), QStringLiteral("2012 12 1"));
  // Still only the first box, so the mended text was accepted.
  QCOMPARE(m_driver->boxes.size(), 1);
}

// Every form shows the day Qt's calendar names, also centuries back and
// before MJD 0 with a fraction of the day.
void tst_datedial::oldDatesShowAsTheCalendarHasThem_data() {
  QTest::addColumn<int>("form");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QDate>("date");
  QTest::newRow("300 3 1") << int(t_datedial::Ymd) << "300 3 1" << QDate(300, 3, 1);
  QTest::newRow("last day of a month before MJD 0, at noon")
      << int(t_datedial::Ymd) << "1858 10 31.5" << QDate(1858, 10, 31);
  QTest::newRow("the day before MJD 0 as an MJD with a fraction")
      << int(t_datedial::Mjd) << "-0.25" << QDate(1858, 11, 16);
  QTest::newRow("first day of year 1") << int(t_datedial::Doy) << "1 1" << QDate(1, 1, 1);
  QTest::newRow("last day of year 9999") << int(t_datedial::Ymd) << "9999 12 31.75"
                                         << QDate(9999, 12, 31);
}

void tst_datedial::oldDatesShowAsTheCalendarHasThem() {
  QFETCH(int, form);
  QFETCH(QString, typed);
  QFETCH(QDate, date);
  t_datedial d(false);
  typeInto(d, form, typed);
  d.computeButton()->click();
  // Qt's Julian day number minus 2400001 is the MJD at the start of that day: 1858 11 17 gives
  // 2400001 - 2400001 = 0.
  const qint64 mjd = date.toJulianDay() - 2400001;
  // Weeks round down also before MJD 44244: for 1980 1 5, MJD 44243, (44244 - 44243 + 6) / 7 = 1
  // gives week -1, and the day of week is -1 - 7 * -1 = 6.
  const qint64 week = (mjd - 44244) >= 0 ? (mjd - 44244) / 7 : -((44244 - mjd + 6) / 7);
  QCOMPARE(allForms(d),
           (QStringList{QString::asprintf("%d %d %d", date.year(), date.month(), date.day()),
                        QString::number(mjd),
                        QString::asprintf("%lld %lld", week, (mjd - 44244) - 7 * week),
                        QString::asprintf("%d %d", date.year(), date.dayOfYear())}));
  QVERIFY2(m_driver->boxes.isEmpty(), qPrintable(m_driver->texts().join('|')));
}

// The steps stop at the first and the last day the year field can show.
void tst_datedial::stepsStayInsideTheYears_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<bool>("forward");
  QTest::addColumn<bool>("apply");
  QTest::addColumn<QString>("refused");
  QTest::newRow("+1 on 9999 12 31") << "9999 12 31" << true << false << "10000 1 1";
  // One step past either end would name year 10000 or year 0, which the message quotes as refused.
  QTest::newRow("-1 on 1 1 1") << "1 1 1" << false << false << "0 12 31";
  QTest::newRow("+1 and Set on 9999 12 31") << "9999 12 31" << true << true << "10000 1 1";
  QTest::newRow("-1 and Set on 1 1 1") << "1 1 1" << false << true << "0 12 31";
}

void tst_datedial::stepsStayInsideTheYears() {
  QFETCH(QString, start);
  QFETCH(bool, forward);
  QFETCH(bool, apply);
  QFETCH(QString, refused);
  t_datedial d(false);
  QSignalSpy accepted(&d, &t_datedial::dateAccept);
  typeInto(d, t_datedial::Ymd, start);
  d.computeButton()->click();
  const double mjd = d.mjd();
  // plusAndSet and minusAndSet step and apply in one call; the plain buttons only step.
  if (apply)
    forward ? d.plusAndSet() : d.minusAndSet();
  else
    (forward ? d.plusButton() : d.minusButton())->click();
  QTRY_COMPARE(m_driver->boxes.size(), 1);
  QCOMPARE(m_driver->boxes.first().text,
           "Impossible date: " + refused + "\n(the year is out of range)");
  // The refused step leaves the date, its calendar text, the signal count and the applied MJD
  // untouched, whichever of the two ways was used.
  QCOMPARE(d.mjd(), mjd);
  QCOMPARE(shown(d, t_datedial::Ymd), start);
  QCOMPARE(accepted.count(), 0);
  QCOMPARE(g_initmenu.modJulDate, 60310.0);
  // The other way is open.
  (forward ? d.minusButton() : d.plusButton())->click();
  // Stepping away from the edge moves by one whole day and raises no new box.
  QCOMPARE(d.mjd(), mjd + (forward ? -1.0 : 1.0));
  QCOMPARE(m_driver->boxes.size(), 1);
}

// What any form shows of a date, typed back into that form, is the same
// date: also before GPS week 0, where the week is negative.
void tst_datedial::everyShownFormIsAcceptedTypedBack_data() {
  QTest::addColumn<QDate>("date");
  QTest::addColumn<QString>("gps");
  // The GPS text for each date follows the week rule of oldDatesShowAsTheCalendarHasThem: 1 1 1
  // falls on day 1 of week -103260.
  QTest::newRow("first day of year 1") << QDate(1, 1, 1) << "-103260 1";
  QTest::newRow("the day before MJD 0") << QDate(1858, 11, 16) << "-6321 2";
  QTest::newRow("last day before GPS week 0's year") << QDate(1979, 12, 31) << "-1 1";
  QTest::newRow("last day before GPS week 0") << QDate(1980, 1, 5) << "-1 6";
  QTest::newRow("GPS week 0, day 0") << QDate(1980, 1, 6) << "0 0";
  QTest::newRow("last day of year 9999") << QDate(9999, 12, 31) << "418462 5";
}

void tst_datedial::everyShownFormIsAcceptedTypedBack() {
  QFETCH(QDate, date);
  QFETCH(QString, gps);
  t_datedial d(false);
  typeInto(d, t_datedial::Ymd, QString::asprintf("%d %d %d", date.year(), date.month(), date.day()));
  d.computeButton()->click();
  const QStringList forms = allForms(d);
  QCOMPARE(forms.at(t_datedial::Gps), gps);
  QCOMPARE(forms.at(t_datedial::Mjd), QString::number(date.toJulianDay() - 2400001));
  // Each form's text, typed back into its own input and computed, must give the same four texts
  // and no box; for a negative week this checks that the GPS form reads its own output.
  for (int f = 0; f < t_datedial::Forms; ++f) {
    typeInto(d, f, forms.at(f));
    d.computeButton()->click();
    QVERIFY2(m_driver->boxes.isEmpty(), qPrintable(forms.at(f) + ": " + m_driver->texts().join('|')));
    QCOMPARE(allForms(d), forms);
  }
  // And applied, the day is the one shown.
  typeInto(d, t_datedial::Gps, gps);
  d.setButton()->click();
  // floor compares only the day, leaving aside whatever fraction of it the applied MJD carries.
  QCOMPARE(std::floor(g_initmenu.modJulDate), double(date.toJulianDay() - 2400001));
}

// The session table's name shows whole where it fits the dialog, and its
// end, where the file name stands, where it does not.
void tst_datedial::sessionTableShowsItsName_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("visible");
  QTest::newRow("a file name") << "SESSIONS.SES" << "SESSIONS.SES";
  QTest::newRow("the example's path") << "${MENU_SCRATCH}/CAMPAIGN/DEMO/STA/SESSIONS.SES"
                                      << "${MENU_SCRATCH}/CAMPAIGN/DEMO/STA/SESSIONS.SES";
  QTest::newRow("a path too long for any dialog")
      << QString(100, 'D') + "/SESSIONS.SES" << "/SESSIONS.SES";
}

void tst_datedial::sessionTableShowsItsName() {
  QFETCH(QString, name);
  QFETCH(QString, visible);
  // Reloads the menu so the keyword holds this row's name before the dialog is built.
  loadMenu("\nSESSION_TABLE 1  \"" + name.toLatin1() + "\"\n");
  t_datedial d(true);
  QVERIFY(QTest::qWaitForWindowExposed(&d));
  t_selwin* field = d.sessionTableField();
  QVERIFY(field);
  // The field holds the full name even when only its end is shown.
  QCOMPARE(field->text(), name);
  // The distance the cursor travels from the end of the text back to the
  // start of the visible part is the width of what is shown.
  field->setCursorPosition(int(name.size()));
  // Rendering the field makes it lay out its scroll for the new cursor before the cursor rectangle
  // is read.
  field->grab();
  const int end = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  field->setCursorPosition(int(name.size() - visible.size()));
  field->grab();
  const int start = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  const QFontMetrics fm(field->font());
  // One pixel is allowed for rounding of the cursor and text positions.
  QVERIFY2(end - start >= fm.horizontalAdvance(visible) - 1,
           qPrintable(QString::asprintf("%d px shown of %d", end - start, fm.horizontalAdvance(visible))));
  // Its browse button stands right after it, and the select buttons stay
  // beside their dates.
  QVERIFY(field->browseButton()->geometry().left() >= field->geometry().right());
  // The gap to the browse button must be narrower than one W in the field's font.
  QVERIFY(field->browseButton()->geometry().left() - field->geometry().right() < fm.horizontalAdvance('W'));
  for (int f = 0; f < t_datedial::Forms; ++f)
    QVERIFY2(d.selectButton(f)->geometry().left() - d.input(f)->geometry().right() <
            fm.horizontalAdvance('W'), qPrintable(QString::asprintf("%d %d %d %d", d.input(f)->geometry().left(), d.input(f)->geometry().right(), d.selectButton(f)->geometry().left(), d.selectButton(f)->geometry().right())));
  d.close();
}

void tst_datedial::cancelOnlyAnnounces() {
  // Made on the heap because closing may delete it; the guard tells whether that happened.
  auto* d = new t_datedial(true);
  QPointer<t_datedial> guard(d);
  QSignalSpy closed(d, &t_datedial::dateClosed);
  QSignalSpy accepted(d, &t_datedial::dateAccept);
  typeInto(*d, t_datedial::Ymd, "2012 12 17");
  d->cancelButton()->click();
  // Cancel emits dateClosed but neither applies, hides nor deletes the dialog, so the test deletes
  // it itself.
  QCOMPARE(closed.count(), 1);
  QCOMPARE(accepted.count(), 0);
  QCoreApplication::processEvents();
  QVERIFY(guard);
  QVERIFY(d->isVisible());
  QCOMPARE(g_initmenu.modJulDate, 60310.0);
  delete d;
}

void tst_datedial::closingAnnouncesAndDeletes() {
  auto* d = new t_datedial(true);
  QPointer<t_datedial> guard(d);
  QSignalSpy closed(d, &t_datedial::dateClosed);
  // OK emits dateClosed and closes the dialog, which deletes itself on close; QTRY_VERIFY runs the
  // event loop until the guard turns null.
  d->okButton()->click();
  QCOMPARE(closed.count(), 1);
  QTRY_VERIFY(!guard);
}

void tst_datedial::withoutSessionTableKeyword() {
  // With no extra text the menu has no SESSION_TABLE keyword; the dialog then has no field, and
  // Set still works, keeping MJD 60310.
  loadMenu(QByteArray());
  t_datedial d(false);
  QVERIFY(!d.sessionTableField());
  d.setButton()->click();
  QCOMPARE(g_initmenu.modJulDate, 60310.0);
}

void tst_datedial::sessionTableSurvivesAMenuReload() {
  // The widget line asks for a plain line edit for this keyword.
  loadMenu("\nSESSION_TABLE 1  \"OLD.SES\"\n  ## widget = lineedit\n");
  t_datedial d(false);
  QVERIFY(d.sessionTableField());
  QCOMPARE(d.sessionTableField()->text(), QStringLiteral("OLD.SES"));
  // The menu's keywords are made anew while the dialog is open.
  QCOMPARE(g_initmenu.readMenuFiles(), 0);
  // A browse after the reload works on no deleted keyword (the list it
  // offers is turned down).
  d.sessionTableField()->browseButton()->click();
  d.sessionTableField()->setText("NEW.SES");
  // Set writes the field's text into the keyword as it stands after the reload, which keyValue
  // then reads.
  d.setButton()->click();
  QCOMPARE(g_initmenu.keyValue("SESSION_TABLE"), QStringLiteral("NEW.SES"));
  // Saved under the PTH_INP_OUT directory, which is empty here: in place.
  QCOMPARE(menuValue(m_dir.path() + "/MENU.INP", "SESSION_TABLE"), QByteArray("NEW.SES"));
}

void tst_datedial::sessionTableBrowseNotAppliedChangesNothing() {
  loadMenu("\nSESSION_TABLE 1  \"A.SES\"\n  ## widget = selwin; pointer = LIST_SES\n"
           "\nLIST_SES 2\n  \"A.SES\"\n  \"B.SES\"\n");
  // The keyword's pointer and both of its lists are kept to show afterwards that browsing and
  // cancelling replaced or altered none of them.
  t_keyword* k = g_initmenu.findKeyword("SESSION_TABLE");
  QVERIFY(k);
  const QStringList input = k->input;
  const QStringList values = k->values;
  auto* d = new t_datedial(true);
  QSignalSpy closed(d, &t_datedial::dateClosed);
  // The handler runs on the list dialog that the browse button opens: it picks the second entry,
  // B.SES, and presses OK.
  m_driver->then([](QWidget* w) {
    auto* list = w->findChild<QListWidget*>();
    QVERIFY(list);
    list->setCurrentRow(1);
    auto* box = qobject_cast<t_seldial*>(w);
    QVERIFY(box);
    box->okButton()->click();
  });
  d->sessionTableField()->browseButton()->click();
  // No handler is left waiting, so the list dialog was opened and handled.
  QCOMPARE(m_driver->pending(), 0);
  // The pick changes only the field's text; Cancel must then leave the keyword and the file at
  // A.SES.
  QCOMPARE(d->sessionTableField()->text(), QStringLiteral("B.SES"));
  d->cancelButton()->click();
  QCOMPARE(closed.count(), 1);
  delete d;
  QCOMPARE(k, g_initmenu.findKeyword("SESSION_TABLE"));
  QCOMPARE(k->input, input);
  QCOMPARE(k->values, values);
  QCOMPARE(menuValue(m_dir.path() + "/MENU.INP", "SESSION_TABLE"), QByteArray("A.SES"));
}

void tst_datedial::plusAndMinusApply() {
  t_datedial d(false);
  QSignalSpy accepted(&d, &t_datedial::dateAccept);
  // Each call steps one day and applies it, emitting dateAccept each time: 60310 + 1, then 60311 -
  // 2 = 60309, which is 2023 12 31.
  d.plusAndSet();
  QCOMPARE(g_initmenu.modJulDate, 60311.0);
  d.minusAndSet();
  d.minusAndSet();
  QCOMPARE(g_initmenu.modJulDate, 60309.0);
  QCOMPARE(accepted.count(), 3);
  QCOMPARE(shown(d, t_datedial::Ymd), QStringLiteral("2023 12 31"));
}

// QTest runs initMain before it creates the application, so the widget hooks are in place for
// every test.
QTEST_MAIN(tst_datedial)
#include "tst_datedial.moc"
