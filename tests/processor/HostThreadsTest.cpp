#include "Identifiers.h"
#include "LinkProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

// Hosts call in from threads of their own: while their message thread waits
// for such a thread, and after the framework has moved the message thread.
using testutils::ProcessorOnStandInLink;

namespace
{
    // How long the blocked message thread waits for the worker before it gives
    // up and runs its loop, so that a worker stuck waiting for it gets free and
    // the test can fail instead of hanging. Not a measure of speed.
    constexpr int harnessBoundMs = 10000;

    // Runs work on a new thread while this thread, the message thread, blocks
    // joining it as a host's user-interface thread does. True if it finished
    // without the message loop.
    bool runWhileTheMessageThreadBlocks (const std::function<void()>& work)
    {
        juce::WaitableEvent done;
        std::thread worker ([&] {
            work();
            done.signal();
        });

        const bool finished = done.wait (harnessBoundMs);

        if (! finished)
            linktest::pumpUntil ([&] { return done.wait (0); }, 4 * harnessBoundMs);

        worker.join();
        return finished;
    }

    juce::String record (const juce::String& id, const char* angles, const juce::String& name = {},
                         const juce::String& colour = {})
    {
        return "SourceProperties " + id + " " + id + " " + angles + " TrackName " + name + " TrackColour " + colour;
    }

    // A value source that notes the thread of every write, for the own record's angles.
    struct WriteWatch final : juce::Value::ValueSource
    {
        juce::var getValue() const override { return value; }

        void setValue (const juce::var& newValue) override
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++writesElsewhere;

            value = newValue;
            last = (double) newValue;
            ++writes;
        }

        juce::var value { 0.0 };
        std::atomic<double> last { 0.0 };
        std::atomic<int> writes { 0 }, writesElsewhere { 0 };
    };
}

TEST (HostThreads, PrepareSaveAndLoadFromAWorkerFinishWhileTheMessageThreadJoinsIt)
{
    testutils::PosedProcessor writer;
    testutils::setParameter (writer.processor, ParameterIds::azimuth, 30.0f);
    writer.processor.setOverlayOpen (true, false);
    writer.processor.setOverlayScreenPos ({ -40, 70 }, false);
    writer.processor.setOverlaySize (320, 200, false);
    writer.processor.setOverlayBackgroundColour ("80123456", false);
    writer.processor.setOverlayIsTopDown (true, false);
    juce::MemoryBlock saved;
    writer.processor.getStateInformation (saved);

    ProcessorOnStandInLink linked;
    auto& processor = linked.processor;
    juce::MemoryBlock before, after;
    float azimuthAfterLoad = -1.0f;

    EXPECT_TRUE (runWhileTheMessageThreadBlocks ([&] {
        processor.prepareToPlay (48000.0, 64);
        processor.getStateInformation (before);
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        azimuthAfterLoad = testutils::getParameter (processor, ParameterIds::azimuth);
        processor.getStateInformation (after);
    })) << "a host call waited for the message thread";

    // What the host sees is done when the call returns.
    EXPECT_EQ (azimuthAfterLoad, 30.0f);
    const auto beforeXml = juce::AudioProcessor::getXmlFromBinary (before.getData(), (int) before.getSize());
    const auto afterXml = juce::AudioProcessor::getXmlFromBinary (after.getData(), (int) after.getSize());
    ASSERT_NE (beforeXml, nullptr);
    ASSERT_NE (afterXml, nullptr);
    EXPECT_EQ (beforeXml->getIntAttribute (StateKeys::overlayWidth), 500);
    EXPECT_EQ (afterXml->getIntAttribute (StateKeys::overlayWidth), 320);
    EXPECT_EQ (afterXml->getIntAttribute (StateKeys::overlayScreenPosX), -40);
    EXPECT_EQ (afterXml->getStringAttribute (StateKeys::overlayBackgroundColour), "80123456");
    EXPECT_TRUE (afterXml->getBoolAttribute (StateKeys::overlayIsTopDown));
    EXPECT_FALSE (afterXml->getBoolAttribute (StateKeys::isFirstLoad));

    // The link's share follows on the message thread, in the order of the calls.
    linktest::pumpFor (100);
    const auto id = processor.hub.getInstanceId();
    const auto overlay = [&] (const char* fields) { return "Overlay " + id + " " + fields; };

    // The restore sends the overlay as each of open, background and view is set.
    EXPECT_EQ (linked.sent(), juce::StringArray (record (id, "0.0 0.0 0.0"), overlay ("0 100 100 500 250 1affffff 0"),
                                                 record (id, "30.0 0.0 0.0"), overlay ("1 -40 70 320 200 1affffff 0"),
                                                 overlay ("1 -40 70 320 200 80123456 0"),
                                                 overlay ("1 -40 70 320 200 80123456 1"), record (id, "30.0 0.0 0.0")));

    EXPECT_EQ ((int) processor.overlayState.width.getValue(), 320);
    EXPECT_EQ ((double) processor.ownSource.azimuth.getValue(), 30.0);
}

