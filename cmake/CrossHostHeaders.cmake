# Header-only libraries for the cross build. Debian installs nlohmann/json for the build
# machine only (/usr/include), outside the MinGW-w64 sysroot. Its headers are plain C++ and
# serve the target too, but /usr/include itself must never reach the cross compiler (its C
# library and zlib headers are the build machine's), so the target gets a directory that
# holds only a link to nlohmann/.
find_path(VANTREL_HOST_NLOHMANN_INCLUDE nlohmann/json.hpp
  PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(vantrel_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${vantrel_host_headers})
if(NOT EXISTS ${vantrel_host_headers}/nlohmann)
  file(CREATE_LINK ${VANTREL_HOST_NLOHMANN_INCLUDE}/nlohmann ${vantrel_host_headers}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${vantrel_host_headers})
