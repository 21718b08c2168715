#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Sends the link's frames from a queue of bounded size on a thread of its own, so
// that a caller never waits for the peer to read and holds no lock of its own
// while the bytes go out. A peer that falls further behind than the queue holds
// is not waited for: enqueue() says so and the owner drops the connection.
class LinkFrameWriter final
{
public:
    // Writes every byte, or returns false once the stream has failed. May block for
    // as long as the peer does not read; the owner ends such a wait by shutting the
    // stream down.
    using WriteAll = std::function<bool (const void* data, size_t bytes)>;

    // Called once on the writer's thread when it stops of its own accord: true once
    // every frame queued before finish() has gone out, false after a failed write.
    using Stopped = std::function<void (bool finished)>;

    LinkFrameWriter (WriteAll writeFunction, Stopped stoppedFunction, size_t capacityBytes);
    ~LinkFrameWriter();

    enum class Queued
    {
        yes,
        refused,  // finishing, failed or stopped: the frame is dropped
        overflow  // the frame would take the queue beyond its capacity
    };

    // Any thread; never waits for the peer.
    Queued enqueue (const juce::MemoryBlock& payload);

    // Any thread: takes no more frames, and stops once the queued ones are written.
    void finish();

    // Any thread but the writer's own: ends the thread and drops what is queued.
    // A write in progress must first be ended by shutting the stream down.
    void stop();

    // Any thread: the bytes of the frames queued and not yet written, headers included.
    size_t getQueuedBytes() const;

private:
    void run();
    bool writeBatch (const std::vector<juce::MemoryBlock>& batch);

    // A deep queue goes out in writes of about this many bytes.
    static constexpr size_t batchBytes = 64 * 1024;

    const WriteAll write;
    const Stopped stopped;
    const size_t capacity;

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<juce::MemoryBlock> frames;
    size_t queuedBytes = 0;
    bool finishing = false, failed = false, stopping = false;

    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkFrameWriter)
};
