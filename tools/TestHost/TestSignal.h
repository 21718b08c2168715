#pragma once

#include <juce_core/juce_core.h>

// A stereo signal whose channels differ, so that a swap or a lost channel shows.
namespace TestSignal
{
    inline constexpr double sampleRate = 48000.0;

    float left (juce::int64 sample) noexcept;
    float right (juce::int64 sample) noexcept;
}
