# Starts a portable copy of the program on a database that it may read but not write: once brought up
# to date by an ordinary start, the file and its folder lose their write permission. The start must say
# so once in Spanish (a picture of the message is kept), open the main window, put its empty preview
# page into the private cache folder, and leave every byte of the database as it was.
# The super-user writes any file, so as root the program runs as the user "nobody".
# The user "nobody" must reach the copy, whatever the permissions of the folders the build lives in.
execute_process(COMMAND id -u OUTPUT_VARIABLE _uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(_uid STREQUAL "0")
  string(RANDOM LENGTH 12 _tag)
  set(WORK /tmp/talvoran-read-only-${_tag})
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/StartUp ${WORK}/home ${WORK}/cache ${WORK}/msg)
file(COPY ${EXE} DESTINATION ${WORK})
file(COPY ${DELIVERED}/DB.db ${DELIVERED}/INFORMES.zip DESTINATION ${WORK}/StartUp)
get_filename_component(_name ${EXE} NAME)
set(_env ${CMAKE_COMMAND} -E env HOME=${WORK}/home XDG_CACHE_HOME=${WORK}/cache VX_SMOKE_MESSAGES=${WORK}/msg)

execute_process(COMMAND ${_env} ${WORK}/${_name} --portable --smoke-test RESULT_VARIABLE _rc ERROR_VARIABLE _err
                TIMEOUT 100)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the ordinary start failed (${_rc}): ${_err}")
endif()

set(_as)
if(_uid STREQUAL "0")
  set(_as setpriv --reuid=65534 --regid=65534 --clear-groups)
endif()
execute_process(COMMAND chmod -R a+rX ${WORK})
execute_process(COMMAND chmod a-w ${WORK}/StartUp/DB.db ${WORK}/StartUp)
execute_process(COMMAND chmod a+w ${WORK}/cache ${WORK}/msg)
file(SHA256 ${WORK}/StartUp/DB.db _before)

execute_process(COMMAND ${_as} ${_env} ${WORK}/${_name} --portable --smoke-test RESULT_VARIABLE _rc ERROR_VARIABLE _err
                TIMEOUT 100)
message(STATUS "${_err}")
execute_process(COMMAND chmod u+w ${WORK}/StartUp)
file(SHA256 ${WORK}/StartUp/DB.db _after)
if(NOT _rc EQUAL 1)
  message(FATAL_ERROR "expected exit code 1 (one message), got ${_rc}")
endif()
string(REGEX MATCHALL "es de solo lectura: puede consultar los datos" _said "${_err}")
list(LENGTH _said _times)
if(NOT _times EQUAL 1 OR NOT _err MATCHES "main window shown")
  message(FATAL_ERROR "the read-only database was not said once, or the main window did not open")
endif()
if(NOT _before STREQUAL _after)
  message(FATAL_ERROR "the read-only database changed")
endif()
if(NOT EXISTS ${WORK}/msg/message-1.png OR NOT EXISTS ${WORK}/cache/talvoran/blank.html)
  message(FATAL_ERROR "no picture of the message, or no preview page in the cache folder")
endif()
# The copy under /tmp is the test's own.
if(_uid STREQUAL "0")
  file(REMOVE_RECURSE ${WORK})
endif()
