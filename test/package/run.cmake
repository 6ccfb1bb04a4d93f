# Drives the package tests: cmake -DSTEP=<step> ... -P run.cmake
#
#   install        a fresh install of the build tree BUILD_DIR into PREFIX;
#                  the installed programs (when VELK_COMMAND, VELK_REPL) run
#                  from there and print the project's VERSION; velk's manual
#                  page and completion under MANDIR and DATADIR
#   install_other  velk's libraries of the other kind (static beside a shared
#                  build, shared beside a static one), built from SOURCE_ROOT
#                  and installed into the same PREFIX
#   cmake          the consumer project configured with find_package, built
#                  and run; KIND (shared or static) is the kind it asks for,
#                  and the dynamic loader must load velk's libraries exactly
#                  when it is shared
#   components     find_package with unknown and missing components, which
#                  must fail and say which, against a prefix that holds
#                  velk's development files alone (as libvelk-dev does)
#   pkgconfig      the consumer compiled with the flags that pkg-config gives
#                  for the installed .pc files, run with LD_LIBRARY_PATH and
#                  with a run path
#   subproject     the consumer project that builds velk as part of itself
#                  (ROUTE: fetchcontent or add_subdirectory, KIND), with
#                  none of velk's optional dependencies to be found
#   release        velk's libraries and the demonstration built as
#                  scripts/demo builds them (Release, CMake's -O3), with
#                  the project's warnings as errors (WARNINGS_FLAGS): a
#                  warning in an optimised build of velk's own files fails
#   warnings       consumer_warnings.cpp, which includes every installed
#                  public header, compiled (not linked) at -O2 and -O3 with
#                  -Wall -Wextra -Werror by WARNINGS_CXX (with
#                  WARNINGS_FLAGS), against the headers in PREFIX as a user
#                  would include them: with -I, where -isystem would hide
#                  what they warn about
#
# PREFIX empty means the system's own (/usr, the Debian packages), searched
# by default.  WORK_DIR is the step's scratch directory, emptied first.
# CXX, CXX_FLAGS and LINKER_FLAGS are the build's own, so that sanitizer
# builds link.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${ARGN}\n${out}${err}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Configure must fail, and its output must hold the text expected.
function(run_fails expected)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${ARGN}\n${out}${err}")
  if(result EQUAL 0)
    message(FATAL_ERROR "succeeded, but should have failed: ${ARGN}")
  endif()
  string(FIND "${out}${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "failed without saying '${expected}'")
  endif()
endfunction()

# Whether the program at `program` loads one of velk's shared libraries.
function(check_loads program kind)
  run(ldd "${program}")
  string(REGEX MATCH "libvelk[a-z_]*\\.so" velk_library "${run_output}")
  if(kind STREQUAL "shared" AND NOT velk_library)
    message(FATAL_ERROR "built against the shared libraries, ${program} loads none of velk's")
  elseif(kind STREQUAL "static" AND velk_library)
    message(FATAL_ERROR "built against the static libraries, ${program} loads ${velk_library}")
  endif()
endfunction()

separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
# The build's own compilers, C too: velk's project enables C, and the
# linker flags (-stdlib=libc++ say) must suit the C compiler's checks.
set(compiler_args "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINKER_FLAGS}")
# Through the build's compiler cache, keyed as its own builds are, so that
# the builds of velk these tests make again cost a lookup on the next run.
if(CCACHE)
  list(APPEND compiler_args "-DCMAKE_C_COMPILER_LAUNCHER=${CCACHE}" "-DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE}")
  set(ENV{CCACHE_BASEDIR} "${SOURCE_ROOT}")
  set(ENV{CCACHE_NOHASHDIR} 1)
  set(ENV{CCACHE_SLOPPINESS} "${CCACHE_SLOPPINESS}")
endif()
if(PREFIX)
  set(libdir "${PREFIX}/${LIBDIR}")
  set(prefix_args "-DCMAKE_PREFIX_PATH=${PREFIX}")
else()
  set(prefix_args "")
endif()
if(KIND STREQUAL "static")
  set(shared OFF)
else()
  set(shared ON)
endif()
if(WORK_DIR)
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
endif()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")
  if(VELK_COMMAND)
    run("${PREFIX}/bin/velk" fmt 1500)
    if(NOT run_output STREQUAL "1.5μs\n")
      message(FATAL_ERROR "the installed velk printed '${run_output}'")
    endif()
    # Its manual page and completion where man and bash-completion look.
    foreach(file "${MANDIR}/man1/velk.1.gz" "${DATADIR}/bash-completion/completions/velk")
      if(NOT EXISTS "${PREFIX}/${file}")
        message(FATAL_ERROR "velk's ${file} is not installed")
      endif()
    endforeach()
    run("${PREFIX}/bin/velk" --version)
    if(NOT run_output STREQUAL "velk ${VERSION}\n")
      message(FATAL_ERROR "velk --version printed '${run_output}', not 'velk ${VERSION}'")
    endif()
  endif()
  if(VELK_REPL)
    run("${PREFIX}/bin/velk-repl" --version)
    if(NOT run_output STREQUAL "velk-repl ${VERSION}\n")
      message(FATAL_ERROR "velk-repl --version printed '${run_output}', not 'velk-repl ${VERSION}'")
    endif()
  endif()
elseif(STEP STREQUAL "install_other")
  if(BUILD_SHARED)
    set(other OFF)
  else()
    set(other ON)
  endif()
  run("${CMAKE_COMMAND}" -S "${SOURCE_ROOT}" -B "${WORK_DIR}" -G "${GENERATOR}" ${compiler_args}
      "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_INSTALL_LIBDIR=${LIBDIR}" "-DBUILD_SHARED_LIBS=${other}"
      -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCHMARKS=OFF -DVELK_BUILD_EXAMPLES=OFF
      -DVELK_BUILD_TOOLS=OFF -DVELK_BUILD_REPL=OFF)
  run("${CMAKE_COMMAND}" --build "${WORK_DIR}")
  run("${CMAKE_COMMAND}" --install "${WORK_DIR}" --prefix "${PREFIX}" --component Development)
  run("${CMAKE_COMMAND}" --install "${WORK_DIR}" --prefix "${PREFIX}" --component Runtime)
elseif(STEP STREQUAL "cmake")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}" ${prefix_args} ${compiler_args}
      "-DVELK_SHARED_LIBS=${shared}" ${EXTRA_ARGS})
  run("${CMAKE_COMMAND}" --build "${WORK_DIR}")
  run("${WORK_DIR}/consumer")
  check_loads("${WORK_DIR}/consumer" ${KIND})
  if(EXISTS "${WORK_DIR}/consumer_fmt")
    run("${WORK_DIR}/consumer_fmt")
  endif()
