# The Windows build (cross-compiled with mingw-w64, cmake/MingwW64Toolchain.cmake): where
# Debian's JUCE is, the image and compression libraries JUCE's Windows build needs, and how the
# tests run under Wine. Included before find_package(JUCE); call halvane_windows_link_codecs()
# after it.

if(NOT MINGW)
    message(FATAL_ERROR "The Windows build is cross-compiled with mingw-w64: configure with --toolchain cmake/MingwW64Toolchain.cmake (make windows)")
endif()

# Debian's JUCE package is a package of the build machine; a cross find_package looks only below
# the cross prefix and would not find it.
if(NOT JUCE_DIR)
    file(GLOB halvane_juce_configs /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake /usr/lib/cmake/JUCE-*/JUCEConfig.cmake)
    if(NOT halvane_juce_configs)
        message(FATAL_ERROR "Debian's JUCE (juce-modules-source) not found: run scripts/bootstrap --windows")
    endif()
    list(GET halvane_juce_configs 0 halvane_juce_config)
    get_filename_component(halvane_juce_dir "${halvane_juce_config}" DIRECTORY)
    set(JUCE_DIR "${halvane_juce_dir}" CACHE PATH "Folder of Debian's JUCEConfig.cmake")
endif()

# Release binaries go out without their symbol tables (12-13 MB each with them). What a DLL
# exports is a table of its own and stays.
foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS_RELEASE " -s")
endforeach()

# Debian's JUCE leaves out the zlib, libpng and libjpeg JUCE bundles. zlib: libz-mingw-w64-dev;
# libpng and libjpeg: built from Debian's source packages by scripts/bootstrap --windows. All
# static, so the binaries need no DLL of their own.
find_library(HALVANE_WINDOWS_ZLIB NAMES libz.a REQUIRED)
find_path(HALVANE_WINDOWS_ZLIB_INCLUDE zlib.h REQUIRED)
find_library(HALVANE_WINDOWS_PNG NAMES libpng16.a libpng.a PATHS "${HALVANE_WINDOWS_DEPS}/lib" NO_DEFAULT_PATH)
find_library(HALVANE_WINDOWS_JPEG NAMES libjpeg.a PATHS "${HALVANE_WINDOWS_DEPS}/lib" NO_DEFAULT_PATH)
if(NOT HALVANE_WINDOWS_PNG OR NOT HALVANE_WINDOWS_JPEG)
    message(FATAL_ERROR "Static libpng and libjpeg for Windows not found in ${HALVANE_WINDOWS_DEPS}: run scripts/bootstrap --windows")
endif()

function(halvane_windows_link_codecs)
    # JUCE's modules are interface libraries compiled into each target that links them: the
    # libraries go where the code that calls them is.
    target_include_directories(juce_core INTERFACE "${HALVANE_WINDOWS_ZLIB_INCLUDE}")
    target_link_libraries(juce_core INTERFACE "${HALVANE_WINDOWS_ZLIB}")
    target_include_directories(juce_graphics INTERFACE "${HALVANE_WINDOWS_DEPS}/include")
    target_link_libraries(juce_graphics INTERFACE "${HALVANE_WINDOWS_PNG}" "${HALVANE_WINDOWS_JPEG}" "${HALVANE_WINDOWS_ZLIB}")
endfunction()

# Wine for the tests: Debian's wine64 (not on PATH), in a prefix inside the build folder, so
# nothing touches ~/.wine. HALVANE_WINE runs a Windows program with that prefix and is the
# emulator ctest uses for every Windows test program.
if(NOT HALVANE_WINE64)
    execute_process(COMMAND dpkg-query -L wine64 OUTPUT_VARIABLE halvane_wine_files ERROR_QUIET)
    string(REGEX MATCH "[^\n]*/wine64\n" halvane_wine64 "${halvane_wine_files}\n")
    string(STRIP "${halvane_wine64}" halvane_wine64)
    if(halvane_wine64 AND EXISTS "${halvane_wine64}")
        set(HALVANE_WINE64 "${halvane_wine64}" CACHE FILEPATH "Debian's wine64 loader")
    endif()
endif()

set(HALVANE_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
set(HALVANE_WINE "${CMAKE_BINARY_DIR}/wine-run")
if(HALVANE_WINE64)
    get_filename_component(halvane_wine_dir "${HALVANE_WINE64}" DIRECTORY)
    set(halvane_wineserver "${halvane_wine_dir}/wineserver64")
    file(WRITE "${CMAKE_BINARY_DIR}/wine-run.in" "#!/bin/sh
# Runs a Windows program of this build under Wine, in this build folder's own Wine prefix
# (HALVANE_WINEPREFIX names another one: the tests that need a display have their own, since a
# prefix's desktop keeps the display of the program that started it).
export WINEPREFIX=\"\${HALVANE_WINEPREFIX:-${HALVANE_WINE_PREFIX}}\"
export WINEDEBUG=\"\${WINEDEBUG:--all}\"
# No Mono or Gecko installation prompts: nothing here needs them.
export WINEDLLOVERRIDES=\"\${WINEDLLOVERRIDES:-mscoree,mshtml=}\"
# wine-run --wait: waits until every program in the prefix has ended (an uninstaller goes on
# in a copy of itself after the one started has returned).
if [ \"$1\" = --wait ]; then
    exec '${halvane_wineserver}' -w
fi
# Now and then a Wine program loses its connection to the prefix's server as it starts (\"wine
# client error ... Connection reset by peer\") and ends at once, having run nothing: such a run
# is Wine's, not the program's, so it runs once more. Anything else the program says or returns
# stands as it was.
errors=\$(mktemp) || exit 1
'${HALVANE_WINE64}' \"$@\" 2> \"\$errors\"
status=\$?
if [ \$status -ne 0 ] && grep -q '^wine client error' \"\$errors\"; then
    cat \"\$errors\" >&2
    '${HALVANE_WINE64}' \"$@\" 2> \"\$errors\"
    status=\$?
fi
cat \"\$errors\" >&2
rm -f \"\$errors\"
exit \$status
")
    file(COPY_FILE "${CMAKE_BINARY_DIR}/wine-run.in" "${HALVANE_WINE}" ONLY_IF_DIFFERENT)
    file(CHMOD "${HALVANE_WINE}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${HALVANE_WINE}")
    message(STATUS "Windows tests run under ${HALVANE_WINE64} (prefix ${HALVANE_WINE_PREFIX})")
else()
    message(STATUS "wine64 not found: the Windows tests are not run (scripts/bootstrap --windows installs it)")
endif()
