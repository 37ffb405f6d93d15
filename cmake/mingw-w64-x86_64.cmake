# 64-bit Windows build with Debian's g++-mingw-w64-x86-64 (posix thread model).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELK_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
