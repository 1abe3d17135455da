// halvane-render: renders audio through the plug-in exactly as a host would, and measures it.
//
//   halvane-render [INPUT.wav] -o OUT.wav [--preset NAME|FILE] [--set id=value ...] [--rate HZ]
//                  [--seconds S] [--signal demo|impulse|noise|clicks|sweep] [--block N]
//                  [--report] [--plot FILE.png] [--clap PATH/Halvane.clap]
//
// With --clap the audio goes through the built CLAP module, loaded through clap_entry as a host
// loads it: the preset travels as the plug-in's state and every --set as a parameter event.

#include "Analysis.h"
#include "ClapHost.h"
#include "Plot.h"
#include "Signals.h"

#include "presets/FactoryBundle.h"
#include "files/DocumentReader.h"
#include "processor/ZelCore.h"

#include <juce_audio_formats/juce_audio_formats.h>


#include <iostream>
#include <optional>

namespace
{
/** A one-line failure for the user; main prints it and exits non-zero. */
struct Failure
{
    // Holds no program name; main puts "halvane-render: " in front, except when exitCode is 0.
    juce::String message;
    // Refused option values and unknown parameter ids use 2, failures with files, presets or the
    // CLAP module keep 1, and --help uses 0, which also sends the message to stdout instead of
    // stderr.
    int exitCode = 1;
};

// The command line after parsing. A default-constructed juce::File means the option was not given,
// and the code below tests for exactly that.
struct Options
{
    juce::File input, output, plot;
    juce::String preset { "Default" };
    juce::StringPairArray settings;
    // The ids of --set in order of first appearance. Both render paths walk this list and look the
    // text up in settings, so an id put in settings alone has no effect.
    juce::StringArray settingOrder;
    // Left unset unless --rate is given, so that readInput can tell a requested rate from the
    // 48000 Hz default of the built-in signals.
    std::optional<double> rate;
    // Length of the silence rendered after the input, so that the tail can ring out. It does not
    // shorten or extend the input itself.
    double seconds = 3.0;
    juce::String signal { "demo" };
    int blockSize = 512;
    bool report = false;
    juce::File clap;
};

const char* usage = "usage: halvane-render [INPUT.wav] -o OUT.wav [--preset NAME|FILE] [--set id=value ...] "
                    "[--rate HZ] [--seconds S] [--signal demo|impulse|noise|clicks|sweep] [--block N] "
                    "[--report] [--plot FILE.png] [--clap PATH/Halvane.clap]";

// Reads a number for the option named in `what`, which appears in the error text. Range checks are
// left to the callers.
double parseNumber (const juce::String& text, const juce::String& what)
{
    // The character check lets "-1.5" and "1e3" through but refuses words such as "nan" or "inf",
    // as well as units such as "48k".
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        throw Failure { what + " needs a number, not \"" + text + "\"", 2 };
    return DocumentReader::readNumber (trimmed);
}

int parseBlockSize (const juce::String& text)
{
    // Checked as a double: a number beyond int has no int to be cast to.
    const auto size = parseNumber (text, "--block");
    // Written as a negated range so that a NaN, which fails every comparison, would be refused
    // too.
    if (! (size >= 1.0 && size <= 65536.0))
        throw Failure { "--block must lie between 1 and 65536", 2 };
    // The fraction is cut off: 512.7 becomes 512. The check above guarantees that the result is at
    // least 1, without which the render loops would not advance.
    return (int) size;
}

// Resolves a path against the working directory; getChildFile returns an absolute path unchanged.
juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Turns the arguments into Options or throws. Checks on a whole option wait until the loop has
// ended, so the order of the arguments does not matter to them.
Options parse (const juce::StringArray& args)
{
    Options options;

    // Takes the index by reference and moves it on to the value, so the loop's own increment then
    // skips it. The next argument is taken whatever it looks like, so "--seconds -1" reaches the
    // range check instead of being read as an option.
    auto value = [&args] (int& i) -> juce::String
    {
        if (i + 1 >= args.size())
            throw Failure { args[i] + " needs a value", 2 };
        return args[++i];
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "-o" || arg == "--output")      options.output = fileArgument (value (i));
        else if (arg == "--preset")                options.preset = value (i);
        else if (arg == "--rate")                  options.rate = parseNumber (value (i), "--rate");
        else if (arg == "--seconds")               options.seconds = parseNumber (value (i), "--seconds");
        else if (arg == "--signal")                options.signal = value (i);
        else if (arg == "--block")                 options.blockSize = parseBlockSize (value (i));
        else if (arg == "--plot")                  options.plot = fileArgument (value (i));
        else if (arg == "--report")                options.report = true;
        else if (arg == "--clap")                  options.clap = fileArgument (value (i));
        else if (arg == "--help" || arg == "-h")   throw Failure { usage, 0 };
        else if (arg == "--set")
        {
            const auto assignment = value (i);
            // Splits at the first "=": "a=b=c" gives the id "a" and the text "b=c". The text is
            // not checked as a number until settingValue reads it.
            const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
            if (! assignment.containsChar ('=') || id.isEmpty())
                throw Failure { "--set needs id=value, not \"" + assignment + "\"", 2 };
            // A repeated id replaces the earlier text but keeps its first place in settingOrder,
            // so the last value given wins.
            options.settings.set (id, assignment.fromFirstOccurrenceOf ("=", false, false));
            options.settingOrder.addIfNotAlreadyThere (id);
        }
        else if (arg.startsWith ("-"))
            throw Failure { "unknown option " + arg, 2 };
        else if (options.input == juce::File())
            options.input = fileArgument (arg);
        else
            throw Failure { "only one input file can be rendered, got another: " + arg, 2 };
    }

