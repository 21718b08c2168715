/*
 * Loads a number of plug-in instances, leaves them alone and prints how much CPU time the process
 * used meanwhile, split into host and plug-in threads. The work is a chain of delayed calls on the
 * message loop: a first thread snapshot, loading, a settling time, a snapshot at the start of the
 * window and one at its end, which stops the loop. The snapshots are then compared by thread id
 * and summed, in total and by thread name. A failed load stops the loop early and leaves its
 * reason in error.
 */
#include "CommandArguments.h"
#include "Commands.h"
#include "HostedPlugin.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <vector>

// What idle instances cost: N instances held by this host with nothing moving,
// the message loop running, and the CPU time of every thread of the process read
// from /proc over a window. Threads that were not there before the first
// instance loaded are the plug-in's (the host's own timer thread is started
// first, so that it counts as the host's).
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int maxInstances = 64;

    const char* const usage = "usage: quelvora-host idle-cost <bundle.vst3> [--instances N] [--settle S] [--seconds S]";

    int fail (const juce::String& message)
    {
        std::cerr << "error: " << message << '\n';
        return ExitCode::usageOrInputError;
    }

    struct ThreadTime
    {
        juce::String name;
        juce::int64 runNs = 0;
    };

    juce::String readFirstLine (const juce::File& file)
    {
        return file.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false);
    }

    // Every thread of this process, by id: its name and the time it has run (the
    // scheduler's count in nanoseconds, finer than the clock ticks of "stat").
    std::map<int, ThreadTime> readThreads()
    {
        std::map<int, ThreadTime> threads;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                                juce::File::findDirectories))
        {
            const auto folder = entry.getFile();
            const auto tid = folder.getFileName().getIntValue();
            const auto schedstat = readFirstLine (folder.getChildFile ("schedstat"));

            // A thread can end between the listing and the read, which leaves nothing to read; it
            // is skipped rather than entered with a time of zero.
            if (tid <= 0 || schedstat.isEmpty())
                continue;

            // The run time is the first of the numbers in schedstat: "5000000 12000 40" gives
            // 5000000 ns.
            threads[tid] = { readFirstLine (folder.getChildFile ("comm")),
                             schedstat.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue() };
        }

        return threads;
    }

    // A share of one core: 5e7 ns of CPU time in a window of 20 s (2e10 ns) gives "0.2500 %".
    // Several busy threads together can exceed 100 %.
    juce::String percent (double ns, double windowNs)
    {
        return juce::String (100.0 * ns / windowNs, 4) + " %";
    }

    // Does nothing when it fires; a running timer is all that is needed to bring up the
    // framework's timer thread.
    struct NullTimer final : juce::Timer
    {
        void timerCallback() override {}
    };
}

