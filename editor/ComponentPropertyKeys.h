#pragma once

// Component-property keys read by VarnLookAndFeel's drawing. Only a key's presence
// counts; its value is never read.
namespace ComponentPropertyKeys
{
    inline constexpr const char* standardLinear = "StandardLinear";
    inline constexpr const char* standardRotary = "StandardRotary";

    // Both spellings turn on the fill from value 0; the default rotary drawing reads
    // only the lower-case one.
    inline constexpr const char* fromCentre = "FromCentre";
    inline constexpr const char* fromCentreLower = "fromCentre";

    inline constexpr const char* forWidth = "forWidth";
    inline constexpr const char* fullTextWidth = "fullTextWidth";
}
