/*
 * Checks what a host sees of a newly built processor and what its saved state carries: the
 * parameter layout, the order and types of the state properties, saving and loading, and the fixed
 * replies about programs and MIDI. Each test builds its own processor under a posed host, so
 * values set in one test do not reach another. Parameters are written through the normalised host
 * call and read back as plain values, so these checks pass through the range conversion too.
 */
#include "Identifiers.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

using testutils::PosedProcessor;

namespace
{
    // One expected row of the layout. The four floats are in the parameter's own unit, not on the
    // 0 to 1 scale that the host uses.
    struct ParameterCase
    {
        const char* id;
        const char* name;
        float start, end, step, defaultValue;
        const char* label;
    };
}

TEST (ProcessorParameters, LayoutIsTheFourParametersInHostOrder)
{
    PosedProcessor host;
    const auto& parameters = host.processor.getParameters();

    const ParameterCase expected[] = {
        { ParameterIds::azimuth, "Azimuth", -180, 180, 0.5f, 0, "deg" },
        { ParameterIds::elevation, "Elevation", -90, 90, 0.5f, 0, "deg" },
        { ParameterIds::width, "Width", 0, 180, 0.5f, 0, "deg" },
        { ParameterIds::order, "Order", 1, 7, 1, 7, "" },
    };

    // The loop indexes four entries, so a different count has to stop the test here.
    ASSERT_EQ (parameters.size(), 4) << "no bypass parameter of its own";

    for (int index = 0; index < 4; ++index)
    {
        const auto& c = expected[index];
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[index]);
        // The checks below dereference the pointer, so a failed cast has to end the test rather
        // than just be recorded.
        ASSERT_NE (parameter, nullptr) << c.id;

        EXPECT_EQ (parameter->getParameterID(), c.id);
        EXPECT_EQ (parameter->getVersionHint(), 0);
        EXPECT_EQ (parameter->getName (100), c.name);
        EXPECT_EQ (parameter->getLabel(), c.label);
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (parameter->range.start, c.start);
        EXPECT_EQ (parameter->range.end, c.end);
        EXPECT_EQ (parameter->range.interval, c.step);
        EXPECT_EQ (parameter->range.skew, 1.0f);
        EXPECT_FALSE (parameter->range.symmetricSkew);
        EXPECT_EQ (parameter->get(), c.defaultValue) << c.id;
        // AudioParameterFloat keeps its override private, hence the call through the base class.
        // The answer is normalised: azimuth 0 gives (0 + 180) / 360 = 0.5, and order 7 gives 1.
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (parameter)->getDefaultValue(),
                         parameter->convertTo0to1 (c.defaultValue));
    }

    // Values snap to the half-degree grid.
    testutils::setParameter (host.processor, ParameterIds::azimuth, 12.3f);
    // 12.3 lies 192.3 above the start, or 384.6 steps of 0.5; rounded to 385 steps that is -180 +
    // 192.5 = 12.5.
    EXPECT_EQ (testutils::getParameter (host.processor, ParameterIds::azimuth), 12.5f);
}

TEST (ProcessorState, NewInstanceHoldsTheElevenPropertiesInOrderWithTheirTypes)
{
    PosedProcessor host;
    const auto& state = host.processor.parameters.state;

    EXPECT_EQ (state.getType().toString(), StateKeys::treeType);

    // The rows fix the type as well as the value: false is a bool, 100 an int, the background
    // colour a string. customOverlayColour starts as a bool too, not as text.
    const std::pair<const char*, juce::var> expected[] = {
        { StateKeys::topDownView, false },
        { StateKeys::isFirstLoad, true },
        { StateKeys::overlayScreenPosX, 100 },
        { StateKeys::overlayScreenPosY, 100 },
        { StateKeys::overlayWidth, 500 },
        { StateKeys::overlayHeight, 250 },
        { StateKeys::overlayOpen, false },
        { StateKeys::overlayBackgroundColour, "1affffff" },
        { StateKeys::overlayIsTopDown, false },
        { StateKeys::hasCustomColour, false },
        { StateKeys::customOverlayColour, false },
    };

    ASSERT_EQ (state.getNumProperties(), 11);

    for (int index = 0; index < 11; ++index)
    {
        const auto& [key, value] = expected[index];
        EXPECT_EQ (state.getPropertyName (index).toString(), key) << "property " << index;

        const auto& actual = state.getProperty (key);
        EXPECT_EQ (actual.isBool(), value.isBool()) << key;
        EXPECT_EQ (actual.isInt(), value.isInt()) << key;
        EXPECT_EQ (actual.isString(), value.isString()) << key;
        // Plain comparison of two vars converts between types, so false would equal 0; this one
        // also demands the same type. The three checks above show which type was off.
        EXPECT_TRUE (actual.equalsWithSameType (value)) << key << ": " << actual.toString();
    }

    // The parameters hang from the same tree.
    EXPECT_EQ (state.getNumChildren(), 4);
}

