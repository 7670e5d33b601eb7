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
# Every program is linked statically: it imports only the system's DLLs, so it
# runs from its folder as it is (the launcher on a player's machine, the tools
# and test programs under Wine). Forced, not the _INIT form: a build folder
# configured before would keep its empty flags.
set(CMAKE_EXE_LINKER_FLAGS -static CACHE STRING "Linker flags of every program (static: only the system's DLLs)" FORCE)
