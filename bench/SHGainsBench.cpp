/*
 * Times how long it takes to fill a vector with the gains of one direction, at orders 7 and 10.
 * Two benchmarks share a templated loop that takes the function to time as a compile-time
 * argument: computeSHGains, or a reference that works out each gain separately. The third times
 * the overload that fills two vectors for two azimuths in one call. Both loops move the azimuth on
 * after a call, so successive iterations differ in input.
 */
#include "Ambisonics.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
    // The same gains a value at a time, each with a fresh Legendre evaluation and
    // normalisation: the cost the per-index recurrence saves, in the same run.
    void perValueGains (float azimuthDegrees, float elevationDegrees, int order, std::vector<float>& gains)
    {
        const float azimuthRad = azimuthDegrees * 3.14159274f / 180.0f;
        const float elevationRad = elevationDegrees * 3.14159274f / 180.0f;

        gains.resize ((size_t) ((order + 1) * (order + 1)));
        gains[0] = 1.0f;

        for (int l = 1; l <= order; ++l)
        {
            for (int m = -l; m <= l; ++m)
            {
                const int k = std::abs (m);
                const float pn = shLegendre (l, k, elevationRad) * shNormalisation (l, k);
                const float angle = (float) k * azimuthRad;
                // Degree l fills the 2l + 1 slots from l * l on: for l = 2, m = -2 lands at 4 and
                // m = 2 at 8. Negative m takes the sine, the rest the cosine, which is 1 for m =
                // 0.
                gains[(size_t) (l * (l + 1) + m)] = pn * (m < 0 ? std::sin (angle) : std::cos (angle));
            }
        }
    }

    template <void (*compute) (float, float, int, std::vector<float>&)>
    void gainsPerCall (benchmark::State& state)
    {
        const int order = (int) state.range (0);
        std::vector<float> gains ((size_t) ((order + 1) * (order + 1)));
        float azimuth = -180.0f;

        for (auto _ : state)
        {
            compute (azimuth, 10.0f, order, gains);
            // Together with the clobber below, this makes the stored gains count as used, so the
            // optimiser cannot drop the writes being timed.
            benchmark::DoNotOptimize (gains.data());
            benchmark::ClobberMemory();

            // Half-degree steps are exact in float, so the sweep reaches 180 exactly and covers
            // 721 azimuths before it starts again.
            azimuth = azimuth >= 180.0f ? -180.0f : azimuth + 0.5f;
        }

        state.SetItemsProcessed (state.iterations());
        state.counters["gains"] = benchmark::Counter ((double) gains.size());
    }

    // One call per direction change and source: twice per ramped block.
    void computeSHGainsPerCall (benchmark::State& state) { gainsPerCall<computeSHGains> (state); }

    void perValueGainsReference (benchmark::State& state) { gainsPerCall<perValueGains> (state); }

    // What a ramped block computes: both sides of the source, at one elevation.
    void computeSHGainsBothSides (benchmark::State& state)
    {
        const int order = (int) state.range (0);
        std::vector<float> left ((size_t) ((order + 1) * (order + 1))), right (left.size());
        float azimuth = -180.0f;

        for (auto _ : state)
        {
            computeSHGains (azimuth + 30.0f, azimuth - 30.0f, 10.0f, order, left, right);
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
            benchmark::ClobberMemory();

            azimuth = azimuth >= 180.0f ? -180.0f : azimuth + 0.5f;
        }

        // One item is one call, although it fills two sets; the counter below counts both, 128
        // gains at order 7.
        state.SetItemsProcessed (state.iterations());
        state.counters["gains"] = benchmark::Counter ((double) (left.size() + right.size()));
    }
}

BENCHMARK (computeSHGainsPerCall)->ArgName ("order")->Arg (7)->Arg (10)->Unit (benchmark::kMicrosecond);
BENCHMARK (computeSHGainsBothSides)->ArgName ("order")->Arg (7)->Arg (10)->Unit (benchmark::kMicrosecond);
BENCHMARK (perValueGainsReference)->ArgName ("order")->Arg (7)->Arg (10)->Unit (benchmark::kMicrosecond);
