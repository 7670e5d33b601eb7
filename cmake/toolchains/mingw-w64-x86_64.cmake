# 64-bit Windows; its programs run here under Wine.
set(TARNIS_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
