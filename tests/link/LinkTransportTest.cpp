#include "Identifiers.h"
#include "LinkTestUtils.h"
#include "ScopedSigPipeBlock.h"
#include "processor/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

// The transport beneath the hub, from raw TCP peers and from peers built on the
// framework's own connection: hostile headers, floods, a peer that never reads,
// the order of a goodbye and its close, and the caps. The instances live in this
// process on its own port, with the message loop run on this thread.
namespace
{
    using Instance = testutils::PosedProcessor;
    using End = linktest::RawPeer::End;

    constexpr size_t mebibyte = 1024 * 1024;

    const SourceProperties* find (const OrbisalAudioProcessor& processor, const juce::String& id)
    {
        for (auto* record : processor.sourceList)
            if (record->instanceId.toString() == id)
                return record;

        return nullptr;
    }

    bool lists (const Instance& instance, const juce::String& id) { return find (instance.processor, id) != nullptr; }

    bool holdsAzimuth (const Instance& viewer, const juce::String& id, double azimuth)
    {
        const auto* record = find (viewer.processor, id);
        return record != nullptr && record->azimuth.toString().isNotEmpty()
               && (double) record->azimuth.getValue() == azimuth;
    }

    juce::String idOf (const Instance& instance) { return instance.processor.hub.getInstanceId(); }

    int connectionsOf (const Instance& instance) { return instance.processor.hub.getNumServerConnections(); }

    // a serves; b joins it, and each lists the other.
    struct LinkedPair
    {
        LinkedPair()
        {
            EXPECT_TRUE (linktest::pumpUntil ([&] { return a.processor.hub.isServerInstance(); }));
            b = std::make_unique<Instance>();
            EXPECT_TRUE (linktest::pumpUntil ([&] { return lists (a, idOf (*b)) && lists (*b, idOf (a)); }));
        }

        // A move of b's own source reaches a's record of it.
        bool moveArrives (float azimuth)
        {
            testutils::setParameter (b->processor, ParameterIds::azimuth, azimuth);
            return linktest::pumpUntil ([&] { return holdsAzimuth (a, idOf (*b), azimuth); });
        }

        Instance a;
        std::unique_ptr<Instance> b;
    };

    std::unique_ptr<linktest::RawPeer> connectToLink()
    {
        return linktest::connectRaw (InterPluginHub::getLinkPort());
    }

    juce::MemoryBlock header (juce::uint32 magic, juce::uint32 length)
    {
        const juce::uint32 words[] = { juce::ByteOrder::swapIfBigEndian (magic), juce::ByteOrder::swapIfBigEndian (length) };
        return { words, sizeof (words) };
    }

    juce::MemoryBlock frames (const juce::StringArray& payloads)
    {
        juce::MemoryBlock bytes;

        for (const auto& text : payloads)
        {
            bytes.append (header (linktest::frameMagic, (juce::uint32) text.getNumBytesAsUTF8()).getData(), 8);
            bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }

        return bytes;
    }

    // Reads a raw peer's frames on a thread of its own until stopped, so that the
    // peer keeps up however much arrives.
    struct FrameCollector
    {
        explicit FrameCollector (linktest::RawPeer& peerToRead) : peer (peerToRead)
        {
            thread = std::thread ([this] {
                while (! stopping)
                    if (auto frame = peer.readFrame (50))
                    {
                        const std::lock_guard<std::mutex> guard (lock);
                        frames.push_back ({ juce::Time::getMillisecondCounter(), *frame });
                    }
            });
        }

        ~FrameCollector() { stop(); }

        void stop()
        {
            stopping = true;

            if (thread.joinable())
                thread.join();
        }

        struct Frame
        {
            juce::uint32 arrivedMs;
            juce::String payload;
        };

        linktest::RawPeer& peer;
        std::mutex lock;
        std::vector<Frame> frames;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    // A peer built on the framework's own connection, as instances built before
    // this transport are.
    struct FrameworkPeer final : public juce::InterprocessConnection
    {
        FrameworkPeer() : juce::InterprocessConnection (true, 0xf2b49e2c) {}
        ~FrameworkPeer() override { disconnect(); }

        void connectionMade() override {}
        void connectionLost() override { lost = true; }
        void messageReceived (const juce::MemoryBlock& message) override { received.add (message.toString()); }

        bool send (const juce::String& text) { return sendMessage (LinkMessage::toPayload (text)); }

        juce::StringArray received;
        bool lost = false;
    };

    struct FrameworkServer final : public juce::InterprocessConnectionServer
    {
        ~FrameworkServer() override { stop(); }

