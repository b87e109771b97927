# korvane_link_headers(TARGET LIBRARY <name> VARIABLE <cache variable>
#                      FOLDER <default folder> HEADER <file> AS <link name>
#                      PACKAGE <Debian package>)
# Lets TARGET include one system header folder and nothing else of the
# system's: a folder in the build tree holds a symbolic link to it alone, so
# the Windows build does not see the rest of /usr/include. VARIABLE (a cache
# path, FOLDER unless set) names the folder holding HEADER; without it the
# configure step fails, naming PACKAGE.
function(korvane_link_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIBRARY;VARIABLE;FOLDER;HEADER;AS;PACKAGE" "")
  set(${arg_VARIABLE} ${arg_FOLDER} CACHE PATH
      "${arg_LIBRARY} headers (the folder holding ${arg_HEADER})")
  set(folder ${${arg_VARIABLE}})
  if(NOT EXISTS ${folder}/${arg_HEADER})
    message(FATAL_ERROR "${arg_LIBRARY} not found in ${folder}: install ${arg_PACKAGE}")
  endif()
  set(links ${CMAKE_CURRENT_BINARY_DIR}/${arg_AS}_headers)
  file(MAKE_DIRECTORY ${links})
  file(CREATE_LINK ${folder} ${links}/${arg_AS} SYMBOLIC)
  target_include_directories(${target} SYSTEM PRIVATE ${links})
endfunction()
