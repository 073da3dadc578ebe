# Tests of the Windows target build, included by tests/CMakeLists.txt in a cross build.
#
# The unit tests are built for Windows with GoogleTest compiled from source by the cross
# compiler, and run through CMAKE_CROSSCOMPILING_EMULATOR (wine). The end-to-end tests stay a
# host program (their local service is cpp-httplib, a Linux library): scripts/test-windows runs
# the host build's e2e_tests against this build's vantrel.exe and the programs built here
# (fixture_module.exe, minimal_launcher.exe), see the target `target_e2e_programs`.

set(VANTREL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources, built for the target")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VANTREL_GTEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

# Test support that builds for Windows: these files and their headers. The rest is host
# only: the local service and its routes (cpp-httplib is a Linux shared library here), the
# pseudo-terminal runner, the hostile servers (POSIX sockets), the child-process runner and the
# archive builder (posix_spawn, the tar and zip programs). A unit-test source that includes any
# other support header is left out of the target build.
set(target_support_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/support/scoped_env.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/target.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/temp_dir.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/test_data.cpp)
add_library(vt_test_support STATIC ${target_support_sources})
# The tree's test inputs in drive form (Wine maps the host's root directory to drive Z:).
set_source_files_properties(support/test_data.cpp PROPERTIES
  COMPILE_DEFINITIONS "VANTREL_TREE_TESTDATA=\"Z:${CMAKE_CURRENT_SOURCE_DIR}/data\"")
target_include_directories(vt_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vt_test_support PUBLIC vt_util nlohmann_json::nlohmann_json GTest::gtest)
set(target_support_headers scoped_env.h target.h temp_dir.h test_data.h)

# Unit-test sources that do not build for Windows although they use no host-only support,
# each as "source=reason". (Sources that include any other support header or a POSIX system
# header are left out automatically.)
set(host_only_unit_sources
  "platform/write_file_atomic_test.cpp=POSIX directory modes (chmod) and a file-size limit (setrlimit) make the writes fail"
  "platform/clock_test.cpp=sets TZ and calls tzset, but a Windows program takes its zone from the system settings"
  "term/profile_test.cpp=drives a pseudo-terminal (pty.h)"
)

# The module fixture and helper programs, built for the target: the host e2e_tests install and
# run these through vantrel.exe.
add_executable(fixture_module ${CMAKE_CURRENT_SOURCE_DIR}/support/fixture_module.cpp)
# The least launcher (CreateProcessW + WaitForSingleObject): what the loaded-DLL test compares
# vantrel.exe's start with.
add_executable(minimal_launcher ${CMAKE_SOURCE_DIR}/bench/minimal_launcher_win32.c)
set(target_programs fixture_module minimal_launcher)
add_custom_target(target_e2e_programs DEPENDS ${target_programs})

# What every target test gets in its environment. Paths are given in drive form (Z: is the
# host's root under Wine).
set(VANTREL_TEST_ENV
  "VANTREL_FIXTURE_MODULE=Z:$<TARGET_FILE:fixture_module>"
  "VANTREL_TARGET=windows"
  "TZ=UTC")
set(target_unit_binaries)
set(target_left_out "")

file(GLOB unit_dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/unit/*)
foreach(dir IN LISTS unit_dirs)
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(ns ${dir} NAME)
  file(GLOB unit_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(kept)
  foreach(src IN LISTS unit_sources)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR}/unit ${src})
    file(STRINGS ${src} support_includes REGEX "#include \"support/[^\"]+\"")
    # POSIX system headers (sockets, file descriptors, terminals) mark a host-only source too.
    file(STRINGS ${src} posix_includes
         REGEX "#include <(arpa/|netinet/|sys/|unistd\\.h|termios\\.h|spawn\\.h|poll\\.h|pty\\.h|dlfcn\\.h|fcntl\\.h)")
    set(reason "")
    foreach(entry IN LISTS host_only_unit_sources)
      if(entry MATCHES "^([^=]+)=(.*)$" AND CMAKE_MATCH_1 STREQUAL rel)
        set(reason "${CMAKE_MATCH_2}")
      endif()
    endforeach()
    if(reason STREQUAL "" AND posix_includes)
      list(GET posix_includes 0 line)
      string(REGEX REPLACE ".*#include <([^>]+)>.*" "\\1" header "${line}")
      set(reason "includes the POSIX header <${header}>")
    endif()
    foreach(line IN LISTS support_includes)
      string(REGEX REPLACE ".*#include \"support/([^\"]+)\".*" "\\1" header "${line}")
      if(reason STREQUAL "" AND NOT header IN_LIST target_support_headers)
        set(reason "uses host-only test support (support/${header})")
      endif()
    endforeach()
    if(NOT reason STREQUAL "")
      string(APPEND target_left_out "unit/${rel}: ${reason}\n")
    else()
      list(APPEND kept ${src})
    endif()
  endforeach()
  if(kept)
    add_executable(unit_${ns} ${kept})
    target_link_libraries(unit_${ns} PRIVATE vt_${ns} vt_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(unit_${ns} TEST_PREFIX "${ns}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS target)
    list(APPEND target_unit_binaries unit_${ns})
  endif()
endforeach()
add_custom_target(target_unit_tests DEPENDS ${target_unit_binaries})
# The list goes to a file as well, which scripts/test-windows prints in its log.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/left-out-of-target.txt "${target_left_out}")
message(STATUS "Unit-test sources left out of the target build (host only):\n${target_left_out}")

# The environment of every discovered test, set by a script that runs after discovery (as in
# the host build: gtest_discover_tests cannot pass a list-valued ENVIRONMENT).
list(JOIN VANTREL_TEST_ENV ";" test_env_escaped)
set(test_env_script "")
foreach(bin IN LISTS target_unit_binaries)
  string(APPEND test_env_script
    "if(${bin}_TESTS)\n  set_tests_properties(\${${bin}_TESTS} PROPERTIES ENVIRONMENT \"${test_env_escaped}\")\nendif()\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/test_env.cmake CONTENT "${test_env_script}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/test_env.cmake)
