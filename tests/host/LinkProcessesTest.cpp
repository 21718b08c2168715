// Instances in separate host processes on the machine's one link port, each a
// quelvora-host "instance" driven over its stdin and stdout, watched by a raw
// TCP peer that joins the serving instance as a client and so receives every
// message it relays.

#include "HostProcess.h"
#include "LinkPeer.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using linkpeer::linkPort;
    // Limit in milliseconds that expectIdOf turns into one deadline for all its reads, taken from
    // the shared waiting helpers.
    constexpr int waitMs = waiting::defaultTimeoutMs;

    using waiting::Clock;
    using waiting::msLeft;
    using waiting::waitFor;

    // Short local name for splitWords. It serves fields without blanks; track names are cut from
    // the raw payload instead, because their blanks have to survive.
    std::vector<std::string> split (const std::string& text) { return splitWords (text); }

    using linkpeer::connectPeer;
    using linkpeer::Frame;
    using linkpeer::frameBytes;
    using linkpeer::RawPeer;

    // Matches by prefix and returns the first hit in order of arrival, or nullptr. A trailing
    // blank in the prefix matters: "Overlay " doesn't match "OverlayOwner none", while "Overlay"
    // would. The pointer leads into the caller's vector, so that vector has to outlive it.
    const Frame* findFrame (const std::vector<Frame>& frames, const std::string& start)
    {
        for (const auto& frame : frames)
            if (frame.payload.rfind (start, 0) == 0)
                return &frame;

        return nullptr;
    }

    // A "SourceProperties" payload split into its fields.
    struct Source
    {
        // The sender is whoever wrote the record, the id is the instance the record is about. They
        // are equal when an instance publishes its own record and differ when somebody else moves
        // it, as the drag in the gesture test does.
        std::string sender, id;
        double azimuth = 0, elevation = 0, width = 0;
        std::string trackName;
    };

    // Gives an empty optional for other kinds of message and for records with fewer than seven
    // words, so callers can pass in every frame they read. The three angle fields have to be
    // numeric, since std::stod throws on text it can't convert.
    std::optional<Source> readSource (const std::string& payload)
    {
        const auto tokens = split (payload);

        if (tokens.size() < 7 || tokens[0] != "SourceProperties" || tokens[6] != "TrackName")
            return {};

        Source source{
            tokens[1], tokens[2], std::stod (tokens[3]), std::stod (tokens[4]), std::stod (tokens[5]), {}
        };
        // The 11 is the length of " TrackName " with both its blanks. The name is cut from the
        // payload and not put together from the words, so that two blanks in a row stay two: "...
        // TrackName Lead  Vocal TrackColour " gives "Lead  Vocal". The end is searched from the
        // back, so a name that itself contains " TrackColour " is still cut at the last one.
        const auto nameStart = payload.find (" TrackName ") + 11;
        source.trackName = payload.substr (nameStart, payload.rfind (" TrackColour ") - nameStart);
        return source;
    }

    // The id of the instance whose own record names that track.
    std::string idOfTrack (const std::vector<Frame>& frames, const std::string& trackName)
    {
        for (const auto& frame : frames)
            if (const auto source = readSource (frame.payload); source && source->trackName == trackName)
                return source->id;

        return {};
    }

    //==============================================================================
    class LinkProcesses : public ::testing::Test
    {
    protected:
        // Each attempt is a throwaway connection, and five seconds give a port that is still held
        // time to come free. The fatal assertion matters: when it fails in SetUp, googletest skips
        // the test body, which relies on the first host it starts being the one that serves.
        void SetUp() override
        {
            // A host left over from another run would serve instead of ours.
            ASSERT_TRUE (waitFor ([] { return ! RawPeer().isConnected(); }, 5000))
                << "something already serves 127.0.0.1:" << linkPort;
        }

        // A new host process with one instance on that track, its link joined.
        std::unique_ptr<HostProcess> startHost (const std::string& trackName)
        {
            // A fatal assertion needs a function returning void, so a failed start is recorded
            // with EXPECT and the host is returned all the same. The calling test goes on and
            // fails at its next step.
            auto host = std::make_unique<HostProcess> (std::vector<std::string>{ "--track-name", trackName });
            EXPECT_TRUE (host->waitUntilReady()) << "the host did not start";
            return host;
        }

        // The id of the instance, from the record a peer received.
        std::string expectIdOf (RawPeer& peer, const std::string& trackName)
        {
            // Reads frame by frame and discards what it reads, so the greeting up to the wanted
            // record is used up and a later read starts behind it. All reads share one deadline,
            // and a read that brings nothing ends the loop early. On failure the result is an
            // empty string, which callers that need the id assert on.
            std::string id;
            const auto end = Clock::now() + std::chrono::milliseconds (waitMs);

            while (id.empty() && msLeft (end) > 0)
                if (const auto frame = peer.readFrame (msLeft (end)))
                    id = idOfTrack ({ *frame }, trackName);
                else
                    break;

            EXPECT_FALSE (id.empty()) << "no record of track \"" << trackName << "\" came";
            return id;
        }
    };

    //==============================================================================
    TEST_F (LinkProcesses, FirstServesAndGreetsByteForByteThenASecondJoins)
    {
        // The order of starts decides the roles: with the port free, the first host serves and any
        // later one joins it. The raw peer connects in between, so its first read is the greeting
        // of the serving instance alone.
        auto first = startHost ("First Track");
        auto peer = connectPeer();
        ASSERT_NE (peer, nullptr) << "the first instance does not serve";

        // Takes in the whole greeting before looking at it, so the checks below don't depend on
        // the order in which its messages come.
        const auto greeting = peer->readUntilQuiet();
        const auto* overlayOwner = findFrame (greeting, "OverlayOwner");
        ASSERT_NE (overlayOwner, nullptr);
        // Spelled out by hand, so that this check doesn't lean on frameBytes. Four bytes of magic
        // are followed by the payload length in little-endian order, 11 00 00 00 for the 17
        // characters of "OverlayOwner none", which makes 25 bytes. The explicit size is needed
        // because the zero bytes would otherwise end the string.
        EXPECT_EQ (overlayOwner->bytes(),
                   std::string ("\x2c\x9e\xb4\xf2\x11\x00\x00\x00OverlayOwner none", 25));

        const auto* newConnection = findFrame (greeting, "NewConnection ");
        ASSERT_NE (newConnection, nullptr);
        // "NewConnection " is 14 characters long with its blank, so the rest of the payload is the
        // id.
        const auto firstId = newConnection->payload.substr (14);
        EXPECT_EQ (firstId.size(), 32u) << firstId;

        // Its own live record under its own id, and its overlay as every new instance starts it.
        const auto* overlay = findFrame (greeting, "Overlay ");
        ASSERT_NE (overlay, nullptr);
        // After the id come, among others, the position 100 100 and the size 500 by 250. The
        // comparison is of whole frames, so a changed number format such as 100.0 would fail too.
        EXPECT_EQ (overlay->bytes(), frameBytes ("Overlay " + firstId + " 0 100 100 500 250 1affffff 0"));

        const auto* record = findFrame (greeting, "SourceProperties ");
        ASSERT_NE (record, nullptr);
        // Sender and id are the same here, which marks an instance's own record. The blank after
        // TrackColour stays even though no colour follows, and readSource depends on it to find
        // the end of the name.
        EXPECT_EQ (record->bytes(), frameBytes ("SourceProperties " + firstId + " " + firstId +
                                                " 0.0 0.0 0.0 TrackName First Track TrackColour "));

        // The header is the first eight bytes, magic and length. It is rebuilt from each payload,
        // so a length that doesn't fit its payload shows up for whichever message carries it.
        for (const auto& frame : greeting)
            EXPECT_EQ (frame.header, frameBytes (frame.payload).substr (0, 8)) << frame.payload;

        // A second process joins as a client: its greeting and record come through
        // the server, the track name's two blanks intact.
        auto second = startHost ("Second  Track two");
        // The raw peer is connected to the first process, so this record can reach it only by
        // being relayed from the second through the server.
        const auto secondId = expectIdOf (*peer, "Second  Track two");
        ASSERT_FALSE (secondId.empty());
        EXPECT_NE (secondId, firstId);
        // Empties the line, so that the wait below sees the records that follow the commands and
        // not the ones from joining.
        peer->readUntilQuiet();

        // A change in either process reaches everyone, the serving one's too.
        ASSERT_EQ (second->command ("set 0 azimuth 45"), "ok");
        ASSERT_EQ (second->command ("set 0 elevation -30.5"), "ok");
        ASSERT_EQ (first->command ("set 0 width 90"), "ok");
        ASSERT_EQ (second->command ("track-name 0 Lead  Vocal"), "ok");

        // The latest record of each instance. Each change publishes a whole record, so earlier
        // ones hold a mixture of old and new values and only the last one is worth checking.
        std::optional<Source> lastSecond, lastFirst;
        waitFor (
            [&]
            {
                // Each pass collects until the line has been quiet for 100 ms. Records are sorted
                // by id alone, and the conditional expression picks the variable that is assigned:
                // the second instance's, or the first's for any other id.
                for (const auto& frame : peer->readUntilQuiet (100))
                    if (const auto source = readSource (frame.payload))
                        (source->id == secondId ? lastSecond : lastFirst) = source;

                // The track name is the last change made to the second instance, so once it shows,
                // the azimuth and elevation set before it should be there as well. The result of
                // the wait isn't asserted, because the checks below tell more exactly which value
                // is wrong.
                return lastSecond && lastSecond->trackName == "Lead  Vocal" && lastFirst &&
                       lastFirst->width == 90.0;
            });

        ASSERT_TRUE (lastSecond.has_value());
        EXPECT_EQ (lastSecond->sender, secondId);
        // Exact comparison of doubles works here because 45 and -30.5 have exact binary forms and
        // survive the trip through text.
        EXPECT_EQ (lastSecond->azimuth, 45.0);
        EXPECT_EQ (lastSecond->elevation, -30.5);
        EXPECT_EQ (lastSecond->trackName, "Lead  Vocal");
        ASSERT_TRUE (lastFirst.has_value());
        EXPECT_EQ (lastFirst->id, firstId);
        EXPECT_EQ (lastFirst->width, 90.0);

        // Neither process moved the other by publishing its own record.
        EXPECT_EQ (first->parameters()["azimuth"], 0.0);
        // The second never had its width set. A 90 here would mean that it had taken the first
        // instance's record for its own.
        EXPECT_EQ (second->parameters()["width"], 0.0);
        EXPECT_EQ (second->parameters()["azimuth"], 45.0);
    }

    TEST_F (LinkProcesses, AMoveOfAnotherInstancesRecordMovesItsParametersInGestures)
    {
        // The serving instance isn't the target of the move here. It has to relay the record and
        // leave its own parameters alone, which the end of the test checks.
        auto first = startHost ("Server Side");
        auto peer = connectPeer();
        ASSERT_NE (peer, nullptr);
        peer->readUntilQuiet();

        auto second = startHost ("Moved  One");
        const auto secondId = expectIdOf (*peer, "Moved  One");
        ASSERT_FALSE (secondId.empty());
        // The joining records have to be gone before the drag is sent, since the wait for the
        // relayed frame matches on "SourceProperties" alone and would stop at the first of them.
        peer->readUntilQuiet();
        // Asks both hosts for their events before the drag and drops the answers, so that the
        // lists compared further down hold nothing but what the drag caused.
        second->command ("events 0");
        first->command ("events 0");

        // What an overlay drag of the second instance's source sends.
        const std::string drag = "SourceProperties 0123456789abcdef0123456789abcdef " + secondId +
                                 " 60.5 -20.0 30.0 TrackName Moved  One TrackColour ff00ff00";
        ASSERT_TRUE (peer->writeFrame (drag));

        // Relayed unchanged, to the sender as well.
        const auto relayed = peer->readUntil ("SourceProperties");
        // The awaited frame is the last of those returned, hence back(). Its sender is an id that
        // belongs to neither instance, so equal bytes also show that the server doesn't put its
        // own id in.
        ASSERT_TRUE (relayed.has_value());
        EXPECT_EQ (relayed->back().bytes(), frameBytes (drag));

        // The copy relayed to the raw peer and the one for the second process travel separately,
        // so having seen the first says nothing about the second. The parameters are therefore
        // polled.
        EXPECT_TRUE (waitFor (
            [&]
            {
                auto values = second->parameters();
                return values["azimuth"] == 60.5 && values["elevation"] == -20.0 && values["width"] == 30.0;
            }))
            << second->command ("get 0");

        // One gesture per angle, the value set inside it.
        EXPECT_EQ (
            second->command ("events 0"),
            "ok begin:azimuth change:azimuth end:azimuth begin:elevation change:elevation end:elevation "
            "begin:width change:width end:width");

        // The complete map is compared, so a change to "order" or an additional parameter would
        // fail as well as a moved angle. The matching event list is "ok " with nothing behind it.
        const std::map<std::string, double> untouched{
            { "azimuth", 0.0 }, { "elevation", 0.0 }, { "width", 0.0 }, { "order", 7.0 }
        };
        EXPECT_EQ (first->parameters(), untouched);
        EXPECT_EQ (first->command ("events 0"), "ok ");
    }

    TEST_F (LinkProcesses, WhenTheServingProcessDiesAClientServesAndTheRecordsAreAnnouncedAgain)
    {
        auto first = startHost ("Doomed Server");
        auto peer = connectPeer();
        ASSERT_NE (peer, nullptr);
        // Waiting for this record makes sure that the first instance is up and serving before a
        // second one starts.
        ASSERT_FALSE (expectIdOf (*peer, "Doomed Server").empty());

        auto second = startHost ("Survivor  Track");
        const auto secondId = expectIdOf (*peer, "Survivor  Track");
        ASSERT_FALSE (secondId.empty());
        // Set while the first instance still serves, so the new server has a value to announce
        // that isn't a default. The read after it lets the change travel before the kill.
        ASSERT_EQ (second->command ("set 0 azimuth -120"), "ok");
        peer->readUntilQuiet();

        // The process ends without a goodbye, so the raw peer learns of it only by its connection
        // closing.
        first->killNow();
        EXPECT_TRUE (peer->waitForClose());

        // Each attempt replaces the previous peer, and the one that connects is kept for reading
        // the greeting. Attempts fail for as long as nobody listens on the port.
        std::unique_ptr<RawPeer> next;
        ASSERT_TRUE (waitFor ([&] { return (next = std::make_unique<RawPeer>())->isConnected(); }, 5000))
            << "no instance took over serving";

        const auto greeting = next->readUntilQuiet();
        const auto* overlay = findFrame (greeting, "Overlay ");
        ASSERT_NE (overlay, nullptr);
        // A serving instance sends its overlay under its own id, so the second word of that
        // message tells who serves now.
        EXPECT_EQ (split (overlay->payload)[1], secondId) << "the survivor does not serve";
        // The overlay's ownership starts out free again with the new server.
        EXPECT_NE (findFrame (greeting, "OverlayOwner none"), nullptr);
        EXPECT_NE (findFrame (greeting, "NewConnection " + secondId), nullptr);

        // Sender and id both have to be the survivor's for this to be its own record. The values
        // below then show that it kept its state although the process it was connected to is gone.
        const auto* record = findFrame (greeting, "SourceProperties " + secondId + " " + secondId);
        ASSERT_NE (record, nullptr);
        const auto source = readSource (record->payload);
        ASSERT_TRUE (source.has_value());
        EXPECT_EQ (source->azimuth, -120.0);
        EXPECT_EQ (source->trackName, "Survivor  Track");

        EXPECT_TRUE (second->isRunning());
        EXPECT_EQ (second->parameters()["azimuth"], -120.0);
    }

    TEST_F (LinkProcesses, ARemovedClientAnnouncesItsRemovalAndLeavesTheList)
    {
        auto first = startHost ("Staying");
        auto peer = connectPeer();
        ASSERT_NE (peer, nullptr);
        // Needed at the end, to show that the newcomer is still told of the instance that stays.
        const auto firstId = expectIdOf (*peer, "Staying");

        auto second = startHost ("Leaving Soon");
        const auto secondId = expectIdOf (*peer, "Leaving Soon");
        ASSERT_FALSE (secondId.empty());
        peer->readUntilQuiet();

        // The host quits: the instance goes with the process.
        second->closeInput();
        ASSERT_TRUE (second->waitForExit (6000));
        // Exit status 0 with WIFEXITED rules out an end by a signal, which waitForExit alone would
        // also accept as having ended.
        EXPECT_TRUE (WIFEXITED (second->getExitStatus()) && WEXITSTATUS (second->getExitStatus()) == 0);

        // The line was emptied before the host was closed, so the goodbye has to be the very first
        // frame, ahead of any other traffic.
        const auto afterwards = peer->readUntilQuiet();
        ASSERT_FALSE (afterwards.empty());
        EXPECT_EQ (afterwards.front().bytes(), frameBytes ("RemoveInstance " + secondId));

        // A newcomer hears of the one that stays only.
        RawPeer next;
        ASSERT_TRUE (next.isConnected());
        const auto greeting = next.readUntilQuiet();
        EXPECT_NE (findFrame (greeting, "NewConnection " + firstId), nullptr);
        // The missing announcement shows that the goodbye was applied to the server's own list and
        // not merely relayed.
        EXPECT_EQ (findFrame (greeting, "NewConnection " + secondId), nullptr);
        EXPECT_TRUE (first->isRunning());
    }

    TEST_F (LinkProcesses, TheServerArbitratesTheOverlayAndPassesOnlyTheOwnersState)
    {
        auto first = startHost ("Arbiter");
        auto peer = connectPeer();
        ASSERT_NE (peer, nullptr);
        const auto serverId = expectIdOf (*peer, "Arbiter");
        auto second = startHost ("Listener");
        ASSERT_FALSE (expectIdOf (*peer, "Listener").empty());
        peer->readUntilQuiet();

        const std::string owner = "00000000000000000000000000000001",
                          other = "00000000000000000000000000000002";
        // Kept as text and compared whole, so any field that a dropped overlay message had changed
        // would show.
        const auto initialState = first->command ("state 0");

        // A non-owner's overlay state goes nowhere while the overlay is free.
        ASSERT_TRUE (peer->writeFrame ("Overlay " + other + " 1 1 2 3 4 ff000000 1"));
        EXPECT_TRUE (peer->readUntilQuiet().empty());
        EXPECT_EQ (first->command ("state 0"), initialState);

        // The first claim wins and is announced; a second one meets silence.
        ASSERT_TRUE (peer->writeFrame ("OverlayOwner " + owner));
        // Both claims go over the same connection, so they arrive in the order of writing. One
        // single answer proves that the second claim was neither granted nor answered with the
        // current owner.
        ASSERT_TRUE (peer->writeFrame ("OverlayOwner " + other));
        auto answers = peer->readUntilQuiet();
        ASSERT_EQ (answers.size(), 1u);
        EXPECT_EQ (answers[0].bytes(), frameBytes ("OverlayOwner " + owner));

        // The owner's state is taken and passed on under the server's id, and the
        // client process takes it too; a non-owner's is still dropped.
        ASSERT_TRUE (peer->writeFrame ("Overlay " + other + " 1 1 2 3 4 ff000000 1"));
        ASSERT_TRUE (peer->writeFrame ("Overlay " + owner + " 1 -40 60 320.75 180 ff112233 1"));
        answers = peer->readUntilQuiet();
        // The non-owner's message was written first, so it would have come back first had it been
        // passed on. One answer means that it was dropped although the overlay has an owner by
        // now.
        ASSERT_EQ (answers.size(), 1u);
        // Two things differ from what the owner sent: its id is replaced by the server's, and the
        // width 320.75 has become 320, cut off and not rounded.
        EXPECT_EQ (answers[0].bytes(), frameBytes ("Overlay " + serverId + " 1 -40 60 320 180 ff112233 1"));

        // The same values as they appear in a saved state. They are searched as one connected
        // piece, so the order of the attributes counts too, while whatever surrounds them in the
        // state is left open.
        const std::string shared =
            "overlayScreenPosX=\"-40\" overlayScreenPosY=\"60\" overlayWidth=\"320\" "
            "overlayHeight=\"180\" overlayOpen=\"1\" overlayBackgroundColour=\"ff112233\" "
            "overlayIsTopDown=\"1\"";

        // Both processes are polled, because the client gets the state by a relay of its own,
        // which may come later than the answer the raw peer has read.
        for (auto* host : { first.get(), second.get() })
            EXPECT_TRUE (
                waitFor ([&] { return host->command ("state 0").find (shared) != std::string::npos; }))
                << host->command ("state 0");

        // A release is always granted; then the other may claim.
        ASSERT_TRUE (peer->writeFrame ("OverlayOwner none"));
        ASSERT_TRUE (peer->writeFrame ("OverlayOwner " + other));
        answers = peer->readUntilQuiet();
        // The release and the new claim are answered one by one and in order. Had the claim been
        // judged before the release, it would have been met with silence and one answer would be
        // missing.
        ASSERT_EQ (answers.size(), 2u);
        EXPECT_EQ (answers[0].bytes(), std::string ("\x2c\x9e\xb4\xf2\x11\x00\x00\x00OverlayOwner none", 25));
        EXPECT_EQ (answers[1].payload, "OverlayOwner " + other);

        // A newcomer is told the current owner.
        RawPeer next;
        ASSERT_TRUE (next.isConnected());
        EXPECT_NE (findFrame (next.readUntilQuiet(), "OverlayOwner " + other), nullptr);
    }

    //==============================================================================
    // What a hostile or broken peer does; after each, the serving process still
    // runs, relays and keeps its parameters.
    struct HostileCase
    {
        // Shown by SCOPED_TRACE with every failure in that round, since all cases run through the
        // same assertions.
        const char* name;
        // Gets a connected peer and the id of the serving instance, so that a case can aim a
        // malformed record at a real instance and not just at unknown ids.
        std::function<void (RawPeer&, const std::string& serverId)> act;
    };

    // Each case gets a connection of its own, so one may close or reset its peer without
    // disturbing the next. They all meet the same host process, so damage left by one would also
    // show in later rounds.
    const HostileCase hostileCases[] = {
        { "wrong magic", [] (RawPeer& peer, const std::string&)
          { peer.writeBytes (frameBytes ("OverlayOwner x", 0x12345678)); } },
        { "empty payload", [] (RawPeer& peer, const std::string&) { peer.writeFrame (""); } },
        { "unknown words",
          [] (RawPeer& peer, const std::string&) { peer.writeFrame ("Hello there 1 2 3"); } },
        { "blanks only", [] (RawPeer& peer, const std::string&) { peer.writeFrame ("   \t\r\n "); } },
        { "missing tokens",
          [] (RawPeer& peer, const std::string& id)
          {
              for (const auto* text : { "SourceProperties", "Overlay", "OverlayOwner", "RemoveInstance x" })
                  peer.writeFrame (text);

              // Names the real instance but stops after one angle. If the part that can be read
              // were applied, the target's azimuth would go from 15 to 10 and the comparison of
              // parameters would fail.
              peer.writeFrame ("SourceProperties x " + id + " 10");
              // Here all three angles are readable and the record breaks off after the word
              // TrackName. The target has to stay at 15, 10 and 20 all the same.
              peer.writeFrame ("SourceProperties x " + id + " 10 20 30 TrackName");
              peer.writeFrame ("Overlay " + id + " 1 2");
          } },
        { "numbers out of range",
          [] (RawPeer& peer, const std::string& id)
          {
              peer.writeFrame ("SourceProperties x " + id + " nan 0 0 TrackName a TrackColour b");
              // 1e39 fits into a double but lies beyond the largest float, about 3.4e38, so it
              // tests the narrowing and not just the parsing.
              peer.writeFrame ("SourceProperties x " + id + " 1e39 -inf 0 TrackName a TrackColour b");
          } },
        { "not UTF-8",
          [] (RawPeer& peer, const std::string&) { peer.writeFrame ("SourceProperties \xff\xfe\xc3"); } },
        { "very long payload",
          [] (RawPeer& peer, const std::string& id)
          {
              // A name of 1,048,576 characters in an otherwise well-formed record. Its angles 1, 2
              // and 3 differ from the target's, so the later comparison also requires that the
              // record isn't applied.
              peer.writeFrame ("SourceProperties x " + id + " 1 2 3 TrackName " +
                               std::string (1024 * 1024, 'A') + " TrackColour b");
          } },
        { "length 0x7fffffff then close",
          [] (RawPeer& peer, const std::string&)
          {
              // The length bytes ff ff ff 7f are little-endian for 0x7fffffff, or 2,147,483,647,
              // but just 16 bytes of payload follow before the close. The size 8 is passed
              // explicitly to take exactly the header.
              peer.writeBytes (std::string ("\x2c\x9e\xb4\xf2\xff\xff\xff\x7f", 8) + "SourceProperties");
              peer.closeNow();
          } },
        { "close mid-frame",
          [] (RawPeer& peer, const std::string&)
          {
              // 14 bytes are the complete header of eight and the first six letters of the
              // payload, "Remove".
              peer.writeBytes (frameBytes ("RemoveInstance something").substr (0, 14));
              peer.closeNow();
          } },
        { "close mid-header",
          [] (RawPeer& peer, const std::string&)
          {
              // Three of the eight header bytes, and then a reset in place of the orderly close
              // used in the case before.
              peer.writeBytes (std::string ("\x2c\x9e\xb4", 3));
              peer.resetNow();
          } },
        { "close right after connecting", [] (RawPeer& peer, const std::string&) { peer.closeNow(); } },
    };

    TEST_F (LinkProcesses, HostileFramesLeaveTheServingInstanceWorking)
    {
        auto host = startHost ("Target Track");
        // All three angles get values other than zero, so that a record applied by mistake and a
        // reset to defaults would both be noticed.
        ASSERT_EQ (host->command ("set 0 azimuth 15"), "ok");
        ASSERT_EQ (host->command ("set 0 elevation 10"), "ok");
        ASSERT_EQ (host->command ("set 0 width 20"), "ok");

        std::string serverId;
        {
            // This peer lives just long enough to learn the id and is closed before the first
            // hostile round.
            auto peer = connectPeer();
            ASSERT_NE (peer, nullptr);
            serverId = expectIdOf (*peer, "Target Track");
        }
        ASSERT_FALSE (serverId.empty());

        const auto expected = host->parameters();
        int round = 0;

        for (const auto& hostile : hostileCases)
        {
            SCOPED_TRACE (hostile.name);
            {
                RawPeer peer;
                ASSERT_TRUE (peer.isConnected());
                hostile.act (peer, serverId);
                // Leaves the server time to read and handle the bytes while the connection is
                // still open, before the peer is closed at the end of the scope.
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }

            ASSERT_TRUE (host->isRunning());
            EXPECT_EQ (host->command ("ping"), "ok pong");

            // A fresh connection still has its frames relayed, byte for byte.
            auto probe = connectPeer();
            ASSERT_NE (probe, nullptr);
            // Takes the greeting off the line first, as it holds SourceProperties records of its
            // own.
            probe->readUntilQuiet (200);
            // The number makes the id different in each round, so a record left over from an
            // earlier round can't pass for this one. The two blanks in the name check that the
            // payload isn't put together anew on its way.
            const auto text = "SourceProperties probe probe-" + std::to_string (++round) +
                              " 1.0 2.0 3.0 TrackName A  B TrackColour ff000000";
            ASSERT_TRUE (probe->writeFrame (text));
            const auto relayed = probe->readUntil ("SourceProperties probe ");
            ASSERT_TRUE (relayed.has_value()) << "nothing relayed";
            EXPECT_EQ (relayed->back().bytes(), frameBytes (text));

            EXPECT_EQ (host->parameters(), expected);
        }

        // Nothing made the instance list an id that no instance has.
        auto last = connectPeer();
        ASSERT_NE (last, nullptr);

        // Besides the ids from the hostile cases, this covers the probe ids of the rounds: a
        // record about an unknown instance must not get that id listed either.
        for (const auto& frame : last->readUntilQuiet())
            if (frame.payload.rfind ("NewConnection", 0) == 0)
                EXPECT_EQ (frame.payload, "NewConnection " + serverId);
    }

    // A "NewConnection" without an id is relayed like any other, but no instance
    // lists a nameless instance from it, so no greeting announces one.
    TEST_F (LinkProcesses, ANewConnectionWithoutAnIdListsNoInstance)
    {
        auto host = startHost ("Listing");
        auto peer = connectPeer();
        ASSERT_NE (peer, nullptr);
        const auto serverId = expectIdOf (*peer, "Listing");

        // The word alone, and the word followed by nothing but blanks. The second would give an
        // empty id if the text after the word were taken without a check.
        for (const auto* text : { "NewConnection", "NewConnection  " })
            ASSERT_TRUE (peer->writeFrame (text));

        peer->readUntilQuiet();

        RawPeer next;
        ASSERT_TRUE (next.isConnected());
        const auto greeting = next.readUntilQuiet();

        // The greeting may name the serving instance but nothing else, so an entry with an empty
        // id would fail the comparison.
        for (const auto& frame : greeting)
            if (frame.payload.rfind ("NewConnection", 0) == 0)
                EXPECT_EQ (frame.payload, "NewConnection " + serverId);
    }

    TEST_F (LinkProcesses, PeersClosingWhileTheServerWritesNeverKillTheHost)
    {
        auto host = startHost ("Busy Server");

        // The plug-in must cope with the default disposition, not rely on a host
        // that ignores SIGPIPE; the tool leaves it as it is.
        EXPECT_EQ (host->command ("signals"), "ok sigpipe default blocked no");
        EXPECT_FALSE (host->hasSignalInMask ("SigIgn", SIGPIPE));
        EXPECT_FALSE (host->hasSignalInMask ("SigCgt", SIGPIPE));

        auto talker = connectPeer();
        ASSERT_NE (talker, nullptr);
        talker->readUntilQuiet (200);

        // The talker reads all the time: a peer that stops reading would block
        // the server's writes, which is another matter.
        std::atomic<bool> stopReading{ false };
        // Counts each frame the talker reads, of whatever kind, and is shared between the reader
        // thread and the wait after the rounds.
        std::atomic<int> relayedToTalker{ 0 };
        std::thread reader (
            [&]
            {
                // Reads in slices of 50 ms, so the thread notices the stop flag even when nothing
                // arrives.
                while (! stopReading.load())
                    if (talker->readFrame (50))
                        ++relayedToTalker;
            });

        // A burst of relays is queued for every connection, and meanwhile the
        // crowd goes: after an orderly close the first write draws a reset and the
        // next fails with EPIPE, which raises SIGPIPE; after a reset the first does.
        int sent = 0;

        // Twenty rounds with ten peers each make 200 closed connections and 1000 relayed records.
        // The loop stops at once when the host has died, as further rounds would tell nothing.
        for (int round = 0; round < 20 && host->isRunning(); ++round)
        {
            std::vector<std::unique_ptr<RawPeer>> crowd;

            for (int i = 0; i < 10; ++i)
                crowd.push_back (std::make_unique<RawPeer>());

            // Until the server has made them and greeted them.
            for (auto& peer : crowd)
                peer->readUntil ("SourceProperties", 1000);

            // Put together in memory and sent with one call, so that the server still has records
            // waiting for the crowd when its connections go.
            std::string burst;

            for (int i = 0; i < 50; ++i)
                burst +=
                    frameBytes ("SourceProperties noise noise-" + std::to_string (sent++) +
                                " 1.0 2.0 3.0 TrackName " + std::string (500, 'n') + " TrackColour ff000000");

            talker->writeBytes (burst);

            // Five of the ten close in an orderly way and five reset, so each round takes both
            // roads to a failing write.
            for (size_t i = 0; i < crowd.size(); ++i)
                i % 2 == 0 ? crowd[i]->closeNow() : crowd[i]->resetNow();

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        // The wait also ends when the host has died, so such a failure is reported without sitting
        // out the five seconds.
        waitFor ([&] { return relayedToTalker.load() >= sent || ! host->isRunning(); }, 5000);
        stopReading = true;
        // The thread has to be joined before the assertion below: a fatal failure returns from the
        // test, and destroying a thread that is still joinable terminates the whole test program.
        reader.join();

        ASSERT_TRUE (host->isRunning())
            << "the host died, wait status " << host->getExitStatus()
            << (WIFSIGNALED (host->getExitStatus()) && WTERMSIG (host->getExitStatus()) == SIGPIPE
                    ? " (SIGPIPE)"
                    : "");
        EXPECT_EQ (host->command ("ping"), "ok pong");

        auto probe = connectPeer();
        ASSERT_NE (probe, nullptr);
        probe->readUntilQuiet (300);
        const std::string text = "SourceProperties probe probe 1.0 2.0 3.0 TrackName p TrackColour ff000000";
        ASSERT_TRUE (probe->writeFrame (text));
        // Ten seconds, because the serving instance may still be working through what is left of
        // the bursts when the probe arrives.
        const auto relayed = probe->readUntil ("SourceProperties probe ", 10000);
        ASSERT_TRUE (relayed.has_value());
        EXPECT_EQ (relayed->back().bytes(), frameBytes (text));
    }
} // namespace
