/*
 * Checks which ambisonic orders, buses and layouts the processor offers under different hosts and
 * plug-in formats. Each case builds a new processor through PosedProcessor, because the order
 * limit and the declared buses are expected to follow from the pose. The first table compares the
 * buses present after construction and the range of the order parameter. The second asks
 * isBusesLayoutSupported about one layout under nine poses, without applying it.
 */
#include "Identifiers.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

using Set = juce::AudioChannelSet;
using testutils::PosedProcessor;

namespace
{
    // A pose is the executable's name, its file version and the plug-in format. An empty version
    // stands for a host whose version could not be told.
    const HostIdentity::Pose otherHost { "some-daw", "", juce::AudioProcessor::wrapperType_VST3 };
    const HostIdentity::Pose reaper6 { "reaper.exe", "6.82.0.0", juce::AudioProcessor::wrapperType_VST3 };
    const HostIdentity::Pose reaper7 { "reaper.exe", "7.0.0.0", juce::AudioProcessor::wrapperType_VST3 };
    // A major version of two digits has to count as newer than 7, which a comparison of the
    // version as text would get wrong, since "1" sorts before "7".
    const HostIdentity::Pose reaper12 { "REAPER", "12.1.4.0", juce::AudioProcessor::wrapperType_VST3 };
    const HostIdentity::Pose reaperWithoutVersion { "reaper", "", juce::AudioProcessor::wrapperType_VST3 };
    const HostIdentity::Pose cubase { "Cubase13.exe", "", juce::AudioProcessor::wrapperType_VST3 };
    // A full path with a directory and a version digit in the name must still be recognised as
    // Nuendo.
    const HostIdentity::Pose nuendo { "C:/Program Files/Steinberg/Nuendo 12/Nuendo12.exe", "",
                                      juce::AudioProcessor::wrapperType_VST3 };
    const HostIdentity::Pose audioUnitReaper7 { "REAPER", "7.1", juce::AudioProcessor::wrapperType_AudioUnit };
    // Here the format outweighs the host: although the executable is Reaper 7, the order stays at
    // 7 and there is a single output bus, as for AAX elsewhere.
    const HostIdentity::Pose aaxReaper7 { "reaper.exe", "7.0.0.0", juce::AudioProcessor::wrapperType_AAX };
    const HostIdentity::Pose aax { "Pro Tools", "", juce::AudioProcessor::wrapperType_AAX };
    const HostIdentity::Pose standalone { "reaper.exe", "7.0.0.0", juce::AudioProcessor::wrapperType_Standalone };

    struct OrderCase
    {
        const char* what;
        HostIdentity::Pose pose;
        int maxOrder;
        const char* outputName;
        // One entry per output bus. An order n takes (n + 1) squared channels, so { 3, 3, 3, 3 }
        // gives 4 * 16 = 64 for order 7, and { 7, 3, 3, 3, 2 } gives 64 + 48 + 9 = 121 for order
        // 10.
        std::vector<int> outputOrders;
    };

    class OrderLimitAndDeclaredBuses : public ::testing::TestWithParam<OrderCase> {};
}

