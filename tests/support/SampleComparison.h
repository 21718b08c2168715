#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <random>

namespace SampleComparison
{
    // Mostly uniform in -1..1, with the values that matter among them: zeros of both
    // signs, one, a subnormal, a quiet tail and a loud sample.
    template <typename T>
    T randomSample (std::mt19937& random)
    {
        const T special[] = { (T) 0, -(T) 0, (T) 1, std::numeric_limits<T>::denorm_min() * (T) 3,
                              (T) 1.0e-30, (T) -1000 };
        const int which = std::uniform_int_distribution<int> (0, 15) (random);

        if (which < (int) std::size (special))
            return special[which];

        return std::uniform_real_distribution<T> ((T) -1, (T) 1) (random);
    }

    // Every sample of the two buffers equal by ==, so that +0 and -0 count as one.
    template <typename T>
    ::testing::AssertionResult sameSamples (const juce::AudioBuffer<T>& expected, const juce::AudioBuffer<T>& actual)
    {
        if (expected.getNumChannels() != actual.getNumChannels() || expected.getNumSamples() != actual.getNumSamples())
            return ::testing::AssertionFailure() << "the buffers differ in size";

        for (int channel = 0; channel < expected.getNumChannels(); ++channel)
            for (int k = 0; k < expected.getNumSamples(); ++k)
                if (! (expected.getSample (channel, k) == actual.getSample (channel, k)))
                    return ::testing::AssertionFailure()
                           << "channel " << channel << " sample " << k << ": expected "
                           << expected.getSample (channel, k) << ", got " << actual.getSample (channel, k);

        return ::testing::AssertionSuccess();
    }
}
