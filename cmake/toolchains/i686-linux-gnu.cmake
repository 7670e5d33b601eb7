# 32-bit x86 Linux with Debian's cross compiler (g++-i686-linux-gnu). These
# machines cannot run 32-bit code natively: the programs run under qemu-user
# (qemu-user-static), which takes the 32-bit libraries from the cross
# compiler's folder. Only the OS-free core and its tests are built this way
# (the linux32 preset): a 32-bit size_t for every parser and overflow check.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# add_test and GoogleTest's discovery run the programs through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static -L /usr/i686-linux-gnu)
