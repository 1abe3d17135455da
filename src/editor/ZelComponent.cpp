#include "editor/ZelComponent.h"

#include "editor/ZelSubComponent.h"
#include "presets/ZelProperties.h"
#include "processor/ZelCore.h"

#include <cmath>

namespace
{
/** The window's side, in pixels, at any zoom. */
constexpr int minimumSize = 100;
constexpr int maximumSize = 2000;

/** The stored zoom comes from a file anyone can edit: the window never opens larger than its
    own size limit whatever it says (a window 40 times the panel brings hosts down). The
    smallest opening zoom stays 0.1, as stored zooms are. */
float openingScale (float stored)
{
    if (! std::isfinite (stored))
        return 1.0f;

    const float largest = (float) maximumSize / (float) juce::jmax (ZelSubComponent::panelWidth, ZelSubComponent::panelHeight);
    return juce::jlimit (ZelComponent::minimumStoredScale, largest, stored);
}
} // namespace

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

    // Read as text: JUCE's own number reading misbehaves on an absurd exponent.
    const auto storedText = settings->applicationProperties.getUserSettings()->getValue (settings->scaleKey,
                                                                                         juce::String ((double) settings->defaultScale));
    const auto stored = (float) DocumentReader::readNumber (storedText);
    const float scale = openingScale (stored);
    setSize ((int) ((float) ZelSubComponent::panelWidth * scale), (int) ((float) ZelSubComponent::panelHeight * scale));

    lookAndFeel.setEditorColours();

    setResizable (true, true);

    if (auto* limits = getConstrainer())
    {
        limits->setSizeLimits (minimumSize, minimumSize, maximumSize, maximumSize);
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
