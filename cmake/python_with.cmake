# korvane_python_with(VAR MODULES DOC): sets the cache entry VAR (a file path
# described by DOC) to the first Python 3 that imports MODULES ("numpy", or
# "selenium, PIL"), unless VAR is set already. Debian's python3-* packages are
# for /usr/bin/python3, which need not be the first python3 on the PATH, so
# the Python CMake found, then the PATH's, then /usr/bin/python3 are tried.
# VAR stays empty when none has them.
function(korvane_python_with var modules doc)
  set(${var} "" CACHE FILEPATH "${doc}")
  if(${var})
    return()
  endif()
  find_program(KORVANE_PYTHON3_ON_PATH python3)
  foreach(candidate ${Python3_EXECUTABLE} ${KORVANE_PYTHON3_ON_PATH} /usr/bin/python3)
    execute_process(COMMAND ${candidate} -c "import ${modules}" RESULT_VARIABLE missing
                    OUTPUT_QUIET ERROR_QUIET)
    if(missing EQUAL 0)
      set(${var} ${candidate} CACHE FILEPATH "${doc}" FORCE)
      return()
    endif()
  endforeach()
endfunction()