        FrameworkPeer* first()
        {
            const juce::ScopedLock lock (connectionsLock);
            return connections.getFirst();
        }

        juce::InterprocessConnection* createConnectionObject() override
        {
            const juce::ScopedLock lock (connectionsLock);
            return connections.add (new FrameworkPeer());
        }

        juce::CriticalSection connectionsLock;
        juce::OwnedArray<FrameworkPeer> connections;
    };
}

TEST (LinkTransport, ABadHeaderClosesThatConnectionBeforeAnythingIsAllocated)
{
    LinkedPair link;

    struct Case
    {
        const char* name;
        juce::uint32 magic, length;
    };

    const Case cases[] = {
        { "0x7fffffff declared", linktest::frameMagic, 0x7fffffff },
        { "one byte above the cap", linktest::frameMagic, 64 * 1024 + 1 },
        { "a wrong magic", 0xdeadbeef, 4 },
        { "the magic big-endian", 0x2c9eb4f2, 4 },
    };

    float azimuth = 10.0f;

    for (const auto& c : cases)
    {
        auto peer = connectToLink();
        ASSERT_NE (peer, nullptr);
        ASSERT_TRUE (linktest::pumpUntil ([&] { return connectionsOf (link.a) == 3; })) << c.name;

        const auto before = linktest::residentBytes();
        const auto bytes = header (c.magic, c.length);
        ASSERT_TRUE (peer->writeBytes (bytes.getData(), (int) bytes.getSize()));
        ASSERT_TRUE (peer->writeBytes (juce::String::repeatedString ("x", 64).toRawUTF8(), 64));

        EXPECT_TRUE (linktest::pumpUntil ([&] { return peer->readAvailable() != End::none; }))
            << c.name << ": the peer sees the close";
        EXPECT_LE (linktest::residentBytes(), before + 4 * mebibyte) << c.name;
        EXPECT_TRUE (linktest::pumpUntil ([&] { return connectionsOf (link.a) == 2; })) << c.name << ": pruned";

        azimuth += 5.0f;
        EXPECT_TRUE (link.moveArrives (azimuth)) << c.name << ": the link goes on";
    }
}

TEST (LinkTransport, ThreeHundredConnectionsAndTwoThousandFreshIdsLeaveTheCapsAndTheRecordsStanding)
{
    LinkedPair link;
    const auto aId = idOf (link.a), bId = idOf (*link.b);
    ASSERT_TRUE (link.moveArrives (21.0f));

    auto watcher = connectToLink();
    ASSERT_NE (watcher, nullptr);
    ASSERT_TRUE (linktest::pumpUntil ([&] { return connectionsOf (link.a) == 3; }));

    // 256 connections at most: 253 of these join the three, 47 are closed at once.
    std::vector<std::unique_ptr<linktest::RawPeer>> peers;

    for (int i = 0; i < 300; ++i)
    {
        peers.push_back (connectToLink());
        ASSERT_NE (peers.back(), nullptr) << i;
    }

    std::vector<bool> closed (peers.size(), false);
    const auto countClosed = [&] {
        for (size_t i = 0; i < peers.size(); ++i)
            closed[i] = closed[i] || peers[i]->readAvailable() != End::none;

        return (int) std::count (closed.begin(), closed.end(), true);
    };

    ASSERT_TRUE (linktest::pumpUntil ([&] { return connectionsOf (link.a) == 256 && countClosed() == 47; }, 20000))
        << connectionsOf (link.a) << " connections, " << countClosed() << " closed";

    // The server greets every connection made; those greetings are done with first.
    linktest::pumpFor (500);

    // 2000 fresh ids from one peer, in one burst.
    const auto flooder = (size_t) std::distance (closed.begin(), std::find (closed.begin(), closed.end(), false));
    juce::StringArray flood;

    for (int i = 0; i < 2000; ++i)
        flood.add ("NewConnection fresh" + juce::String (i));

    FrameCollector seen (*watcher);
    const auto floodStartMs = juce::Time::getMillisecondCounter();
    const auto bytes = frames (flood);
    ASSERT_TRUE (peers[flooder]->writeBytes (bytes.getData(), (int) bytes.getSize()));

    // 1024 listed at most: the two real instances and 1022 fresh ids.
    EXPECT_TRUE (linktest::pumpUntil ([&] {
        return link.a.processor.sourceList.size() == 1024 && link.b->processor.sourceList.size() == 1024
               && lists (link.a, "fresh1021") && lists (*link.b, "fresh1021");
    }, 20000)) << link.a.processor.sourceList.size() << " " << link.b->processor.sourceList.size();

    // The last newcomers' announcement still comes, a little later.
    linktest::pumpFor (500);
    const auto floodEndMs = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (lists (link.a, "fresh1022"));
    EXPECT_EQ (link.a.processor.sourceList.size(), 1024);
    EXPECT_EQ (link.b->processor.sourceList.size(), 1024);
    EXPECT_EQ (connectionsOf (link.a), 256);

    // The real instances keep their records, and the link still answers.
    EXPECT_TRUE (holdsAzimuth (link.a, bId, 21.0));
    EXPECT_TRUE (lists (*link.b, aId));
    EXPECT_TRUE (link.moveArrives (22.0f));

    // Each of the 1022 newcomers would have made b announce itself again; at most
    // one every 100 ms does. b never serves, so each of its announcements is the
    // one record of its own that it sends with it.
    seen.stop();
    const auto allowed = (int) (floodEndMs - floodStartMs) / 100 + 2;
    const auto ownRecord = "SourceProperties " + bId + " " + bId + " ";
    int announcements = 0;

    for (const auto& frame : seen.frames)
        if (frame.arrivedMs <= floodEndMs && frame.payload.startsWith (ownRecord))
            ++announcements;

    EXPECT_GE (announcements, 1);
    EXPECT_LE (announcements, allowed);
}

TEST (LinkTransport, APeerThatNeverReadsIsDroppedAndTheOthersLoseNothing)
{
    LinkedPair link;
    auto stalled = connectToLink();
    auto watcher = connectToLink();
    ASSERT_NE (stalled, nullptr);
    ASSERT_NE (watcher, nullptr);
    ASSERT_TRUE (linktest::pumpUntil ([&] { return connectionsOf (link.a) == 4; }));

    FrameCollector seen (*watcher);

    // 4 MiB, far beyond what the stalled peer's socket and queue hold. Each send
    // is made on this thread, the message thread: one that waited for the
    // stalled peer would never return.
    constexpr int count = 128;
    const auto padding = juce::String::repeatedString ("x", 32 * 1024);

    for (int i = 0; i < count; ++i)
    {
        link.a.processor.hub.routeMessage (LinkMessage::toPayload ("Padding " + juce::String (i) + " " + padding));
        linktest::pumpFor (1);
    }

    EXPECT_TRUE (linktest::pumpUntil ([&] { return connectionsOf (link.a) == 3; })) << "the stalled peer is dropped";
    EXPECT_EQ (stalled->readUntilEnd(), End::orderly) << "after what its socket held";

    EXPECT_TRUE (link.b->processor.hub.isClientConnected());
    EXPECT_TRUE (link.moveArrives (33.0f));

    seen.stop();
    juce::StringArray padded;

    for (const auto& frame : seen.frames)
        if (frame.payload.startsWith ("Padding "))
            padded.add (frame.payload.upToLastOccurrenceOf (" ", false, false));

    juce::StringArray expected;

    for (int i = 0; i < count; ++i)
        expected.add ("Padding " + juce::String (i));

    EXPECT_EQ (padded, expected) << "the reading peer got every frame, in order";
}

TEST (LinkTransport, PayloadsReadBeforeALossAreDeliveredBeforeThePrune)
{
    LinkedPair link;
    auto leaving = connectToLink();
    auto other = connectToLink();
    ASSERT_NE (leaving, nullptr);
    ASSERT_NE (other, nullptr);
    ASSERT_TRUE (linktest::pumpUntil ([&] { return connectionsOf (link.a) == 4; }));

    ASSERT_TRUE (leaving->writeFrame ("NewConnection ghost"));
    ASSERT_TRUE (linktest::pumpUntil ([&] { return lists (link.a, "ghost") && lists (*link.b, "ghost"); }));

    // Another connection's loss reaches the message thread first, and prunes,
    // while the goodbye and the close of this one are still on their way.
    other.reset();
    juce::Thread::sleep (100);

    ASSERT_TRUE (leaving->writeFrame ("RemoveInstance ghost"));
    ::shutdown (leaving->socket->getRawSocketHandle(), SHUT_WR);
    EXPECT_EQ (leaving->readUntilEnd(), End::orderly) << "the server closes in turn, on its own";
    leaving.reset();
    juce::Thread::sleep (100);

    EXPECT_TRUE (linktest::pumpUntil ([&] { return ! lists (link.a, "ghost") && ! lists (*link.b, "ghost"); }));
    EXPECT_TRUE (linktest::pumpUntil ([&] { return connectionsOf (link.a) == 2; }));
}

TEST (LinkTransport, AClientsGoodbyeIsReadBeforeItsSideOfTheSocketCloses)
{
    linktest::StandInServer server;
    Instance leaving;
    auto peer = server.accept();
    ASSERT_NE (peer, nullptr);
    linktest::pumpFor (50);
    const auto id = idOf (leaving);

    // Relays keep coming while it leaves: closed with them unread, its socket
    // would go down with a reset that can take the goodbye with it.
    std::atomic<bool> relaying { true };
    std::thread relay ([&] {
        const ScopedSigPipeBlock noSigPipe;
        const auto padding = "Padding " + juce::String::repeatedString ("x", 1000);

        while (relaying && peer->writeFrame (padding))
        {
        }
    });

    // From a host's worker thread.
    auto shutDown = std::async (std::launch::async, [&] { leaving.processor.hub.shutDown(); });

    juce::String last;

    while (auto frame = peer->readFrame())
        last = *frame;

    const auto goodbyeReadMs = juce::Time::getMillisecondCounter();
    EXPECT_EQ (last, "RemoveInstance " + id) << "the goodbye comes last";

    // Its side stays open, reading, until this one closes (for 200 ms at most);
    // what it reads meanwhile reaches nothing.
    relaying = false;
    relay.join();
    bool written = false;
    {
        const ScopedSigPipeBlock noSigPipe;
        written = peer->writeFrame ("NewConnection late");
    }
    const bool withinItsWait = juce::Time::getMillisecondCounter() - goodbyeReadMs < 100;

    linktest::pumpFor (50);
    EXPECT_FALSE (lists (leaving, "late"));

    // A loaded machine may take longer than its wait to get here: then it has
    // closed already, and the late frame may draw a reset.
    if (withinItsWait)
    {
        EXPECT_TRUE (written);
        EXPECT_EQ (peer->readAvailable(), End::orderly);
    }
    peer.reset();
    EXPECT_EQ (shutDown.wait_for (std::chrono::seconds (10)), std::future_status::ready);
}

TEST (LinkTransport, AServerThatNeverClosesHoldsTheGoodbyeBackOnlyBriefly)
{
    linktest::StandInServer server;
    Instance leaving;
    auto peer = server.accept();
    ASSERT_NE (peer, nullptr);

    auto shutDown = std::async (std::launch::async, [&] { leaving.processor.hub.shutDown(); });
    EXPECT_EQ (shutDown.wait_for (std::chrono::seconds (10)), std::future_status::ready);

    EXPECT_TRUE (peer->readFramesUntilQuiet().contains ("RemoveInstance " + idOf (leaving)));
    EXPECT_NE (peer->readUntilEnd(), End::none) << "closed once the wait is over";

    // Again, from the destructor: nothing more to do.
    leaving.processor.hub.shutDown();
}

TEST (LinkTransport, AnInstanceShutDownOnAWorkerSaysGoodbyeAndTakesNothingMore)
{
    LinkedPair link;
    const auto aId = idOf (link.a), bId = idOf (*link.b);
    ASSERT_TRUE (link.moveArrives (5.0f));
    ASSERT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (*link.b, aId, 0.0); }));

    std::thread worker ([&] { link.b->processor.hub.shutDown(); });
    worker.join();

    EXPECT_TRUE (linktest::pumpUntil ([&] { return ! lists (link.a, bId) && connectionsOf (link.a) == 1; }));

    // Nothing more reaches the instance that left, while it is still alive.
    testutils::setParameter (link.a.processor, ParameterIds::azimuth, 45.0f);
    linktest::pumpFor (200);
    EXPECT_TRUE (holdsAzimuth (*link.b, aId, 0.0));
    EXPECT_FALSE (link.b->processor.hub.isClientConnected());
}

