#pragma once

#include <benchmark/benchmark.h>

namespace bench
{
    inline constexpr int blockSize = 512;

    constexpr int channelsForOrder (int order) noexcept { return (order + 1) * (order + 1); }

    // The output channels the plug-in's buses hold: four 16-channel buses, or the
    // 121 of REAPER 7's order-10 layout.
    constexpr int busChannelsForOrder (int order) noexcept { return order > 7 ? 121 : 64; }

    // Per block: blockSize samples of each written channel. The inverted rates are
    // the CPU time per sample frame and per sample of one channel.
    inline void setCounters (benchmark::State& state, int channelsWritten)
    {
        const double samplesPerBlock = (double) blockSize;
        const double sampleChannelsPerBlock = samplesPerBlock * channelsWritten;
        const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

        state.SetItemsProcessed (state.iterations() * (benchmark::IterationCount) sampleChannelsPerBlock);
        state.counters["channels"] = benchmark::Counter ((double) channelsWritten);
        state.counters["per_sample"] = benchmark::Counter (samplesPerBlock, perItem);
        state.counters["per_sample_channel"] = benchmark::Counter (sampleChannelsPerBlock, perItem);
    }
}

namespace bench
{
    // The editor benchmarks, registered after the others so that they run last, and
    // the linked instances they keep between runs, released before the framework goes;
    // false when one of them failed. The latency runs watch for the minimum time that
    // the command line asks for.
    void registerEditorBenchmarks (double minimumTimeSeconds);
    bool releaseEditorBenchmarks();
}
