/*
 * Runs test signals through the processor's processBlock and compares the output with gains that
 * computeSHGains gives for the same direction. A channel should hold half the sum of left input
 * times left gain and right input times right gain, with the sides at the azimuth plus and minus
 * half the width. The usual course is to set the parameters, prepare, run a block so the gains
 * settle, then check a later one. One helper checks held gains, another a block in which the gains
 * move between two directions.
 */
#include "Ambisonics.h"
#include "Identifiers.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using testutils::PosedProcessor;

namespace
{
    constexpr int blockSize = 64;

    // The inputs differ in shape and offset, so swapped sides show up. Left starts at 0.25 and
    // right at 0.5 - 0.125 = 0.375, so a zero at sample 0 can only come from a gain.
    float leftSignal (int k) { return std::sin (0.05f * (float) k) + 0.25f; }
    float rightSignal (int k) { return 0.5f * std::cos (0.13f * (float) k) - 0.125f; }

    // Angles are in degrees. There are (order + 1) squared gains, one per channel: 16 for order 3,
    // 25 for order 4.
    std::vector<float> gainsFor (float azimuth, float elevation, int order)
    {
        std::vector<float> gains;
        computeSHGains (azimuth, elevation, order, gains);
        return gains;
    }

    // The sum of one side's contribution with the gain ramped by repeated addition,
    // as the encoder is meant to do it.
    std::vector<float> rampedContribution (float start, float end, const std::vector<float>& source)
    {
        std::vector<float> out (source.size());
        // Dividing by the full length makes the ramp begin exactly at start and stop one step
        // short of end: from 0 to 1 over 64 samples the last gain is 63/64 = 0.984375.
        const float step = (end - start) / (float) source.size();
        float gain = start;

        for (size_t k = 0; k < source.size(); ++k)
        {
            out[k] = gain * source[k];
            // Adding the step collects float rounding that start + k * step would not. expectRamp
            // compares within a few units in the last place, so the two forms are not
            // interchangeable.
            gain += step;
        }

        return out;
    }

    // GoogleTest builds a new fixture for every test, so each starts with a processor that has not
    // yet processed a block.
    class EncoderTest : public ::testing::Test
    {
    protected:
        EncoderTest() : host (testutils::vst3Host()) {}

        OrbisalAudioProcessor& processor() { return host.processor; }

        void set (float azimuth, float elevation, float width, int order)
        {
            testutils::setParameter (processor(), ParameterIds::azimuth, azimuth);
            testutils::setParameter (processor(), ParameterIds::elevation, elevation);
            testutils::setParameter (processor(), ParameterIds::width, width);
            testutils::setParameter (processor(), ParameterIds::order, (float) order);
        }

        void prepare (int samples = blockSize) { processor().prepareToPlay (48000.0, samples); }

        // One block as the framework would pass it: max (inputs, outputs) channels.
        juce::AudioBuffer<float> block (int samples = blockSize, int firstSample = 0)
        {
            // Processing is in place, so the buffer needs the larger of the two counts. Channels
            // that carry no input start cleared.
            const int channels = juce::jmax (processor().getTotalNumInputChannels(),
                                             processor().getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, samples);
            buffer.clear();

            for (int k = 0; k < samples; ++k)
            {
                if (processor().getTotalNumInputChannels() > 0)
                    buffer.setSample (0, k, leftSignal (firstSample + k));
                if (processor().getTotalNumInputChannels() > 1)
                    buffer.setSample (1, k, rightSignal (firstSample + k));
            }

            return buffer;
        }

        // firstSample shifts the test signals, not the processor. The check that follows must be
        // given the same offset, or it compares against the wrong stretch of signal.
        juce::AudioBuffer<float> run (int samples = blockSize, int firstSample = 0)
        {
            auto buffer = block (samples, firstSample);
            juce::MidiBuffer midi;
            processor().processBlock (buffer, midi);
            return buffer;
        }

        static std::vector<float> signal (float (*f) (int), int samples, int firstSample = 0)
        {
            std::vector<float> values ((size_t) samples);
            for (int k = 0; k < samples; ++k)
                values[(size_t) k] = f (firstSample + k);
            return values;
        }

