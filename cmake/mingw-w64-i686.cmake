# 32-bit Windows build with Debian's g++-mingw-w64-i686 (posix thread model).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELK_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
