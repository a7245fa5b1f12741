# Session servers, scripts and their protocol, with the stand-in clients.
# The order of a session's scripts, without sockets.
menu_add_test(tst_scheduler SOURCES tst_scheduler.cpp LIBS menu_engine)
# ... and a session server's passes over the scripts held for a CPU.
menu_add_test(tst_schedulerpass SOURCES tst_schedulerpass.cpp serverfixture.h LIBS menu_engine)
target_include_directories(tst_schedulerpass PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

menu_add_test(tst_script SOURCES tst_script.cpp serverfixture.h LIBS menu_engine)
target_include_directories(tst_script PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

menu_add_test(tst_server SOURCES tst_server.cpp serverfixture.h LIBS menu_engine)
target_include_directories(tst_server PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tst_server PRIVATE
  SCRIPTCLIENT="$<TARGET_FILE:scriptclient>" NOOPCLIENT="$<TARGET_FILE:noopclient>")
add_dependencies(tst_server scriptclient noopclient)

# The built program runs the example for three sessions on four CPU slots.
menu_add_test(tst_runsessions SOURCES tst_runsessions.cpp LIBS menu_core)
add_dependencies(tst_runsessions menu menuaux scriptclient)
# ... and for two to four sessions under every limit of sessions at once.
menu_add_test(tst_runsingleton SOURCES tst_runsingleton.cpp LIBS menu_core)
add_dependencies(tst_runsingleton menu menuaux scriptclient)

# A session server in a run with windows: what clients send never opens a box.
menu_add_test(tst_serverwindow SOURCES tst_serverwindow.cpp serverfixture.h LIBS menu_runwin)
target_include_directories(tst_serverwindow PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# Session servers of one run side by side, with the stand-in client.
menu_add_test(tst_serversessions SOURCES tst_serversessions.cpp serverfixture.h LIBS menu_engine)
target_include_directories(tst_serversessions PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tst_serversessions PRIVATE SCRIPTCLIENT="$<TARGET_FILE:scriptclient>")
add_dependencies(tst_serversessions scriptclient)

# A session server while another process holds the CPU file's pick guard.
menu_add_test(tst_serverguard SOURCES tst_serverguard.cpp serverfixture.h LIBS menu_engine)
target_include_directories(tst_serverguard PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tst_serverguard PRIVATE SCRIPTCLIENT="$<TARGET_FILE:scriptclient>")
add_dependencies(tst_serverguard scriptclient)