    if (options.output == juce::File())
        throw Failure { "no output file: give -o OUT.wav", 2 };
    if (options.rate && (*options.rate < 8000.0 || *options.rate > 768000.0))
        throw Failure { "--rate must lie between 8000 and 768000 Hz", 2 };
    if (options.seconds < 0.0 || options.seconds > 600.0)
        throw Failure { "--seconds must lie between 0 and 600", 2 };
    if (options.clap != juce::File() && ! options.clap.existsAsFile())
        throw Failure { "no CLAP module at " + options.clap.getFullPathName() };
    // Checked even when an input file makes the signal irrelevant.
    if (! halvane::signals::names().contains (options.signal))
        throw Failure { "unknown signal \"" + options.signal + "\" (choose " + halvane::signals::names().joinIntoString ("|") + ")", 2 };

    return options;
}

// Samples with the rate they are meant for. readInput fills two channels, and the render functions
// rely on that when they copy channels 0 and 1.
struct Audio
{
    juce::AudioBuffer<float> buffer;
    double rate = 48000.0;
};

// Gives either the built-in signal or the file as stereo. Nothing is resampled: the rate found
// here is the one the plug-in runs at and the one written to the output.
Audio readInput (const Options& options)
{
    Audio audio;

    if (options.input == juce::File())
    {
        audio.rate = options.rate.value_or (48000.0);
        const auto mono = halvane::signals::make (options.signal, audio.rate);
        // The new samples are not cleared, which is fine because the loop fills both channels
        // completely.
        audio.buffer.setSize (2, (int) mono.size());
        for (int ch = 0; ch < 2; ++ch)
            audio.buffer.copyFrom (ch, 0, mono.data(), (int) mono.size());
        return audio;
    }

    if (! options.input.existsAsFile())
        throw Failure { "cannot read " + options.input.getFullPathName() + ": no such file" };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));

    if (reader == nullptr || reader->numChannels < 1 || reader->sampleRate <= 0.0)
        throw Failure { "cannot read " + options.input.getFullPathName() + ": not an audio file this tool reads" };
    // The limit is 460,800,000 frames, ten minutes at the highest --rate. It keeps the length well
    // inside an int, which the casts below depend on.
    if (reader->lengthInSamples > (juce::int64) 600 * 768000)
        throw Failure { options.input.getFullPathName() + " is too long to render" };
    // A --rate equal to the file's own rate is accepted; a different one is an error, since
    // honouring it would need resampling.
    if (options.rate && *options.rate != reader->sampleRate)
        throw Failure { "--rate applies to built-in signals; " + options.input.getFileName() + " plays at "
                        + juce::String (reader->sampleRate) + " Hz" , 2 };

    audio.rate = reader->sampleRate;
    audio.buffer.setSize (2, (int) reader->lengthInSamples);
    reader->read (&audio.buffer, 0, (int) reader->lengthInSamples, 0, true, true);   // mono feeds both
    return audio;
}

