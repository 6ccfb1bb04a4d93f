# Compiles the one file of an object library as the build would, with the
# command the build wrote into compile_commands.json, but without the build
# tool: two builds of one tree cannot run at once, and these compiles can.
#
#   cmake -DCOMMANDS=<compile_commands.json> -DTARGET=<target> -P compile.cmake
#
# Prints the compiler's output; fails when the compiler does.
file(READ "${COMMANDS}" db)
string(JSON count LENGTH "${db}")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON command GET "${db}" ${i} command)
  if(command MATCHES "/${TARGET}\\.dir/")
    string(JSON directory GET "${db}" ${i} directory)
    execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY "${directory}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    message("${out}")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${TARGET}: the compiler failed (${status})")
    endif()
    return()
  endif()
endforeach()
message(FATAL_ERROR "${TARGET}: no compile command in ${COMMANDS}")
