# The project's version as a header every program prints with --version:
# target orvane_version, header "OrvaneVersion.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/OrvaneVersion.h.in
               ${PROJECT_BINARY_DIR}/generated/OrvaneVersion.h @ONLY)
add_library(orvane_version INTERFACE)
target_include_directories(orvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
