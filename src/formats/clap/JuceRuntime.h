#pragma once

#include <vector>

namespace halvane::clap
{
/** JUCE's GUI runtime inside a CLAP host.

    The first plug-in instance starts JUCE (message manager, event loop) on the host's main thread
    and the last one to go shuts it down again, so nothing of JUCE runs while the module is merely
    loaded and scanned. JUCE's Linux message loop is a set of file descriptors (its message queue,
    the X11 connection) with callbacks; a CLAP host drives it through its timer and fd support:
    each instance registers JUCE's descriptors with its host and forwards the host's callbacks
    here. On Windows the host's own message loop serves JUCE (its hidden message window and the
    editor's windows), so there are no descriptors and nothing to dispatch. Every function runs
    on the host's main thread. */
class JuceRuntime
{
public:
    /** Told when JUCE opens or closes a descriptor (the X11 connection opens with the first window). */
    struct DescriptorListener
    {
        virtual ~DescriptorListener() = default;
        virtual void juceDescriptorsChanged() = 0;
    };

    static void acquire();
    static void release();
    static bool isRunning();

    /** The descriptors JUCE wants to read from. */
    static std::vector<int> descriptors();

    /** A descriptor became readable: runs JUCE's callback for it. */
    static void dispatchDescriptor (int fd);

    /** Runs whatever is pending on any of JUCE's descriptors, a bounded number of rounds. */
    static void dispatchPending();

    static void addListener (DescriptorListener&);

    /** Also tells the remaining listeners, which register what the leaving one held. */
    static void removeListener (DescriptorListener&);
};
} // namespace halvane::clap
