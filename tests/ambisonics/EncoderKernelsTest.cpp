/*
 * Checks the encoder kernels against the framework's own buffer operations by running both on
 * identical random input and comparing the resulting buffers. Each test case names an instruction
 * set and a sample type, and one templated routine sweeps ramps, denormal handling, channel
 * counts, block lengths and start offsets for it. Sets that the CPU or build cannot run are
 * skipped, not failed. A separate test compares the kernels' choice of set with the CPU flags that
 * Linux reports.
 */
#include "EncoderKernels.h"
#include "support/FrameworkEncoder.h"
#include "support/SampleComparison.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

using EncoderKernels::InstructionSet;
using SampleComparison::randomSample;
using SampleComparison::sameSamples;

namespace
{
    // The name ends up in the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    struct KernelCase
    {
        const char* name;
        InstructionSet set;
        bool isDouble;
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
    // KernelCase; without it a failing case would be printed as raw bytes.
    void PrintTo (const KernelCase& c, std::ostream* os) { *os << c.name; }

    class EncoderKernelsSamples : public ::testing::TestWithParam<KernelCase> {};

    // Gains with the framework's special cases among them: 0 (skipped), 1 (a plain add),
    // both zeros, and values small enough that their products are subnormal.
    float randomGain (std::mt19937& random)
    {
        const float special[] = { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1.0e-21f, -3.0e-38f };
        std::uniform_int_distribution<int> pick (0, 9);
        const int which = pick (random);

        // Picks 0 to 6 index the special values; 7, 8 and 9 fall through to a uniform draw, so
        // about three gains in ten are ordinary.
        if (which < (int) std::size (special))
            return special[which];

        return std::uniform_real_distribution<float> (-1.0f, 1.0f) (random);
    }

    template <typename T>
    void checkKernels (InstructionSet set)
    {
        // The fixed seed makes a failure repeatable. One generator runs through all combinations,
        // so editing the lists below also changes the data of later ones.
        std::mt19937 random (20260101u);
        const int channelCounts[] = { 1, 3, 4, 5, 8, 9, 16, 17, 64, 121 };
        // Lengths on both sides of 8 exercise loop remainders: in steps of eight, 7, 8 and 9
        // samples leave 7, 0 and 1 over. Zero checks an empty block.
        const int blockSizes[] = { 0, 1, 2, 7, 8, 9, 15, 64, 512, 4096 };

        for (const bool ramp : { false, true })
        for (const bool flush : { true, false })
        for (const int channels : channelCounts)
        for (const int samples : blockSizes)
        for (const int start : { 0, 3 })
        {
            std::vector<T> left ((size_t) samples), right ((size_t) samples);
            // Indices 0 and 1 are the left side's pair of gains, 2 and 3 the right side's; a
            // steady block uses just 0 and 2.
            std::vector<float> gains[4];

            for (auto& sample : left)
                sample = randomSample<T> (random);
            for (auto& sample : right)
                sample = randomSample<T> (random);

            for (auto& side : gains)
                for (int c = 0; c < channels; ++c)
                    side.push_back (randomGain (random));

            // Some ramps between equal gains, which the framework adds without a ramp.
            for (int c = 0; c < channels; c += 3)
                gains[1][(size_t) c] = gains[0][(size_t) c];

            // Stale values everywhere, so that a sample left unwritten shows.
            juce::AudioBuffer<T> expected (channels + 1, start + samples);
            // Channel 2, sample 5 starts as 3 * 0.25 + 5 = 5.75; no starting value is zero, so a
            // skipped sample cannot pass for a cleared one.
            for (int channel = 0; channel < expected.getNumChannels(); ++channel)
                for (int k = 0; k < expected.getNumSamples(); ++k)
                    expected.setSample (channel, k, (T) (channel + 1) * (T) 0.25 + (T) k);

            // Copied before either encoder runs, so both start from the same stale values.
            auto actual = expected;
            const EncoderKernels::Block<T> block { actual.getArrayOfWritePointers(), channels, start, samples,
                                                   left.data(), right.data() };
            const FrameworkEncoder::Side<T> leftSide { left.data(), gains[0].data(), ramp ? gains[1].data() : nullptr };
            const FrameworkEncoder::Side<T> rightSide { right.data(), gains[2].data(), ramp ? gains[3].data() : nullptr };

            // The channel past the written ones stays as it was: the reference clears it.
            for (int k = start; k < start + samples; ++k)
                actual.setSample (channels, k, (T) 0);

            {
                // Held by pointer so that the flush mode, when set, covers both encoders and ends
                // with this block, before the comparison.
                std::unique_ptr<juce::ScopedNoDenormals> noDenormals;
                if (flush)
                    noDenormals = std::make_unique<juce::ScopedNoDenormals>();

                FrameworkEncoder::encodeSlice (expected, start, samples, channels, leftSide, rightSide);

                if (ramp)
                    EncoderKernels::encodeRamp (block, gains[0].data(), gains[1].data(), gains[2].data(),
                                                gains[3].data(), set);
                else
                    EncoderKernels::encodeSteady (block, gains[0].data(), gains[2].data(), set);
            }

            // A failed assertion returns from this function, so the first mismatch ends the sweep
            // for this case.
            ASSERT_TRUE (sameSamples (expected, actual))
                << (ramp ? "ramp" : "steady") << (flush ? ", flushed" : ", not flushed") << ", " << channels
                << " channels, " << samples << " samples from " << start;
        }
    }

    // Reads the first flags line only, and answers false when the file cannot be opened or has no
    // such line.
    bool cpuInfoListsFlag (const std::string& flag)
    {
        std::ifstream cpuInfo ("/proc/cpuinfo");
        std::string line;

        while (std::getline (cpuInfo, line))
        {
            if (line.rfind ("flags", 0) != 0)
                continue;

            std::istringstream words (line);
            std::string word;

            // Whole words are compared, so "avx" would not match "avx2".
            while (words >> word)
                if (word == flag)
                    return true;

            return false;
        }

        return false;
    }
}

TEST_P (EncoderKernelsSamples, EqualTheFrameworkOperations)
{
    const auto& c = GetParam();

    if (! EncoderKernels::canUse (c.set))
        GTEST_SKIP() << "this CPU or build cannot run " << c.name;

    if (c.isDouble)
        checkKernels<double> (c.set);
    else
        checkKernels<float> (c.set);
}

INSTANTIATE_TEST_SUITE_P (Sets, EncoderKernelsSamples,
                          ::testing::Values (KernelCase { "PortableFloat", InstructionSet::portable, false },
                                             KernelCase { "PortableDouble", InstructionSet::portable, true },
                                             KernelCase { "Sse2Float", InstructionSet::sse2, false },
                                             KernelCase { "Sse2Double", InstructionSet::sse2, true },
                                             KernelCase { "Avx2Float", InstructionSet::avx2, false },
                                             KernelCase { "Avx2Double", InstructionSet::avx2, true },
                                             KernelCase { "Avx512Float", InstructionSet::avx512, false },
                                             KernelCase { "Avx512Double", InstructionSet::avx512, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The encoder runs the widest loops the CPU has, as the kernel reports its flags.
TEST (EncoderKernelsSets, TheWidestIsTheWidestTheCpuHas)
{
    if (! cpuInfoListsFlag ("sse2"))
        GTEST_SKIP() << "no x86-64 flags in /proc/cpuinfo";

    const bool avx2 = cpuInfoListsFlag ("avx2"), avx512 = cpuInfoListsFlag ("avx512f");
    EXPECT_TRUE (EncoderKernels::canUse (InstructionSet::sse2));
    // Equality checks both directions: a set offered without its CPU flag fails, and so does a
    // flag whose set is not offered.
    EXPECT_EQ (EncoderKernels::canUse (InstructionSet::avx2), avx2);
    EXPECT_EQ (EncoderKernels::canUse (InstructionSet::avx512), avx512);
    EXPECT_EQ (EncoderKernels::widest(),
               avx512 ? InstructionSet::avx512 : avx2 ? InstructionSet::avx2 : InstructionSet::sse2);
}