        // Returns void because ASSERT_NEAR returns from the function it stands in; a failure ends
        // this check but not the calling test. Channels beyond the gain vectors must be silent,
        // which covers those above the order.
        static void expectSteady (const juce::AudioBuffer<float>& out, const std::vector<float>& left,
                                  const std::vector<float>& right, int firstSample = 0, bool mono = false)
        {
            for (int channel = 0; channel < out.getNumChannels(); ++channel)
            {
                const float gL = channel < (int) left.size() ? left[(size_t) channel] : 0.0f;
                const float gR = channel < (int) right.size() ? right[(size_t) channel] : 0.0f;

                for (int k = 0; k < out.getNumSamples(); ++k)
                {
                    const float l = leftSignal (firstSample + k);
                    const float r = mono ? l : rightSignal (firstSample + k);
                    ASSERT_NEAR (out.getSample (channel, k), 0.5f * (gL * l + gR * r), 1e-6f)
                        << "channel " << channel << " sample " << k;
                }
            }
        }

        // The first `samples` samples of `channels` channels, ramping from one pair of
        // gains to another over a block of that many samples.
        static void expectRamp (const juce::AudioBuffer<float>& out, int channels, int samples,
                                const std::vector<float>& fromLeft, const std::vector<float>& toLeft,
                                const std::vector<float>& fromRight, const std::vector<float>& toRight,
                                int firstSample)
        {
            // samples is also the ramp length, since rampedContribution takes its step from the
            // source size. out may be longer, but the gain vectors need an entry for every channel
            // checked.
            const auto left = signal (leftSignal, samples, firstSample);
            const auto right = signal (rightSignal, samples, firstSample);

            for (int channel = 0; channel < channels; ++channel)
            {
                const auto index = (size_t) channel;
                const auto l = rampedContribution (fromLeft[index], toLeft[index], left);
                const auto r = rampedContribution (fromRight[index], toRight[index], right);

                for (int k = 0; k < samples; ++k)
                    ASSERT_FLOAT_EQ (out.getSample (channel, k), 0.5f * (l[(size_t) k] + r[(size_t) k]))
                        << "channel " << channel << " sample " << k;
            }
        }

        PosedProcessor host;
    };
}

TEST_F (EncoderTest, MonoFrontAtOrderOnePassesAtUnitGain)
{
    auto layout = processor().getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor().setBusesLayout (layout));

    set (0, 0, 0, 1);
    prepare();
    run(); // the first block starts from the front at the new order
    const auto out = run (blockSize, blockSize);

    for (int k = 0; k < blockSize; ++k)
    {
        const float in = leftSignal (blockSize + k);
        EXPECT_FLOAT_EQ (out.getSample (0, k), in);
        // Channels 1 and 2 are the left-right and up-down components, so a source straight ahead
        // gives them nothing. Channel 3 points forward and has gain 1, like channel 0.
        EXPECT_EQ (out.getSample (1, k), 0.0f);
        EXPECT_EQ (out.getSample (2, k), 0.0f);
        EXPECT_FLOAT_EQ (out.getSample (3, k), in);

        for (int channel = 4; channel < out.getNumChannels(); ++channel)
            ASSERT_EQ (out.getSample (channel, k), 0.0f);
    }
}

TEST_F (EncoderTest, StereoAtWidthZeroEncodesTheSumOnEveryWrittenChannel)
{
    set (30, 45, 0, 7);
    prepare();
    run();
    const auto out = run (blockSize, blockSize);
    const auto gains = gainsFor (30, 45, 7);
    expectSteady (out, gains, gains, blockSize);
}

TEST_F (EncoderTest, StereoAtWidth180PlacesTheSidesLeftAndRight)
{
    // Half of 180 puts left at +90 and right at -90 degrees.
    set (0, 0, 180, 1);
    prepare();
    run();
    const auto out = run (blockSize, blockSize);

    for (int k = 0; k < blockSize; ++k)
    {
        const float l = leftSignal (blockSize + k), r = rightSignal (blockSize + k);
        EXPECT_FLOAT_EQ (out.getSample (0, k), 0.5f * (l + r));
        EXPECT_NEAR (out.getSample (1, k), 0.5f * (l - r), 1e-7f);
        EXPECT_EQ (out.getSample (2, k), 0.0f);
        // Channel 3 is not exactly zero at the sides: a tiny remainder is left, equal for both, so
        // it multiplies the sum. The tolerance is far below it, so plain zeros would fail.
        EXPECT_NEAR (out.getSample (3, k), -2.1855694e-8f * (l + r), 1e-12f);
    }
}

