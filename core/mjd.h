#ifndef MENU_CORE_MJD_H
#define MENU_CORE_MJD_H

// A date held as a Modified Julian Date with the time of day as a fraction,
// converted to and from calendar date, GPS week and day of year. No checks:
// out-of-range months and days simply count on. A value whose day number is
// no int (no number, or beyond the int range) is no date: it converts to
// zeros, and callers that show dates ask isValid first.

class t_mjd {
 public:
  t_mjd() = default;
  explicit t_mjd(double mjd) : m_mjd(mjd) {}

  void setMjd(double mjd) { m_mjd = mjd; }
  double mjd() const { return m_mjd; }
  // The day number is a number within the int range.
  bool isValid() const;

  void setYmd(int year, int month, double day);
  void ymd(int& year, int& month, double& day) const;

  void setGpsWeek(int week, double dayOfWeek);
  void gpsWeek(int& week, double& dayOfWeek) const;

  void setYearDoy(int year, double doy);
  void yearDoy(int& year, double& doy) const;

 private:
  double m_mjd = 0.0;
};

#endif
