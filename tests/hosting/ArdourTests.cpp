// Halvane inside a real DAW: Ardour 7 (Debian's ardour), scripted headless through ardour7-lua on
// its dummy audio backend, with HOME and Ardour's configuration in a temporary folder. The
// plug-ins are installed there as `make install` installs them; the VST3 is added to Ardour's
// plug-in cache with Ardour's own scanner, the LV2 is found at start-up.

#include "Analysis.h"
#include "common/TempHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>

namespace
{
const juce::File ardourLua ("/usr/bin/ardour7-lua");
const juce::File ardourLibraries ("/usr/lib/ardour7");
const juce::File vst3Scanner ("/usr/lib/ardour7/ardour-vst3-scanner");

struct Format
{
    const char* name;
    const char* pluginType;   // Ardour's name for it in Lua
};

const Format formats[] = { { "VST3", "ARDOUR.PluginType.VST3" }, { "LV2", "ARDOUR.PluginType.LV2" } };

/** The factory "Default" preset: label, parameter id and value of each parameter. */
struct PresetValue
{
    const char* label;
    const char* id;
    double value;
};

const PresetValue defaultPreset[] = {
    { "On / Off", "effectreverbon", 1.0 },
    { "Wet", "effectreverbamount", 0.2158212810754776 },
    { "Dry", "effectreverbsignalamount", 1.0 },
    { "Delay", "effectreverbdelay", 0.0 },
    { "Size", "effectreverbsize", 0.638666033744812 },
    { "High Cut Freq", "effectreverblow", 1.0 },
    { "Low Cut Freq", "effectreverbhigh", 0.2370103746652603 },
    { "Peak Freq", "effectreverbpeak", 0.5246909856796265 },
    { "Peak Amount", "effectreverbpeakamount", 0.5 },
    { "Modulation Rate", "effectmodaltionspeed", 0.73532634973526 },
    { "Modulation Depth", "effectdepth", 0.3061120510101318 },
    { "Diffuse", "effectdiffuse", 1.0 },
    { "Harmonic Tune", "depth", 0.0 },
    { "Harmonic Amount", "depthamount", 1.0 },
    { "Stereo width", "stereo", 1.0 },
    { "Ducking", "ducking", 0.0 },
    { "Side Chain", "sidechain", 0.0 },
    { "Damp", "damp", 0.1956690549850464 },
    { "Bits", "bits", 1.0 },
    { "Sample Rate Divider", "samplerate", 1.0 },
};

juce::String idOfLabel (const juce::String& label)
{
    for (const auto& p : defaultPreset)
        if (label == p.label)
            return p.id;
    return {};
}

/** What every script starts with: the dummy backend, and helpers that find Halvane and its
    parameters as Ardour shows them (the VST3's parameters; the LV2's lv2:Parameter properties,
    which Ardour lists as property controls). Lines for the test start with "HALVANE". */
const char* prelude = R"lua(
io.stdout:setvbuf ("no")
local function say (...)
  local parts = { "HALVANE" }
  for _, v in ipairs ({ ... }) do parts[#parts + 1] = tostring (v) end
  print (table.concat (parts, "\t"))
end
assert (AudioEngine:set_backend ("None (Dummy)", "", ""))

local function halvane_info (kind)
  for p in ARDOUR.LuaAPI.list_plugins ():iter () do
    if p.name == "Halvane" and p.type == kind then return p end
  end
end

local function controls (proc, kind)
  local list = {}
  local a = proc:to_automatable ()
  if kind == ARDOUR.PluginType.LV2 then
    -- Ardour names a property's control "property-" and the property's URI.
    for p in a:all_automatable_params ():iter () do
      local c = a:automation_control (p, false)
      if not c:isnil () and string.find (c:name (), "^property%-") then list[#list + 1] = c end
    end
  else
    local plugin = proc:to_insert ():plugin (0)
    for i = 0, plugin:parameter_count () - 1 do
      if plugin:parameter_is_input (i) and plugin:parameter_is_control (i) then
        local c = a:automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, i), false)
        if not c:isnil () then list[#list + 1] = c end
      end
    end
  end
  return list
end

local function label (c)
  local l = c:desc ().label
  if l == nil or l == "" then l = c:name () end
  return l
end

local function dump (proc, kind)
  for _, c in ipairs (controls (proc, kind)) do
    say ("param", label (c), string.format ("%.9g", c:get_value ()), c:desc ().lower, c:desc ().upper)
  end
end

local function set (proc, kind, name, value)
  for _, c in ipairs (controls (proc, kind)) do
    if label (c) == name then c:set_value (value, PBD.GroupControlDisposition.NoGroup); return end
  end
  error ("no parameter " .. name)
end

local function insert_halvane (track, kind, position)
  local info = halvane_info (kind)
  assert (info, "Ardour does not list Halvane")
  local proc = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, info.type, "")
  assert (not proc:isnil (), "Halvane did not load")
  assert (track:add_processor_by_index (proc, position, nil, true) == 0, "Halvane could not be inserted")
  return proc
end

local function halvane_on (route)
  for i = 0, 8 do
    local p = route:nth_plugin (i)
    if p:isnil () then break end
    if p:name () == "Halvane" then return p end
  end
end
)lua";

