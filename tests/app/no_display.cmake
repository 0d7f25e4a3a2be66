# Without a graphical session the program says so in one line and ends with 2, instead of aborting in
# the windowing plugin or running unseen.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                        ${EXE} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 30)
string(STRIP "${_err}" _err)
if(NOT _rc EQUAL 2 OR NOT _err MATCHES "^talvoran: necesita una sesión gráfica" OR _err MATCHES "\n")
  message(FATAL_ERROR "expected one line and exit code 2, got ${_rc}: ${_err}")
endif()
