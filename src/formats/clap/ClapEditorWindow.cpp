#include "formats/clap/ClapEditorWindow.h"

#include <cmath>

namespace halvane::clap
{
ClapEditorWindow::ClapEditorWindow (juce::AudioProcessor& processor, std::function<bool (int, int)> onResized)
    : onEditorResized (std::move (onResized))
{
    setOpaque (true);
    editor.reset (processor.createEditorIfNeeded());

    if (editor != nullptr)
    {
        addAndMakeVisible (*editor);
        editor->addComponentListener (this);
        fitToEditor();
        agreedSize = { editor->getWidth(), editor->getHeight() };
    }
}

ClapEditorWindow::~ClapEditorWindow()
{
    detach();

    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        removeChildComponent (editor.get());
        editor.reset();   // tells the processor its editor is gone
    }
}

void ClapEditorWindow::attachTo (void* nativeParent)
{
    if (isOnDesktop())
        removeFromDesktop();

    parent = nativeParent;
    setVisible (true);
    addToDesktop (0, nativeParent);
}

void ClapEditorWindow::detach()
{
    // When the host has already destroyed its window, X destroyed ours with it; the request to
    // destroy it again fails with an X error that JUCE's error handler swallows. (Windows too
    // destroys child windows with their parent; JUCE then finds its handle invalid and stops.)
    if (isOnDesktop())
        removeFromDesktop();

    parent = nullptr;
}

bool ClapEditorWindow::isResizable() const
{
    return editor != nullptr && editor->isResizable();
}

double ClapEditorWindow::fixedAspectRatio() const
{
    if (editor != nullptr)
        if (auto* constrainer = editor->getConstrainer())
            return constrainer->getFixedAspectRatio();

    return 0.0;
}

juce::Point<int> ClapEditorWindow::adjustedSize (int width, int height) const
{
    if (editor == nullptr)
        return { width, height };

    if (! editor->isResizable())
        return { getWidth(), getHeight() };

    // Into the editor's logical pixels, through its constrainer, and back.
    auto logical = juce::Rectangle<int> (juce::roundToInt (width / hostScale), juce::roundToInt (height / hostScale));

    if (auto* constrainer = editor->getConstrainer())
    {
        const auto previous = editor->getLocalBounds();
        constrainer->checkBounds (logical, previous, juce::Rectangle<int> (0, 0, 1 << 16, 1 << 16),
                                  false, false, true, true);
    }

    logical.setSize (std::max (1, logical.getWidth()), std::max (1, logical.getHeight()));
    return { juce::roundToInt (logical.getWidth() * hostScale), juce::roundToInt (logical.getHeight() * hostScale) };
}

bool ClapEditorWindow::setHostSize (int width, int height)
{
    if (editor == nullptr)
        return false;

    if (width == getWidth() && height == getHeight())
        return true;

    if (! editor->isResizable())
        return false;

    const juce::ScopedValueSetter<bool> fromHost (applyingHostSize, true);
    editor->setSize (juce::roundToInt (width / hostScale), juce::roundToInt (height / hostScale));
    fitToEditor();
    agreedSize = { editor->getWidth(), editor->getHeight() };
    return std::abs (getWidth() - width) <= 1 && std::abs (getHeight() - height) <= 1;
}

bool ClapEditorWindow::setHostScale (double scale)
{
    if (editor == nullptr || ! std::isfinite (scale) || scale < 0.25 || scale > 8.0)
        return false;

    hostScale = scale;
    const juce::ScopedValueSetter<bool> fromHost (applyingHostSize, true);
    editor->setScaleFactor ((float) scale);
    fitToEditor();
    return true;
}

void ClapEditorWindow::fitToEditor()
{
    if (editor == nullptr)
        return;

    editor->setTopLeftPosition (0, 0);
    const auto bounds = editor->getBoundsInParent();   // includes the scale transform
    setSize (std::max (1, bounds.getRight()), std::max (1, bounds.getBottom()));
}

void ClapEditorWindow::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized)
        return;

    fitToEditor();

    if (applyingHostSize || editor == nullptr)
        return;

    // The editor resized itself (its corner, a stored zoom): the host must agree, or the editor
    // goes back to the size the host knows, so window and host never disagree.
    if (onEditorResized && onEditorResized (getWidth(), getHeight()))
    {
        agreedSize = { editor->getWidth(), editor->getHeight() };
        return;
    }

    const juce::ScopedValueSetter<bool> fromHost (applyingHostSize, true);
    editor->setSize (agreedSize.x, agreedSize.y);
    fitToEditor();
}
} // namespace halvane::clap
