#include "LinkConnection.h"

#include "LinkFrameReader.h"
#include "LinkMessage.h"
#include "ScopedSigPipeBlock.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>

#if JUCE_WINDOWS
 #include <winsock2.h>
#else
 #include <sys/socket.h>
#endif

namespace
{
   #if JUCE_WINDOWS
    constexpr int sendingSide = SD_SEND;
    constexpr int bothSides = SD_BOTH;
   #else
    constexpr int sendingSide = SHUT_WR;
    constexpr int bothSides = SHUT_RDWR;
   #endif

    bool writeAll (juce::StreamingSocket& socket, const void* data, size_t bytes)
    {
        // The framework's write raises SIGPIPE on a peer that has gone.
        const ScopedSigPipeBlock noSigPipe;
        auto* next = static_cast<const char*> (data);

        while (bytes > 0)
        {
            const auto written = socket.write (next, (int) juce::jmin (bytes, (size_t) std::numeric_limits<int>::max()));

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            next += written;
            bytes -= (size_t) written;
        }

        return true;
    }
}

// What the reading thread hands to the message thread, and the state of the
// hand-over. One per connection made, so that nothing of an earlier one is
// delivered by mistake.
struct LinkConnection::Inbox
{
    std::mutex lock;
    std::condition_variable roomFreed;
    std::deque<juce::MemoryBlock> payloads;
    size_t bytes = 0;
    bool madePending = true, lost = false, lossDelivered = false;
    bool drainPosted = false;
    // The connection is being ended: deliver nothing, wait for nothing.
    bool ending = false;
};

struct LinkConnection::Session
{
    void shut (int how) const
    {
        const auto handle = socket->getRawSocketHandle();

        if (handle >= 0)
            ::shutdown (handle, how);
    }

    // Unblocks the threads, joins them and closes the socket. Called once.
    void end()
    {
        connected = false;

        {
            const std::lock_guard<std::mutex> guard (inbox->lock);
            inbox->ending = true;
        }

        inbox->roomFreed.notify_all();
        shut (bothSides);
        writer->stop();

        if (reader.joinable())
            reader.join();

        socket->close();
        readerEnded.signal();
    }

    std::unique_ptr<juce::StreamingSocket> socket;
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::unique_ptr<LinkFrameWriter> writer;
    std::thread reader;
    std::atomic<bool> connected { true };
    juce::WaitableEvent readerEnded { true };
};

LinkConnection::LinkConnection() = default;

LinkConnection::~LinkConnection()
{
    closeDeliveries();
    disconnect();
}

bool LinkConnection::isConnected() const
{
    const std::lock_guard<std::mutex> guard (sessionLock);
    return session != nullptr && session->connected;
}

bool LinkConnection::sendMessage (const juce::MemoryBlock& payload)
{
    const std::lock_guard<std::mutex> guard (sessionLock);

    if (session == nullptr || ! session->connected)
        return false;

    switch (session->writer->enqueue (payload))
    {
        case LinkFrameWriter::Queued::yes:
            return true;

        case LinkFrameWriter::Queued::overflow:
            // Woken by the shut socket, the reading thread delivers the loss.
            session->connected = false;
            session->shut (bothSides);
            return false;

        case LinkFrameWriter::Queued::refused:
            return false;
    }

    return false;
}

void LinkConnection::disconnect()
{
    std::shared_ptr<Session> ending;

    {
        const std::lock_guard<std::mutex> guard (sessionLock);
        ending = std::move (session);
    }

    if (ending != nullptr)
        ending->end();
}

void LinkConnection::closeDeliveries()
{
    gate.close();

    const std::lock_guard<std::mutex> guard (sessionLock);

    if (session != nullptr)
    {
        // Taken so that a reader about to wait for room sees the gate closed.
        {
            const std::lock_guard<std::mutex> inboxGuard (session->inbox->lock);
        }

        session->inbox->roomFreed.notify_all();
    }
}

void LinkConnection::finishSending()
{
    const std::lock_guard<std::mutex> guard (sessionLock);

    if (session != nullptr)
        session->writer->finish();
}

bool LinkConnection::waitForPeerToClose (int timeoutMs) const
{
    std::shared_ptr<Session> current;

    {
        const std::lock_guard<std::mutex> guard (sessionLock);
        current = session;
    }

    return current == nullptr || current->readerEnded.wait ((double) juce::jmax (0, timeoutMs));
}

