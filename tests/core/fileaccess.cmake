# File access on the local disk and lock files. The lock race runs several
# copies of a small child program at once; writes as another user run a
# small writer program; the full-disk cases mount a small tmpfs (as root);
# the crash cases kill that writer at each system call under strace.
add_executable(filewriter filewriter.cpp)
target_link_libraries(filewriter PRIVATE menu_core)

menu_add_test(tst_fileaccess SOURCES tst_fileaccess.cpp testutil.h LIBS menu_core)
target_compile_definitions(tst_fileaccess PRIVATE FILEWRITER="$<TARGET_FILE:filewriter>")
add_dependencies(tst_fileaccess filewriter)

add_executable(lockfile_child lockfile_child.cpp)
target_link_libraries(lockfile_child PRIVATE menu_core)

menu_add_test(tst_lockfile SOURCES tst_lockfile.cpp testutil.h LIBS menu_core)
target_compile_definitions(tst_lockfile PRIVATE LOCKFILE_CHILD="$<TARGET_FILE:lockfile_child>")
add_dependencies(tst_lockfile lockfile_child)

menu_add_test(tst_fulldisk SOURCES tst_fulldisk.cpp testutil.h LIBS menu_core)
add_dependencies(tst_fulldisk menu)

menu_add_test(tst_writecrash SOURCES tst_writecrash.cpp testutil.h LIBS menu_core)
target_compile_definitions(tst_writecrash PRIVATE FILEWRITER="$<TARGET_FILE:filewriter>")
add_dependencies(tst_writecrash filewriter)
# Two runs of the writer for every system call of each way of writing.
set_tests_properties(tst_writecrash PROPERTIES TIMEOUT 900)

menu_add_test(tst_filenames SOURCES tst_filenames.cpp LIBS menu_core)
