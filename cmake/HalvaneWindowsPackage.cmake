# The Windows deliverables as a user gets them (make windows builds all of them into the build
# folder): the NSIS installer Halvane-<version>-windows-x64-setup.exe (installer/Halvane.nsi) and the
# plain zip Halvane-<version>-windows-x64.zip with the same files. Neither is signed.

set(halvane_vst3_bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:Halvane_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
set(halvane_standalone "$<GENEX_EVAL:$<TARGET_PROPERTY:Halvane_Standalone,JUCE_PLUGIN_ARTEFACT_FILE>>")
set(HALVANE_WINDOWS_INSTALLER "${CMAKE_BINARY_DIR}/Halvane-${PROJECT_VERSION}-windows-x64-setup.exe")
set(HALVANE_WINDOWS_ZIP "${CMAKE_BINARY_DIR}/Halvane-${PROJECT_VERSION}-windows-x64.zip")

set(halvane_windows_packages)

find_program(HALVANE_MAKENSIS makensis)
if(HALVANE_MAKENSIS)
    add_custom_command(
        OUTPUT "${HALVANE_WINDOWS_INSTALLER}"
        COMMAND "${HALVANE_MAKENSIS}" -V2 -NOCD
            "-DVERSION=${PROJECT_VERSION}"
            "-DCLAP=$<TARGET_FILE:Halvane_clap>"
            "-DVST3=${halvane_vst3_bundle}"
            "-DSTANDALONE=${halvane_standalone}"
            "-DRENDER=$<TARGET_FILE:halvane-render>"
            "-DOUTFILE=${HALVANE_WINDOWS_INSTALLER}"
            "${PROJECT_SOURCE_DIR}/installer/Halvane.nsi"
        DEPENDS Halvane_clap Halvane_VST3 Halvane_Standalone halvane-render "${PROJECT_SOURCE_DIR}/installer/Halvane.nsi"
        COMMENT "Building the installer ${HALVANE_WINDOWS_INSTALLER}"
        VERBATIM)
    add_custom_target(halvane_windows_installer DEPENDS "${HALVANE_WINDOWS_INSTALLER}")
    list(APPEND halvane_windows_packages halvane_windows_installer)
else()
    message(STATUS "makensis not found: no Windows installer (scripts/bootstrap --windows installs nsis)")
endif()

# The zip holds a folder Halvane-<version>: CLAP/Halvane.clap, VST3/Halvane.vst3/..., Halvane.exe,
# halvane-render.exe, each to be put where the installer would put it.
set(halvane_zip_stage "${CMAKE_BINARY_DIR}/zip-stage")
set(halvane_zip_root "Halvane-${PROJECT_VERSION}")
add_custom_command(
    OUTPUT "${HALVANE_WINDOWS_ZIP}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${halvane_zip_stage}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${halvane_zip_stage}/${halvane_zip_root}/CLAP" "${halvane_zip_stage}/${halvane_zip_root}/VST3/Halvane.vst3"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:Halvane_clap>" "${halvane_zip_stage}/${halvane_zip_root}/CLAP/"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${halvane_vst3_bundle}" "${halvane_zip_stage}/${halvane_zip_root}/VST3/Halvane.vst3"
    COMMAND "${CMAKE_COMMAND}" -E copy "${halvane_standalone}" "$<TARGET_FILE:halvane-render>" "${halvane_zip_stage}/${halvane_zip_root}/"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${HALVANE_WINDOWS_ZIP}"
    COMMAND "${CMAKE_COMMAND}" -E chdir "${halvane_zip_stage}" "${CMAKE_COMMAND}" -E tar cf "${HALVANE_WINDOWS_ZIP}" --format=zip "${halvane_zip_root}"
    DEPENDS Halvane_clap Halvane_VST3 Halvane_Standalone halvane-render
    COMMENT "Building the zip ${HALVANE_WINDOWS_ZIP}"
    VERBATIM)
add_custom_target(halvane_windows_zip DEPENDS "${HALVANE_WINDOWS_ZIP}")
list(APPEND halvane_windows_packages halvane_windows_zip)

# Everything make windows builds.
add_custom_target(halvane_windows_deliverables)
add_dependencies(halvane_windows_deliverables
    Halvane_clap Halvane_VST3 Halvane_Standalone halvane-render halvane-snapshot ${halvane_windows_packages})
