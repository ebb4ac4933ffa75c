# Writes the commit the sources are built from into a header (cmake -P, at every build). The header is
# written only when the commit changed, so that only the one source that reads it is compiled again.
#   GIT: the git program (empty: none), SOURCE_DIR: the checkout, OUTPUT: the header.
set(commit "")
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT commit MATCHES "^[0-9a-f]+$")
    set(commit "")
  endif()
endif()
set(content "#pragma once\n\n// Written at build time: the commit the sources were built from (empty outside a checkout).\n#define TALVORA_BUILD_COMMIT \"${commit}\"\n")
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
