/*
 * Computes the expected encoding apart from the plug-in: the constructor fills one gain table for
 * each of the two sources, getSample mixes them for one channel, and the find methods compare
 * whole buffers and report the first sample outside the tolerance. A gain's place in its table is
 * its output channel, so the order in which gainsFor fills it matters.
 */
#include "EncodingReference.h"

#include <cmath>

namespace
{
    // The float nearest to pi: the plug-in converts degrees in single precision.
    constexpr float singlePi = 3.14159274f;

    // Multiplies before dividing, all in float; another order of operations could round
    // differently.
    float toRadians (float degrees) { return degrees * singlePi / 180.0f; }

    // Appends the gains degree by degree, m rising from -l to l, which puts each at index l * l +
    // l + m: degree 2 with m = -1 lands at 5. Order 7 gives 64 gains.
    std::vector<double> gainsFor (float azimuth, float elevation, int order)
    {
        std::vector<double> gains;

        for (int l = 0; l <= order; ++l)
            for (int m = -l; m <= l; ++m)
                gains.push_back (EncodingReference::gain (l, m, azimuth, elevation));

        return gains;
    }

    juce::String describeMismatch (int channel, int sample, float actual, double expected)
    {
        return "channel " + juce::String (channel) + " sample " + juce::String (sample) + " is "
               + juce::String (actual, 9) + ", expected " + juce::String (expected, 9);
    }
}

double EncodingReference::gain (int l, int m, float azimuthDegrees, float elevationDegrees)
{
    const int k = std::abs (m);

    // sqrt (2 (l - k)! / (l + k)!), as the product of 1 / j for j from l - k + 1 to l + k.
    double ratio = 1.0;
    // For l = 2 and k = 1 this divides by 2 and by 3, so the factor is sqrt (2 / 6), about 0.577.
    // For k = 0 the loop does not run.
    for (int j = l - k + 1; j <= l + k; ++j)
        ratio /= (double) j;
    const double normalisation = k == 0 ? 1.0 : std::sqrt (2.0 * ratio);

    // The associated Legendre function by its recurrence in the degree, from
    // P(k, k) = (2k - 1)!! (1 - x^2)^(k/2), without the Condon-Shortley phase.
    const double x = (double) (float) std::sin ((double) toRadians (elevationDegrees));
    // The cosine of the elevation. A sine rounded to float never exceeds 1 in magnitude, so the
    // root's argument cannot be negative.
    const double s = std::sqrt (1.0 - x * x);
    double previous = 1.0;

    for (int j = 1; j <= k; ++j)
        previous *= (double) (2 * j - 1) * s;

    double legendre = previous;

    if (l > k)
    {
        // The second starting value, P(k + 1, k). If l is k + 1, the loop below does not run and
        // this is the result.
        double current = x * (double) (2 * k + 1) * previous;

        for (int degree = k + 2; degree <= l; ++degree)
        {
            // Each degree needs the two before it, so previous is replaced only after next is
            // known. For k = 0 and degree 2 this gives (3 x^2 - 1) / 2, which is 1 at x = 1.
            const double next = ((double) (2 * degree - 1) * x * current - (double) (degree + k - 1) * previous)
                                / (double) (degree - k);
            previous = current;
            current = next;
        }

        legendre = current;
    }

    // The multiple of the azimuth formed in single precision, as the plug-in does.
    const double angle = (double) ((float) k * toRadians (azimuthDegrees));
    // Negative m takes the sine and the rest the cosine; for m = 0 the angle is 0 and the factor
    // 1.
    const double trig = m < 0 ? std::sin (angle) : std::cos (angle);
    return normalisation * legendre * trig;
}

// The left source lies half the width towards positive azimuth: azimuth -45 with width 90 puts
// left at 0 and right at -90. The gain tables are declared after the angles and the order, so
// these are already set when the tables are built.
EncodingReference::EncodingReference (float azimuthToUse, float elevationToUse, float widthToUse,
                                      int orderToUse)
    : azimuth (azimuthToUse), elevation (elevationToUse), width (widthToUse), order (orderToUse),
      leftGains (gainsFor (azimuth + width * 0.5f, elevation, order)),
      rightGains (gainsFor (azimuth - width * 0.5f, elevation, order))
{
}

double EncodingReference::getSample (int channel, float left, float right) const noexcept
{
    if (channel >= getNumEncodedChannels())
        return 0.0;

    // The factor 0.5 keeps two equal sources at width 0 from adding up to twice the level.
    return 0.5 * (leftGains[(size_t) channel] * left + rightGains[(size_t) channel] * right);
}

juce::String EncodingReference::findMismatch (const juce::AudioBuffer<float>& output, int numOutputChannels,
                                              const float* left, const float* right, int startSample,
                                              int numSamples, double tolerance) const
{
    for (int channel = 0; channel < numOutputChannels; ++channel)
    {
        const auto* samples = output.getReadPointer (channel);

        // The same index serves the output and both sources, so left and right must reach
        // startSample + numSamples as well.
        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            const double expected = getSample (channel, left[i], right[i]);

            if (std::abs ((double) samples[i] - expected) > tolerance)
                return describeMismatch (channel, i, samples[i], expected);
        }
    }

    return {};
}

juce::String EncodingReference::findRampMismatch (const EncodingReference& from,
                                                  const juce::AudioBuffer<float>& output, int numOutputChannels,
                                                  const float* left, const float* right, int numSamples,
                                                  double tolerance) const
{
    // The tables would differ in length here, so the call reports a mismatch instead of indexing
    // past the shorter one.
    if (from.getNumEncodedChannels() != getNumEncodedChannels())
        return "a ramp between orders";

    for (int channel = 0; channel < numOutputChannels; ++channel)
    {
        const auto* samples = output.getReadPointer (channel);
        const bool encoded = channel < getNumEncodedChannels();
        const auto index = (size_t) channel;
        // Channels beyond the encoded ones get zero gains and steps, so they are expected to be
        // silent throughout the ramp.
        float gL = encoded ? (float) from.leftGains[index] : 0.0f;
        float gR = encoded ? (float) from.rightGains[index] : 0.0f;
        const float stepL = encoded ? ((float) leftGains[index] - gL) / (float) numSamples : 0.0f;
        const float stepR = encoded ? ((float) rightGains[index] - gR) / (float) numSamples : 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            const double expected = 0.5 * ((double) gL * left[i] + (double) gR * right[i]);

            if (std::abs ((double) samples[i] - expected) > tolerance)
                return describeMismatch (channel, i, samples[i], expected);

            // Stepping after the comparison leaves the first sample at the starting gain and the
            // last one step short of the target: from 0 to 1 over 256 samples, the last gain is
            // 255 / 256.
            gL += stepL;
            gR += stepR;
        }
    }

    return {};
}

juce::String EncodingReference::describe() const
{
    return "az " + juce::String (azimuth) + " el " + juce::String (elevation) + " width "
           + juce::String (width) + " order " + juce::String (order);
}
