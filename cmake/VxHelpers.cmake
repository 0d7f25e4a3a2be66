# Small helpers shared by every folder's CMakeLists.txt.

# Adds each listed source folder; one that is missing or has no CMakeLists.txt is a configure error, so a
# room lost in a move is seen at once instead of leaving its library out.
function(vx_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "The source folder ${CMAKE_CURRENT_SOURCE_DIR}/${dir} is missing or has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Adds each listed test folder that holds a CMakeLists.txt (a room may have no tests of its own).
function(vx_add_existing_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# vx_static_library(<name> [HIDDEN] [LIBS <libs...>])
# A static library of every .cpp/.c file in the calling folder (not recursive). HIDDEN builds it for
# the code linked into the signing libraries: hidden visibility and no process-unique symbols. A folder without sources yet gives
# an interface library, so its dependants configure all the same.
function(vx_static_library name)
  cmake_parse_arguments(ARG "HIDDEN" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT _src)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    if(ARG_LIBS)
      target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    endif()
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_HIDDEN)
    target_compile_options(${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
    # The signing libraries are loaded and unloaded at every signature: no object of theirs may carry
    # a process-unique (STB_GNU_UNIQUE) symbol, which would keep a library mapped after dlclose.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -fno-gnu-unique)
    endif()
  endif()
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# vx_test(<name> [LIBS <libs...>] [SOURCES <files...>])
# One GoogleTest executable; without SOURCES it takes every *_test.cpp of the calling folder.
# Tests run from the build folder with VX_SOURCE_DIR, VX_SHARED_DIR and VX_BINARY_DIR in the environment.
function(vx_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VX_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
    VX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# vx_benchmark(<name> SOURCES <files...> [LIBS <libs...>])
# A Google Benchmark executable placed in <build>/bench so `make bench` finds it.
function(vx_benchmark name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
