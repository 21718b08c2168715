#include "Identifiers.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include "link/LinkTestUtils.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// Every heap allocation made by a thread while it is being watched is counted.
namespace
{
    thread_local bool watching = false;
    std::atomic<int> allocationsWhileWatching { 0 };

    void* allocate (std::size_t size)
    {
        if (watching)
            allocationsWhileWatching.fetch_add (1);

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    struct ScopedAllocationWatch
    {
        ScopedAllocationWatch() { allocationsWhileWatching = 0; watching = true; }
        ~ScopedAllocationWatch() { watching = false; }
        int count() const { return allocationsWhileWatching.load(); }
    };
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
    struct BlockCase
    {
        const char* what;
        HostIdentity::Pose pose;
        void (*change) (OrbisalAudioProcessor&, int block);
    };

    void steady (OrbisalAudioProcessor&, int) {}

    void ramping (OrbisalAudioProcessor& processor, int block)
    {
        testutils::setParameter (processor, ParameterIds::azimuth, block % 2 == 0 ? 45.0f : -30.0f);
        testutils::setParameter (processor, ParameterIds::width, (float) (block % 7) * 10.0f);
    }

    void orderChanging (OrbisalAudioProcessor& processor, int block)
    {
        testutils::setParameter (processor, ParameterIds::order, (float) (1 + block % processor.getMaxOrder()));
        if (block % 3 == 0)
            testutils::setParameter (processor, ParameterIds::elevation, (float) block);
    }

    class AudioThreadAllocation : public ::testing::TestWithParam<BlockCase> {};
}

TEST_P (AudioThreadAllocation, ProcessBlockNeverAllocatesOncePrepared)
{
    const auto& c = GetParam();
    testutils::PosedProcessor host (c.pose);
    auto& processor = host.processor;

    constexpr int blockSize = 256;
    processor.prepareToPlay (48000.0, blockSize);

    const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::AudioBuffer<double> doubleBuffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 24; ++block)
    {
        c.change (processor, block);

        for (int k = 0; k < blockSize; ++k)
        {
            buffer.setSample (0, k, 0.25f);
            buffer.setSample (1, k, -0.5f);
        }

        // Block sizes the host may send: the full one, shorter ones, an empty one.
        const int samples = block % 4 == 3 ? 0 : blockSize - (block % 4) * 17;
        buffer.setSize (channels, samples, false, false, true);
        doubleBuffer.setSize (channels, samples, false, false, true);

        const ScopedAllocationWatch watch;
        processor.processBlock (buffer, midi);
        processor.processBlock (doubleBuffer, midi);
        ASSERT_EQ (watch.count(), 0) << c.what << " block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Blocks, AudioThreadAllocation,
    ::testing::Values (BlockCase { "Steady", testutils::vst3Host(), steady },
                       BlockCase { "Ramping", testutils::vst3Host(), ramping },
                       BlockCase { "OrderChanging", testutils::vst3Host(), orderChanging },
                       BlockCase { "OrderChangingAtOrder10", testutils::vst3Host ("reaper", "7.0.0.0"),
                                   orderChanging }),
    [] (const auto& info) { return std::string (info.param.what); });

TEST (AudioThreadAllocationWatch, SeesAnAllocation)
{
    const ScopedAllocationWatch watch;
    auto vector = std::make_unique<std::vector<float>> (1000);
    EXPECT_GE (watch.count(), 2);
}

// The host's automation reaches the parameter listener on the audio thread: there
// it may only mark the angle; the record and the send follow on the message thread.
TEST (AudioThreadAllocation, AutomatedAnglesAllocateNothingOffTheMessageThread)
{
    testutils::PosedProcessor host;
    auto& processor = host.processor;
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 256);
    juce::MidiBuffer midi;
    auto* azimuth = processor.parameters.getParameter (ParameterIds::azimuth);
    auto* elevation = processor.parameters.getParameter (ParameterIds::elevation);
    auto* width = processor.parameters.getParameter (ParameterIds::width);

    int allocations = -1;
    constexpr int blocks = 200;

    std::thread audio ([&] {
        const ScopedAllocationWatch watch;

        for (int block = 0; block < blocks; ++block)
        {
            // As the VST3 client applies the host's parameter changes before each block.
            azimuth->setValueNotifyingHost (azimuth->convertTo0to1 ((float) (block % 360) - 180.0f));
            elevation->setValueNotifyingHost (elevation->convertTo0to1 ((float) (block % 90)));

            if (block % 10 == 0)
                width->setValueNotifyingHost (width->convertTo0to1 ((float) block * 0.5f));

            processor.processBlock (buffer, midi);
        }

        allocations = watch.count();
    });
    audio.join();

    EXPECT_EQ (allocations, 0);

    // Nothing of the record was written on that thread...
    EXPECT_EQ ((double) processor.ownSource.azimuth.getValue(), 0.0);

    // ...and the message thread takes the latest values.
    const double lastAzimuth = (double) ((blocks - 1) % 360) - 180.0;
    EXPECT_TRUE (linktest::pumpUntil ([&] {
        return (double) processor.ownSource.azimuth.getValue() == lastAzimuth
               && (double) processor.ownSource.elevation.getValue() == (double) ((blocks - 1) % 90)
               && (double) processor.ownSource.width.getValue() == 95.0;
    }));
}
