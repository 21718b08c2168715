#include "DecimalText.h"

namespace DecimalText
{
    // The framework reads an exponent only right after the digits of the number, so
    // the first marker in the text is the only one it could read.
    bool hasOversizedExponent (const juce::String& text)
    {
        constexpr int longestExponent = 4;
        const int marker = text.indexOfAnyOf ("eE");

        if (marker < 0)
            return false;

        const auto digits = text.substring (marker + 1)
                                .trimCharactersAtStart ("+-")
                                .initialSectionContainingOnly ("0123456789")
                                .trimCharactersAtStart ("0");
        return digits.length() > longestExponent;
    }

    std::optional<double> read (const juce::String& text)
    {
        if (hasOversizedExponent (text))
            return {};

        return text.getDoubleValue();
    }
}
