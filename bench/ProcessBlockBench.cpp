#include "BenchCommon.h"

#include "HostIdentity.h"
#include "Identifiers.h"
#include "OrbisalAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int sourcesEncoded = 2;

    // Not on a step boundary of zero, so every gain of every order is in play.
    constexpr float steadyAzimuth = 30.0f;
    constexpr float rampAzimuthA = 30.0f;
    constexpr float rampAzimuthB = 40.0f;
    constexpr float elevation = 10.0f;
    constexpr float width = 60.0f;

    constexpr int highestStandardOrder = 7;

    void setParameter (OrbisalAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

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
        const HostIdentity::ScopedPose pose (order > highestStandardOrder
                                                 ? HostIdentity::Pose { "reaper.exe", "7.0.0.0", juce::AudioProcessor::wrapperType_VST3 }
                                                 : HostIdentity::Pose { "bench-host", "", juce::AudioProcessor::wrapperType_VST3 });

        auto processor = std::make_unique<OrbisalAudioProcessor>();

        setParameter (*processor, ParameterIds::order, (float) order);
        setParameter (*processor, ParameterIds::azimuth, steadyAzimuth);
        setParameter (*processor, ParameterIds::elevation, elevation);
        setParameter (*processor, ParameterIds::width, width);

        processor->prepareToPlay (sampleRate, bench::blockSize);
        return processor;
    }

    void processBlock (benchmark::State& state, bool ramping)
    {
        const int order = (int) state.range (0);
        auto processor = makeProcessor (order);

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

        juce::AudioBuffer<float> buffer (juce::jmax (numInputs, numOutputs), bench::blockSize);
        juce::MidiBuffer midi;
        const auto left = makeSignal (440.0f);
        const auto right = makeSignal (660.0f);
        auto* azimuth = processor->parameters.getParameter (ParameterIds::azimuth);
        const float azimuthA = azimuth->convertTo0to1 (rampAzimuthA);
        const float azimuthB = azimuth->convertTo0to1 (rampAzimuthB);
        bool useA = false;

        for (auto _ : state)
        {
            // The host hands in fresh input every block; the encoder overwrote the last.
            buffer.copyFrom (0, 0, left.data(), bench::blockSize);
            buffer.copyFrom (1, 0, right.data(), bench::blockSize);

            if (ramping)
            {
                azimuth->setValueNotifyingHost (useA ? azimuthA : azimuthB);
                useA = ! useA;
            }

            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        bench::setCounters (state, numWritten);
        processor->releaseResources();
    }

    void processBlockSteady (benchmark::State& state) { processBlock (state, false); }
    void processBlockRamping (benchmark::State& state) { processBlock (state, true); }

    // The arithmetic the encoder cannot avoid: one multiply-add per source, sample
    // and written channel, into a buffer of the size the framework hands over.
    void multiplyAddReference (benchmark::State& state)
    {
        const int order = (int) state.range (0);
        const int numWritten = bench::channelsForOrder (order);
        const int bufferChannels = juce::jmax (sourcesEncoded, bench::busChannelsForOrder (order));

        juce::AudioBuffer<float> buffer (bufferChannels, bench::blockSize);
        buffer.clear();

        const std::vector<float> sources[sourcesEncoded] = { makeSignal (440.0f), makeSignal (660.0f) };
        std::vector<float> gains[sourcesEncoded];

        for (int source = 0; source < sourcesEncoded; ++source)
            for (int channel = 0; channel < numWritten; ++channel)
                gains[source].push_back (0.5f / (float) (1 + channel + source));

        auto* const* out = buffer.getArrayOfWritePointers();

        for (auto _ : state)
        {
            for (int source = 0; source < sourcesEncoded; ++source)
            {
                const float* src = sources[source].data();

                for (int channel = 0; channel < numWritten; ++channel)
                {
                    float* destination = out[channel];
                    const float g = gains[source][(size_t) channel];

                    for (int k = 0; k < bench::blockSize; ++k)
                        destination[k] += g * src[k];
                }
            }

            benchmark::DoNotOptimize (out[0]);
            benchmark::ClobberMemory();
        }

        bench::setCounters (state, numWritten);
    }
}

BENCHMARK (processBlockSteady)->ArgName ("order")->Arg (1)->Arg (3)->Arg (7)->Arg (10)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockRamping)->ArgName ("order")->Arg (1)->Arg (3)->Arg (7)->Arg (10)->Unit (benchmark::kMicrosecond);
BENCHMARK (multiplyAddReference)->ArgName ("order")->Arg (1)->Arg (3)->Arg (7)->Arg (10)->Unit (benchmark::kMicrosecond);
