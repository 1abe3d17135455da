/*
 * Supplies a typeface that draws from embedded font data and, on Linux and BSD, borrows the
 * characters it lacks from system fonts. When JUCE asks for a glyph, the embedded face is searched
 * through FreeType first; if the character is missing, fontconfig picks a system font that has it.
 * The outline found is scaled to common units and added to the custom typeface, which then keeps
 * it. On other platforms create() returns JUCE's plain typeface and hasGlyph() answers false.
 */
#include "editor/FallbackTypeface.h"

#if JUCE_LINUX || JUCE_BSD
 #include <fontconfig/fontconfig.h>
 #include <ft2build.h>
 #include FT_FREETYPE_H
 #include FT_OUTLINE_H

 #include <map>
#endif

namespace FallbackTypeface
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
/** FreeType's outline as a juce::Path, y pointing down, every coordinate times scale. */
juce::Path outlineToPath (FT_Outline& outline, float scale)
{
    // Reaches the callbacks through FreeType's user pointer, since lambdas turned into C function
    // pointers cannot capture.
    struct Builder
    {
        juce::Path path;
        float scale;
        bool open = false;

        // With scale 0.001 the point (500, 700) becomes (0.5, -0.7).
        juce::Point<float> point (const FT_Vector* v) const { return { (float) v->x * scale, (float) -v->y * scale }; }
    };

    // Zeroed so that FreeType's shift and delta fields leave the coordinates unchanged.
    FT_Outline_Funcs funcs {};
    funcs.move_to = [] (const FT_Vector* to, void* user) -> int
    {
        auto& b = *static_cast<Builder*> (user);
        // FreeType does not report the end of a contour, so the next move closes the one before
        // it. The last is closed after the decomposition.
        if (b.open)
            b.path.closeSubPath();
        b.path.startNewSubPath (b.point (to));
        b.open = true;
        // Zero tells FreeType to go on; another value would stop the decomposition.
        return 0;
    };
    funcs.line_to = [] (const FT_Vector* to, void* user) -> int
    {
        auto& b = *static_cast<Builder*> (user);
        b.path.lineTo (b.point (to));
        return 0;
    };
    funcs.conic_to = [] (const FT_Vector* control, const FT_Vector* to, void* user) -> int
    {
        auto& b = *static_cast<Builder*> (user);
        b.path.quadraticTo (b.point (control), b.point (to));
        return 0;
    };
    funcs.cubic_to = [] (const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) -> int
    {
        auto& b = *static_cast<Builder*> (user);
        b.path.cubicTo (b.point (c1), b.point (c2), b.point (to));
        return 0;
    };

    Builder builder { {}, scale };
    FT_Outline_Decompose (&outline, &funcs, &builder);

    if (builder.open)
        builder.path.closeSubPath();

    return builder.path;
}

int fontconfigWeight (Weight weight)
{
    switch (weight)
    {
        case Weight::regular: return FC_WEIGHT_REGULAR;
        case Weight::medium:  return FC_WEIGHT_MEDIUM;
        case Weight::black:   return FC_WEIGHT_BLACK;
    }

    return FC_WEIGHT_REGULAR;
}

/** The embedded face's glyphs through JUCE's own typeface of it, and every other character
    from a system font, both in the units JUCE gives a typeface: 1.0 = the embedded face's
    ascent plus descent. */
