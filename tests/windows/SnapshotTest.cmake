# halvane-snapshot.exe under Wine: draws the editor and the preset browser (which waits for the
# browser's scan through the tool's message loop), also with a presets folder of our own
# (--presets). The tool keeps its settings and presets in a temporary home: nothing may land in
# the Wine user's profile.
#
#   cmake -DWINE=<wine-run> -DPREFIX=<its Wine prefix> -DSNAPSHOT=<halvane-snapshot.exe> -DOUT=<folder>
#         -P SnapshotTest.cmake

cmake_minimum_required(VERSION 3.22)

foreach(var WINE PREFIX SNAPSHOT OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "SnapshotTest.cmake: ${var} not given")
    endif()
endforeach()

execute_process(COMMAND "${WINE}" cmd /c exit OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

# What an earlier tool or test may have left in the Wine user's profile.
file(GLOB profile_settings LIST_DIRECTORIES true "${PREFIX}/drive_c/users/*/AppData/*/Quillfen")
if(profile_settings)
    file(REMOVE_RECURSE ${profile_settings})
endif()

# A presets folder of bank "Mine", which the factory library does not have: the tool finds the
# chip "Mine" only when it shows this folder.
set(presets "${OUT}/my presets")
file(WRITE "${presets}/Mine/Rooms/Hall.halvane" "")
file(WRITE "${presets}/Mine/Rooms/Booth.halvane" "")

foreach(kind editor browser own-presets)
    set(arguments -o "Z:${OUT}/${kind}.png")
    if(kind STREQUAL "browser")
        list(APPEND arguments --browser --search Dark)
    elseif(kind STREQUAL "own-presets")
        list(APPEND arguments --browser --presets "Z:${presets}" --chip Mine)
    endif()

    execute_process(COMMAND "${WINE}" "${SNAPSHOT}" ${arguments}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 180)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "halvane-snapshot ${arguments} failed (${status}): ${err}")
    endif()

    file(READ "${OUT}/${kind}.png" header LIMIT 24 HEX)
    # The PNG signature, then the IHDR chunk with the width and the height.
    if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452")
        message(FATAL_ERROR "${OUT}/${kind}.png is no PNG")
    endif()
    string(SUBSTRING "${header}" 32 8 width_hex)
    math(EXPR width "0x${width_hex}")
    if(width LESS 300)
        message(FATAL_ERROR "${kind}.png is only ${width} pixels wide")
    endif()
    message(STATUS "${kind}.png: ${width} pixels wide")
endforeach()

file(GLOB profile_settings LIST_DIRECTORIES true "${PREFIX}/drive_c/users/*/AppData/*/Quillfen")
if(profile_settings)
    message(FATAL_ERROR "halvane-snapshot wrote into the Wine user's profile: ${profile_settings}")
endif()
file(GLOB_RECURSE presets_after RELATIVE "${presets}" "${presets}/*")
list(SORT presets_after)
if(NOT presets_after STREQUAL "Mine/Rooms/Booth.halvane;Mine/Rooms/Hall.halvane")
    message(FATAL_ERROR "the shown presets folder changed: ${presets_after}")
endif()
