# Run by CPack between staging and packaging: Debian wants manual pages
# compressed with gzip -9n (no name, no time stamp, so that packages are
# reproducible).  A plain install keeps them as they are.
file(GLOB_RECURSE _velk_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER _velk_files INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(_velk_page IN LISTS _velk_files)
  execute_process(COMMAND gzip -9nf "${_velk_page}" RESULT_VARIABLE _velk_gzip)
  if(NOT _velk_gzip EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${_velk_page}")
  endif()
endforeach()
