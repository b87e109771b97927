# Compiles C and C++ through ccache when it is installed (tools/install-deps.sh
# installs it; -DKORVANE_CCACHE=OFF builds without it). Every target goes
# through it: g++ and clang natively, MinGW's g++, and em++.
#
# Its settings travel with each compile command rather than with the shell
# that starts the build, so a plain "cmake --build" gets them too:
#   CCACHE_BASEDIR   the source folder: paths below it are hashed relative to
#                    the build folder, so a clone in another folder hits the
#                    entries of this one;
#   CCACHE_NOHASHDIR the working folder is left out of the hash for the same
#                    reason (a debug build's DWARF then names the folder of
#                    the compile that filled the entry);
#   CCACHE_DIR       the cache, outside every clone: CCACHE_DIR as set when
#                    configuring, else ~/.cache/ccache (ccache's own default
#                    when there is no HOME).
option(KORVANE_CCACHE "Compile through ccache when it is installed" ON)
if(NOT KORVANE_CCACHE OR CMAKE_CXX_COMPILER_LAUNCHER)
  return()
endif()
find_program(KORVANE_CCACHE_PROGRAM ccache)
if(NOT KORVANE_CCACHE_PROGRAM)
  return()
endif()
set(korvane_ccache_env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true)
set(korvane_ccache_dir "")
if(NOT "$ENV{CCACHE_DIR}" STREQUAL "")
  set(korvane_ccache_dir "$ENV{CCACHE_DIR}")
elseif(NOT "$ENV{HOME}" STREQUAL "")
  set(korvane_ccache_dir "$ENV{HOME}/.cache/ccache")
endif()
if(korvane_ccache_dir)
  list(APPEND korvane_ccache_env CCACHE_DIR=${korvane_ccache_dir})
endif()
if(EMSCRIPTEN)
  # em++ is a script that runs Emscripten's own clang: its size and time say
  # little about the compiler behind it, its version does.
  list(APPEND korvane_ccache_env "CCACHE_COMPILERCHECK=string:emscripten-${EMSCRIPTEN_VERSION}")
endif()
set(korvane_ccache_launcher ${CMAKE_COMMAND} -E env ${korvane_ccache_env} ${KORVANE_CCACHE_PROGRAM})
set(CMAKE_C_COMPILER_LAUNCHER ${korvane_ccache_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${korvane_ccache_launcher})
message(STATUS "Compiling through ccache ${korvane_ccache_dir}")
