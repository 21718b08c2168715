/*
 * Renders a mono or stereo WAV through the plug-in in blocks and writes all its output channels to
 * another WAV. Options and input are checked before the plug-in is loaded, and the output file is
 * replaced only after the plug-in has taken the layout and the parameters, so an earlier failure
 * leaves an existing file alone. The input layout has to be settled before the channel counts are
 * read and the instance is prepared, since buffer and writer are sized from those counts.
 */
#include "CommandArguments.h"
#include "Commands.h"
#include "Expectations.h"
#include "HostedPlugin.h"
#include "WavFiles.h"

#include <iostream>

namespace
{
    constexpr int defaultBlockSize = 512;
    constexpr int maxBlockSize = 65536;

    const char* const usage = "usage: quelvora-host render <bundle.vst3> <in.wav> <out.wav> [--azimuth A] "
                              "[--elevation E] [--width W] [--order N] [--block 512]";

    // Returns the exit code, so a caller can report and leave in one statement.
    int fail (const juce::String& message)
    {
        std::cerr << "error: " << message << '\n';
        return ExitCode::usageOrInputError;
    }

    // Ties an option to its parameter. The array of parsed values runs parallel to this table, so
    // both are walked with the same index.
    struct ParameterOption
    {
        const char* option;
        int index;
    };

    const ParameterOption parameterOptions[] = { { "--azimuth", Expected::azimuthIndex },
                                                 { "--elevation", Expected::elevationIndex },
                                                 { "--width", Expected::widthIndex },
                                                 { "--order", Expected::orderIndex } };
}

int runRenderCommand (const juce::StringArray& args)
{
    CommandArguments arguments (args, { "--azimuth", "--elevation", "--width", "--order", "--block" });
    const auto blockOption = arguments.getNumber ("--block");
    // An option that was not given stays empty, which differs from a given 0: the parameter then
    // keeps the value the plug-in loaded with.
    std::optional<double> values[std::size (parameterOptions)];

    for (size_t i = 0; i < std::size (parameterOptions); ++i)
        values[i] = arguments.getNumber (parameterOptions[i].option);

    if (arguments.getError().isNotEmpty())
        return fail (arguments.getError() + "\n" + usage);

    if (arguments.getPositionals().size() != 3)
        return fail (usage);

    const int blockSize = juce::roundToInt (blockOption.value_or (defaultBlockSize));

    // The last comparison refuses fractions: 100.4 rounds to 100, which is not what was asked for.
    if (blockSize < 1 || blockSize > maxBlockSize || blockSize != blockOption.value_or (defaultBlockSize))
        return fail ("--block needs a whole number from 1 to " + juce::String (maxBlockSize));

    const auto bundle = arguments.getFile (0);
    const auto inputFile = arguments.getFile (1);
    const auto outputFile = arguments.getFile (2);

    juce::AudioBuffer<float> input;
    double sampleRate = 0.0;
    juce::String error;

    // Comes before loading, because the plug-in is loaded at the file's sample rate.
    if (! WavFiles::read (inputFile, input, sampleRate, error))
        return fail (error);

    if (input.getNumChannels() > 2)
        return fail (inputFile.getFileName() + " has " + juce::String (input.getNumChannels())
                     + " channels; the plug-in takes mono or stereo");

    auto plugin = HostedPlugin::load (bundle, sampleRate, blockSize, error);

    if (plugin == nullptr)
        return fail (error);

    auto& instance = plugin->getInstance();

    // Only the input set is replaced, the output buses stay as they are. With a stereo input bus
    // the copy loop below would read a second channel that a mono file does not have.
    if (input.getNumChannels() == 1)
    {
        auto layout = instance.getBusesLayout();
        layout.getChannelSet (true, 0) = juce::AudioChannelSet::mono();

        if (! instance.setBusesLayout (layout))
            return fail ("the plug-in refuses a mono input");
    }

    for (size_t i = 0; i < std::size (parameterOptions); ++i)
    {
        const int index = parameterOptions[i].index;

        if (values[i].has_value()
            && ! plugin->setPlainValue (index, Expected::getParameterSpec (index).name, *values[i], error))
            return fail (error);
    }

    const int numInputs = instance.getTotalNumInputChannels();
    const int numOutputs = instance.getTotalNumOutputChannels();
    auto writer = WavFiles::createWriter (outputFile, sampleRate, numOutputs, error);

    if (writer == nullptr)
        return fail (error);

    // Set before prepareToPlay, so that the instance is prepared for offline processing.
    instance.setNonRealtime (true);
    instance.prepareToPlay (sampleRate, blockSize);

    // processBlock works in place, so the buffer must hold the larger of the two counts: 2 inputs
    // and 64 outputs need 64 channels.
    juce::AudioBuffer<float> buffer (juce::jmax (numInputs, numOutputs), blockSize);
    juce::MidiBuffer midi;

    // A new instance ramps its first block from the front to the parameters'
    // direction, whenever they were set; a silent block takes that ramp.
    buffer.clear();
    // The result is not written, so the output keeps the length of the input and starts at its
    // first sample.
    instance.processBlock (buffer, midi);

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, input.getNumSamples() - start);
        // Refers to the buffer's memory without copying, and its length tells the plug-in how much
        // to process. With 1000 samples and blocks of 512 the second block has 488.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), length);
        // The memory still holds the output of the block before; channels beyond the inputs would
        // carry it into the plug-in.
        block.clear();

        for (int channel = 0; channel < numInputs; ++channel)
            block.copyFrom (channel, 0, input, channel, start, length);

        instance.processBlock (block, midi);

        if (! writer->writeFromAudioSampleBuffer (block, 0, length))
            return fail ("cannot write " + outputFile.getFullPathName());
    }

    instance.releaseResources();
    // Destroying the writer completes and closes the file, which has to happen before success is
    // reported.
    writer.reset();

    std::cout << "rendered " << input.getNumSamples() << " samples of " << inputFile.getFileName() << " into "
              << numOutputs << " channels of " << outputFile.getFileName() << " at azimuth "
              << plugin->getValueText (Expected::azimuthIndex) << ", elevation "
              << plugin->getValueText (Expected::elevationIndex) << ", width "
              << plugin->getValueText (Expected::widthIndex) << ", order "
              << plugin->getValueText (Expected::orderIndex) << std::endl;
    return ExitCode::success;
}
