# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix threads),
# running the built programs and tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian's Wine starts without a preloader, and recent kernels put a
# process's heap anywhere in the gigabyte after its loader. The loader sits
# at 0x7d000000, so now and then the heap takes the address that Windows'
# shared user data must have (0x7ffe0000), and Wine fails to start the
# program ("failed to map the shared user data", status 1, about one start
# in a few thousand). Without address randomisation the heap follows the
# loader at once, far below it.
set(CMAKE_CROSSCOMPILING_EMULATOR setarch -R wine)
