#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>

// Hands the angle changes made on other threads (the host's automation on the
// audio thread) over to the message thread. Marking is a lock-free store and
// nothing else: posting a message would lock, allocate and write to the message
// queue's pipe. A timer on the message thread collects the marks.
class PendingAngleChanges final : private juce::Timer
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

    // Built on the message thread; onCollected runs there with the angles marked
    // since the last collection.
    explicit PendingAngleChanges (std::function<void (const Marks&)> onCollected);
    ~PendingAngleChanges() override;

    // May be called on any thread: compares thread ids, takes no lock.
    bool isMessageThread() const noexcept;

    // May be called on any thread, the audio thread included.
    void mark (Angle angle) noexcept;

    // Message thread: hands over what is marked now, if anything.
    void collect();

private:
    void timerCallback() override;

    static constexpr int pollIntervalMs = 15;

    const juce::Thread::ThreadID messageThread;
    std::array<std::atomic<bool>, numAngles> marked {};
    std::function<void (const Marks&)> onCollected;

    static_assert (std::atomic<bool>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingAngleChanges)
};
