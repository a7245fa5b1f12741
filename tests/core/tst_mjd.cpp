// Date conversions: the known dates, the day-of-year and GPS-week corner
// cases, the counting-on of out-of-range months and days, and every day of
// the years 1 to 9999 checked against Qt's own calendar through all three
// forms, with and without a fraction of the day.

#include <QDate>
#include <QtTest>
#include <cmath>
#include <limits>

#include "core/mjd.h"

namespace {

// Qt's calendar as an independent reference: MJD 0 is 17 November 1858.
constexpr qint64 kMjdToJulianDay = 2400001;

}  // namespace

// Checks t_mjd against fixed dates and against QDate's Julian day numbers. The conversions are run
// in both directions: setYmd, setYearDoy, setGpsWeek and setMjd must agree with ymd, yearDoy and
// gpsWeek.
class tst_mjd : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void knownDates_data();
  void knownDates();
  void fractionOfTheDay();
  void firstAndLastDayOfYear_data();
  void firstAndLastDayOfYear();
  void gpsWeekKeepsTheFraction_data();
  void gpsWeekKeepsTheFraction();
  void outOfRangeValuesCountOn_data();
  void outOfRangeValuesCountOn();
  void datesBeforeTheReferencePoints_data();
  void datesBeforeTheReferencePoints();
  void everyDayOfTheYears1To9999();
  void dayNumbersBeyondTheIntRangeAreNoDates_data();
  void dayNumbersBeyondTheIntRangeAreNoDates();
};

void tst_mjd::knownDates_data() {
  QTest::addColumn<int>("year");
  QTest::addColumn<int>("month");
  QTest::addColumn<int>("day");
  QTest::addColumn<double>("mjd");
  // The GPS epoch, MJD 44244, is also the base that gpsWeek counts whole weeks from in the later
  // tests.
  QTest::newRow("GPS epoch") << 1980 << 1 << 6 << 44244.0;
  QTest::newRow("2000-01-01") << 2000 << 1 << 1 << 51544.0;
  QTest::newRow("2012-12-17") << 2012 << 12 << 17 << 56278.0;
  // This is the day after the leap day of a leap century year: 51604 − 51544 = 60 = 31 days of
  // January + 29 of February.
  QTest::newRow("2000-03-01") << 2000 << 3 << 1 << 51604.0;
  // 2100 is no leap year, so 28 February is the last day of that month.
  QTest::newRow("2100-02-28") << 2100 << 2 << 28 << 88127.0;
  QTest::newRow("MJD origin") << 1858 << 11 << 17 << 0.0;
}

void tst_mjd::knownDates() {
  QFETCH(int, year);
  QFETCH(int, month);
  QFETCH(int, day);
  QFETCH(double, mjd);
  t_mjd t;
  t.setYmd(year, month, day);
  // Forward and back: setYmd must give the table's day number, and t_mjd built from that number
  // must return the same date with no fraction.
  QCOMPARE(t.mjd(), mjd);

  int y = 0, m = 0;
  double d = 0;
  t_mjd(mjd).ymd(y, m, d);
  QCOMPARE(y, year);
  QCOMPARE(m, month);
  QCOMPARE(d, double(day));
}

void tst_mjd::fractionOfTheDay() {
  t_mjd t;
  // 51543.5 is half a day before 2000-01-01 (MJD 51544), so the date is noon of 31 December 1999,
  // which gives day 31.5.
  t.setMjd(51543.5);
  int y = 0, m = 0;
  double d = 0;
  t.ymd(y, m, d);
  QCOMPARE(y, 1999);
  QCOMPARE(m, 12);
  QCOMPARE(d, 31.5);

  // setYmd takes a fractional day: 6.25 is a quarter into the GPS epoch day. That gives MJD
  // 44244.25, week 0 and day of week 0.25.
  t.setYmd(1980, 1, 6.25);
  QCOMPARE(t.mjd(), 44244.25);
  int week = -1;
  double dow = -1;
  t.gpsWeek(week, dow);
  QCOMPARE(week, 0);
  QCOMPARE(dow, 0.25);

  double doy = 0;
  // 51544.75 is three quarters into 1 January 2000, so the day of year is 1.75.
  t.setMjd(51544.75);
  t.yearDoy(y, doy);
  QCOMPARE(y, 2000);
  QCOMPARE(doy, 1.75);
}

