#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace halvane::clap
{
/** The top-level component a CLAP host embeds: it owns the processor's editor as its only child
    and always has the editor's size, scale included. Sizes here are in the host's pixels (the
    editor's logical size times the host's scale).

    Main thread only. */
class ClapEditorWindow final : public juce::Component,
                               private juce::ComponentListener
{
public:
    /** onEditorResized runs when the editor changed its own size (its resize corner, a zoom
        control), not when the host asked for the size through setHostSize; it answers whether
        the host agreed. When it did not, the editor goes back to the size the host knows. */
    ClapEditorWindow (juce::AudioProcessor& processor, std::function<bool (int, int)> onEditorResized);
    ~ClapEditorWindow() override;

    bool hasEditor() const noexcept { return editor != nullptr; }

    /** Embeds the window into the host's window at once (an X11 window id, or a Win32 HWND),
        leaving any previous parent. */
    void attachTo (void* nativeParent);
    void detach();

    bool isResizable() const;

    /** The nearest size the editor accepts to the one asked for: its constrainer's limits and
        aspect ratio when it has one, otherwise any size when resizable, its own size when not. */
    juce::Point<int> adjustedSize (int width, int height) const;

    /** Applies a host size (already adjusted); true when the editor now has that size. */
    bool setHostSize (int width, int height);

    /** The aspect ratio the editor keeps, width over height, or 0 when free. */
    double fixedAspectRatio() const;

    /** The host's scale: the editor draws at logical size times this. */
    bool setHostScale (double scale);

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void fitToEditor();

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::function<bool (int, int)> onEditorResized;
    juce::Point<int> agreedSize;   // the size the host last agreed to (or set), in editor pixels
    double hostScale = 1.0;
    bool applyingHostSize = false;
    void* parent = nullptr;
};
} // namespace halvane::clap