TEST (LinkTransport, AnInstanceJoinsAServerBuiltOnTheFrameworksConnection)
{
    const auto port = linktest::freeLoopbackPort();
    const InterPluginHub::ScopedPortOverride onThatPort (port);
    FrameworkServer server;
    ASSERT_TRUE (server.beginWaitingForSocket (port, InterPluginHub::address));

    Instance instance;
    const auto id = idOf (instance);
    ASSERT_TRUE (linktest::pumpUntil ([&] { return instance.processor.hub.isClientConnected(); }));
    ASSERT_FALSE (instance.processor.hub.isServerInstance());

    FrameworkPeer* peer = nullptr;
    ASSERT_TRUE (linktest::pumpUntil ([&] {
        peer = server.first();
        return peer != nullptr && peer->received.size() >= 2;
    }));
    EXPECT_EQ (peer->received[0], "NewConnection " + id);
    EXPECT_EQ (peer->received[1], "SourceProperties " + id + " " + id + " 0.0 0.0 0.0 TrackName  TrackColour ");

    // Up to the cap, in both directions.
    const auto longName = juce::String::repeatedString ("n", 60000);
    ASSERT_TRUE (peer->send ("NewConnection other"));
    ASSERT_TRUE (peer->send ("SourceProperties x other 12.5 -3.0 40.0 TrackName " + longName + " TrackColour ff00ff00"));
    ASSERT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (instance, "other", 12.5); }));
    EXPECT_EQ (find (instance.processor, "other")->trackName.toString(), longName);

    instance.processor.hub.sendSourceProperties (*find (instance.processor, "other"));
    EXPECT_TRUE (linktest::pumpUntil ([&] { return peer->received[peer->received.size() - 1].contains (longName); }));
}