TEST (HostThreads, ConstructionAndDestructionOnAWorkerFinishWhileTheMessageThreadIsBlocked)
{
    linktest::StandInServer server;
    std::unique_ptr<testutils::PosedProcessor> host;

    EXPECT_TRUE (runWhileTheMessageThreadBlocks ([&] { host = std::make_unique<testutils::PosedProcessor>(); }))
        << "the constructor waited for the message thread";

    // It joins from the message loop.
    const auto link = server.accept();
    ASSERT_NE (link, nullptr);
    const auto id = host->processor.hub.getInstanceId();
    EXPECT_EQ (link->readFramesUntilQuiet (100), juce::StringArray ("NewConnection " + id, record (id, "0.0 0.0 0.0")));

    EXPECT_TRUE (runWhileTheMessageThreadBlocks ([&] { host.reset(); }))
        << "the destructor waited for the message thread";
    EXPECT_EQ (link->readFramesUntilQuiet (100), juce::StringArray ("RemoveInstance " + id));

    // Gone before the message loop came round: what it handed over never runs.
    EXPECT_TRUE (runWhileTheMessageThreadBlocks ([&] {
        testutils::PosedProcessor shortLived;
        juce::MemoryBlock state;
        shortLived.processor.getStateInformation (state);
        shortLived.processor.setStateInformation (state.getData(), (int) state.getSize());
        shortLived.processor.prepareToPlay (48000.0, 64);
        shortLived.processor.updateTrackProperties ({});
    }));

    linktest::pumpFor (200);
    EXPECT_EQ (server.listener.waitUntilReady (true, 0), 0) << "a destroyed instance joined the link";
}

// JUCE 7's Linux VST3 client moves the message thread to the host's run-loop
// thread once the host attaches one; the hand-over follows the framework's answer.
TEST (HostThreads, AnglesFollowTheMessageThreadWhenTheFrameworkMovesIt)
{
    ProcessorOnStandInLink linked;
    auto& processor = linked.processor;
    auto* messageManager = juce::MessageManager::getInstance();

    WriteWatch* watches[3] = {};
    juce::Value* fields[] = { &processor.ownSource.azimuth, &processor.ownSource.elevation,
                              &processor.ownSource.width };

    for (int i = 0; i < 3; ++i)
    {
        watches[i] = new WriteWatch();
        fields[i]->referTo (juce::Value (watches[i]));
    }

    auto& azimuth = *watches[0];
    auto& elevation = *watches[1];
    auto& width = *watches[2];

    constexpr int automatedSteps = 20;
    std::atomic<bool> moved { false }, automationDone { false };
    bool publishedAtOnceThere = false;
    int lostSteps = 0;

    std::thread newMessageThread ([&] {
        messageManager->setCurrentThreadAsMessageThread();
        moved = true;

        testutils::setParameter (processor, ParameterIds::azimuth, 10.0f);
        publishedAtOnceThere = azimuth.last == 10.0;

        linktest::pumpUntil ([&] { return automationDone.load() && elevation.last == 20.0; }, 4 * harnessBoundMs);
    });

    while (! moved)
        std::this_thread::yield();

    // The former message thread is just another thread now: it only marks.
    const int elevationWrites = elevation.writes;
    testutils::setParameter (processor, ParameterIds::elevation, 20.0f);
    EXPECT_EQ (elevation.writes, elevationWrites) << "the former message thread wrote the record";

    std::thread automation ([&] {
        for (int step = 1; step <= automatedSteps; ++step)
        {
            testutils::setParameter (processor, ParameterIds::width, (float) step);
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) harnessBoundMs;

            while (width.last != (double) step && juce::Time::getMillisecondCounter() < end)
                std::this_thread::yield();

            lostSteps += width.last == (double) step ? 0 : 1;
        }

        automationDone = true;
    });

    automation.join();
    newMessageThread.join();
    messageManager->setCurrentThreadAsMessageThread();

    EXPECT_TRUE (publishedAtOnceThere) << "a change on the new message thread was deferred";
    EXPECT_EQ (lostSteps, 0) << "automated changes that never reached the record";
    EXPECT_EQ (elevation.last, 20.0);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (watches[i]->writesElsewhere, 0) << "angle " << i << " written off the message thread";

    const auto sent = linked.sent();
    ASSERT_FALSE (sent.isEmpty());
    const auto id = processor.hub.getInstanceId();
    EXPECT_EQ (sent[sent.size() - 1], record (id, "10.0 20.0 20.0"));
}

