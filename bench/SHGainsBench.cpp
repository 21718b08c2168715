#include "Ambisonics.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    // One call per direction change and source: twice per ramped block.
    void computeSHGainsPerCall (benchmark::State& state)
    {
        const int order = (int) state.range (0);
        std::vector<float> gains ((size_t) ((order + 1) * (order + 1)));
        float azimuth = -180.0f;

        for (auto _ : state)
        {
            computeSHGains (azimuth, 10.0f, order, gains);
            benchmark::DoNotOptimize (gains.data());
            benchmark::ClobberMemory();

            azimuth = azimuth >= 180.0f ? -180.0f : azimuth + 0.5f;
        }

        state.SetItemsProcessed (state.iterations());
        state.counters["gains"] = benchmark::Counter ((double) gains.size());
    }
}

BENCHMARK (computeSHGainsPerCall)->ArgName ("order")->Arg (7)->Arg (10)->Unit (benchmark::kMicrosecond);
