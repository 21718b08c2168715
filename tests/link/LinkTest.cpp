/*
 * Runs whole processors against each other and checks what each one ends up holding. One instance
 * serves and all of them, the server included, are clients; a change goes to the server, which
 * relays it to the others, and each instance keeps its own list of source records and its own
 * overlay state. Delivery needs the message loop, so a test makes a change, pumps until the
 * expected state shows, and then reads the records. Where nothing should happen, it pumps for a
 * fixed time before checking.
 */
#include "Identifiers.h"
#include "LinkTestUtils.h"
#include "processor/ProcessorTestUtils.h"

#include <gtest/gtest.h>

// Several instances in this process, linked over loopback on the test
// process's own port, with the message loop run on this thread.
namespace
{
    using Instance = testutils::PosedProcessor;

    // The pointer leads into the processor's own list, where records come and go while messages
    // are pumped, so the tests look a record up afresh after pumping.
    const SourceProperties* find (const OrbisalAudioProcessor& processor, const juce::String& id)
    {
        for (auto* record : processor.sourceList)
            if (record->instanceId.toString() == id)
                return record;

        return nullptr;
    }

    // Being listed says nothing about values: a record can exist before its angles have arrived.
    bool lists (const OrbisalAudioProcessor& processor, const juce::String& id)
    {
        return find (processor, id) != nullptr;
    }

    // The record of `id` as `viewer` holds it, once it reads `azimuth`.
    bool holdsAzimuth (const OrbisalAudioProcessor& viewer, const juce::String& id, double azimuth)
    {
        // An unset azimuth would convert to 0.0, so a wait for 0.0 would succeed before any
        // message came; the text is empty until a value is set.
        const auto* record = find (viewer, id);
        return record != nullptr && record->azimuth.toString().isNotEmpty()
               && (double) record->azimuth.getValue() == azimuth;
    }

    juce::String idOf (const Instance& instance) { return instance.processor.hub.getInstanceId(); }

    // Reads "none" while nobody owns the overlay.
    juce::String ownerSeenBy (const Instance& instance)
    {
        return instance.processor.overlayState.ownerId.toString();
    }

    // Builds instances one after the other and lets each settle on the link.
    std::unique_ptr<Instance> join (std::vector<Instance*> others)
    {
        auto instance = std::make_unique<Instance>();
        // The vector is this function's own copy, so adding the newcomer leaves the caller's list
        // alone and makes the check below include it.
        others.push_back (instance.get());
        // Checks every ordered pair, an instance with itself included: with two others that is
        // nine lookups. It settles membership alone, so tests that depend on angles wait for those
        // separately.
        const bool settled = linktest::pumpUntil ([&] {
            for (auto* a : others)
                for (auto* b : others)
                    if (! lists (a->processor, idOf (*b)))
                        return false;
            return true;
        });
        // An ASSERT returns without a value and can't be used in a function that returns one, so
        // callers get the instance even when this fails.
        EXPECT_TRUE (settled) << "every instance lists every instance";
        return instance;
    }
}

TEST (Link, FirstInstanceServesAndListsItselfOnly)
{
    Instance first;
    auto& processor = first.processor;
    // It joins the link from the message loop.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return processor.hub.isServerInstance(); }));
    EXPECT_TRUE (processor.hub.isClientConnected()) << "connects to itself";

    ASSERT_TRUE (linktest::pumpUntil ([&] { return lists (processor, idOf (first)); }));
    // Leaves time for a surplus record or connection to turn up before the counts are checked.
    linktest::pumpFor (100);
    EXPECT_EQ (processor.sourceList.size(), 1);
    EXPECT_EQ ((int) processor.instanceCount.getValue(), 1);
    // The single connection is the instance's own client.
    EXPECT_EQ (processor.hub.getNumServerConnections(), 1);
    EXPECT_FALSE (find (processor, idOf (first))->hasDirection()) << "its own record is not sent back to it";
}

