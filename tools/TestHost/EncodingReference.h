#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The output the plug-in owes for a direction: channel i carries
// 0.5 * (gL[i] * left + gR[i] * right) for i < (order + 1)^2, with the gains of
// the two sources at azimuth +- width / 2; every channel beyond is silent. The
// gains are worked out here on their own, in double precision, from the angles in
// radians as the plug-in converts them (in single precision).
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

    // The same for a block of numSamples that ramps from the gains of `from` (of the
    // same order) to these: sample k is encoded at from + k steps of (to - from) /
    // numSamples, the gains and the steps in single precision, the step added once per
    // sample.
    juce::String findRampMismatch (const EncodingReference& from, const juce::AudioBuffer<float>& output,
                                   int numOutputChannels, const float* left, const float* right, int numSamples,
                                   double tolerance) const;

    juce::String describe() const;

    // The AmbiX gain (ACN order, SN3D, no Condon-Shortley phase) of degree l and index m.
    static double gain (int l, int m, float azimuthDegrees, float elevationDegrees);

private:
    float azimuth, elevation, width;
    int order;
    std::vector<double> leftGains, rightGains;
};