elseif(STEP STREQUAL "components")
  # velk's development files without the programs' part (velk_top).
  set(dev_prefix "${WORK_DIR}/prefix")
  foreach(component Development Runtime)
    run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${dev_prefix}" --component ${component})
  endforeach()
  set(configure "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${dev_prefix}"
      ${compiler_args})
  run(${configure} -B "${WORK_DIR}/known" "-DVELK_COMPONENTS=clock formatter loop")
  run_fails("velk has no component 'chrono'" ${configure} -B "${WORK_DIR}/unknown" "-DVELK_COMPONENTS=clock chrono")
  run_fails("velk's component 'top' is not installed" ${configure} -B "${WORK_DIR}/missing" "-DVELK_COMPONENTS=top")
  if(BUILD_SHARED)
    set(absent OFF)
    set(absent_kind static)
  else()
    set(absent ON)
    set(absent_kind shared)
  endif()
  run_fails("velk's ${absent_kind} libraries are not installed" ${configure} -B "${WORK_DIR}/kind" "-DVELK_SHARED_LIBS=${absent}")
  # The full install has velk_top.
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/top" -G "${GENERATOR}" ${prefix_args} ${compiler_args}
      "-DVELK_COMPONENTS=top")
elseif(STEP STREQUAL "pkgconfig")
  if(PREFIX)
    set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
  endif()
  # This install went elsewhere than the configured prefix: the .pc files
  # must find it from where they lie.
  run(pkg-config --cflags --libs velk velk_clock)
  separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
  run(pkg-config --variable=libdir velk)
  string(STRIP "${run_output}" pc_libdir)
  # velk.pc names no language standard, so that C code can use velk_clock.pc.
  run("${CXX}" ${cxx_flags} -std=c++20 "${SOURCE_DIR}/consumer.cpp" -o "${WORK_DIR}/consumer" ${pc_flags} ${linker_flags})
  if(PREFIX)
    # pkg-config gives no run path: outside the system's directories, the
    # loader finds the libraries through LD_LIBRARY_PATH ...
    run("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${pc_libdir}" "${WORK_DIR}/consumer")
    # ... or through a run path given at link time.
    run("${CXX}" ${cxx_flags} -std=c++20 "${SOURCE_DIR}/consumer.cpp" -o "${WORK_DIR}/consumer_rpath" ${pc_flags}
        "-Wl,-rpath,${pc_libdir}" ${linker_flags})
    run("${WORK_DIR}/consumer_rpath")
  else()
    run("${WORK_DIR}/consumer")
  endif()
  # A C program linked statically with what `pkg-config --static` gives:
  # the C++ runtime that the static libraries need comes from Libs.private.
  # (Sanitizer and libc++ builds have no static runtime to link this way.)
  if(CC AND NOT CXX_FLAGS MATCHES "sanitize|stdlib=libc")
    run(pkg-config --static --cflags --libs velk_clock)
    separate_arguments(pc_static_flags UNIX_COMMAND "${run_output}")
    run("${CC}" -std=c11 "${SOURCE_DIR}/consumer.c" -o "${WORK_DIR}/consumer_c_static" -static ${pc_static_flags})
    run("${WORK_DIR}/consumer_c_static")
  endif()
