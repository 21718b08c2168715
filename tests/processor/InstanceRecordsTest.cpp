#include "Identifiers.h"
#include "LinkProbe.h"

#include <gtest/gtest.h>

#include <array>

using testutils::ProcessorOnStandInLink;

namespace
{
    juce::StringArray listedIds (const OrbisalAudioProcessor& processor)
    {
        juce::StringArray ids;

        for (auto* record : processor.sourceList)
            ids.add (record->instanceId.toString());

        return ids;
    }

    // Name and colour default to empty strings here, whereas a record made by addInstance has void
    // in those fields.
    SourceProperties makeSource (const juce::String& id, juce::var azimuth, juce::var elevation, juce::var width,
                                 const juce::String& name = {}, const juce::String& colour = {})
    {
        SourceProperties source;
        source.instanceId = id;
        source.azimuth = azimuth;
        source.elevation = elevation;
        source.width = width;
        source.trackName = name;
        source.trackColour = colour;
        return source;
    }

    // Builds the text expected on the link for the own record: the sender's id, the record's id,
    // the angles, then name and colour. It reads the record as it is now, so call it after the
    // change under test.
    juce::String sourceMessage (OrbisalAudioProcessor& processor)
    {
        const auto& own = processor.ownSource;
        return "SourceProperties " + processor.hub.getInstanceId() + " " + own.instanceId.toString() + " "
               + own.azimuth.toString() + " " + own.elevation.toString() + " " + own.width.toString() + " TrackName "
               + own.trackName.toString() + " TrackColour " + own.trackColour.toString();
    }
}

TEST (InstanceList, AddAndRemoveKeepOrderAndCount)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<char, const char*>> steps;
        std::vector<const char*> listed;
    } cases[] = {
        { "same id twice", { { '+', "a" }, { '+', "a" } }, { "a" } },
        { "ids compared with case", { { '+', "a" }, { '+', "A" } }, { "a", "A" } },
        { "remove from empty", { { '-', "a" } }, {} },
        { "remove unknown", { { '+', "a" }, { '-', "b" } }, { "a" } },
        { "remove middle", { { '+', "a" }, { '+', "b" }, { '+', "c" }, { '-', "b" } }, { "a", "c" } },
        { "remove then add again", { { '+', "a" }, { '-', "a" }, { '+', "a" } }, { "a" } },
    };

    for (const auto& c : cases)
    {
        testutils::PosedProcessor host;
        auto& processor = host.processor;

        // A plus adds and a minus removes. The list must keep the order of adding, and a repeated
        // id must not make it grow.
        for (const auto& [op, id] : c.steps)
            op == '+' ? processor.addInstance (id) : processor.removeInstance (id);

        EXPECT_EQ (listedIds (processor), juce::StringArray (c.listed.data(), (int) c.listed.size())) << c.what;
        EXPECT_EQ ((int) processor.instanceCount.getValue(), (int) c.listed.size()) << c.what;
        // The cast to int above would hide a count stored as another type, so the type is checked
        // separately.
        EXPECT_TRUE (processor.instanceCount.getValue().isInt()) << c.what;
    }
}

TEST (InstanceList, NewRecordHoldsOnlyItsId)
{
    testutils::PosedProcessor host;
    host.processor.addInstance ("a");
    const auto& record = *host.processor.sourceList.getFirst();

    EXPECT_TRUE (record.instanceId.getValue().isString());
    // Void marks a field that has not been told yet, which is different from an angle of 0.
    EXPECT_FALSE (record.hasDirection());

    for (auto* field : { &record.azimuth, &record.elevation, &record.width, &record.trackName, &record.trackColour })
        EXPECT_TRUE (field->getValue().isVoid());
}

