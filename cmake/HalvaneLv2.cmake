# The LV2 wrapper Halvane_LV2 is built from.
#
# JUCE's LV2 wrapper (juce_audio_plugin_client, LV2/juce_LV2_Client.cpp) declares the ports of a
# bus that is off by default, the side-chain's, lv2:connectionOptional, as it should: a host may
# then leave them unconnected. Its run() however copies from every input port without looking,
# so a host that connects nothing to them (pluginval and JUCE's own LV2 host do) makes the
# plug-in read through a null pointer on its first block. Debian's JUCE cannot be edited in
# place, and declaring the side-chain's ports required instead would tell hosts something
# false (and make every host feed a key it does not have), so the wrapper is compiled from a
# copy of Debian's source in which an unconnected input port reads as silence, as an
# unconnected CLAP port does. Nothing else of the wrapper changes.

include(${CMAKE_CURRENT_LIST_DIR}/HalvaneJuceMend.cmake)

halvane_juce_wrapper_entry(LV2 halvane_lv2_wrapper_entry halvane_lv2_wrapper_sources)
get_filename_component(halvane_lv2_wrapper_dir "${halvane_lv2_wrapper_entry}" DIRECTORY)
set(halvane_lv2_client "${halvane_lv2_wrapper_dir}/LV2/juce_LV2_Client.cpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${halvane_lv2_client}")
halvane_read_juce_source("${halvane_lv2_client}" halvane_lv2_text)

set(halvane_lv2_unchecked [[
        for (auto i = 0, end = processor->getTotalNumInputChannels(); i < end; ++i)
            audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());
]])

set(halvane_lv2_checked [[
        // Halvane: an input port the host left unconnected (the side-chain's are optional) is
        // silence, never a null pointer to copy from.
        for (auto i = 0, end = processor->getTotalNumInputChannels(); i < end; ++i)
        {
            if (const auto* input = ports.getBufferForAudioInput (i))
                audio.copyFrom (i, 0, input, audio.getNumSamples());
            else
                audio.clear (i, 0, audio.getNumSamples());
        }
]])

halvane_mend_text(halvane_lv2_text "${halvane_lv2_unchecked}" "${halvane_lv2_checked}" "${halvane_lv2_client}"
                  cmake/HalvaneLv2.cmake)

set(halvane_lv2_copy "${CMAKE_BINARY_DIR}/lv2-wrapper/juce_LV2_Client_unconnected_ports.cpp")
halvane_write_mended("${halvane_lv2_copy}" "${halvane_lv2_text}")

list(TRANSFORM halvane_lv2_wrapper_sources REPLACE ".*/juce_audio_plugin_client_LV2\\.cpp$" "${halvane_lv2_copy}")
set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES ${halvane_lv2_wrapper_sources})
