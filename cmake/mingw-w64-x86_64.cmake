# cmake/mingw-w64-x86_64.cmake: cross-build for 64-bit Windows with Debian's
# MinGW-w64 (package g++-mingw-w64-x86-64-posix), the programs run under Wine.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Everything is linked statically (libgcc, libstdc++, winpthread), so the .exe
# files need no DLL beyond those Windows itself has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
# The -posix compilers: std::thread and std::mutex work (GoogleTest uses them).
set(CMAKE_C_COMPILER ${MORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MORVANE_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MORVANE_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Look for libraries and headers only in the MinGW sysroot and in the prefixes
# given (the cross-built GoogleTest); programs are looked for on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest, and gtest_discover_tests at build time, run the .exe files with Wine.
# The caller sets up WINEPREFIX and starts the server first: see .ci/windows.
find_program(MORVANE_WINE NAMES wine64 wine wine-stable)
if(MORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORVANE_WINE})
endif()

# pkg-config must not hand the host's libraries (libspectrum) to this build:
# only .pc files of the MinGW sysroot count.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${MORVANE_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
