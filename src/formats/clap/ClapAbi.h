/*
 * Fixes the binary contract between a host and the plug-in as plain structs of data and function
 * pointers, with the numbers and id strings both sides must agree on. Control starts at the entry:
 * init, then get_factory by id, then create_plugin, after which a plug-in goes through init,
 * activate, start_processing and process, and back down in reverse. Optional abilities are tables
 * fetched by string id through get_extension, in both directions. A table's functions receive the
 * owning struct back as their first argument, and the opaque pointer in that struct leads to the
 * owner's own state. Changing a field's order, a type or a number breaks binaries already built.
 */
#pragma once

// Our declarations of the CLAP plug-in C ABI, version 1.2: the entry point, the plug-in and preset discovery factories,
// plug-in and host, process data, events, streams and the extensions Halvane's adapter and its test
// host use.
//
// Every struct is laid out exactly as the published standard lays it out (plain C structs of
// fixed-width fields and function pointers, the platform's C calling convention); a test checks
// sizes and offsets against a reference copy of the core headers. The names are those of the
// standard, inside the namespace halvane::clap so that they never meet another copy of them.
// All strings are UTF-8 and NUL-terminated.

#include <cstddef>
#include <cstdint>

namespace halvane::clap
{
//==================================================================================================
// Version

struct clap_version
{
    // The compatibility check below reads this field alone: { 1, 2, 0 } passes and { 0, 26, 0 }
    // does not, whatever minor and revision say.
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
using clap_version_t = clap_version;

/** The version this adapter declares. */
constexpr clap_version_t clapVersion { 1, 2, 0 };

/** Hosts and plug-ins of any CLAP 1.x version understand each other; 0.x were drafts. */
constexpr bool clap_version_is_compatible (clap_version_t v) noexcept { return v.major >= 1; }

//==================================================================================================
// Basic types

using clap_id = uint32_t;
// Equals 4294967295, so no real port, parameter or page may use it as its id. Zero is an ordinary
// id, so a zero-filled struct does not mean "no id".
constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

/** Capacity, NUL included, of the fixed name and path fields. */
constexpr std::size_t CLAP_NAME_SIZE = 256;
// Room for 1023 bytes of text and the NUL. The limit counts bytes, not characters, so a text cut
// to fit must not end inside a multi-byte UTF-8 sequence.
constexpr std::size_t CLAP_PATH_SIZE = 1024;

/** Fixed-point musical and clock time: 31 fractional bits. */
using clap_beattime = int64_t;
using clap_sectime = int64_t;
// Multiply by this to go from beats to fixed point, and divide to come back: 1.5 beats is 1.5 *
// 2147483648 = 3221225472. The LL matters, since a 32-bit int cannot hold 2 to the power 31. With
// 64 bits the range is about 4.29 billion beats either side of zero.
constexpr int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
// Same scale for seconds: 0.25 s is 536870912. The two time types are both plain int64_t, so the
// compiler does not catch a beat value passed as seconds.
constexpr int64_t CLAP_SECTIME_FACTOR = 1LL << 31;

struct clap_plugin;
struct clap_host;

//==================================================================================================
// Plug-in descriptor

struct clap_plugin_descriptor
{
    // The type is written with its _t alias because the field bears the struct's own name, and C++
    // does not let a name change its meaning within a class. The three integers take 12 bytes, so
    // with 8-byte pointers 4 bytes of padding follow before id.
    clap_version_t clap_version;
    // This is the string a host hands to create_plugin, so it must stay the same between releases,
    // or saved projects no longer find the plug-in.
    const char* id;              // reverse-domain identifier, stored by hosts with their projects
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // No count goes with the array, so the null entry is the sole mark of its end: an effect would
    // list "audio-effect", "reverb", nullptr. Without it a reader runs past the array.
    const char* const* features; // NULL-terminated array of feature strings
};
using clap_plugin_descriptor_t = clap_plugin_descriptor;

// Standard feature strings (the standard spells these names as macros, so ours differ).
constexpr char pluginFeatureAudioEffect[] = "audio-effect";
// Constants of this kind have internal linkage, so two source files, and certainly two binaries,
// hold them at different addresses. Ids and features must be compared by content, as strcmp does,
// and not by pointer.
constexpr char pluginFeatureReverb[] = "reverb";

//==================================================================================================
// Host

struct clap_host
{
    clap_version_t clap_version;
    // The plug-in leaves this alone and passes the clap_host pointer back with each call; that is
    // how a plain C function on the host's side finds its object.
    void* host_data;             // reserved for the host
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;

