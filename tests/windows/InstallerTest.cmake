# The Windows installer under Wine: the silent installation (/S) puts Halvane.clap, the VST3 bundle,
# the Standalone and the renderer where Windows hosts and users look for them and registers the
# uninstaller with Apps & features; the installed Halvane.clap loads through clap_entry; the
# silent uninstallation removes exactly what was installed, and nothing else, and the entry.
#
#   cmake -DWINE=<wine-run> -DPREFIX=<its Wine prefix> -DINSTALLER=<setup.exe>
#         -DCLAP_HOST_TEST=<a Windows program that loads a .clap given as argument>
#         -DIN_HOME=<halvane-in-home.exe> -P InstallerTest.cmake

cmake_minimum_required(VERSION 3.22)

foreach(var WINE PREFIX INSTALLER)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "InstallerTest.cmake: ${var} not given")
    endif()
endforeach()

set(drive "${PREFIX}/drive_c")
set(program_files "${drive}/Program Files")
set(key "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillfen Halvane")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(status "${status}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
endfunction()

# Everything below Program Files (Common Files included), as relative paths.
function(listing out)
    file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE "${program_files}" "${program_files}/*")
    list(SORT files)
    set(${out} "${files}" PARENT_SCOPE)
endfunction()

# The prefix exists once any program has run in it.
run("${WINE}" cmd /c exit)
run("${WINE}" --wait)

# Left over from an earlier run that stopped half-way: uninstall it first.
if(EXISTS "${program_files}/Quillfen/Halvane/Uninstall Halvane.exe")
    run("${WINE}" "C:/Program Files/Quillfen/Halvane/Uninstall Halvane.exe" /S)
    run("${WINE}" --wait)
endif()

listing(before)

run("${WINE}" "Z:${INSTALLER}" /S)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the silent installation failed (${status})")
endif()
run("${WINE}" --wait)

listing(after)
set(added ${after})
list(REMOVE_ITEM added ${before})
set(expected
    "Common Files/CLAP/Halvane.clap"
    "Common Files/VST3/Halvane.vst3"
    "Common Files/VST3/Halvane.vst3/Contents"
    "Common Files/VST3/Halvane.vst3/Contents/x86_64-win"
    "Common Files/VST3/Halvane.vst3/Contents/x86_64-win/Halvane.vst3"
    "Quillfen/Halvane/Halvane.exe"
    "Quillfen/Halvane/halvane-render.exe"
    "Quillfen/Halvane/Uninstall Halvane.exe")
foreach(path IN LISTS expected)
    if(NOT path IN_LIST after)
        message(FATAL_ERROR "the installation did not put ${path} below Program Files; it added: ${added}")
    endif()
endforeach()
message(STATUS "installed: ${added}")

run("${WINE}" reg query "${key}" /v UninstallString)
if(NOT status EQUAL 0 OR NOT out MATCHES "Uninstall Halvane.exe")
    message(FATAL_ERROR "no uninstall entry for Apps & features (${key}): ${out}")
endif()

# Hosts load the installed module from where they look for it.
if(DEFINED CLAP_HOST_TEST)
    # In a home of its own (beside the prefix): the loaded plug-in writes its settings.
    get_filename_component(home "${PREFIX}/../installer-home" ABSOLUTE)
    file(REMOVE_RECURSE "${home}")
    run("${WINE}" "${IN_HOME}" "Z:${home}" "${CLAP_HOST_TEST}" "C:/Program Files/Common Files/CLAP/Halvane.clap")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the installed Halvane.clap did not load: ${out}")
    endif()
endif()

run("${WINE}" "C:/Program Files/Quillfen/Halvane/Uninstall Halvane.exe" /S)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the silent uninstallation failed (${status})")
endif()
run("${WINE}" --wait)

listing(final)
if(NOT final STREQUAL before)
    set(left ${final})
    list(REMOVE_ITEM left ${before})
    set(gone ${before})
    list(REMOVE_ITEM gone ${final})
    message(FATAL_ERROR "uninstalling did not restore Program Files: left behind: ${left}; removed besides: ${gone}")
endif()

run("${WINE}" reg query "${key}")
if(status EQUAL 0)
    message(FATAL_ERROR "the uninstall entry is still there: ${out}")
endif()

message(STATUS "installed and uninstalled: Program Files is as before")
