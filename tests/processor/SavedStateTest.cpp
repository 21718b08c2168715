/*
 * Checks how the processor saves its state and takes it back. A typical test takes the XML of a
 * fresh processor, edits it or builds the bytes by hand, restores the blob into another processor,
 * and reads back the overlay values, the parameters, the state tree and the messages sent on the
 * link. A refused blob must leave all of these as they were, while a restore that runs clears the
 * first-load flag, so that flag tells the two outcomes apart. Tests that count messages first
 * empty the link's record if their set-up publishes something.
 */
#include "Identifiers.h"
#include "LinkProbe.h"
#include "SavedStateReader.h"

#include <gtest/gtest.h>

using testutils::ProcessorOnStandInLink;

namespace
{
    // Goes through the real save and then the framework's own header check, so the result is null
    // if the blob is not framework XML. Callers use the pointer without testing it.
    std::unique_ptr<juce::XmlElement> savedXml (OrbisalAudioProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    }

    // Lets the framework write the header, so the blob is well formed whatever the XML says. Tests
    // that need a wrong header or broken text use rawBlob instead.
    juce::MemoryBlock toBlob (const juce::XmlElement& xml)
    {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (xml, blob);
        return blob;
    }

    void restore (OrbisalAudioProcessor& processor, const juce::MemoryBlock& blob)
    {
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    // A state as a fresh instance writes it, edited by the test.
    std::unique_ptr<juce::XmlElement> freshState()
    {
        // The processor is gone when this returns; the XML owns its data and stays usable.
        testutils::PosedProcessor writer;
        return savedXml (writer.processor);
    }

    // Writes the header by hand: two little-endian ints, then the text without a closing zero. The
    // magic 0x21324356 comes out as the bytes 56 43 32 21, which read "VC2!". The length is
    // written as given, so it may disagree with the text.
    juce::MemoryBlock rawBlob (juce::uint32 magic, juce::uint32 length, const std::string& text)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt ((int) magic);
        out.writeInt ((int) length);
        out.write (text.data(), text.size());
        return blob;
    }

    // The text a link message should have, built from the overlay's values at the time of the
    // call. It must therefore be called after the restore whose messages it is compared with.
    juce::String overlayMessage (OrbisalAudioProcessor& processor)
    {
        const auto& o = processor.overlayState;
        return "Overlay " + processor.hub.getInstanceId() + " " + o.open.toString() + " " + o.screenX.toString() + " "
               + o.screenY.toString() + " " + o.width.toString() + " " + o.height.toString() + " "
               + o.backgroundColour.toString() + " " + o.isTopDown.toString();
    }

    // The overlay is held twice, as values in overlayState and as properties of the parameter
    // tree's state. A restore has to leave both the same, so each number, flag and colour is
    // checked in both places.
    void expectOverlay (OrbisalAudioProcessor& processor, int x, int y, int width, int height, bool open,
                        const juce::String& colour, bool topDown, const char* what)
    {
        const auto& o = processor.overlayState;
        const auto& state = processor.parameters.state;
        EXPECT_EQ ((int) o.screenX.getValue(), x) << what;
        EXPECT_EQ ((int) o.screenY.getValue(), y) << what;
        EXPECT_EQ ((int) o.width.getValue(), width) << what;
        EXPECT_EQ ((int) o.height.getValue(), height) << what;
        EXPECT_EQ ((bool) o.open.getValue(), open) << what;
        EXPECT_EQ (o.backgroundColour.toString(), colour) << what;
        EXPECT_EQ ((bool) o.isTopDown.getValue(), topDown) << what;

        EXPECT_EQ ((int) state.getProperty (StateKeys::overlayScreenPosX), x) << what;
        EXPECT_EQ ((int) state.getProperty (StateKeys::overlayScreenPosY), y) << what;
        EXPECT_EQ ((int) state.getProperty (StateKeys::overlayWidth), width) << what;
        EXPECT_EQ ((int) state.getProperty (StateKeys::overlayHeight), height) << what;
        EXPECT_EQ ((bool) state.getProperty (StateKeys::overlayOpen), open) << what;
        EXPECT_EQ (state.getProperty (StateKeys::overlayBackgroundColour).toString(), colour) << what;
        EXPECT_EQ ((bool) state.getProperty (StateKeys::overlayIsTopDown), topDown) << what;
    }
}

