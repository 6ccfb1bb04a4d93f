# Debian packages, from a release build installed into /usr:
#
#   libvelk0     the shared libraries
#   libvelk-dev  headers, CMake and pkg-config files, the static libraries
#   velk-tools   velk, velk-repl, velk_top and its set-up script
#   libvelk-histogram-io0    libvelk_histogram_io (needs zlib)
#   libvelk-histogram-io-dev its header, CMake targets and pkg-config file
#
# scripts/debian-packages makes them (a shared and a static build, then
# `cpack -G DEB`).  A plain `cpack -G DEB` in one build packages what that
# build installs, and only from a build for /usr: a Debian package must not
# install under /usr/local, and the build's prefix is in what it installs
# (the library directory, the programs' run path).  Each package's dependencies on other packages come from
# its binaries (dpkg-shlibdeps); between velk's own packages they name the
# exact version.

set(CPACK_PACKAGE_NAME velk)
set(CPACK_PACKAGE_VENDOR "The velk authors")
# A distributor names the maintainer: -DCPACK_PACKAGE_CONTACT="Name <address>".
if(NOT DEFINED CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "The velk authors <velk@example.org>")
endif()
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")

set(CPACK_COMPONENTS_ALL Runtime Development Tools)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS Runtime)
# The codec apart, so that the other packages do not pull in zlib.
if(TARGET velk_histogram_io)
  list(APPEND CPACK_COMPONENTS_ALL HistogramIo HistogramIoDevelopment)
  set(CPACK_COMPONENT_HISTOGRAMIO_DEPENDS Runtime)
  set(CPACK_COMPONENT_HISTOGRAMIODEVELOPMENT_DEPENDS HistogramIo Development)
  # velk hist reads histograms through it.
  set(CPACK_COMPONENT_TOOLS_DEPENDS Runtime HistogramIo)
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs load velk's own libraries: dpkg-shlibdeps finds them in the
# build tree, and the dependency on libvelk0 comes from the components.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/src" "${PROJECT_BINARY_DIR}/src-clock"
                                                 "${PROJECT_BINARY_DIR}/src-histogram-io" "${PROJECT_BINARY_DIR}/src-metrics")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file, so that other packages' dependencies on libvelk0 can be
# computed from their binaries too.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# The synopsis of every package is the project's description; each has its
# own long description.
set(_velk_about
    "velk gives C++20 programs nanosecond spans and timestamps as strong value\n"
    "types, a span printer that never shows less time than a span holds, and a\n"
    "clock over the operating system's monotonic clock.")
string(CONCAT _velk_about ${_velk_about})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvelk0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${_velk_about}\n\nThis package holds the shared libraries libvelk and libvelk_clock.")
# ldconfig runs through the trigger; the maintainer scripts stand in for
# the ones CPack would write to call it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/cmake/debian/triggers"
    "${PROJECT_SOURCE_DIR}/cmake/debian/postinst"
    "${PROJECT_SOURCE_DIR}/cmake/debian/postrm")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvelk-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "${_velk_about}\n\nThis package holds the headers, the CMake package, the pkg-config files\nand the static libraries.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME velk-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "${_velk_about}\n\nThis package holds the velk command (print spans, time a command, read\nthe clock), velk-repl (an interactive C++ loop) and velk_top, the module\nthat sets velk up in that loop.")
# velk-repl compiles what it is given: it needs velk's headers, clang's own
# headers and a C++ standard library's, none of which its binary links.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "libvelk-dev (= ${PROJECT_VERSION}), libclang-common-19-dev, libstdc++-dev")

set(CPACK_DEBIAN_HISTOGRAMIO_PACKAGE_NAME libvelk-histogram-io0)
set(CPACK_DEBIAN_HISTOGRAMIO_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_HISTOGRAMIO_DESCRIPTION "${_velk_about}\n\nThis package holds libvelk_histogram_io: velk histograms in HdrHistogram's\ncompressed encoding and interval logs.")
set(CPACK_DEBIAN_HISTOGRAMIO_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/cmake/debian/triggers"
    "${PROJECT_SOURCE_DIR}/cmake/debian/postinst"
    "${PROJECT_SOURCE_DIR}/cmake/debian/postrm")
set(CPACK_DEBIAN_HISTOGRAMIO_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_HISTOGRAMIODEVELOPMENT_PACKAGE_NAME libvelk-histogram-io-dev)
set(CPACK_DEBIAN_HISTOGRAMIODEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_HISTOGRAMIODEVELOPMENT_PACKAGE_DEPENDS "zlib1g-dev")
set(CPACK_DEBIAN_HISTOGRAMIODEVELOPMENT_DESCRIPTION "${_velk_about}\n\nThis package holds the header, CMake targets and pkg-config file of\nlibvelk_histogram_io, and its static library.")

# What Debian asks of every package: the licence and a changelog in
# /usr/share/doc/<package>/.  Left out of a plain `cmake --install`.
set(_velk_debian_dir "${PROJECT_BINARY_DIR}/debian")
# SOURCE_DATE_EPOCH, when set, stands in for the build's date.
string(TIMESTAMP _velk_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in" "${_velk_debian_dir}/changelog" @ONLY)
execute_process(COMMAND gzip -9nc "${_velk_debian_dir}/changelog"
                OUTPUT_FILE "${_velk_debian_dir}/changelog.gz" RESULT_VARIABLE _velk_gzip)
foreach(_velk_component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${_velk_component} _velk_upper)
  set(_velk_doc "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${_velk_upper}_PACKAGE_NAME}")
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/copyright" DESTINATION "${_velk_doc}"
          COMPONENT ${_velk_component} EXCLUDE_FROM_ALL)
  if(_velk_gzip EQUAL 0)
    install(FILES "${_velk_debian_dir}/changelog.gz" DESTINATION "${_velk_doc}"
            COMPONENT ${_velk_component} EXCLUDE_FROM_ALL)
  endif()
endforeach()

# Read by cpack once per generator: DEB refuses a build for any prefix but
# /usr, before it installs anything.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/velk-cpack-options.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" [=[
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "velk: Debian packages install under /usr, and this build installs under "
    "${CPACK_PACKAGING_INSTALL_PREFIX}.  Make them with scripts/debian-packages, "
    "or configure a build with -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_RPATH= and run cpack there.")
endif()
]=])

include(CPack)

if(VELK_BUILD_TESTS)
  # Whatever this build's prefix, packages for /usr/local are refused.
  add_test(NAME package.deb_only_for_usr
           COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config "${PROJECT_BINARY_DIR}/CPackConfig.cmake"
                   -B "${PROJECT_BINARY_DIR}/deb-refused" -D CPACK_PACKAGING_INSTALL_PREFIX=/usr/local)
  set_tests_properties(package.deb_only_for_usr PROPERTIES LABELS package
                       PASS_REGULAR_EXPRESSION "install under /usr, .*scripts/debian-packages")
endif()