/** One ardour7-lua run: the lines it printed for the test, split at tabs. */
struct LuaRun
{
    int exitCode = -1;
    juce::String output;
    std::vector<juce::StringArray> lines;

    std::vector<juce::StringArray> linesStartingWith (const juce::String& key) const
    {
        std::vector<juce::StringArray> found;
        for (const auto& l : lines)
            if (l.size() > 0 && l[0] == key)
                found.push_back (l);
        return found;
    }

    bool finished() const { return exitCode == 0 && ! linesStartingWith ("done").empty(); }
};

/** The state document Halvane left in a saved session: the VST3's chunk in the session file,
    or the LV2's newest saved state beside it. */
std::unique_ptr<juce::XmlElement> stateInSession (const juce::File& sessionFolder, const Format& format)
{
    juce::MemoryBlock data;
    if (juce::String (format.name) == "VST3")
    {
        const auto text = sessionFolder.getChildFile ("halvane.ardour").loadFileAsString();
        const auto chunk = text.fromFirstOccurrenceOf ("<chunk>", false, false).upToFirstOccurrenceOf ("</chunk>", false, false).trim();
        juce::MemoryOutputStream decoded (data, false);
        if (! juce::Base64::convertFromBase64 (decoded, chunk))
            return {};
    }
    else
    {
        juce::File newest;
        for (const auto& entry : juce::RangedDirectoryIterator (sessionFolder.getChildFile ("plugins"), true, "state.ttl"))
            if (newest == juce::File() || entry.getFile().getLastModificationTime() >= newest.getLastModificationTime())
                newest = entry.getFile();
        const auto text = newest.loadFileAsString();
        const auto encoded = text.fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        if (! data.fromBase64Encoding (encoded))
            return {};
    }

    // The document follows a binary header (the wrapper's and copyXmlToBinary's).
    const auto* begin = static_cast<const char*> (data.getData());
    const auto* end = begin + data.getSize();
    const char marker[] = "<?xml";
    const auto* start = std::search (begin, end, marker, marker + 5);
    if (start == end)
        return {};
    const auto* stop = std::find (start, end, '\0');
    return juce::parseXML (juce::String::fromUTF8 (start, (int) (stop - start)).upToLastOccurrenceOf (">", true, false));
}

juce::String programName (const juce::XmlElement* state)
{
    auto* programs = state != nullptr ? state->getChildByName ("programs") : nullptr;
    auto* program = programs != nullptr ? programs->getFirstChildElement() : nullptr;
    return program != nullptr ? program->getStringAttribute ("programname", "<none>") : "<no state>";
}

std::map<juce::String, double> parameters (const LuaRun& run)
{
    std::map<juce::String, double> values;
    for (const auto& line : run.linesStartingWith ("param"))
        values[line[1]] = line[2].getDoubleValue();
    return values;
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return buffer;
}

std::vector<float> channel (const juce::AudioBuffer<float>& buffer, int index, int from, int count)
{
    std::vector<float> samples ((size_t) count, 0.0f);
    for (int i = 0; i < count && from + i < buffer.getNumSamples(); ++i)
        samples[(size_t) i] = buffer.getSample (index, from + i);
    return samples;
}

