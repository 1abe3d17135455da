#include "formats/clap/JuceRuntime.h"

#include "formats/clap/X11ErrorTrap.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>

namespace juce
{
// One step of JUCE's Linux message loop: polls its descriptors without waiting and runs the
// callbacks of the readable ones; false when nothing was pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace halvane::clap
{
namespace
{
/** Forwards JUCE's "descriptor set changed" to every instance. */
struct Runtime final : juce::LinuxEventLoopInternal::Listener
{
    Runtime()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
    }

    ~Runtime() override
    {
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
    }

    void fdCallbacksChanged() override
    {
        // Copied first: a listener may deregister itself while being told.
        const auto current = listeners;
        for (auto* listener : current)
            if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
                listener->juceDescriptorsChanged();
    }

    juce::ScopedJuceInitialiser_GUI juce;   // first member built, last destroyed
    std::vector<JuceRuntime::DescriptorListener*> listeners;
};

int users = 0;

// Made by the first instance and deleted by the last, never by the module's static destructors:
// a host that calls exit() while an instance is alive must not have JUCE shut down under it
// then, when JUCE's own statics (the list of objects deleted at shutdown among them) are gone
// already. The process is ending; nothing needs tearing down.
Runtime* runtime = nullptr;
} // namespace

void JuceRuntime::acquire()
{
    if (users++ == 0)
        runtime = new Runtime();
}

void JuceRuntime::release()
{
    if (users > 0 && --users == 0)
    {
        delete runtime;
        runtime = nullptr;
    }
}

bool JuceRuntime::isRunning() { return runtime != nullptr; }

std::vector<int> JuceRuntime::descriptors()
{
    return runtime != nullptr ? juce::LinuxEventLoopInternal::getRegisteredFds() : std::vector<int>();
}

void JuceRuntime::dispatchDescriptor (int fd)
{
    if (runtime == nullptr)
        return;

    const ScopedX11ErrorTrap trap;
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void JuceRuntime::dispatchPending()
{
    if (runtime == nullptr)
        return;

    const ScopedX11ErrorTrap trap;

    // Bounded, so a callback that keeps posting messages cannot hold the host's main thread.
    for (int round = 0; round < 64; ++round)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

void JuceRuntime::addListener (DescriptorListener& listener)
{
    if (runtime != nullptr)
        runtime->listeners.push_back (&listener);
}

void JuceRuntime::removeListener (DescriptorListener& listener)
{
    if (runtime == nullptr)
        return;

    runtime->listeners.erase (std::remove (runtime->listeners.begin(), runtime->listeners.end(), &listener),
                              runtime->listeners.end());

    // The one leaving may have held descriptors for everyone: the others take them over.
    runtime->fdCallbacksChanged();
}
} // namespace halvane::clap
