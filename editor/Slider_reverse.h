#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A slider that runs from its maximum to its minimum, and reads typed angles
// wrapped into -180 to 180 degrees.
class Slider_reverse final : public juce::Slider
{
public:
    Slider_reverse() = default;

    double getValueFromText (const juce::String& text) override;
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Slider_reverse)
};