TEST_F (EncoderTest, DirectionChangeRampsByAccumulationOverOneBlock)
{
    set (-20, 10, 40, 3);
    prepare();
    run();
    run (blockSize, blockSize);

    set (60.5, -15, 40, 3);
    const auto ramp = run (blockSize, 2 * blockSize);

    // The sides lie 20 either way of the azimuth: 0 and -40 before the change, 80.5 and 40.5 after
    // it.
    const auto oldL = gainsFor (-20 + 20, 10, 3), oldR = gainsFor (-20 - 20, 10, 3);
    const auto newL = gainsFor (60.5f + 20, -15, 3), newR = gainsFor (60.5f - 20, -15, 3);
    expectRamp (ramp, 16, blockSize, oldL, newL, oldR, newR, 2 * blockSize);

    // The target applies from the next block on.
    expectSteady (run (blockSize, 3 * blockSize), newL, newR, 3 * blockSize);
}

namespace
{
    struct SingleAngleChange
    {
        const char* name;
        float azimuth, elevation, width;
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's
    // namespace. Without it a failing case is printed as raw bytes.
    void PrintTo (const SingleAngleChange& change, std::ostream* os)
    {
        *os << change.name << " to azimuth " << change.azimuth << ", elevation " << change.elevation << ", width "
            << change.width;
    }

