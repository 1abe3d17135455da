#pragma once

#include <juce_graphics/juce_graphics.h>

/** Text in any script with an embedded face.

    The embedded Roboto faces cover Latin, Greek and Cyrillic; a preset named in Chinese,
    Japanese, Korean, Hebrew or Arabic would show Roboto's missing-glyph box for every other
    character. The typeface made here draws every character Roboto has with Roboto (outline,
    advance and kerning exactly as Roboto's own typeface gives them) and borrows each other
    character from the system font that fontconfig names for it, scaled to Roboto's em and set
    on the same baseline. A character no installed font has keeps Roboto's box.

    Fallback needs fontconfig and FreeType, so it exists on Linux and the BSDs; elsewhere the
    embedded face is used as it is. Colour-bitmap fonts (emoji) have no outlines to borrow.
    Message thread only, like every typeface the editor draws with. */
namespace FallbackTypeface
{
/** How heavy the borrowed glyphs should look, as the embedded face does. */
enum class Weight
{
    regular,
    medium,
    black
};

/** A typeface of the embedded font data (which must outlive it) with system fallback. */
juce::Typeface::Ptr create (const void* fontData, size_t fontDataSize, Weight weight);

/** True when the typeface draws this character with a glyph of its own embedded face or of a
    system font, false when it shows the embedded face's missing-glyph box. */
bool hasGlyph (juce::Typeface& typeface, juce::juce_wchar character);
} // namespace FallbackTypeface