class Ardour : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
       #ifdef HALVANE_SANITIZER_BUILD
        GTEST_SKIP() << "plug-ins built with a sanitizer do not load into Ardour, which is built without it "
                        "(with the sanitizer's run-time preloaded, Ardour's VST3 scanner hangs in its exit handlers)";
       #endif
        if (! ardourLua.existsAsFile() || ! vst3Scanner.existsAsFile())
            GTEST_SKIP() << "Ardour 7 is not installed (" << ardourLua.getFullPathName() << ", " << vst3Scanner.getFullPathName()
                         << "); scripts/bootstrap installs Debian's ardour package";

        // Installed as make install installs them; the VST3 scanned as Ardour scans a new one.
        ASSERT_EQ (shell (juce::String (HALVANE_CMAKE_COMMAND).quoted() + " --install " + juce::String (HALVANE_BUILD_DIR).quoted()
                              + " --prefix " + home().getFullPathName().quoted()),
                   0)
            << log();
        ASSERT_EQ (shell ("LD_LIBRARY_PATH=" + ardourLibraries.getFullPathName() + " " + vst3Scanner.getFullPathName().quoted() + " -q "
                              + home().getChildFile (".vst3/Halvane.vst3").getFullPathName().quoted()),
                   0)
            << log();

        // A DSP script that plays one unit impulse at 0.1 s on every channel, and an export
        // preset for 32-bit float WAV without dither, in Ardour's user configuration.
        const auto config = home().getChildFile (".config/ardour7");
        ASSERT_TRUE (config.getChildFile ("scripts").createDirectory() && config.getChildFile ("export").createDirectory());
        ASSERT_TRUE (config.getChildFile ("scripts/halvane_test_impulse.lua").replaceWithText (R"lua(
ardour { ["type"] = "dsp", name = "Halvane Test Impulse", category = "Utility", license = "MIT", author = "Halvane",
  description = [[A unit impulse on every channel at 0.1 s of the timeline while the transport rolls, silence elsewhere.]] }
function dsp_ioconfig () return { { audio_in = -1, audio_out = -1 } } end
local at = 4800
function dsp_run (ins, outs, n_samples)
  local pos = Session:transport_sample ()
  for c = 1, #outs do
    ARDOUR.DSP.memset (outs[c], 0, n_samples)
    if Session:transport_rolling () and pos <= at and at < pos + n_samples then outs[c]:array ()[at - pos + 1] = 1.0 end
  end
end
)lua"));
        ASSERT_TRUE (config.getChildFile ("export/halvane-float.preset").replaceWithText (R"xml(<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="6a1f3b52-9d0e-4c57-8f0a-3d5e2b7c9a41" name="Halvane float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
)xml"));
    }

    void TearDown() override { logFile.deleteFile(); }

    const Format& format() const { return formats[GetParam()]; }
    juce::File home() const { return temp.home(); }
    juce::File session() const { return home().getChildFile ("sessions/halvane"); }

    int shell (const juce::String& command)
    {
        const auto status = std::system ((command + " > " + logFile.getFullPathName().quoted() + " 2>&1").toRawUTF8());
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    std::string log() const { return logFile.loadFileAsString().toStdString(); }

    /** Runs the prelude and `body` in ardour7-lua, with KIND set to the format's plug-in type and
        SESSION to the session folder. */
    LuaRun lua (const juce::String& body)
    {
        const auto script = home().getChildFile ("script.lua");
        script.replaceWithText (juce::String (prelude) + "local KIND = " + format().pluginType + "\nlocal SESSION = \""
                                + session().getFullPathName() + "\"\nlocal ok, err = pcall (function ()\n" + body
                                + "\nend)\nif not ok then say (\"error\", tostring (err)) end\n"
                                // Ardour's export objects must go before the session does:
                                // collected while it closes, they free its ports twice.
                                + "collectgarbage ()\nif Session then close_session () end\n"
                                + "if ok then say (\"done\") end\n");
        LuaRun run;
        run.exitCode = shell ("timeout 300 " + ardourLua.getFullPathName().quoted() + " " + script.getFullPathName().quoted());
        run.output = logFile.loadFileAsString();

        // Ardour 7.3 now and then dies of a signal in these headless sessions when the machine
        // is busy (seen in about one export session in fifteen with three running at once; not
        // under a debugger, so its cause is not known): a script that builds a new session runs
        // once more from scratch, and says so. Two crashes in a row fail the test.
        if (run.exitCode >= 128 && body.trimStart().startsWith ("create_session"))
        {
            std::cout << "ardour7-lua ended with status " << run.exitCode << "; running the script once more:\n"
                      << run.output.getLastCharacters (2000) << "\n";
            session().deleteRecursively();
            for (const auto& wav : home().getChildFile ("export").findChildFiles (juce::File::findFiles, false, "*.wav"))
                wav.deleteFile();
            run.exitCode = shell ("timeout 300 " + ardourLua.getFullPathName().quoted() + " " + script.getFullPathName().quoted());
            run.output = logFile.loadFileAsString();
        }

        for (const auto& line : juce::StringArray::fromLines (run.output))
            if (line.startsWith ("HALVANE\t"))
                run.lines.push_back (juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("\t", false, false), "\t", ""));
        return run;
    }

    TempHome temp;
    juce::File logFile = temp.home().getSiblingFile (temp.home().getFileName() + ".log");
};
} // namespace

