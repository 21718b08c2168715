/*
 * Feeds the same random blocks to the processor and to a reference encoder and compares what both
 * leave in the host's buffer. SetUp poses as a host, applies the layout and then sizes the
 * reference from the result. The tests set parameters, call prepare, which readies both sides, and
 * then runBlock, which hands the reference the values the processor reads. One test walks a table
 * of changes and block sizes, preparing afresh for each entry; the other plays one long seeded
 * sequence without starting over.
 */
#include "Identifiers.h"
#include "ProcessorTestUtils.h"
#include "support/FrameworkEncoder.h"
#include "support/SampleComparison.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

// The processor's output against the encoder written with the framework's buffer
// operations, sample for sample, for every layout, order, kind of block and size.
namespace
{
    // The pose decides the highest order and the default buses; the input and the output order
    // then replace parts of that layout. Extra channels are filled and compared like the rest, so
    // a stray write beyond the processor's own channels shows up.
    struct Configuration
    {
        const char* name;
        HostIdentity::Pose pose;
        juce::AudioChannelSet input;
        int outputBusOrder; // 0 keeps the host's output buses
        int extraChannels;  // the host's buffer beyond the processor's channels
    };

    // GoogleTest finds this by argument-dependent lookup; without it a failing case would be
    // printed as raw bytes.
    void PrintTo (const Configuration& c, std::ostream* os) { *os << c.name; }

    const Configuration configurations[] = {
        { "Stereo", testutils::vst3Host(), juce::AudioChannelSet::stereo(), 0, 0 },
        { "Mono", testutils::vst3Host(), juce::AudioChannelSet::mono(), 0, 0 },
        { "AmbisonicInput", testutils::vst3Host ("Cubase13"), juce::AudioChannelSet::ambisonic (1), 0, 0 },
        { "ShortOutputs", testutils::vst3Host(), juce::AudioChannelSet::stereo(), 1, 4 },
        { "Order10Stereo", testutils::vst3Host ("reaper", "7.0.0.0"), juce::AudioChannelSet::stereo(), 0, 0 },
        { "Order10Mono", testutils::vst3Host ("reaper", "7.0.0.0"), juce::AudioChannelSet::mono(), 0, 0 },
    };

    struct Direction
    {
        float azimuth, elevation, width;
    };

    constexpr Direction firstDirection { 30.0f, 10.0f, 60.0f };
    constexpr Direction secondDirection { -112.5f, -41.0f, 17.5f };

    // What happens just before the third block of a run. The flags combine, so a new direction can
    // meet a new order or a new preparation.
    struct Change
    {
        const char* name;
        bool direction, order;
        bool preparedAtAnotherOrder; // and the order back to the last block's before the next
    };

    constexpr Change changes[] = {
        { "steady", false, false, false },
        { "ramping", true, false, false },
        { "order change", false, true, false },
        { "ramping with an order change", true, true, false },
        { "prepared at another order", false, false, true },
        { "ramping, prepared at another order", true, false, true },
    };

    // Prepared for 64 samples, hosts may still send these.
    constexpr int zeroLength = 0;
    // 197 samples, three full blocks of 64 and five more, so neither one block nor a whole number
    // of them covers it.
    constexpr int overlong = 3 * 64 + 5;

    class EncoderSamples : public ::testing::TestWithParam<Configuration>
    {
    protected:
        void SetUp() override
        {
            const auto& c = GetParam();
            host = std::make_unique<testutils::PosedProcessor> (c.pose);
            auto& processor = host->processor;

            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (0) = c.input;

            if (c.outputBusOrder > 0)
                for (auto& bus : layout.outputBuses)
                    bus = juce::AudioChannelSet::ambisonic (c.outputBusOrder);

            // The processor must take the layout before its channel totals are read below. If it
            // refuses, GoogleTest skips the test body, so nothing runs without a reference.
            ASSERT_TRUE (processor.setBusesLayout (layout));

            numChannels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels())
                          + c.extraChannels;
            reference = std::make_unique<FrameworkEncoder::Encoder> (
                processor.getMaxOrder(), processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        }

