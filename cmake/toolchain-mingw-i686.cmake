# Cross-build for 32-bit Windows (the shipped program).
set(KORVANE_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