// What belongs to the instance travels with the state; what belongs to the link does not. The
// second processor must take over the overlay and the marker colour but keep its own id, with no
// owner and no sources.
TEST (SavedState, RoundTripsOverlayAndMarkerColourButNotTheLinkState)
{
    testutils::PosedProcessor source;
    auto& writer = source.processor;
    writer.setOverlayScreenPos ({ -300, 40 }, false);
    writer.setOverlaySize (640, 360, false);
    writer.setOverlayOpen (true, false);
    writer.setOverlayBackgroundColour ("80102030", false);
    writer.setOverlayIsTopDown (true, false);
    writer.setMarkerColour (juce::Colours::orange);
    // Gives the writer an owner and a known instance, so that either would show up in the reader
    // if a save carried it.
    writer.overlayState.ownerId = writer.hub.getInstanceId();
    writer.addInstance ("other");

    juce::MemoryBlock blob;
    writer.getStateInformation (blob);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) blob.getData(), 4), "VC2!");
    // The framework ends the text with a zero byte, which is part of the blob's size.
    EXPECT_EQ (((const char*) blob.getData())[blob.getSize() - 1], 0);

    testutils::PosedProcessor target;
    auto& reader = target.processor;
    restore (reader, blob);

    expectOverlay (reader, -300, 40, 640, 360, true, "80102030", true, "restored");
    EXPECT_TRUE (reader.hasCustomMarkerColour());
    EXPECT_EQ (reader.getMarkerColour(), juce::Colours::orange);
    EXPECT_EQ (reader.ownSource.trackColour.toString(), juce::Colours::orange.toString());
    EXPECT_FALSE ((bool) reader.parameters.state.getProperty (StateKeys::isFirstLoad));

    EXPECT_NE (reader.hub.getInstanceId(), writer.hub.getInstanceId());
    // The restored record must name the reader, not the processor that wrote the blob.
    EXPECT_EQ (reader.ownSource.instanceId.toString(), reader.hub.getInstanceId());
    EXPECT_EQ (reader.overlayState.ownerId.toString(), "none");
    EXPECT_EQ (reader.sourceList.size(), 0);
}

// The save itself has to bring pending parameter values into the tree; otherwise the blob would
// hold the azimuth from before the change.
TEST (SavedState, ASaveRightAfterAParameterChangeHoldsTheNewValue)
{
    testutils::PosedProcessor source;
    testutils::setParameter (source.processor, ParameterIds::azimuth, 77.5f);

    // No message loop has run, so the parameter tree has not written the value
    // into its state yet.
    juce::MemoryBlock blob;
    source.processor.getStateInformation (blob);

    testutils::PosedProcessor target;
    restore (target.processor, blob);
    EXPECT_EQ (testutils::getParameter (target.processor, ParameterIds::azimuth), 77.5f);
}

