# Regression cases of the fuzz targets: every finding, as a table of inputs
# run through the same checks. fuzz_replay runs one check on one file, to
# reproduce a finding without libFuzzer.
if(NOT TARGET fuzz_replay)
  add_executable(fuzz_replay ${CMAKE_SOURCE_DIR}/fuzz/replay.cpp ${CMAKE_SOURCE_DIR}/fuzz/checks.cpp
                             ${CMAKE_SOURCE_DIR}/fuzz/checks.h)
  target_link_libraries(fuzz_replay PRIVATE menu_remote)
endif()

menu_add_test(tst_fuzzregress SOURCES tst_fuzzregress.cpp ${CMAKE_SOURCE_DIR}/fuzz/checks.cpp
              ${CMAKE_SOURCE_DIR}/fuzz/checks.h LIBS menu_remote)
