# Installs hdr-histogram-js into DIR (inside the build tree) unless it is
# there already: the set-up of the JavaScript round trips.
if(EXISTS "${DIR}/node_modules/hdr-histogram-js/package.json")
  return()
endif()
file(MAKE_DIRECTORY "${DIR}")
execute_process(COMMAND "${NPM}" install --prefix "${DIR}" --no-audit --no-fund --no-save "hdr-histogram-js@${VERSION}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm could not install hdr-histogram-js@${VERSION} (status ${rc})")
endif()