/** The state document of a factory preset of that name or of the preset file at that path, for
    a plug-in reached only through its host interface. */
std::unique_ptr<juce::XmlElement> presetDocument (const juce::String& preset)
{
    // Factory names come first, so a file with the same name is reached by giving it a path, such
    // as "./Default".
    if (auto factory = FactoryBundle::findPreset (preset))
        return factory;

    const auto file = fileArgument (preset);

    if (! file.exists())
        throw Failure { "unknown preset \"" + preset + "\": neither a factory preset nor a file" };

    // The plug-in's own preset reader: a pipe, a device or a hostile document is refused here
    // with its reason instead of hanging or crashing the tool.
    auto read = ZelCore::readPresetFile (file);

    if (! read.ok())
        throw Failure { "cannot use " + file.getFullPathName() + ": " + DocumentReader::describe (read.status) };

    // The move is needed because the document is a member of `read`: a unique_ptr cannot be
    // copied, and a returned member is not moved implicitly.
    return std::move (read.document);
}

/** The factory preset of that name, or the preset file at that path, applied to the core; a file
    is loaded as the plug-in loads presets, so the preset name follows the file. */
void applyPreset (ZelCore& core, const juce::String& preset)
{
    // Fetched first so that an unknown or unusable preset throws before the core is touched. For a
    // file it serves as that check alone; the core then reads the file again by its path, hence
    // the separate message if this second read fails.
    const auto document = presetDocument (preset);

    if (FactoryBundle::findPreset (preset) != nullptr)
        core.applyStateXml (document.get());
    else if (! core.loadPresetFile (fileArgument (preset).getFullPathName()))
        throw Failure { "cannot use " + fileArgument (preset).getFullPathName() + ": it changed while being read" };
}

/** A --set value, checked. */
float settingValue (const Options& options, const juce::String& id)
{
    // The range is 0 to 1 for all parameters because these are normalised positions, as hosts
    // exchange them, not values in Hz or dB.
    const double value = parseNumber (options.settings[id], "--set " + id);
    if (! (value >= 0.0 && value <= 1.0))
        throw Failure { "--set " + id + ": " + options.settings[id] + " lies outside 0..1", 2 };
    return (float) value;
}

// Throws at the first bad id or value; settings before it have been applied by then.
void applySettings (ZelCore& core, const Options& options)
{
    for (const auto& id : options.settingOrder)
    {
        auto* parameter = core.getParams().idMap[id];
        if (parameter == nullptr)
            throw Failure { "unknown parameter id \"" + id + "\"", 2 };

        parameter->setValueNotifyingHost (settingValue (options, id));
    }
}

// Builds a processor ready for render: buses first, then preset, then settings, then preparation.
std::unique_ptr<ZelCore> makeCore (const Options& options, double rate)
{
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    std::unique_ptr<ZelCore> core (dynamic_cast<ZelCore*> (created.release()));

    auto layout = core->getBusesLayout();
    // Switches off the second input bus, since render passes two-channel blocks and has no signal
    // for it.
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    core->setBusesLayout (layout);

    // The preset has to come first, or it would overwrite the --set values.
    applyPreset (*core, options.preset);
    applySettings (*core, options);

    // prepareToPlay does not store the rate and block size in the JUCE base class, so they are set
    // beforehand, as a host does. Coming last, the preparation sees the final parameter values.
    core->setRateAndBufferSizeDetails (rate, options.blockSize);
    core->prepareToPlay (rate, options.blockSize);
    return core;
}