        OrbisalAudioProcessor& processor() { return host->processor; }
        int maxOrder() { return processor().getMaxOrder(); }

        void set (const Direction& direction)
        {
            testutils::setParameter (processor(), ParameterIds::azimuth, direction.azimuth);
            testutils::setParameter (processor(), ParameterIds::elevation, direction.elevation);
            testutils::setParameter (processor(), ParameterIds::width, direction.width);
        }

        void setOrder (int order) { testutils::setParameter (processor(), ParameterIds::order, (float) order); }

        // The values as the processor reads them, after the parameters' snapping.
        FrameworkEncoder::Parameters now()
        {
            return { testutils::getParameter (processor(), ParameterIds::azimuth),
                     testutils::getParameter (processor(), ParameterIds::elevation),
                     testutils::getParameter (processor(), ParameterIds::width),
                     testutils::getParameter (processor(), ParameterIds::order) };
        }

        // Set the parameters before calling this: both sides are prepared with the values current
        // at this moment, and a later change counts as a change between blocks.
        void prepare (int samplesPerBlock)
        {
            processor().prepareToPlay (48000.0, samplesPerBlock);
            reference->prepare (now(), samplesPerBlock);
        }

        // One block of random input through both; every channel of the host's buffer compared.
        template <typename T>
        ::testing::AssertionResult runBlock (int numSamples, bool silentClearedInput = false)
        {
            juce::AudioBuffer<T> buffer (numChannels, numSamples);

            // Output channels get noise too, so any channel that should be overwritten or cleared
            // but is not differs from the reference.
            for (int channel = 0; channel < numChannels; ++channel)
                for (int k = 0; k < numSamples; ++k)
                    buffer.setSample (channel, k, SampleComparison::randomSample<T> (random));

            // Besides zeroing the samples, clear() marks the buffer as cleared, a state that
            // writing zeros one by one would not give. The random numbers are drawn all the same.
            if (silentClearedInput)
                buffer.clear();

            // Copied before either side runs, because both work in place and would otherwise read
            // each other's output.
            auto expected = buffer;
            {
                // The processor flushes subnormals; so does its measure here.
                const juce::ScopedNoDenormals noDenormals;
                reference->process (expected, now());
            }

            juce::MidiBuffer midi;
            processor().processBlock (buffer, midi);
            return SampleComparison::sameSamples (expected, buffer);
        }

        template <typename T>
        void runTable()
        {
            const char* precision = sizeof (T) == sizeof (float) ? "float" : "double";

            for (int order = 1; order <= maxOrder(); ++order)
            {
                for (const auto& change : changes)
                {
                    for (const int blockSize : { 1, 7, 64, 512, 4096, zeroLength, overlong })
                    {
                        const int prepared = blockSize == zeroLength || blockSize == overlong ? 64 : blockSize;
                        // The next order up, wrapping at the top: with a maximum of 7, order 3
                        // changes to 4 and order 7 to 1.
                        const int otherOrder = order % maxOrder() + 1;
                        const int lowerOrder = order > 1 ? order - 1 : maxOrder();

                        // Parameters come before the preparation, so each run starts at rest on
                        // the first direction, whatever the run before left behind.
                        set (firstDirection);
                        setOrder (order);
                        prepare (prepared);

                        // Blocks 0 and 1 run unchanged, block 2 meets the change, and block 3
                        // shows whether the state left behind is right.
                        for (int block = 0; block < 4; ++block)
                        {
                            if (block == 2)
                            {
                                if (change.direction)
                                    set (secondDirection);
                                if (change.order)
                                    setOrder (otherOrder);

                                if (change.preparedAtAnotherOrder)
                                {
                                    // Both sides are prepared at the neighbouring order, then the
                                    // parameter returns to the order under test without another
                                    // preparation. The next block therefore asks for an order
                                    // other than the prepared one.
                                    setOrder (lowerOrder);
                                    prepare (prepared);
                                    setOrder (order);
                                }
                            }

                            // The change meets the block of the size under test; the others are full.
                            const int samples = block == 2 ? blockSize : prepared;
                            ASSERT_TRUE (runBlock<T> (samples))
                                << precision << ", order " << order << ", " << change.name << ", block of " << samples
                                << " after preparing " << prepared << ", block " << block;
                        }
                    }
                }
            }
        }

