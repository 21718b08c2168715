/*
 * Sets a direction on the plug-in, sends the test signal through it in a few blocks and compares
 * the output with EncodingReference. The parameters must be set before processAndCompare, because
 * preparing the instance is what computes the gains for the new direction. Checks::encoding passes
 * each case that matched on to the next one, so that a ramp in the first block can be predicted.
 */
#include "Checks.h"

#include "EncodingReference.h"
#include "TestSignal.h"

namespace
{
    constexpr int blockSize = 256;
    constexpr int numBlocks = 4;

    // Single-precision gains and sums against a double reference.
    constexpr double tolerance = 1.0e-6;
}

juce::String Checks::setParameters (HostedPlugin& plugin, const EncodingCase& encodingCase)
{
    const std::pair<int, double> values[] = { { Expected::azimuthIndex, encodingCase.azimuth },
                                              { Expected::elevationIndex, encodingCase.elevation },
                                              { Expected::widthIndex, encodingCase.width },
                                              { Expected::orderIndex, encodingCase.order } };
    juce::String error;

    // Stops at the first value that does not take; the parameters before it keep their new values.
    for (const auto& [index, value] : values)
        if (! plugin.setPlainValue (index, Expected::getParameterSpec (index).name, value, error))
            return error;

    return {};
}

juce::String Checks::processAndCompare (HostedPlugin& plugin, const EncodingCase& expected,
                                        const EncodingCase* previous)
{
    auto& instance = plugin.getInstance();
    // Each call prepares the instance afresh, so the gains belong to the parameters set just
    // before.
    instance.releaseResources();
    instance.prepareToPlay (TestSignal::sampleRate, blockSize);

    const int numInputs = instance.getTotalNumInputChannels();
    const int numOutputs = instance.getTotalNumOutputChannels();
    // processBlock writes its output over its input, so the buffer needs the larger count: 2
    // inputs and 64 outputs take 64 channels. The sources stay in a buffer of their own for the
    // comparison.
    juce::AudioBuffer<float> buffer (juce::jmax (numInputs, numOutputs), blockSize);
    juce::AudioBuffer<float> sources (2, blockSize);
    juce::MidiBuffer midi;

    const EncodingReference reference (expected.azimuth, expected.elevation, expected.width, expected.order);
    juce::String mismatch;

    for (int block = 0; block < numBlocks && mismatch.isEmpty(); ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // The position counts from the first block, so the signal runs on without a break:
            // sample 10 of block 2 is 522.
            const auto sample = (juce::int64) block * blockSize + i;
            sources.setSample (0, i, TestSignal::left (sample));
            // With a mono input the left signal stands for both sources, as the reference always
            // expects two.
            sources.setSample (1, i, numInputs == 1 ? TestSignal::left (sample) : TestSignal::right (sample));
        }

        // Clears the previous block's output, which would otherwise still lie in the channels that
        // get no input.
        buffer.clear();

        for (int channel = 0; channel < juce::jmin (2, numInputs); ++channel)
            buffer.copyFrom (channel, 0, sources, channel, 0, blockSize);

        instance.processBlock (buffer, midi);

        // From the second block on the gains must have settled. The first block goes unchecked
        // when the previous case is unknown.
        if (block > 0)
        {
            mismatch = reference.findMismatch (buffer, numOutputs, sources.getReadPointer (0),
                                               sources.getReadPointer (1), 0, blockSize, tolerance);
        }
        else if (previous != nullptr)
        {
            // Preparing computed the gains at the new direction, so only an order change,
            // which recomputes them at the last block's direction, makes the first block ramp.
            const bool orderChanged = previous->order != expected.order;
            // The start takes the old direction but the new order, since findRampMismatch needs
            // equal channel counts. Going from the third case to the fourth, it is azimuth 90,
            // elevation 0, width 180 at order 1. With the order unchanged both ends are equal and
            // the ramp is flat.
            const EncodingReference from (orderChanged ? previous->azimuth : expected.azimuth,
                                          orderChanged ? previous->elevation : expected.elevation,
                                          orderChanged ? previous->width : expected.width, expected.order);
            mismatch = reference.findRampMismatch (from, buffer, numOutputs, sources.getReadPointer (0),
                                                   sources.getReadPointer (1), blockSize, tolerance);
        }

        if (mismatch.isNotEmpty())
            mismatch = "block " + juce::String (block) + ", " + mismatch;
    }

    instance.releaseResources();
    return mismatch;
}

void Checks::encoding (CheckReport& report, HostedPlugin& plugin)
{
    // The first three cases stay at order 7 and so start without a ramp; each later one changes
    // the order. The angles include both ends of the azimuth range and the lowest elevation, and
    // 90 with width 180 puts the sources at 180 and 0.
    const EncodingCase cases[] = {
        { 30.0f, 45.0f, 0.0f, 7 },     { -45.0f, 30.0f, 90.0f, 7 }, { 90.0f, 0.0f, 180.0f, 7 },
        { -150.0f, -60.0f, 45.0f, 1 }, { 120.5f, 10.0f, 30.0f, 3 }, { 180.0f, -90.0f, 0.0f, 5 },
        { -180.0f, 89.5f, 179.5f, 2 },
    };

    const EncodingCase* previous = nullptr;

    for (const auto& encodingCase : cases)
    {
        const EncodingReference reference (encodingCase.azimuth, encodingCase.elevation, encodingCase.width,
                                           encodingCase.order);
        auto problem = setParameters (plugin, encodingCase);

        if (problem.isEmpty())
            problem = processAndCompare (plugin, encodingCase, previous);

        report.expectNoProblem ("encoding " + reference.describe(), problem);
        // Points into the array, not at a copy, so it stays valid in the next round. After a
        // problem the last encoded direction is uncertain, so the next case skips its first block.
        previous = problem.isEmpty() ? &encodingCase : nullptr;
    }
}