//==================================================================================================
namespace clapapi = halvane::clap;

/** Renders through a Halvane.clap instance: created through the module's factory, its state set
    to the preset, activated at the rate, and run block by block; the --set values go as
    parameter events at the first frame. */
juce::AudioBuffer<float> renderClap (const halvane::clap_host::Module& module, const Options& options,
                                     const juce::AudioBuffer<float>& input, double rate, double tailSeconds)
{
    using namespace halvane::clap_host;

    // Declared before the plug-in so that it is destroyed after it; the instance holds on to its
    // host throughout its life.
    Host host;
    Plugin plugin (module, host, "com.quillfen.halvane");
    if (! plugin.isCreated() || ! plugin.init())
        throw Failure { options.clap.getFullPathName() + " would not create a Halvane instance" };

    // The preset, as the state a host would restore.
    juce::MemoryBlock state;
    // Wraps the XML in JUCE's binary form, the usual layout of a JUCE plug-in's saved state.
    juce::AudioProcessor::copyXmlToBinary (*presetDocument (options.preset), state);
    const auto* bytes = static_cast<const uint8_t*> (state.getData());
    if (! plugin.loadState (std::vector<uint8_t> (bytes, bytes + state.getSize())))
        throw Failure { "the CLAP plug-in refused the preset \"" + options.preset + "\"" };

    // Gathered before activation, so a wrong id or value ends the run before any audio is
    // processed.
    InputEvents settings;
    for (const auto& id : options.settingOrder)
    {
        const auto& table = Params::table();
        const auto row = std::find_if (table.begin(), table.end(), [&id] (const Params::Info& info) { return id == info.id; });
        if (row == table.end())
            throw Failure { "unknown parameter id \"" + id + "\"", 2 };

        clapapi::clap_param_info_t info {};
        // The row number in the table doubles as the CLAP parameter index, so the plug-in must
        // list its parameters in table order. The numeric id for the event is then taken from the
        // module's answer.
        if (! plugin.paramInfo ((uint32_t) (row - table.begin()), info))
            throw Failure { "the CLAP plug-in does not list the parameter \"" + id + "\"" };

        settings.addValue (0, info.id, settingValue (options, id));
    }

    // The smallest block is declared as 1 because the last one may be short: 1000 frames in blocks
    // of 512 run as 512 and 488.
    if (! plugin.activate (rate, 1, (uint32_t) options.blockSize) || ! plugin.startProcessing())
        throw Failure { "the CLAP plug-in would not start at " + juce::String (rate) + " Hz" };

    const int length = input.getNumSamples() + (int) (tailSeconds * rate);
    juce::AudioBuffer<float> output (2, length);
    output.clear();
    for (int ch = 0; ch < 2; ++ch)
        output.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

    for (int start = 0; start < length; start += options.blockSize)
    {
        const auto n = (uint32_t) std::min (options.blockSize, length - start);
        // The same pointers serve as input and output, so each block is processed in place and the
        // result replaces the copied input.
        float* channels[2] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
        // The events go with the first block alone, at frame 0, so they apply from the start and
        // are not sent again.
        if (plugin.process (channels, channels, n, start == 0 ? &settings : nullptr) != clapapi::CLAP_PROCESS_CONTINUE)
            throw Failure { "the CLAP plug-in failed to process a block" };
        host.pump (0);
    }

    // Undoes the start in reverse: CLAP requires processing to stop before the plug-in is
    // deactivated.
    plugin.stopProcessing();
    plugin.deactivate();
    return output;
}