    // [thread-safe] Returns the host's extension of that id, or null.
    const void* (*get_extension) (const clap_host* host, const char* extension_id);
    // [thread-safe] Asks for deactivate + activate.
    void (*request_restart) (const clap_host* host);
    // [thread-safe] Asks for the plug-in to be activated and processed.
    void (*request_process) (const clap_host* host);
    // [thread-safe] Asks for a call of clap_plugin::on_main_thread on the main thread.
    void (*request_callback) (const clap_host* host);
};
using clap_host_t = clap_host;

//==================================================================================================
// Streams

struct clap_istream
{
    // Belongs to whoever made the stream. A read may deliver less than was asked for, so the
    // reader loops: for 100 bytes it may get 60, must then ask for 40 at buffer + 60, and stops
    // early on 0 or -1.
    void* ctx;
    // Returns the number of bytes read, 0 at the end of the stream, -1 on error.
    int64_t (*read) (const clap_istream* stream, void* buffer, uint64_t size);
};
using clap_istream_t = clap_istream;

// As with reading, one call may take part of the data. If write returns 60 for 100 bytes, the
// remaining 40 have to be offered again from buffer + 60, or the saved state is cut short.
struct clap_ostream
{
    void* ctx;
    // Returns the number of bytes written, -1 on error.
    int64_t (*write) (const clap_ostream* stream, const void* buffer, uint64_t size);
};
using clap_ostream_t = clap_ostream;

//==================================================================================================
// Events

struct clap_event_header
{
    // Lets a receiver copy or skip an event whose type it does not know. Set it to the sizeof of
    // the full event struct, not of this header, or the fields after the header are lost in a
    // copy.
    uint32_t size;     // size of the whole event, header included
    // Counts from the first frame of the current block: with 64 frames, 0 to 63 are the places an
    // event can fall on.
    uint32_t time;     // sample offset within the block
    // Check this before type: the type numbers below have their meaning within the core space, and
    // another space may use the same number for a different struct.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};
using clap_event_header_t = clap_event_header;

constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum clap_event_flags : uint32_t
{
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Values travel in clap_event_header::type, hence the 16-bit underlying type. A receiver casts the
// header to a struct chosen by this number, so a changed value would make it read the wrong
// layout.
enum : uint16_t
{
    // The four note types, 0 to 3, share clap_event_note. The two gesture types share
    // clap_event_param_gesture, while a parameter value and its modulation have a struct each.
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    // Travels from the plug-in to the host, to say that a voice has finished sounding, which may
    // be long after its note-off.
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

struct clap_event_note
{
    // The header comes first in each event struct, so a pointer to the header is also a pointer to
    // the event. That is what makes the cast after a check of space_id and type valid.
    clap_event_header_t header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // Needs 8-byte alignment on the usual 64-bit platforms: key ends at byte 26, so 6 bytes of
    // padding put velocity at 32 and the struct is 40 bytes long.
    double velocity;
};
using clap_event_note_t = clap_event_note;

using clap_note_expression = int32_t;

struct clap_event_note_expression
{
    clap_event_header_t header;
    clap_note_expression expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};
using clap_event_note_expression_t = clap_event_note_expression;

struct clap_event_param_value
{
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in gave out in clap_param_info::cookie, handed back to spare a lookup.
    // It may be null, and then param_id has to be used to find the parameter.
    void* cookie;
    int32_t note_id;     // -1 for a global value
    int16_t port_index;  // -1 wildcards
    int16_t channel;
    int16_t key;
    // In the parameter's own units, between its min_value and max_value, not normalised to 0..1: a
    // range of 20 to 20000 gets 440.0 as it is.
    double value;
};
using clap_event_param_value_t = clap_event_param_value;

struct clap_event_param_mod
{
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // An offset on top of the parameter's value, not a replacement. With a value of 0.5 and an
    // amount of 0.2 the sound follows 0.7, while the value to save and report stays 0.5.
    double amount;
};
using clap_event_param_mod_t = clap_event_param_mod;

struct clap_event_param_gesture
{
    // Begin and end frame the value events of one user drag, so that the host can record them as a
    // single gesture. A begin without its end leaves the host believing the control is still held.
    clap_event_header_t header;
    clap_id param_id;
};
using clap_event_param_gesture_t = clap_event_param_gesture;

enum clap_transport_flags : uint32_t
{
    // The HAS_ flags tell which fields of clap_event_transport hold valid data. With this bit
    // clear, tempo must not be read, even if it contains a number.
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

struct clap_event_transport
{
    clap_event_header_t header;
    uint32_t flags;
    // Fixed point, so divide by CLAP_BEATTIME_FACTOR before use: 8589934592 is beat 4.0.
    // Meaningful when CLAP_TRANSPORT_HAS_BEATS_TIMELINE is set.
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;        // beats per minute
    // Lets the tempo ramp inside a block: from a tempo of 120 with an increment of 0.001, the
    // tempo 100 samples later is 120.1.
    double tempo_inc;    // tempo increment per sample
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};
using clap_event_transport_t = clap_event_transport;

struct clap_event_midi
{
    clap_event_header_t header;
    uint16_t port_index;
    // Status byte first, then up to two data bytes. With the port index the fields end at byte 21,
    // and alignment rounds the struct up to 24.
    uint8_t data[3];
};
using clap_event_midi_t = clap_event_midi;

struct clap_event_midi_sysex
{
    clap_event_header_t header;
    uint16_t port_index;
    // Points at the sender's memory. header.size covers this struct and not the bytes here, so
    // copying header.size bytes copies the pointer; whoever keeps the message for later must copy
    // the payload as well.
    const uint8_t* buffer;
    uint32_t size;
};
using clap_event_midi_sysex_t = clap_event_midi_sysex;

struct clap_event_midi2
{
    clap_event_header_t header;
    uint16_t port_index;
    uint32_t data[4];
};
using clap_event_midi2_t = clap_event_midi2;

/** Events the host hands in, sorted by time. */
struct clap_input_events
{
    // Belongs to the maker of the list. Valid indices for get run from 0 to size - 1, and the
    // events are reached through pointers since they differ in length.
    void* ctx;
    uint32_t (*size) (const clap_input_events* list);
    const clap_event_header_t* (*get) (const clap_input_events* list, uint32_t index);
};
using clap_input_events_t = clap_input_events;

/** Events the plug-in hands out; the host copies each one. */
struct clap_output_events
{
    // Events are to be pushed in order of their time. Since the host copies, an event may be built
    // on the stack; a false return means it was not taken, so a gesture end or note end may need
    // another try in a later block.
    void* ctx;
    bool (*try_push) (const clap_output_events* list, const clap_event_header_t* event);
};
using clap_output_events_t = clap_output_events;

//==================================================================================================
// Audio buffers and process data

struct clap_audio_buffer
{
    // Indexed by channel, then by sample: data32[1][10] is the eleventh sample of the second
    // channel. The host fills in this pointer or data64 according to the sample size, so test
    // which one is set before reading.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // With two channels the value 2 (binary 10) marks channel 1 as constant. It is a hint: the
    // buffer still has to hold the value in all its samples. A plug-in that leaves a stale bit on
    // its output may have its sound taken for a constant.
    uint64_t constant_mask;   // bit i set: channel i holds one value throughout the block
};
using clap_audio_buffer_t = clap_audio_buffer;

enum : int32_t
{
    // Zero means failure, so a zero-initialised status reads as an error. The output of such a
    // block is to be discarded.
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    // The host decides from the output level whether to go on calling. With CLAP_PROCESS_TAIL it
    // goes by the length the tail extension reports, and with CLAP_PROCESS_SLEEP it may stop until
    // an event or new input arrives.
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};
using clap_process_status = int32_t;

struct clap_process
{
    int64_t steady_time;   // sample counter, -1 when unknown
    // Lies within the minimum and maximum given to activate, so memory sized there for
    // max_frames_count is enough.
    uint32_t frames_count;
    // Null when the host runs without a transport, so test it before reading the tempo.
    const clap_event_transport_t* transport;
    // One entry per port, not per channel. The const covers the buffer structs but not the samples
    // behind their pointers, so the compiler will not stop a write to the input. An input and an
    // output port declared as an in-place pair may share the same memory.
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};
using clap_process_t = clap_process;

//==================================================================================================
// Plug-in

struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;
    // The way from the C functions back to the plug-in's own object: set it before the struct is
    // handed out, and read it from the plugin argument in each callback.
    void* plugin_data;   // reserved for the plug-in

    // Comes once after create_plugin and before other use. Host extensions may be queried from
    // here on, not during creation. After a false return the host still has to call destroy.
    bool (*init) (const clap_plugin* plugin);                                          // [main-thread]
    void (*destroy) (const clap_plugin* plugin);                                       // [main-thread]
    // The sample rate and the frame limits stay fixed until deactivate, so this is the place to
    // allocate. The calls made on the audio thread can then do without it.
    bool (*activate) (const clap_plugin* plugin, double sample_rate,
                      uint32_t min_frames_count, uint32_t max_frames_count);           // [main-thread & !active]
    void (*deactivate) (const clap_plugin* plugin);                                    // [main-thread & active]
    bool (*start_processing) (const clap_plugin* plugin);                              // [audio-thread & active]
    void (*stop_processing) (const clap_plugin* plugin);                               // [audio-thread & processing]
    // Clears what the plug-in remembers of past sound, such as delay lines and voices, while
    // parameter values stay as they are.
    void (*reset) (const clap_plugin* plugin);                                         // [audio-thread & active]
    // Runs on the audio thread, between start_processing and stop_processing, so it must not
    // block. Returns one of the CLAP_PROCESS_ values.
    clap_process_status (*process) (const clap_plugin* plugin, const clap_process_t* process);
    // The result is cast to the table that the id stands for, for example clap_plugin_params for
    // "clap.params". Null means unsupported, so an id must not be answered with a table of another
    // layout.
    const void* (*get_extension) (const clap_plugin* plugin, const char* id);          // [thread-safe]
    void (*on_main_thread) (const clap_plugin* plugin);                                // [main-thread]
};
using clap_plugin_t = clap_plugin;

//==================================================================================================
// Factory and entry

constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory
{
    // Bounds the index of get_plugin_descriptor. The host reads a descriptor first and then passes
    // its id to create_plugin, which returns null for an id it does not know.
    uint32_t (*get_plugin_count) (const clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor) (const clap_plugin_factory* factory, uint32_t index);
    const clap_plugin_t* (*create_plugin) (const clap_plugin_factory* factory, const clap_host_t* host,
                                           const char* plugin_id);
};
using clap_plugin_factory_t = clap_plugin_factory;

struct clap_plugin_entry
{
    // Read before init, so that a host can turn down an incompatible binary without running its
    // code.
    clap_version_t clap_version;
    // Must succeed before get_factory is called. deinit is the last call, once the plug-ins that
    // came from the factories are destroyed.
    bool (*init) (const char* plugin_path);
    void (*deinit) ();
    const void* (*get_factory) (const char* factory_id);
};
using clap_plugin_entry_t = clap_plugin_entry;

//==================================================================================================
// Extension: audio ports

constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
constexpr char CLAP_PORT_MONO[] = "mono";
// Goes with a channel_count of 2, as "mono" goes with 1. For a layout that has no such name
// port_type may be null, and the count alone describes the port.
constexpr char CLAP_PORT_STEREO[] = "stereo";

enum : uint32_t
{
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

struct clap_audio_port_info
{
    // Identifies the port across rescans, whereas its index is just its place in the current list.
    // Ids need to be unique within one direction; an input and an output may share one.
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;   // the port of the other direction sharing this buffer, or CLAP_INVALID_ID
};
using clap_audio_port_info_t = clap_audio_port_info;

struct clap_plugin_audio_ports
{
    // Inputs and outputs are numbered separately: index 0 with is_input true and index 0 with
    // is_input false are two different ports.
    uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
};
using clap_plugin_audio_ports_t = clap_plugin_audio_ports;

enum : uint32_t
{
    // Names may be rescanned while the plug-in is active. The other changes alter what the audio
    // thread relies on, so they need the plug-in deactivated first.
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

struct clap_host_audio_ports
{
    bool (*is_rescan_flag_supported) (const clap_host_t* host, uint32_t flag);
    void (*rescan) (const clap_host_t* host, uint32_t flags);
};
using clap_host_audio_ports_t = clap_host_audio_ports;

//==================================================================================================
// Extension: parameters

constexpr char CLAP_EXT_PARAMS[] = "clap.params";

enum : uint32_t
{
    // Bits to be combined: a stepped parameter that can be automated has 1 + 32 = 33. Values of a
    // stepped parameter are still doubles and are truncated to whole numbers.
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    // The per-note, per-key, per-channel and per-port bits refine CLAP_PARAM_IS_AUTOMATABLE and
    // are set along with it; the modulation bits below relate to CLAP_PARAM_IS_MODULATABLE in the
    // same way.
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
};
using clap_param_info_flags = uint32_t;

struct clap_param_info
{
    // Saved with automation and projects, so it must keep its meaning between releases even when
    // the order of the parameters changes.
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    // Where the parameter belongs, as a path with slashes, such as "Filter/Envelope", from which a
    // host can build a tree. An empty string puts it at the top.
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};
using clap_param_info_t = clap_param_info;

struct clap_plugin_params
{
    uint32_t (*count) (const clap_plugin_t* plugin);                                                  // [main-thread]
    // Takes an index from 0 to count - 1, while the functions after it take the id found in the
    // info. Mixing the two up compiles, since both are uint32_t.
    bool (*get_info) (const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* info);    // [main-thread]
    bool (*get_value) (const clap_plugin_t* plugin, clap_id param_id, double* out_value);             // [main-thread]
    // The capacity includes the NUL: 8 leaves 7 bytes for the text. The text should be one that
    // text_to_value can read back.
    bool (*value_to_text) (const clap_plugin_t* plugin, clap_id param_id, double value,
                           char* out_buffer, uint32_t out_buffer_capacity);                           // [main-thread]
    bool (*text_to_value) (const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                           double* out_value);                                                        // [main-thread]
    // Carries parameter changes both ways when no process call does, so it must treat events as
    // process does. It does not run at the same time as process.
    void (*flush) (const clap_plugin_t* plugin, const clap_input_events_t* in,
                   const clap_output_events_t* out);                              // [active ? audio-thread : main-thread]
};
using clap_plugin_params_t = clap_plugin_params;

enum : uint32_t
{
    // Which bit to use depends on how much changed: VALUES after a preset load, for instance. ALL
    // covers changes that invalidate what the host knows, such as a removed parameter, and needs
    // the plug-in deactivated.
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
using clap_param_rescan_flags = uint32_t;

enum : uint32_t
{
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
using clap_param_clear_flags = uint32_t;

struct clap_host_params
{
    void (*rescan) (const clap_host_t* host, clap_param_rescan_flags flags);                  // [main-thread]
    void (*clear) (const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);  // [main-thread]
    // For a change made in the editor while audio may be stopped: the host answers with flush or
    // with process, and the plug-in sends its events from there.
    void (*request_flush) (const clap_host_t* host);                                          // [thread-safe, !audio-thread]
};
using clap_host_params_t = clap_host_params;

//==================================================================================================
// Extension: state

constexpr char CLAP_EXT_STATE[] = "clap.state";

struct clap_plugin_state
{
    // Writes the whole state to the stream; load must accept the same bytes later, in another
    // session too. False tells the host that the state was not saved or restored.
    bool (*save) (const clap_plugin_t* plugin, const clap_ostream_t* stream);   // [main-thread]
    bool (*load) (const clap_plugin_t* plugin, const clap_istream_t* stream);   // [main-thread]
};
using clap_plugin_state_t = clap_plugin_state;

struct clap_host_state
{
    // For changes that the host cannot see for itself. A parameter change sent as an event already
    // implies that the project was modified.
    void (*mark_dirty) (const clap_host_t* host);   // [main-thread]
};
using clap_host_state_t = clap_host_state;

//==================================================================================================
// Extensions: latency, tail, render

constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

struct clap_plugin_latency
{
    // Stays constant while the plug-in is active. To change it, the plug-in asks for
    // request_restart and reports the new figure through clap_host_latency::changed during the
    // next activate.
    uint32_t (*get) (const clap_plugin_t* plugin);   // [main-thread & active] samples
};
using clap_plugin_latency_t = clap_plugin_latency;

struct clap_host_latency
{
    void (*changed) (const clap_host_t* host);       // [main-thread]
};
using clap_host_latency_t = clap_host_latency;

constexpr char CLAP_EXT_TAIL[] = "clap.tail";

// At 48000 Hz a two-second tail is 96000. Infinity begins at 2147483647, so a computed length
// should be capped below that unless endless sound is meant.
struct clap_plugin_tail
{
    // Samples; any value of INT32_MAX or more means an infinite tail. [main-thread, audio-thread]
    uint32_t (*get) (const clap_plugin_t* plugin);
};
using clap_plugin_tail_t = clap_plugin_tail;

struct clap_host_tail
{
    void (*changed) (const clap_host_t* host);       // [audio-thread]
};
using clap_host_tail_t = clap_host_tail;

constexpr char CLAP_EXT_RENDER[] = "clap.render";

enum : int32_t
{
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};
using clap_plugin_render_mode = int32_t;

struct clap_plugin_render
{
    // True says that the plug-in cannot run faster than real time, for example because it depends
    // on hardware, so the host must not choose offline rendering for it.
    bool (*has_hard_realtime_requirement) (const clap_plugin_t* plugin);       // [main-thread]
    bool (*set) (const clap_plugin_t* plugin, clap_plugin_render_mode mode);   // [main-thread]
};
using clap_plugin_render_t = clap_plugin_render;

//==================================================================================================
// Extension: GUI

constexpr char CLAP_EXT_GUI[] = "clap.gui";
constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
// Sizes with this API are logical pixels, which the system scales itself, while win32 and x11 use
// physical ones. Hence set_scale has no role here.
constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
constexpr char CLAP_WINDOW_API_X11[] = "x11";
constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

using clap_hwnd = void*;
using clap_nsview = void*;
using clap_xwnd = unsigned long;

struct clap_window
{
    // Tells which union member is valid. Compare it by content before reading a handle, because
    // the union itself does not record what was stored.
    const char* api;
    union
    {
        clap_nsview cocoa;
        // An unsigned long is 8 bytes on 64-bit Linux but 4 on 64-bit Windows. The pointers beside
        // it keep the union at pointer size on both.
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
};
using clap_window_t = clap_window;

struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    // Width and height form a ratio, not a size, and count when preserve_aspect_ratio is true:
    // with 16 and 9, a width of 1600 goes with a height of 900.
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};
using clap_gui_resize_hints_t = clap_gui_resize_hints;

// Every function runs on the main thread. Sizes are physical pixels on X11.
struct clap_plugin_gui
{
    // The usual order is a check of the API, create, set_scale, get_size or set_size, set_parent,
    // then show. The functions from set_scale on refer to the editor that create made and have no
    // meaning after destroy.
    bool (*is_api_supported) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy) (const clap_plugin_t* plugin);
    bool (*set_scale) (const clap_plugin_t* plugin, double scale);
    bool (*get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize) (const clap_plugin_t* plugin);
    bool (*get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Answers which size the editor would accept, without applying it: for 1000 x 700 an editor
    // held at 2:1 may write back 1000 x 500. The host then passes the result to set_size.
    bool (*adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    // For an embedded editor, created with is_floating false. A floating window of the plug-in's
    // own uses set_transient to stay above the host's window instead.
    bool (*set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title) (const clap_plugin_t* plugin, const char* title);
    bool (*show) (const clap_plugin_t* plugin);
    bool (*hide) (const clap_plugin_t* plugin);
};
using clap_plugin_gui_t = clap_plugin_gui;

struct clap_host_gui
{
    void (*resize_hints_changed) (const clap_host_t* host);                          // [thread-safe]
    // Off the main thread, true means that the request was received, not that the size has
    // changed. The host may refuse later and call set_size with the old size.
    bool (*request_resize) (const clap_host_t* host, uint32_t width, uint32_t height); // [thread-safe]
    bool (*request_show) (const clap_host_t* host);                                  // [thread-safe]
    bool (*request_hide) (const clap_host_t* host);                                  // [thread-safe]
    // With was_destroyed true the window is already gone; the host then calls
    // clap_plugin_gui::destroy so that the plug-in releases the rest.
    void (*closed) (const clap_host_t* host, bool was_destroyed);                    // [thread-safe]
};
using clap_host_gui_t = clap_host_gui;

//==================================================================================================
// Extensions: timers, file descriptors, threads, log

constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

struct clap_plugin_timer_support
{
    void (*on_timer) (const clap_plugin_t* plugin, clap_id timer_id);   // [main-thread]
};
using clap_plugin_timer_support_t = clap_plugin_timer_support;

struct clap_host_timer_support
{
    // The host picks the id and writes it to timer_id; on_timer later brings it back, which tells
    // several timers apart. The period is a request, and the host may use a longer one.
    bool (*register_timer) (const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);   // [main-thread]
    bool (*unregister_timer) (const clap_host_t* host, clap_id timer_id);                      // [main-thread]
};
using clap_host_timer_support_t = clap_host_timer_support;

constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum : uint32_t
{
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
using clap_posix_fd_flags_t = uint32_t;

struct clap_plugin_posix_fd_support
{
    // Readiness is reported as a level, not as an edge: while data stays unread the call keeps
    // coming. Read the descriptor until it is empty, and drop the write flag with modify_fd when
    // nothing is left to send.
    void (*on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);   // [main-thread]
};
using clap_plugin_posix_fd_support_t = clap_plugin_posix_fd_support;

struct clap_host_posix_fd_support
{
    bool (*register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);   // [main-thread]
    bool (*modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);     // [main-thread]
    bool (*unregister_fd) (const clap_host_t* host, int fd);                              // [main-thread]
};
using clap_host_posix_fd_support_t = clap_host_posix_fd_support;

constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

struct clap_host_thread_check
{
    bool (*is_main_thread) (const clap_host_t* host);    // [thread-safe]
    bool (*is_audio_thread) (const clap_host_t* host);   // [thread-safe]
};
using clap_host_thread_check_t = clap_host_thread_check;

constexpr char CLAP_EXT_LOG[] = "clap.log";

enum : int32_t
{
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
using clap_log_severity = int32_t;

struct clap_host_log
{
    void (*log) (const clap_host_t* host, clap_log_severity severity, const char* msg);   // [thread-safe]
};
using clap_host_log_t = clap_host_log;

//==================================================================================================
// ext/remote-controls.h
constexpr char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
// Hosts know the extension by either string, so get_extension should return the same table for
// both; the layout is the same. The other _COMPAT ids work in this way too.
constexpr char CLAP_EXT_REMOTE_CONTROLS_COMPAT[] = "clap.remote-controls.draft/2";

enum : uint32_t
{
    // An enumerator is a constant expression, so it can size the array in the page struct, where
    // it forms part of the layout.
    CLAP_REMOTE_CONTROLS_COUNT = 8,
};

struct clap_remote_controls_page
{
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    // Unused slots hold CLAP_INVALID_ID: a page of five parameters fills slots 0 to 4 and marks 5
    // to 7. Zeros would point at the parameter whose id is 0.
    clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
    bool is_for_preset;   // a page of this preset only, not of the device
};
using clap_remote_controls_page_t = clap_remote_controls_page;

struct clap_plugin_remote_controls
{
    uint32_t (*count) (const clap_plugin_t* plugin);                                        // [main-thread]
    bool (*get) (const clap_plugin_t* plugin, uint32_t page_index, clap_remote_controls_page_t* page);   // [main-thread]
};
using clap_plugin_remote_controls_t = clap_plugin_remote_controls;

struct clap_host_remote_controls
{
    void (*changed) (const clap_host_t* host);                      // [main-thread]
    void (*suggest_page) (const clap_host_t* host, clap_id page_id); // [main-thread]
};
using clap_host_remote_controls_t = clap_host_remote_controls;

//==================================================================================================
// ext/audio-ports-activation.h: the published id and the draft id hosts used before it, one
// extension under both
constexpr char CLAP_EXT_AUDIO_PORTS_ACTIVATION[] = "clap.audio-ports-activation/2";
constexpr char CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT[] = "clap.audio-ports-activation/draft-2";

struct clap_plugin_audio_ports_activation
{
    // When true, set_active may come on the audio thread while the plug-in is processing, so it
    // must not allocate or block. When false, the host has to deactivate the plug-in before it
    // changes a port.
    bool (*can_activate_while_processing) (const clap_plugin_t* plugin);   // [main-thread]
    // sample_size 32, 64 or 0 (unspecified). [active ? audio-thread : main-thread]
    bool (*set_active) (const clap_plugin_t* plugin, bool is_input, uint32_t port_index, bool is_active, uint32_t sample_size);
};
using clap_plugin_audio_ports_activation_t = clap_plugin_audio_ports_activation;

//==================================================================================================
// universal-plugin-id.h, timestamp.h

struct clap_universal_plugin_id
{
    const char* abi;   // "clap", "vst3", ...
    const char* id;    // for CLAP the plug-in's id
};
using clap_universal_plugin_id_t = clap_universal_plugin_id;

using clap_timestamp = uint64_t;               // seconds since the UNIX epoch
// Stands for "not known", so it should be passed on as such and not shown as a date in 1970.
constexpr clap_timestamp CLAP_TIMESTAMP_UNKNOWN = 0;

//==================================================================================================
// factory/preset-discovery.h: a host indexes a plug-in's presets without creating the plug-in.
// The provider declares its file types and locations in init; the host crawls the locations and
// asks get_metadata for each file (or once for a location inside the plug-in).
constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";

enum : uint32_t
{
    // Decides how the location string beside it is read, here as a path. The kind comes back
    // unchanged in get_metadata and in from_location.
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,
};

enum : uint32_t
{
    // Flags set on a location serve as the default for its presets; set_flags on the receiver
    // states them for a single preset.
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
    CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
    CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};

struct clap_preset_discovery_metadata_receiver
{
    // Belongs to the host. The calls after begin_preset describe that preset until the next
    // begin_preset, so a file holding several presets is reported as a sequence of such groups,
    // told apart by load_key.
    void* receiver_data;
    void (*on_error) (const clap_preset_discovery_metadata_receiver* receiver, int32_t os_error, const char* error_message);
    // Before any metadata of a preset; false: the provider stops calling the receiver.
    bool (*begin_preset) (const clap_preset_discovery_metadata_receiver* receiver, const char* name, const char* load_key);
    // Names a plug-in that can load the preset. It can be called more than once, and a host uses
    // it to offer the preset to the right plug-in.
    void (*add_plugin_id) (const clap_preset_discovery_metadata_receiver* receiver, const clap_universal_plugin_id_t* plugin_id);
    void (*set_soundpack_id) (const clap_preset_discovery_metadata_receiver* receiver, const char* soundpack_id);
    void (*set_flags) (const clap_preset_discovery_metadata_receiver* receiver, uint32_t flags);
    void (*add_creator) (const clap_preset_discovery_metadata_receiver* receiver, const char* creator);
    void (*set_description) (const clap_preset_discovery_metadata_receiver* receiver, const char* description);
    void (*set_timestamps) (const clap_preset_discovery_metadata_receiver* receiver,
                            clap_timestamp creation_time, clap_timestamp modification_time);
    void (*add_feature) (const clap_preset_discovery_metadata_receiver* receiver, const char* feature);
    void (*add_extra_info) (const clap_preset_discovery_metadata_receiver* receiver, const char* key, const char* value);
};
using clap_preset_discovery_metadata_receiver_t = clap_preset_discovery_metadata_receiver;

struct clap_preset_discovery_filetype
{
    const char* name;
    const char* description;      // may be null
    const char* file_extension;   // without the dot
};
using clap_preset_discovery_filetype_t = clap_preset_discovery_filetype;

struct clap_preset_discovery_location
{
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;   // a folder or file for FILE, null for PLUGIN
};
using clap_preset_discovery_location_t = clap_preset_discovery_location;

struct clap_preset_discovery_soundpack
{
    uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp release_timestamp;
};
using clap_preset_discovery_soundpack_t = clap_preset_discovery_soundpack;

struct clap_preset_discovery_provider_descriptor
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};
using clap_preset_discovery_provider_descriptor_t = clap_preset_discovery_provider_descriptor;

struct clap_preset_discovery_provider
{
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    // Declares through the indexer that was given to create, so the provider has to keep that
    // pointer from its creation. False means the provider cannot be used, and destroy follows.
    bool (*init) (const clap_preset_discovery_provider* provider);
    void (*destroy) (const clap_preset_discovery_provider* provider);
    // May run for many files in a row without a plug-in instance, so it must rely on the file and
    // the provider's own data alone.
    bool (*get_metadata) (const clap_preset_discovery_provider* provider, uint32_t location_kind, const char* location,
                          const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
    const void* (*get_extension) (const clap_preset_discovery_provider* provider, const char* extension_id);
};
using clap_preset_discovery_provider_t = clap_preset_discovery_provider;

struct clap_preset_discovery_indexer
{
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    // The declare functions are meant for use during the provider's init. False means that the
    // host did not accept the entry.
    bool (*declare_filetype) (const clap_preset_discovery_indexer* indexer, const clap_preset_discovery_filetype_t* filetype);
    bool (*declare_location) (const clap_preset_discovery_indexer* indexer, const clap_preset_discovery_location_t* location);
    bool (*declare_soundpack) (const clap_preset_discovery_indexer* indexer, const clap_preset_discovery_soundpack_t* soundpack);
    const void* (*get_extension) (const clap_preset_discovery_indexer* indexer, const char* extension_id);
};
using clap_preset_discovery_indexer_t = clap_preset_discovery_indexer;

struct clap_preset_discovery_factory
{
    uint32_t (*count) (const clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor_t* (*get_descriptor) (const clap_preset_discovery_factory* factory, uint32_t index);
    // Gives back a provider that has done nothing yet: the host calls its init next and destroy at
    // the end. Null answers an unknown provider_id.
    const clap_preset_discovery_provider_t* (*create) (const clap_preset_discovery_factory* factory,
                                                       const clap_preset_discovery_indexer_t* indexer,
                                                       const char* provider_id);
};
using clap_preset_discovery_factory_t = clap_preset_discovery_factory;

//==================================================================================================
// ext/preset-load.h
constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
// Offered along with the published id, like the other draft ids, so that hosts built against the
// draft still find preset loading.
constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

struct clap_plugin_preset_load
{
    // Loads the preset at a location the preset discovery declared. [main-thread]
    bool (*from_location) (const clap_plugin_t* plugin, uint32_t location_kind, const char* location, const char* load_key);
};
using clap_plugin_preset_load_t = clap_plugin_preset_load;

// The host's half of preset loading. Reporting loaded with the same kind, location and load_key as
// the discovery used lets the host mark the current preset in its own browser.
struct clap_host_preset_load
{
    // from_location failed. [main-thread]
    void (*on_error) (const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key,
                      int32_t os_error, const char* msg);
    // The plug-in loaded this preset (from its own browser too). [main-thread]
    void (*loaded) (const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key);
};
using clap_host_preset_load_t = clap_host_preset_load;

} // namespace halvane::clap