TEST (ProcessorState, TreeTypeKeepsItsNameAtOrderTen)
{
    PosedProcessor host ({ "reaper.exe", "7.0.0.0", juce::AudioProcessor::wrapperType_VST3 });
    // The default pose stops at order 7. Without this guard the name check could pass although the
    // pose had not raised the order.
    ASSERT_EQ (host.processor.getMaxOrder(), 10);
    EXPECT_EQ (host.processor.parameters.state.getType().toString(), StateKeys::treeType);
}

TEST (ProcessorState, RoundTripsParametersAndPropertiesAsBinaryXml)
{
    PosedProcessor source;
    // Every value set here differs from its default (0, 0, 0, 7 and false), so a load that did
    // nothing would fail.
    testutils::setParameter (source.processor, ParameterIds::azimuth, -135.5f);
    testutils::setParameter (source.processor, ParameterIds::elevation, 42);
    testutils::setParameter (source.processor, ParameterIds::width, 90);
    testutils::setParameter (source.processor, ParameterIds::order, 3);
    source.processor.parameters.state.setProperty (StateKeys::topDownView, true, nullptr);

    juce::MemoryBlock blob;
    source.processor.getStateInformation (blob);
    // Eight bytes are the header alone, a four-byte marker and a four-byte length, so anything
    // larger carries content.
    ASSERT_GT (blob.getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) blob.getData(), 4), "VC2!");

    PosedProcessor restored;
    restored.processor.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (testutils::getParameter (restored.processor, ParameterIds::azimuth), -135.5f);
    EXPECT_EQ (testutils::getParameter (restored.processor, ParameterIds::elevation), 42.0f);
    EXPECT_EQ (testutils::getParameter (restored.processor, ParameterIds::width), 90.0f);
    EXPECT_EQ (testutils::getParameter (restored.processor, ParameterIds::order), 3.0f);
    EXPECT_TRUE ((bool) restored.processor.parameters.state.getProperty (StateKeys::topDownView));
}

TEST (ProcessorState, ForeignOrBrokenBlobsChangeNothing)
{
    PosedProcessor host;
    testutils::setParameter (host.processor, ParameterIds::azimuth, 20);

    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomethingElse"), foreign);

    // The marker is right, but the next four bytes, read as little-endian, claim 0x7fffffff bytes
    // of text where seven follow. The last escape ends before the n only because n is not a hex
    // digit.
    const std::string garbage = "VC2!\xff\xff\xff\x7fnot xml";
    const std::vector<juce::MemoryBlock> blobs = { foreign, juce::MemoryBlock (garbage.data(), garbage.size()),
                                                   juce::MemoryBlock ("VC", 2), juce::MemoryBlock() };

    // One processor takes all four blobs in turn. Azimuth 20 is not the default, so a reset would
    // show up as well.
    for (const auto& blob : blobs)
    {
        host.processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (testutils::getParameter (host.processor, ParameterIds::azimuth), 20.0f);
        EXPECT_EQ (host.processor.parameters.state.getNumProperties(), 11);
    }
}

TEST (ProcessorIdentity, FixedAnswersToTheHost)
{
    PosedProcessor host;
    auto& processor = host.processor;

    EXPECT_EQ (processor.getName(), "Quelvora");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // With a single program, index 3 is out of range and must be ignored. The rename must leave no
    // trace either: the loop below still expects an empty name for program 0.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    for (int index : { -1, 0, 1, 99 })
        EXPECT_EQ (processor.getProgramName (index), juce::String()) << index;
}