TEST (Link, SecondInstanceJoinsAndTheRecordsTravel)
{
    Instance a;
    auto b = join ({ &a });
    auto& pa = a.processor;
    auto& pb = b->processor;

    EXPECT_FALSE (pb.hub.isServerInstance());
    EXPECT_TRUE (pb.hub.isClientConnected());
    // A client holds no connections of its own; the server counts two, its own client and b's.
    EXPECT_EQ (pb.hub.getNumServerConnections(), 0);
    EXPECT_EQ (pa.hub.getNumServerConnections(), 2);

    // Listing and angles travel in separate messages, so joining alone doesn't guarantee that the
    // angles are there.
    ASSERT_TRUE (linktest::pumpUntil ([&] {
        return holdsAzimuth (pa, idOf (*b), 0.0) && holdsAzimuth (pb, idOf (a), 0.0);
    }));

    // Names with blanks and colours, both ways.
    juce::AudioProcessor::TrackProperties track;
    // Leading, doubled and trailing blanks are the hard case, since the message itself is split at
    // blanks.
    track.name = " Lead  Vocal ";
    track.colour = juce::Colour (0xff123456);
    pb.updateTrackProperties (track);
    testutils::setParameter (pa, ParameterIds::elevation, -30.0f);

    // Both lookups are dereferenced unchecked, which holds because join has already seen each
    // instance in the other's list.
    ASSERT_TRUE (linktest::pumpUntil ([&] {
        const auto* bInA = find (pa, idOf (*b));
        const auto* aInB = find (pb, idOf (a));
        return bInA->trackName.toString() == " Lead  Vocal " && aInB->elevation.toString() == "-30.0";
    }));
    // Needs no wait of its own: name and colour share one message.
    EXPECT_EQ (find (pa, idOf (*b))->trackColour.toString(), "ff123456");
    EXPECT_EQ (find (pb, idOf (*b))->trackName.toString(), " Lead  Vocal ") << "its own entry, via storeRemoteSource";
}

TEST (Link, AJoiningInstanceMovesNobodyBack)
{
    Instance a;
    auto b = join ({ &a });
    // Makes sure the server holds the old 0.0 for b, so there is an outdated value that could be
    // sent around.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (a.processor, idOf (*b), 0.0); }));

    // Moved, and a newcomer arrives before the server has heard of it.
    testutils::setParameter (b->processor, ParameterIds::azimuth, 60.0f);
    auto c = std::make_unique<Instance>();

    EXPECT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (c->processor, idOf (*b), 60.0)
                                                    && holdsAzimuth (c->processor, idOf (a), 0.0); }));
    // A late record still carrying 0.0 would arrive in this time and pull b back from 60.
    linktest::pumpFor (300);
    EXPECT_EQ (testutils::getParameter (b->processor, ParameterIds::azimuth), 60.0f);
}

TEST (Link, OneInstanceMovesAnothersSourceThroughItsRecord)
{
    Instance a;
    auto b = join ({ &a });
    auto& pa = a.processor;
    auto& pb = b->processor;
    ASSERT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (pa, idOf (*b), 0.0); }));

    // What the overlay's handle does while the user drags b's source in a.
    auto* bInA = const_cast<SourceProperties*> (find (pa, idOf (*b)));
    bInA->azimuth = 33.3;
    bInA->elevation = 10.2;
    bInA->width = 45.0;
    pa.hub.sendSourceProperties (*bInA);

    // The receiver snaps what it is given to its parameter's steps: 33.3 becomes 33.5 and 10.2
    // becomes 10.0. Both results are exact in binary, so comparing for equality works.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return testutils::getParameter (pb, ParameterIds::azimuth) == 33.5f; }));
    EXPECT_EQ (testutils::getParameter (pb, ParameterIds::elevation), 10.0f);
    EXPECT_EQ (testutils::getParameter (pb, ParameterIds::width), 45.0f);

    // b's own listener publishes the snapped values back.
    EXPECT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (pa, idOf (*b), 33.5); }));
}

