# halvane-snapshot.exe under Wine: draws the editor and the preset browser (which waits for the
# browser's scan through the tool's message loop). On Windows its settings and presets are the
# Wine user's own (in this build's Wine prefix): JUCE's application-data folder follows no
# environment variable there.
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

foreach(kind editor browser)
    set(arguments -o "Z:${OUT}/${kind}.png")
    if(kind STREQUAL "browser")
        list(APPEND arguments --browser --search Dark)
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
