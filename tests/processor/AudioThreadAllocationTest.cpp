/*
 * Checks that processing audio allocates nothing and, for whole blocks and for the kernels, that
 * it also takes no mutex and writes nothing. Each test prepares its processor or buffers first,
 * opens a ScopedAllocationWatch around the calls under test and reads the count while the watch is
 * still open. One test turns the watch on known allocations, because a zero elsewhere means
 * something only if the watch can see them.
 */
#include "AudioThreadWatch.h"
#include "EncoderKernels.h"
#include "Identifiers.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include "link/LinkTestUtils.h"

#include <cstdlib>
#include <thread>

// The watch interposes malloc, calloc and realloc (under operator new, the framework's
// buffers and heap blocks alike), pthread_mutex_lock and write.
namespace
{
    // The counts are running totals, so each watch subtracts the total it started from and watches
    // can follow one another without a reset.
    struct ScopedAllocationWatch
    {
        ScopedAllocationWatch() : before (audiowatch::total()) {}
        int count() const { return (int) (audiowatch::total() - before).allocations; }
        audiowatch::Counts seen() const { return audiowatch::total() - before; }

        // Members are initialised in the order declared, so the starting total is read before the
        // watch begins.
        const audiowatch::Counts before;
        const audiowatch::ScopedWatch watch;
    };
}

namespace
{
    struct BlockCase
    {
        const char* what;
        HostIdentity::Pose pose;
        void (*change) (OrbisalAudioProcessor&, int block);
    };

    void steady (OrbisalAudioProcessor&, int) {}

    // Even numbers come before float blocks and odd ones before double blocks, so azimuth
    // alternates between 45 and -30 and each change gives a new target. Width steps through 0, 10
    // and so on to 60, then starts again.
    void ramping (OrbisalAudioProcessor& processor, int block)
    {
        testutils::setParameter (processor, ParameterIds::azimuth, block % 2 == 0 ? 45.0f : -30.0f);
        testutils::setParameter (processor, ParameterIds::width, (float) (block % 7) * 10.0f);
    }

    void orderChanging (OrbisalAudioProcessor& processor, int block)
    {
        // The order climbs to the highest and wraps: with a maximum of 7, number 6 gives 7 and
        // number 7 gives 1 again. A maximum of 0 would divide by zero, so this change needs a host
        // that is given an order.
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
        for (int k = 0; k < blockSize; ++k)
        {
            buffer.setSample (0, k, 0.25f);
            buffer.setSample (1, k, -0.5f);
        }

        // Block sizes the host may send: the full one, shorter ones, an empty one.
        const int samples = block % 4 == 3 ? 0 : blockSize - (block % 4) * 17;
        // Resizing stays outside the watches. The lengths repeat as 256, 239, 222 and 0.
        buffer.setSize (channels, samples, false, false, true);
        doubleBuffer.setSize (channels, samples, false, false, true);

        // A change before each precision, so that the double path ramps too.
        c.change (processor, 2 * block);
        // Adds up the counts of both precisions; the parameter change between them stays
        // uncounted.
        audiowatch::Counts seen;
        {
            const ScopedAllocationWatch watch;
            processor.processBlock (buffer, midi);
            seen = watch.seen();
        }

        c.change (processor, 2 * block + 1);
        {
            const ScopedAllocationWatch watch;
            processor.processBlock (doubleBuffer, midi);
            seen = seen + watch.seen();
        }

        // Asserted after both watches have closed, so the strings of a failure message are not
        // counted. The first failing block ends the case.
        ASSERT_EQ (seen.allocations, 0) << c.what << " block " << block;
        ASSERT_EQ (seen.mutexLocks, 0) << c.what << " block " << block;
        ASSERT_EQ (seen.writes, 0) << c.what << " block " << block;
    }
}

// GoogleTest appends the name from the last argument to the test's own, so it must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Blocks, AudioThreadAllocation,
    ::testing::Values (BlockCase { "Steady", testutils::vst3Host(), steady },
                       BlockCase { "Ramping", testutils::vst3Host(), ramping },
                       BlockCase { "OrderChanging", testutils::vst3Host(), orderChanging },
                       BlockCase { "OrderChangingAtOrder10", testutils::vst3Host ("reaper", "7.0.0.0"),
                                   orderChanging }),
    [] (const auto& info) { return std::string (info.param.what); });

namespace
{
    // Through a volatile, so that the compiler cannot drop an allocation freed at once.
    void* volatile keptBlock = nullptr;

    // The caller frees the pointer read back from the volatile, not the one passed in, so the
    // store and the load both have to happen.
    void* keep (void* block)
    {
        keptBlock = block;
        return keptBlock;
    }
}

