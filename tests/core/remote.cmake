# The remote file server client: the frame codec and request texts on their
# own, then the client, the remote file access and the remote start-up form
# against the stand-in server started as a real process.
menu_add_test(tst_tvxframe SOURCES tst_tvxframe.cpp testutil.h LIBS menu_remote)

foreach(name tst_tvx tst_remote tst_remote_startup)
  # The remote file access of the window forms, with the widget layer.
  menu_add_test(${name} SOURCES ${name}.cpp tst_remote_server.h testutil.h LIBS menu_coregui menu_remote)
  target_compile_definitions(${name} PRIVATE TVXSERVER_PATH="$<TARGET_FILE:tvxserver>")
  add_dependencies(${name} tvxserver)
endforeach()

# The program's entry with the widget layer but without a main window, so
# that the remote form's end can be checked without one; the built menu
# itself is run as well.
add_executable(tst_remote_nowindow tst_remote_nowindow.cpp)
target_link_libraries(tst_remote_nowindow PRIVATE menu_coregui menu_remote)
target_compile_definitions(tst_remote_startup PRIVATE
  MENU_NOWINDOW="$<TARGET_FILE:tst_remote_nowindow>")
add_dependencies(tst_remote_startup menu tst_remote_nowindow)