elseif(STEP STREQUAL "subproject")
  # As a subproject, velk builds its libraries alone and looks for none of
  # its optional dependencies; make sure none would be found if it did.
  set(disabled "")
  foreach(name GTest benchmark Clang LLVM fmt CLI11 absl)
    list(APPEND disabled "-DCMAKE_DISABLE_FIND_PACKAGE_${name}=ON")
  endforeach()
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/subproject" -B "${WORK_DIR}" -G "${GENERATOR}" ${compiler_args}
      "-DVELK_ROUTE=${ROUTE}" "-DVELK_SOURCE_DIR=${SOURCE_ROOT}" "-DFETCHCONTENT_SOURCE_DIR_VELK=${SOURCE_ROOT}"
      "-DBUILD_SHARED_LIBS=${shared}" ${disabled})
  # Only the libraries: no test, tool, benchmark, example or loop.
  run("${CMAKE_COMMAND}" --build "${WORK_DIR}" --target help)
  foreach(target velk_cli velk-repl velk_test velk_demo velk_render_bench)
    if(run_output MATCHES "\\.\\.\\. ${target}\n")
      message(FATAL_ERROR "velk as a subproject has the target ${target}")
    endif()
  endforeach()
  run("${CMAKE_COMMAND}" --build "${WORK_DIR}" --target consumer)
  run("${WORK_DIR}/consumer")
  check_loads("${WORK_DIR}/consumer" ${KIND})
elseif(STEP STREQUAL "release")
  run("${CMAKE_COMMAND}" -S "${SOURCE_ROOT}" -B "${WORK_DIR}" -G "${GENERATOR}" ${compiler_args}
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS} ${WARNINGS_FLAGS}" -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_EXAMPLES=ON
      -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_BENCHMARKS=OFF -DVELK_BUILD_TOOLS=OFF -DVELK_BUILD_REPL=OFF)
  run("${CMAKE_COMMAND}" --build "${WORK_DIR}")
elseif(STEP STREQUAL "warnings")
  if(PREFIX)
    set(include_dir "${PREFIX}/include")
  else()
    set(include_dir "/usr/include")
  endif()
  # Every public header the install holds, but the generated export macros
  # that the others include, is named by the consumer.
  file(READ "${SOURCE_DIR}/consumer_warnings.cpp" consumer)
  file(GLOB headers RELATIVE "${include_dir}" "${include_dir}/velk/*.h" "${include_dir}/velk/*.hpp")
  foreach(header IN LISTS headers)
    if(NOT header MATCHES "export\\.h$" AND NOT consumer MATCHES "#include <${header}>")
      message(FATAL_ERROR "consumer_warnings.cpp does not include <${header}>")
    endif()
  endforeach()
  separate_arguments(warnings_flags UNIX_COMMAND "${WARNINGS_FLAGS}")
  if(PREFIX)
    list(APPEND warnings_flags "-I${include_dir}")
  endif()
  foreach(level 2 3)
    run("${WARNINGS_CXX}" -std=c++20 -O${level} -Wall -Wextra -Werror ${warnings_flags}
        -c "${SOURCE_DIR}/consumer_warnings.cpp" -o "${WORK_DIR}/consumer_warnings_O${level}.o")
  endforeach()
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
