/*
 * Checks what a hub does to its processor when a payload arrives. Each test builds an
 * UnlinkedProcessor, passes message texts to the hub through client() or server(), and reads the
 * source list, the overlay state, the parameters and the instance count straight afterwards, with
 * no waiting. Where a message has to be ignored, a snapshot taken before it is compared with one
 * taken after. On the client side messages are mostly applied; on the server side the overlay's
 * ownership decides.
 */
#include "Identifiers.h"
#include "LinkMessage.h"
#include "processor/ProcessorTestUtils.h"

#include <gtest/gtest.h>

// The handling of received payloads, driven without sockets: the hubs here
// are unlinked, so nothing they send goes anywhere.
namespace
{
    struct UnlinkedProcessor
    {
        // The order of the members matters, as they are initialised from top to bottom: the
        // override has to be in place before the host builds its processor and hub, and the
        // references and the id below are taken from that host.
        InterPluginHub::ScopedPortOverride unlinked { 0 };
        testutils::PosedProcessor host;
        OrbisalAudioProcessor& processor = host.processor;
        InterPluginHub& hub = processor.hub;
        const juce::String id = hub.getInstanceId();

        void client (const juce::String& text) { hub.handleClientMessage (LinkMessage::toPayload (text)); }
        void server (const juce::String& text) { hub.handleServerMessage (LinkMessage::toPayload (text)); }

        // The pointer leads into the processor's own list, so it must not be used after a
        // RemoveInstance for that record.
        const SourceProperties* find (const juce::String& instance) const
        {
            for (auto* record : processor.sourceList)
                if (record->instanceId.toString() == instance)
                    return record;

            return nullptr;
        }

        // Everything a received message could change.
        juce::String snapshot()
        {
            // The values are joined as text, so two snapshots are equal when each value prints the
            // same. A field that is not added here could change without the tests for ignored
            // messages noticing.
            juce::String text = processor.parameters.copyState().toXmlString();

            for (auto* record : processor.sourceList)
                for (auto* field : { &record->instanceId, &record->azimuth, &record->elevation, &record->width,
                                     &record->trackName, &record->trackColour })
                    text << "|" << field->toString();

            const auto& o = processor.overlayState;
            for (auto* field : { &o.open, &o.screenX, &o.screenY, &o.width, &o.height, &o.ownerId,
                                 &o.backgroundColour, &o.isTopDown })
                text << "|" << field->toString();

            return text << "|" << processor.instanceCount.toString();
        }
    };
}

TEST (HubClientHandling, SourcePropertiesAreStoredUnlessTheySentThemselves)
{
    UnlinkedProcessor instance;
    instance.client ("NewConnection other");
    // Repeated on purpose: a known id must not be counted again, so "other" and the instance's own
    // id make 2, not 3.
    instance.client ("NewConnection other");
    instance.client ("NewConnection " + instance.id);
    ASSERT_EQ ((int) instance.processor.instanceCount.getValue(), 2);

    // The sender comes first, then the record that is meant, its azimuth, elevation and width. One
    // blank after TrackName and one before TrackColour are separators; further blanks belong to
    // the name, hence " Lead  Vocal " below.
    instance.client ("SourceProperties sender other 10.5 -20.0 30.0 TrackName  Lead  Vocal  TrackColour ff00ff00");
    const auto* other = instance.find ("other");
    ASSERT_NE (other, nullptr);
    EXPECT_EQ ((double) other->azimuth.getValue(), 10.5);
    // The cast above would also accept the text "10.5", so this makes sure that a number was
    // stored.
    EXPECT_TRUE (other->azimuth.getValue().isDouble());
    EXPECT_EQ ((double) other->elevation.getValue(), -20.0);
    EXPECT_EQ (other->trackName.toString(), " Lead  Vocal ");
    EXPECT_EQ (other->trackColour.toString(), "ff00ff00");

    // Its own messages come back through the server and are ignored.
    instance.client ("SourceProperties " + instance.id + " other 99.0 0.0 0.0 TrackName x TrackColour 1");
    EXPECT_EQ ((double) other->azimuth.getValue(), 10.5);

    // An unknown id must leave the count alone. After the next line the pointer other is no longer
    // valid, so the record is looked up anew.
    instance.client ("RemoveInstance nobody");
    instance.client ("RemoveInstance other");
    EXPECT_EQ (instance.find ("other"), nullptr);
    EXPECT_EQ ((int) instance.processor.instanceCount.getValue(), 1);
}