TEST (SavedState, BlobsWithoutXmlChangeNothingAndSendNothing)
{
    // Text of the root element alone, without an XML declaration, so the cases below can wrap it
    // in headers of their own.
    const auto xmlText = freshState()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const std::string text = xmlText.toStdString();

    // Exactly one byte over the limit. Spaces after the root are valid XML, so the length is the
    // only reason to refuse it.
    const std::string oversized = text + std::string (SavedStateReader::maxTextBytes + 1 - text.size(), ' ');

    std::string unclosed = "<Quelvora7Params>";

    // Adds three bytes at a time and stops below maxTextBytes, so this text is not refused for its
    // length: the nesting is what counts.
    while (unclosed.size() < SavedStateReader::maxTextBytes - 3)
        unclosed += "<a>";

    const std::string documentType = "<!DOCTYPE Quelvora7Params [<!ENTITY a \"x\"> <!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                                     "<Quelvora7Params topDownView=\"&b;\"/>";

    // Each blob fails for one reason. "eight bytes" is a header that promises one byte and has
    // none; "another magic" differs only in its first byte, W for V; 0x80000010 is negative when
    // read as an int; and the text "<a\xe2" stops after the first byte of a three-byte character.
    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
    } cases[] = {
        { "empty", {} },
        { "eight bytes", rawBlob (0x21324356, 1, "") },
        { "another magic", rawBlob (0x21324357, (juce::uint32) text.size(), text) },
        { "length zero", rawBlob (0x21324356, 0, text) },
        { "length with top bit", rawBlob (0x21324356, 0x80000010u, text) },
        { "not xml", rawBlob (0x21324356, 9, "not xml!!") },
        { "cut inside a UTF-8 sequence", rawBlob (0x21324356, 3, "<a\xe2") },
        { "invalid UTF-8", rawBlob (0x21324356, 11, "<a b=\"\xff\xfe\"/>") },
        // Found by fuzzing: the framework's parser never returned from this one.
        { "processing instruction before text", rawBlob (0x21324356, 41, "<Quelvora7Params><?x?>b</Quelvora7Params>") },
        // Read as its first copy and written as its last: the order would change on reload.
        { "repeated attribute",
          rawBlob (0x21324356, 74, "<Quelvora7Params><PARAM id=\"order\" value=\"7\" value=\"1\"/></Quelvora7Params>") },
        { "longer than any state", rawBlob (0x21324356, (juce::uint32) oversized.size(), oversized) },
        // The parser's recursion would run the thread out of stack.
        { "nested deeper than any state", rawBlob (0x21324356, (juce::uint32) unclosed.size(), unclosed) },
        // The framework's expansion of these entities never ends.
        { "a document type", rawBlob (0x21324356, (juce::uint32) documentType.size(), documentType) },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so nothing a former blob did can hide or cause a failure.
        ProcessorOnStandInLink linked;
        auto& processor = linked.processor;
        // Moves the state off its defaults; a restore that reset the processor would otherwise
        // look like one that did nothing.
        testutils::setParameter (processor, ParameterIds::azimuth, 20.0f);
        processor.setOverlaySize (321, 123, false);
        // Discards what the set-up published, so that the count below is the restore's alone.
        linked.sent();

        // copyState flushes pending parameter values into the tree before copying, so the text
        // includes the azimuth of 20.
        const auto before = processor.parameters.copyState().toXmlString();
        restore (processor, c.blob);

        EXPECT_EQ (processor.parameters.copyState().toXmlString(), before) << c.what;
        EXPECT_TRUE ((bool) processor.parameters.state.getProperty (StateKeys::isFirstLoad)) << c.what;
        EXPECT_EQ (linked.sent().size(), 0) << c.what;
    }
}

// The header claims the largest positive int while only the text follows. The reader has to stop
// at the end of the blob and still load it; the width of 777 proves that the text was used.
TEST (SavedState, ALengthBeyondTheBlobReadsOnlyWhatIsThere)
{
    auto xml = freshState();
    xml->setAttribute (StateKeys::overlayWidth, 777);
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();

    testutils::PosedProcessor host;
    restore (host.processor, rawBlob (0x21324356, 0x7fffffff, text));
    EXPECT_EQ ((int) host.processor.overlayState.width.getValue(), 777);
}

// The accepting side of the limits: text of exactly maxTextBytes and text with exactly maxTags
// tags must load. The refusal of one byte more is tested above.
TEST (SavedState, StatesUpToTheLimitsLoad)
{
    auto xml = freshState();
    xml->setAttribute (StateKeys::overlayWidth, 777);
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();

    // The spaces fill the gap to the limit, so the size is exactly maxTextBytes.
    const auto padded = text + std::string (SavedStateReader::maxTextBytes - text.size(), ' ');

    // Works on a copy, so the extra children do not touch the element the other text came from.
    auto withTags = *xml;
    // Counts every "<" in the text, so an element with children counts twice, for its opening and
    // its closing tag, and an empty one counts once.
    const auto tags = [&] { return (int) withTags.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                           .retainCharacters ("<").length(); };

    // An empty child is written as one self-closing tag, so each round adds one and the loop lands
    // on the limit itself.
    while (tags() < SavedStateReader::maxTags)
        withTags.createNewChildElement ("extra");

    const auto tagged = withTags.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    ASSERT_EQ (tags(), SavedStateReader::maxTags);

    for (const auto& limit : { padded, tagged })
    {
        testutils::PosedProcessor host;
        restore (host.processor, rawBlob (0x21324356, (juce::uint32) limit.size(), limit));
        EXPECT_EQ ((int) host.processor.overlayState.width.getValue(), 777) << limit.size();
    }
}