    class EncoderSingleAngleTest : public EncoderTest, public ::testing::WithParamInterface<SingleAngleChange>
    {
    };
}

// Each angle alone moves a side: a change of any one of them ramps the gains over
// one block and holds the new ones from the next.
TEST_P (EncoderSingleAngleTest, ChangeOfOneAngleAloneRampsToTheNewDirection)
{
    constexpr int order = 7;
    set (-20, 10, 40, order);
    prepare();
    run();
    run (blockSize, blockSize);

    const auto& change = GetParam();
    set (change.azimuth, change.elevation, change.width, order);
    const auto ramp = run (blockSize, 2 * blockSize);

    // The starting sides are -20 + 20 = 0 and -20 - 20 = -40. The width row ends at 27.5 and
    // -67.5.
    const auto oldL = gainsFor (0, 10, order), oldR = gainsFor (-40, 10, order);
    const float halfWidth = change.width * 0.5f;
    const auto newL = gainsFor (change.azimuth + halfWidth, change.elevation, order);
    const auto newR = gainsFor (change.azimuth - halfWidth, change.elevation, order);
    // Guards the table: a row that kept the left side in place would turn its ramp check into a
    // steady one.
    ASSERT_NE (newL, oldL);
    expectRamp (ramp, 64, blockSize, oldL, newL, oldR, newR, 2 * blockSize);

    expectSteady (run (blockSize, 3 * blockSize), newL, newR, 3 * blockSize);
}

// Each row differs from the starting values -20, 10 and 40 in one angle. The name becomes part of
// the test name, so it must be unique and hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Angles, EncoderSingleAngleTest,
                          ::testing::Values (SingleAngleChange { "azimuth", 35, 10, 40 },
                                             SingleAngleChange { "elevation", -20, -25, 40 },
                                             SingleAngleChange { "width", -20, 10, 95 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (EncoderTest, OrderDropAtSameDirectionSilencesHigherChannelsAtOnce)
{
    set (45, 20, 30, 3);
    prepare();
    run();
    run (blockSize, blockSize);

    // The direction stays, so the remaining channels do not ramp. Channels 4 to 15 carried sound
    // before and must be zero from the first sample, which expectSteady sees because order 1 gives
    // 4 gains.
    testutils::setParameter (processor(), ParameterIds::order, 1);
    const auto out = run (blockSize, 2 * blockSize);
    expectSteady (out, gainsFor (60, 20, 1), gainsFor (30, 20, 1), 2 * blockSize);
}

TEST_F (EncoderTest, OrderRiseStartsNewChannelsAtFullGain)
{
    set (45, 20, 30, 1);
    prepare();
    run();

    // Going from 4 to 36 channels, the new ones are expected at their final gain from sample 0,
    // with no fade from silence.
    testutils::setParameter (processor(), ParameterIds::order, 5);
    const auto out = run (blockSize, blockSize);
    expectSteady (out, gainsFor (60, 20, 5), gainsFor (30, 20, 5), blockSize);
}

TEST_F (EncoderTest, OrderAndDirectionTogetherRampFromTheOldDirectionAtTheNewOrder)
{
    set (0, 0, 0, 2);
    prepare();
    run();

    set (90, 0, 0, 4);
    const auto out = run (blockSize, blockSize);
    // The start is the old direction worked out at the new order. Channels 9 to 24 were silent at
    // order 2, yet they ramp from the front's gains, not from zero.
    const auto from = gainsFor (0, 0, 4), to = gainsFor (90, 0, 4);
    expectRamp (out, 25, blockSize, from, to, from, to, blockSize);
}

TEST_F (EncoderTest, FirstBlockAfterConstructionRampsFromTheFront)
{
    set (90, 0, 0, 7);
    prepare();
    const auto out = run();

    const auto front = gainsFor (0, 0, 7), side = gainsFor (90, 0, 7);
    // The front has no gain on channel 1, while the inputs add up to 0.625. The zero therefore
    // shows that the ramp starts at the front although no block came before.
    EXPECT_FLOAT_EQ (out.getSample (1, 0), 0.5f * front[1] * (leftSignal (0) + rightSignal (0)));
    EXPECT_EQ (out.getSample (1, 0), 0.0f) << "the first sample is at the front's gain";

    // From 0 towards 1 this gives 63/64 = 0.984375. It is evaluated left to right in float;
    // brackets around (blockSize - 1) / blockSize would make it integer division and give 0.
    const float lastGain = front[1] + (side[1] - front[1]) * (blockSize - 1) / blockSize;
    const int last = blockSize - 1;
    EXPECT_NEAR (out.getSample (1, last), 0.5f * lastGain * (leftSignal (last) + rightSignal (last)), 1e-5f);

    expectSteady (run (blockSize, blockSize), side, side, blockSize);
}

TEST_F (EncoderTest, ZeroLengthBlockStoresTheNewDirectionWithoutARamp)
{
    set (0, 0, 0, 3);
    prepare();
    run();

    set (-120, 30, 10, 3);
    // There are no samples to ramp over, but the new direction still becomes the current one.
    // Otherwise the next block would ramp from the front and fail the steady check.
    run (0);

    expectSteady (run (blockSize, blockSize), gainsFor (-115, 30, 3), gainsFor (-125, 30, 3), blockSize);
}

TEST_F (EncoderTest, RepreparedProcessorIsSteadyAtTheCurrentDirection)
{
    set (10, 10, 10, 3);
    prepare();
    run();

    // Moved while the host was not processing: no ramp after the next prepare.
    set (-50, 5, 20, 3);
    // A prepare after earlier processing starts at the current direction, unlike the first block
    // after construction, which ramps from the front.
    prepare();
    expectSteady (run(), gainsFor (-40, 5, 3), gainsFor (-60, 5, 3));
}

TEST_F (EncoderTest, OverlongBlockIsEncodedInSlicesWithinTheScratchBuffers)
{
    set (0, 0, 0, 3);
    prepare (blockSize);
    run();

    set (70, 0, 0, 3);
    // That is 197 samples against a prepared size of 64: three full slices and one of 5. The ramp
    // must span the first 64, not the whole block.
    const int longBlock = 3 * blockSize + 5;
    const auto out = run (longBlock, blockSize);

    // The first slice ramps to the new direction, the rest hold it.
    const auto from = gainsFor (0, 0, 3), to = gainsFor (70, 0, 3);
    expectRamp (out, 16, blockSize, from, to, from, to, blockSize);

    // expectSteady would begin at sample 0, inside the ramp. k counts within this block, so the
    // signal index adds the block already run.
    for (int channel = 0; channel < 16; ++channel)
    {
        for (int k = blockSize; k < longBlock; ++k)
        {
            const float expected = 0.5f * (to[(size_t) channel] * leftSignal (blockSize + k)
                                           + to[(size_t) channel] * rightSignal (blockSize + k));
            ASSERT_NEAR (out.getSample (channel, k), expected, 1e-6f) << "channel " << channel << " sample " << k;
        }
    }
}

TEST_F (EncoderTest, DoublePrecisionPathEncodesLikeTheFloatPath)
{
    set (33, -21, 50, 4);
    prepare();

    juce::AudioBuffer<double> buffer (64, blockSize);
    juce::MidiBuffer midi;

    // The first pass uses up the ramp from the front; the second is checked. Output overwrites the
    // input, so both passes refill the buffer.
    for (int pass = 0; pass < 2; ++pass)
    {
        buffer.clear();
        for (int k = 0; k < blockSize; ++k)
        {
            buffer.setSample (0, k, leftSignal (k));
            buffer.setSample (1, k, rightSignal (k));
        }
        processor().processBlock (buffer, midi);
    }

    const auto gL = gainsFor (58, -21, 4), gR = gainsFor (8, -21, 4);

    for (int channel = 0; channel < 64; ++channel)
        for (int k = 0; k < blockSize; ++k)
        {
            // The gains are float but the mix must be done in double: a detour through float
            // samples would leave errors near 1e-8, far above the 1e-12 allowed. The sides are 33
            // + 25 = 58 and 33 - 25 = 8.
            const double expected = channel < 25 ? 0.5 * ((double) gL[(size_t) channel] * leftSignal (k)
                                                          + (double) gR[(size_t) channel] * rightSignal (k))
                                                 : 0.0;
            ASSERT_NEAR (buffer.getSample (channel, k), expected, 1e-12) << "channel " << channel;
        }
}

// Outputs fewer than the order needs, and inputs beyond the first two.
TEST (EncoderLayouts, ShortOutputLayoutWritesOnlyItsChannels)
{
    PosedProcessor host;
    auto& processor = host.processor;
    auto layout = processor.getBusesLayout();
    for (auto& bus : layout.outputBuses)
        bus = juce::AudioChannelSet::ambisonic (1);
    ASSERT_TRUE (processor.setBusesLayout (layout));
    ASSERT_EQ (processor.getTotalNumOutputChannels(), 16);

    testutils::setParameter (processor, ParameterIds::azimuth, 25);
    processor.prepareToPlay (48000.0, blockSize);

    // More channels than the layout has: the encoder must stay within the layout.
    juce::AudioBuffer<float> buffer (20, blockSize);
    juce::MidiBuffer midi;

    for (int pass = 0; pass < 2; ++pass)
    {
        buffer.clear();
        // Both inputs carry the left signal, so half their sum is that signal. The 9s act as stale
        // data: channels 2 to 15 must be overwritten with encoded sound, and 16 to 19 must come
        // back as zero.
        for (int channel = 0; channel < 20; ++channel)
            for (int k = 0; k < blockSize; ++k)
                buffer.setSample (channel, k, channel < 2 ? leftSignal (k) : 9.0f);
        processor.processBlock (buffer, midi);
    }

    const auto gains = gainsFor (25, 0, 7);

    for (int channel = 0; channel < 20; ++channel)
        for (int k = 0; k < blockSize; ++k)
            ASSERT_NEAR (buffer.getSample (channel, k), channel < 16 ? gains[(size_t) channel] * leftSignal (k) : 0.0f,
                         1e-6f)
                << "channel " << channel;
}

TEST (EncoderLayouts, AmbisonicInputEncodesOnlyItsFirstTwoChannels)
{
    PosedProcessor host (testutils::vst3Host ("Cubase13"));
    auto& processor = host.processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::ambisonic (1);
    ASSERT_TRUE (processor.setBusesLayout (layout));

    testutils::setParameter (processor, ParameterIds::width, 60);
    testutils::setParameter (processor, ParameterIds::order, 2);
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (64, blockSize);
    juce::MidiBuffer midi;

    for (int pass = 0; pass < 2; ++pass)
    {
        buffer.clear();
        for (int k = 0; k < blockSize; ++k)
        {
            buffer.setSample (0, k, leftSignal (k));
            buffer.setSample (1, k, rightSignal (k));
            // Large constants on channels 2 and 3 would stand out if they were mixed in or left
            // behind in the output.
            buffer.setSample (2, k, 5.0f);
            buffer.setSample (3, k, -7.0f);
        }
        processor.processBlock (buffer, midi);
    }

    const auto gL = gainsFor (30, 0, 2), gR = gainsFor (-30, 0, 2);

    for (int channel = 0; channel < 64; ++channel)
        for (int k = 0; k < blockSize; ++k)
        {
            const float expected = channel < 9 ? 0.5f * (gL[(size_t) channel] * leftSignal (k)
                                                         + gR[(size_t) channel] * rightSignal (k))
                                               : 0.0f;
            ASSERT_NEAR (buffer.getSample (channel, k), expected, 1e-6f) << "channel " << channel;
        }
}
