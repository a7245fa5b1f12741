# Path, file and text helpers, the program runner, the message function,
# date conversions and keyword descriptors.

# The child program of the runner tests: it reports the arguments it got.
add_executable(tst_argvecho argvecho.cpp)

menu_add_test(tst_utils SOURCES tst_utils.cpp testutil.h LIBS menu_core)
menu_add_test(tst_runcommand SOURCES tst_runcommand.cpp testutil.h LIBS menu_core)
target_compile_definitions(tst_runcommand PRIVATE ARGVECHO_PATH="$<TARGET_FILE:tst_argvecho>")
add_dependencies(tst_runcommand tst_argvecho)
menu_add_test(tst_message SOURCES tst_message.cpp testutil.h LIBS menu_coregui)
menu_add_test(tst_mjd SOURCES tst_mjd.cpp LIBS menu_core)
menu_add_test(tst_keydesc SOURCES tst_keydesc.cpp testutil.h LIBS menu_core)
