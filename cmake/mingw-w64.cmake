# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads variant, whose
# libstdc++ has std::thread and std::mutex). Programs run on Linux through wine, which is also
# what CTest uses to run the test programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_velko_mingw x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${_velko_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_velko_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_velko_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_velko_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads linked in, so a program needs no DLL next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(VELKO_WINE NAMES wine)
if(VELKO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELKO_WINE})
endif()
