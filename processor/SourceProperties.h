#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The record of one instance's source. A copy is a second handle on the same
// values, not a snapshot: reading it gives the current values and writing through
// it changes the record it was copied from.
struct SourceProperties
{
    SourceProperties() = default;
    SourceProperties (const SourceProperties&) = default;
    SourceProperties& operator= (const SourceProperties&) = delete;

    // False while any of the three angles was never set, as for an instance that
    // has only been announced.
    bool hasDirection() const;

    juce::Value instanceId;
    juce::Value azimuth;
    juce::Value elevation;
    juce::Value width;
    juce::Value trackName;
    juce::Value trackColour;
};
