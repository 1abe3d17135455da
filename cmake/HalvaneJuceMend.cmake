# Steps shared by the mends of JUCE's plug-in wrappers (cmake/HalvaneLv2.cmake,
# cmake/HalvaneVst3.cmake). Debian's JUCE cannot be edited in place, so a mended wrapper is a
# copy made at configure time by exact text replacement: a JUCE whose text reads differently stops
# the configure step instead of building a wrapper nobody checked.

include_guard(GLOBAL)

# The source file of juce_audio_plugin_client_<format> (its INTERFACE_SOURCES entry that only
# includes the wrapper) into out_entry, and all of that target's INTERFACE_SOURCES into
# out_sources.
function(halvane_juce_wrapper_entry format out_entry out_sources)
    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    set(entry ${sources})
    list(FILTER entry INCLUDE REGEX "/juce_audio_plugin_client_${format}\\.cpp$")
    list(LENGTH entry entries)
    if(NOT entries EQUAL 1)
        message(FATAL_ERROR "JUCE's ${format} wrapper source not found among ${sources}")
    endif()
    set(${out_entry} "${entry}" PARENT_SCOPE)
    set(${out_sources} "${sources}" PARENT_SCOPE)
endfunction()

# The text of a JUCE source into the variable `text`, with Unix line ends (Debian's copies have
# CR LF).
function(halvane_read_juce_source path text)
    file(READ "${path}" content)
    string(REPLACE "\r\n" "\n" content "${content}")
    set(${text} "${content}" PARENT_SCOPE)
endfunction()

# Replaces `from` by `to` in the text held by the variable `text`, which must hold it exactly
# once; otherwise `what` (the file) no longer reads as the mend in `mend` expects.
function(halvane_mend_text text from to what mend)
    string(FIND "${${text}}" "${from}" at)
    string(FIND "${${text}}" "${from}" last REVERSE)
    if(at EQUAL -1 OR NOT at EQUAL last)
        message(FATAL_ERROR "${what} no longer reads as the wrapper ${mend} mends: "
                            "expected exactly one\n${from}\nupdate the mend")
    endif()
    string(REPLACE "${from}" "${to}" mended "${${text}}")
    set(${text} "${mended}" PARENT_SCOPE)
endfunction()

# Written only when it changes, so a configure run does not rebuild the wrapper.
function(halvane_write_mended path text)
    file(WRITE "${path}.new" "${text}")
    configure_file("${path}.new" "${path}" COPYONLY)
    file(REMOVE "${path}.new")
endfunction()
