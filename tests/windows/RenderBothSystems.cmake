# Renders every factory preset's impulse response and the demo phrase through Halvane.clap twice:
# with the Linux renderer and Linux module of a Linux build, and with the Windows renderer and
# Windows module under Wine. halvane_render_identity_tests then compares the two sets.
#
#   cmake -DPRESETS=<FactoryPresets.xml> -DLINUX_RENDER=... -DLINUX_CLAP=... -DWINE=<wine-run>
#         -DIN_HOME=<halvane-in-home.exe> -DWINDOWS_RENDER=... -DWINDOWS_CLAP=... -DOUT=<folder>
#         -P RenderBothSystems.cmake

cmake_minimum_required(VERSION 3.22)

foreach(var PRESETS LINUX_RENDER LINUX_CLAP WINE IN_HOME WINDOWS_RENDER WINDOWS_CLAP OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "RenderBothSystems.cmake: ${var} not given")
    endif()
endforeach()

foreach(file "${LINUX_RENDER}" "${LINUX_CLAP}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "No Linux build to compare with: ${file} is missing (build the Linux build first: make build)")
    endif()
endforeach()

# The names of the factory presets, from the bundle the plug-in embeds.
file(STRINGS "${PRESETS}" lines REGEX "programname=\"[^\"]+\"")
set(presets)
foreach(line IN LISTS lines)
    string(REGEX MATCH "programname=\"([^\"]+)\"" found "${line}")
    list(APPEND presets "${CMAKE_MATCH_1}")
endforeach()
list(LENGTH presets count)
if(count EQUAL 0)
    message(FATAL_ERROR "no factory presets in ${PRESETS}")
endif()

file(REMOVE_RECURSE "${OUT}/linux" "${OUT}/windows")
file(MAKE_DIRECTORY "${OUT}/linux" "${OUT}/windows")

# Each renderer keeps its settings in a home of its own, never in the Wine user's profile.
set(home "${OUT}/linux-home")
set(windows_home "${OUT}/windows-home")
file(REMOVE_RECURSE "${home}" "${windows_home}")
file(MAKE_DIRECTORY "${home}" "${windows_home}")

# A Windows program under Wine sees the Linux file system as drive Z:.
function(windows_path out path)
    set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()
windows_path(windows_clap "${WINDOWS_CLAP}")

set(jobs)
foreach(preset IN LISTS presets)
    list(APPEND jobs "impulse|${preset}")
endforeach()
list(APPEND jobs "demo|Default")

foreach(job IN LISTS jobs)
    string(REPLACE "|" ";" parts "${job}")
    list(GET parts 0 signal)
    list(GET parts 1 preset)
    set(name "${signal} - ${preset}.wav")
    set(arguments --signal ${signal} --preset "${preset}" --seconds 3)

    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env HOME=${home} XDG_CONFIG_HOME=${home}/.config
                "${LINUX_RENDER}" --clap "${LINUX_CLAP}" ${arguments} -o "${OUT}/linux/${name}"
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Linux render of ${name} failed: ${error}")
    endif()

    windows_path(output "${OUT}/windows/${name}")
    execute_process(
        COMMAND "${WINE}" "${IN_HOME}" "Z:${windows_home}" "Z:${WINDOWS_RENDER}" --clap "${windows_clap}" ${arguments} -o "${output}"
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Windows render of ${name} failed (${status}): ${error}")
    endif()
endforeach()

list(LENGTH jobs rendered)
message(STATUS "rendered ${rendered} signals on both systems into ${OUT}")
