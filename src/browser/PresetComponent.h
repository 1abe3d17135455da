#pragma once

#include "editor/ZelArrowButtonComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class IZelLookAndFeel;
class IZelProcessorInterface;
class ZelPresetPopupMenu;

/** The preset bar: the current preset's name between a previous and a next arrow.

        [<]        Dark Big        [>]

    The arrows step through every preset below the presets folder (subfolders included, in file
    order, no wrapping); a click elsewhere on the bar opens the preset menu. A 10 ms timer
    follows the processor's current preset name, so a load from anywhere (host state, menu,
    browser, arrows) shows within one period. Message thread only. */
class PresetComponent : public juce::Component,
                        public juce::Button::Listener,
                        public juce::Timer
{
public:
    /** Menu, look and feel and processor are not owned and must outlive the bar. */
    PresetComponent (ZelPresetPopupMenu& menu, IZelLookAndFeel& lookAndFeel, IZelProcessorInterface& processor,
                     juce::String presetExtension);
    ~PresetComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

    ZelArrowButtonComponent& getPreviousButton() noexcept { return *previousButton; }
    ZelArrowButtonComponent& getNextButton() noexcept { return *nextButton; }
    const juce::String& getPresetName() const noexcept { return presetName; }

    static constexpr int pollIntervalMs = 10;

private:
    std::unique_ptr<ZelArrowButtonComponent> previousButton, nextButton;
    ZelPresetPopupMenu& presetMenu;
    IZelLookAndFeel& lookAndFeel;
    IZelProcessorInterface& processor;
    juce::String presetName { "Default" };
    const juce::String presetExtension;

    JUCE_DECLARE_NON_COPYABLE (PresetComponent)
};
