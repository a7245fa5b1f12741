# The menu configuration, menu variables and sessions: each test writes its
# own small menu files into a temporary directory.
menu_add_test(tst_initmenu SOURCES tst_initmenu.cpp testutil.h LIBS menu_coregui)
menu_add_test(tst_variables SOURCES tst_variables.cpp testutil.h LIBS menu_core)
menu_add_test(tst_session SOURCES tst_session.cpp testutil.h LIBS menu_core)