/** Runs `input` plus `tailSeconds` of silence through the core in blocks, as a host would. */
juce::AudioBuffer<float> render (ZelCore& core, const juce::AudioBuffer<float>& input, double rate,
                                 double tailSeconds, int blockSize)
{
    // A tail of 3 seconds at 48000 Hz adds 144,000 frames. The buffer is cleared before the input
    // is copied to its front, so the rest is the silence that feeds the tail.
    const int length = input.getNumSamples() + (int) (tailSeconds * rate);
    juce::AudioBuffer<float> output (2, length);
    output.clear();
    for (int ch = 0; ch < 2; ++ch)
        output.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        // This constructor refers to the samples in `output` instead of copying them, so
        // processBlock writes straight into the result.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
        core.processBlock (block, midi);
    }

    core.releaseResources();
    return output;
}

// Writes a 32-bit stereo WAV. On failure it throws, and the temporary file is removed when its
// object goes out of scope, so a previous file at the target stays as it was until the final move.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    if (! file.getParentDirectory().isDirectory())
        throw Failure { "cannot write " + file.getFullPathName() + ": its folder does not exist" };

    // Written beside the target and moved into place only when complete.
    juce::TemporaryFile temporary (file);
    {
        // The inner scope matters: the writer completes the WAV header and closes the stream when
        // it is destroyed, which has to happen before the file is moved.
        std::unique_ptr<juce::FileOutputStream> stream (temporary.getFile().createOutputStream());
        if (stream == nullptr || stream->failedToOpen())
            throw Failure { "cannot write " + file.getFullPathName() };

        juce::WavAudioFormat wav;
        // At 32 bits JUCE writes floating-point samples, so peaks above 0 dBFS are kept rather
        // than clipped. If no writer is made, the stream still belongs to the unique_ptr; once one
        // is made, both would delete it, hence the release below.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr)
            throw Failure { "cannot write a WAV file at " + juce::String (rate) + " Hz" };
        stream.release();   // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            throw Failure { "cannot write " + file.getFullPathName() };
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + file.getFullPathName() };
}

// Copies one channel into a vector, the form the analysis functions take.
std::vector<float> channel (const juce::AudioBuffer<float>& audio, int ch)
{
    return { audio.getReadPointer (ch), audio.getReadPointer (ch) + audio.getNumSamples() };
}

// A gain of 1.0 prints as 0.0 dBFS and 0.5 as -6.0 dBFS. Zero is caught because its logarithm has
// no finite value.
juce::String decibels (double gain)
{
    return gain > 0.0 ? juce::String (20.0 * std::log10 (gain), 1) + " dBFS" : juce::String ("-inf dBFS");
}

// Zero or a negative time stands for a decay that could not be measured.
juce::String seconds (double value)
{
    return value > 0.0 ? juce::String (value, 2) + " s" : juce::String ("n/a (does not decay far enough)");
}

