# How test code is compiled: the tests, their support and helper programs, and the tools built
# on that support (tools/). Included by tests/CMakeLists.txt and tools/CMakeLists.txt.

# Test code is compiled without optimisation in every build type. It drives the program, it is
# not the program: the program's libraries keep the build type's flags, and the tests already
# pass at -O0 in the sanitizer build. At -O2 a test source cost about a third more to compile.
# (A precompiled header of GoogleTest, GoogleMock and nlohmann/json was tried and dropped: with
# GCC 12 loading its 140 MB image cost about what parsing the headers does.)
# Not in the MinGW build: there, at -O0, GCC 12 emits std::type_info::operator== out of line
# and the link against the static libstdc++ fails on its second definition.
macro(vantrel_test_code_options)
  if(NOT WIN32)
    add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O0>)
  endif()
endmacro()
