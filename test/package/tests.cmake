# The package tests, included by test/CMakeLists.txt: velk from a user's
# side, by every route docs/install.md gives.  A fresh install of this build
# into a scratch prefix, with the libraries of the other kind beside it;
# consumer projects that find it with find_package, shared and static; its
# components; the same program built with pkg-config's flags; and velk
# built as part of a consumer with FetchContent and add_subdirectory.
set(velk_package_dir "${CMAKE_CURRENT_BINARY_DIR}/package")
set(velk_package_run "${CMAKE_CURRENT_LIST_DIR}/run.cmake")
set(velk_package_args
    "-DBUILD_DIR=${PROJECT_BINARY_DIR}" "-DPREFIX=${velk_package_dir}/prefix" "-DLIBDIR=${CMAKE_INSTALL_LIBDIR}"
    "-DMANDIR=${CMAKE_INSTALL_MANDIR}" "-DDATADIR=${CMAKE_INSTALL_DATADIR}"
    "-DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}" "-DSOURCE_ROOT=${PROJECT_SOURCE_DIR}" "-DGENERATOR=${CMAKE_GENERATOR}"
    "-DBUILD_TYPE=${CMAKE_BUILD_TYPE}" "-DBUILD_SHARED=${BUILD_SHARED_LIBS}" "-DVERSION=${PROJECT_VERSION}"
    "-DCC=${CMAKE_C_COMPILER}" "-DCXX=${CMAKE_CXX_COMPILER}" "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}" "-DLINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
    "-DVELK_COMMAND=$<TARGET_EXISTS:velk_cli>" "-DVELK_REPL=$<TARGET_EXISTS:velk-repl>"
    "-DCCACHE=${_velk_ccache}" "-DCCACHE_SLOPPINESS=${_velk_ccache_sloppiness}")

add_test(NAME package.install COMMAND ${CMAKE_COMMAND} ${velk_package_args} -DSTEP=install -P ${velk_package_run})
add_test(NAME package.install_other
         COMMAND ${CMAKE_COMMAND} ${velk_package_args} -DSTEP=install_other
                 "-DWORK_DIR=${velk_package_dir}/other" -P ${velk_package_run})
set_tests_properties(package.install package.install_other PROPERTIES FIXTURES_SETUP velk_package LABELS package)
set_tests_properties(package.install_other PROPERTIES DEPENDS package.install)

# name  step  arguments
set(velk_package_tests
  "cmake|cmake|-DKIND=shared"
  "cmake_static|cmake|-DKIND=static"
  "components|components|"
  "pkgconfig|pkgconfig|")
foreach(entry IN LISTS velk_package_tests)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 step)
  list(GET entry 2 args)
  add_test(NAME package.${name}
           COMMAND ${CMAKE_COMMAND} ${velk_package_args} -DSTEP=${step} "-DWORK_DIR=${velk_package_dir}/${name}"
                   ${args} -P ${velk_package_run})
  set_tests_properties(package.${name} PROPERTIES FIXTURES_REQUIRED velk_package LABELS package)
endforeach()

# Each route builds velk's libraries afresh: one static, one shared.
foreach(route_kind IN ITEMS fetchcontent/static add_subdirectory/shared)
  string(REPLACE "/" ";" route_kind "${route_kind}")
  list(GET route_kind 0 route)
  list(GET route_kind 1 kind)
  add_test(NAME package.${route}
           COMMAND ${CMAKE_COMMAND} ${velk_package_args} -DSTEP=subproject -DROUTE=${route} -DKIND=${kind}
                   "-DWORK_DIR=${velk_package_dir}/${route}" -P ${velk_package_run})
  set_tests_properties(package.${route} PROPERTIES LABELS package)
endforeach()

# A user's optimised build with warnings as errors, by each compiler a user
# may have (compiled only: the warnings come from the headers' inlined
# code), the clang 19 of libc++ users too.
set(velk_package_warning_compilers "gcc12|g++-12|" "clang14|clang++-14|" "clang19|clang++-19|")
find_program(VELK_CLANG19 clang++-19)
if(VELK_CLANG19)
  file(REAL_PATH "${VELK_CLANG19}" _velk_clang19_real)
  cmake_path(GET _velk_clang19_real PARENT_PATH _velk_clang19_bin)
  if(EXISTS "${_velk_clang19_bin}/../include/c++/v1/version")
    list(APPEND velk_package_warning_compilers "clang19_libcxx|clang++-19|-stdlib=libc++")
  endif()
endif()
foreach(entry IN LISTS velk_package_warning_compilers)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 compiler)
  list(GET entry 2 flags)
  string(MAKE_C_IDENTIFIER "VELK_WARNINGS_${compiler}" _velk_compiler_var)
  find_program(${_velk_compiler_var} ${compiler})
  if(NOT ${_velk_compiler_var})
    velk_missing("the consumer's -Werror build by ${compiler}" ${compiler})
    continue()
  endif()
  add_test(NAME package.warnings_${name}
           COMMAND ${CMAKE_COMMAND} ${velk_package_args} -DSTEP=warnings "-DWARNINGS_CXX=${${_velk_compiler_var}}"
                   "-DWARNINGS_FLAGS=${flags}" "-DWORK_DIR=${velk_package_dir}/warnings_${name}" -P ${velk_package_run})
  set_tests_properties(package.warnings_${name} PROPERTIES FIXTURES_REQUIRED velk_package LABELS package)
endforeach()

# scripts/demo's build (Release) of velk's libraries and the demonstration,
# with the project's warnings as errors: GCC warns at -O3 of what it does
# not see at -O0 or -O2, where the other builds hold warnings to errors.
add_test(NAME package.release_warnings
         COMMAND ${CMAKE_COMMAND} ${velk_package_args} -DSTEP=release
                 "-DWARNINGS_FLAGS=-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror"
                 "-DWORK_DIR=${velk_package_dir}/release_warnings" -P ${velk_package_run})
set_tests_properties(package.release_warnings PROPERTIES LABELS package)