TEST_P (Ardour, OnAStereoTrackWithTheDefaultPresetAndBackFromTheSavedSession)
{
    // Insert on a new stereo track; the 20 parameters show the factory "Default" preset.
    const auto created = lua (R"lua(
create_session (SESSION, "halvane", 48000)
local track = Session:new_audio_track (2, 2, nil, 1, "Verb", -1, ARDOUR.TrackMode.Normal, true):front ()
say ("track", track:n_inputs ():n_audio (), track:n_outputs ():n_audio ())
local proc = insert_halvane (track, KIND, 0)
ARDOUR.LuaAPI.usleep (500000)
dump (proc, KIND)
set (proc, KIND, "Wet", 0.9)
set (proc, KIND, "Size", 0.1)
set (proc, KIND, "Harmonic Tune", 0.35)
set (proc, KIND, "Bits", 0.6)
ARDOUR.LuaAPI.usleep (500000)
assert (Session:save_state ("", false, false, false, false, false) == 0)
)lua");
    ASSERT_TRUE (created.finished()) << "exit " << created.exitCode << "\n" << created.output;
    ASSERT_FALSE (created.linesStartingWith ("track").empty());
    EXPECT_EQ (created.linesStartingWith ("track")[0].joinIntoString (" "), "track 2 2");

    // Ardour shows the 20 parameters (the VST3's with the wrapper's own "Bypass"; the LV2's as
    // its property controls). Only the VST3's show the plug-in's values: Ardour does not read
    // an LV2 property's value from the plug-in, so those controls start at 0 whatever the
    // plug-in holds (see the README).
    const bool vst3 = juce::String (format().name) == "VST3";
    const auto shown = parameters (created);
    EXPECT_EQ (shown.size(), vst3 ? 21u : 20u);
    for (const auto& [name, id, value] : defaultPreset)
    {
        ASSERT_EQ (shown.count (name), 1u) << name << " not shown";
        if (vst3)
            EXPECT_NEAR (shown.at (name), value, 1e-6) << name;
    }

    // What the plug-in holds, as Ardour saved it: the "Default" preset, with the four values
    // changed through Ardour's controls.
    const std::map<juce::String, double> changed { { "Wet", 0.9 }, { "Size", 0.1 }, { "Harmonic Tune", 0.35 }, { "Bits", 0.6 } };
    const auto expectHolds = [&] (const juce::XmlElement* state)
    {
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (programName (state), "Default");
        auto* program = state->getChildByName ("programs")->getFirstChildElement();
        for (const auto& [name, id, value] : defaultPreset)
            EXPECT_NEAR (program->getDoubleAttribute (id, -1.0), changed.count (name) > 0 ? changed.at (name) : value, 1e-6) << name;
    };
    {
        SCOPED_TRACE ("saved");
        expectHolds (stateInSession (session(), format()).get());
    }

    // Before reopening, the presets folder changes: its start-up preset is now a user's own
    // "DEFAULT" with other values. The session, not the start-up preset, must decide.
    const auto presets = home().getChildFile (".config/Quillfen/Halvane/presets");
    ASSERT_TRUE (presets.deleteRecursively());
    ASSERT_TRUE (presets.getChildFile ("Mine").createDirectory());
    ASSERT_TRUE (presets.getChildFile ("Mine/DEFAULT.halvane").replaceWithText (
        R"(<?xml version="1.0" encoding="UTF-8"?><zel curprogram="0" version="3.0"><programs><program effectreverbamount="0.05" )"
        R"(effectreverbsize="0.95" depth="0.7" bits="0.2" programname="DEFAULT"/></programs></zel>)"));

    const auto reloaded = lua (R"lua(
load_session (SESSION, "halvane")
local route = Session:route_by_name ("Verb")
assert (not route:isnil ())
local proc = halvane_on (route)
assert (proc, "Halvane is not on the track")
ARDOUR.LuaAPI.usleep (500000)
dump (proc, KIND)
assert (Session:save_state ("", false, false, false, false, false) == 0)
)lua");
    ASSERT_TRUE (reloaded.finished()) << "exit " << reloaded.exitCode << "\n" << reloaded.output;

    const auto restored = parameters (reloaded);
    EXPECT_EQ (restored.size(), vst3 ? 21u : 20u);
    if (vst3)
        for (const auto& [name, id, value] : defaultPreset)
            EXPECT_NEAR (restored.at (name), changed.count (name) > 0 ? changed.at (name) : value, 1e-6) << name;

    // The plug-in, saved again after reopening, holds the values and the preset name of the
    // session, not those of the start-up preset.
    SCOPED_TRACE ("reopened and saved again");
    expectHolds (stateInSession (session(), format()).get());
}

