# Cross-compiling for Windows with MinGW-w64 (Debian's g++-mingw-w64-*).
# Included by mingw-w64-x86_64.cmake and mingw-w64-i686.cmake, which set
# TARNIS_MINGW_ARCH first. The -posix compilers: GCC 12's std::thread and
# std::mutex need that thread model.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TARNIS_MINGW_ARCH})
set(triple ${TARNIS_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
