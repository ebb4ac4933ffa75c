# Warnings for our own code.
# Our own targets only: third-party headers come in as system headers (imported targets, SYSTEM
# include folders), so their warnings never stop the build.
option(TALVORA_WARNINGS_AS_ERRORS "Fail the build on a compiler warning in the project's own code" OFF)
function(talvora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(TALVORA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# talvora_library(<name> DIRS <dir>... [DEPS <targets>...] [QT])
# A static library from every .cpp file in the given source folders (new files are picked up at the
# next build without editing this list).
function(talvora_library name)
  cmake_parse_arguments(ARG "QT" "" "DIRS;DEPS;EXTRA_SOURCES" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(APPEND sources ${ARG_EXTRA_SOURCES})
  if(NOT sources)
    # Headers only, for now.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  talvora_warnings(${name})
endfunction()

# talvora_test(<name> DIRS <test dirs>... DEPS <targets>... [TAKE_TURNS <gtest filter> <resource>])
# One test executable per group of test folders; every TEST is registered with CTest. The tests that
# TAKE_TURNS matches never run at the same time as each other (they share <resource>, a lock of CTest).
function(talvora_test name)
  cmake_parse_arguments(ARG "QT" "" "DIRS;DEPS;EXTRA_SOURCES;PROPERTIES;TAKE_TURNS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(APPEND sources ${ARG_EXTRA_SOURCES})
  if(NOT sources)
    return() # no tests in these folders yet
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} talvora_test_support GTest::gmock)
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  talvora_warnings(${name})
  # Each test is labelled with its executable (ctest -L talvora_core_tests).
  if(ARG_TAKE_TURNS)
    list(GET ARG_TAKE_TURNS 0 filter)
    list(GET ARG_TAKE_TURNS 1 resource)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${filter}"
                         PROPERTIES LABELS ${name} ${ARG_PROPERTIES})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
                         PROPERTIES LABELS ${name} RESOURCE_LOCK ${resource} ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name} ${ARG_PROPERTIES})
  endif()
endfunction()