void tst_mjd::firstAndLastDayOfYear_data() {
  QTest::addColumn<int>("year");
  QTest::addColumn<int>("lastDoy");
  // 1900 is divisible by 100 but not by 400, so it has no 29 February.
  QTest::newRow("1900, no leap year") << 1900 << 365;
  QTest::newRow("1999") << 1999 << 365;
  QTest::newRow("2000, leap century") << 2000 << 366;
  QTest::newRow("2004") << 2004 << 366;
  QTest::newRow("2100, no leap year") << 2100 << 365;
}

void tst_mjd::firstAndLastDayOfYear() {
  QFETCH(int, year);
  QFETCH(int, lastDoy);
  int y = 0;
  double doy = 0;
  t_mjd t;
  t.setYmd(year, 1, 1);
  t.yearDoy(y, doy);
  QCOMPARE(y, year);
  QCOMPARE(doy, 1.0);

  t.setYmd(year, 12, 31);
  t.yearDoy(y, doy);
  QCOMPARE(y, year);
  QCOMPARE(doy, double(lastDoy));

  // Day 0 of January is the last day of the year before.
  t.setYmd(year, 1, 0.0);
  // Day 0 of January must count back one day. For 2000, both sides come to MJD 51543.
  t_mjd before;
  before.setYmd(year - 1, 12, 31);
  QCOMPARE(t.mjd(), before.mjd());
}

void tst_mjd::gpsWeekKeepsTheFraction_data() {
  QTest::addColumn<int>("week");
  QTest::addColumn<double>("dow");
  QTest::newRow("week 1000, 6.75") << 1000 << 6.75;
  QTest::newRow("week 0, day 0") << 0 << 0.0;
  QTest::newRow("week 2238, 3.5") << 2238 << 3.5;
  // Week −1, day 6 is MJD 44244 − 7 + 6 = 44243, the day before the epoch. gpsWeek has to give
  // week −1 back here, not week 0.
  QTest::newRow("before the epoch") << -1 << 6.0;
}

void tst_mjd::gpsWeekKeepsTheFraction() {
  QFETCH(int, week);
  QFETCH(double, dow);
  t_mjd t;
  t.setGpsWeek(week, dow);
  // Each week adds 7 days to the epoch. For example, week 1000 and day 6.75 give 44244 + 7000 +
  // 6.75 = 51250.75.
  QCOMPARE(t.mjd(), 44244.0 + 7 * week + dow);
  int w = 0;
  double d = -1;
  t.gpsWeek(w, d);
  QCOMPARE(w, week);
  QCOMPARE(d, dow);
}

void tst_mjd::outOfRangeValuesCountOn_data() {
  QTest::addColumn<int>("year");
  QTest::addColumn<int>("month");
  QTest::addColumn<double>("day");
  QTest::addColumn<int>("sameYear");
  QTest::addColumn<int>("sameMonth");
  QTest::addColumn<double>("sameDay");
  QTest::newRow("32 January") << 2001 << 1 << 32.0 << 2001 << 2 << 1.0;
  // 2001 is no leap year, so 30 February is two days past 28 February, which is 2 March.
  QTest::newRow("30 February") << 2001 << 2 << 30.0 << 2001 << 3 << 2.0;
  // Month 13 rolls into January of the next year, and month 14 into February.
  QTest::newRow("month 13") << 2000 << 13 << 1.0 << 2001 << 1 << 1.0;
  QTest::newRow("month 14") << 2000 << 14 << 10.0 << 2001 << 2 << 10.0;
  // 2001 has 365 days, so day 366 of January 2001 is 1 January 2002.
  QTest::newRow("day 366 of January") << 2001 << 1 << 366.0 << 2002 << 1 << 1.0;
}

