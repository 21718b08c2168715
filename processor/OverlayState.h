#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The shared overlay window's state. Copies share their values, as for
// SourceProperties.
struct OverlayState
{
    OverlayState() = default;
    OverlayState (const OverlayState&) = default;
    OverlayState& operator= (const OverlayState&) = delete;

    // The owner text of an overlay that nobody owns.
    static constexpr const char* noOwner = "none";

    bool isFree() const;

    juce::Value open;
    juce::Value screenX;
    juce::Value screenY;
    juce::Value width;
    juce::Value height;
    juce::Value ownerId;
    juce::Value backgroundColour;
    juce::Value isTopDown;
};
