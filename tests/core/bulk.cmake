# The bulk update of input files and the change of general options, and the
# window-less bulk update of the built program.
foreach(t tst_updpan tst_chngen)
  menu_add_test(${t} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${t}.cpp ${CMAKE_CURRENT_SOURCE_DIR}/testutil.h LIBS menu_core)
endforeach()
add_dependencies(tst_updpan menu)
target_compile_definitions(tst_updpan PRIVATE MENU_TOOLS_DIR="${CMAKE_BINARY_DIR}/tools")
add_dependencies(tst_updpan menuaux)
