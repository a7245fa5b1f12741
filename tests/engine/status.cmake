# The run's status report and statistics as whole texts, with a fixed clock.
menu_add_test(tst_runstatus SOURCES tst_runstatus.cpp runfixture.h LIBS menu_engine)