TEST (HubClientHandling, ItsOwnRecordFromAnotherSenderMovesItsParameters)
{
    UnlinkedProcessor instance;
    instance.client ("NewConnection " + instance.id);
    // The record is the instance's own but the sender is someone else, so this is a request to
    // move and not an echo.
    instance.client ("SourceProperties other " + instance.id + " 33.3 -45.2 200.0 TrackName x TrackColour 1");

    // The values arrive in the parameters' own steps and range: 33.3 goes to 33.5, -45.2 to -45.0,
    // and 200 stops at 180.
    EXPECT_EQ (testutils::getParameter (instance.processor, ParameterIds::azimuth), 33.5f);
    EXPECT_EQ (testutils::getParameter (instance.processor, ParameterIds::elevation), -45.0f);
    EXPECT_EQ (testutils::getParameter (instance.processor, ParameterIds::width), 180.0f);
    // The instance's own record has to follow the parameter, with 33.5, and not the 33.3 that was
    // received.
    EXPECT_EQ ((double) instance.processor.ownSource.azimuth.getValue(), 33.5);
}

TEST (HubClientHandling, OverlayAndOwner)
{
    UnlinkedProcessor instance;

    // After the sender come open, x, y, width, height, background and the top-down flag. The sizes
    // are cut and not rounded, so 300.9 gives 300. The flag is true for 0.5, which would be lost
    // if it were cut to a whole number first.
    instance.client ("Overlay other 1 -20 40 300.9 200.2 80ffffff 0.5");
    const auto& o = instance.processor.overlayState;
    EXPECT_TRUE ((bool) o.open.getValue());
    EXPECT_EQ ((int) o.screenX.getValue(), -20);
    EXPECT_EQ ((int) o.screenY.getValue(), 40);
    EXPECT_EQ ((int) o.width.getValue(), 300);
    EXPECT_EQ ((int) o.height.getValue(), 200);
    EXPECT_EQ (o.backgroundColour.toString(), "80ffffff");
    EXPECT_TRUE ((bool) o.isTopDown.getValue());
    // The size is also kept in the parameters' state tree, apart from the overlay state.
    EXPECT_EQ ((int) instance.processor.parameters.state.getProperty (StateKeys::overlayWidth), 300);

    const auto before = instance.snapshot();
    // If this were applied it would close the overlay and shrink it to 10 by 10, so the snapshots
    // would differ.
    instance.client ("Overlay " + instance.id + " 0 0 0 10 10 0 0");
    EXPECT_EQ (instance.snapshot(), before) << "its own overlay message";

    // A client takes the owner as told, with no check of who held the overlay before; "none" is
    // stored as a word like any other.
    instance.client ("OverlayOwner someone");
    EXPECT_EQ (o.ownerId.toString(), "someone");
    instance.client ("OverlayOwner none");
    EXPECT_EQ (o.ownerId.toString(), "none");
}

