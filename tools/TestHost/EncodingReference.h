#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The output the plug-in owes for a direction: channel i carries
// 0.5 * (gL[i] * left + gR[i] * right) for i < (order + 1)^2, with the gains of
// the two sources at azimuth +- width / 2; every channel beyond is silent.
class EncodingReference final
{
public:
    EncodingReference (float azimuth, float elevation, float width, int order);

    int getNumEncodedChannels() const noexcept { return (int) leftGains.size(); }

    double getSample (int channel, float left, float right) const noexcept;

    // Compares every sample of every output channel; empty when all are within
    // tolerance, else where the first one is not.
    juce::String findMismatch (const juce::AudioBuffer<float>& output, int numOutputChannels,
                               const float* left, const float* right, int startSample, int numSamples,
                               double tolerance) const;

    juce::String describe() const;

private:
    float azimuth, elevation, width;
    int order;
    std::vector<float> leftGains, rightGains;
};
