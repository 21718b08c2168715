/*
 * Entry point that looks up the first argument in a table of commands, runs the match with the
 * remaining arguments and returns its result as the exit code. Without a match it prints the usage
 * and returns usageOrInputError.
 */
#include "Commands.h"

#include <juce_events/juce_events.h>

#include <exception>
#include <iostream>

namespace
{
    // A command with listed set to false stays out of the usage text, but can still be run by
    // name.
    struct Command
    {
        const char* name;
        const char* usage;
        bool listed;
        int (*run) (const juce::StringArray&);
    };

    // The usage prints in this order, and the first entry with a matching name wins, so names must
    // be unique.
    const Command commands[] = {
        { "check", "check <bundle.vst3> [--expect-host other|reaper|cubase]", true, runCheckCommand },
        { "render",
          "render <bundle.vst3> <in.wav> <out.wav> [--azimuth A] [--elevation E] [--width W] [--order N]"
          " [--block 512]",
          true, runRenderCommand },
        { "compare", "compare <in.wav> <out.wav> [--azimuth A] [--elevation E] [--width W] [--order N]",
          false, runCompareCommand },
        { "make-test-wav", "make-test-wav <out.wav> [--channels 1|2] [--samples N]", false,
          runMakeTestWavCommand },
        { "instance", "instance <bundle.vst3> [--instances N] [--track-name NAME] (commands on stdin)", true,
          runInstanceCommand },
#if JUCE_LINUX
        // Reads each thread's CPU time from /proc.
        { "idle-cost", "idle-cost <bundle.vst3> [--instances N] [--settle S] [--seconds S]", true,
          runIdleCostCommand },
#endif
        { "rules", "rules <bundle.vst3>", false, runRulesCommand },
    };

    int printUsage()
    {
        std::cerr << "usage:\n";

        for (const auto& command : commands)
            if (command.listed)
                std::cerr << "  quelvora-host " << command.usage << '\n';

        return ExitCode::usageOrInputError;
    }
}

int main (int argc, char* argv[])
{
    // Makes this thread the message thread, on which VST3 instances are created
    // synchronously and prepared.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;

    // Skips the program's own name and the command name, so "render a b c" passes on three
    // arguments.
    for (int i = 2; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const juce::String name = argc > 1 ? juce::String::fromUTF8 (argv[1]) : juce::String();

    for (const auto& command : commands)
    {
        if (name != command.name)
            continue;

        // An exception derived from std::exception becomes an error line and an exit code. The
        // command's plug-ins are gone by then, before juceInitialiser shuts the framework down at
        // the end of main.
        try
        {
            return command.run (args);
        }
        catch (const std::exception& e)
        {
            std::cerr << "error: " << e.what() << '\n';
            return ExitCode::usageOrInputError;
        }
    }

    return printUsage();
}
