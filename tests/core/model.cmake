# The input-file model: reading and writing, keyword updates, panels,
# evaluation and the menu auxiliary program.
foreach(t tst_inpfile tst_update tst_panel tst_evaluate)
  menu_add_test(${t} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${t}.cpp ${CMAKE_CURRENT_SOURCE_DIR}/testutil.h LIBS menu_core)
endforeach()

# Against the stand-in menu auxiliary program, and the example installation
# converted by the built program.
menu_add_test(tst_menuaux_call SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_menuaux_call.cpp LIBS menu_core)
target_compile_definitions(tst_menuaux_call PRIVATE MENUAUX_DIR="$<TARGET_FILE_DIR:menuaux>")
add_dependencies(tst_menuaux_call menuaux)
menu_add_test(tst_example SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_example.cpp LIBS menu_core)
target_compile_definitions(tst_example PRIVATE MENU_TOOLS_DIR="${CMAKE_BINARY_DIR}/tools")
add_dependencies(tst_example menu menuaux)
