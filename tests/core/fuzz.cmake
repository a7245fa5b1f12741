# Regression cases of the fuzz targets: every finding, as a table of inputs
# run through the same checks. Findings not mended yet run in a child
# process, so that a crash there marks the case and not the whole program.
if(NOT TARGET fuzz_replay)
  add_executable(fuzz_replay ${CMAKE_SOURCE_DIR}/fuzz/replay.cpp ${CMAKE_SOURCE_DIR}/fuzz/checks.cpp
                             ${CMAKE_SOURCE_DIR}/fuzz/checks.h)
  target_link_libraries(fuzz_replay PRIVATE menu_core)
endif()

menu_add_test(tst_fuzzregress SOURCES tst_fuzzregress.cpp ${CMAKE_SOURCE_DIR}/fuzz/checks.cpp
              ${CMAKE_SOURCE_DIR}/fuzz/checks.h LIBS menu_core)
target_compile_definitions(tst_fuzzregress PRIVATE FUZZ_REPLAY="$<TARGET_FILE:fuzz_replay>")
add_dependencies(tst_fuzzregress fuzz_replay)
