# What keeps the build short: precompiled headers for the large libraries and test programs, and the
# mold linker for the many programs that link the whole core.

option(TALVORA_PRECOMPILE_HEADERS "Precompile the standard, JSON, Qt and test-framework headers" ON)

include(CheckLinkerFlag)
find_program(TALVORA_MOLD mold)
if(TALVORA_MOLD)
  check_linker_flag(CXX -fuse-ld=mold TALVORA_HAVE_MOLD)
  if(TALVORA_HAVE_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

# Headers most sources read: parsing them once per target instead of once per source is most of the
# saving. Kept to what a large share of the sources include, so that the precompiled header stays
# quick to load.
set(TALVORA_PCH_STANDARD
    <algorithm> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional>
    <set> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>
    <nlohmann/json.hpp>)
set(TALVORA_PCH_QT <QObject> <QString> <QVariant> <QUrl> <QGuiApplication> <QQmlEngine> <QQmlContext>
                   <QQuickItem> <QQuickWindow>)
set(TALVORA_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)

# The headers of a precompiled header as target_precompile_headers takes them: C++ only, so that a
# target's C sources (generated protocol code) keep their own headers.
function(talvora_pch_headers out)
  cmake_parse_arguments(ARG "QT;TESTS" "" "EXTRA" ${ARGN})
  set(headers ${TALVORA_PCH_STANDARD})
  if(ARG_QT)
    list(APPEND headers ${TALVORA_PCH_QT})
  endif()
  if(ARG_TESTS)
    list(APPEND headers ${TALVORA_PCH_TESTS})
  endif()
  list(APPEND headers ${ARG_EXTRA})
  list(TRANSFORM headers REPLACE "^<(.+)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# GCC 12 loses the system-header status of the standard library's lines inside a precompiled header,
# so its known false alarms on inlined string copies (array bounds, string overflow, overlapping copies)
# would be reported against libstdc++ and fail the build. They stay quiet, as without the header.
function(talvora_pch_quiet_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict
                             -Wno-free-nonheap-object>)
endfunction()

# talvora_precompile(<target> [QT] [TESTS])
function(talvora_precompile target)
  if(NOT TALVORA_PRECOMPILE_HEADERS OR NOT TARGET ${target})
    return()
  endif()
  talvora_pch_headers(headers ${ARGN})
  target_precompile_headers(${target} PRIVATE ${headers})
  talvora_pch_quiet_warnings(${target})
endfunction()

# talvora_precompile_together(TARGETS <target>... [QT] [TESTS] [EXTRA <header>...])
# Targets of one kind (the benchmarks, the fuzz harnesses, the Qt libraries and the application, test
# programs) share one precompiled header, built with the first of them: a header of each program's own
# would cost about what it saves. GCC can use a shared header only where a target's flags match the
# first's (otherwise -Winvalid-pch reports it, an error in the test build): the optimisation, -fPIC or
# -fPIE, and the macros the header reads must be the same, so targets that use Qt share one of their own.
function(talvora_precompile_together)
  cmake_parse_arguments(ARG "QT;TESTS" "" "TARGETS;EXTRA" ${ARGN})
  if(NOT TALVORA_PRECOMPILE_HEADERS OR NOT ARG_TARGETS)
    return()
  endif()
  set(options)
  if(ARG_QT)
    list(APPEND options QT)
  endif()
  if(ARG_TESTS)
    list(APPEND options TESTS)
  endif()
  talvora_pch_headers(headers ${options} EXTRA ${ARG_EXTRA})
  list(POP_FRONT ARG_TARGETS first)
  target_precompile_headers(${first} PRIVATE ${headers})
  talvora_pch_quiet_warnings(${first})
  foreach(target IN LISTS ARG_TARGETS)
    target_precompile_headers(${target} REUSE_FROM ${first})
    talvora_pch_quiet_warnings(${target})
  endforeach()
endfunction()

# Unity build: each target's sources compiled a batch at a time as one source, so the headers, templates
# and inline functions they share are parsed, instantiated and optimised once per batch instead of once per
# source. A batch names its sources by absolute path, so the compiler cache serves another checkout by
# the preprocessed text, which is the same in every clone because source paths in macros count from the
# checkout (see the top-level CMakeLists.txt). A helper that two sources of one batch both define in an
# anonymous namespace clashes: name it after its source. A source that cannot share a batch is left out
# with set_source_files_properties(... PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON).
option(TALVORA_UNITY_BUILD "Compile each large target's sources in batches" ON)
set(TALVORA_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per batch in the unity build")

# The release build optimises at -O2, as distributions build their packages, and not at CMake's -O3: the
# benchmarks' figures were all taken at -O2, and -O3 took a sixth longer to compile the application's own
# code. The speech runtime's numeric libraries keep -O3 (talvora_numeric_optimization), where its loop
# vectorisation serves the decoding loops.
foreach(lang C CXX)
  string(REGEX REPLACE "(^| )-O3( |$)" "\\1-O2\\2" CMAKE_${lang}_FLAGS_RELEASE "${CMAKE_${lang}_FLAGS_RELEASE}")
endforeach()
function(talvora_numeric_optimization target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O3>)
endfunction()

# Optimisation of the test programs' and fuzz replay harnesses' own sources in optimised builds
# (talvora_test_optimization): the code under test, in the libraries, keeps the build's optimisation.
# Empty keeps the build's own for the tests too.
set(TALVORA_TEST_OPTIMIZATION "-O0" CACHE STRING "Optimisation of the test programs' own sources")
set(TALVORA_TEST_NUMERIC_OPTIMIZATION "-O1" CACHE STRING
    "Optimisation of the test programs whose own code computes (the speech runtime's reference numerics)")

# talvora_test_optimization(<target> [NUMERIC]): most of a test batch's compile time went into optimising
# the test framework's expansions, which buys nothing: the tests wait on the code under test. A program
# whose own code computes the reference its checks compare against (NUMERIC) is optimised lightly.
function(talvora_test_optimization target)
  cmake_parse_arguments(ARG "NUMERIC" "" "" ${ARGN})
  set(level ${TALVORA_TEST_OPTIMIZATION})
  if(ARG_NUMERIC)
    set(level ${TALVORA_TEST_NUMERIC_OPTIMIZATION})
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${level}>)
endfunction()

# talvora_unity(<target> [BATCH_SIZE <n>])
function(talvora_unity target)
  cmake_parse_arguments(ARG "" "BATCH_SIZE" "" ${ARGN})
  if(NOT TALVORA_UNITY_BUILD OR NOT TARGET ${target})
    return()
  endif()
  if(NOT ARG_BATCH_SIZE)
    set(ARG_BATCH_SIZE ${TALVORA_UNITY_BATCH_SIZE})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                             UNITY_BUILD_BATCH_SIZE ${ARG_BATCH_SIZE})
  # Inside a batch every source is an included file, so GCC takes a class of a source that holds a type of
  # that source's anonymous namespace for a header's class and warns; in a source of its own it is fine.
  target_compile_options(${target} PRIVATE $<$<AND:$<CXX_COMPILER_ID:GNU>,$<COMPILE_LANGUAGE:CXX>>:-Wno-subobject-linkage>)
endfunction()

# Xlib's headers define plain words as macros (Status, Bool, None, True, KeyPress, ...) that would rewrite
# the sources after them in a batch, silently where one of our own names is concerned. Every source of ours
# reaches Xlib through src/platform/linux/X11Headers.h, which removes those macros; an X11 header included
# anywhere else fails the configuration. (Read when CMake configures, like the globs of sources.)
function(talvora_check_x11_includes)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h
       ${CMAKE_SOURCE_DIR}/tests/*.cpp ${CMAKE_SOURCE_DIR}/tests/*.h ${CMAKE_SOURCE_DIR}/bench/*.cpp
       ${CMAKE_SOURCE_DIR}/bench/*.h)
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/platform/linux/X11Headers.h)
  set(offenders)
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" x11_includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]X11/")
    if(x11_includes)
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
      list(APPEND offenders "  ${relative}")
    endif()
  endforeach()
  if(offenders)
    list(JOIN offenders "\n" offenders)
    message(FATAL_ERROR "These files include X11 headers directly:\n${offenders}\n"
                        "Include \"platform/linux/X11Headers.h\" instead: it removes Xlib's macros that "
                        "clash with our names and Qt's and offers typed ones (x11::kNone, x11::kTrue, ...).")
  endif()
endfunction()
talvora_check_x11_includes()
