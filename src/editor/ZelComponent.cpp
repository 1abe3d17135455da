#include "editor/ZelComponent.h"

#include "editor/ZelSubComponent.h"
#include "presets/ZelProperties.h"
#include "processor/ZelCore.h"

ZelComponent::ZelComponent (ZelCore& core)
    : juce::AudioProcessorEditor (core)
{
    previousDefault = &juce::LookAndFeel::getDefaultLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // Faces the framework resolved before we first became the default would otherwise stay
    // cached under their names; from then on every name resolves through our mapping (and what
    // it made stays cached for later editors).
    static bool typefacesResolvedByUs = false;

    if (! typefacesResolvedByUs)
    {
        juce::Typeface::clearTypefaceCache();
        typefacesResolvedByUs = true;
    }

    lookAndFeel.setColour (juce::Label::textColourId, juce::Colour (0xFFAAAAAA));

    // Our own components use this editor's look and feel even when another editor of the plug-in
    // has since become the default.
    setLookAndFeel (&lookAndFeel);

    settings = &core.getProperties();

    panel = std::make_unique<ZelSubComponent> (core, lookAndFeel);
    panel->setSize (ZelSubComponent::panelWidth, ZelSubComponent::panelHeight);
    addAndMakeVisible (*panel);

    const auto stored = (float) settings->applicationProperties.getUserSettings()->getDoubleValue (settings->scaleKey,
                                                                                                   (double) settings->defaultScale);
    const float scale = juce::jmax (minimumStoredScale, stored);
    setSize ((int) ((float) ZelSubComponent::panelWidth * scale), (int) ((float) ZelSubComponent::panelHeight * scale));

    lookAndFeel.setEditorColours();

    setResizable (true, true);

    // The limits come after the opening size, which they therefore do not clamp.
    if (auto* limits = getConstrainer())
    {
        limits->setSizeLimits (100, 100, 2000, 2000);
        limits->setFixedAspectRatio ((double) ((float) ZelSubComponent::panelWidth / (float) ZelSubComponent::panelHeight));
    }
}

ZelComponent::~ZelComponent()
{
    panel.reset();
    setLookAndFeel (nullptr);

    // Hand the default back to whoever had it, when that is still alive; otherwise the
    // framework falls back to its own.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (previousDefault.get() != &lookAndFeel ? previousDefault.get() : nullptr);
}

void ZelComponent::resized()
{
    if (panel == nullptr)
        return;

    const float scale = (float) getWidth() / (float) ZelSubComponent::panelWidth;

    if (scale >= minimumStoredScale)
    {
        auto* user = settings->applicationProperties.getUserSettings();
        user->setValue (settings->scaleKey, (double) scale);
        user->saveIfNeeded();
    }

    panel->setTransform (juce::AffineTransform::scale (scale));
}
