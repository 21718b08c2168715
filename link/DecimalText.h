#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Decimal numbers in text that comes from outside: the link's messages and the
// saved state. The framework's reader is used for them only behind the guard here.
namespace DecimalText
{
    // JUCE 7 sums the digits of an exponent in an int without a bound, which
    // overflows on a long one. True when the exponent, leading zeros aside, has
    // more digits than any number within a double's range needs.
    bool hasOversizedExponent (const juce::String& text);

    // The number the text starts with, as the framework reads it; nothing when its
    // exponent is too long for that reader.
    std::optional<double> read (const juce::String& text);
}
