#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The overlay icon: an outlined 2:1 rectangle with a dot, under the editor's logo button.
class OverlayLogo final : public juce::Component
{
public:
    OverlayLogo() = default;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayLogo)
};
