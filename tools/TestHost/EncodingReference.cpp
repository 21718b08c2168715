#include "EncodingReference.h"

#include "Ambisonics.h"

EncodingReference::EncodingReference (float azimuthToUse, float elevationToUse, float widthToUse,
                                      int orderToUse)
    : azimuth (azimuthToUse), elevation (elevationToUse), width (widthToUse), order (orderToUse)
{
    computeSHGains (azimuth + width * 0.5f, elevation, order, leftGains);
    computeSHGains (azimuth - width * 0.5f, elevation, order, rightGains);
}

double EncodingReference::getSample (int channel, float left, float right) const noexcept
{
    if (channel >= getNumEncodedChannels())
        return 0.0;

    return 0.5
           * ((double) leftGains[(size_t) channel] * left + (double) rightGains[(size_t) channel] * right);
}

juce::String EncodingReference::findMismatch (const juce::AudioBuffer<float>& output, int numOutputChannels,
                                              const float* left, const float* right, int startSample,
                                              int numSamples, double tolerance) const
{
    for (int channel = 0; channel < numOutputChannels; ++channel)
    {
        const auto* samples = output.getReadPointer (channel);

        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            const double expected = getSample (channel, left[i], right[i]);

            if (std::abs ((double) samples[i] - expected) > tolerance)
                return "channel " + juce::String (channel) + " sample " + juce::String (i) + " is "
                       + juce::String (samples[i], 9) + ", expected " + juce::String (expected, 9);
        }
    }

    return {};
}

juce::String EncodingReference::describe() const
{
    return "az " + juce::String (azimuth) + " el " + juce::String (elevation) + " width "
           + juce::String (width) + " order " + juce::String (order);
}
