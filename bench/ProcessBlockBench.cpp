/*
 * Times the encoding of two sine sources into Ambisonic channels at three depths: the whole
 * processor, the gain kernels alone, and a plain multiply-and-add loop as a yardstick. The
 * processor runs share one path: a processor is built under a posed host, given its parameters,
 * prepared, checked for the order asked for, fed blocks and released. The kernel runs skip the
 * processor and compute their gains up front from the same angles. Two further runs use a
 * near-silent signal close to the pole to show what subnormal numbers cost. The registrations at
 * the end pair these functions with orders and a way of timing.
 */
#include "BenchCommon.h"

#include "Ambisonics.h"
#include "EncoderKernels.h"
#include "HostIdentity.h"
#include "Identifiers.h"
#include "OrbisalAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    // The processor must report exactly this many inputs or processBlock skips the run, since the
    // signals go into channels 0 and 1.
    constexpr int sourcesEncoded = 2;

    // Not on a step boundary of zero, so every gain of every order is in play.
    constexpr float steadyAzimuth = 30.0f;
    // The ramp swings between these two azimuths. The first equals steadyAzimuth, where
    // makeProcessor leaves the parameter.
    constexpr float rampAzimuthA = 30.0f;
    constexpr float rampAzimuthB = 40.0f;
    constexpr float elevation = 10.0f;
    // In the kernel runs the two sources sit half the width to either side of the azimuth: 30
    // degrees with width 60 gives 60 and 0.
    constexpr float width = 60.0f;

    // Orders above this make makeProcessor take the REAPER pose; order 7 itself still runs as the
    // plain host.
    constexpr int highestStandardOrder = 7;

    // 0.1 degree from the pole, and a tail at 1e-30 of full scale.
    constexpr float subnormalElevation = 89.9f;
    // Half-scale sines times this peak at 5e-31, still a normal float. A product turns subnormal
    // once the gain is below about 2.4e-8, as the smallest normal float is about 1.2e-38.
    constexpr float quietTail = 1.0e-30f;

    // Takes the value in the parameter's own units and converts it, because setValueNotifyingHost
    // expects 0 to 1. The id must name an existing parameter, as the pointer is used straight
    // away.
    void setParameter (OrbisalAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // One block of a sine at half scale, starting at phase zero. The benchmarks replay this same
    // block, so the wave does not run on from one block to the next.
    std::vector<float> makeSignal (float frequency)
    {
        std::vector<float> signal ((size_t) bench::blockSize);

        for (size_t k = 0; k < signal.size(); ++k)
            signal[k] = 0.5f * std::sin (2.0f * 3.14159265f * frequency * (float) k / (float) sampleRate);

        return signal;
    }

    // A processor as a VST3 host builds it: order 10 exists only under REAPER 7 or later.
    std::unique_ptr<OrbisalAudioProcessor> makeProcessor (int order)
    {
        // The pose has to be in place before the constructor runs. As a named local it lasts until
        // the function returns, so it also covers the parameter changes and the preparation, but
        // not the blocks that callers process later.
        const HostIdentity::ScopedPose pose (order > highestStandardOrder
                                                 ? HostIdentity::Pose { "reaper.exe", "7.0.0.0", juce::AudioProcessor::wrapperType_VST3 }
                                                 : HostIdentity::Pose { "bench-host", "", juce::AudioProcessor::wrapperType_VST3 });

        auto processor = std::make_unique<OrbisalAudioProcessor>();

        // The parameters are set before prepareToPlay, so the preparation already sees the values
        // to be measured.
        setParameter (*processor, ParameterIds::order, (float) order);
        setParameter (*processor, ParameterIds::azimuth, steadyAzimuth);
        setParameter (*processor, ParameterIds::elevation, elevation);
        setParameter (*processor, ParameterIds::width, width);

        processor->prepareToPlay (sampleRate, bench::blockSize);
        return processor;
    }

    // Reports its own time for each block through SetIterationTime, so it has to be registered
    // with UseManualTime.
    void processBlock (benchmark::State& state, bool ramping)
    {
        const int order = (int) state.range (0);
        auto processor = makeProcessor (order);

        // Without this check a lower order could be timed and reported under the label of the one
        // asked for.
        if (processor->getMaxOrder() < order)
        {
            state.SkipWithError ("the processor does not reach this order");
            return;
        }

        const int numInputs = processor->getTotalNumInputChannels();
        const int numOutputs = processor->getTotalNumOutputChannels();
        const int numWritten = bench::channelsForOrder (order);

        if (numInputs != sourcesEncoded || numOutputs < numWritten)
        {
            state.SkipWithError ("unexpected bus layout");
            return;
        }

        // Input and output share this buffer, so it needs the larger of the two channel counts.
        juce::AudioBuffer<float> buffer (juce::jmax (numInputs, numOutputs), bench::blockSize);
        juce::MidiBuffer midi;
        const auto left = makeSignal (440.0f);
        const auto right = makeSignal (660.0f);
        auto* azimuth = processor->parameters.getParameter (ParameterIds::azimuth);
        const float azimuthA = azimuth->convertTo0to1 (rampAzimuthA);
        const float azimuthB = azimuth->convertTo0to1 (rampAzimuthB);
        // The parameter starts at azimuth A, so the first change must go to B: 40, 30, 40 and so
        // on. Starting with A would leave the first block without a change.
        bool useA = false;

        for (auto _ : state)
        {
            // The host hands in fresh input every block; the encoder overwrote the last.
            buffer.copyFrom (0, 0, left.data(), bench::blockSize);
            buffer.copyFrom (1, 0, right.data(), bench::blockSize);

            // On this thread, the message thread, a change also publishes the record at
            // once; a host's automation arrives on the audio thread, which only marks it.
            // So only the block itself is timed.
            if (ramping)
            {
                azimuth->setValueNotifyingHost (useA ? azimuthA : azimuthB);
                useA = ! useA;
            }

            const auto start = std::chrono::steady_clock::now();
            processor->processBlock (buffer, midi);
            // These two keep the compiler from dropping the output or moving its writes past the
            // clock reading that follows.
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }

        bench::setCounters (state, numWritten);
        processor->releaseResources();
    }

    void processBlockSteady (benchmark::State& state) { processBlock (state, false); }
    void processBlockRamping (benchmark::State& state) { processBlock (state, true); }

    // The arithmetic the encoder cannot avoid, at the speed of memory: one pass
    // over each written channel, each output sample written once from both sources,
    // out = g0 * s0 + g1 * s1, vectorised as widely as the CPU allows.
    inline __attribute__ ((always_inline)) void onePass (float* const* out, int numWritten, const float* s0,
                                                          const float* s1, const float* g0, const float* g1)
    {
        for (int channel = 0; channel < numWritten; ++channel)
        {
            // The restrict promise lets the compiler vectorise without testing for overlap. It
            // holds because the sources are separate vectors, not channels of the output buffer.
            float* __restrict destination = out[channel];
            const float a = g0[channel], b = g1[channel];

            for (int k = 0; k < bench::blockSize; ++k)
                destination[k] = a * s0[k] + b * s1[k];
        }
    }

    // Because onePass is forced inline, its loop is compiled here with AVX2 allowed. Calling this
    // on a CPU without AVX2 can stop the program with an illegal instruction, so the caller asks
    // the CPU first.
    __attribute__ ((target ("avx2"))) void onePassAvx2 (float* const* out, int numWritten, const float* s0,
                                                       const float* s1, const float* g0, const float* g1)
    {
        onePass (out, numWritten, s0, s1, g0, g1);
    }

    __attribute__ ((target ("avx512f"))) void onePassAvx512 (float* const* out, int numWritten, const float* s0,
                                                            const float* s1, const float* g0, const float* g1)
    {
        onePass (out, numWritten, s0, s1, g0, g1);
    }

    // The same loop with just the instruction set the whole file is built for, so it needs no CPU
    // check.
    void onePassBaseline (float* const* out, int numWritten, const float* s0, const float* s1, const float* g0,
                          const float* g1)
    {
        onePass (out, numWritten, s0, s1, g0, g1);
    }

    void onePassReference (benchmark::State& state)
    {
        const int order = (int) state.range (0);
        const int numWritten = bench::channelsForOrder (order);
        const int bufferChannels = juce::jmax (sourcesEncoded, bench::busChannelsForOrder (order));

        juce::AudioBuffer<float> buffer (bufferChannels, bench::blockSize);
        buffer.clear();

        const std::vector<float> sources[sourcesEncoded] = { makeSignal (440.0f), makeSignal (660.0f) };
        std::vector<float> gains[sourcesEncoded];

        // Simple falling gains stand in for computed ones: channel 0 gets 0.5 from the first
        // source and 0.25 from the second. None is zero or subnormal.
        for (int source = 0; source < sourcesEncoded; ++source)
            for (int channel = 0; channel < numWritten; ++channel)
                gains[source].push_back (0.5f / (float) (1 + channel + source));

        auto* const* out = buffer.getArrayOfWritePointers();
        // The widest set is tested first, since a CPU with AVX-512 also reports AVX2 and would
        // otherwise get the narrower version. The choice is made once, outside the timed loop.
        const auto pass = __builtin_cpu_supports ("avx512f") ? onePassAvx512
                          : __builtin_cpu_supports ("avx2")  ? onePassAvx2
                                                             : onePassBaseline;

        for (auto _ : state)
        {
            pass (out, numWritten, sources[0].data(), sources[1].data(), gains[0].data(), gains[1].data());
            benchmark::DoNotOptimize (out[0]);
            benchmark::ClobberMemory();
        }

        bench::setCounters (state, numWritten);
    }

    // A quiet tail at order 10 near the pole: the high-index gains are tiny, so
    // most products fall below the smallest normal float unless they are flushed.
    void processBlockSubnormal (benchmark::State& state)
    {
        constexpr int order = 10;
        auto processor = makeProcessor (order);
        // makeProcessor has already prepared with the ordinary elevation, so the steep one is set
        // afterwards and the preparation repeated.
        setParameter (*processor, ParameterIds::elevation, subnormalElevation);
        processor->prepareToPlay (sampleRate, bench::blockSize);

        if (processor->getMaxOrder() < order)
        {
            state.SkipWithError ("the processor does not reach this order");
            return;
        }

        juce::AudioBuffer<float> buffer (juce::jmax (processor->getTotalNumInputChannels(),
                                                     processor->getTotalNumOutputChannels()),
                                         bench::blockSize);
        juce::MidiBuffer midi;
        auto left = makeSignal (440.0f), right = makeSignal (660.0f);

        for (auto* signal : { &left, &right })
            for (auto& sample : *signal)
                sample *= quietTail;

        // The first block ramps to the pole; time the steady ones after it.
        buffer.copyFrom (0, 0, left.data(), bench::blockSize);
        buffer.copyFrom (1, 0, right.data(), bench::blockSize);
        processor->processBlock (buffer, midi);

        for (auto _ : state)
        {
            // Unlike in processBlock, these copies count towards the result, because this
            // benchmark is timed by the loop and not by hand.
            buffer.copyFrom (0, 0, left.data(), bench::blockSize);
            buffer.copyFrom (1, 0, right.data(), bench::blockSize);
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        bench::setCounters (state, bench::channelsForOrder (order));
        processor->releaseResources();
    }

    // The kernels alone, without the gains' computation and the input copy.
    void kernel (benchmark::State& state, bool ramping)
    {
        const int order = (int) state.range (0);
        const int channels = bench::channelsForOrder (order);
        std::vector<float> gains[4];
        // Entries 0 and 1 are the left source at the start and end of the ramp (60 and 70
        // degrees), 2 and 3 the right source (0 and 10). The steady kernel uses the two start
        // sets, 0 and 2.
        computeSHGains (rampAzimuthA + width * 0.5f, elevation, order, gains[0]);
        computeSHGains (rampAzimuthB + width * 0.5f, elevation, order, gains[1]);
        computeSHGains (rampAzimuthA - width * 0.5f, elevation, order, gains[2]);
        computeSHGains (rampAzimuthB - width * 0.5f, elevation, order, gains[3]);

        juce::AudioBuffer<float> buffer (bench::busChannelsForOrder (order), bench::blockSize);
        const auto left = makeSignal (440.0f), right = makeSignal (660.0f);
        // The block is built from raw pointers into the buffer and both signals, so these must
        // outlive it and keep their size. The inputs lie outside the buffer, so they need no
        // refill between iterations.
        const EncoderKernels::Block<float> block { buffer.getArrayOfWritePointers(), channels, 0, bench::blockSize,
                                                   left.data(), right.data() };

        for (auto _ : state)
        {
            if (ramping)
                EncoderKernels::encodeRamp (block, gains[0].data(), gains[1].data(), gains[2].data(), gains[3].data());
            else
                EncoderKernels::encodeSteady (block, gains[0].data(), gains[2].data());

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        bench::setCounters (state, channels);
    }

    void steadyKernel (benchmark::State& state) { kernel (state, false); }
    void rampKernel (benchmark::State& state) { kernel (state, true); }

    // The same block through the steady kernel alone, with subnormals computed (as the
    // encoder did before it flushed them) and flushed, side by side.
    void steadyKernelSubnormal (benchmark::State& state)
    {
        constexpr int order = 10;
        const int channels = bench::channelsForOrder (order);
        std::vector<float> leftGains, rightGains;
        computeSHGains (steadyAzimuth + width * 0.5f, subnormalElevation, order, leftGains);
        computeSHGains (steadyAzimuth - width * 0.5f, subnormalElevation, order, rightGains);

        juce::AudioBuffer<float> buffer (channels, bench::blockSize);
        auto left = makeSignal (440.0f), right = makeSignal (660.0f);

        for (auto* signal : { &left, &right })
            for (auto& sample : *signal)
                sample *= quietTail;

        const EncoderKernels::Block<float> block { buffer.getArrayOfWritePointers(), channels, 0, bench::blockSize,
                                                   left.data(), right.data() };
        // A pointer makes the scoped flush optional. It is created after the gains and signals, so
        // both variants start from the same data, and it stays in force until the function
        // returns.
        std::unique_ptr<juce::ScopedNoDenormals> flush;

        if (state.range (0) != 0)
            flush = std::make_unique<juce::ScopedNoDenormals>();

        for (auto _ : state)
        {
            EncoderKernels::encodeSteady (block, leftGains.data(), rightGains.data());
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        // Counts subnormal samples in the output of the last pass. These are sums of two products,
        // so the share describes the results and not the single products.
        int subnormal = 0;

        for (int channel = 0; channel < channels; ++channel)
            for (int k = 0; k < bench::blockSize; ++k)
                subnormal += std::fpclassify (buffer.getSample (channel, k)) == FP_SUBNORMAL ? 1 : 0;

        state.counters["subnormal_share"] = benchmark::Counter ((double) subnormal / (channels * bench::blockSize));
        bench::setCounters (state, channels);
    }
}

namespace
{
    // With --benchmark_repetitions, the fastest repetition too: the one that other
    // load on the machine disturbed least.
    double fastest (const std::vector<double>& times) { return *std::min_element (times.begin(), times.end()); }

    // Orders 1, 3 and 7 run under the plain host pose and 10 under the REAPER one, where a
    // processor is involved.
    void orders (benchmark::internal::Benchmark* b)
    {
        b->ArgName ("order")->Arg (1)->Arg (3)->Arg (7)->Arg (10)->Unit (benchmark::kMicrosecond);
        b->ComputeStatistics ("min", fastest);
    }
}

// Manual time is required here, because processBlock hands in its own measurement; the kernel and
// one-pass runs below are timed by the loop.
BENCHMARK (processBlockSteady)->Apply (orders)->UseManualTime();
BENCHMARK (processBlockRamping)->Apply (orders)->UseManualTime();
BENCHMARK (onePassReference)->Apply (orders);
BENCHMARK (steadyKernel)->Apply (orders);
BENCHMARK (rampKernel)->Apply (orders);
BENCHMARK (processBlockSubnormal)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
// Argument 0 computes subnormals in full and 1 flushes them. The order is fixed inside the
// function, so the list of orders is not applied.
BENCHMARK (steadyKernelSubnormal)->ArgName ("flushed")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
