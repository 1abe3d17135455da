# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (GCC with POSIX threads), the
# toolchain `make windows` uses:
#
#     cmake -S . -B build-windows --toolchain cmake/MingwW64Toolchain.cmake
#
# The static libpng and libjpeg that scripts/bootstrap --windows builds from Debian's source
# packages live in HALVANE_WINDOWS_DEPS (a prefix with include/ and lib/); zlib comes from Debian's
# libz-mingw-w64-dev.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HALVANE_MINGW_TRIPLET x86_64-w64-mingw32)

# The -posix compilers: std::thread, std::mutex and friends on winpthread, which JUCE and the
# tests use. The default (win32 threads) variant has none of them.
set(CMAKE_C_COMPILER ${HALVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HALVANE_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${HALVANE_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${HALVANE_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT DEFINED HALVANE_WINDOWS_DEPS)
    if(DEFINED ENV{HALVANE_WINDOWS_DEPS})
        set(HALVANE_WINDOWS_DEPS "$ENV{HALVANE_WINDOWS_DEPS}")
    else()
        set(HALVANE_WINDOWS_DEPS "$ENV{HOME}/.cache/halvane/mingw-w64-deps")
    endif()
endif()
set(HALVANE_WINDOWS_DEPS "${HALVANE_WINDOWS_DEPS}" CACHE PATH
    "Prefix of the static libpng and libjpeg built for Windows by scripts/bootstrap --windows")

# Libraries and headers only from the cross prefix and our dependency prefix; programs (juceaide,
# makensis, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${HALVANE_MINGW_TRIPLET} "${HALVANE_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every binary carries its own C++ runtime, GCC support and winpthread, so it needs nothing
# beside it but Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
