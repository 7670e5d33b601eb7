# 32-bit Windows; built and checked here, never run (these machines cannot
# execute 32-bit x86 code, not even through Wine).
set(TARNIS_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