void tst_mjd::outOfRangeValuesCountOn() {
  QFETCH(int, year);
  QFETCH(int, month);
  QFETCH(double, day);
  QFETCH(int, sameYear);
  QFETCH(int, sameMonth);
  QFETCH(double, sameDay);
  t_mjd a, b;
  a.setYmd(year, month, day);
  b.setYmd(sameYear, sameMonth, sameDay);
  QCOMPARE(a.mjd(), b.mjd());
}

// Where the century count or the day count turns negative, a count that
// rounds toward zero lands one day off.
void tst_mjd::datesBeforeTheReferencePoints_data() {
  QTest::addColumn<QDate>("date");
  QTest::addColumn<double>("fraction");
  // 300 is a century year without a leap day, so 1 March 300 directly follows 28 February.
  QTest::newRow("300-03-01, after a century year without leap day") << QDate(300, 3, 1) << 0.0;
  QTest::newRow("1500-03-01") << QDate(1500, 3, 1) << 0.0;
  QTest::newRow("last day of October 1858, at noon") << QDate(1858, 10, 31) << 0.5;
  QTest::newRow("the day before MJD 0, late") << QDate(1858, 11, 16) << 0.75;
  // Year 1 lies far before MJD 0, where the day count is large and negative.
  QTest::newRow("first day of year 1, at noon") << QDate(1, 1, 1) << 0.5;
  QTest::newRow("last day of year 1") << QDate(1, 12, 31) << 0.25;
}

void tst_mjd::datesBeforeTheReferencePoints() {
  QFETCH(QDate, date);
  QFETCH(double, fraction);
  // QDate counts Julian days. Subtracting kMjdToJulianDay turns them into MJD, so 17 November 1858
  // (Julian day 2400001) becomes MJD 0.
  const double mjd = double(date.toJulianDay() - kMjdToJulianDay);
  t_mjd t;
  t.setYmd(date.year(), date.month(), date.day() + fraction);
  QCOMPARE(t.mjd(), mjd + fraction);
  int y = 0, m = 0;
  double d = 0;
  t.ymd(y, m, d);
  // Year, month and day are compared as one list, so a failure prints all three together.
  QCOMPARE(QList<double>({double(y), double(m), d}),
           QList<double>({double(date.year()), double(date.month()), date.day() + fraction}));
  double doy = 0;
  t.yearDoy(y, doy);
  QCOMPARE(y, date.year());
  QCOMPARE(doy, date.dayOfYear() + fraction);
}

