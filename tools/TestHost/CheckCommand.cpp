/*
 * Loads one VST3 bundle and runs the groups of checks on that single instance, gathering the
 * results in one CheckReport whose failure count decides the exit code. Bad arguments end the run
 * before anything is loaded; a failed load is itself a failed check and ends the run there. The
 * groups share the instance, so each starts with whatever the one before left in it.
 */
#include "Checks.h"
#include "CommandArguments.h"
#include "Commands.h"
#include "TestSignal.h"

#include <iostream>

namespace
{
    constexpr int blockSize = 512;

    // The plug-in knows its host by the executable's file name; a pose that does
    // not fit the expectation would test the wrong rules.
    juce::String findPoseProblem (Expected::Host host)
    {
        const auto name = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
        const bool looksLikeReaper = name.containsIgnoreCase ("reaper");
        // Tested only when "reaper" is absent, so a name that holds both words counts as reaper.
        const bool looksLikeCubase = ! looksLikeReaper && name.containsIgnoreCase ("Cubase");
        const auto posed = looksLikeReaper
                               ? Expected::Host::reaper
                               : (looksLikeCubase ? Expected::Host::cubase : Expected::Host::other);

        if (posed == host)
            return {};

        return "the executable " + name + " poses as " + Expected::getHostName (posed);
    }
}

int runCheckCommand (const juce::StringArray& args)
{
    CommandArguments arguments (args, { "--expect-host" });
    // Without the option the pose must be "other". A name that parseHost does not know leaves host
    // empty, which the test below answers with the usage text.
    const auto host = Expected::parseHost (arguments.getOption ("--expect-host").value_or ("other"));

    if (arguments.getError().isNotEmpty() || arguments.getPositionals().size() != 1 || ! host.has_value())
    {
        std::cerr << "usage: quelvora-host check <bundle.vst3> [--expect-host other|reaper|cubase]\n"
                  << arguments.getError() << '\n';
        return ExitCode::usageOrInputError;
    }

    CheckReport report;
    // A wrong pose counts as a failure but does not stop the run, so the groups below still
    // report.
    report.expectNoProblem ("host pose " + Expected::getHostName (*host), findPoseProblem (*host));

    const auto bundle = arguments.getFile (0);
    juce::String error;
    auto plugin = HostedPlugin::load (bundle, TestSignal::sampleRate, blockSize, error);

    if (plugin == nullptr)
    {
        report.fail ("load", error);
        report.printSummary();
        return ExitCode::checkFailed;
    }

    report.pass ("load " + bundle.getFileName());

    Checks::identity (report, *plugin);
    Checks::parameters (report, *plugin);
    Checks::defaultBuses (report, *plugin);
    Checks::encoding (report, *plugin);
    Checks::state (report, *plugin);
    Checks::layouts (report, *plugin, *host);

    report.printSummary();
    return report.getNumFailed() == 0 ? ExitCode::success : ExitCode::checkFailed;
}