TEST_P (Ardour, AutomationPlaysIntoThePlugin)
{
    // Wet automated from 0.1 (first second) to 0.8 (from two seconds), played back from three
    // seconds: the plug-in, as Ardour saves it, is at 0.8. For the LV2 build this is automation
    // of an lv2:Parameter property.
    const auto played = lua (R"lua(
create_session (SESSION, "halvane", 48000)
local track = Session:new_audio_track (2, 2, nil, 1, "Verb", -1, ARDOUR.TrackMode.Normal, true):front ()
local proc = insert_halvane (track, KIND, 0)
local wet
for _, c in ipairs (controls (proc, KIND)) do if label (c) == "Wet" then wet = c end end
assert (wet, "no Wet")
local list = wet:alist ()
list:add (Temporal.timepos_t (0), 0.1, false, false)
list:add (Temporal.timepos_t (48000), 0.1, false, false)
list:add (Temporal.timepos_t (96000), 0.8, false, false)
wet:set_automation_state (ARDOUR.AutoState.Play)
Session:request_locate (144000, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)
say ("rolled", tostring (Session:transport_rolling ()), Session:transport_sample ())
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (300000)
assert (Session:save_state ("", false, false, false, false, false) == 0)
)lua");
    ASSERT_TRUE (played.finished()) << "exit " << played.exitCode << "\n" << played.output;
    ASSERT_FALSE (played.linesStartingWith ("rolled").empty());
    EXPECT_EQ (played.linesStartingWith ("rolled")[0][1], "true");
    EXPECT_GT (played.linesStartingWith ("rolled")[0][2].getIntValue(), 144000);

    const auto state = stateInSession (session(), format());
    ASSERT_NE (state, nullptr);
    EXPECT_NEAR (state->getChildByName ("programs")->getFirstChildElement()->getDoubleAttribute ("effectreverbamount"), 0.8, 1e-6);
}