// A state whose root differs only in case is accepted, but its spelling must not spread: the tree
// keeps its own type, and the next save writes the usual tag again.
TEST (SavedState, RootTagIsMatchedIgnoringCaseAndTheTreeKeepsItsType)
{
    auto xml = freshState();
    xml->setTagName ("QUELVORA7PARAMS");
    // The mark that the state was really replaced; without it, a restore that ignored the blob
    // would pass the type checks too.
    xml->setAttribute (StateKeys::topDownView, 1);

    testutils::PosedProcessor host;
    restore (host.processor, toBlob (*xml));

    const auto& state = host.processor.parameters.state;
    EXPECT_TRUE ((bool) state.getProperty (StateKeys::topDownView)) << "replaced the state";
    EXPECT_EQ (state.getType().toString(), StateKeys::treeType);
    EXPECT_EQ (savedXml (host.processor)->getTagName(), StateKeys::treeType);
}

// A readable blob with a foreign root is not refused like the broken ones. Its attributes are
// ignored, yet the steps after the replacement still run: the overlay is applied from the kept
// state, the first-load flag is cleared and the messages go out.
TEST (SavedState, AnotherRootTagKeepsTheStateButRunsTheLaterSteps)
{
    ProcessorOnStandInLink linked;
    auto& processor = linked.processor;
    testutils::setParameter (processor, ParameterIds::azimuth, 45.0f);
    processor.setOverlaySize (400, 300, false);
    linked.sent();

    juce::XmlElement foreign ("SomethingElse");
    foreign.setAttribute (StateKeys::overlayWidth, 999);
    // Were this attribute taken over, the flag would be set; it must end up false all the same.
    foreign.setAttribute (StateKeys::isFirstLoad, 1);
    restore (processor, toBlob (foreign));

    EXPECT_EQ (testutils::getParameter (processor, ParameterIds::azimuth), 45.0f);
    EXPECT_EQ ((int) processor.overlayState.width.getValue(), 400) << "the values come from the kept state";
    EXPECT_EQ ((int) processor.parameters.state.getProperty (StateKeys::overlayWidth), 400);
    EXPECT_FALSE ((bool) processor.parameters.state.getProperty (StateKeys::isFirstLoad));
    // Matches the nine number keys and two colour keys used in these tests: the later steps add no
    // property to the root.
    EXPECT_EQ (processor.parameters.state.getNumProperties(), 11);

    const auto sent = linked.sent();
    ASSERT_EQ (sent.size(), 4);
    // The overlay does not change here, so all three overlay messages carry the same text. The
    // processor's own record closes the sequence.
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ (sent[index], overlayMessage (processor));
    EXPECT_TRUE (sent[3].startsWith ("SourceProperties "));
}

