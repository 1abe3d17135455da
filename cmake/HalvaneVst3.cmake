# The VST3 wrapper Halvane_VST3 is built from.
#
# JUCE 7.0.5's VST3 wrapper (juce_audio_plugin_client, VST3/juce_VST3_Wrapper.cpp) maps the
# host's buffers to the processor's in ClientBufferMapperData::setUpInputChannels
# (juce_audio_processors, format_types/juce_VST3Common.h), which takes a copy of each active
# input bus's channel mapping in every process call: a std::vector and an AudioChannelSet, so
# two allocations and two frees on the audio thread per block with the side-chain on, over a
# quarter of the instructions the wrapper itself spends on a block of 64 frames. The copy is
# only ever read, so the mended wrapper reads the mapping where it is. Nothing else of the
# wrapper changes.
#
# The header is one the wrapper includes, so the wrapper is compiled from a copy whose include of
# the header names a mended copy of it; the wrapper's includes relative to its own folder name
# that folder.

include(${CMAKE_CURRENT_LIST_DIR}/HalvaneJuceMend.cmake)

halvane_juce_wrapper_entry(VST3 halvane_vst3_wrapper_entry halvane_vst3_wrapper_sources)
get_filename_component(halvane_vst3_client_dir "${halvane_vst3_wrapper_entry}" DIRECTORY)
get_filename_component(halvane_juce_modules_dir "${halvane_vst3_client_dir}" DIRECTORY)
set(halvane_vst3_wrapper "${halvane_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp")
set(halvane_vst3_common "${halvane_juce_modules_dir}/juce_audio_processors/format_types/juce_VST3Common.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${halvane_vst3_wrapper}" "${halvane_vst3_common}")

set(halvane_vst3_copy_dir "${CMAKE_BINARY_DIR}/vst3-wrapper")

# The header: the mapping is read in place.
halvane_read_juce_source("${halvane_vst3_common}" halvane_vst3_common_text)
halvane_mend_text(halvane_vst3_common_text
    "            const auto mapping = map[busIndex];\n"
    "            // Halvane: read in place; a copy allocates on the audio thread in every block.\n            const auto& mapping = map[busIndex];\n"
    "${halvane_vst3_common}" cmake/HalvaneVst3.cmake)
set(halvane_vst3_common_copy "${halvane_vst3_copy_dir}/juce_VST3Common_mapping_in_place.h")
halvane_write_mended("${halvane_vst3_common_copy}" "${halvane_vst3_common_text}")

# The wrapper: includes the mended header, and its own folder's files by their full path.
halvane_read_juce_source("${halvane_vst3_wrapper}" halvane_vst3_wrapper_text)
halvane_mend_text(halvane_vst3_wrapper_text
    "#include <juce_audio_processors/format_types/juce_VST3Common.h>\n"
    "#include \"${halvane_vst3_common_copy}\"\n"
    "${halvane_vst3_wrapper}" cmake/HalvaneVst3.cmake)
string(REPLACE "#include \"../utility/" "#include \"${halvane_vst3_client_dir}/utility/" halvane_vst3_wrapper_text "${halvane_vst3_wrapper_text}")
if(halvane_vst3_wrapper_text MATCHES "#include \"\\.\\./")
    message(FATAL_ERROR "${halvane_vst3_wrapper} includes a relative path cmake/HalvaneVst3.cmake does not resolve")
endif()
set(halvane_vst3_wrapper_copy "${halvane_vst3_copy_dir}/juce_VST3_Wrapper_mapping_in_place.cpp")
halvane_write_mended("${halvane_vst3_wrapper_copy}" "${halvane_vst3_wrapper_text}")

# The module's VST3 entry only includes the wrapper: the copy takes its place.
file(READ "${halvane_vst3_wrapper_entry}" halvane_vst3_entry_text)
if(NOT halvane_vst3_entry_text MATCHES "#include \"VST3/juce_VST3_Wrapper.cpp\"")
    message(FATAL_ERROR "${halvane_vst3_wrapper_entry} no longer only includes the wrapper: update cmake/HalvaneVst3.cmake")
endif()

list(TRANSFORM halvane_vst3_wrapper_sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$" "${halvane_vst3_wrapper_copy}")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${halvane_vst3_wrapper_sources})