void LinkConnection::start (std::unique_ptr<juce::StreamingSocket> socket)
{
    disconnect();

    auto made = std::make_shared<Session>();
    made->socket = std::move (socket);
    auto* raw = made.get();

    made->writer = std::make_unique<LinkFrameWriter> (
        [raw] (const void* data, size_t bytes) { return writeAll (*raw->socket, data, bytes); },
        [raw] (bool finished) {
            // After a failed write the reading thread is woken to deliver the loss.
            if (! finished)
                raw->connected = false;

            raw->shut (finished ? sendingSide : bothSides);
        },
        sendQueueBytes);

    // The first drain delivers connectionMade, ahead of anything read.
    made->inbox->drainPosted = true;
    made->reader = std::thread ([this, raw] { readUntilEnd (*raw); });

    {
        const std::lock_guard<std::mutex> guard (sessionLock);
        session = made;
    }

    postDrain (made->inbox);
}

void LinkConnection::readUntilEnd (Session& current)
{
    auto& socket = *current.socket;
    LinkFrameReader reader ([&socket] (void* destination, size_t bytes) {
        return socket.read (destination, (int) bytes, true) == (int) bytes;
    }, LinkMessage::maxPayloadBytes);

    auto outcome = LinkFrameReader::Outcome::ended;

    for (;;)
    {
        auto result = reader.readNext();

        if (result.outcome != LinkFrameReader::Outcome::frame)
        {
            outcome = result.outcome;
            break;
        }

        // The framework's connection never delivers an empty payload either.
        if (result.payload.isEmpty())
            continue;

        if (! queueForDelivery (current, std::move (result.payload)))
            break;
    }

    current.connected = false;

    // A refused frame closes both ways at once, so the peer sees it. At the
    // peer's end what is queued still goes out, then this side closes too: a
    // departing peer waits for that before it closes its socket.
    if (outcome == LinkFrameReader::Outcome::refused)
        current.shut (bothSides);
    else
        current.writer->finish();

    auto& inbox = *current.inbox;
    bool post = false;

    {
        const std::lock_guard<std::mutex> guard (inbox.lock);
        inbox.lost = true;
        post = ! inbox.drainPosted && ! inbox.ending;
        inbox.drainPosted = true;
    }

    if (post)
        postDrain (current.inbox);

    current.readerEnded.signal();
}

bool LinkConnection::queueForDelivery (Session& current, juce::MemoryBlock&& payload)
{
    auto& inbox = *current.inbox;
    std::unique_lock<std::mutex> guard (inbox.lock);

    // Waits while the message thread lags far behind: so a flood costs bounded
    // memory, and the peer is held back by its own socket.
    inbox.roomFreed.wait (guard, [&] { return inbox.ending || ! gate.isOpen() || inbox.bytes < receiveQueueBytes; });

    if (inbox.ending)
        return false;

    if (! gate.isOpen())
        return true;

    inbox.bytes += payload.getSize();
    inbox.payloads.push_back (std::move (payload));

    const bool post = ! inbox.drainPosted;
    inbox.drainPosted = true;
    guard.unlock();

    if (post)
        postDrain (current.inbox);

    return true;
}

void LinkConnection::postDrain (const std::shared_ptr<Inbox>& inbox)
{
    // The gate keeps this object alive for as long as it is open.
    gate.post ([this, inbox] { drain (inbox); });
}

void LinkConnection::drain (const std::shared_ptr<Inbox>& inbox)
{
    enum class Delivery { made, payload, lost };

    for (int delivered = 0;; ++delivered)
    {
        auto next = Delivery::payload;
        juce::MemoryBlock payload;

        {
            const std::lock_guard<std::mutex> guard (inbox->lock);

            if (inbox->ending)
                return;

            if (delivered == maxDeliveriesPerDrain)
            {
                // Still marked as posted: the rest follows after other messages.
                postDrain (inbox);
                return;
            }

            if (inbox->madePending)
            {
                inbox->madePending = false;
                next = Delivery::made;
            }
            else if (! inbox->payloads.empty())
            {
                payload = std::move (inbox->payloads.front());
                inbox->payloads.pop_front();
                inbox->bytes -= payload.getSize();
            }
            else if (inbox->lost && ! inbox->lossDelivered)
            {
                inbox->lossDelivered = true;
                next = Delivery::lost;
            }
            else
            {
                inbox->drainPosted = false;
                return;
            }
        }

        switch (next)
        {
            case Delivery::made:
                connectionMade();
                break;

            case Delivery::payload:
                inbox->roomFreed.notify_all();
                messageReceived (payload);
                break;

            case Delivery::lost:
                connectionLost();
                return;
        }
    }
}
