#include "BenchCommon.h"

#include "link/LinkTestUtils.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr const char* referenceName = "onePassReference";
    constexpr const char* encoderNames[] = { "processBlockSteady", "processBlockRamping" };

    // The console report, followed by how far each encoder run is from the one-pass
    // multiply-adds at the same order, and a ramping block from a steady one.
    class RatioReporter final : public benchmark::ConsoleReporter
    {
    public:
        explicit RatioReporter (OutputOptions options) : benchmark::ConsoleReporter (options) {}

        void ReportRuns (const std::vector<Run>& runs) override
        {
            benchmark::ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                if (run.error_occurred)
                    continue;

                // Of repeated runs the fastest, which other load on the machine disturbed
                // least, else the median, else the single run.
                const bool isAggregate = run.run_type == Run::RT_Aggregate;
                const int rank = isAggregate && run.aggregate_name == "min"      ? 2
                                 : isAggregate && run.aggregate_name == "median" ? 1
                                                                                 : 0;

                if (run.run_type != Run::RT_Iteration && rank == 0)
                    continue;

                const auto& args = run.run_name.args;

                if (run.run_name.function_name == referenceName
                    && std::find (referenceArgs.begin(), referenceArgs.end(), args) == referenceArgs.end())
                    referenceArgs.push_back (args);

                auto& entry = nanosecondsPerBlock[run.run_name.function_name][args];

                // A run that times itself (processBlock alone, without the parameter change that
                // starts a ramp) by that time, the others by their thread's CPU time.
                const double time = run.run_name.time_type.empty() ? run.GetAdjustedCPUTime()
                                                                   : run.GetAdjustedRealTime();

                if (rank >= entry.rank)
                    entry = { time * 1.0e9 / benchmark::GetTimeUnitMultiplier (run.time_unit), rank };
            }
        }

        void Finalize() override
        {
            benchmark::ConsoleReporter::Finalize();

            const auto reference = nanosecondsPerBlock.find (referenceName);

            if (reference == nanosecondsPerBlock.end())
                return;

            std::printf ("\nprocessBlock / reference (time per 512-sample block)\n");
            std::printf ("%-10s %14s %14s %10s %14s %10s %16s\n", "order", "reference us", "steady us", "ratio",
                         "ramping us", "ratio", "ramping/steady");

            for (const auto& args : referenceArgs)
            {
                const auto& referenceTime = reference->second.at (args);
                std::printf ("%-10s %14.3f", args.c_str(), referenceTime.nanoseconds * 1.0e-3);

                double encoderTimes[2] = { 0.0, 0.0 };

                for (int i = 0; i < 2; ++i)
                {
                    const auto runs = nanosecondsPerBlock.find (encoderNames[i]);

                    if (runs == nanosecondsPerBlock.end() || runs->second.count (args) == 0)
                    {
                        std::printf (" %14s %10s", "-", "-");
                        continue;
                    }

                    encoderTimes[i] = runs->second.at (args).nanoseconds;
                    std::printf (" %14.3f %10.2f", encoderTimes[i] * 1.0e-3, encoderTimes[i] / referenceTime.nanoseconds);
                }

                if (encoderTimes[0] > 0.0 && encoderTimes[1] > 0.0)
                    std::printf (" %16.2f", encoderTimes[1] / encoderTimes[0]);

                std::printf ("\n");
            }

            std::fflush (stdout);
        }

    private:
        struct Timing
        {
            double nanoseconds = 0.0;
            int rank = -1;
        };

        std::map<std::string, std::map<std::string, Timing>> nanosecondsPerBlock;
        std::vector<std::string> referenceArgs;
    };

    // The --benchmark_min_time the library will read, in seconds.
    double minimumTimeSeconds (int argc, char** argv)
    {
        constexpr const char* flag = "--benchmark_min_time=";
        const auto length = std::strlen (flag);
        double seconds = 0.5;

        for (int i = 1; i < argc; ++i)
            if (std::strncmp (argv[i], flag, length) == 0)
                seconds = std::strtod (argv[i] + length, nullptr);

        return seconds;
    }

    bool asksForOtherFormat (int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp (argv[i], "--benchmark_format=", 19) == 0 && std::strcmp (argv[i] + 19, "console") != 0)
                return true;

        return false;
    }
}

int main (int argc, char** argv)
{
    // The processor's parameters and value tree expect the framework to be up.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Every processor here links up on a port of this process's own: never with
    // a plug-in in a host on the real port, nor with tests running beside it.
    const InterPluginHub::ScopedPortOverride linkPort (linktest::freeLoopbackPort());

    const bool otherFormat = asksForOtherFormat (argc, argv);

    bench::registerEditorBenchmarks (minimumTimeSeconds (argc, argv));
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    if (otherFormat)
    {
        benchmark::RunSpecifiedBenchmarks();
    }
    else
    {
        const auto colour = isatty (fileno (stdout)) ? RatioReporter::OO_Color : RatioReporter::OO_None;
        RatioReporter reporter (static_cast<RatioReporter::OutputOptions> (colour | RatioReporter::OO_Tabular));
        benchmark::RunSpecifiedBenchmarks (&reporter);
    }

    const bool editorBenchmarksRan = bench::releaseEditorBenchmarks();
    benchmark::Shutdown();
    return editorBenchmarksRan ? 0 : 1;
}
