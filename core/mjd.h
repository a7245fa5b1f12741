#ifndef MENU_CORE_MJD_H
#define MENU_CORE_MJD_H

// A date held as a Modified Julian Date with the time of day as a fraction,
// converted to and from calendar date, GPS week and day of year. No checks:
// out-of-range months and days simply count on.

class t_mjd {
 public:
  t_mjd() = default;
  explicit t_mjd(double mjd) : m_mjd(mjd) {}

  void setMjd(double mjd) { m_mjd = mjd; }
  double mjd() const { return m_mjd; }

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
