/*
 * Callers add framed payloads to a queue under the lock, and one thread moves them out in batches
 * and writes them with the lock released. The flags finishing, failed and stopping, guarded by the
 * same lock, decide whether enqueue() still takes frames and how run() ends. finish() lets the
 * queue drain first, while stop() empties it and joins the thread.
 */
#include "LinkFrameWriter.h"

#include "LinkFrameReader.h"

LinkFrameWriter::LinkFrameWriter (WriteAll writeFunction, Stopped stoppedFunction, size_t capacityBytes)
    : write (std::move (writeFunction)), stopped (std::move (stoppedFunction)), capacity (capacityBytes)
{
    // Started in the body, once the queue, lock and flags that run() uses exist.
    thread = std::thread ([this] { run(); });
}

LinkFrameWriter::~LinkFrameWriter()
{
    stop();
}

LinkFrameWriter::Queued LinkFrameWriter::enqueue (const juce::MemoryBlock& payload)
{
    const auto frameBytes = LinkFrameReader::headerBytes + payload.getSize();

    // Framed before the lock is taken: the lock only ever guards the queue.
    const auto header = LinkFrameReader::makeHeader ((juce::uint32) payload.getSize());
    juce::MemoryBlock frame (header.data(), header.size());
    frame.append (payload.getData(), payload.getSize());

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (finishing || failed || stopping)
            return Queued::refused;

        if (queuedBytes + frameBytes > capacity)
            return Queued::overflow;

        queuedBytes += frameBytes;
        frames.push_back (std::move (frame));
    }

    wake.notify_one();
    return Queued::yes;
}

void LinkFrameWriter::finish()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        finishing = true;
    }

    wake.notify_one();
}

void LinkFrameWriter::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        frames.clear();
        queuedBytes = 0;
    }

    wake.notify_one();

    // A second call, such as the destructor's after an explicit stop(), finds nothing left to
    // join.
    if (thread.joinable())
        thread.join();
}

size_t LinkFrameWriter::getQueuedBytes() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return queuedBytes;
}

void LinkFrameWriter::run()
{
    for (;;)
    {
        std::vector<juce::MemoryBlock> batch;
        size_t bytes = 0;

        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return stopping || finishing || ! frames.empty(); });

            if (stopping)
                return;

            // Awake with nothing queued and not stopping can only mean finishing, so the queue has
            // drained.
            if (frames.empty())
                break;

            // Queued bytes stay counted until written, so the cap bounds what the
            // writer holds in flight as well.
            while (! frames.empty() && (batch.empty() || bytes + frames.front().getSize() <= batchBytes))
            {
                bytes += frames.front().getSize();
                batch.push_back (std::move (frames.front()));
                frames.pop_front();
            }
        }

        const bool written = writeBatch (batch);

        {
            const std::lock_guard<std::mutex> guard (lock);

            // stop() has already set queuedBytes to zero; subtracting this batch from it would
            // wrap round.
            if (stopping)
                return;

            queuedBytes -= bytes;
            failed = ! written;
        }

        if (! written)
        {
            // Called with the lock released, so the callback may itself use functions that take
            // it.
            stopped (false);
            return;
        }
    }

    stopped (true);
}

bool LinkFrameWriter::writeBatch (const std::vector<juce::MemoryBlock>& batch)
{
    // A lone frame goes out from its own memory, without a copy.
    if (batch.size() == 1)
        return write (batch.front().getData(), batch.front().getSize());

    juce::MemoryBlock joined;

    for (const auto& frame : batch)
        joined.append (frame.getData(), frame.getSize());

    return write (joined.getData(), joined.getSize());
}
