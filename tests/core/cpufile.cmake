# The CPU file. The reset form runs the built program; the shared limits
# are tested with several copies of a small child program at once.
add_executable(cpulocker cpulocker.cpp)
target_link_libraries(cpulocker PRIVATE menu_core)

menu_add_test(tst_cpufile SOURCES tst_cpufile.cpp testutil.h LIBS menu_core)
target_compile_definitions(tst_cpufile PRIVATE CPULOCKER="$<TARGET_FILE:cpulocker>")
add_dependencies(tst_cpufile menu cpulocker)
