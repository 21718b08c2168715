#pragma once

#include <juce_graphics/juce_graphics.h>

// The plug-in family's colours. Each translation unit that includes this builds its
// own copy when the module loads; the two derived greys come from the framework's
// brightening, so they follow it exactly.
namespace Palette
{
    static const juce::Colour backgroundGrey { 0xFF424242 };
    static const juce::Colour lightGrey = backgroundGrey.brighter (0.4f);
    static const juce::Colour textGrey = lightGrey.brighter (4.0f);

    static const juce::Colour accentColour { 0xFF56C2ED };
    static const juce::Colour secondAccentColour { 0xFF8ED6F3 };
}
