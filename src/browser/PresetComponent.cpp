/*
 * Draws the current preset's name and turns mouse input into preset changes. The arrows go through
 * PresetLibrary::stepPreset and the menu through menuItemSelected, and neither path sets the shown
 * name itself. The name is updated in timerCallback, which reads it back from the processor, so
 * the bar shows what the processor reports and not what was asked for.
 */
#include "browser/PresetComponent.h"

#include "browser/ZelPresetPopupMenu.h"
#include "editor/IZelLookAndFeel.h"
#include "presets/PresetLibrary.h"
#include "processor/IZelProcessorInterface.h"

PresetComponent::PresetComponent (ZelPresetPopupMenu& menu, IZelLookAndFeel& lf, IZelProcessorInterface& processorToUse,
                                  juce::String extension)
    : previousButton (std::make_unique<ZelArrowButtonComponent> (lf, true)),
      nextButton (std::make_unique<ZelArrowButtonComponent> (lf, false)),
      presetMenu (menu),
      lookAndFeel (lf),
      processor (processorToUse),
      presetExtension (std::move (extension))
{
    setName ("preset bar");
    previousButton->setName ("previous preset");
    nextButton->setName ("next preset");

    for (auto* arrow : { previousButton.get(), nextButton.get() })
    {
        arrow->addListener (this);
        addAndMakeVisible (arrow);
    }

    startTimer (pollIntervalMs);
    timerCallback();   // the current preset's name from the first drawing on
}

PresetComponent::~PresetComponent()
{
    stopTimer();
}

void PresetComponent::mouseDown (const juce::MouseEvent&)
{
    // The menu is asynchronous, so the bar may be deleted before it closes; the SafePointer is
    // then null and the choice is dropped. Closing the menu without a choice gives item id 0,
    // which is passed on as well.
    juce::Component::SafePointer<PresetComponent> bar (this);

    presetMenu.getPopupMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                             [bar] (int itemId)
                                             {
                                                 if (bar != nullptr)
                                                     bar->presetMenu.menuItemSelected (itemId);
                                             });
}

void PresetComponent::buttonClicked (juce::Button* button)
{
    // The arrows notify once per click (their flash back to normal sends nothing).
    if (button == nextButton.get())
        PresetLibrary::stepPreset (processor, presetExtension, +1);
    else if (button == previousButton.get())
        PresetLibrary::stepPreset (processor, presetExtension, -1);
    else
        return;

    // Polls at once, so a new name need not wait for the next tick.
    timerCallback();
}

void PresetComponent::timerCallback()
{
    const auto name = processor.getCurrentPresetName();

    // The timer fires often, so a repaint is requested just when the name differs.
    if (name != presetName)
    {
        presetName = name;
        repaint();
    }
}

void PresetComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto a = (float) previousButton->getWidth();
    const auto background = lookAndFeel.getBackgroundColour();

    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    // One line between the arrows; a name too long for it ends in an ellipsis.
    g.setColour (lookAndFeel.getForegroundColour());
    g.setFont (juce::Font ("default", 18.0f, juce::Font::bold));
    g.drawText (presetName, juce::Rectangle<float> (a, 0.0f, w - 2.0f * a, h), juce::Justification::centred, true);

    // Patches behind the arrows, drawn over the ends of the text area: in a bar 272 wide with
    // arrows of 26, the name spans 26 to 246 and the patches 2 to 28 and 244 to 270.
    g.setColour (background);
    g.fillRoundedRectangle (2.0f, 0.0f, a, h, 5.0f);
    g.fillRoundedRectangle ((float) nextButton->getX() - 2.0f, 0.0f, a, h, 5.0f);
}