TEST_P (OrderLimitAndDeclaredBuses, FollowTheHostAndFormat)
{
    const auto& c = GetParam();
    PosedProcessor host (c.pose);
    auto& processor = host.processor;

    EXPECT_EQ (processor.getMaxOrder(), c.maxOrder);

    const auto outputs = (int) c.outputOrders.size();
    // Asserted rather than expected, because the loop below uses the same index for the buses and
    // for outputOrders.
    ASSERT_EQ (processor.getBusCount (false), outputs);
    ASSERT_EQ (processor.getBusCount (true), outputs > 0 ? 1 : 0);

    if (outputs == 0)
        return;

    auto* input = processor.getBus (true, 0);
    EXPECT_EQ (input->getName(), "Stereo Input");
    EXPECT_EQ (input->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (input->isEnabled());

    int channels = 0;

    for (int bus = 0; bus < outputs; ++bus)
    {
        auto* output = processor.getBus (false, bus);
        EXPECT_EQ (output->getName(), c.outputName);
        EXPECT_EQ (output->getCurrentLayout(), Set::ambisonic (c.outputOrders[(size_t) bus])) << "bus " << bus;
        EXPECT_TRUE (output->isEnabled());
        channels += output->getNumberOfChannels();
    }

    // A new row must keep this sum. If the buses held fewer channels than the highest order needs,
    // the top components would have nowhere to go.
    EXPECT_EQ (channels, (c.maxOrder + 1) * (c.maxOrder + 1)) << "the buses carry every channel of the highest order";

    // The declared default is itself an accepted layout.
    EXPECT_TRUE (processor.isBusesLayoutSupported (processor.getBusesLayout()));

    auto* order = dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter (ParameterIds::order));
    ASSERT_NE (order, nullptr);
    EXPECT_EQ (order->getNormalisableRange().start, 1.0f);
    // The parameter's upper end moves with the host, and its starting value is that upper end, so
    // a new instance begins at the highest order.
    EXPECT_EQ (order->getNormalisableRange().end, (float) c.maxOrder);
    EXPECT_EQ (testutils::getParameter (processor, ParameterIds::order), (float) c.maxOrder);
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, OrderLimitAndDeclaredBuses,
    ::testing::Values (
        OrderCase { "OtherHost", otherHost, 7, "7th Order Output", { 3, 3, 3, 3 } },
        OrderCase { "Reaper6", reaper6, 7, "7th Order Output", { 3, 3, 3, 3 } },
        OrderCase { "ReaperWithoutVersion", reaperWithoutVersion, 7, "7th Order Output", { 3, 3, 3, 3 } },
        OrderCase { "Reaper7", reaper7, 10, "10th Order Output", { 7, 3, 3, 3, 2 } },
        OrderCase { "Reaper12", reaper12, 10, "10th Order Output", { 7, 3, 3, 3, 2 } },
        OrderCase { "AudioUnitReaper7", audioUnitReaper7, 10, "10th Order Output", { 7, 3, 3, 3, 2 } },
        OrderCase { "Cubase", cubase, 7, "7th Order Output", { 3, 3, 3, 3 } },
        OrderCase { "AaxInReaper7", aaxReaper7, 7, "7th Order Output", { 7 } },
        OrderCase { "Aax", aax, 7, "7th Order Output", { 7 } }),
    [] (const auto& info) { return std::string (info.param.what); });

// The pose names Reaper 7, which would get order 10 as a VST3, so the zeros here come from the
// standalone format alone.
TEST (OrderLimit, OtherFormatsGetNoOrderAndNoBuses)
{
    PosedProcessor host (standalone);
    EXPECT_EQ (host.processor.getMaxOrder(), 0);
    EXPECT_EQ (host.processor.getBusCount (true), 0);
    EXPECT_EQ (host.processor.getBusCount (false), 0);
}

namespace
{
    // One layout and the answer expected from each group of hosts. The five flags are given by
    // position in the table, so their order here must match the column heads there.
    struct LayoutCase
    {
        const char* what;
        std::vector<Set> inputs, outputs;
        bool other, reaperBelow7, reaper7, cubaseOrNuendo, aaxFormat;
    };

    std::vector<Set> repeated (const Set& set, int count) { return std::vector<Set> ((size_t) count, set); }

    // The same five buses that Reaper 7 is expected to declare by default, 121 channels in all.
    std::vector<Set> reaperOutputs()
    {
        return { Set::ambisonic (7), Set::ambisonic (3), Set::ambisonic (3), Set::ambisonic (3), Set::ambisonic (2) };
    }

    // The sets are added in order, so the first entry of each vector becomes the main bus.
    juce::AudioProcessor::BusesLayout makeLayout (const LayoutCase& c)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& set : c.inputs)
            layout.inputBuses.add (set);
        for (const auto& set : c.outputs)
            layout.outputBuses.add (set);
        return layout;
    }

    class LayoutRules : public ::testing::TestWithParam<LayoutCase> {};
}