// Parses, reads, renders, writes, then reports and plots. Problems surface as a Failure, so
// reaching the end means success.
int run (const juce::StringArray& args)
{
    const auto options = parse (args);
    const auto input = readInput (options);

    // Lives in run so that it outlasts every plug-in instance renderWith creates from it.
    std::unique_ptr<halvane::clap_host::Module> module;
    if (options.clap != juce::File())
    {
        module = std::make_unique<halvane::clap_host::Module> (options.clap.getFullPathName().toStdString());
        if (! module->isLoaded())
            throw Failure { module->error() };
    }

    // Through the CLAP module when one is given, else through the processor built in.
    const auto renderWith = [&] (const Options& o, const juce::AudioBuffer<float>& audio, double tailSeconds)
    {
        if (module != nullptr)
            return renderClap (*module, o, audio, input.rate, tailSeconds);

        // A fresh core for each call, so no tail or changed parameter from the main render leaks
        // into the impulse response. The CLAP path likewise creates a new instance each time.
        auto core = makeCore (o, input.rate);
        return render (*core, audio, input.rate, tailSeconds, o.blockSize);
    };

    const auto output = renderWith (options, input.buffer, options.seconds);

    // The impulse response of the same settings, without the dry signal, for the decay figures:
    // twelve seconds of rendering, so only when a report or a plot asks for it.
    const auto impulseResponse = [&]
    {
        // Works on a copy, so the main options stay untouched. Setting the amount to 0 overrides a
        // --set of the same id as well as the preset.
        Options impulseOptions = options;
        impulseOptions.settings.set ("effectreverbsignalamount", "0");
        impulseOptions.settingOrder.addIfNotAlreadyThere ("effectreverbsignalamount");
        // Half a second of silence and then the impulse as the last sample: at 48000 Hz that is
        // 24,001 frames with the impulse at index 24,000.
        juce::AudioBuffer<float> impulse (2, (int) (input.rate * 0.5) + 1);
        impulse.clear();
        impulse.setSample (0, impulse.getNumSamples() - 1, 1.0f);   // after the gains have faded in
        impulse.setSample (1, impulse.getNumSamples() - 1, 1.0f);
        auto response = renderWith (impulseOptions, impulse, 12.0);
        // Cuts off the lead-in so that index 0 of the result is the moment of the impulse. At
        // 48000 Hz the response has 600,001 frames, of which 576,001 remain.
        const int onset = impulse.getNumSamples() - 1;
        juce::AudioBuffer<float> result (2, response.getNumSamples() - onset);
        for (int ch = 0; ch < 2; ++ch)
            result.copyFrom (ch, 0, response, ch, onset, result.getNumSamples());
        return result;
    };

    // Stays empty when neither a report nor a plot is wanted; both uses below test the same
    // conditions.
    juce::AudioBuffer<float> ir;
    if (options.report || options.plot != juce::File())
        ir = impulseResponse();

    // Comes before the report and the plot, so the rendered audio is on disk even if the plot then
    // fails.
    writeWav (options.output, output, input.rate);

    if (options.report)
    {
        const auto left = channel (ir, 0), right = channel (ir, 1);
        // The decay times come from the left channel; the right one is used for the correlation.
        const auto times = halvane::analysis::decayTimes (left, input.rate);
        // The correlation starts 80 ms after the impulse, at frame 3840 for 48000 Hz, so the
        // earliest part of the response does not count towards the tail.
        const auto tailStart = (size_t) (0.08 * input.rate);

        std::cout << "rendered " << options.output.getFullPathName() << ": " << output.getNumSamples() << " frames at "
                  << input.rate << " Hz, preset \"" << options.preset << "\""
                  << (module != nullptr ? ", through " + options.clap.getFileName().toStdString() : std::string()) << "\n";

        for (int ch = 0; ch < 2; ++ch)
        {
            // Measured on the rendered output including its silent tail, so a longer --seconds
            // lowers the RMS of a decaying sound.
            const auto levels = halvane::analysis::levels (channel (output, ch));
            std::cout << (ch == 0 ? "left " : "right") << "  peak " << decibels (levels.peak)
                      << ", RMS " << decibels (levels.rms) << "\n";
        }

        std::cout << "impulse response: RT60 (T20) " << seconds (times.t20) << ", RT60 (T30) " << seconds (times.t30)
                  << ", early decay time " << seconds (times.edt) << "\n"
                  << "stereo correlation of the tail: "
                  << juce::String (halvane::analysis::correlation (left, right, tailStart, left.size()), 3) << "\n";
    }

    if (options.plot != juce::File())
        if (! halvane::plot::write (options.plot, ir, output, input.rate))
            throw Failure { "cannot write the plot " + options.plot.getFullPathName() };

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Created before any other JUCE object and outside the try block, so JUCE is still running
    // while an exception unwinds the processors and files in run.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    // Starts at 1 to skip the program's name, and reads the arguments as UTF-8 so that names
    // beyond ASCII survive.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        (failure.exitCode == 0 ? std::cout : std::cerr) << (failure.exitCode == 0 ? "" : "halvane-render: ")
                                                        << failure.message << std::endl;
        // Reached for --help too, where the code is 0 and the shell sees success.
        return failure.exitCode;
    }
    catch (const std::exception& e)
    {
        // Covers exceptions from the standard library, such as running out of memory for a long
        // render.
        std::cerr << "halvane-render: " << e.what() << std::endl;
        return 1;
    }
}
