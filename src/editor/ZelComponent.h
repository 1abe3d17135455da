#pragma once

#include "editor/LiveObjectCount.h"
#include "editor/ZelLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ZelCore;
class ZelPropertiesBase;
class ZelSubComponent;

/** The plug-in's window. It shows the main panel (642 x 634 logical pixels) through a uniform
    zoom, which it reads from the "scale" setting when it opens and writes back at every resize
    (width / 642, stored only from 0.1 up). The host may resize it from 100 to 2000 pixels a side
    at the panel's aspect ratio; a corner resizer sits at the bottom right.

    While it lives its look and feel is the process-wide default, so popup menus and dialogs of the
    plug-in share the panel's colours and fonts; the registration lapses when it closes. */
class ZelComponent : public juce::AudioProcessorEditor
{
public:
    explicit ZelComponent (ZelCore& processor);
    ~ZelComponent() override;

    void resized() override;

    ZelSubComponent& getPanel() const noexcept { return *panel; }
    ZelLookAndFeel& getZelLookAndFeel() noexcept { return lookAndFeel; }

    static constexpr float minimumStoredScale = 0.1f;

private:
    // The look and feel outlives the panel whose components draw with it.
    ZelLookAndFeel lookAndFeel;
    juce::WeakReference<juce::LookAndFeel> previousDefault;
    ZelPropertiesBase* settings = nullptr;
    std::unique_ptr<ZelSubComponent> panel;
    LiveObjectCount<ZelComponent> liveCount;

    JUCE_DECLARE_NON_COPYABLE (ZelComponent)
};