TEST (LinkTransport, AClientBuiltOnTheFrameworksConnectionJoinsAnInstance)
{
    Instance server;
    const auto id = idOf (server);
    ASSERT_TRUE (linktest::pumpUntil ([&] { return server.processor.hub.isServerInstance(); }));
    ASSERT_TRUE (linktest::pumpUntil ([&] { return lists (server, id); }));
    linktest::pumpFor (300);

    FrameworkPeer peer;
    ASSERT_TRUE (peer.connectToSocket (InterPluginHub::address, InterPluginHub::getLinkPort(), 1000));
    ASSERT_TRUE (linktest::pumpUntil ([&] { return peer.received.contains ("NewConnection " + id); }));
    EXPECT_EQ (peer.received[0], "Overlay " + id + " 0 100 100 500 250 1affffff 0");
    EXPECT_EQ (peer.received[1], "OverlayOwner none");

    ASSERT_TRUE (peer.send ("NewConnection framework"));
    ASSERT_TRUE (peer.send ("SourceProperties framework framework 7.0 0.0 0.0 TrackName t TrackColour ff112233"));
    EXPECT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (server, "framework", 7.0); }));
    EXPECT_TRUE (linktest::pumpUntil ([&] { return peer.received.contains ("NewConnection framework"); }))
        << "relayed back, as to every client";

    // Beyond the cap the connection is closed, as the framework's peer sees it.
    ASSERT_TRUE (peer.sendMessage (juce::MemoryBlock (64 * 1024 + 1, true)));
    EXPECT_TRUE (linktest::pumpUntil ([&] { return peer.lost; }));
    EXPECT_TRUE (linktest::pumpUntil ([&] { return connectionsOf (server) == 1; }));
}

