/*
 * Builds a rotary slider and keeps its caption label along the bottom edge at each resize.
 */
#include "editor/CaptionedSlider.h"

CaptionedSlider::CaptionedSlider (const juce::String& caption)
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxAbove)
{
    setTextBoxIsEditable (true);

    // Created even for an empty caption, so resized() can use it without a null check.
    captionLabel = std::make_unique<juce::Label> (caption, caption);
    captionLabel->setJustificationType (juce::Justification::centred);

    if (caption.isNotEmpty())
        addAndMakeVisible (*captionLabel);

    setBufferedToImage (true);
}

CaptionedSlider::~CaptionedSlider() = default;

void CaptionedSlider::resized()
{
    juce::Slider::resized();
    captionLabel->setBounds (0, getHeight() - 23, getWidth(), 23);
}
