// Our CLAP declarations against the reference copy of the CLAP core headers shipped by Debian's
// dpf-source: every struct both define has the same size, and every field the same offset and
// size; the numbers and strings that travel between host and plug-in are the same.

#include "formats/clap/ClapAbi.h"

#include <clap/audio-buffer.h>
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <clap/stream.h>
#include <clap/version.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace ours = halvane::clap;

// Compares one struct at compile time: ::T is the reference type in the global namespace, ours::T
// is our declaration, and the stringized name tells which struct failed. Alignment is compared too
// because it decides the padding wherever the type sits inside another struct. Equal size does not
// prove equal layout, since two neighbours of one width can swap, so the fields follow with
// SAME_FIELD.
#define SAME_SIZE(T) static_assert (sizeof (::T) == sizeof (ours::T) && alignof (::T) == alignof (ours::T), #T)
// The null pointer is not dereferenced, because the operand of sizeof is not evaluated. Only
// position and width are compared, not type: an int32_t against a uint32_t, or a double against an
// int64_t, passes. The macro expands to two assertions, and the semicolon after its use ends the
// second. A new field needs its own line here, as the size check misses one that fits into
// padding.
#define SAME_FIELD(T, f)                                                                         \
    static_assert (offsetof (::T, f) == offsetof (ours::T, f), #T "." #f " offset");             \
    static_assert (sizeof (((::T*) nullptr)->f) == sizeof (((ours::T*) nullptr)->f), #T "." #f " size")

// Three 32-bit words, 12 bytes. The entry, the descriptor and the host hold this struct by value
// at their start, so with 8-byte pointers their next member lands at 16, and growth beyond 16
// bytes would move everything behind it.
SAME_SIZE (clap_version);
SAME_FIELD (clap_version, major);
SAME_FIELD (clap_version, minor);
SAME_FIELD (clap_version, revision);

SAME_SIZE (clap_plugin_entry);
SAME_FIELD (clap_plugin_entry, clap_version);
SAME_FIELD (clap_plugin_entry, init);
SAME_FIELD (clap_plugin_entry, deinit);
SAME_FIELD (clap_plugin_entry, get_factory);

SAME_SIZE (clap_plugin_factory);
SAME_FIELD (clap_plugin_factory, get_plugin_count);
SAME_FIELD (clap_plugin_factory, get_plugin_descriptor);
SAME_FIELD (clap_plugin_factory, create_plugin);

// After the version come only pointers, all of one width. With name and vendor swapped the size
// would still match and a host would show one as the other; the offsets tell them apart.
SAME_SIZE (clap_plugin_descriptor);
SAME_FIELD (clap_plugin_descriptor, clap_version);
SAME_FIELD (clap_plugin_descriptor, id);
SAME_FIELD (clap_plugin_descriptor, name);
SAME_FIELD (clap_plugin_descriptor, vendor);
SAME_FIELD (clap_plugin_descriptor, url);
SAME_FIELD (clap_plugin_descriptor, manual_url);
SAME_FIELD (clap_plugin_descriptor, support_url);
SAME_FIELD (clap_plugin_descriptor, version);
SAME_FIELD (clap_plugin_descriptor, description);
SAME_FIELD (clap_plugin_descriptor, features);

// Twelve pointers, 96 bytes in a 64-bit build. The host calls through them by position, so
// swapping activate (offset 32) with deactivate (40) would keep the size and make it call the
// wrong function.
SAME_SIZE (clap_plugin);
SAME_FIELD (clap_plugin, desc);
SAME_FIELD (clap_plugin, plugin_data);
SAME_FIELD (clap_plugin, init);
SAME_FIELD (clap_plugin, destroy);
SAME_FIELD (clap_plugin, activate);
SAME_FIELD (clap_plugin, deactivate);
SAME_FIELD (clap_plugin, start_processing);
SAME_FIELD (clap_plugin, stop_processing);
SAME_FIELD (clap_plugin, reset);
SAME_FIELD (clap_plugin, process);
SAME_FIELD (clap_plugin, get_extension);
SAME_FIELD (clap_plugin, on_main_thread);

SAME_SIZE (clap_host);
SAME_FIELD (clap_host, clap_version);
SAME_FIELD (clap_host, host_data);
SAME_FIELD (clap_host, name);
SAME_FIELD (clap_host, vendor);
SAME_FIELD (clap_host, url);
SAME_FIELD (clap_host, version);
SAME_FIELD (clap_host, get_extension);
SAME_FIELD (clap_host, request_restart);
SAME_FIELD (clap_host, request_process);
SAME_FIELD (clap_host, request_callback);

// In a 64-bit build frames_count takes bytes 8 to 11 and transport, a pointer, starts at 16. The
// two 32-bit counts at 40 and 44 share one 8-byte slot, so in_events follows at 48 without
// padding.
SAME_SIZE (clap_process);
SAME_FIELD (clap_process, steady_time);
SAME_FIELD (clap_process, frames_count);
SAME_FIELD (clap_process, transport);
SAME_FIELD (clap_process, audio_inputs);
SAME_FIELD (clap_process, audio_outputs);
SAME_FIELD (clap_process, audio_inputs_count);
SAME_FIELD (clap_process, audio_outputs_count);
SAME_FIELD (clap_process, in_events);
SAME_FIELD (clap_process, out_events);

// channel_count and latency are neighbouring 32-bit words; a swap would keep the size but make a
// latency be read as a number of channels.
SAME_SIZE (clap_audio_buffer);
SAME_FIELD (clap_audio_buffer, data32);
SAME_FIELD (clap_audio_buffer, data64);
SAME_FIELD (clap_audio_buffer, channel_count);
SAME_FIELD (clap_audio_buffer, latency);
SAME_FIELD (clap_audio_buffer, constant_mask);

SAME_SIZE (clap_istream);
SAME_FIELD (clap_istream, ctx);
SAME_FIELD (clap_istream, read);
SAME_SIZE (clap_ostream);
SAME_FIELD (clap_ostream, ctx);
SAME_FIELD (clap_ostream, write);

// Sixteen bytes: two 32-bit words, two 16-bit ones and a 32-bit flag word. The event structs below
// start with this header, so a pointer to it can be cast to the full event once space_id and type
// are known; a header at any offset but 0 would break that cast.
SAME_SIZE (clap_event_header);
SAME_FIELD (clap_event_header, size);
SAME_FIELD (clap_event_header, time);
SAME_FIELD (clap_event_header, space_id);
SAME_FIELD (clap_event_header, type);
SAME_FIELD (clap_event_header, flags);

// note_id starts at 16, the three 16-bit fields after it end at 26, and velocity, a double, starts
// at 32, which makes 40 bytes. A further 16-bit field would vanish into the six bytes of padding
// without changing the size.
SAME_SIZE (clap_event_note);
SAME_FIELD (clap_event_note, header);
SAME_FIELD (clap_event_note, note_id);
SAME_FIELD (clap_event_note, port_index);
SAME_FIELD (clap_event_note, channel);
SAME_FIELD (clap_event_note, key);
SAME_FIELD (clap_event_note, velocity);

SAME_SIZE (clap_event_note_expression);
SAME_FIELD (clap_event_note_expression, header);
SAME_FIELD (clap_event_note_expression, expression_id);
SAME_FIELD (clap_event_note_expression, note_id);
SAME_FIELD (clap_event_note_expression, port_index);
SAME_FIELD (clap_event_note_expression, channel);
SAME_FIELD (clap_event_note_expression, key);
SAME_FIELD (clap_event_note_expression, value);

// param_id takes bytes 16 to 19 and the cookie pointer starts at 24 in a 64-bit build. key ends at
// 42, so value starts at 48 and the struct has 56 bytes.
SAME_SIZE (clap_event_param_value);
SAME_FIELD (clap_event_param_value, header);
SAME_FIELD (clap_event_param_value, param_id);
SAME_FIELD (clap_event_param_value, cookie);
SAME_FIELD (clap_event_param_value, note_id);
SAME_FIELD (clap_event_param_value, port_index);
SAME_FIELD (clap_event_param_value, channel);
SAME_FIELD (clap_event_param_value, key);
SAME_FIELD (clap_event_param_value, value);

// The same shape as the value event, with amount in the place of value, but a declaration of its
// own, so the checks above do not cover it.
SAME_SIZE (clap_event_param_mod);
SAME_FIELD (clap_event_param_mod, header);
SAME_FIELD (clap_event_param_mod, param_id);
SAME_FIELD (clap_event_param_mod, cookie);
SAME_FIELD (clap_event_param_mod, note_id);
SAME_FIELD (clap_event_param_mod, port_index);
SAME_FIELD (clap_event_param_mod, channel);
SAME_FIELD (clap_event_param_mod, key);
SAME_FIELD (clap_event_param_mod, amount);

// One struct serves both the begin and the end of a gesture. The header's type tells them apart,
// and the first test below compares those two numbers.
SAME_SIZE (clap_event_param_gesture);
SAME_FIELD (clap_event_param_gesture, header);
SAME_FIELD (clap_event_param_gesture, param_id);

// From song_pos_beats to bar_start the fields are all eight bytes wide, some integers and some
// doubles. A swap among them shows only in the offsets, and a wrong type of the same width does
// not show at all.
SAME_SIZE (clap_event_transport);
SAME_FIELD (clap_event_transport, header);
SAME_FIELD (clap_event_transport, flags);
SAME_FIELD (clap_event_transport, song_pos_beats);
SAME_FIELD (clap_event_transport, song_pos_seconds);
SAME_FIELD (clap_event_transport, tempo);
SAME_FIELD (clap_event_transport, tempo_inc);
SAME_FIELD (clap_event_transport, loop_start_beats);
SAME_FIELD (clap_event_transport, loop_end_beats);
SAME_FIELD (clap_event_transport, loop_start_seconds);
SAME_FIELD (clap_event_transport, loop_end_seconds);
SAME_FIELD (clap_event_transport, bar_start);
SAME_FIELD (clap_event_transport, bar_number);
SAME_FIELD (clap_event_transport, tsig_num);
SAME_FIELD (clap_event_transport, tsig_denom);

// data holds three bytes from offset 18, so the content ends at 21 and padding brings the struct
// to 24. With four data bytes it would still be 24; the comparison of the field's own size catches
// that.
SAME_SIZE (clap_event_midi);
SAME_FIELD (clap_event_midi, header);
SAME_FIELD (clap_event_midi, port_index);
SAME_FIELD (clap_event_midi, data);
SAME_SIZE (clap_event_midi_sysex);
SAME_FIELD (clap_event_midi_sysex, header);
SAME_FIELD (clap_event_midi_sysex, port_index);
SAME_FIELD (clap_event_midi_sysex, buffer);
SAME_FIELD (clap_event_midi_sysex, size);
// Here data is an array of four 32-bit words, so it is aligned to 20 rather than 18 and the struct
// has 36 bytes.
SAME_SIZE (clap_event_midi2);
SAME_FIELD (clap_event_midi2, header);
SAME_FIELD (clap_event_midi2, port_index);
SAME_FIELD (clap_event_midi2, data);

// size is a function pointer in this struct, unlike the number of the same name in the event
// header.
SAME_SIZE (clap_input_events);
SAME_FIELD (clap_input_events, ctx);
SAME_FIELD (clap_input_events, size);
SAME_FIELD (clap_input_events, get);
SAME_SIZE (clap_output_events);
SAME_FIELD (clap_output_events, ctx);
SAME_FIELD (clap_output_events, try_push);

// name is an array inside the struct, not a pointer, so its length sets the offsets behind it: id
// takes 4 bytes, name 256, and flags starts at 260. port_type is a pointer and starts at 272 in a
// 64-bit build, after four bytes of padding.
SAME_SIZE (clap_audio_port_info);
SAME_FIELD (clap_audio_port_info, id);
SAME_FIELD (clap_audio_port_info, name);
SAME_FIELD (clap_audio_port_info, flags);
SAME_FIELD (clap_audio_port_info, channel_count);
SAME_FIELD (clap_audio_port_info, port_type);
SAME_FIELD (clap_audio_port_info, in_place_pair);
SAME_SIZE (clap_plugin_audio_ports);
SAME_FIELD (clap_plugin_audio_ports, count);
SAME_FIELD (clap_plugin_audio_ports, get);
SAME_SIZE (clap_host_audio_ports);
SAME_FIELD (clap_host_audio_ports, is_rescan_flag_supported);
SAME_FIELD (clap_host_audio_ports, rescan);

// name and module are both arrays inside the struct, so a different length for either would shift
// the value range behind them.
SAME_SIZE (clap_param_info);
SAME_FIELD (clap_param_info, id);
SAME_FIELD (clap_param_info, flags);
SAME_FIELD (clap_param_info, cookie);
SAME_FIELD (clap_param_info, name);
SAME_FIELD (clap_param_info, module);
SAME_FIELD (clap_param_info, min_value);
SAME_FIELD (clap_param_info, max_value);
SAME_FIELD (clap_param_info, default_value);
SAME_SIZE (clap_plugin_params);
SAME_FIELD (clap_plugin_params, count);
SAME_FIELD (clap_plugin_params, get_info);
SAME_FIELD (clap_plugin_params, get_value);
SAME_FIELD (clap_plugin_params, value_to_text);
SAME_FIELD (clap_plugin_params, text_to_value);
SAME_FIELD (clap_plugin_params, flush);
SAME_SIZE (clap_host_params);
SAME_FIELD (clap_host_params, rescan);
SAME_FIELD (clap_host_params, clear);
SAME_FIELD (clap_host_params, request_flush);

SAME_SIZE (clap_plugin_state);
SAME_FIELD (clap_plugin_state, save);
SAME_FIELD (clap_plugin_state, load);
SAME_SIZE (clap_host_state);
SAME_FIELD (clap_host_state, mark_dirty);

SAME_SIZE (clap_plugin_latency);
SAME_FIELD (clap_plugin_latency, get);
SAME_SIZE (clap_host_latency);
SAME_FIELD (clap_host_latency, changed);

// The four handles are members of one union and share the offset right after api. Which of them is
// valid depends on the string in api; for X11 it is x11.
SAME_SIZE (clap_window);
SAME_FIELD (clap_window, api);
SAME_FIELD (clap_window, cocoa);
SAME_FIELD (clap_window, x11);
SAME_FIELD (clap_window, win32);
SAME_FIELD (clap_window, ptr);
// Three one-byte bools at 0, 1 and 2, then one byte of padding before aspect_ratio_width at 4; 12
// bytes in all.
SAME_SIZE (clap_gui_resize_hints);
SAME_FIELD (clap_gui_resize_hints, can_resize_horizontally);
SAME_FIELD (clap_gui_resize_hints, can_resize_vertically);
SAME_FIELD (clap_gui_resize_hints, preserve_aspect_ratio);
SAME_FIELD (clap_gui_resize_hints, aspect_ratio_width);
SAME_FIELD (clap_gui_resize_hints, aspect_ratio_height);
// Fifteen function pointers, 120 bytes in a 64-bit build. Leaving one out would shift every later
// entry by one slot.
SAME_SIZE (clap_plugin_gui);
SAME_FIELD (clap_plugin_gui, is_api_supported);
SAME_FIELD (clap_plugin_gui, get_preferred_api);
SAME_FIELD (clap_plugin_gui, create);
SAME_FIELD (clap_plugin_gui, destroy);
SAME_FIELD (clap_plugin_gui, set_scale);
SAME_FIELD (clap_plugin_gui, get_size);
SAME_FIELD (clap_plugin_gui, can_resize);
SAME_FIELD (clap_plugin_gui, get_resize_hints);
SAME_FIELD (clap_plugin_gui, adjust_size);
SAME_FIELD (clap_plugin_gui, set_size);
SAME_FIELD (clap_plugin_gui, set_parent);
SAME_FIELD (clap_plugin_gui, set_transient);
SAME_FIELD (clap_plugin_gui, suggest_title);
SAME_FIELD (clap_plugin_gui, show);
SAME_FIELD (clap_plugin_gui, hide);
SAME_SIZE (clap_host_gui);
SAME_FIELD (clap_host_gui, resize_hints_changed);
SAME_FIELD (clap_host_gui, request_resize);
SAME_FIELD (clap_host_gui, request_show);
SAME_FIELD (clap_host_gui, request_hide);
SAME_FIELD (clap_host_gui, closed);

SAME_SIZE (clap_plugin_timer_support);
SAME_FIELD (clap_plugin_timer_support, on_timer);
SAME_SIZE (clap_host_timer_support);
SAME_FIELD (clap_host_timer_support, register_timer);
SAME_FIELD (clap_host_timer_support, unregister_timer);

SAME_SIZE (clap_host_thread_check);
SAME_FIELD (clap_host_thread_check, is_main_thread);
SAME_FIELD (clap_host_thread_check, is_audio_thread);


TEST (ClapAbi, NumbersAndStringsThatCrossTheBoundaryAgree)
{
    // Host and plug-in find factories and extensions by the text of the id, so the contents are
    // compared. The two constants are separate arrays, and comparing their addresses would fail
    // even for equal text.
    EXPECT_STREQ (ours::CLAP_PLUGIN_FACTORY_ID, CLAP_PLUGIN_FACTORY_ID);
    EXPECT_STREQ (ours::CLAP_EXT_AUDIO_PORTS, CLAP_EXT_AUDIO_PORTS);
    EXPECT_STREQ (ours::CLAP_EXT_PARAMS, CLAP_EXT_PARAMS);
    EXPECT_STREQ (ours::CLAP_EXT_STATE, CLAP_EXT_STATE);
    EXPECT_STREQ (ours::CLAP_EXT_LATENCY, CLAP_EXT_LATENCY);
    EXPECT_STREQ (ours::CLAP_EXT_GUI, CLAP_EXT_GUI);
    EXPECT_STREQ (ours::CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_TIMER_SUPPORT);
    EXPECT_STREQ (ours::CLAP_EXT_THREAD_CHECK, CLAP_EXT_THREAD_CHECK);
    EXPECT_STREQ (ours::CLAP_WINDOW_API_X11, CLAP_WINDOW_API_X11);
    EXPECT_STREQ (ours::CLAP_PORT_STEREO, CLAP_PORT_STEREO);
    EXPECT_STREQ (ours::CLAP_PORT_MONO, CLAP_PORT_MONO);
    // The reference headers define the feature names as macros. A constant of ours with the same
    // name would be replaced by the preprocessor, so ours have names of their own.
    EXPECT_STREQ (ours::pluginFeatureAudioEffect, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT);
    EXPECT_STREQ (ours::pluginFeatureReverb, CLAP_PLUGIN_FEATURE_REVERB);

    // These lengths size the character arrays inside the info structs checked above.
    EXPECT_EQ (ours::CLAP_NAME_SIZE, (std::size_t) CLAP_NAME_SIZE);
    EXPECT_EQ (ours::CLAP_PATH_SIZE, (std::size_t) CLAP_PATH_SIZE);
    EXPECT_EQ (ours::CLAP_INVALID_ID, CLAP_INVALID_ID);
    // An event's type has its meaning only within its space_id, so this number has to agree before
    // the event types below can.
    EXPECT_EQ (ours::CLAP_CORE_EVENT_SPACE_ID, CLAP_CORE_EVENT_SPACE_ID);

    // Pairs of our value and the reference value, as int so that constants of unrelated enum types
    // compare as plain numbers. Besides event types the table holds process results and a few
    // flags.
    const int events[][2] = {
        { ours::CLAP_EVENT_NOTE_ON, CLAP_EVENT_NOTE_ON },
        { ours::CLAP_EVENT_NOTE_END, CLAP_EVENT_NOTE_END },
        { ours::CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_VALUE },
        { ours::CLAP_EVENT_PARAM_MOD, CLAP_EVENT_PARAM_MOD },
        { ours::CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_GESTURE_BEGIN },
        { ours::CLAP_EVENT_PARAM_GESTURE_END, CLAP_EVENT_PARAM_GESTURE_END },
        { ours::CLAP_EVENT_TRANSPORT, CLAP_EVENT_TRANSPORT },
        { ours::CLAP_EVENT_MIDI, CLAP_EVENT_MIDI },
        { ours::CLAP_EVENT_MIDI2, CLAP_EVENT_MIDI2 },
        { ours::CLAP_PROCESS_ERROR, CLAP_PROCESS_ERROR },
        { ours::CLAP_PROCESS_CONTINUE, CLAP_PROCESS_CONTINUE },
        { ours::CLAP_PROCESS_SLEEP, CLAP_PROCESS_SLEEP },
        { (int) ours::CLAP_AUDIO_PORT_IS_MAIN, (int) CLAP_AUDIO_PORT_IS_MAIN },
        { (int) ours::CLAP_PARAM_IS_AUTOMATABLE, (int) CLAP_PARAM_IS_AUTOMATABLE },
        { (int) ours::CLAP_PARAM_IS_BYPASS, (int) CLAP_PARAM_IS_BYPASS },
        { (int) ours::CLAP_PARAM_IS_STEPPED, (int) CLAP_PARAM_IS_STEPPED },
        { (int) ours::CLAP_PARAM_REQUIRES_PROCESS, (int) CLAP_PARAM_REQUIRES_PROCESS },
        { (int) ours::CLAP_TRANSPORT_IS_PLAYING, (int) CLAP_TRANSPORT_IS_PLAYING },
    };

    for (const auto& pair : events)
        EXPECT_EQ (pair[0], pair[1]);
}

// Every flag word we declare, value for value, against the headers: a swapped pair (such as the
// two clear flags once were) would make the host read one request as the other.
TEST (ClapAbi, EveryFlagMatchesTheHeaders)
{
    // name appears in the failure message, since two differing numbers alone would not tell which
    // flag is wrong. long long holds any 32-bit flag word unchanged, bit 31 included.
    struct Flag
    {
        const char* name;
        long long ours, theirs;
    };

// Builds a row from one name: its text, our constant and the reference constant. The unqualified
// name has to mean the global one, so the halvane::clap namespace must not be opened with a using
// directive in this file; the name would then be ambiguous.
#define FLAG(name) Flag { #name, (long long) ours::name, (long long) name }
    // Written by hand: a flag added to our declarations is compared only once it has a row here.
    const Flag flags[] = {
        FLAG (CLAP_EVENT_IS_LIVE), FLAG (CLAP_EVENT_DONT_RECORD),
        FLAG (CLAP_TRANSPORT_HAS_TEMPO), FLAG (CLAP_TRANSPORT_HAS_BEATS_TIMELINE),
        FLAG (CLAP_TRANSPORT_HAS_SECONDS_TIMELINE), FLAG (CLAP_TRANSPORT_HAS_TIME_SIGNATURE),
        FLAG (CLAP_TRANSPORT_IS_PLAYING), FLAG (CLAP_TRANSPORT_IS_RECORDING),
        FLAG (CLAP_TRANSPORT_IS_LOOP_ACTIVE), FLAG (CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL),
        FLAG (CLAP_AUDIO_PORT_IS_MAIN), FLAG (CLAP_AUDIO_PORT_SUPPORTS_64BITS),
        FLAG (CLAP_AUDIO_PORT_PREFERS_64BITS), FLAG (CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE),
        FLAG (CLAP_AUDIO_PORTS_RESCAN_NAMES), FLAG (CLAP_AUDIO_PORTS_RESCAN_FLAGS),
        FLAG (CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT), FLAG (CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE),
        FLAG (CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR), FLAG (CLAP_AUDIO_PORTS_RESCAN_LIST),
        FLAG (CLAP_PARAM_IS_STEPPED), FLAG (CLAP_PARAM_IS_PERIODIC), FLAG (CLAP_PARAM_IS_HIDDEN),
        FLAG (CLAP_PARAM_IS_READONLY), FLAG (CLAP_PARAM_IS_BYPASS), FLAG (CLAP_PARAM_IS_AUTOMATABLE),
        FLAG (CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID), FLAG (CLAP_PARAM_IS_AUTOMATABLE_PER_KEY),
        FLAG (CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL), FLAG (CLAP_PARAM_IS_AUTOMATABLE_PER_PORT),
        FLAG (CLAP_PARAM_IS_MODULATABLE), FLAG (CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID),
        FLAG (CLAP_PARAM_IS_MODULATABLE_PER_KEY), FLAG (CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL),
        FLAG (CLAP_PARAM_IS_MODULATABLE_PER_PORT), FLAG (CLAP_PARAM_REQUIRES_PROCESS),
        FLAG (CLAP_PARAM_RESCAN_VALUES), FLAG (CLAP_PARAM_RESCAN_TEXT), FLAG (CLAP_PARAM_RESCAN_INFO),
        FLAG (CLAP_PARAM_RESCAN_ALL),
        FLAG (CLAP_PARAM_CLEAR_ALL), FLAG (CLAP_PARAM_CLEAR_AUTOMATIONS), FLAG (CLAP_PARAM_CLEAR_MODULATIONS),
    };
#undef FLAG

    for (const auto& flag : flags)
        EXPECT_EQ (flag.ours, flag.theirs) << flag.name;
}

// What Debian's headers do not carry (tail, render, posix-fd-support, log), checked against the
// values the published CLAP headers give them.
TEST (ClapAbi, ExtensionsMissingFromTheReferenceHeadersMatchThePublishedValues)
{
    EXPECT_STREQ (ours::CLAP_EXT_TAIL, "clap.tail");
    EXPECT_STREQ (ours::CLAP_EXT_RENDER, "clap.render");
    EXPECT_STREQ (ours::CLAP_EXT_POSIX_FD_SUPPORT, "clap.posix-fd-support");
    EXPECT_STREQ (ours::CLAP_EXT_LOG, "clap.log");

    // Two kinds of numbers: the descriptor flags are single bits that combine, so read and write
    // together are 3, while render modes and log levels count upwards and 3 is a level of its own.
    const long long published[][2] = {
        { ours::CLAP_RENDER_REALTIME, 0 }, { ours::CLAP_RENDER_OFFLINE, 1 },
        { ours::CLAP_POSIX_FD_READ, 1 }, { ours::CLAP_POSIX_FD_WRITE, 2 }, { ours::CLAP_POSIX_FD_ERROR, 4 },
        { ours::CLAP_LOG_DEBUG, 0 }, { ours::CLAP_LOG_INFO, 1 }, { ours::CLAP_LOG_WARNING, 2 },
        { ours::CLAP_LOG_ERROR, 3 }, { ours::CLAP_LOG_FATAL, 4 }, { ours::CLAP_LOG_HOST_MISBEHAVING, 5 },
        { ours::CLAP_LOG_PLUGIN_MISBEHAVING, 6 },
    };

    // The index counts from 0 across the rows above, so "entry 3" is CLAP_POSIX_FD_WRITE.
    for (size_t i = 0; i < std::size (published); ++i)
        EXPECT_EQ (published[i][0], published[i][1]) << "entry " << i;

    // Remote controls (CLAP 1.2): the page's layout as the published header makes it.
    EXPECT_STREQ (ours::CLAP_EXT_REMOTE_CONTROLS, "clap.remote-controls/2");
    // The id from the extension's draft period, by which older hosts ask for it.
    EXPECT_STREQ (ours::CLAP_EXT_REMOTE_CONTROLS_COMPAT, "clap.remote-controls.draft/2");
    // The length of param_ids: eight 32-bit ids fill the 32 bytes between offsets 516 and 548
    // below.
    EXPECT_EQ (ours::CLAP_REMOTE_CONTROLS_COUNT, 8u);
    using Page = ours::clap_remote_controls_page_t;
    // The page holds no pointers, so plain numbers serve: 256 bytes of section name, 4 of page id
    // (260), 256 of page name (516), 32 of parameter ids (548) and a one-byte bool, which ends at
    // 549 and is padded to 552 for the 4-byte alignment.
    EXPECT_EQ (offsetof (Page, section_name), 0u);
    EXPECT_EQ (offsetof (Page, page_id), 256u);
    EXPECT_EQ (offsetof (Page, page_name), 260u);
    EXPECT_EQ (offsetof (Page, param_ids), 516u);
    EXPECT_EQ (offsetof (Page, is_for_preset), 548u);
    EXPECT_EQ (sizeof (Page), 552u);
    // Two function pointers each, on the plug-in's side and on the host's.
    EXPECT_EQ (sizeof (ours::clap_plugin_remote_controls_t), 2 * sizeof (void*));
    EXPECT_EQ (sizeof (ours::clap_host_remote_controls_t), 2 * sizeof (void*));

    EXPECT_STREQ (ours::CLAP_EXT_AUDIO_PORTS_ACTIVATION, "clap.audio-ports-activation/2");
    // The draft ids are not spelled alike: this one ends in "/draft-2", the one for remote
    // controls in ".draft/2". One cannot be derived from the other.
    EXPECT_STREQ (ours::CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT, "clap.audio-ports-activation/draft-2");
    EXPECT_EQ (sizeof (ours::clap_plugin_audio_ports_activation_t), 2 * sizeof (void*));
}

// Preset discovery and preset loading (CLAP 1.2), as the published headers lay them out: every
// struct is pointers, 32-bit words and 64-bit timestamps in this order.
TEST (ClapAbi, PresetDiscoveryAndPresetLoadMatchThePublishedLayout)
{
    // The unit for the sizes below, 8 in a 64-bit build; the worked numbers that follow use that.
    constexpr size_t p = sizeof (void*);
    EXPECT_STREQ (ours::CLAP_PRESET_DISCOVERY_FACTORY_ID, "clap.preset-discovery-factory/2");
    EXPECT_STREQ (ours::CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT, "clap.preset-discovery-factory/draft-2");
    EXPECT_STREQ (ours::CLAP_EXT_PRESET_LOAD, "clap.preset-load/2");
    EXPECT_STREQ (ours::CLAP_EXT_PRESET_LOAD_COMPAT, "clap.preset-load.draft/2");

    // The locations are a numbered choice, the content flags are bits: a preset that is both
    // factory content and a favourite has 1 + 8 = 9. The equal values in the two groups do not
    // clash, as they go into different fields.
    const long long published[][2] = {
        { ours::CLAP_PRESET_DISCOVERY_LOCATION_FILE, 0 }, { ours::CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, 1 },
        { ours::CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, 1 }, { ours::CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, 2 },
        { ours::CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT, 4 }, { ours::CLAP_PRESET_DISCOVERY_IS_FAVORITE, 8 },
        { (long long) ours::CLAP_TIMESTAMP_UNKNOWN, 0 },
    };
    for (size_t i = 0; i < std::size (published); ++i)
        EXPECT_EQ (published[i][0], published[i][1]) << "entry " << i;

    using Receiver = ours::clap_preset_discovery_metadata_receiver_t;
    // Every member is one pointer wide, so the factor is the member's position counted from 0.
    // Position 0 is the receiver's data pointer, and add_extra_info at 10 is the last, hence 11
    // pointers in all.
    EXPECT_EQ (offsetof (Receiver, on_error), 1 * p);
    EXPECT_EQ (offsetof (Receiver, begin_preset), 2 * p);
    EXPECT_EQ (offsetof (Receiver, set_flags), 5 * p);
    EXPECT_EQ (offsetof (Receiver, add_extra_info), 10 * p);
    EXPECT_EQ (sizeof (Receiver), 11 * p);

    EXPECT_EQ (sizeof (ours::clap_universal_plugin_id_t), 2 * p);
    EXPECT_EQ (sizeof (ours::clap_preset_discovery_filetype_t), 3 * p);

    using Location = ours::clap_preset_discovery_location_t;
    // flags and kind are 32-bit words, each padded to a full slot because a pointer follows: flags
    // at 0, name at 8, kind at 16, location at 24, 32 bytes in all.
    EXPECT_EQ (offsetof (Location, name), p);
    EXPECT_EQ (offsetof (Location, kind), 2 * p);
    EXPECT_EQ (offsetof (Location, location), 3 * p);
    EXPECT_EQ (sizeof (Location), 4 * p);

    using Soundpack = ours::clap_preset_discovery_soundpack_t;
    // A 32-bit flag word padded to 8, then six pointers from id at 8 to image_path at 48, then the
    // 64-bit timestamp at 56: 64 bytes.
    EXPECT_EQ (offsetof (Soundpack, id), p);
    EXPECT_EQ (offsetof (Soundpack, image_path), 6 * p);
    EXPECT_EQ (offsetof (Soundpack, release_timestamp), 7 * p);
    EXPECT_EQ (sizeof (Soundpack), 8 * p);

    using Descriptor = ours::clap_preset_discovery_provider_descriptor_t;
    // The 12-byte version padded to 16 for the pointer behind it, then three strings: 16 + 24 = 40
    // bytes.
    EXPECT_EQ (offsetof (Descriptor, id), 16u);
    EXPECT_EQ (sizeof (Descriptor), 16 + 3 * p);

    using Provider = ours::clap_preset_discovery_provider_t;
    // The descriptor, the data pointer, init and destroy come first, so get_metadata is at 32; one
    // more function follows it, which makes 48 bytes.
    EXPECT_EQ (offsetof (Provider, get_metadata), 4 * p);
    EXPECT_EQ (sizeof (Provider), 6 * p);

    using Indexer = ours::clap_preset_discovery_indexer_t;
    // Again a version padded to 16, then four strings up to 48, the data pointer at 48 and four
    // functions from 56: 16 + 9 * 8 = 88 bytes.
    EXPECT_EQ (offsetof (Indexer, name), 16u);
    EXPECT_EQ (offsetof (Indexer, indexer_data), 16 + 4 * p);
    EXPECT_EQ (offsetof (Indexer, declare_filetype), 16 + 5 * p);
    EXPECT_EQ (sizeof (Indexer), 16 + 9 * p);

    EXPECT_EQ (sizeof (ours::clap_preset_discovery_factory_t), 3 * p);
    // A single function on the plug-in's side; the host's struct has two, one reporting an error
    // and one a loaded preset.
    EXPECT_EQ (sizeof (ours::clap_plugin_preset_load_t), p);
    EXPECT_EQ (sizeof (ours::clap_host_preset_load_t), 2 * p);
}
