/*
 * Computes each sample from its index alone, so any stretch can be generated again in any order
 * with the same values.
 */
#include "TestSignal.h"

#include <cmath>

namespace TestSignal
{
    namespace
    {
        float sine (double frequency, double phase, juce::int64 sample) noexcept
        {
            return (float) std::sin (
                juce::MathConstants<double>::twoPi * frequency * (double) sample / sampleRate + phase);
        }
    } // namespace

    float left (juce::int64 sample) noexcept
    {
        return 0.5f * sine (441.0, 0.0, sample);
    }

    float right (juce::int64 sample) noexcept
    {
        // Runs from -0.5 to 0.1, off centre unlike the left channel.
        return 0.3f * sine (1234.0, 1.0, sample) - 0.2f;
    }
}
