# The processing run: its input files, its log, the run itself with fake
# session servers, and the built program running a run end to end.
foreach(t tst_pcffile tst_vxminp tst_vxmlog tst_vxm tst_pcfedit)
  menu_add_test(${t} SOURCES ${t}.cpp runfixture.h LIBS menu_engine)
endforeach()
target_compile_definitions(tst_pcfedit PRIVATE MENUAUX_DIR="$<TARGET_FILE_DIR:menuaux>")
add_dependencies(tst_pcfedit menuaux)

# The built program runs the example installation's processing run.
menu_add_test(tst_runprocess SOURCES tst_runprocess.cpp LIBS Qt6::Core)
add_dependencies(tst_runprocess menu menuaux scriptclient)

# The built program's run stopped by a signal, and locks of gone processes.
menu_add_test(tst_runsignals SOURCES tst_runsignals.cpp LIBS Qt6::Core)
add_dependencies(tst_runsignals menu menuaux scriptclient)
