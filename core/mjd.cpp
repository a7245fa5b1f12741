#include "core/mjd.h"

#include <cmath>
#include <limits>

namespace {

// The formulas count whole days and centuries below a reference point; they
// hold across it only when those counts are rounded down, not toward zero
// (the century count turns negative before 1582, the day count before MJD 0).
// For values above the reference points both roundings agree.
long floorToLong(double x) { return static_cast<long>(std::floor(x)); }
long floorDiv(long a, long b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

bool t_mjd::isValid() const {
  // Written so that a NaN fails as well.
  return m_mjd > double(std::numeric_limits<int>::min()) - 1.0 &&
         m_mjd < double(std::numeric_limits<int>::max()) + 1.0;
}

void t_mjd::setYmd(int year, int month, double day) {
  long y = year;
  long m = month;
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  const double a = std::floor(365.25 * y);
  const double b = std::floor(30.6001 * (m + 1));
  const long c = floorDiv(floorDiv(y, 100), 4) - floorDiv(y, 100) + 2;
  m_mjd = a - 679006 + b + day + c;
}

void t_mjd::ymd(int& year, int& month, double& day) const {
  if (!isValid()) {
    year = month = 0;
    day = 0;
    return;
  }
  // The fraction of the day counts forward from the day's start, before
  // MJD 0 as after it.
  const double f = m_mjd - std::floor(m_mjd);
  const double a = m_mjd + 1 - f + 2400000;
  const long c = floorToLong((a - 1867216.25) / 36524.25);
  const double b = a + 1 + c - floorDiv(c, 4) - 1720995;
  const long d = floorToLong((b - 122.1) / 365.25);
  const double e = std::floor(365.25 * d);
  const long g = floorToLong((b - e) / 30.6001);
  day = (b - e) - floorToLong(30.6001 * g) + f;
  month = static_cast<int>(g > 13 ? g - 13 : g - 1);
  year = static_cast<int>(month > 2 ? d : d + 1);
}

void t_mjd::setGpsWeek(int week, double dayOfWeek) { m_mjd = 7.0 * week + 44244 + dayOfWeek; }

void t_mjd::gpsWeek(int& week, double& dayOfWeek) const {
  if (!isValid()) {
    week = 0;
    dayOfWeek = 0;
    return;
  }
  const double x = m_mjd - 44244;
  week = static_cast<int>(std::floor(x / 7));
  dayOfWeek = x - 7.0 * week;
}

void t_mjd::setYearDoy(int year, double doy) {
  t_mjd first;
  first.setYmd(year, 1, 0.0);
  m_mjd = first.mjd() + doy;
}

void t_mjd::yearDoy(int& year, double& doy) const {
  if (!isValid()) {
    year = 0;
    doy = 0;
    return;
  }
  int month;
  double day;
  ymd(year, month, day);
  t_mjd first;
  first.setYmd(year, 1, 0.0);
  doy = m_mjd - first.mjd();
}
