# Install rules: the three plug-in bundles where hosts look for them, the Standalone and the
# renderer, and a manifest of everything installed (layout in HalvaneLayout.cmake). Uninstall
# with cmake/HalvaneUninstall.cmake (make uninstall), which reads that manifest.

set(HALVANE_LAYOUT_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/HalvaneLayout.cmake")

# The layout is chosen when installing, from the prefix given then.
install(CODE "include(\"${HALVANE_LAYOUT_SCRIPT}\")" COMPONENT halvane)
install(CODE [[
    halvane_install_layout("${CMAKE_INSTALL_PREFIX}")
    # Folders the installation is about to create (a new user has no ~/.clap or ~/.local/bin):
    # uninstalling removes them again once they are empty.
    set(halvane_created_folders)
    cmake_path(GET halvane_manifest PARENT_PATH share)
    foreach(dir IN ITEMS "${halvane_clap_dir}" "${halvane_lv2_dir}" "${halvane_vst3_dir}" "${halvane_bin_dir}" "${share}")
        cmake_path(GET dir PARENT_PATH parent)
        while(NOT IS_DIRECTORY "$ENV{DESTDIR}${dir}" AND NOT parent STREQUAL dir)
            list(APPEND halvane_created_folders "${dir}")
            set(dir "${parent}")
            cmake_path(GET dir PARENT_PATH parent)
        endwhile()
    endforeach()
    # Installing over an earlier installation: the folders that one created are still ours.
    if(EXISTS "$ENV{DESTDIR}${halvane_manifest}")
        file(STRINGS "$ENV{DESTDIR}${halvane_manifest}" earlier REGEX "^folder /")
        foreach(line IN LISTS earlier)
            string(SUBSTRING "${line}" 7 -1 dir)
            list(APPEND halvane_created_folders "${dir}")
        endforeach()
    endif()
    list(REMOVE_DUPLICATES halvane_created_folders)
    set(halvane_files_before "${CMAKE_INSTALL_MANIFEST_FILES}")
]] COMPONENT halvane)

install(FILES $<TARGET_FILE:Halvane_clap> DESTINATION "\${halvane_clap_subdir}" COMPONENT halvane)
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Halvane_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
    DESTINATION "\${halvane_lv2_subdir}" USE_SOURCE_PERMISSIONS COMPONENT halvane)
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Halvane_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    DESTINATION "\${halvane_vst3_subdir}" USE_SOURCE_PERMISSIONS COMPONENT halvane)
install(PROGRAMS "$<GENEX_EVAL:$<TARGET_PROPERTY:Halvane_Standalone,JUCE_PLUGIN_ARTEFACT_FILE>>"
    $<TARGET_FILE:halvane-render>
    DESTINATION "\${halvane_bin_subdir}" COMPONENT halvane)

# The Debian package has its own list of files and leaves this part out (CPACK_COMPONENTS_ALL).
install(CODE [[
    set(installed "${CMAKE_INSTALL_MANIFEST_FILES}")
    list(REMOVE_ITEM installed ${halvane_files_before})
    set(text "# Installed by Halvane; read by cmake/HalvaneUninstall.cmake (make uninstall).\n")
    set(bundle_folders)
    foreach(path IN LISTS installed)
        string(APPEND text "file ${path}\n")
        # Folders inside a bundle (Halvane.lv2/, Halvane.vst3/Contents/...) are all ours.
        foreach(root IN ITEMS "${halvane_lv2_dir}" "${halvane_vst3_dir}")
            cmake_path(GET path PARENT_PATH dir)
            cmake_path(IS_PREFIX root "${dir}" inside)
            while(inside AND NOT dir STREQUAL root)
                list(APPEND bundle_folders "${dir}")
                cmake_path(GET dir PARENT_PATH dir)
                cmake_path(IS_PREFIX root "${dir}" inside)
            endwhile()
        endforeach()
    endforeach()
    string(APPEND text "file ${halvane_manifest}\n")
    cmake_path(GET halvane_manifest PARENT_PATH dir)
    list(APPEND bundle_folders "${dir}")
    list(APPEND halvane_created_folders ${bundle_folders})
    list(REMOVE_DUPLICATES halvane_created_folders)
    foreach(dir IN LISTS halvane_created_folders)
        string(APPEND text "folder ${dir}\n")
    endforeach()
    message(STATUS "Installing: $ENV{DESTDIR}${halvane_manifest}")
    file(WRITE "$ENV{DESTDIR}${halvane_manifest}" "${text}")
]] COMPONENT manifest)

# The Debian package (cpack -G DEB in the build folder, or make package): the system layout
# under /usr. It depends on the libraries the binaries link (found by dpkg-shlibdeps) and on
# the run-time packages scripts/bootstrap lists.
file(STRINGS "${PROJECT_SOURCE_DIR}/scripts/bootstrap" runtime_line REGEX "^runtime_packages=\\(")
if(NOT runtime_line MATCHES "\\((.*)\\)")
    message(FATAL_ERROR "scripts/bootstrap: no runtime_packages=( ... ) line")
endif()
string(STRIP "${CMAKE_MATCH_1}" runtime_packages)
string(REGEX REPLACE "[ \t]+" ", " runtime_packages "${runtime_packages}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvane)
set(CPACK_PACKAGE_VENDOR "Quillfen")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Halvane stereo reverb plug-in (CLAP, LV2, VST3, Standalone)")
set(CPACK_PACKAGE_DESCRIPTION "A stereo algorithmic reverb: harmonic send, pre-delay, filters, modulated combs with allpass diffusion, ducking, width, bit and sample-rate reduction, with a preset library.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillfen")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${runtime_packages}")
set(CPACK_COMPONENTS_ALL halvane)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
