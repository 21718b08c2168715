#include "HostIdentity.h"
#include "Identifiers.h"
#include "OrbisalAudioProcessor.h"
#include "link/LinkTestUtils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

// How long an angle that the host changes on another thread (its automation on
// the audio thread) takes to reach the instance's own record on the message
// thread, which this thread runs: while changes keep coming, and as the first
// change after a quiet spell, which wakes the sleeping hand-over. One overlay
// frame is about 16 ms. The message loop here sleeps 1 ms when it has nothing
// to do, which the times include.
namespace
{
    void handOverLatency (benchmark::State& state, int quietMs)
    {
        const HostIdentity::ScopedPose pose ({ "bench-host", "", juce::AudioProcessor::wrapperType_VST3 });
        auto processor = std::make_unique<OrbisalAudioProcessor>();
        auto* azimuth = processor->parameters.getParameter (ParameterIds::azimuth);
        linktest::pumpFor (200);

        std::vector<double> latencies;
        float target = 0.0f;

        for (auto _ : state)
        {
            if (quietMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (quietMs));

            target = target == 10.0f ? 20.0f : 10.0f;
            juce::int64 start = 0;

            std::thread automation ([&] {
                start = juce::Time::getHighResolutionTicks();
                azimuth->setValueNotifyingHost (azimuth->convertTo0to1 (target));
            });
            automation.join();

            if (! linktest::pumpUntil ([&] { return (double) processor->ownSource.azimuth.getValue() == target; }))
            {
                state.SkipWithError ("the change never reached the record");
                break;
            }

            const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
            latencies.push_back (seconds * 1.0e3);
            state.SetIterationTime (seconds);
        }

        if (latencies.empty())
            return;

        std::sort (latencies.begin(), latencies.end());
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        state.counters["max_ms"] = latencies.back();
    }
}

BENCHMARK_CAPTURE (handOverLatency, whileChangesKeepComing, 0)
    ->UseManualTime()
    ->Iterations (200)
    ->Unit (benchmark::kMillisecond);

BENCHMARK_CAPTURE (handOverLatency, firstChangeAfterAQuietSpell, PendingAngleChanges::quietMsBeforeSleeping + 200)
    ->UseManualTime()
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
