# Drives the package tests: cmake -DSTEP=<step> ... -P run.cmake
#
#   install    a fresh install of the build tree BUILD_DIR into PREFIX, and
#              the installed velk command run from there when VELK_COMMAND,
#              its manual page and completion under MANDIR and DATADIR
#   cmake      the consumer project configured against PREFIX with
#              find_package, built and run
#   pkgconfig  the consumer compiled with the flags that pkg-config gives
#              for the installed .pc files, and run
#
# WORK_DIR is this step's scratch directory, emptied first.  CXX, CXX_FLAGS
# and LINKER_FLAGS are the build's own, so that sanitizer builds link.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${ARGN}\n${out}${err}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
set(libdir "${PREFIX}/${LIBDIR}")

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")
  if(VELK_COMMAND)
    run("${PREFIX}/bin/velk" fmt 1500)
    if(NOT run_output STREQUAL "1.5μs\n")
      message(FATAL_ERROR "the installed velk printed '${run_output}'")
    endif()
    # Its manual page and completion where man and bash-completion look.
    foreach(file "${MANDIR}/man1/velk.1" "${DATADIR}/bash-completion/completions/velk")
      if(NOT EXISTS "${PREFIX}/${file}")
        message(FATAL_ERROR "velk's ${file} is not installed")
      endif()
    endforeach()
  endif()
elseif(STEP STREQUAL "cmake")
  file(REMOVE_RECURSE "${WORK_DIR}")
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
      "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
  run("${CMAKE_COMMAND}" --build "${WORK_DIR}")
  run("${WORK_DIR}/consumer")
  if(EXISTS "${WORK_DIR}/consumer_fmt")
    run("${WORK_DIR}/consumer_fmt")
  endif()
elseif(STEP STREQUAL "pkgconfig")
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
  # This install went elsewhere than the configured prefix: the .pc files
  # must find it from where they lie.
  run(pkg-config --cflags --libs velk velk_clock)
  separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
  # velk.pc names no language standard, so that C code can use velk_clock.pc.
  run("${CXX}" ${cxx_flags} -std=c++20 "${SOURCE_DIR}/consumer.cpp" -o "${WORK_DIR}/consumer" ${pc_flags} ${linker_flags})
  # pkg-config gives no run path: the loader finds the libraries by SONAME.
  run("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdir}" "${WORK_DIR}/consumer")
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
