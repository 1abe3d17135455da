# Removes what installing under PREFIX put there, as listed in that installation's manifest:
# every file, then every folder the installation created, once it is empty. Files and folders
# that were there before (other plug-ins in ~/.lv2, the folders themselves when they existed)
# stay. DESTDIR in the environment is honoured as when installing.
#
#     cmake -DPREFIX=$HOME -P cmake/HalvaneUninstall.cmake

if(NOT DEFINED PREFIX OR PREFIX STREQUAL "")
    message(FATAL_ERROR "Give the prefix that was installed to: -DPREFIX=...")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/HalvaneLayout.cmake)
halvane_install_layout("${PREFIX}")

set(destdir "$ENV{DESTDIR}")
set(manifest "${destdir}${halvane_manifest}")
if(NOT EXISTS "${manifest}")
    message(FATAL_ERROR "Nothing to uninstall: no Halvane installation under ${PREFIX} (${manifest} not found)")
endif()

file(STRINGS "${manifest}" lines)
set(folders)
foreach(line IN LISTS lines)
    if(line MATCHES "^file (/.*)$")
        set(path "${destdir}${CMAKE_MATCH_1}")
        if(EXISTS "${path}" OR IS_SYMLINK "${path}")
            message(STATUS "Removing ${path}")
            file(REMOVE "${path}")
        endif()
    elseif(line MATCHES "^folder (/.*)$")
        list(APPEND folders "${destdir}${CMAKE_MATCH_1}")
    endif()
endforeach()

# Deepest first, so a created folder inside another created folder goes before its parent.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}")
        file(GLOB left "${folder}/*" "${folder}/.*")
        if(left)
            message(STATUS "Keeping ${folder}: it holds files that were not installed with Halvane")
        else()
            message(STATUS "Removing ${folder}")
            file(REMOVE_RECURSE "${folder}")
        endif()
    endif()
endforeach()
