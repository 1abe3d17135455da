#include "formats/clap/JuceRuntime.h"

#include "formats/clap/X11ErrorTrap.h"

#include <juce_events/juce_events.h>

#include <algorithm>

#if JUCE_WINDOWS

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

// On Windows JUCE's messages arrive as Win32 messages to its hidden message window, and the
// editor's windows are children of the host's: the host's message loop on its main thread serves
// both. JUCE needs only to be started there; there are no descriptors to hand over.
namespace halvane::clap
{
namespace
{
/** This module (Halvane.clap), not the host's program: JUCE registers its window classes and
    finds its resources under the module it runs in. */
HMODULE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                        reinterpret_cast<LPCWSTR> (&thisModule), &module);
    return module;
}

struct Runtime
{
    Runtime() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

    // Before JUCE starts (the first member built).
    const bool moduleSet = [] { juce::Process::setCurrentModuleInstanceHandle (thisModule()); return true; }();
    juce::ScopedJuceInitialiser_GUI juce;
};

int users = 0;
std::unique_ptr<Runtime> runtime;
} // namespace

void JuceRuntime::acquire()
{
    if (users++ == 0)
        runtime = std::make_unique<Runtime>();
}

void JuceRuntime::release()
{
    if (users > 0 && --users == 0)
        runtime.reset();
}

bool JuceRuntime::isRunning() { return runtime != nullptr; }
std::vector<int> JuceRuntime::descriptors() { return {}; }
void JuceRuntime::dispatchDescriptor (int) {}

// The host's loop already dispatches every message of its main thread; running them here too,
// from inside one of the host's callbacks, would re-enter the host.
void JuceRuntime::dispatchPending() {}

void JuceRuntime::addListener (DescriptorListener&) {}
void JuceRuntime::removeListener (DescriptorListener&) {}
} // namespace halvane::clap

#else

#include <juce_events/native/juce_linux_EventLoopInternal.h>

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

#endif