TEST (LinkTransport, AServingInstanceWhoseOwnClientFellBehindJoinsItselfAgain)
{
    LinkedPair link;
    auto& hub = link.a.processor.hub;

    // 2 MiB at once, before the message thread reads any of it: beyond what the
    // sockets, the queue and the reading side of the serving instance's own
    // client hold together, and b's.
    const auto padding = LinkMessage::toPayload ("Padding " + juce::String::repeatedString ("x", 32 * 1024));

    for (int send = 0; send < 64; ++send)
        hub.routeMessage (padding);

    EXPECT_TRUE (linktest::pumpUntil ([&] {
        return hub.isServerInstance() && hub.isClientConnected() && link.b->processor.hub.isClientConnected()
               && connectionsOf (link.a) == 2;
    })) << hub.isClientConnected() << " " << connectionsOf (link.a);
    EXPECT_TRUE (link.moveArrives (17.0f));

    testutils::setParameter (link.a.processor, ParameterIds::azimuth, 18.0f);
    EXPECT_TRUE (linktest::pumpUntil ([&] { return holdsAzimuth (*link.b, idOf (link.a), 18.0); }));
}

// A goodbye can reach a new server before the others have joined it, after the
// old one went: whoever joins next still hears it.
TEST (LinkTransport, AGoodbyeRelayedLatelyIsGivenAgainToWhoeverJoins)
{
    LinkedPair link;
    auto leaving = connectToLink();
    ASSERT_NE (leaving, nullptr);
    ASSERT_TRUE (leaving->writeFrame ("NewConnection ghost"));
    ASSERT_TRUE (linktest::pumpUntil ([&] { return lists (link.a, "ghost"); }));
    ASSERT_TRUE (leaving->writeFrame ("RemoveInstance ghost"));
    ASSERT_TRUE (linktest::pumpUntil ([&] { return ! lists (link.a, "ghost"); }));

    auto late = connectToLink();
    ASSERT_NE (late, nullptr);
    FrameCollector collector (*late);

    EXPECT_TRUE (linktest::pumpUntil ([&] {
        const std::lock_guard<std::mutex> guard (collector.lock);

        for (const auto& frame : collector.frames)
            if (frame.payload == "RemoveInstance ghost")
                return true;

        return false;
    }));
}
