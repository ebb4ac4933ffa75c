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

# talvora_test(<name> DIRS <test dirs>... DEPS <targets>... [TAKE_TURNS <gtest filter> <resource>...] [NUMERIC] [ON_TIME])
# One test executable per group of test folders; every TEST is registered with CTest. The tests that a
# TAKE_TURNS filter matches never run at the same time as each other, nor as other programs' tests of the
# same <resource> (a lock of CTest). Several filter and resource pairs may follow TAKE_TURNS; a test
# belongs to one filter at most. The filter "*" stands for the tests no other filter takes.
# NUMERIC: the tests' own code computes references (see talvora_test_optimization).
function(talvora_test name)
  cmake_parse_arguments(ARG "QT;NUMERIC;ON_TIME" "LAUNCHER" "DIRS;DEPS;EXTRA_SOURCES;PROPERTIES;TAKE_TURNS" ${ARGN})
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
  if(ARG_NUMERIC)
    talvora_test_optimization(${name} NUMERIC)
  else()
    talvora_test_optimization(${name})
  endif()
  # A launcher runs each test (and the listing of them) through a program of its own. The programs without
  # one run their tests at a lower priority (nice): the end-to-end tests, one at a time, make the longest
  # chain of a run, and each second one of them waits for a processor the tests beside it hold lengthens
  # the whole run; the others take what the chain leaves, which is most of the time (it waits on speech
  # played in real time). Where the processors are free, the priority changes nothing. ON_TIME: the
  # programs whose tests bound how long real desktop services or an event loop take to answer keep the
  # usual priority (starved beside the chain, their waits would measure the scheduler).
  if(ARG_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_LAUNCHER})
  elseif(NOT ARG_ON_TIME)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "nice;-n;5")
  endif()
  # Each test is labelled with its executable (ctest -L talvora_core_tests).
  if(ARG_TAKE_TURNS)
    set(turns ${ARG_TAKE_TURNS})
    set(everyFilter)
    set(restLock)
    while(turns)
      list(POP_FRONT turns filter resource)
      if(NOT resource)
        message(FATAL_ERROR "talvora_test(${name}): TAKE_TURNS takes pairs of a filter and a resource")
      endif()
      if(filter STREQUAL "*")
        set(restLock RESOURCE_LOCK ${resource})
        continue()
      endif()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
                           PROPERTIES LABELS ${name} RESOURCE_LOCK ${resource} ${ARG_PROPERTIES})
      if(everyFilter)
        string(APPEND everyFilter ":")
      endif()
      string(APPEND everyFilter "${filter}")
    endwhile()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${everyFilter}"
                         PROPERTIES LABELS ${name} ${restLock} ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name} ${ARG_PROPERTIES})
  endif()
endfunction()

# talvora_build_paths(<target> <MACRO> <value> [<MACRO> <value>]...)
# Paths of this checkout and build (source folder, helper programs, the application) for test and bench
# programs. Each <MACRO> names a function of tests/support/TestPaths.h, defined in a generated source
# file, rather than a string in the compile flags: the flags then read the same in every checkout, and
# the compiler cache serves a fresh clone in another folder. <value> may hold generator expressions.
set(TALVORA_BUILD_PATH_FUNCTIONS
  TALVORA_SOURCE_DIR sourceDir
  TALVORA_BINARY_DIR binaryDir
  TALVORA_TEST_HELPERS_DIR helpersDir
  TALVORA_TEST_HELPERS_SOURCE_DIR helpersSourceDir
  TALVORA_APP_PATH appPath
  TALVORA_TEST_UPDATE_VERIFIER updateVerifierPath)
function(talvora_build_paths target)
  set(content "// Generated by CMake: where this checkout and its build are.\n#include \"support/TestPaths.h\"\nnamespace talvora::testing::paths {\n")
  set(arguments ${ARGN})
  while(arguments)
    list(POP_FRONT arguments macro value)
    list(FIND TALVORA_BUILD_PATH_FUNCTIONS ${macro} index)
    if(index LESS 0)
      message(FATAL_ERROR "talvora_build_paths: ${macro} has no function in tests/support/TestPaths.h")
    endif()
    math(EXPR index "${index} + 1")
    list(GET TALVORA_BUILD_PATH_FUNCTIONS ${index} function)
    if(macro STREQUAL "TALVORA_APP_PATH")
      # The end-to-end lanes each start a program file of their own (see programForLane).
      string(APPEND content "const char* ${function}() { return programForLane(R\"talvora(${value})talvora\"); }\n")
    else()
      string(APPEND content "const char* ${function}() { return R\"talvora(${value})talvora\"; }\n")
    endif()
    target_compile_definitions(${target} PRIVATE "${macro}=::talvora::testing::paths::${function}()")
  endwhile()
  string(APPEND content "} // namespace talvora::testing::paths\n")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_build_paths.cpp")
  file(GENERATE OUTPUT "${source}" CONTENT "${content}")
  target_sources(${target} PRIVATE "${source}")
  set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
