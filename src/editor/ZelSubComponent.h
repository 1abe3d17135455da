#pragma once

#include "editor/LiveObjectCount.h"
#include "editor/ZelKnobComponent.h"
#include "editor/ZelMeterComponent.h"
#include "editor/ZelSliderComponent.h"
#include "editor/ZelTextButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

class IZelLookAndFeel;
class ZelCore;
class ToolbarComponent;
class ZelPresetPopupMenu;

/** The editor's main panel: every control of the plug-in at a fixed logical size of 642 x 634,
    laid out once in absolute coordinates (the window zooms it with a transform).

         0  +---------------------------------------------- output meter (426, 8) ---+
        44  | MAIN: SIZE DAMP DELAY DIFFUSE STEREO    S-CHAIN    MIX: DRY WET          |
            |       faders 70 x 280 from (20, 80)     ducking    faders from (486, 80) |
            |       scales 10 / 5 / 0                 DUCKING    scales 10 / 5 / 0     |
       365  | MOD: RATE AMOUNT   TUNE: TUNE AMOUNT   EQ: LOW/HIGH CUT, PEAK   LO-FI: BITS SR |
       560  | logo (14, 576)                                      version label (right) |
            +----------------------------------------------------------------------------+

    Each of the 18 controls is bound to its parameter by a framework attachment (double-click
    returns to the default; S-CHAIN is on at 0.5 and above). The topmost child is the toolbar
    (preset bar, icons and the preset browser), which covers the panel and lets clicks through to
    the controls except on its own children. A 40 ms timer maps the
    engine's meter levels onto the two meters. Message thread only. */
class ZelSubComponent : public juce::Component,
                        public juce::Timer
{
public:
    /** The processor must outlive the panel; the look and feel is handed on to the toolbar. */
    ZelSubComponent (ZelCore& processor, IZelLookAndFeel& lookAndFeel);
    ~ZelSubComponent() override;

    /** Draws the background, from an image made once per pixel scale. */
    void paint (juce::Graphics&) override;

    /** Output meter: 1 - (1 - peak)^3 per side; ducking meter: the ducking level as it is. */
    void timerCallback() override;

    static constexpr int panelWidth = 642;
    static constexpr int panelHeight = 634;
    static constexpr int meterIntervalMs = 40;

    /** The control bound to a parameter id, or null. Controls carry the id as component ID and
        a display name ("SIZE", "MOD AMOUNT", "PEAK FREQ", "S-CHAIN", ...) as component name. */
    juce::Component* findControl (const juce::String& parameterId) const;

    /** Any child by component name or ID, e.g. "SIZE", "effectreverbsize", "output meter". */
    juce::Component* findChild (const juce::String& nameOrId) const;

    ZelMeterComponent& getOutputMeter() const noexcept { return *outputMeter; }
    ZelMeterComponent& getDuckingMeter() const noexcept { return *duckingMeter; }
    ToolbarComponent& getToolbar() const noexcept { return *toolbar; }

private:
    template <typename Control>
    struct Captioned
    {
        std::unique_ptr<Control> control;
        std::unique_ptr<juce::Label> caption;
    };

    using Knob = Captioned<ZelKnobComponent>;
    using Fader = Captioned<ZelSliderComponent>;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Declared so that destruction runs attachments first, then the controls and captions, the
    // version label, the meters and the toolbar, the preset menu and the logo last.
    std::unique_ptr<juce::Drawable> logo;
    std::unique_ptr<ZelPresetPopupMenu> presetMenu;
    ZelCore& processor;
    std::unique_ptr<ToolbarComponent> toolbar;
    std::unique_ptr<ZelMeterComponent> outputMeter;
    std::unique_ptr<ZelMeterComponent> duckingMeter;
    std::unique_ptr<juce::Label> versionLabel;

    Fader dry, wet, size, damp, delay, diffuse, stereo;
    Knob rate, modAmount, highCut, lowCut, peakFrequency, peak, tune, tuneAmount;
    std::unique_ptr<ZelTextButton> sideChain;
    Knob ducking, bits, sampleRate;

    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::unique_ptr<ButtonAttachment> sideChainAttachment;

    juce::Image background;          // paintBackground at backgroundScale physical pixels per pixel
    float backgroundScale = 0.0f;
    LiveObjectCount<ZelSubComponent> liveCount;

    template <typename Control>
    void addControl (Captioned<Control>& slot, const juce::String& name, const juce::String& caption,
                     const juce::String& parameterId, juce::Rectangle<int> bounds, int captionOffset);
    void addKnob (Knob&, const juce::String& name, const juce::String& caption, const juce::String& parameterId,
                  juce::Rectangle<int> bounds);
    void addFader (Fader&, const juce::String& name, const juce::String& parameterId, juce::Rectangle<int> bounds);

    /** Gradient, bands, section headers, separators, the EQ connector and the fader scales. */
    void paintBackground (juce::Graphics&) const;
    void drawSectionHeader (juce::Graphics&, const juce::String& title, int y, int firstX, const juce::Component& last,
                            juce::Colour tint, int margin) const;
    void drawScale (juce::Graphics&, const juce::Component& first, const juce::String& topLabel,
                    const juce::String& middleLabel, const juce::String& bottomLabel, const juce::Component* last) const;

    JUCE_DECLARE_NON_COPYABLE (ZelSubComponent)
};