TEST_P (Ardour, ExportedThroughTheDummyBackendDecaysAsTheRendererRenders)
{
    // An impulse at 0.1 s into Halvane on a stereo track, dry signal off, exported as Ardour
    // exports a session (freewheeling the dummy backend).
    const auto exportFolder = home().getChildFile ("export");
    exportFolder.createDirectory();
    const auto exported = lua (R"lua(
create_session (SESSION, "halvane", 48000)
local track = Session:new_audio_track (2, 2, nil, 1, "Verb", -1, ARDOUR.TrackMode.Normal, true):front ()
local impulse = ARDOUR.LuaAPI.new_luaproc (Session, "Halvane Test Impulse")
assert (not impulse:isnil (), "no impulse script")
assert (track:add_processor_by_index (impulse, 0, nil, true) == 0)
local proc = insert_halvane (track, KIND, 1)
set (proc, KIND, "Dry", 0.0)
set (proc, KIND, "Size", 0.5)
ARDOUR.LuaAPI.usleep (300000)
local e = Session:simple_export ()
assert (e:set_preset ("6a1f3b52-9d0e-4c57-8f0a-3d5e2b7c9a41"), "no export preset")
e:set_range (0, 48000 * 4)
e:set_folder (")lua" + exportFolder.getFullPathName() + R"lua(")
assert (e:run_export (), "export failed")
)lua");
    ASSERT_TRUE (exported.finished()) << "exit " << exported.exitCode << "\n" << exported.output;

    const auto files = exportFolder.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (files.size(), 1);
    double rate = 0.0;
    const auto daw = readWav (files[0], rate);
    ASSERT_EQ (rate, 48000.0);
    ASSERT_EQ (daw.getNumChannels(), 2);
    ASSERT_GE (daw.getNumSamples(), 4 * 48000 - 1);

    bool finite = true;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < daw.getNumSamples(); ++i)
            finite = finite && std::isfinite (daw.getSample (c, i));
    EXPECT_TRUE (finite);
    EXPECT_EQ (daw.getMagnitude (0, 4800), 0.0f);   // nothing before the impulse

    // The renderer on the same settings, fed the same impulse.
    const auto input = home().getChildFile ("impulse.wav"), rendered = home().getChildFile ("rendered.wav");
    {
        juce::AudioBuffer<float> impulse (2, 4 * 48000);
        impulse.clear();
        impulse.setSample (0, 4800, 1.0f);
        impulse.setSample (1, 4800, 1.0f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (input.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (impulse, 0, impulse.getNumSamples());
    }
    ASSERT_EQ (shell (juce::String (HALVANE_RENDER_PATH).quoted() + " " + input.getFullPathName().quoted() + " -o "
                          + rendered.getFullPathName().quoted() + " --seconds 0 --set " + idOfLabel ("Dry")
                          + "=0 --set " + idOfLabel ("Size") + "=0.5"),
               0)
        << log();
    const auto reference = readWav (rendered, rate);
    ASSERT_GE (reference.getNumSamples(), 4 * 48000 - 1);

    // Both reverberate the impulse, with the same decay and level, on each channel.
    const int length = 3 * 48000 + 48000 / 2;
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c == 0 ? "left" : "right");
        const auto fromDaw = channel (daw, c, 4800, length), fromRenderer = channel (reference, c, 4800, length);
        const auto dawDecay = halvane::analysis::decayTimes (fromDaw, 48000.0);
        const auto rendererDecay = halvane::analysis::decayTimes (fromRenderer, 48000.0);
        ASSERT_GT (dawDecay.t30, 0.2);   // a reverb tail, not an echo or silence
        EXPECT_NEAR (dawDecay.t20, rendererDecay.t20, 0.05 * rendererDecay.t20);
        EXPECT_NEAR (dawDecay.t30, rendererDecay.t30, 0.05 * rendererDecay.t30);

        const auto dawLevel = halvane::analysis::levels (fromDaw).rms, rendererLevel = halvane::analysis::levels (fromRenderer).rms;
        std::cout << format().name << (c == 0 ? " left" : " right") << ": T20 " << dawDecay.t20 << " s in Ardour, "
                  << rendererDecay.t20 << " s rendered; T30 " << dawDecay.t30 << " s, " << rendererDecay.t30 << " s; RMS "
                  << 20.0 * std::log10 (dawLevel) << " dBFS, " << 20.0 * std::log10 (rendererLevel) << " dBFS\n";
        ASSERT_GT (rendererLevel, 0.0);
        EXPECT_NEAR (20.0 * std::log10 (dawLevel / rendererLevel), 0.0, 0.5);

        // Still ringing a second after the impulse.
        EXPECT_GT (halvane::analysis::levels (channel (daw, c, 4800 + 48000, 4800)).rms, 1e-5);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Ardour, ::testing::Values (0, 1),
                          [] (const ::testing::TestParamInfo<int>& info) { return std::string (formats[info.param].name); });