TEST (HubClientHandling, WhatNoSenderWritesChangesNothing)
{
    // The texts fail in different ways: a command in the wrong case or unknown, fields missing or
    // in the wrong order, numbers that are not finite or too large, and an absent argument.
    // 99999999999, for one, is beyond the 2147483647 of a 32-bit int.
    const char* ignored[] = {
        "",
        " ",
        "overlayowner someone",
        "Unknown word",
        "SourceProperties sender rec 1.0 2.0 3.0",
        "SourceProperties sender rec 1.0 2.0 3.0 TrackColour 1 TrackName x",
        "SourceProperties sender rec nan 2.0 3.0 TrackName x TrackColour 1",
        "SourceProperties sender rec 1e300 2.0 3.0 TrackName x TrackColour 1",
        "Overlay other 1 99999999999 0 1 1 0 0",
        "Overlay other 1 0 0 1e30 1 0 0",
        "Overlay other 1 0 0 nan 1 0 0",
        "OverlayOwner",
        "OverlayOwner ",
        "NewConnection",
        "NewConnection ",
    };

    for (const auto* text : ignored)
    {
        UnlinkedProcessor instance;
        // The record has to exist first. Otherwise the SourceProperties texts could be ignored for
        // naming an unknown record and not for their own defect.
        instance.client ("NewConnection rec");
        const auto before = instance.snapshot();
        instance.client (text);
        EXPECT_EQ (instance.snapshot(), before) << "'" << text << "'";
    }

    UnlinkedProcessor instance;
    instance.client ("NewConnection rec");
    const auto before = instance.snapshot();
    // The length is given because the text contains zeros and would otherwise end at the first: 15
    // characters and 3 zeros make 18.
    const std::string cut ("NewConnection x\0\0\0", 18);
    instance.hub.handleClientMessage (juce::MemoryBlock (cut.data(), cut.size()));
    // One byte more than the limit, filled with zeros.
    instance.hub.handleClientMessage (juce::MemoryBlock (LinkMessage::maxPayloadBytes + 1, true));
    EXPECT_EQ (instance.snapshot(), before) << "a frame cut short, a payload too long";
}

TEST (HubServerHandling, OwnershipIsArbitrated)
{
    // The owner is set directly, then the claim is sent, and after is who must hold the overlay in
    // the end. "none" is both the free state and the word that releases it. The message carries no
    // sender, so a release is taken whoever it comes from.
    const struct
    {
        const char* what;
        const char* owner;
        const char* claim;
        const char* after;
    } cases[] = {
        { "free overlay granted", "none", "b", "b" },
        { "owned overlay refused", "a", "b", "a" },
        { "release from anyone", "a", "none", "none" },
        { "empty claim refused", "none", "", "none" },
        { "owner renewing", "a", "a", "a" },
    };

    for (const auto& c : cases)
    {
        UnlinkedProcessor instance;
        instance.processor.overlayState.ownerId = c.owner;
        instance.server (juce::String ("OverlayOwner ") + c.claim);
        EXPECT_EQ (instance.processor.overlayState.ownerId.toString(), c.after) << c.what;
    }
}

TEST (HubServerHandling, OverlayIsTakenOnlyFromTheOwnerThatIsNotItself)
{
    // A server applies an overlay when its sender holds the ownership and is not the server's own
    // instance; each row but the first breaks one of the two conditions.
    const struct
    {
        const char* what;
        bool fromOwner, fromItself;
        bool applied;
    } cases[] = {
        { "owner", true, false, true },
        { "not the owner", false, false, false },
        { "itself as owner", true, true, false },
    };

    for (const auto& c : cases)
    {
        UnlinkedProcessor instance;
        const juce::String sender = c.fromItself ? instance.id : juce::String ("sender");
        instance.processor.overlayState.ownerId = c.fromOwner ? sender : juce::String ("someone");
        instance.server ("Overlay " + sender + " 1 5 6 320 240 ff000000 1");
        // 500 is the width of an overlay state that no message has touched, so it shows that the
        // 320 was not taken.
        EXPECT_EQ ((int) instance.processor.overlayState.width.getValue(), c.applied ? 320 : 500) << c.what;
    }

    UnlinkedProcessor instance;
    instance.processor.overlayState.ownerId = "sender";
    const auto before = instance.snapshot();
    // The same text given to client() would move the azimuth parameter. A server has to leave its
    // own processor alone here, although the sender is the overlay's owner.
    instance.server ("SourceProperties sender " + instance.id + " 50.0 0.0 0.0 TrackName x TrackColour 1");
    instance.server ("NewConnection somebody");
    EXPECT_EQ (instance.snapshot(), before) << "relayed, not read";
}
