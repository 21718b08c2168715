/*
 * Reads an input and a rendered WAV, checks that their shapes agree and then compares each
 * rendered sample with what EncodingReference computes from the input and the given direction.
 * Usage errors and failed checks, unreadable files included, give different exit codes.
 */
#include "CheckReport.h"
#include "CommandArguments.h"
#include "Commands.h"
#include "EncodingReference.h"
#include "Expectations.h"
#include "WavFiles.h"

#include <iostream>

namespace
{
    // The WAV keeps the rendered floats exactly, so the encoder's own precision sets this.
    constexpr double tolerance = 1.0e-6;
}

// Checks a rendered file against its input: every output channel, every sample.
int runCompareCommand (const juce::StringArray& args)
{
    CommandArguments arguments (args, { "--azimuth", "--elevation", "--width", "--order" });
    // A malformed number also yields the default here, but it leaves an error behind, so the test
    // below has to come after all four reads.
    const auto azimuth = arguments.getNumber ("--azimuth").value_or (0.0);
    const auto elevation = arguments.getNumber ("--elevation").value_or (0.0);
    const auto width = arguments.getNumber ("--width").value_or (0.0);
    const auto order = arguments.getNumber ("--order").value_or (Expected::maxOrder);

    if (arguments.getError().isNotEmpty() || arguments.getPositionals().size() != 2)
    {
        std::cerr
            << "usage: quelvora-host compare <in.wav> <out.wav> [--azimuth A] [--elevation E] [--width W] "
               "[--order N]\n"
            << arguments.getError() << '\n';
        return ExitCode::usageOrInputError;
    }

    juce::AudioBuffer<float> input, output;
    double inputRate = 0.0, outputRate = 0.0;
    juce::String error;
    CheckReport report;

    // Reads one positional file and turns a failure into a failed check, so the caller only has to
    // print the summary and leave.
    const auto read = [&] (int position, juce::AudioBuffer<float>& samples, double& rate)
    {
        const auto file = arguments.getFile (position);

        if (WavFiles::read (file, samples, rate, error))
            return true;

        report.fail ("read " + file.getFileName(), error);
        return false;
    };

    // The second file is not opened when the first one fails, so at most one read failure is
    // reported.
    if (! read (0, input, inputRate) || ! read (1, output, outputRate))
    {
        report.printSummary();
        return ExitCode::checkFailed;
    }

    report.expectEqual ("output channels", juce::String (output.getNumChannels()),
                        juce::String (Expected::numOutputChannels));
    report.expectEqual ("output length", juce::String (output.getNumSamples()),
                        juce::String (input.getNumSamples()));
    report.expectEqual ("output sample rate", juce::String (outputRate), juce::String (inputRate));

    // The comparison takes its length from the output but reads the input at the same indices, so
    // a shorter input would be read past its end. Equal lengths have to be established first.
    if (report.getNumFailed() == 0)
    {
        // The order is rounded to a whole number, so 2.6 becomes 3. At order 3 the first 16
        // channels carry the encoding and the other 48 must be silent.
        const EncodingReference reference ((float) azimuth, (float) elevation, (float) width,
                                           juce::roundToInt (order));
        const auto* left = input.getReadPointer (0);
        // A mono input feeds both sources, so its single channel serves as left and right.
        const auto* right = input.getReadPointer (input.getNumChannels() > 1 ? 1 : 0);

        // Starting at sample 0 leaves no room for a ramp: the render must hold the given direction
        // from its first sample.
        report.expectNoProblem ("rendered encoding " + reference.describe() + " of "
                                    + (input.getNumChannels() > 1 ? "stereo" : "mono"),
                                reference.findMismatch (output, output.getNumChannels(), left, right, 0,
                                                        output.getNumSamples(), tolerance));
    }

    report.printSummary();
    return report.getNumFailed() == 0 ? ExitCode::success : ExitCode::checkFailed;
}
