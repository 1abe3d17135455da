/*
 * Implements a button that either toggles on a click or stays on only while held, and an icon
 * version that shows its state by swapping pictures. The momentary case bypasses the framework's
 * own click handling and sets the toggle state directly. The icon version keeps three recoloured
 * copies of one SVG as child components; mouse events and state changes all lead to updateIcons,
 * which leaves exactly one of them visible.
 */
#include "editor/ZelButton.h"

ZelButton::ZelButton (const juce::String& name, bool isMomentary)
    : juce::Button (name), momentary (isMomentary)
{
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}

ZelButton::~ZelButton() = default;

void ZelButton::mouseDown (const juce::MouseEvent& e)
{
    // Set before any listener is notified, so a callback that reads the flag already sees the new
    // value; mouseUp clears it equally early.
    pressed = true;

    // The base handler is left out here and in mouseUp, because its click on release would toggle
    // the state a second time.
    if (momentary)
    {
        setToggleState (true, juce::sendNotification);
        repaint();
        return;
    }

    juce::Button::mouseDown (e);
}

void ZelButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;

    if (momentary)
    {
        setToggleState (false, juce::sendNotification);
        repaint();
        return;
    }

    juce::Button::mouseUp (e);
}

//==================================================================================================
namespace
{
// Never returns null: a missing or unusable SVG yields an empty drawable, so callers can use the
// result unchecked.
std::unique_ptr<juce::Drawable> recolouredIcon (const juce::XmlElement* svg, juce::Colour colour)
{
    if (svg == nullptr)
        return std::make_unique<juce::DrawableComposite>();

    auto icon = juce::Drawable::createFromSVG (*svg);

    if (icon == nullptr)
        return std::make_unique<juce::DrawableComposite>();

    icon->replaceColour (juce::Colours::black, colour);
    return icon;
}
} // namespace

std::unique_ptr<juce::Drawable> createRecolouredIcon (const juce::String& svgText, juce::Colour colour)
{
    const auto svg = juce::XmlDocument::parse (svgText);
    return recolouredIcon (svg.get(), colour);
}

ZelIconButtonComponent::ZelIconButtonComponent (const juce::String& svgText, juce::Colour activeColour,
                                                juce::Colour idleColour, bool isMomentary)
    : ZelButton ({}, isMomentary)
{
    const auto svg = juce::XmlDocument::parse (svgText);

    // Recolouring changes a drawable in place and uses up its black, so each state gets its own
    // drawable from the one parsed document.
    normalIcon = recolouredIcon (svg.get(), idleColour);
    onIcon = recolouredIcon (svg.get(), activeColour);
    hoverIcon = recolouredIcon (svg.get(), activeColour.brighter (0.4f));

    for (auto* icon : { normalIcon.get(), onIcon.get(), hoverIcon.get() })
    {
        // The icons cover the button, so they must let the mouse through for the button to receive
        // its events.
        icon->setInterceptsMouseClicks (false, false);
        addChildComponent (icon);
    }

    updateIcons();
}

ZelIconButtonComponent::~ZelIconButtonComponent() = default;

void ZelIconButtonComponent::updateIcons()
{
    const bool on = getToggleState();
    // Hovering takes precedence over the toggle state: a button that is on and hovered shows only
    // the hover icon.
    normalIcon->setVisible (! hovered && ! on);
    onIcon->setVisible (! hovered && on);
    hoverIcon->setVisible (hovered);
    repaint();
}

const juce::Drawable* ZelIconButtonComponent::getVisibleIcon() const noexcept
{
    for (auto* icon : { normalIcon.get(), onIcon.get(), hoverIcon.get() })
        if (icon->isVisible())
            return icon;

    return nullptr;
}

void ZelIconButtonComponent::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    updateIcons();
    ZelButton::mouseEnter (e);
}

void ZelIconButtonComponent::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    updateIcons();
    ZelButton::mouseExit (e);
}

void ZelIconButtonComponent::mouseDown (const juce::MouseEvent& e)
{
    // Cleared before the base handler runs, so a press shows the on or idle colour at once. It
    // stays cleared after release until the mouse enters again.
    hovered = false;
    updateIcons();
    ZelButton::mouseDown (e);
}

void ZelIconButtonComponent::mouseUp (const juce::MouseEvent& e)
{
    updateIcons();
    ZelButton::mouseUp (e);
}

void ZelIconButtonComponent::buttonStateChanged()
{
    updateIcons();
}

void ZelIconButtonComponent::resized()
{
    const auto area = getLocalBounds().toFloat();

    // Hidden icons are fitted too, so a later swap needs no layout and the picture does not shift.
    for (auto* icon : { normalIcon.get(), onIcon.get(), hoverIcon.get() })
    {
        icon->setBounds (getLocalBounds());
        icon->setTransformToFit (area, juce::RectanglePlacement::centred);
    }
}

void ZelIconButtonComponent::paintButton (juce::Graphics&, bool, bool) {}
