/*
 * Runs LinkFrameWriter against a Stream that can be held, to act as a peer that stops reading, or
 * made to fail. The tests enqueue payloads while the writer calls write() and stopped() from a
 * thread of its own, so the two sides meet through the Stream's lock and its condition variable.
 * What they check is the order and framing of the bytes, the limit on queued bytes, and the
 * different ends: finish, a failed write and stop. The stream is declared before the writer in
 * each test because the writer's callbacks refer to it.
 */
#include "LinkFrameWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// The bounded writer against a stream held in memory, whose reader can be
// made to stop reading.
namespace
{
    using Queued = LinkFrameWriter::Queued;

    // Collects what is written. While held, a write waits until released, like a
    // peer that stops reading; a failing stream refuses every write.
    struct Stream
    {
        bool write (const void* data, size_t size)
        {
            std::unique_lock<std::mutex> guard (lock);
            // Counted before the wait, so a test can see that a write is under way while the
            // stream is still held.
            ++writesStarted;
            changed.notify_all();
            // The wait gives up the lock, which lets release() in to clear held.
            changed.wait (guard, [this] { return ! held; });

            if (failing)
                return false;

            written.append (static_cast<const char*> (data), size);
            changed.notify_all();
            return true;
        }

        void stopped (bool finished)
        {
            const std::lock_guard<std::mutex> guard (lock);
            stoppedFinished = finished;
            changed.notify_all();
        }

        template <typename Condition>
        bool waitFor (Condition condition)
        {
            std::unique_lock<std::mutex> guard (lock);
            // The condition is evaluated with the lock held, so it may read the fields directly
            // but must not lock again. The ten seconds bound a failing test; a passing one goes on
            // at the next notification.
            return changed.wait_for (guard, std::chrono::seconds (10), condition);
        }

        void release()
        {
            const std::lock_guard<std::mutex> guard (lock);
            held = false;
            changed.notify_all();
        }

        std::mutex lock;
        std::condition_variable changed;
        std::string written;
        int writesStarted = 0;
        // Both are set by the tests before the writer exists, so that needs no lock; from then on
        // held is changed through release().
        bool held = false, failing = false;
        // Empty until stopped() is called, which keeps "not stopped yet" apart from "stopped
        // without finishing".
        std::optional<bool> stoppedFinished;
    };

    std::unique_ptr<LinkFrameWriter> writerFor (Stream& stream, size_t capacity)
    {
        return std::make_unique<LinkFrameWriter> ([&stream] (const void* d, size_t n) { return stream.write (d, n); },
                                                  [&stream] (bool finished) { stream.stopped (finished); }, capacity);
    }

    juce::MemoryBlock payload (const std::string& text) { return { text.data(), text.size() }; }

    std::string framed (const std::string& text)
    {
        const auto n = (juce::uint32) text.size();
        // The magic as its four bytes on the wire, then the length with the lowest byte first: 10
        // characters give 0a 00 00 00.
        const char header[] = { '\x2c', '\x9e', '\xb4', '\xf2', (char) (n & 0xff), (char) ((n >> 8) & 0xff),
                                (char) ((n >> 16) & 0xff), (char) (n >> 24) };
        // The size is passed because the header contains zeros, at which a plain C string would
        // end.
        return std::string (header, sizeof (header)) + text;
    }
}

TEST (LinkFrameWriter, WritesFramesInOrderThenFinishes)
{
    Stream stream;
    auto writer = writerFor (stream, 1024);

    EXPECT_EQ (writer->enqueue (payload ("first")), Queued::yes);
    EXPECT_EQ (writer->enqueue (payload ("")), Queued::yes);
    EXPECT_EQ (writer->enqueue (payload ("second one")), Queued::yes);
    writer->finish();
    // Refused from the moment finish is called, even if earlier frames are still waiting to go
    // out.
    EXPECT_EQ (writer->enqueue (payload ("too late")), Queued::refused);

    // Once the writer reports its stop it writes no more, so the fields can be read below without
    // the lock.
    ASSERT_TRUE (stream.waitFor ([&] { return stream.stoppedFinished.has_value(); }));
    EXPECT_TRUE (*stream.stoppedFinished);
    EXPECT_EQ (stream.written, framed ("first") + framed ("") + framed ("second one"));
    EXPECT_EQ (writer->getQueuedBytes(), 0u);
}

TEST (LinkFrameWriter, APeerThatStopsReadingFillsTheQueueAndNeverHoldsTheCaller)
{
    Stream stream;
    stream.held = true;

    // Frames of 108 bytes with the header: 9 fit in 1000, whether queued or
    // already being written.
    auto writer = writerFor (stream, 1000);
    const auto frame = payload (std::string (100, 'p'));

    ASSERT_EQ (writer->enqueue (frame), Queued::yes);
    // Without this wait the first frame might still be in the queue, and the test would not show
    // that a frame being written counts towards the capacity.
    ASSERT_TRUE (stream.waitFor ([&] { return stream.writesStarted == 1; })) << "the first write is under way";

    // From another thread with a bound: an enqueue that waited for the stalled
    // stream would never return.
    auto results = std::async (std::launch::async, [&] {
        std::vector<Queued> queued;

        for (int i = 0; i < 20; ++i)
            queued.push_back (writer->enqueue (frame));

        return queued;
    });
    ASSERT_EQ (results.wait_for (std::chrono::seconds (10)), std::future_status::ready);

    const auto queued = results.get();
    // The frame being written takes 108 of the 1000 bytes. Eight more make 9 x 108 = 972, and a
    // tenth would need 1080, so the other 12 of the 20 overflow.
    EXPECT_EQ (std::count (queued.begin(), queued.end(), Queued::yes), 8);
    EXPECT_EQ (std::count (queued.begin(), queued.end(), Queued::overflow), 12);
    EXPECT_EQ (queued[8], Queued::overflow) << "the ninth after the first no longer fits";
    EXPECT_EQ (writer->getQueuedBytes(), 9u * 108u);

    stream.release();
    writer->finish();
    ASSERT_TRUE (stream.waitFor ([&] { return stream.stoppedFinished.has_value(); }));
    // The frames that overflowed leave no trace in the stream, not even a header.
    EXPECT_EQ (stream.written.size(), 9u * 108u) << "what was taken still goes out";
}

TEST (LinkFrameWriter, AFailedWriteStopsItAndRefusesTheRest)
{
    Stream stream;
    stream.failing = true;
    auto writer = writerFor (stream, 1024);

    // The answer is yes because the frame was queued; that the write fails is found out later, on
    // the writer's side.
    EXPECT_EQ (writer->enqueue (payload ("lost")), Queued::yes);
    // The refusal below is certain only after the writer has seen the failure, so the test waits
    // for its report first.
    ASSERT_TRUE (stream.waitFor ([&] { return stream.stoppedFinished.has_value(); }));
    EXPECT_FALSE (*stream.stoppedFinished);
    EXPECT_EQ (writer->enqueue (payload ("after")), Queued::refused);
}

TEST (LinkFrameWriter, StopEndsAWaitingWriterAndDropsTheQueue)
{
    Stream stream;
    auto writer = writerFor (stream, 1024);
    writer->stop();
    EXPECT_EQ (writer->enqueue (payload ("after")), Queued::refused);
    // The callback reports an end that the writer reaches by itself, through finish or a failed
    // write. A caller of stop() knows already and gets no report.
    EXPECT_FALSE (stream.stoppedFinished.has_value()) << "stopping from outside is no stop of its own";
    EXPECT_EQ (stream.written, "");
}
