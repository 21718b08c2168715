/*
 * Generates the whole signal in memory and writes it in one call. The arguments are checked before
 * the file is touched, so a usage error leaves an existing one in place.
 */
#include "CommandArguments.h"
#include "Commands.h"
#include "TestSignal.h"
#include "WavFiles.h"

#include <iostream>

// Writes the test signal as a mono (left only) or stereo 32-bit float WAV.
int runMakeTestWavCommand (const juce::StringArray& args)
{
    CommandArguments arguments (args, { "--channels", "--samples" });
    // Fractions are rounded, so 1.6 channels become 2. The default of 4800 samples lasts 0.1
    // seconds at the signal's 48000 Hz.
    const int numChannels = juce::roundToInt (arguments.getNumber ("--channels").value_or (2.0));
    const int numSamples = juce::roundToInt (arguments.getNumber ("--samples").value_or (4800.0));

    // A length of zero passes this check, a negative one does not.
    if (arguments.getError().isNotEmpty() || arguments.getPositionals().size() != 1 || numChannels < 1
        || numChannels > 2 || numSamples < 0)
    {
        std::cerr << "usage: quelvora-host make-test-wav <out.wav> [--channels 1|2] [--samples N]\n"
                  << arguments.getError() << '\n';
        return ExitCode::usageOrInputError;
    }

    juce::AudioBuffer<float> samples (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        samples.setSample (0, i, TestSignal::left (i));

        if (numChannels > 1)
            samples.setSample (1, i, TestSignal::right (i));
    }

    const auto file = arguments.getFile (0);
    juce::String error;
    auto writer = WavFiles::createWriter (file, TestSignal::sampleRate, numChannels, error);

    // The null test must come first. When the writer exists but writing fails, error is still
    // empty, so the message is made here.
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (samples, 0, numSamples))
    {
        std::cerr << "error: " << (error.isNotEmpty() ? error : "cannot write " + file.getFullPathName())
                  << '\n';
        return ExitCode::usageOrInputError;
    }

    return ExitCode::success;
}