TEST (Link, OverlayClaimsAndReleasesAreArbitratedByTheServer)
{
    Instance a;
    auto b = join ({ &a });
    auto& pa = a.processor;
    auto& pb = b->processor;
    const auto bId = idOf (*b);

    // Claiming just sends a request. Nothing has been pumped by the next line, so even the
    // claimant still sees no owner.
    pb.claimOverlayIfFree();
    EXPECT_EQ (ownerSeenBy (*b), "none") << "not until the server answers";
    ASSERT_TRUE (linktest::pumpUntil ([&] { return ownerSeenBy (a) == bId && ownerSeenBy (*b) == bId; }));

    // A claim made while b owns the overlay changes nothing, not even in the serving instance that
    // makes it.
    pa.hub.claimOverlayOwnership();
    linktest::pumpFor (200);
    EXPECT_EQ (ownerSeenBy (a), bId);
    EXPECT_EQ (ownerSeenBy (*b), bId);

    pa.hub.releaseOverlayOwnership();
    // The owner must stay the same, so there is no condition to wait for; the time lets a wrongly
    // accepted release reach both.
    linktest::pumpFor (100);
    EXPECT_EQ (ownerSeenBy (a), bId) << "only the owner releases";

    pb.hub.releaseOverlayOwnership();
    ASSERT_TRUE (linktest::pumpUntil ([&] { return ownerSeenBy (a) == "none" && ownerSeenBy (*b) == "none"; }));

    // The serving instance claims like any other, through its own client.
    pa.claimOverlayIfFree();
    // Serving and owning are separate roles, and here a holds both at once.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return ownerSeenBy (a) == idOf (a) && ownerSeenBy (*b) == idOf (a); }));
    pa.hub.releaseOverlayOwnership();
    EXPECT_TRUE (linktest::pumpUntil ([&] { return ownerSeenBy (a) == "none" && ownerSeenBy (*b) == "none"; }));
}

// Three instances cover the three roles: a serves, b owns the overlay and c does neither.
TEST (Link, OverlayStateTravelsFromTheOwnerAndFromTheServerOnly)
{
    Instance a;
    auto b = join ({ &a });
    auto c = join ({ &a, b.get() });
    auto& pa = a.processor;
    auto& pb = b->processor;
    auto& pc = c->processor;
    const auto width = [] (const Instance& i) { return (int) i.processor.overlayState.width.getValue(); };

    pb.claimOverlayIfFree();
    // The ownership has to be settled before the resize, because it is what entitles b to send
    // overlay state.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return ownerSeenBy (*c) == idOf (*b); }));

    pb.setOverlaySize (320, 240, true);
    ASSERT_TRUE (linktest::pumpUntil ([&] { return width (a) == 320 && width (*c) == 320; }));
    // The size also lands in the receiver's parameter state, not just in its overlayState. Height
    // comes in the same message as width, so it can be read at once.
    EXPECT_EQ ((int) pc.parameters.state.getProperty (StateKeys::overlayHeight), 240);

    // A client that neither owns nor serves keeps its change to itself.
    pc.setOverlaySize (111, 111, true);
    // Gives a message from c time to reach the others, if one were sent.
    linktest::pumpFor (200);
    EXPECT_EQ (width (a), 320);
    EXPECT_EQ (width (*b), 320);
    EXPECT_EQ (width (*c), 111);

    // The serving instance's changes reach everyone, owner or not.
    pa.setOverlayBackgroundColour ("ff010203", true);
    ASSERT_TRUE (linktest::pumpUntil ([&] {
        return pb.overlayState.backgroundColour.toString() == "ff010203"
               && pc.overlayState.backgroundColour.toString() == "ff010203";
    }));
    // The overlay message carries all fields together, so a change of colour also overwrites the
    // 111 that c had set for itself.
    EXPECT_EQ (width (*c), 320) << "with the whole of the server's state";
}

TEST (Link, SuppressedSendsOnTheServerHoldBackRelays)
{
    Instance a;
    auto b = join ({ &a });
    auto c = join ({ &a, b.get() });
    // Fixes the starting value in c, which the check after the suppressed move compares against.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (c->processor, idOf (*b), 0.0); }));

    // Set on the server, not on the sender: b still sends its move, but a doesn't pass it on, so c
    // stays at 0.0.
    a.processor.suppressSends = true;
    testutils::setParameter (b->processor, ParameterIds::azimuth, 90.0f);
    linktest::pumpFor (200);
    EXPECT_TRUE (holdsAzimuth (c->processor, idOf (*b), 0.0));

    a.processor.suppressSends = false;
    // 91 instead of 90 makes this a real change for b to publish, and it can't be mistaken for the
    // held-back value.
    testutils::setParameter (b->processor, ParameterIds::azimuth, 91.0f);
    EXPECT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (c->processor, idOf (*b), 91.0); }));
}

