# velk_man_page(<source> <target>): the manual page <source> with the
# version put in (configure_file, @ONLY), compressed as Debian's policy asks
# (gzip -9n: no name or time stamp inside) where gzip is found, and <target>
# that builds it.  Sets <target>_PAGE to the formatted page (for the tests
# that read it) and <target>_INSTALLED to the file to install (the .gz, or
# the page itself without gzip); the caller installs it, so that a page is
# installed only with its program.
function(velk_man_page source target)
  get_filename_component(_name "${source}" NAME)
  set(_page "${CMAKE_CURRENT_BINARY_DIR}/man/${_name}")
  configure_file("${source}" "${_page}" @ONLY)
  find_program(VELK_GZIP gzip)
  if(VELK_GZIP)
    add_custom_command(OUTPUT "${_page}.gz" COMMAND "${VELK_GZIP}" -9nkf "${_page}" DEPENDS "${_page}"
                       COMMENT "Compressing the manual page ${_name}" VERBATIM)
    set(_installed "${_page}.gz")
  else()
    set(_installed "${_page}")
  endif()
  add_custom_target(${target} ALL DEPENDS "${_installed}")
  set(${target}_PAGE "${_page}" PARENT_SCOPE)
  set(${target}_INSTALLED "${_installed}" PARENT_SCOPE)
endfunction()