TEST (InstanceRecords, CopiesShareTheirValues)
{
    testutils::PosedProcessor host;
    auto& processor = host.processor;

    // Copying a record copies juce::Value handles that refer to the same source, so a write
    // through the copy changes the processor's record. Code that needs a snapshot has to take the
    // plain values.
    SourceProperties copy (processor.ownSource);
    copy.azimuth = 45.0;
    copy.trackName = "Drums";
    EXPECT_EQ ((double) processor.ownSource.azimuth.getValue(), 45.0);
    EXPECT_EQ (processor.ownSource.trackName.toString(), "Drums");

    OverlayState overlayCopy (processor.overlayState);
    overlayCopy.ownerId = "someone";
    EXPECT_EQ (processor.overlayState.ownerId.toString(), "someone");

    const auto fromHub = processor.hub.copyOwnSource();
    EXPECT_TRUE (fromHub.azimuth.refersToSameSourceAs (processor.ownSource.azimuth));
}

TEST (InstanceRecords, NewInstanceRecordsAndSendsNothingBeyondItsGreeting)
{
    ProcessorOnStandInLink linked;
    auto& processor = linked.processor;
    ASSERT_NE (linked.link, nullptr);

    EXPECT_EQ (processor.ownSource.instanceId.toString(), processor.hub.getInstanceId());
    EXPECT_TRUE (processor.hub.getInstanceId().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (processor.hub.getInstanceId().length(), 32);
    EXPECT_TRUE (processor.ownSource.azimuth.getValue().isDouble());
    EXPECT_TRUE (processor.ownSource.trackName.getValue().isVoid());
    EXPECT_TRUE (processor.ownSource.trackColour.getValue().isVoid());
    EXPECT_EQ (processor.overlayState.ownerId.toString(), "none");
    EXPECT_EQ (processor.overlayState.backgroundColour.toString(), "1affffff");
    EXPECT_EQ ((int) processor.overlayState.width.getValue(), 500);
    EXPECT_FALSE (processor.hub.isServerInstance());

    const auto id = processor.hub.getInstanceId();
    // Name and colour are void and print as nothing, hence the double space and the space at the
    // end.
    EXPECT_EQ (linked.greeting, juce::StringArray ("NewConnection " + id,
                                                   "SourceProperties " + id + " " + id
                                                       + " 0.0 0.0 0.0 TrackName  TrackColour "));

    // Runs the message loop for a while, so that a deferred send would have reached the link
    // before it is read.
    linktest::pumpFor (100);
    EXPECT_EQ (linked.sent(), juce::StringArray());
}

// A host may construct while its message thread is busy: nothing waits for a connection.
TEST (InstanceRecords, TheLinkIsJoinedFromTheMessageLoopNotTheConstructor)
{
    // The server has to listen before the host is built, or a connection attempt from the
    // constructor would go unseen.
    linktest::StandInServer server;
    testutils::PosedProcessor host;

    // waitUntilReady returns 0 on timeout. It blocks this thread without running the message loop,
    // so a join that depends on the loop cannot happen yet.
    EXPECT_EQ (server.listener.waitUntilReady (true, 100), 0) << "no connection before the message loop runs";
    EXPECT_FALSE (host.processor.hub.isClientConnected());

    const auto link = server.accept();
    ASSERT_NE (link, nullptr);
    EXPECT_TRUE (host.processor.hub.isClientConnected());
}

TEST (InstanceRecords, StoreRemoteSourceCopiesFieldsOfTheListedRecordOnly)
{
    ProcessorOnStandInLink linked;
    auto& processor = linked.processor;
    testutils::GestureLog gestures (processor);

    // Neither id has been added, so both records are dropped: storing updates a list entry and
    // does not create one. That holds for the own id as well.
    processor.storeRemoteSource (makeSource ("stranger", 10.0, 20.0, 30.0, "Bass", "ff"));
    processor.storeRemoteSource (makeSource (processor.hub.getInstanceId(), 10.0, 20.0, 30.0));
    EXPECT_EQ (processor.sourceList.size(), 0);
    EXPECT_TRUE (gestures.events.isEmpty()) << "an unlisted own id moves nothing";

    processor.addInstance ("other");
    // Once listed, the entry takes over the values with their types, and the outer and doubled
    // spaces in the name survive.
    processor.storeRemoteSource (makeSource ("other", 10.5, -20.0, 30.0, " Two  Words ", "ff00ff00"));

    const auto& record = *processor.sourceList.getFirst();
    EXPECT_TRUE (record.azimuth.getValue().isDouble());
    EXPECT_EQ ((double) record.azimuth.getValue(), 10.5);
    EXPECT_EQ ((double) record.elevation.getValue(), -20.0);
    EXPECT_EQ ((double) record.width.getValue(), 30.0);
    EXPECT_EQ (record.trackName.toString(), " Two  Words ");
    EXPECT_EQ (record.trackColour.toString(), "ff00ff00");
    EXPECT_FALSE (record.instanceId.refersToSameSourceAs (processor.ownSource.instanceId));

    EXPECT_TRUE (gestures.events.isEmpty()) << "another instance's record moves no parameter";
    EXPECT_EQ (testutils::getParameter (processor, ParameterIds::azimuth), 0.0f);
    // A received record is not sent out again, so instances do not echo each other.
    EXPECT_EQ (linked.sent().size(), 0);
}

TEST (InstanceRecords, OwnRecordMovesTheParametersSnappedInsideGestures)
{
    // The first row is clamped to the ranges: 200 to 180, -100 to -90, 400 to 180. The second
    // snaps to half degrees: 10.3 is 20.6 steps, rounded to 21, giving 10.5; 10.2 is 20.4 steps,
    // giving 10.0; -5 is held at 0.
    const struct
    {
        double azimuth, elevation, width;
        float expectedAzimuth, expectedElevation, expectedWidth;
    } cases[] = {
        { 200.0, -100.0, 400.0, 180.0f, -90.0f, 180.0f },
        { 10.3, 10.2, -5.0, 10.5f, 10.0f, 0.0f },
        { 0.0, 0.0, 0.0, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        ProcessorOnStandInLink linked;
        auto& processor = linked.processor;
        const auto id = processor.hub.getInstanceId();
        // The own id must be listed first; a record for an unlisted id is ignored and would move
        // nothing.
        processor.addInstance (id);

        testutils::GestureLog gestures (processor);
        processor.storeRemoteSource (makeSource (id, c.azimuth, c.elevation, c.width));

        EXPECT_EQ (testutils::getParameter (processor, ParameterIds::azimuth), c.expectedAzimuth);
        EXPECT_EQ (testutils::getParameter (processor, ParameterIds::elevation), c.expectedElevation);
        EXPECT_EQ (testutils::getParameter (processor, ParameterIds::width), c.expectedWidth);
        // The own record ends up with the snapped parameter value, not the one received.
        EXPECT_EQ ((double) processor.ownSource.azimuth.getValue(), (double) c.expectedAzimuth);

        juce::StringArray expected;
        const float values[] = { c.expectedAzimuth, c.expectedElevation, c.expectedWidth };
        int changed = 0;

        for (int index = 0; index < 3; ++index)
        {
            const juce::String parameterId = std::array { ParameterIds::azimuth, ParameterIds::elevation,
                                                          ParameterIds::width }[(size_t) index];
            // Each angle gets its own begin, value and end, in this order, even when the value
            // stays the same, as in the last row.
            expected.addArray ({ "begin " + parameterId, "value " + parameterId, "end " + parameterId });
            // A new processor has these angles at 0, so non-zero means changed: three sends for
            // the first row, two for the second, none for the last.
            changed += values[index] != 0.0f ? 1 : 0;
        }

        EXPECT_EQ (gestures.events, expected) << c.azimuth;

        // One send for each angle that changed, each with the record as it then was.
        EXPECT_EQ (linked.sent().size(), changed) << c.azimuth;
    }
}

TEST (MarkerColour, CustomColourWinsOverTheTrackColourUntilReset)
{
    ProcessorOnStandInLink linked;
    auto& processor = linked.processor;
    const auto id = processor.hub.getInstanceId();
    processor.addInstance (id);
    const auto& state = processor.parameters.state;
    auto& own = processor.ownSource;

    EXPECT_FALSE (processor.hasCustomMarkerColour());
    EXPECT_EQ (processor.getMarkerColour(), juce::Colour());

    processor.setMarkerColour (juce::Colours::red);
    EXPECT_TRUE (processor.hasCustomMarkerColour());
    EXPECT_EQ (state.getProperty (StateKeys::customOverlayColour).toString(), "ffff0000");
    EXPECT_EQ (own.trackColour.toString(), "ffff0000");
    EXPECT_EQ (processor.sourceList.getFirst()->trackColour.toString(), "ffff0000") << "own list entry follows";
    EXPECT_EQ (processor.getMarkerColour(), juce::Colours::red);
    // sent() yields what arrived since the previous call, so this is the one message of this step
    // and the next check starts from nothing.
    EXPECT_EQ (linked.sent(), juce::StringArray (sourceMessage (processor)));

    // While the colour is custom, a reported track colour is neither used nor kept.
    juce::AudioProcessor::TrackProperties report;
    report.name = "Vocals";
    report.colour = juce::Colours::blue;
    processor.updateTrackProperties (report);
    EXPECT_EQ (own.trackColour.toString(), "ffff0000");
    EXPECT_EQ (own.trackName.toString(), "Vocals");
    EXPECT_EQ (linked.sent(), juce::StringArray (sourceMessage (processor)));

    processor.resetMarkerColour();
    EXPECT_FALSE (processor.hasCustomMarkerColour());
    // The reset writes the text 0 to the record but leaves the old colour in the saved state. A
    // stored colour is therefore no sign that a custom one is active; hasCustomMarkerColour tells
    // that.
    EXPECT_EQ (own.trackColour.toString(), "0");
    EXPECT_EQ (state.getProperty (StateKeys::customOverlayColour).toString(), "ffff0000");
    EXPECT_EQ (linked.sent().size(), 1);

    // With alpha 0 the hex text loses its leading zeros: 00ff00ff is written as ff00ff and must
    // still read back as the same colour.
    report.colour = juce::Colour (0x00ff00ffu);
    processor.updateTrackProperties (report);
    EXPECT_EQ (own.trackColour.toString(), "ff00ff");
    EXPECT_EQ (processor.getMarkerColour(), juce::Colour (0x00ff00ffu));

    // A report without a colour leaves the colour as it was, and one without a name leaves the
    // name.
    juce::AudioProcessor::TrackProperties nameOnly;
    nameOnly.name = "Renamed";
    processor.updateTrackProperties (nameOnly);
    EXPECT_EQ (own.trackColour.toString(), "ff00ff");
    EXPECT_EQ (own.trackName.toString(), "Renamed");
    EXPECT_EQ (processor.sourceList.getFirst()->trackName.toString(), "Renamed");

    processor.updateTrackProperties ({});
    EXPECT_EQ (own.trackName.toString(), "Renamed");
    // Three reports came since the last read: one with a colour, one with a name alone and one
    // empty.
    EXPECT_EQ (linked.sent().size(), 3) << "every report publishes, an empty one too";
}

TEST (ParameterListener, AnglesWriteTheOwnRecordAndSendOrderDoesNot)
{
    ProcessorOnStandInLink linked;
    auto& processor = linked.processor;

    testutils::setParameter (processor, ParameterIds::order, 3.0f);
    // Calling the listener directly shows that it ignores the order itself, whether or not the
    // parameter change above notified it.
    processor.parameterChanged (ParameterIds::order, 3.0f);
    EXPECT_EQ (linked.sent().size(), 0);

    const struct
    {
        const char* id;
        juce::Value& field;
    } angles[] = { { ParameterIds::azimuth, processor.ownSource.azimuth },
                   { ParameterIds::elevation, processor.ownSource.elevation },
                   { ParameterIds::width, processor.ownSource.width } };

    for (const auto& angle : angles)
    {
        // 12.5 lies inside all three ranges and on a half-degree step, so it arrives unaltered.
        // Angles set in earlier rounds stay in the record, so later messages contain them too.
        testutils::setParameter (processor, angle.id, 12.5f);
        EXPECT_TRUE (angle.field.getValue().isDouble()) << angle.id;
        EXPECT_EQ ((double) angle.field.getValue(), 12.5) << angle.id;
        EXPECT_EQ (linked.sent(), juce::StringArray (sourceMessage (processor))) << angle.id;
    }
}

TEST (OverlaySetters, WriteValuesThenPropertiesAndSendOnlyWhenAsked)
{
    using Processor = OrbisalAudioProcessor;

    // A row gives the setter, the state properties it must write, one overlay value to read back
    // and the fields of the whole message, where those it does not touch keep their defaults.
    const struct
    {
        const char* what;
        std::function<void (Processor&, bool)> set;
        std::vector<std::pair<const char*, juce::var>> properties;
        std::function<juce::var (Processor&)> value;
        juce::var expectedValue;
        // Open, x, y, width, height, background, top-down: the defaults with the change.
        const char* overlayFields;
    } cases[] = {
        { "size", [] (Processor& p, bool n) { p.setOverlaySize (300, 200, n); },
          { { StateKeys::overlayWidth, 300 }, { StateKeys::overlayHeight, 200 } },
          [] (Processor& p) { return p.overlayState.height.getValue(); }, 200, "0 100 100 300 200 1affffff 0" },
        { "position", [] (Processor& p, bool n) { p.setOverlayScreenPos ({ -40, 70 }, n); },
          { { StateKeys::overlayScreenPosX, -40 }, { StateKeys::overlayScreenPosY, 70 } },
          [] (Processor& p) { return p.overlayState.screenX.getValue(); }, -40, "0 -40 70 500 250 1affffff 0" },
        { "open", [] (Processor& p, bool n) { p.setOverlayOpen (true, n); }, { { StateKeys::overlayOpen, true } },
          [] (Processor& p) { return p.overlayState.open.getValue(); }, true, "1 100 100 500 250 1affffff 0" },
        { "background", [] (Processor& p, bool n) { p.setOverlayBackgroundColour ("80123456", n); },
          { { StateKeys::overlayBackgroundColour, "80123456" } },
          [] (Processor& p) { return p.overlayState.backgroundColour.getValue(); }, "80123456",
          "0 100 100 500 250 80123456 0" },
        { "top-down", [] (Processor& p, bool n) { p.setOverlayIsTopDown (true, n); },
          { { StateKeys::overlayIsTopDown, true } },
          [] (Processor& p) { return p.overlayState.isTopDown.getValue(); }, true, "0 100 100 500 250 1affffff 1" },
    };

    for (const auto& c : cases)
    {
        for (const bool notify : { false, true })
        {
            // A new processor for both settings of notify, so the stored values and the message
            // come from this call alone.
            ProcessorOnStandInLink linked;
            auto& processor = linked.processor;
            c.set (processor, notify);

            EXPECT_EQ (c.value (processor), c.expectedValue) << c.what;

            for (const auto& [key, expected] : c.properties)
            {
                const auto stored = processor.parameters.state.getProperty (key);
                EXPECT_EQ (stored, expected) << c.what << " " << key;
                // Equality of juce::var converts between types, so the text 300 equals the number
                // 300; the type needs a check of its own.
                EXPECT_EQ (stored.isString(), expected.isString()) << c.what << " " << key;
            }

            const auto message = "Overlay " + processor.hub.getInstanceId() + " " + c.overlayFields;

            EXPECT_EQ (linked.sent(), notify ? juce::StringArray (message) : juce::StringArray())
                << c.what << " notify " << notify;

            // Nothing is compared first: the same value is sent again.
            c.set (processor, notify);
            EXPECT_EQ (linked.sent().size(), notify ? 1 : 0) << c.what;
        }
    }
}

TEST (OverlayOwnership, OnlyTheExactWordNoneClaims)
{
    // The comparison is case-sensitive, and an empty owner does not count as free.
    const struct
    {
        const char* owner;
        bool claims;
    } cases[] = { { "none", true }, { "None", false }, { "", false }, { "NONE", false }, { "abc", false } };

    for (const auto& c : cases)
    {
        ProcessorOnStandInLink linked;
        auto& processor = linked.processor;
        processor.overlayState.ownerId = c.owner;
        processor.claimOverlayIfFree();

        EXPECT_EQ (linked.sent(), c.claims ? juce::StringArray ("OverlayOwner " + processor.hub.getInstanceId())
                                           : juce::StringArray())
            << c.owner;
        EXPECT_EQ (processor.overlayState.ownerId.toString(), c.owner) << "only the server's answer changes it";
    }
}

TEST (SendConditions, SuppressedSendsAndRecordsWithoutDirectionStaySilent)
{
    ProcessorOnStandInLink linked;
    auto& processor = linked.processor;
    auto& hub = processor.hub;

    // With the flag set, the direct hub calls, a setter asked to notify and a moved parameter all
    // stay silent.
    processor.suppressSends = true;
    hub.sendSourceProperties (processor.ownSource);
    hub.sendOverlay();
    hub.sendOverlayOwner();
    hub.claimOverlayOwnership();
    processor.setOverlayOpen (true, true);
    testutils::setParameter (processor, ParameterIds::azimuth, 30.0f);
    EXPECT_EQ (linked.sent().size(), 0);

    // Not held back by the flag: the removal, and the release of an owned overlay.
    processor.overlayState.ownerId = hub.getInstanceId();
    hub.releaseOverlayOwnership();
    hub.sendRemoveInstance();
    EXPECT_EQ (linked.sent(), juce::StringArray ("OverlayOwner none", "RemoveInstance " + hub.getInstanceId()));

    processor.suppressSends = false;
    processor.overlayState.ownerId = "someone else";
    hub.releaseOverlayOwnership();

    // The width is still void at the first send, so the record lacks a full direction and is held
    // back until the width is set below.
    SourceProperties announced;
    announced.instanceId = "other";
    announced.azimuth = 1.0;
    announced.elevation = 2.0;
    hub.sendSourceProperties (announced);

    // One void overlay field is enough to keep the overlay message from going out.
    processor.overlayState.isTopDown = juce::var();
    hub.sendOverlay();
    EXPECT_EQ (linked.sent().size(), 0);

    announced.width = 3.0;
    // The first id in the message is the sender's and the second the record's, so a hub can
    // announce another instance's record.
    hub.sendSourceProperties (announced);
    EXPECT_EQ (linked.sent(), juce::StringArray ("SourceProperties " + hub.getInstanceId()
                                                 + " other 1.0 2.0 3.0 TrackName  TrackColour "));
}

TEST (SendConditions, PrepareToPlayPublishesTheRecordAndTheOverlay)
{
    ProcessorOnStandInLink linked;
    auto& processor = linked.processor;
    processor.prepareToPlay (48000.0, 64);

    // Reading sent() uses up the messages, so the result is kept for all the checks. The record
    // goes out before the overlay.
    const auto sent = linked.sent();
    ASSERT_EQ (sent.size(), 2);
    EXPECT_EQ (sent[0], sourceMessage (processor));
    EXPECT_EQ (sent[1], "Overlay " + processor.hub.getInstanceId() + " 0 100 100 500 250 1affffff 0");
}
