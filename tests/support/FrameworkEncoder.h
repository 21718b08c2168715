#pragma once

#include "Ambisonics.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The encoder as it was first written, with the framework's buffer operations one
// after another: the measure that the encoder's kernels must meet sample for sample.
namespace FrameworkEncoder
{
    // One side of a block: its source and its gains now; a target when the gains ramp.
    template <typename T>
    struct Side
    {
        const T* source;
        const float* current;
        const float* target = nullptr;
    };

    // Clears the slice of every channel, adds the left side and then the right to the
    // first numWritten channels, and halves them.
    template <typename T>
    void encodeSlice (juce::AudioBuffer<T>& buffer, int startSample, int numSamples, int numWritten,
                      const Side<T>& left, const Side<T>& right)
    {
        buffer.clear (startSample, numSamples);

        for (const auto* side : { &left, &right })
        {
            for (int channel = 0; channel < numWritten; ++channel)
            {
                if (side->target != nullptr)
                    buffer.addFromWithRamp (channel, startSample, side->source, numSamples,
                                            (T) side->current[channel], (T) side->target[channel]);
                else
                    buffer.addFrom (channel, startSample, side->source, numSamples, (T) side->current[channel]);
            }
        }

        for (int channel = 0; channel < numWritten; ++channel)
            buffer.applyGain (channel, startSample, numSamples, (T) 0.5);
    }

    // The raw parameter values a block or a preparation reads.
    struct Parameters
    {
        float azimuth, elevation, width, order;
    };

    // The processor's encoder state and steps: preparation, slicing of an over-long
    // block, the order change, the input copy, both sides, the last values.
    class Encoder
    {
    public:
        Encoder (int maxOrderToUse, int numInputsToUse, int numOutputsToUse)
            : maxOrder (maxOrderToUse), numInputs (numInputsToUse), numOutputs (numOutputsToUse)
        {
        }

        void prepare (const Parameters& now, int samplesPerBlock)
        {
            const auto fullSize = (size_t) channelCount (maxOrder);
            rightGains.resize (fullSize);
            leftGains.resize (fullSize);

            const int order = (int) now.order;
            computeSHGains (now.azimuth + now.width * 0.5f, now.elevation, order, leftGains);
            computeSHGains (now.azimuth - now.width * 0.5f, now.elevation, order, rightGains);

            scratch.setSize (2, samplesPerBlock);
            scratchDouble.setSize (2, samplesPerBlock);
        }

        void process (juce::AudioBuffer<float>& buffer, const Parameters& now) { process (buffer, scratch, now); }
        void process (juce::AudioBuffer<double>& buffer, const Parameters& now) { process (buffer, scratchDouble, now); }

    private:
        static int channelCount (int order) { return (order + 1) * (order + 1); }

        template <typename T>
        void process (juce::AudioBuffer<T>& buffer, juce::AudioBuffer<T>& scratchToUse, const Parameters& now)
        {
            const int numSamples = buffer.getNumSamples();
            const int sliceLength = scratchToUse.getNumSamples();

            if (sliceLength == 0 && numSamples > 0)
            {
                buffer.clear();
                return;
            }

            int start = 0;

            do
            {
                const int length = juce::jmin (sliceLength, numSamples - start);
                processSlice (buffer, scratchToUse, start, length, now);
                start += length;
            } while (start < numSamples);
        }

        template <typename T>
        void processSlice (juce::AudioBuffer<T>& buffer, juce::AudioBuffer<T>& scratchToUse, int startSample,
                           int numSamples, const Parameters& now)
        {
            const int order = juce::jlimit (0, maxOrder, (int) now.order);
            const auto size = (size_t) channelCount (order);

            // As the processor mends it: a preparation at another order than the last
            // block's leaves the gains at the wrong size.
            if ((float) order != lastOrder || leftGains.size() != size || rightGains.size() != size)
            {
                leftGains.resize (size);
                rightGains.resize (size);
                computeSHGains (lastAzimuth + lastWidth * 0.5f, lastElevation, order, leftGains);
                computeSHGains (lastAzimuth - lastWidth * 0.5f, lastElevation, order, rightGains);
            }

            const int numWritten = juce::jmin (channelCount (order), numOutputs, buffer.getNumChannels());
            const bool directionChanged = now.azimuth != lastAzimuth || now.elevation != lastElevation
                                          || now.width != lastWidth;

            const int inputsUsed = juce::jmin (2, numInputs, buffer.getNumChannels());
            scratchToUse.clear();

            for (int channel = 0; channel < inputsUsed; ++channel)
                scratchToUse.copyFrom (channel, 0, buffer, channel, startSample, numSamples);

            if (inputsUsed == 1)
                scratchToUse.copyFrom (1, 0, buffer, 0, startSample, numSamples);

            Side<T> left { scratchToUse.getReadPointer (0), leftGains.data() };
            Side<T> right { scratchToUse.getReadPointer (1), rightGains.data() };

            if (directionChanged)
            {
                std::vector<float> leftTarget, rightTarget;
                computeSHGains (now.azimuth + now.width * 0.5f, now.elevation, order, leftTarget);
                computeSHGains (now.azimuth - now.width * 0.5f, now.elevation, order, rightTarget);
                left.target = leftTarget.data();
                right.target = rightTarget.data();
                encodeSlice (buffer, startSample, numSamples, numWritten, left, right);
                leftGains = leftTarget;
                rightGains = rightTarget;
            }
            else
            {
                encodeSlice (buffer, startSample, numSamples, numWritten, left, right);
            }

            lastAzimuth = now.azimuth;
            lastElevation = now.elevation;
            lastWidth = now.width;
            lastOrder = (float) order;
        }

        const int maxOrder, numInputs, numOutputs;
        float lastAzimuth = 0.0f, lastElevation = 0.0f, lastWidth = 0.0f, lastOrder = 0.0f;
        std::vector<float> leftGains, rightGains;
        juce::AudioBuffer<float> scratch;
        juce::AudioBuffer<double> scratchDouble;
    };
}