TEST (AudioThreadAllocationWatch, SeesEveryWayToAllocate)
{
    struct Way
    {
        const char* what;
        void (*allocate)();
    };

    const Way ways[] = {
        { "operator new", [] { auto vector = std::make_unique<std::vector<float>> (1000); } },
        { "malloc", [] { std::free (keep (std::malloc (100))); } },
        { "calloc", [] { std::free (keep (std::calloc (10, 10))); } },
        { "realloc", [] { std::free (keep (std::realloc (nullptr, 100))); } },
        { "a framework buffer's resize", [] { juce::AudioBuffer<float> buffer (2, 16); buffer.setSize (2, 4096); } },
    };

    for (const auto& way : ways)
    {
        const ScopedAllocationWatch watch;
        way.allocate();
        // At least one, not exactly one: make_unique above allocates the vector object and then
        // the storage for its 1000 floats.
        EXPECT_GE (watch.count(), 1) << way.what;
    }
}

// The kernels themselves, every instruction set this CPU runs, steady and ramping.
TEST (AudioThreadAllocation, EncoderKernelsNeverAllocate)
{
    using EncoderKernels::InstructionSet;
    // 121 is (10 + 1) squared, the channel count of a tenth-order signal.
    constexpr int channels = 121, samples = 300;
    juce::AudioBuffer<float> out (channels, samples), sources (2, samples);
    juce::AudioBuffer<double> outDouble (channels, samples), sourcesDouble (2, samples);
    sources.clear();
    sourcesDouble.clear();
    const std::vector<float> from ((size_t) channels, 0.25f), to ((size_t) channels, -0.5f);

    for (auto set :
         { InstructionSet::portable, InstructionSet::sse2, InstructionSet::avx2, InstructionSet::avx512 })
    {
        const EncoderKernels::Block<float> block { out.getArrayOfWritePointers(), channels, 0, samples,
                                                   sources.getReadPointer (0), sources.getReadPointer (1) };
        const EncoderKernels::Block<double> blockDouble { outDouble.getArrayOfWritePointers(), channels, 0, samples,
                                                          sourcesDouble.getReadPointer (0),
                                                          sourcesDouble.getReadPointer (1) };
        const ScopedAllocationWatch watch;
        EncoderKernels::encodeSteady (block, from.data(), to.data(), set);
        // Swapping the vectors in the second pair gives one ramp from 0.25 to -0.5 and one from
        // -0.5 to 0.25, so neither is constant.
        EncoderKernels::encodeRamp (block, from.data(), to.data(), to.data(), from.data(), set);
        EncoderKernels::encodeSteady (blockDouble, from.data(), to.data(), set);
        EncoderKernels::encodeRamp (blockDouble, from.data(), to.data(), to.data(), from.data(), set);
        const auto seen = watch.seen();
        EXPECT_EQ (seen.allocations + seen.mutexLocks + seen.writes, 0) << "instruction set " << (int) set;
    }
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

    // Starts at -1 so that the check fails unless the thread has stored its count.
    int allocations = -1;
    constexpr int blocks = 200;

    std::thread audio ([&] {
        const ScopedAllocationWatch watch;

        for (int block = 0; block < blocks; ++block)
        {
            // As the VST3 client applies the host's parameter changes before each block.
            azimuth->setValueNotifyingHost (azimuth->convertTo0to1 ((float) (block % 360) - 180.0f));
            elevation->setValueNotifyingHost (elevation->convertTo0to1 ((float) (block % 90)));

            // Width moves once in ten blocks, by 5 degrees, and is last set at block 190, to 95.
            if (block % 10 == 0)
                width->setValueNotifyingHost (width->convertTo0to1 ((float) block * 0.5f));

            processor.processBlock (buffer, midi);
        }

        // Read while the watch is open. Locks and writes are not judged in this test.
        allocations = watch.count();
    });
    audio.join();

    EXPECT_EQ (allocations, 0);

    // Nothing of the record was written on that thread...
    EXPECT_EQ ((double) processor.ownSource.azimuth.getValue(), 0.0);

    // ...and the message thread takes the latest values.
    const double lastAzimuth = (double) ((blocks - 1) % 360) - 180.0;
    // The last of the 200 blocks is 199, so azimuth ends at 199 - 180 = 19 and elevation at 199 %
    // 90 = 19. The untouched azimuth must be checked before this call, since pumping lets the
    // record take the new values.
    EXPECT_TRUE (linktest::pumpUntil ([&] {
        return (double) processor.ownSource.azimuth.getValue() == lastAzimuth
               && (double) processor.ownSource.elevation.getValue() == (double) ((blocks - 1) % 90)
               && (double) processor.ownSource.width.getValue() == 95.0;
    }));
}
