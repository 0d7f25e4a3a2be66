# Installs the build into a scratch prefix (cmake --install, as `make install PREFIX=...` does) and
# checks the layout a Linux desktop expects: the command in bin/, the executable with both signing
# libraries and the delivered files beside it, the menu entry (checked by desktop-file-validate when it
# is installed) naming that command and an icon the entry finds in the hicolor theme. Then the program
# starts from the installed command with a fresh home and fills its data folder from the installed files.
#   cmake -DBUILD=<build folder> -DWORK=<scratch folder> -P install.cmake
file(REMOVE_RECURSE ${WORK})
set(_prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${_prefix}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${_rc}):\n${_out}\n${_err}")
endif()

file(GLOB_RECURSE _files RELATIVE ${_prefix} LIST_DIRECTORIES false ${_prefix}/*)
list(SORT _files)
string(REPLACE ";" "\n  " _listing "${_files}")
message(STATUS "installed:\n  ${_listing}")

if(NOT IS_SYMLINK ${_prefix}/bin/talvoran)
  message(FATAL_ERROR "bin/talvoran is not a link to the installed executable")
endif()
file(REAL_PATH ${_prefix}/bin/talvoran _exe)
get_filename_component(_dir ${_exe} DIRECTORY)
foreach(_file talvoran libvxPDF.so libvxXades.so StartUp/DB.db StartUp/INFORMES.zip StartUp/Ayuda.pdf)
  if(NOT EXISTS ${_dir}/${_file})
    message(FATAL_ERROR "${_file} is not beside the installed executable in ${_dir}")
  endif()
endforeach()
if(NOT _dir MATCHES "^${_prefix}/lib[^/]*(/[^/]+)?/talvoran$")
  message(FATAL_ERROR "the executable lies in ${_dir}, not in the prefix's lib/talvoran")
endif()
execute_process(COMMAND test -x ${_exe} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the installed executable cannot be run")
endif()

set(_entry ${_prefix}/share/applications/talvoran.desktop)
if(NOT EXISTS ${_entry})
  message(FATAL_ERROR "no menu entry share/applications/talvoran.desktop")
endif()
file(READ ${_entry} _desktop)
if(NOT _desktop MATCHES "\nExec=${_prefix}/bin/talvoran\n" OR NOT _desktop MATCHES "\nIcon=talvoran\n"
   OR NOT _desktop MATCHES "\nName=Talvoran Facturación\n" OR NOT _desktop MATCHES "\nType=Application\n")
  message(FATAL_ERROR "the menu entry does not start the installed command with its icon:\n${_desktop}")
endif()
if(NOT EXISTS ${_prefix}/share/icons/hicolor/scalable/apps/talvoran.svg)
  message(FATAL_ERROR "no icon share/icons/hicolor/scalable/apps/talvoran.svg")
endif()
find_program(_validate desktop-file-validate)
if(_validate)
  execute_process(COMMAND ${_validate} ${_entry} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0 OR NOT "${_out}${_err}" STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${_out}${_err}")
  endif()
  message(STATUS "desktop-file-validate: no remarks")
endif()
find_program(_xmllint xmllint)
if(_xmllint)
  execute_process(COMMAND ${_xmllint} --noout ${_prefix}/share/icons/hicolor/scalable/apps/talvoran.svg RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "the icon is not well-formed SVG")
  endif()
endif()

# Started as the menu entry starts it, from the installed command, with a fresh home.
file(MAKE_DIRECTORY ${WORK}/home)
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK}/home XDG_DATA_HOME=${WORK}/home/.local/share
                        XDG_CACHE_HOME=${WORK}/home/.cache XDG_CONFIG_HOME=${WORK}/home/.config
                        ${_prefix}/bin/talvoran --smoke-test
                WORKING_DIRECTORY ${WORK}/home RESULT_VARIABLE _rc ERROR_VARIABLE _err TIMEOUT 100)
message(STATUS "installed start: ${_err}")
if(NOT _rc EQUAL 0 OR NOT _err MATCHES "main window shown \\(Talvoran Facturación\\)")
  message(FATAL_ERROR "the installed program did not start (${_rc})")
endif()
foreach(_file DB.db INFORMES.zip Ayuda.pdf)
  if(NOT EXISTS ${WORK}/home/.local/share/talvoran/${_file})
    message(FATAL_ERROR "${_file} was not delivered from the installed files into the data folder")
  endif()
endforeach()