// With no position or size in the state, the processor's current overlay stays as it is. With at
// least one, the overlay comes from the state, and what is missing becomes 0, closed, "1affffff"
// or not top-down rather than the current value.
TEST (SavedState, OverlayGeometryMissingOrPartial)
{
    const struct
    {
        const char* what;
        // Overlay keys left in the fresh state; the other overlay keys are removed.
        std::vector<const char*> kept;
        // Written after the removal, so a key can be set here without being in kept, as in the
        // first case. The values are text, which allows forms that no save produces.
        std::vector<std::pair<const char*, const char*>> set;
        // Sizes lose their fraction towards zero, 300.9 to 300 and -2.7 to -2. Numbers outside the
        // int range stop at its ends: -99999999999 gives the minimum and 1e300 the maximum.
        int x, y, width, height;
        bool open;
        const char* colour;
        bool topDown;
    } cases[] = {
        // An old state: the current overlay stays, whatever the state says of open, colour, view.
        { "no geometry", {}, { { StateKeys::overlayOpen, "0" }, { StateKeys::overlayBackgroundColour, "ff000000" } },
          -5, 6, 700, 80, true, "ff112233", true },
        { "only x", { StateKeys::overlayScreenPosX }, { { StateKeys::overlayScreenPosX, "250" } },
          250, 0, 0, 0, false, "1affffff", false },
        { "fractional sizes", { StateKeys::overlayWidth, StateKeys::overlayHeight, StateKeys::overlayBackgroundColour },
          { { StateKeys::overlayWidth, "300.9" }, { StateKeys::overlayHeight, "-2.7" } }, 0, 0, 300, -2, false,
          "1affffff", false },
        // No save writes a negative flag; read as an int it is not zero.
        { "negative flags", { StateKeys::overlayScreenPosX, StateKeys::overlayOpen, StateKeys::overlayIsTopDown },
          { { StateKeys::overlayScreenPosX, "3" }, { StateKeys::overlayOpen, "-1" }, { StateKeys::overlayIsTopDown, "-1" } },
          3, 0, 0, 0, true, "1affffff", true },
        { "numbers beyond int", { StateKeys::overlayScreenPosX, StateKeys::overlayWidth, StateKeys::overlayBackgroundColour },
          { { StateKeys::overlayScreenPosX, "-99999999999" }, { StateKeys::overlayWidth, "1e300" } },
          std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max(), 0, false, "1affffff", false },
    };

    for (const auto& c : cases)
    {
        auto xml = freshState();

        // The search compares pointers, not characters. It works because kept and this list both
        // take their entries from the same StateKeys constants.
        for (const auto* key : { StateKeys::overlayScreenPosX, StateKeys::overlayScreenPosY, StateKeys::overlayWidth,
                                 StateKeys::overlayHeight, StateKeys::overlayOpen, StateKeys::overlayBackgroundColour,
                                 StateKeys::overlayIsTopDown })
            if (std::find (c.kept.begin(), c.kept.end(), key) == c.kept.end())
                xml->removeAttribute (key);

        for (const auto& [key, value] : c.set)
            xml->setAttribute (key, value);

        ProcessorOnStandInLink linked;
        auto& processor = linked.processor;
        // Every value differs from what a missing key turns into, so a kept overlay cannot be
        // mistaken for a filled-in one. Passing false publishes nothing, which is why the four
        // messages counted below are all from the restore.
        processor.setOverlayScreenPos ({ -5, 6 }, false);
        processor.setOverlaySize (700, 80, false);
        processor.setOverlayOpen (true, false);
        processor.setOverlayBackgroundColour ("ff112233", false);
        processor.setOverlayIsTopDown (true, false);

        restore (processor, toBlob (*xml));
        expectOverlay (processor, c.x, c.y, c.width, c.height, c.open, c.colour, c.topDown, c.what);

        // Open, colour and view are published, each with the whole overlay state.
        const auto sent = linked.sent();
        // Three overlay messages and then the processor's own record.
        ASSERT_EQ (sent.size(), 4) << c.what;
        // The third overlay message is the last, so it has to show the final overlay; nothing is
        // asked here of the first two.
        EXPECT_EQ (sent[2], overlayMessage (processor)) << c.what;
    }
}

// The colour is applied only if its key is there and the flag is not zero, so -1 counts as set.
// Otherwise the track colour stays empty, even where the state holds a colour.
TEST (SavedState, CustomMarkerColourIsReappliedOnlyWithBothKeys)
{
    const struct
    {
        const char* what;
        bool withColourKey;
        const char* hasCustom;
        bool reapplied;
    } cases[] = {
        { "both keys", true, "1", true },
        { "colour key missing", false, "1", false },
        { "not custom", true, "0", false },
        { "negative flag", true, "-1", true },
    };

    for (const auto& c : cases)
    {
        auto xml = freshState();
        xml->setAttribute (StateKeys::hasCustomColour, c.hasCustom);

        if (c.withColourKey)
            xml->setAttribute (StateKeys::customOverlayColour, "ff336699");
        else
            xml->removeAttribute (StateKeys::customOverlayColour);

        ProcessorOnStandInLink linked;
        auto& processor = linked.processor;
        restore (processor, toBlob (*xml));

        EXPECT_EQ (processor.ownSource.trackColour.toString(), c.reapplied ? "ff336699" : "") << c.what;

        // Three overlay messages, the colour step's record if any, the final record.
        EXPECT_EQ (linked.sent().size(), c.reapplied ? 5 : 4) << c.what;
    }
}

