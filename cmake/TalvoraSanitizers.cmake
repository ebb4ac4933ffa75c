# Sanitizer and fuzzing builds. Both apply to every target, so the libraries the tests and harnesses
# link are instrumented as well.
#
#   -DTALVORA_SANITIZE=address  AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer
#   -DTALVORA_SANITIZE=thread   ThreadSanitizer
#   -DTALVORA_FUZZ=ON           libFuzzer harnesses in tests/fuzz (Clang), with ASan and UBSan; the
#                               rest of the build (tests included) is the ASan + UBSan build as well
#
# GCC and Clang both build the sanitizer builds; the fuzz build needs Clang's libFuzzer.

if(TALVORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TALVORA_FUZZ needs Clang (libFuzzer): configure with CC=clang CXX=clang++")
  endif()
  if(TALVORA_SANITIZE AND NOT TALVORA_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "TALVORA_FUZZ runs with AddressSanitizer; leave TALVORA_SANITIZE empty")
  endif()
  set(TALVORA_SANITIZE address)
endif()

if(TALVORA_SANITIZE STREQUAL "address")
  set(TALVORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                              -fno-omit-frame-pointer)
elseif(TALVORA_SANITIZE STREQUAL "thread")
  set(TALVORA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  # Clang has no __SANITIZE_THREAD__; code that must avoid fences under TSan checks this instead.
  add_compile_definitions(TALVORA_THREAD_SANITIZER)
elseif(TALVORA_SANITIZE)
  message(FATAL_ERROR "TALVORA_SANITIZE is 'address' or 'thread', not '${TALVORA_SANITIZE}'")
endif()

if(TALVORA_SANITIZER_FLAGS)
  add_compile_options(${TALVORA_SANITIZER_FLAGS})
  add_link_options(${TALVORA_SANITIZER_FLAGS})
  # Debug information for readable reports; -O1 keeps the stacks close to the source, the build quicker
  # and the suite still fast (it comes after the build type's own -O and so wins).
  add_compile_options(-g -O1)
  # GCC 12 at -O1 with the sanitizers reports std::function members inside <regex> as maybe
  # uninitialised; the warning is wrong there and would stop a -Werror build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

if(TALVORA_FUZZ)
  # Coverage feedback for libFuzzer in every library; the harnesses add -fsanitize=fuzzer (its main).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
