# Build-time strings: version, commit and build date, written into a generated header.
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
# string(TIMESTAMP) honours SOURCE_DATE_EPOCH.
string(TIMESTAMP VANTREL_BUILD_DATE "%Y-%m-%dT%H:%M:%SZ" UTC)
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_info.h.in ${CMAKE_BINARY_DIR}/generated/build_info.h @ONLY)
