#ifndef MENU_TESTS_TIMESCALE_H
#define MENU_TESTS_TIMESCALE_H

// Time budgets of the tests. A test waits for a condition wherever it can;
// where it must give up after a while (a hung child, a reply that never
// comes), the wait is generous and grows with the build and the machine:
// three times under the sanitizers, and times MENU_TEST_TIME_FACTOR (a
// number >= 1, default 1) that CI raises on a slow or loaded machine. The
// limits under test themselves stay short; only the waits around them scale.

#include <QtGlobal>

namespace testtime {

inline double factor() {
  double f = 1.0;
#if defined(__SANITIZE_ADDRESS__)
  f *= 3.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  f *= 3.0;
#endif
#endif
  bool ok = false;
  const double env = qEnvironmentVariable("MENU_TEST_TIME_FACTOR").toDouble(&ok);
  if (ok && env >= 1.0) f *= env;
  return f;
}

// A budget of `ms` milliseconds on a quiet machine and a plain build.
inline int ms(int quietMs) { return int(quietMs * factor()); }

}  // namespace testtime

#endif