void tst_mjd::everyDayOfTheYears1To9999() {
  const QDate first(1, 1, 1);
  const QDate last(9999, 12, 31);
  // Steps one day at a time through the whole range. Each check carries the ISO date as its
  // failure message.
  for (QDate date = first; date <= last; date = date.addDays(1)) {
    const double mjd = double(date.toJulianDay() - kMjdToJulianDay);
    const QByteArray where = date.toString(Qt::ISODate).toLatin1();

    t_mjd t;
    t.setYmd(date.year(), date.month(), date.day());
    // Exact equality: a whole-day MJD must come out with no rounding error.
    QVERIFY2(t.mjd() == mjd, where.constData());

    int y = 0, m = 0;
    double d = 0;
    // Back to the calendar at the day's start and with a quarter and three
    // quarters of the day riding along.
    for (double fraction : {0.0, 0.25, 0.75}) {
      t.setMjd(mjd + fraction);
      t.ymd(y, m, d);
      QVERIFY2(y == date.year() && m == date.month() && d == date.day() + fraction,
               where.constData());
      double doy = 0;
      t.yearDoy(y, doy);
      QVERIFY2(y == date.year() && doy == date.dayOfYear() + fraction, where.constData());
    }
    t_mjd fromDoy;
    // setYearDoy with QDate's day of year must land on the same MJD as setYmd.
    fromDoy.setYearDoy(date.year(), date.dayOfYear());
    QVERIFY2(fromDoy.mjd() == mjd, where.constData());

    // GPS day 0 is a Sunday; Qt counts Sunday as 7.
    t.setMjd(mjd + 0.25);
    int week = 0;
    double dow = 0;
    t.gpsWeek(week, dow);
    // The whole part of dow must be the weekday counted from Sunday as 0, which is Qt's 7 taken
    // mod 7. The quarter day must survive unchanged.
    QVERIFY2(std::floor(dow) == date.dayOfWeek() % 7 && dow - std::floor(dow) == 0.25,
             where.constData());
    // Weeks are floored, so days before 1980-01-06 get negative week numbers. For example, MJD
    // 44243 gives week −1.
    QVERIFY2(week == int(std::floor((mjd - 44244) / 7)), where.constData());
    t_mjd fromWeek;
    fromWeek.setGpsWeek(week, dow);
    // Feeding the week and fractional day back must reproduce the MJD, fraction included.
    QVERIFY2(fromWeek.mjd() == mjd + 0.25, where.constData());
  }
}

// The conversions give integers: a value whose day number is no int is no
// date, and converts to zeros instead of overflowing them.
void tst_mjd::dayNumbersBeyondTheIntRangeAreNoDates_data() {
  QTest::addColumn<double>("mjd");
  QTest::addColumn<bool>("valid");
  // The int limits are held as doubles. Both are exactly representable, so max + 0.5 and min − 1
  // below are exact values, not rounded ones.
  const double max = std::numeric_limits<int>::max();
  const double min = std::numeric_limits<int>::min();
  QTest::newRow("today") << 60310.25 << true;
  QTest::newRow("before MJD 0") << -1.5 << true;
  QTest::newRow("last day in range") << max + 0.5 << true;
  QTest::newRow("first day in range") << min - 0.5 << true;
  QTest::newRow("one beyond") << max + 1 << false;
  QTest::newRow("one before") << min - 1 << false;
  QTest::newRow("far out") << 1e300 << false;
  // Infinity and NaN have no day number at all and must be treated like out-of-range values.
  QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << false;
  QTest::newRow("no number") << std::numeric_limits<double>::quiet_NaN() << false;
}

void tst_mjd::dayNumbersBeyondTheIntRangeAreNoDates() {
  QFETCH(double, mjd);
  QFETCH(bool, valid);
  const t_mjd t(mjd);
  QCOMPARE(t.isValid(), valid);
  int y = -1, m = -1, w = -1;
  double d = -1, doy = -1, dow = -1;
  t.ymd(y, m, d);
  t.gpsWeek(w, dow);
  int y2 = -1;
  t.yearDoy(y2, doy);
  if (valid) {
    // In range, a real conversion: the year about where the day count puts
    // it (the formulas are exact only near the present), the week exact.
    QVERIFY2(std::abs(y - (1858.88 + mjd / 365.2425)) < 200, qPrintable(QString::number(y)));
    QCOMPARE(y2, y);
    QCOMPARE(w, int(std::floor((mjd - 44244) / 7)));
    // dow is what remains after the whole weeks. For 60310.25: 60310.25 − 44244 = 16066.25,
    // floor(16066.25 / 7) = 2295, and dow = 16066.25 − 16065 = 1.25.
    QCOMPARE(dow, (mjd - 44244) - 7.0 * w);
  } else {
    // Every output must be zero, so none of them may keep the −1 it was set to before the calls.
    QCOMPARE(QList<double>({double(y), double(m), d, double(w), dow, double(y2), doy}),
             QList<double>(7, 0.0));
  }
}

// No application object is created, because t_mjd and QDate need no event loop.
QTEST_APPLESS_MAIN(tst_mjd)
#include "tst_mjd.moc"
