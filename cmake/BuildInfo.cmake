# Build-time strings: version, commit and build time, written into a generated header.
#
# The build time is reproducible: $SOURCE_DATE_EPOCH when set, else the time of the commit that
# is checked out, and the time of configuring only outside a git checkout. So configuring an
# unchanged tree again leaves build_info.h as it is (configure_file rewrites a file only when
# its content changes) and nothing recompiles, and two builds of one commit say the same.
execute_process(
  COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE VANTREL_COMMIT
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET
  RESULT_VARIABLE vantrel_git_result)
if(NOT vantrel_git_result EQUAL 0 OR VANTREL_COMMIT STREQUAL "")
  set(VANTREL_COMMIT "none")
endif()

set(vantrel_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(vantrel_epoch STREQUAL "" AND NOT VANTREL_COMMIT STREQUAL "none")
  execute_process(
    COMMAND git show -s --format=%ct HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE vantrel_epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE vantrel_git_result)
  if(NOT vantrel_git_result EQUAL 0)
    set(vantrel_epoch "")
  endif()
endif()
if(NOT vantrel_epoch STREQUAL "" AND NOT vantrel_epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds since 1970, not \"${vantrel_epoch}\"")
endif()
# string(TIMESTAMP) formats $SOURCE_DATE_EPOCH when it is set, and the present time otherwise.
set(vantrel_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${vantrel_epoch}")
string(TIMESTAMP VANTREL_BUILD_DATE "%Y-%m-%dT%H:%M:%SZ" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${vantrel_saved_epoch}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_info.h.in ${CMAKE_BINARY_DIR}/generated/build_info.h @ONLY)
