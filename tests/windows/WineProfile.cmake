# The Wine user's profile stands for the real user's on Windows: no test may leave the plug-in's
# settings or presets there. MODE=clear removes what an earlier run (or an earlier build of the
# tests) left; MODE=check, after the tests, fails when anything is there.
#
#   cmake -DPREFIX=<Wine prefix> -DMODE=clear|check -P WineProfile.cmake

cmake_minimum_required(VERSION 3.22)

file(GLOB found LIST_DIRECTORIES true "${PREFIX}/drive_c/users/*/AppData/*/Quillfen")
if(MODE STREQUAL "clear")
    if(found)
        file(REMOVE_RECURSE ${found})
    endif()
elseif(NOT found)
    message(STATUS "nothing of Halvane's in the Wine user's profile")
else()
    message(FATAL_ERROR "left in the Wine user's profile: ${found}")
endif()