TEST (Link, ARemovedClientSaysGoodbyeAndIsPruned)
{
    Instance a;
    auto b = join ({ &a });
    auto c = join ({ &a, b.get() });
    // Copied now, because the instance is gone by the time its id is looked for.
    const auto cId = idOf (*c);
    // One connection for each instance, the server's own client included.
    ASSERT_EQ (a.processor.hub.getNumServerConnections(), 3);

    c.reset();
    ASSERT_TRUE (linktest::pumpUntil ([&] { return ! lists (a.processor, cId) && ! lists (b->processor, cId); }))
        << lists (a.processor, cId) << lists (b->processor, cId);
    // The count includes the instance itself, so two remain.
    EXPECT_EQ ((int) b->processor.instanceCount.getValue(), 2);
    // The goodbye clears the lists, while the connection is pruned on its own schedule, so this
    // needs a separate wait.
    EXPECT_TRUE (linktest::pumpUntil ([&] { return a.processor.hub.getNumServerConnections() == 2; }))
        << a.processor.hub.getNumServerConnections();
}

TEST (Link, WhenTheServerGoesTheOthersFailOverAndAnnounceAgain)
{
    auto a = std::make_unique<Instance>();
    auto b = join ({ a.get() });
    auto c = join ({ a.get(), b.get() });
    const auto aId = idOf (*a);
    auto& pb = b->processor;
    auto& pc = c->processor;
    testutils::setParameter (pb, ParameterIds::azimuth, 12.0f);
    testutils::setParameter (pc, ParameterIds::azimuth, -12.0f);
    // Afterwards b holds a record of c that is about to become outdated, which matters if b is the
    // one that takes over.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (pb, idOf (*c), -12.0); }));

    a.reset();
    // The inequality means that exactly one of the two serves. Either may win the port, so the
    // roles are worked out afterwards, once they are settled.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return pb.hub.isServerInstance() != pc.hub.isServerInstance(); }));
    auto& server = pb.hub.isServerInstance() ? pb : pc;
    auto& other = pb.hub.isServerInstance() ? pc : pb;

    // The new server reconnects to itself as well, hence two connections.
    ASSERT_TRUE (linktest::pumpUntil ([&] {
        return other.hub.isClientConnected() && server.hub.getNumServerConnections() == 2;
    })) << other.hub.isClientConnected() << " " << server.hub.getNumServerConnections();
    EXPECT_FALSE (lists (pb, aId)) << "its goodbye came before the loss";
    EXPECT_FALSE (lists (pc, aId));

    // Moves made while the greetings are still under way are neither lost nor
    // undone by a record the new server held from before.
    testutils::setParameter (pb, ParameterIds::azimuth, 13.0f);
    testutils::setParameter (pc, ParameterIds::azimuth, -13.0f);
    EXPECT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (pb, idOf (*c), -13.0) && holdsAzimuth (pc, idOf (*b), 13.0); }));
    // Time for an old record to do damage: one from before the moves would set the parameters back
    // to 12 and -12.
    linktest::pumpFor (300);
    EXPECT_EQ (testutils::getParameter (pb, ParameterIds::azimuth), 13.0f);
    EXPECT_EQ (testutils::getParameter (pc, ParameterIds::azimuth), -13.0f);
    // Announcing again updates the records already listed instead of adding second ones, and a is
    // no longer among them.
    EXPECT_EQ (other.sourceList.size(), 2);
}