TEST_P (LayoutRules, AcceptExactlyWhatEachHostAllows)
{
    const auto& c = GetParam();
    const auto layout = makeLayout (c);

    // Five flags cover nine poses: Reaper without a version is held to the answers for versions
    // below 7, and AAX inside Reaper 7 to those for AAX.
    const std::pair<HostIdentity::Pose, bool> hosts[] = {
        { otherHost, c.other },        { reaper6, c.reaperBelow7 },  { reaperWithoutVersion, c.reaperBelow7 },
        { reaper7, c.reaper7 },        { reaper12, c.reaper7 },      { cubase, c.cubaseOrNuendo },
        { nuendo, c.cubaseOrNuendo }, { aax, c.aaxFormat },          { aaxReaper7, c.aaxFormat },
    };

    for (const auto& [pose, expected] : hosts)
    {
        // Each pose gets its own processor, and a mismatch is only recorded, so one wrong host
        // does not hide the others.
        PosedProcessor host (pose);
        EXPECT_EQ (host.processor.isBusesLayoutSupported (layout), expected)
            << c.what << " under " << pose.executableName << " " << pose.fileVersion;
    }
}

// With four third-order outputs, a mono or stereo input passes everywhere, a first-order one only
// in Cubase and Nuendo, and 5.1, a disabled bus or no bus nowhere. The "other" column refuses each
// row with unequal outputs, while Cubase and AAX take mixed ones behind an ambisonic first bus. Of
// the five-bus rows, the Reaper columns accept only 7, 3, 3, 3, 2, yet six equal buses pass again.
// One or four buses of 64 discrete channels pass everywhere but in AAX.
INSTANTIATE_TEST_SUITE_P (
    Layouts, LayoutRules,
    ::testing::Values (
        //                                                          other  reaper<7 reaper7 cubase aax
        LayoutCase { "FourAmbi3", { Set::stereo() }, repeated (Set::ambisonic (3), 4), true, true, true, true, true },
        LayoutCase { "MonoInput", { Set::mono() }, repeated (Set::ambisonic (3), 4), true, true, true, true, true },
        LayoutCase { "ReaperFiveBuses", { Set::stereo() }, reaperOutputs(), false, true, true, true, true },
        LayoutCase { "FiveEqualBuses", { Set::stereo() }, repeated (Set::ambisonic (3), 5), true, false, false, true,
                     true },
        LayoutCase { "SixEqualBuses", { Set::stereo() }, repeated (Set::ambisonic (2), 6), true, true, true, true,
                     true },
        LayoutCase { "AmbisonicInput", { Set::ambisonic (1) }, repeated (Set::ambisonic (3), 4), false, false, false,
                     true, false },
        LayoutCase { "Order7AmbisonicInput", { Set::ambisonic (7) }, { Set::ambisonic (7) }, false, false, false,
                     true, false },
        LayoutCase { "SurroundInput", { Set::create5point1() }, repeated (Set::ambisonic (3), 4), false, false,
                     false, false, false },
        LayoutCase { "NoInputBus", {}, repeated (Set::ambisonic (3), 4), false, false, false, false, false },
        LayoutCase { "DisabledInputBus", { Set::disabled() }, repeated (Set::ambisonic (3), 4), false, false, false,
                     false, false },
        LayoutCase { "OneDiscrete64", { Set::stereo() }, { Set::discreteChannels (64) }, true, true, true, true,
                     false },
        LayoutCase { "FourDiscrete64", { Set::stereo() }, repeated (Set::discreteChannels (64), 4), true, true, true,
                     true, false },
        LayoutCase { "FiveDiscrete64", { Set::stereo() }, repeated (Set::discreteChannels (64), 5), true, false,
                     false, true, false },
        LayoutCase { "Discrete64ThenAmbi3", { Set::stereo() }, { Set::discreteChannels (64), Set::ambisonic (3) },
                     false, false, false, true, false },
        LayoutCase { "MixedOrders", { Set::stereo() },
                     { Set::ambisonic (3), Set::ambisonic (2), Set::ambisonic (3), Set::ambisonic (3) }, false, false,
                     false, true, true },
        LayoutCase { "LaterBusesStereo", { Set::stereo() }, { Set::ambisonic (5), Set::stereo() }, false, false,
                     false, true, true },
        LayoutCase { "StereoOutput", { Set::stereo() }, { Set::stereo() }, false, false, false, false, false },
        LayoutCase { "Discrete16Output", { Set::stereo() }, { Set::discreteChannels (16) }, false, false, false,
                     false, false },
        LayoutCase { "NoOutputBus", { Set::stereo() }, {}, false, false, false, false, false },
        LayoutCase { "ExtraInputBusesIgnored", { Set::mono(), Set::create7point1() }, { Set::ambisonic (1) }, true,
                     true, true, true, true }),
    [] (const auto& info) { return std::string (info.param.what); });
