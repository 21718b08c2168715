#include "link/LinkTestUtils.h"
#include "processor/ProcessorTestUtils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

// How long closing a project of linked instances takes, as a host does it: one
// instance destroyed after the other on the message thread, with no message
// handled in between. Each sends its goodbye, shuts its sending side and waits
// for the server's close; the serving instance does the same with every client.
// The time is the whole close, the processors' own teardown included.
namespace
{
    using Instance = testutils::PosedProcessor;

    bool everyoneListsEveryone (const std::vector<std::unique_ptr<Instance>>& instances)
    {
        for (const auto& instance : instances)
            if (instance->processor.sourceList.size() != (int) instances.size())
                return false;

        return true;
    }

    // Arguments: the number of instances, and whether the serving one (built
    // first) goes first or last.
    void closeLinkedInstances (benchmark::State& state)
    {
        const auto count = (size_t) state.range (0);
        const bool serverFirst = state.range (1) != 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            std::vector<std::unique_ptr<Instance>> instances;

            for (size_t i = 0; i < count; ++i)
                instances.push_back (std::make_unique<Instance>());

            if (! linktest::pumpUntil ([&] { return everyoneListsEveryone (instances); }, 20000))
            {
                state.SkipWithError ("the instances did not link up");
                break;
            }

            if (! serverFirst)
                std::reverse (instances.begin(), instances.end());

            state.ResumeTiming();

            for (auto& instance : instances)
                instance.reset();

            state.PauseTiming();
            linktest::pumpFor (100);
            state.ResumeTiming();
        }
    }
}

BENCHMARK (closeLinkedInstances)
    ->ArgNames ({ "instances", "server_first" })
    ->Args ({ 1, 1 })
    ->Args ({ 8, 0 })
    ->Args ({ 8, 1 })
    ->Args ({ 32, 0 })
    ->Args ({ 32, 1 })
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
