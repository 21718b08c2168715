#include "Slider_reverse.h"

#include <cmath>

double Slider_reverse::getValueFromText (const juce::String& text)
{
    // Parsed here rather than through the slider's valueFromTextFunction: a parameter
    // attachment installs one that clamps to the range, which would defeat the wrap.
    auto t = text.trimStart();
    const auto suffix = getTextValueSuffix();

    if (t.endsWith (suffix))
        t = t.substring (0, t.length() - suffix.length());

    while (t.startsWithChar ('+'))
        t = t.substring (1).trimStart();

    const auto value = t.initialSectionContainingOnly ("0123456789.,-").getDoubleValue();

    // Angles above 180 wrap round; those below -180 stay below, and the slider's range
    // limits them.
    return std::fmod (value + 180.0, 360.0) - 180.0;
}

double Slider_reverse::proportionOfLengthToValue (double proportion)
{
    return juce::Slider::proportionOfLengthToValue (1.0 - proportion);
}

double Slider_reverse::valueToProportionOfLength (double value)
{
    return 1.0 - juce::Slider::valueToProportionOfLength (value);
}