// Fixes the order in which one restore publishes: parameter changes, three overlay messages, the
// colour step's record, the final record.
TEST (SavedState, RestorePublishesParameterChangesOverlayColourAndTheRecordInOrder)
{
    auto xml = freshState();
    xml->setAttribute (StateKeys::hasCustomColour, "1");
    xml->setAttribute (StateKeys::customOverlayColour, "ff336699");

    // Changes two of the parameters, so exactly two records for parameter changes are expected.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        if (param->getStringAttribute ("id") == ParameterIds::azimuth)
            param->setAttribute ("value", 30.0);
        if (param->getStringAttribute ("id") == ParameterIds::width)
            param->setAttribute ("value", 60.0);
    }

    ProcessorOnStandInLink linked;
    auto& processor = linked.processor;
    restore (processor, toBlob (*xml));

    const auto sent = linked.sent();
    // Two parameter records, three overlay messages, one record for the colour and one at the end:
    // 2 + 3 + 1 + 1.
    ASSERT_EQ (sent.size(), 7);
    const auto id = processor.hub.getInstanceId();
    // Each record holds the values of its moment. The first has the new azimuth with the width
    // still 0.0, the second has both. The two spaces after TrackName surround an empty name, and
    // the colour is empty until its own step runs.
    EXPECT_EQ (sent[0], "SourceProperties " + id + " " + id + " 30.0 0.0 0.0 TrackName  TrackColour ");
    EXPECT_EQ (sent[1], "SourceProperties " + id + " " + id + " 30.0 0.0 60.0 TrackName  TrackColour ");

    for (int index = 2; index < 5; ++index)
        EXPECT_TRUE (sent[index].startsWith ("Overlay ")) << index;

    const auto final = "SourceProperties " + id + " " + id + " 30.0 0.0 60.0 TrackName  TrackColour ff336699";
    // The last two are equal because nothing changes between the colour step and the closing
    // record.
    EXPECT_EQ (sent[5], final);
    EXPECT_EQ (sent[6], final);
}

// The order is taken from the output only when the format is AAX and the first-load flag is not
// zero. The layout says 3 and the state says 5, so the result shows which one won.
TEST (SavedState, AaxFirstLoadTakesTheOrderFromTheOutputLayout)
{
    const struct
    {
        const char* what;
        juce::AudioProcessor::WrapperType format;
        const char* firstLoad;
        float expectedOrder;
    } cases[] = {
        { "AAX first load", juce::AudioProcessor::wrapperType_AAX, "1", 3.0f },
        { "AAX later load", juce::AudioProcessor::wrapperType_AAX, "0", 5.0f },
        { "AAX first load, negative flag", juce::AudioProcessor::wrapperType_AAX, "-1", 3.0f },
        { "VST3 first load", juce::AudioProcessor::wrapperType_VST3, "1", 5.0f },
    };

    for (const auto& c : cases)
    {
        auto xml = freshState();
        xml->setAttribute (StateKeys::isFirstLoad, c.firstLoad);

        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == ParameterIds::order)
                param->setAttribute ("value", 5.0);

        testutils::PosedProcessor host ({ "test-host", "", c.format });
        auto& processor = host.processor;
        // Both 3 and 5 lie within the maximum, so neither can be the product of clamping.
        ASSERT_EQ (processor.getMaxOrder(), 7);

        auto layout = processor.getBusesLayout();
        // Third order means (3 + 1) * (3 + 1) = 16 channels on the main output.
        layout.getChannelSet (false, 0) = juce::AudioChannelSet::ambisonic (3);
        if (c.format == juce::AudioProcessor::wrapperType_VST3)
            for (auto& bus : layout.outputBuses)
                bus = juce::AudioChannelSet::ambisonic (3);
        ASSERT_TRUE (processor.setBusesLayout (layout)) << c.what;

        restore (processor, toBlob (*xml));
        EXPECT_EQ (testutils::getParameter (processor, ParameterIds::order), c.expectedOrder) << c.what;
        // The flag is cleared in every case, also where it had no effect, so a state saved from
        // here on counts as a later load.
        EXPECT_FALSE ((bool) processor.parameters.state.getProperty (StateKeys::isFirstLoad)) << c.what;
    }
}