// An angle marked elsewhere and not yet collected is taken first: the own record
// written back into the list would otherwise move the parameter back.
TEST (HostThreads, RecordChangesOnTheMessageThreadTakeTheMarkedAnglesFirst)
{
    using Processor = OrbisalAudioProcessor;

    juce::AudioProcessor::TrackProperties report;
    report.name = "Vocals";
    report.colour = juce::Colours::blue;

    const struct
    {
        const char* what;
        std::function<void (Processor&)> change;
        const char* name;
        const char* colour;
    } cases[] = {
        { "setMarkerColour", [] (Processor& p) { p.setMarkerColour (juce::Colours::red); }, "", "ffff0000" },
        { "resetMarkerColour", [] (Processor& p) { p.resetMarkerColour(); }, "", "0" },
        { "updateTrackProperties", [&] (Processor& p) { p.updateTrackProperties (report); }, "Vocals", "ff0000ff" },
    };

    for (const auto& c : cases)
    {
        ProcessorOnStandInLink linked;
        auto& processor = linked.processor;
        const auto id = processor.hub.getInstanceId();
        processor.addInstance (id);

        std::thread automation ([&] { testutils::setParameter (processor, ParameterIds::azimuth, 30.0f); });
        automation.join();

        c.change (processor);

        EXPECT_EQ (testutils::getParameter (processor, ParameterIds::azimuth), 30.0f) << c.what;
        EXPECT_EQ (linked.sent(),
                   juce::StringArray (record (id, "30.0 0.0 0.0"), record (id, "30.0 0.0 0.0", c.name, c.colour)))
            << c.what;
    }
}

// After a quiet spell the hand-over sleeps; the next automated change wakes it.
TEST (HostThreads, AnAngleMarkedAfterAQuietSpellStillReachesTheRecord)
{
    ProcessorOnStandInLink linked;
    auto& processor = linked.processor;

    for (const float azimuth : { 40.0f, -25.5f })
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (PendingAngleChanges::quietMsBeforeSleeping + 500));

        std::thread automation ([&] { testutils::setParameter (processor, ParameterIds::azimuth, azimuth); });
        automation.join();

        EXPECT_TRUE (linktest::pumpUntil ([&] { return (double) processor.ownSource.azimuth.getValue() == azimuth; }))
            << azimuth;
    }

    const auto id = processor.hub.getInstanceId();
    EXPECT_EQ (linked.sent(), juce::StringArray (record (id, "40.0 0.0 0.0"), record (id, "-25.5 0.0 0.0")));

    // The last instance goes while the poller sleeps: it is woken to stop.
    std::this_thread::sleep_for (std::chrono::milliseconds (PendingAngleChanges::quietMsBeforeSleeping + 500));
}
