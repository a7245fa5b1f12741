#ifndef MENU_TESTS_ENGINE_TUNABLE_H
#define MENU_TESTS_ENGINE_TUNABLE_H

// Sets one of the engine's tunable statics (a limit, a wait) for the scope
// of a test case and puts the old value back however the case ends: a
// failed check returns early, and the later cases must see the default.

template <typename T>
class t_tunable {
 public:
  t_tunable(T& value, T changed) : m_value(value), m_kept(value) { m_value = changed; }
  ~t_tunable() { m_value = m_kept; }
  t_tunable(const t_tunable&) = delete;
  t_tunable& operator=(const t_tunable&) = delete;

 private:
  T& m_value;
  T m_kept;
};

#endif
