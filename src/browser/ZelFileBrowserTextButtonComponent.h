#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The browser's flat text button ("CLOSE", "RELOAD", "SAVE", "+", ...). Clicking toggles it; with
    momentaryFlash on, a click sets it on before the listeners run and it falls back to off
    200 ms later, so a listener always finds it on when handling a click:

        normal   fill 0xFFAAAAAA mixed 80 % towards 0xFF121212, text 0xFFAAAAAA
        down     fill 0xFFAAAAAA, text 0xFF121212
        disabled text 0xFF777777 (the button or any parent disabled)

    Message thread only. */
class ZelFileBrowserTextButtonComponent : public juce::Button,
                                          public juce::Timer
{
public:
    explicit ZelFileBrowserTextButtonComponent (const juce::String& text);
    ~ZelFileBrowserTextButtonComponent() override;

    using juce::Button::clicked;
    void clicked (const juce::ModifierKeys&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void timerCallback() override;

    bool momentaryFlash = false;
    juce::String text;
    float scale = 1.0f;

    static constexpr int flashMilliseconds = 200;

private:
    JUCE_DECLARE_NON_COPYABLE (ZelFileBrowserTextButtonComponent)
};