class TypefaceWithFallback : public juce::CustomTypeface
{
public:
    TypefaceWithFallback (const void* data, size_t size, Weight w)
        : primary (juce::Typeface::createSystemTypefaceFor (data, size)), weight (w)
    {
        setCharacteristics (primary->getName(), primary->getStyle(), primary->getAscent(), L' ');

        // FT_New_Memory_Face does not copy the data, so the font bytes must outlive this object.
        // If either call fails, primaryFace stays null and every character comes from primary.
        if (FT_Init_FreeType (&library) != 0)
            library = nullptr;
        else if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &primaryFace) != 0)
            primaryFace = nullptr;

        // The descender is negative, so subtracting it adds its depth: (1900 + 500) / 2000 = 1.2.
        if (primaryFace != nullptr)
            primaryUnitsPerHeight = (float) (primaryFace->ascender - primaryFace->descender)
                                  / (float) primaryFace->units_per_EM;
    }

    ~TypefaceWithFallback() override
    {
        for (auto& [key, face] : fallbackFaces)
            if (face != nullptr)
                FT_Done_Face (face);

        // The faces go before the library, because FT_Done_FreeType destroys the faces still open
        // in it.
        if (primaryFace != nullptr)
            FT_Done_Face (primaryFace);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    bool loadGlyphIfPossible (juce::juce_wchar c) override
    {
        // Whitespace and control characters have nothing to draw, so no system font is searched
        // for them.
        const bool primaryHasIt = primaryFace == nullptr || FT_Get_Char_Index (primaryFace, (FT_ULong) c) != 0
                               || juce::CharacterFunctions::isWhitespace (c) || c < (juce::juce_wchar) 0x20;

        if (! primaryHasIt && copyFromFallback (c))
            return true;

        return copyFromPrimary (c);
    }

    bool drawsWithOwnGlyph (juce::juce_wchar c)
    {
        juce::Array<int> glyphNumbers;   // loads the glyph (and so decides where it comes from)
        juce::Array<float> offsets;
        getGlyphPositions (juce::String::charToString (c), glyphNumbers, offsets);
        // borrowed can hold c only once the call above has loaded it.
        return borrowed.contains (c) || (primaryFace != nullptr && FT_Get_Char_Index (primaryFace, (FT_ULong) c) != 0);
    }

private:
    juce::Typeface::Ptr primary;
    const Weight weight;
    FT_Library library = nullptr;
    FT_Face primaryFace = nullptr;
    float primaryUnitsPerHeight = 1.0f;
    std::map<std::pair<juce::String, int>, FT_Face> fallbackFaces;   // by file and face index
    juce::Array<juce::juce_wchar> fromPrimary;   // characters copied from the embedded face so far
    juce::Array<juce::juce_wchar> borrowed;      // characters drawn with a system font's glyph

    float advanceOf (const juce::String& text)
    {
        juce::Array<int> glyphNumbers;
        juce::Array<float> offsets;
        primary->getGlyphPositions (text, glyphNumbers, offsets);
        // JUCE gives one offset more than there are glyphs, and the last is the total width: 0,
        // 0.5, 1.1 gives 1.1.
        return offsets.size() > 1 ? offsets[offsets.size() - 1] : 0.0f;
    }

    bool copyFromPrimary (juce::juce_wchar c)
    {
        juce::Array<int> glyphNumbers;
        juce::Array<float> offsets;
        const auto text = juce::String::charToString (c);
        primary->getGlyphPositions (text, glyphNumbers, offsets);

        if (glyphNumbers.isEmpty() || offsets.size() < 2)
            return false;

        juce::Path outline;
        primary->getOutlineForGlyph (glyphNumbers[0], outline);
        // Where a following glyph would start, which is the advance of c.
        const float width = offsets[1];
        addGlyph (c, outline, width);

        // Kerning with every character copied before, in both orders, as the face gives it.
        for (const auto other : fromPrimary)
        {
            const auto otherText = juce::String::charToString (other);

            // Kerning is the width of the pair less both single widths: 1.05 - 0.6 - 0.5 = -0.05.
            // Borrowed characters are not in fromPrimary and get no pairs.
            if (const float k = advanceOf (text + otherText) - width - advanceOf (otherText); k != 0.0f)
                addKerningPair (c, other, k);

            if (const float k = advanceOf (otherText + text) - advanceOf (text) - advanceOf (otherText); k != 0.0f)
                addKerningPair (other, c, k);
        }

        fromPrimary.add (c);
        return true;
    }

    /** The face of the system font fontconfig chooses for c, or null when none has it. */
    FT_Face findFallbackFace (juce::juce_wchar c)
    {
        if (library == nullptr || ! FcInit())
            return nullptr;

        auto* pattern = FcPatternCreate();
        auto* characters = FcCharSetCreate();
        FcCharSetAddChar (characters, (FcChar32) c);
        FcPatternAddCharSet (pattern, FC_CHARSET, characters);
        FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
        FcPatternAddInteger (pattern, FC_WEIGHT, fontconfigWeight (weight));
        FcPatternAddBool (pattern, FC_SCALABLE, FcTrue);
        FcPatternAddBool (pattern, FC_OUTLINE, FcTrue);
        // Both substitutions have to be made before FcFontMatch, which expects a completed
        // pattern.
        FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);

        FcResult result = FcResultNoMatch;
        auto* match = FcFontMatch (nullptr, pattern, &result);
        FT_Face face = nullptr;

        if (match != nullptr)
        {
            // covered and file belong to match and may be used only until it is destroyed. The map
            // key holds its own copy of the path.
            FcCharSet* covered = nullptr;
            FcChar8* file = nullptr;
            int index = 0;

            // The best match need not have the character: only a font that has it will do.
            if (FcPatternGetCharSet (match, FC_CHARSET, 0, &covered) == FcResultMatch && FcCharSetHasChar (covered, (FcChar32) c)
                && FcPatternGetString (match, FC_FILE, 0, &file) == FcResultMatch)
            {
                FcPatternGetInteger (match, FC_INDEX, 0, &index);
                const auto key = std::make_pair (juce::String::fromUTF8 (reinterpret_cast<const char*> (file)), index);

                if (const auto known = fallbackFaces.find (key); known != fallbackFaces.end())
                {
                    face = known->second;
                }
                else
                {
                    if (FT_New_Face (library, reinterpret_cast<const char*> (file), index, &face) != 0)
                        face = nullptr;

                    // A failed open is stored as null too, so the same font is not tried again for
                    // the next character.
                    fallbackFaces[key] = face;
                }
            }

            FcPatternDestroy (match);
        }

        FcCharSetDestroy (characters);
        FcPatternDestroy (pattern);
        // The map owns the face, so callers must not release it.
        return face;
    }

    bool copyFromFallback (juce::juce_wchar c)
    {
        auto* face = findFallbackFace (c);

        // A units_per_EM of 0 would make the scale below divide by zero.
        if (face == nullptr || face->units_per_EM == 0)
            return false;

        const auto index = FT_Get_Char_Index (face, (FT_ULong) c);

        // FT_LOAD_NO_SCALE gives font units, so no size has to be set on the face. Index 0 is the
        // missing-glyph shape, and returning false sends c to the embedded face instead.
        if (index == 0 || FT_Load_Glyph (face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        // Font units of the fallback to the embedded face's units: the same em, so borrowed
        // glyphs stand as tall as Roboto's letters around them.
        const float scale = 1.0f / ((float) face->units_per_EM * primaryUnitsPerHeight);
        // For an em of 1000 and 1.2 units per height, an advance of 600 becomes 600 / 1200 = 0.5.
        addGlyph (c, outlineToPath (face->glyph->outline, scale), (float) face->glyph->metrics.horiAdvance * scale);
        borrowed.add (c);
        return true;
    }
};
} // namespace

juce::Typeface::Ptr create (const void* fontData, size_t fontDataSize, Weight weight)
{
    // The returned Ptr counts references and deletes the object with the last one.
    return new TypefaceWithFallback (fontData, fontDataSize, weight);
}

bool hasGlyph (juce::Typeface& typeface, juce::juce_wchar character)
{
    // A typeface that create() did not make fails this cast and gets false.
    if (auto* withFallback = dynamic_cast<TypefaceWithFallback*> (&typeface))
        return withFallback->drawsWithOwnGlyph (character);

    return false;
}
#else
juce::Typeface::Ptr create (const void* fontData, size_t fontDataSize, Weight)
{
    return juce::Typeface::createSystemTypefaceFor (fontData, fontDataSize);
}

bool hasGlyph (juce::Typeface&, juce::juce_wchar)
{
    return false;
}
#endif
} // namespace FallbackTypeface