TEST (Link, AnInstanceWhoseGoodbyeWentWithTheOldServerIsDroppedByTheNewOne)
{
    auto a = std::make_unique<Instance>();
    auto b = join ({ a.get() });
    auto c = join ({ a.get(), b.get() });
    auto& pb = b->processor;
    auto& pc = c->processor;

    // A peer that is listed everywhere and then goes without a goodbye, as one
    // whose goodbye reached a server at the instant it went down.
    const juce::String gone = "0123456789abcdef0123456789abcdef";
    {
        // The peer lives in this inner block alone: leaving it closes the socket without a
        // goodbye. Nothing is pumped between that and the end of a, so the message loop gets no
        // turn in which to drop the peer first.
        auto peer = linktest::connectRaw (InterPluginHub::getLinkPort());
        ASSERT_NE (peer, nullptr);
        ASSERT_TRUE (peer->writeFrame ("NewConnection " + gone));
        ASSERT_TRUE (linktest::pumpUntil ([&] { return lists (pb, gone) && lists (pc, gone); }));
    }

    a.reset();
    ASSERT_TRUE (linktest::pumpUntil ([&] { return pb.hub.isServerInstance() != pc.hub.isServerInstance(); }));
    auto& server = pb.hub.isServerInstance() ? pb : pc;

    // Halfway through the grace period, nobody who has yet to announce itself may be dropped.
    linktest::pumpFor (InterPluginHub::announcementGraceMs / 2);
    EXPECT_TRUE (lists (pb, gone) && lists (pc, gone)) << "the instances still joining have their time";

    // The wait covers the whole grace period plus the usual margin, since the new server drops the
    // silent peer only after that period.
    EXPECT_TRUE (linktest::pumpUntil ([&] { return ! lists (pb, gone) && ! lists (pc, gone); },
                                      InterPluginHub::announcementGraceMs + linktest::defaultWaitMs));
    // Checks both survivors in both lists, each one's own entry included.
    EXPECT_TRUE (lists (pb, idOf (*c)) && lists (pc, idOf (*b)) && lists (pb, idOf (*b)) && lists (pc, idOf (*c)))
        << "the instances that announced themselves stay";

    // Should it turn up after all, it is listed again, and a newcomer is not
    // given the goodbye that was handed out for it.
    auto late = linktest::connectRaw (InterPluginHub::getLinkPort());
    ASSERT_NE (late, nullptr);
    ASSERT_TRUE (late->writeFrame ("NewConnection " + gone));
    ASSERT_TRUE (linktest::pumpUntil ([&] { return lists (server, gone); }));

    // The newcomer is greeted by the new server, which earlier sent out a goodbye for this same
    // id.
    auto d = join ({ b.get(), c.get() });
    // A leftover goodbye would arrive after the listing, so the check waits for it.
    linktest::pumpFor (300);
    EXPECT_TRUE (lists (d->processor, gone));
}

TEST (Link, ARawClientIsGreetedWithTheFramesOfTheWireFormat)
{
    Instance a;
    ASSERT_TRUE (linktest::pumpUntil ([&] { return lists (a.processor, idOf (a)); }));
    // Moves the source off its default, so the greeting has to carry a current value.
    testutils::setParameter (a.processor, ParameterIds::azimuth, 30.0f);

    // Its own greeting is still being relayed once it lists itself; a peer that
    // joined meanwhile would get that first.
    linktest::pumpFor (300);

    auto peer = linktest::connectRaw (InterPluginHub::getLinkPort());
    ASSERT_NE (peer, nullptr);
    // Polls without blocking, because the server in this same thread can answer only while the
    // message loop runs.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return peer->socket->waitUntilReady (true, 0) == 1; }));
    // The reads below block without pumping, so the rest of the greeting has to be sent before
    // they start.
    linktest::pumpFor (100);

    const auto id = idOf (a);
    // The greeting comes in a fixed order: overlay state, overlay owner, then each listed instance
    // with its record.
    EXPECT_EQ (peer->readFrame(), "Overlay " + id + " 0 100 100 500 250 1affffff 0");

    // This frame is compared as raw bytes, so its header is pinned as well as its text: two
    // little-endian words, the magic and the payload length.
    const juce::uint8 expected[] = { 0x2c, 0x9e, 0xb4, 0xf2, 0x11, 0x00, 0x00, 0x00, 0x4f, 0x76, 0x65, 0x72, 0x6c,
                                     0x61, 0x79, 0x4f, 0x77, 0x6e, 0x65, 0x72, 0x20, 0x6e, 0x6f, 0x6e, 0x65 };
    // Sized from the expected bytes, so the read ends exactly at the frame's end and leaves the
    // next frame whole for readFrame.
    juce::uint8 bytes[sizeof (expected)] {};
    ASSERT_TRUE (peer->readExactly (bytes, (int) sizeof (bytes), linktest::defaultWaitMs));
    EXPECT_EQ (std::vector<juce::uint8> (bytes, bytes + sizeof (bytes)),
               std::vector<juce::uint8> (expected, expected + sizeof (expected)));

    EXPECT_EQ (peer->readFrame(), "NewConnection " + id);
    // The id appears twice, as sender and as source, because the server describes itself. The
    // empty name leaves two blanks between the markers, and the empty colour leaves one at the
    // end.
    EXPECT_EQ (peer->readFrame(), "SourceProperties " + id + " " + id + " 30.0 0.0 0.0 TrackName  TrackColour ");

    // A raw client announces itself like an instance; the server relays it to all.
    ASSERT_TRUE (peer->writeFrame ("NewConnection 0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE (linktest::pumpUntil ([&] { return lists (a.processor, "0123456789abcdef0123456789abcdef"); }));
}