namespace
{
    // The state of a processor that has been changed from its defaults, with
    // whether it still waits for its first restore and what it has sent since.
    struct RestoreOutcome
    {
        // Whole states as XML text, so a refused blob can be checked with one comparison.
        juce::String stateBefore, stateAfter;
        bool stillFirstLoad = false;
        int sent = 0;
    };

    // Builds a processor for each call and returns plain copies, which stay valid after it is
    // gone. The link's record is emptied before the restore, so sent counts only what the restore
    // published.
    RestoreOutcome restoreIntoChangedProcessor (const juce::MemoryBlock& blob)
    {
        ProcessorOnStandInLink linked;
        auto& processor = linked.processor;
        testutils::setParameter (processor, ParameterIds::azimuth, 20.0f);
        processor.setOverlaySize (321, 123, false);
        linked.sent();

        RestoreOutcome outcome;
        outcome.stateBefore = processor.parameters.copyState().toXmlString();
        restore (processor, blob);
        outcome.stateAfter = processor.parameters.copyState().toXmlString();
        outcome.stillFirstLoad = (bool) processor.parameters.state.getProperty (StateKeys::isFirstLoad);
        outcome.sent = linked.sent().size();
        return outcome;
    }

    // Writes the value as the given text, so "nan" or a huge exponent reaches the blob unchanged.
    // An id that matches no PARAM changes nothing and gives no error.
    void setParameterText (juce::XmlElement& xml, const char* id, const char* value)
    {
        for (auto* param : xml.getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                param->setAttribute ("value", value);
    }
}

// The framework's reader sums an exponent's digits in an int, and the parameters
// take a NaN as it is: such a state is refused whole, while the same state with a
// short exponent or an infinity loads.
TEST (SavedState, ALongExponentOrANaNInAnyNumberRefusesTheWholeState)
{
    // The root's keys that are read as numbers. The two colour keys are left out, since a colour
    // may look like an exponent; the next test covers them.
    const char* stateNumbers[] = {
        StateKeys::topDownView,       StateKeys::isFirstLoad,  StateKeys::overlayScreenPosX,
        StateKeys::overlayScreenPosY, StateKeys::overlayWidth, StateKeys::overlayHeight,
        StateKeys::overlayOpen,       StateKeys::overlayIsTopDown, StateKeys::hasCustomColour,
    };
    const char* parameters[] = { ParameterIds::azimuth, ParameterIds::elevation, ParameterIds::width,
                                 ParameterIds::order };

    // The exponent in "3e4294967298" is 2 to the power 32, plus 2: wrapped to 32 bits it would
    // pass as 3e2. "-NaN.5" tries a sign, mixed case and a tail. The long row of zeros stands for
    // an exponent of 1, so the number of digits alone must not refuse a state.
    const struct
    {
        const char* text;
        bool loads;
    } numbers[] = {
        { "1e99999999999", false },
        { "-2E-99999999999", false },
        { "3e4294967298", false },
        { "nan", false },
        { "-NaN.5", false },
        { "-inf", true },
        { "4e+000000000000000000001", true },
        { "1e1", true },
    };

    // A load is recognised by the cleared first-load flag alone, and the resulting value is not
    // checked. A refusal must also leave the state text equal and send nothing.
    const auto check = [] (const juce::XmlElement& xml, const juce::String& what, bool loads) {
        const auto outcome = restoreIntoChangedProcessor (toBlob (xml));

        if (loads)
        {
            EXPECT_FALSE (outcome.stillFirstLoad) << what;
            return;
        }

        EXPECT_EQ (outcome.stateAfter, outcome.stateBefore) << what;
        EXPECT_TRUE (outcome.stillFirstLoad) << what;
        EXPECT_EQ (outcome.sent, 0) << what;
    };

    // Every text is tried in every key and parameter, each time in a fresh state, so one number
    // alone decides the outcome.
    for (const auto& number : numbers)
    {
        for (const auto* key : stateNumbers)
        {
            auto xml = freshState();
            xml->setAttribute (key, number.text);
            check (*xml, juce::String (key) + " = " + number.text, number.loads);
        }

        for (const auto* id : parameters)
        {
            auto xml = freshState();
            setParameterText (*xml, id, number.text);
            check (*xml, juce::String (id) + " = " + number.text, number.loads);
        }
    }
}

// "ffe12345" has an e followed by digits, like a number with the exponent 12345. If the number
// check covered colours, these valid states would be refused.
TEST (SavedState, ColoursThatLookLikeExponentsLoadAsTheyAre)
{
    auto xml = freshState();
    xml->setAttribute (StateKeys::overlayBackgroundColour, "ffe10000");
    xml->setAttribute (StateKeys::hasCustomColour, "1");
    xml->setAttribute (StateKeys::customOverlayColour, "ffe12345");

    testutils::PosedProcessor host;
    restore (host.processor, toBlob (*xml));

    EXPECT_EQ (host.processor.overlayState.backgroundColour.toString(), "ffe10000");
    EXPECT_EQ (host.processor.getMarkerColour(), juce::Colour (0xffe12345));
}

// Checked attribute by attribute through the framework's list, these took hours.
TEST (SavedState, TenThousandAttributesLoadOrAreRefusedInOnePass)
{
    constexpr int count = 10000;

    const struct
    {
        const char* what;
        bool onParameter, repeatLast;
    } cases[] = {
        { "on the root", false, false },
        { "on the root, the last one repeated", false, true },
        { "on a parameter", true, false },
        { "on a parameter, the last one repeated", true, true },
    };

    for (const auto& c : cases)
    {
        auto xml = freshState();
        xml->setAttribute (StateKeys::overlayWidth, 777);
        setParameterText (*xml, ParameterIds::azimuth, "30.0");

        // The element that gets the attributes: the root, unless the case asks for the azimuth
        // parameter.
        auto* element = xml.get();

        if (c.onParameter)
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == ParameterIds::azimuth)
                    element = param;

        // Written as text: the element itself cannot hold a name twice.
        auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        juce::MemoryOutputStream extra;

        for (int index = 0; index < count; ++index)
            extra << " a" << index << "=\"" << index << "\"";

        // Repeats the very last name, a9999, so the duplicate is found only if the check gets
        // through all the names before it.
        if (c.repeatLast)
            extra << " a" << (count - 1) << "=\"0\"";

        // The start of the tag, after which the new attributes are inserted. For a parameter this
        // relies on id being written first; the assertion stops the test if it is not.
        const auto tag = "<" + element->getTagName() + (c.onParameter ? " id=\"azimuth\"" : "");
        ASSERT_TRUE (text.contains (tag)) << c.what;
        text = text.replaceFirstOccurrenceOf (tag, tag + extra.toString());
        const auto utf8 = text.toStdString();

        ProcessorOnStandInLink linked;
        auto& processor = linked.processor;
        const auto before = processor.parameters.copyState().toXmlString();
        restore (processor, rawBlob (0x21324356, (juce::uint32) utf8.size(), utf8));

        if (c.repeatLast)
        {
            EXPECT_EQ (processor.parameters.copyState().toXmlString(), before) << c.what;
            EXPECT_EQ (linked.sent().size(), 0) << c.what;
            continue;
        }

        EXPECT_EQ ((int) processor.overlayState.width.getValue(), 777) << c.what;
        EXPECT_EQ (testutils::getParameter (processor, ParameterIds::azimuth), 30.0f) << c.what;

        const auto& state = processor.parameters.state;
        const auto holder = c.onParameter ? state.getChildWithProperty ("id", ParameterIds::azimuth) : state;
        // A PARAM has two properties of its own, id and value, and the root has eleven, so 10002
        // or 10011 are expected: no attribute may be dropped.
        EXPECT_EQ (holder.getNumProperties(), (c.onParameter ? 2 : 11) + count) << c.what;
        EXPECT_EQ (holder.getProperty ("a9999").toString(), "9999") << c.what;
    }
}