        std::unique_ptr<testutils::PosedProcessor> host;
        std::unique_ptr<FrameworkEncoder::Encoder> reference;
        int numChannels = 0;
        // A fixed seed makes failures repeatable. Each test gets a new fixture, so the noise
        // starts over with it.
        std::mt19937 random { 7u };
    };
}

TEST_P (EncoderSamples, EveryOrderChangeAndBlockSizeGivesTheFrameworkSamples)
{
    runTable<float>();

    // A failed assertion inside runTable only leaves runTable, so the test has to ask before going
    // on to the second precision.
    if (! HasFatalFailure())
        runTable<double>();
}

// Random angles, orders, block sizes, preparations and precisions, one after another
// on one processor, so that every path meets every state the others leave.
TEST_P (EncoderSamples, RandomSequencesGiveTheFrameworkSamples)
{
    // Kept apart from the generator for the noise, so the choices do not depend on how many
    // samples a block draws.
    std::mt19937 choices (1234u);
    auto chance = [&] (int percent) { return std::uniform_int_distribution<int> (0, 99) (choices) < percent; };
    auto pick = [&] (auto... values)
    {
        // A value listed more than once is picked more often, each entry having the same chance.
        const int options[] = { values... };
        return options[std::uniform_int_distribution<int> (0, (int) sizeof...(values) - 1) (choices)];
    };
    // Both ends can be reached: from -180 to 180 there are 1440 steps, and 1440 quarter degrees
    // above -180 is 180.
    auto angle = [&] (float low, float high)
    {
        // Quarter steps hit the parameters' half-degree snapping both ways.
        return low + 0.25f * (float) std::uniform_int_distribution<int> (0, (int) ((high - low) * 4.0f)) (choices);
    };

    // Each parameter is drawn separately, so one call may change several. About 40 percent of the
    // calls change none, which leaves steady blocks in the mix.
    auto changeParameters = [&]
    {
        if (chance (30))
            testutils::setParameter (processor(), ParameterIds::azimuth, angle (-180.0f, 180.0f));
        if (chance (20))
            testutils::setParameter (processor(), ParameterIds::elevation, angle (-90.0f, 90.0f));
        if (chance (15))
            testutils::setParameter (processor(), ParameterIds::width, angle (0.0f, 180.0f));
        if (chance (15))
            setOrder (std::uniform_int_distribution<int> (1, maxOrder()) (choices));
    };

    // The first block needs a preparation, so one is made here rather than left to chance in the
    // loop.
    int prepared = 64;
    prepare (prepared);

    for (int step = 0; step < 600; ++step)
    {
        changeParameters();

        // Changes may come on either side of a preparation.
        if (chance (8))
        {
            prepared = pick (16, 64, 256, 512);
            prepare (prepared);
            changeParameters();
        }

        // Three of the eight entries are the full prepared size. The entry 2 * prepared + 3 goes
        // past it, for example 131 samples after preparing 64, and the last is any length from 1
        // up to it.
        const int samples = pick (0, 1, 7, prepared, prepared, prepared, 2 * prepared + 3,
                                  std::uniform_int_distribution<int> (1, prepared) (choices));
        const bool silent = chance (3);

        // The precision is drawn anew for each block, so float and double blocks follow one
        // another on the same processor state.
        if (chance (50))
            ASSERT_TRUE (runBlock<float> (samples, silent)) << "float block " << step << " of " << samples;
        else
            ASSERT_TRUE (runBlock<double> (samples, silent)) << "double block " << step << " of " << samples;
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, EncoderSamples, ::testing::ValuesIn (configurations),
                          [] (const auto& info) { return std::string (info.param.name); });
