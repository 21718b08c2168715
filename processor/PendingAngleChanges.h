#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>

// Hands the angle changes made on other threads (the host's automation on the
// audio thread) over to the message thread. Marking takes no lock, allocates
// nothing and writes to no file: posting a message would do all three. One
// poller for every instance of the module looks at a shared flag each
// pollIntervalMs and wakes the message thread only when some instance has
// marked an angle; there every marked instance is collected. After a quiet
// second the poller sleeps until the next mark wakes it.
class PendingAngleChanges final
{
public:
    enum Angle
    {
        azimuth,
        elevation,
        width,
        numAngles
    };

    using Marks = std::array<bool, numAngles>;

    // Under one overlay frame from a mark to its collection, with the message
    // thread's round trip.
    static constexpr int pollIntervalMs = 10;

    // With no mark for this long the poller sleeps until the next one wakes it.
    static constexpr int quietMsBeforeSleeping = 1000;

    // Any thread; onCollected runs on the message thread with the angles marked
    // since the last collection.
    explicit PendingAngleChanges (std::function<void (const Marks&)> onCollected);
    ~PendingAngleChanges();

    // Any thread: after it returns nothing is collected, and no collection is
    // running unless on this very thread. Waits only for a collection in progress.
    void stop();

    // Any thread, the audio thread included: the framework's current answer,
    // read without a lock (the framework's own test takes a mutex). The message
    // thread moves: the Linux VST3 client hands it to the host's run loop.
    static bool isMessageThread() noexcept;

    // Any thread, the audio thread included. The first mark after a quiet spell
    // wakes the poller: one system call that never blocks.
    void mark (Angle angle) noexcept;

    // Message thread: hands over what is marked now, if anything.
    void collect();

private:
    class Poller;

    std::array<std::atomic<bool>, numAngles> marked {};
    Poller& poller;
    std::function<void (const Marks&)> onCollected;
    bool registered = false;

    static_assert (std::atomic<bool>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingAngleChanges)
};
