#include "AudioThreadWatch.h"
#include "BenchCommon.h"
#include "DisplayForPeers.h"
#include "EditorParts.h"
#include "HostIdentity.h"
#include "Identifiers.h"
#include "OrbisalAudioProcessor.h"
#include "OrbisalAudioProcessorEditor.h"
#include "link/LinkTestUtils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

// Linked instances in one process, as a DAW hosts them, with their editors on the
// desktop and the overlay open: how long a message posted to the message thread
// waits while the host automates every instance, what the message thread spends
// per host block, what the editors' timers and paints cost, and what the editors
// add to the host's audio thread.
namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr double sampleRate = 48000.0;
    // 10 ms at 48 kHz: the host's block and the period of its audio thread.
    constexpr int hostBlockSize = 480;
    constexpr auto hostBlockPeriod = std::chrono::milliseconds (10);

    constexpr int instanceCounts[] = { 1, 8, 32 };

    constexpr int setUpTimeoutMs = 30000;
    constexpr int settleTimeoutMs = 5000;
    // Long enough for the link to carry the first automated moves to everyone.
    constexpr int automationWarmUpMs = 200;
    constexpr int idleWindowMs = 10;

    // Room for the host cycles of one long run; the record wraps beyond it.
    constexpr size_t cycleRecordSize = 1 << 16;

    double microseconds (Clock::duration d) { return std::chrono::duration<double, std::micro> (d).count(); }

    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    double percentile (std::vector<double> values, double fraction)
    {
        if (values.empty())
            return 0.0;

        const auto index = (size_t) std::lround (fraction * (double) (values.size() - 1));
        std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) index, values.end());
        return values[index];
    }

    // Runs everything that is pending on the message loop, this thread's.
    void drainMessageLoop()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    // Runs the message loop, blocking between events, until the condition holds;
    // returns it. The windows' refresh timers and the link's timers keep waking it.
    bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto giveUpAt = Clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! condition())
        {
            if (Clock::now() > giveUpAt)
                return false;

            juce::dispatchNextMessageOnSystemQueue (false);
        }

        return true;
    }

    // Runs the message loop, blocking between events, for about this long.
    void runMessageLoopFor (int milliseconds)
    {
        bool due = false;
        juce::Timer::callAfterDelay (milliseconds, [&due] { due = true; });

        while (! due)
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    // Sits in a component's cached-image slot, through which every repaint request
    // for the component or its children passes, and paints the component as the
    // framework would without it.
    class RepaintProbe final : public juce::CachedComponentImage
    {
    public:
        RepaintProbe (juce::Component& c, juce::Thread::ThreadID messageThreadId)
            : component (c), messageThread (messageThreadId)
        {
        }

        void paint (juce::Graphics& g) override
        {
            ++paints;
            awaitingPaint = false;
            component.paintEntireComponent (g, false);
        }

        bool invalidateAll() override { return noteRequest(); }
        bool invalidate (const juce::Rectangle<int>&) override { return noteRequest(); }
        void releaseResources() override {}

        std::atomic<std::int64_t> requests { 0 };
        std::atomic<std::int64_t> requestsOffMessageThread { 0 };
        std::atomic<std::int64_t> paints { 0 };
        std::atomic<bool> awaitingPaint { false };

    private:
        bool noteRequest()
        {
            ++requests;
            awaitingPaint = true;

            if (juce::Thread::getCurrentThreadId() != messageThread)
                ++requestsOffMessageThread;

            return true;
        }

        juce::Component& component;
        const juce::Thread::ThreadID messageThread;
    };

    struct ProbeCounts
    {
        std::int64_t overlayRequests = 0, overlayPaints = 0, mainRequests = 0, mainPaints = 0, offMessageThread = 0;

        ProbeCounts operator- (const ProbeCounts& earlier) const noexcept
        {
            return { overlayRequests - earlier.overlayRequests, overlayPaints - earlier.overlayPaints,
                     mainRequests - earlier.mainRequests, mainPaints - earlier.mainPaints,
                     offMessageThread - earlier.offMessageThread };
        }
    };

    //==============================================================================
    // N instances linked on the process's private port, and the host's audio thread.
    class HostedSession final
    {
    public:
        explicit HostedSession (int numInstances) : size (numInstances)
        {
            for (int i = 0; i < size; ++i)
            {
                processors.push_back (std::make_unique<OrbisalAudioProcessor>());

                // Each joins once the ones before it have settled, as a host loads them.
                if (! linktest::pumpUntil ([this] { return everyoneListsEveryone(); }, setUpTimeoutMs))
                    return;
            }

            for (int i = 0; i < size; ++i)
            {
                auto& processor = *processors[(size_t) i];
                processor.prepareToPlay (sampleRate, hostBlockSize);

                const int channels = juce::jmax (processor.getTotalNumInputChannels(),
                                                 processor.getTotalNumOutputChannels());
                buffers.emplace_back (channels, hostBlockSize);
                buffers.back().clear();
                azimuths.push_back (processor.parameters.getParameter (ParameterIds::azimuth));
                rawAzimuths.push_back (processor.parameters.getRawParameterValue (ParameterIds::azimuth));
            }

            input.resize ((size_t) hostBlockSize);

            for (size_t k = 0; k < input.size(); ++k)
                input[k] = 0.25f * std::sin (2.0f * 3.14159265f * 440.0f * (float) k / (float) sampleRate);

            cycleMicroseconds.resize (cycleRecordSize, 0.0);
            findRecords();
            linked = ! records.empty();
        }

        ~HostedSession()
        {
            stopAutomation();
            closeEditors();

            // The serving instance last, so that nobody fails over while the rest go.
            while (! processors.empty())
                processors.pop_back();
        }

        bool isLinked() const noexcept { return linked; }
        int getSize() const noexcept { return size; }
        bool hasEditors() const noexcept { return ! editors.empty(); }

        //==============================================================================
        // One host cycle, on the calling thread: each instance's azimuth moves by a
        // degree, as the VST3 client applies automation, then it processes its block.
        void runHostCycle() noexcept
        {
            const auto cycle = nextCycle++;
            juce::MidiBuffer midi;
            const auto start = Clock::now();

            {
                const audiowatch::ScopedWatch watch;

                for (int i = 0; i < size; ++i)
                {
                    auto* azimuth = azimuths[(size_t) i];
                    const float angle = std::fmod ((float) (cycle % 360) + 11.25f * (float) i, 360.0f) - 180.0f;
                    azimuth->setValueNotifyingHost (azimuth->convertTo0to1 (angle));

                    auto& buffer = buffers[(size_t) i];
                    buffer.copyFrom (0, 0, input.data(), hostBlockSize);
                    buffer.copyFrom (1, 0, input.data(), hostBlockSize);
                    processors[(size_t) i]->processBlock (buffer, midi);
                }
            }

            cycleMicroseconds[(size_t) cycle % cycleRecordSize] = microseconds (Clock::now() - start);
            cyclesDone.store (cycle + 1, std::memory_order_release);
        }

        // The host's audio thread, one cycle every 10 ms until the given time, or
        // until the message thread has not run a timer for a second. Only an end of
        // the moves lets a message thread that cannot keep up, or whose queue never
        // runs dry, come back from its turn.
        void startAutomation (Clock::time_point stopAt)
        {
            stopAutomation();
            stalled = false;
            heartbeat.beat();
            heartbeat.startTimer (heartbeatIntervalMs);

            automation = std::thread ([this, stopAt] {
                auto due = Clock::now();

                while (Clock::now() < stopAt)
                {
                    runHostCycle();

                    if (Clock::now() - heartbeat.last() > stallLimit)
                    {
                        stalled = true;
                        return;
                    }

                    due += hostBlockPeriod;
                    const auto now = Clock::now();

                    // A late cycle is not caught up on; the host would have dropped it.
                    if (due < now)
                        due = now;

                    std::this_thread::sleep_until (due);
                }
            });
        }

        // Waits for the audio thread to end.
        void stopAutomation()
        {
            if (! automation.joinable())
                return;

            automation.join();
            heartbeat.stopTimer();
        }

        bool hasStalled() const noexcept { return stalled.load(); }

        std::int64_t getCyclesDone() const noexcept { return cyclesDone.load (std::memory_order_acquire); }

        // How long the host cycles from one to before another took, in microseconds.
        std::vector<double> cycleTimes (std::int64_t from, std::int64_t to) const
        {
            std::vector<double> times;

            for (auto cycle = std::max (from, to - (std::int64_t) cycleRecordSize); cycle < to; ++cycle)
                times.push_back (cycleMicroseconds[(size_t) cycle % cycleRecordSize]);

            return times;
        }

        // Whether every instance holds every other's azimuth as it stands now.
        bool recordsMatchParameters() const
        {
            for (int j = 0; j < size; ++j)
            {
                const auto expected = (double) rawAzimuths[(size_t) j]->load();

                for (int p = 0; p < size; ++p)
                    if (p != j && (double) records[(size_t) (p * size + j)]->azimuth.getValue() != expected)
                        return false;
            }

            return true;
        }

        //==============================================================================
        bool openEditors()
        {
            if (hasEditors())
                return true;

            const auto messageThread = juce::Thread::getCurrentThreadId();

            for (int i = 0; i < size; ++i)
            {
                auto* editor = processors[(size_t) i]->createEditorIfNeeded();

                if (editor == nullptr)
                    return false;

                editors.emplace_back (editor);
                editor->setTopLeftPosition (40 + (i % 8) * 90, 40 + (i / 8) * 120);
                editor->addToDesktop (0);
                editor->setVisible (true);

                EditorParts parts (dynamic_cast<OrbisalAudioProcessorEditor&> (*editor));
                auto& mainView = parts.mainPanner();
                auto& overlayView = parts.overlaySourcePanner();
                auto* mainProbe = new RepaintProbe (mainView, messageThread);
                auto* overlayProbe = new RepaintProbe (overlayView, messageThread);
                mainView.setCachedComponentImage (mainProbe);
                overlayView.setCachedComponentImage (overlayProbe);
                mainProbes.push_back (mainProbe);
                overlayProbes.push_back (overlayProbe);
            }

            // Somebody owns the overlay and everybody knows it.
            if (! linktest::pumpUntil ([this] { return findOwner() >= 0; }, settleTimeoutMs))
                return false;

            owner = findOwner();
            auto& ownerEditor = editorAt (owner);

            if (! (bool) processors[(size_t) owner]->parameters.state.getProperty (StateKeys::overlayOpen))
                ownerEditor.toggleOverlayOpen();

            const bool overlayShows = linktest::pumpUntil ([this] {
                for (int i = 0; i < size; ++i)
                {
                    const bool open = processors[(size_t) i]->parameters.state.getProperty (StateKeys::overlayOpen);

                    if (! open || EditorParts (editorAt (i)).overlayWindow().isVisible() != (i == owner))
                        return false;
                }

                return EditorParts (editorAt (owner)).overlayWindow().isShowing();
            }, settleTimeoutMs);

            // The first paints of every window are behind us.
            runMessageLoopFor (300);
            return overlayShows;
        }

        void closeEditors()
        {
            if (! hasEditors())
                return;

            mainProbes.clear();
            overlayProbes.clear();
            owner = -1;

            while (! editors.empty())
                editors.pop_back();

            // The owner has let the overlay go, for everyone.
            linktest::pumpUntil ([this] {
                for (const auto& processor : processors)
                    if (processor->overlayState.ownerId.toString() != OverlayState::noOwner)
                        return false;

                return true;
            }, settleTimeoutMs);
        }

        OrbisalAudioProcessorEditor& editorAt (int index) const
        {
            return dynamic_cast<OrbisalAudioProcessorEditor&> (*editors[(size_t) index]);
        }

        int getOwner() const noexcept { return owner; }

        ProbeCounts probeCounts() const
        {
            ProbeCounts counts;

            if (owner >= 0)
            {
                counts.overlayRequests = overlayProbes[(size_t) owner]->requests.load();
                counts.overlayPaints = overlayProbes[(size_t) owner]->paints.load();
            }

            for (auto* probe : mainProbes)
            {
                counts.mainRequests += probe->requests.load();
                counts.mainPaints += probe->paints.load();
                counts.offMessageThread += probe->requestsOffMessageThread.load();
            }

            for (auto* probe : overlayProbes)
                counts.offMessageThread += probe->requestsOffMessageThread.load();

            return counts;
        }

        // The probes of the views on screen: every main view and the owner's overlay view.
        std::vector<RepaintProbe*> visibleProbes() const
        {
            auto probes = mainProbes;

            if (owner >= 0)
                probes.push_back (overlayProbes[(size_t) owner]);

            return probes;
        }

        // Whether every view on screen has painted what was asked of it.
        bool isPainted() const
        {
            for (auto* probe : visibleProbes())
                if (probe->awaitingPaint.load())
                    return false;

            return true;
        }

        std::vector<std::int64_t> paintCounts() const
        {
            std::vector<std::int64_t> counts;

            for (auto* probe : visibleProbes())
                counts.push_back (probe->paints.load());

            return counts;
        }

        // Whether every view on screen has painted since the counts were taken.
        bool hasPaintedSince (const std::vector<std::int64_t>& counts) const
        {
            const auto probes = visibleProbes();

            for (size_t i = 0; i < probes.size(); ++i)
                if (probes[i]->paints.load() <= counts[i])
                    return false;

            return true;
        }

        void repaintEverything()
        {
            for (int i = 0; i < (int) editors.size(); ++i)
            {
                editors[(size_t) i]->repaint();

                if (i == owner)
                    EditorParts (editorAt (i)).overlayWindow().repaint();
            }
        }

    private:
        bool everyoneListsEveryone() const
        {
            for (const auto& viewer : processors)
            {
                if (viewer->sourceList.size() != (int) processors.size())
                    return false;

                for (const auto& listed : processors)
                    if (findRecord (*viewer, listed->hub.getInstanceId()) == nullptr)
                        return false;
            }

            return true;
        }

        static SourceProperties* findRecord (const OrbisalAudioProcessor& viewer, const juce::String& id)
        {
            for (auto* record : viewer.sourceList)
                if (record->instanceId.toString() == id)
                    return record;

            return nullptr;
        }

        void findRecords()
        {
            if ((int) processors.size() != size || ! everyoneListsEveryone())
                return;

            for (int p = 0; p < size; ++p)
                for (int j = 0; j < size; ++j)
                    records.push_back (findRecord (*processors[(size_t) p], processors[(size_t) j]->hub.getInstanceId()));
        }

        int findOwner() const
        {
            const auto id = processors.front()->overlayState.ownerId.toString();

            if (id == OverlayState::noOwner)
                return -1;

            int found = -1;

            for (int i = 0; i < size; ++i)
            {
                if (processors[(size_t) i]->overlayState.ownerId.toString() != id)
                    return -1;

                if (processors[(size_t) i]->hub.getInstanceId() == id)
                    found = i;
            }

            return found;
        }

        const int size;
        const HostIdentity::ScopedPose pose { { "bench-host", "", juce::AudioProcessor::wrapperType_VST3 } };
        std::vector<std::unique_ptr<OrbisalAudioProcessor>> processors;
        std::vector<SourceProperties*> records;
        bool linked = false;

        std::vector<juce::AudioBuffer<float>> buffers;
        std::vector<juce::RangedAudioParameter*> azimuths;
        std::vector<std::atomic<float>*> rawAzimuths;
        std::vector<float> input;

        std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
        std::vector<RepaintProbe*> mainProbes, overlayProbes;
        int owner = -1;

        // A message-thread timer that notes when it last ran.
        struct Heartbeat final : public juce::Timer
        {
            void timerCallback() override { beat(); }
            void beat() noexcept { lastBeat = Clock::now().time_since_epoch().count(); }
            Clock::time_point last() const noexcept { return Clock::time_point (Clock::duration (lastBeat.load())); }

            std::atomic<Clock::rep> lastBeat { 0 };
        };

        static constexpr int heartbeatIntervalMs = 10;
        static constexpr auto stallLimit = std::chrono::seconds (1);

        Heartbeat heartbeat;
        std::thread automation;
        std::atomic<bool> stalled { false };
        std::int64_t nextCycle = 0;
        std::atomic<std::int64_t> cyclesDone { 0 };
        std::vector<double> cycleMicroseconds;
    };

    std::unique_ptr<HostedSession> currentSession;
    bool anyFailed = false;

    void fail (benchmark::State& state, const char* why)
    {
        anyFailed = true;
        state.SkipWithError (why);
    }

    // Runs the message loop until the link has carried the last moves to everyone
    // and the windows have painted them.
    bool settle (HostedSession& session)
    {
        const bool carried = runMessageLoopUntil ([&session] { return session.recordsMatchParameters(); },
                                                  settleTimeoutMs);
        drainMessageLoop();
        return carried && runMessageLoopUntil ([&session] { return session.isPainted(); }, settleTimeoutMs);
    }

    // The session of this size, with its editors open or closed, settled; kept from
    // one benchmark to the next, since building 32 linked instances takes a while.
    HostedSession* getSession (benchmark::State& state, int numInstances, bool withEditors)
    {
        if (currentSession == nullptr || currentSession->getSize() != numInstances)
        {
            currentSession.reset();
            currentSession = std::make_unique<HostedSession> (numInstances);
        }

        auto& session = *currentSession;

        if (! session.isLinked())
        {
            fail (state, "the instances did not link up");
            return nullptr;
        }

        if (withEditors && ! session.hasEditors() && ! session.openEditors())
        {
            fail (state, "the editors did not open with the overlay showing");
            return nullptr;
        }

        if (! withEditors)
            session.closeEditors();

        if (! settle (session))
        {
            fail (state, "the last moves did not settle");
            return nullptr;
        }

        return &session;
    }

    void setAudioThreadCounters (benchmark::State& state, const audiowatch::Counts& counts, double instanceBlocks)
    {
        if (instanceBlocks <= 0.0)
            return;

        state.counters["audio_allocs_per_block"] = (double) counts.allocations / instanceBlocks;
        state.counters["audio_locks_per_block"] = (double) counts.mutexLocks / instanceBlocks;
        state.counters["audio_writes_per_block"] = (double) counts.writes / instanceBlocks;
    }

    void setRepaintCounters (benchmark::State& state, const ProbeCounts& counts, double moves)
    {
        if (moves <= 0.0)
            return;

        state.counters["overlay_requests_per_move"] = (double) counts.overlayRequests / moves;
        state.counters["overlay_paints_per_move"] = (double) counts.overlayPaints / moves;
        state.counters["main_requests_per_move"] = (double) counts.mainRequests / moves;
        state.counters["requests_off_msg_thread"] = (double) counts.offMessageThread;
    }

    //==============================================================================
    // How long each latency run watches the message thread, in seconds: the
    // command line's minimum time, but at least a quarter of a second.
    double latencyWindowSeconds = 0.5;
    constexpr double shortestLatencyWindowSeconds = 0.25;

    // While the host automates every instance, the time from posting a message to
    // its dispatch, and the longest turn of the message loop: on Linux one turn
    // runs the queue until it is empty, and the X events, the user's input, wait
    // for the next. Another thread posts the probes, each one a millisecond after
    // the one before has run, so that the queue can run dry between them. The
    // host's moves stop at the end of the window. One run of one window; the time
    // shown is the mean latency.
    class LatencyProber final
    {
    public:
        LatencyProber (Clock::time_point start, Clock::time_point end, std::function<void()> atStart)
            : windowStart (start), windowEnd (end), onWindowStart (std::move (atStart))
        {
            latencies.reserve (1 << 16);
            thread = std::thread ([this] { run(); });
        }

        ~LatencyProber() { thread.join(); }

        bool isDone() const noexcept { return done.load(); }
        const std::vector<double>& getLatencies() const noexcept { return latencies; }

    private:
        static constexpr auto spacing = std::chrono::milliseconds (1);
        static constexpr auto pollInterval = std::chrono::microseconds (20);

        void run()
        {
            bool started = false;

            for (;;)
            {
                const auto postedAt = Clock::now();

                if (! started && postedAt >= windowStart)
                {
                    started = true;
                    onWindowStart();
                }

                std::atomic<bool> dispatched { false };
                double latency = 0.0;

                juce::MessageManager::callAsync ([&dispatched, &latency, postedAt] {
                    latency = microseconds (Clock::now() - postedAt);
                    dispatched = true;
                });

                while (! dispatched.load())
                    std::this_thread::sleep_for (pollInterval);

                if (postedAt >= windowStart)
                    latencies.push_back (latency);

                if (Clock::now() >= windowEnd)
                    break;

                std::this_thread::sleep_for (spacing);
            }

            done = true;

            // Wakes the message loop, which may be waiting for an event.
            juce::MessageManager::callAsync ([] {});
        }

        const Clock::time_point windowStart, windowEnd;
        std::function<void()> onWindowStart;
        std::vector<double> latencies;
        std::atomic<bool> done { false };
        std::thread thread;
    };

    void messageLatency (benchmark::State& state, int numInstances, bool withEditors)
    {
        auto* session = getSession (state, numInstances, withEditors);

        if (session == nullptr)
            return;

        const auto window = std::chrono::duration_cast<Clock::duration> (
            std::chrono::duration<double> (std::max (latencyWindowSeconds, shortestLatencyWindowSeconds)));

        std::vector<double> latencies, turns;
        audiowatch::Counts audioCounts;
        ProbeCounts repaints;
        std::int64_t cycles = 0;
        std::vector<double> cycleTimes;

        for (auto _ : state)
        {
            const auto windowStart = Clock::now() + std::chrono::milliseconds (automationWarmUpMs);
            const auto windowEnd = windowStart + window;

            // Counted from the end of the warm-up, by the prober.
            std::atomic<std::int64_t> firstCycle { 0 };
            audiowatch::Counts countsBefore;
            ProbeCounts repaintsBefore;

            session->startAutomation (windowEnd);

            {
                LatencyProber prober (windowStart, windowEnd, [&] {
                    firstCycle = session->getCyclesDone();
                    countsBefore = audiowatch::total();
                    repaintsBefore = session->probeCounts();
                });

                while (! prober.isDone())
                {
                    const auto turnStart = Clock::now();
                    juce::dispatchNextMessageOnSystemQueue (false);
                    const auto turnEnd = Clock::now();

                    if (turnEnd > windowStart)
                        turns.push_back (microseconds (turnEnd - std::max (turnStart, windowStart)));
                }

                latencies = prober.getLatencies();
            }

            session->stopAutomation();
            cycles = session->getCyclesDone() - firstCycle;
            cycleTimes = session->cycleTimes (firstCycle, firstCycle + cycles);
            audioCounts = audiowatch::total() - countsBefore;
            repaints = session->probeCounts() - repaintsBefore;

            double sum = 0.0;

            for (auto latency : latencies)
                sum += latency;

            state.SetIterationTime (latencies.empty() ? 0.0 : sum * 1.0e-6 / (double) latencies.size());
        }

        const auto instanceBlocks = (double) cycles * numInstances;

        state.counters["samples"] = (double) latencies.size();
        state.counters["latency_median_us"] = percentile (latencies, 0.5);
        state.counters["latency_p99_us"] = percentile (latencies, 0.99);
        state.counters["latency_worst_us"] = percentile (latencies, 1.0);
        state.counters["turn_worst_us"] = percentile (turns, 1.0);
        state.counters["stalled"] = session->hasStalled() ? 1.0 : 0.0;
        state.counters["host_cycles"] = (double) cycles;
        state.counters["host_cycle_median_us"] = percentile (cycleTimes, 0.5);
        state.counters["host_cycle_worst_us"] = percentile (cycleTimes, 1.0);
        setAudioThreadCounters (state, audioCounts, instanceBlocks);

        if (withEditors)
            setRepaintCounters (state, repaints, instanceBlocks);
    }

    // One host block on another thread, each instance's source moving once, and
    // then the message thread until every instance holds every new position,
    // nothing is pending and every window has painted: the CPU time is the
    // message thread's work for one block, the real time how long the block
    // takes to reach every overlay (the link collects moves every 15 ms).
    void messageLoopPerBlock (benchmark::State& state, int numInstances, bool withEditors)
    {
        auto* session = getSession (state, numInstances, withEditors);

        if (session == nullptr)
            return;

        const auto probesBefore = session->probeCounts();
        audiowatch::Counts audioCounts;
        std::int64_t blocks = 0;

        for (auto _ : state)
        {
            const auto countsBefore = audiowatch::total();
            std::thread audio ([session] { session->runHostCycle(); });
            audio.join();
            const auto counts = audiowatch::total() - countsBefore;
            audioCounts.allocations += counts.allocations;
            audioCounts.mutexLocks += counts.mutexLocks;
            audioCounts.writes += counts.writes;
            ++blocks;

            if (! runMessageLoopUntil ([session] { return session->recordsMatchParameters(); }, settleTimeoutMs))
            {
                fail (state, "the moves did not reach every instance");
                return;
            }

            drainMessageLoop();

            if (! runMessageLoopUntil ([session] { return session->isPainted(); }, settleTimeoutMs))
            {
                fail (state, "the views did not paint the moves");
                return;
            }
        }

        const auto moves = (double) blocks * numInstances;
        setAudioThreadCounters (state, audioCounts, moves);

        if (withEditors)
        {
            const auto probes = session->probeCounts() - probesBefore;
            setRepaintCounters (state, probes, moves);
            state.counters["overlay_paints_per_block"] = (double) probes.overlayPaints / (double) blocks;
            state.counters["main_paints_per_block"] = (double) probes.mainPaints / (double) blocks;
        }
    }

    // Nothing moves: what the message thread spends on its own per 10 ms, on the
    // editors' timers, the windows' refresh timers and the link's polling.
    void messageThreadIdle (benchmark::State& state, int numInstances, bool withEditors)
    {
        auto* session = getSession (state, numInstances, withEditors);

        if (session == nullptr)
            return;

        const auto wallStart = Clock::now();
        const auto cpuStart = threadCpuSeconds();

        for (auto _ : state)
            runMessageLoopFor (idleWindowMs);

        const auto wall = microseconds (Clock::now() - wallStart);
        state.counters["msg_thread_busy_pct"] = wall > 0.0 ? 100.0 * (threadCpuSeconds() - cpuStart) * 1.0e6 / wall : 0.0;
    }

    // The editors' timer ticks, one for each editor.
    void editorTimerTick (benchmark::State& state, int numInstances)
    {
        auto* session = getSession (state, numInstances, true);

        if (session == nullptr)
            return;

        for (auto _ : state)
            for (int i = 0; i < numInstances; ++i)
                session->editorAt (i).timerCallback();

        state.counters["per_editor"] = benchmark::Counter ((double) numInstances,
                                                           benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
    }

    // Every editor and the overlay window repainted whole: the CPU time is the
    // painting, the real time includes the wait for the windows' next refresh.
    void editorFullRepaint (benchmark::State& state, int numInstances)
    {
        auto* session = getSession (state, numInstances, true);

        if (session == nullptr)
            return;

        const auto cpuStart = threadCpuSeconds();

        for (auto _ : state)
        {
            const auto paintsBefore = session->paintCounts();
            session->repaintEverything();

            if (! runMessageLoopUntil ([&] { return session->hasPaintedSince (paintsBefore); }, settleTimeoutMs))
            {
                fail (state, "the windows did not paint");
                return;
            }
        }

        const auto cpu = threadCpuSeconds() - cpuStart;
        state.counters["cpu_per_editor_us"] = cpu * 1.0e6 / ((double) state.iterations() * numInstances);
    }

    std::string nameOf (const char* benchmark, int numInstances, const char* editors = nullptr)
    {
        std::string name = std::string (benchmark) + "/instances:" + std::to_string (numInstances);

        if (editors != nullptr)
            name += std::string ("/editors:") + editors;

        return name;
    }
}

namespace bench
{
    void registerEditorBenchmarks (double minimumTimeSeconds)
    {
        latencyWindowSeconds = minimumTimeSeconds;

        // Without a display the editors cannot open: only their absence is measured.
        const bool canOpenEditors = prepareDisplayForPeers();

        if (! canOpenEditors)
            std::fprintf (stderr, "No X display: the benchmarks with editors are left out (run under xvfb-run -a).\n");

        // By instance count, so that each session is built once; without editors
        // first, as the baseline, then with them.
        for (const int n : instanceCounts)
        {
            for (const bool withEditors : { false, true })
            {
                if (withEditors && ! canOpenEditors)
                    continue;

                const char* editors = withEditors ? "open" : "closed";

                benchmark::RegisterBenchmark (nameOf ("messageLatency", n, editors).c_str(), messageLatency, n, withEditors)
                    ->Iterations (1)
                    ->UseManualTime()
                    ->Unit (benchmark::kMicrosecond);
                benchmark::RegisterBenchmark (nameOf ("messageLoopPerBlock", n, editors).c_str(), messageLoopPerBlock, n,
                                              withEditors)
                    ->UseRealTime()
                    ->Unit (benchmark::kMicrosecond);
                benchmark::RegisterBenchmark (nameOf ("messageThreadIdle", n, editors).c_str(), messageThreadIdle, n,
                                              withEditors)
                    ->UseRealTime()
                    ->Unit (benchmark::kMicrosecond);
            }

            if (! canOpenEditors)
                continue;

            benchmark::RegisterBenchmark (nameOf ("editorTimerTick", n).c_str(), editorTimerTick, n)
                ->Unit (benchmark::kMicrosecond);
            benchmark::RegisterBenchmark (nameOf ("editorFullRepaint", n).c_str(), editorFullRepaint, n)
                ->UseRealTime()
                ->Unit (benchmark::kMicrosecond);
        }
    }

    bool releaseEditorBenchmarks()
    {
        currentSession.reset();
        return ! anyFailed;
    }
}
