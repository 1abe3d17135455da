# The AAX deliverable, Halvane.aaxplugin: JUCE's own AAX wrapper around the same processor,
# built when an AAX SDK is given on macOS or Windows. Its description values come from
# src/formats/aax/AaxDescription.cmake.
#
#     cmake -S . -B build -DHALVANE_AAX_SDK=/path/to/aax-sdk && cmake --build build --target HalvaneAax_AAX

set(HALVANE_AAX_SDK "" CACHE PATH "Folder of the AAX SDK: builds Halvane.aaxplugin (macOS and Windows only)")

include(${PROJECT_SOURCE_DIR}/src/formats/aax/AaxDescription.cmake)

if(NOT (APPLE OR WIN32))
    if(HALVANE_AAX_SDK)
        message(STATUS "AAX: skipped: AAX plug-ins build on macOS and Windows only; there is no AAX SDK library or AAX host for ${CMAKE_SYSTEM_NAME} (HALVANE_AAX_SDK is ignored here)")
    else()
        message(STATUS "AAX: skipped: AAX plug-ins build on macOS and Windows only, with -DHALVANE_AAX_SDK=<folder of the AAX SDK>")
    endif()
    return()
endif()

if(NOT HALVANE_AAX_SDK)
    message(STATUS "AAX: skipped: no AAX SDK given; configure with -DHALVANE_AAX_SDK=<folder of the AAX SDK> to build Halvane.aaxplugin")
    return()
endif()

juce_set_aax_sdk_path("${HALVANE_AAX_SDK}")

set(disable_bypass TRUE)
if(HALVANE_AAX_BYPASS_ALLOWED)
    set(disable_bypass FALSE)
endif()
set(disable_multi_mono TRUE)
if(HALVANE_AAX_MULTI_MONO_ALLOWED)
    set(disable_multi_mono FALSE)
endif()

# The AAX deliverable registers other names than the VST3 and LV2 builds (its plug-in name and
# manufacturer), which JUCE takes from the shared code of a plug-in target: so it has its own
# shared code, built from the same sources with the same settings.
juce_add_plugin(HalvaneAax
    PRODUCT_NAME "${HALVANE_AAX_BUNDLE_NAME}"
    PLUGIN_NAME "${HALVANE_AAX_PLUGIN_NAME}"
    DESCRIPTION "${HALVANE_AAX_DESCRIPTION}"
    COMPANY_NAME "${HALVANE_AAX_MANUFACTURER}"
    VERSION "${HALVANE_AAX_VERSION}"
    PLUGIN_MANUFACTURER_CODE "${HALVANE_AAX_MANUFACTURER_CODE}"
    PLUGIN_CODE "${HALVANE_AAX_PRODUCT_CODE}"
    FORMATS AAX
    AAX_IDENTIFIER "${HALVANE_AAX_EFFECT_ID}"
    AAX_CATEGORY "${HALVANE_AAX_CATEGORY}"
    DISABLE_AAX_BYPASS ${disable_bypass}
    DISABLE_AAX_MULTI_MONO ${disable_multi_mono}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

get_target_property(halvane_sources Halvane SOURCES)
target_sources(HalvaneAax PRIVATE ${halvane_sources})
target_include_directories(HalvaneAax PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(HalvaneAax PUBLIC
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)
target_link_libraries(HalvaneAax
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        halvane_dsp
        halvane_resources
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

message(STATUS "AAX: building Halvane.aaxplugin (target HalvaneAax_AAX) with the AAX SDK in ${HALVANE_AAX_SDK}")
