# Cross build of the host for 64-bit Windows with Debian's MinGW-w64 GCC, posix threads variant
# (the win32 variant has no std::mutex or std::thread). Programs are linked statically, so they
# need no MinGW runtime DLLs beside them. Wine, when installed, runs them for CTest.
#
#   scripts/fetch-windows-sources.sh
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WRENMOOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${WRENMOOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WRENMOOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WRENMOOR_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot only, never from the Linux system; tools run
# on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${WRENMOOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 is the oldest target (per-monitor DPI awareness v2); Win32 calls take wide strings.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
# GCC 12 in C++23 mode emits std::type_info::operator== inline into every object that compares
# types, while the static libstdc++ defines it too (GCC bug 110572, fixed in GCC 13). The two are
# the same function; without the flag no C++23 program links statically. Our own duplicate symbols
# still fail the Linux link, which builds the same sources.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")

# Debian keeps wine64 out of PATH unless the `wine` package is installed too.
find_program(WRENMOOR_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(WRENMOOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WRENMOOR_WINE})
endif()