int runIdleCostCommand (const juce::StringArray& args)
{
    CommandArguments arguments (args, { "--instances", "--settle", "--seconds" });
    const auto count = arguments.getNumber ("--instances");
    const auto settle = arguments.getNumber ("--settle");
    const auto seconds = arguments.getNumber ("--seconds");

    if (arguments.getError().isNotEmpty())
        return fail (arguments.getError() + "\n" + usage);

    if (arguments.getPositionals().size() != 1)
        return fail (usage);

    const int numInstances = juce::roundToInt (count.value_or (1.0));
    const double settleSeconds = settle.value_or (3.0);
    const double windowSeconds = seconds.value_or (20.0);

    // The last test refuses fractions: 2.4 is rounded to 2, which differs from 2.4. Zero is
    // allowed and measures the host alone.
    if (numInstances < 0 || numInstances > maxInstances || numInstances != count.value_or (1.0))
        return fail ("--instances needs a whole number from 0 to " + juce::String (maxInstances));

    if (settleSeconds < 0.0 || windowSeconds <= 0.0)
        return fail ("--settle needs a time of zero or more and --seconds more than zero");

    // The framework starts the host's own timer thread from the message loop: the
    // instances load once it runs, and the link settles before the window opens.
    NullTimer hostTimer;
    hostTimer.startTimer (1000);

    auto* messageManager = juce::MessageManager::getInstance();
    std::map<int, ThreadTime> hostThreads, before, after;
    std::vector<std::unique_ptr<HostedPlugin>> instances;
    juce::String error;
    juce::int64 startTicks = 0, endTicks = 0;

    // The nested callbacks refer to this function's locals, which outlive them because
    // runDispatchLoop below returns only after one of them has stopped the loop. The 100 ms give
    // the timer thread time to start before the host's threads are listed.
    juce::Timer::callAfterDelay (100, [&] {
        hostThreads = readThreads();

        for (int i = 0; i < numInstances; ++i)
        {
            auto plugin = HostedPlugin::load (arguments.getFile (0), sampleRate, blockSize, error);

            if (plugin == nullptr)
            {
                // Returning here leaves the later snapshots unscheduled, so the loop has to be
                // stopped now or it would run on for good.
                messageManager->stopDispatchLoop();
                return;
            }

            plugin->getInstance().prepareToPlay (sampleRate, blockSize);
            instances.push_back (std::move (plugin));
        }

        // The settling time counts from the end of loading, so the start-up work of the last
        // instance gets as long to fade as was asked for.
        juce::Timer::callAfterDelay ((int) (settleSeconds * 1000.0), [&] {
            before = readThreads();
            startTicks = juce::Time::getHighResolutionTicks();

            juce::Timer::callAfterDelay ((int) (windowSeconds * 1000.0), [&] {
                after = readThreads();
                endTicks = juce::Time::getHighResolutionTicks();
                messageManager->stopDispatchLoop();
            });
        });
    });

    messageManager->runDispatchLoop();

    if (error.isNotEmpty())
        return fail (error);

    // The window as measured, not as requested: a delayed call can come late, and the CPU time
    // runs on until the second snapshot.
    const auto windowNs = juce::Time::highResolutionTicksToSeconds (endTicks - startTicks) * 1.0e9;

    struct Group
    {
        int threads = 0;
        double ns = 0.0;
    };

    std::map<juce::String, Group> hostGroups, pluginGroups;
    double hostNs = 0.0, pluginNs = 0.0;

    for (const auto& [tid, now] : after)
    {
        const auto earlier = before.find (tid);
        // A thread that started within the window has no earlier entry and counts with its whole
        // run time. One with 3000000 ns before and 5000000 ns after adds 2000000 ns.
        const auto ns = (double) (now.runNs - (earlier != before.end() ? earlier->second.runNs : 0));
        // Decided by the snapshot taken before loading, so a thread whose id is not in it is
        // booked to the plug-in.
        const bool isHost = hostThreads.count (tid) > 0;
        // Threads of the same name on the same side share one row, and the count shows how many
        // there were.
        auto& group = (isHost ? hostGroups : pluginGroups)[now.name];
        ++group.threads;
        group.ns += ns;
        (isHost ? hostNs : pluginNs) += ns;
    }

    std::cout << "idle cost of " << numInstances << " instance" << (numInstances == 1 ? "" : "s") << " over "
              << juce::String (windowSeconds, 1) << " s (CPU time as a share of one core)\n"
              << "  whole process:   " << percent (hostNs + pluginNs, windowNs) << '\n'
              << "  host threads:    " << percent (hostNs, windowNs) << '\n'
              << "  plug-in threads: " << percent (pluginNs, windowNs);

    if (numInstances > 0)
        std::cout << ", per instance " << percent (pluginNs / numInstances, windowNs);

    std::cout << '\n';

    for (const auto* groups : { &hostGroups, &pluginGroups })
    {
        // The map is ordered by name, so its entries are copied out to be sorted with the
        // costliest first.
        std::vector<std::pair<juce::String, Group>> sorted (groups->begin(), groups->end());
        std::sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.second.ns > b.second.ns; });

        std::cout << (groups == &hostGroups ? "  host, by thread name:\n" : "  plug-in, by thread name:\n");

        for (const auto& [name, group] : sorted)
            std::cout << "    " << name.paddedRight (' ', 28) << " x" << juce::String (group.threads).paddedRight (' ', 4)
                      << percent (group.ns, windowNs) << '\n';
    }

    // The instances go after the last snapshot, so their teardown is in none of the figures.
    instances.clear();
    return ExitCode::success;
}
