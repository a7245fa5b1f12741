# The run's status report and statistics as whole texts, with a fixed clock.
menu_add_test(tst_runstatus SOURCES tst_runstatus.cpp runfixture.h LIBS menu_engine)
# The statistics report alone, from its figures.
menu_add_test(tst_runstatistics SOURCES tst_runstatistics.cpp runfixture.h LIBS menu_engine)

# The status window, offscreen.
menu_add_test(tst_vxmdial SOURCES tst_vxmdial.cpp runfixture.h LIBS menu_runwin)

# A killed run's session server, with the stand-in client.
menu_add_test(tst_serverkill SOURCES tst_serverkill.cpp serverfixture.h LIBS menu_engine)
target_include_directories(tst_serverkill PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tst_serverkill PRIVATE SCRIPTCLIENT="$<TARGET_FILE:scriptclient>")
add_dependencies(tst_serverkill scriptclient)
