#pragma once

#include "LinkFrameWriter.h"
#include "MessageThreadGate.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

// One end of a link socket. Frames are read on a thread of its own and handed to
// the message thread in the order they arrived; frames are sent from a bounded
// queue on another thread, so no sender waits for the peer. What it delivers, on
// the message thread: that it is made, each payload, then that it is lost, which
// comes only after every payload read before the loss. Deliveries go through a
// gate that any thread can close without waiting for the message thread.
//
// A derived class closes the deliveries and disconnects first thing in its own
// destructor, so that no delivery reaches a half-destroyed object.
class LinkConnection
{
public:
    // Far beyond what a live peer lags behind; a peer that falls further behind
    // is dropped.
    static constexpr size_t sendQueueBytes = 256 * 1024;

    // What is read and not yet delivered; beyond it reading waits.
    static constexpr size_t receiveQueueBytes = 256 * 1024;

    virtual ~LinkConnection();

    // Any thread.
    bool isConnected() const;

    // Any thread; never waits for the peer. False when not connected; when the
    // queue is full the peer is dropped, and its loss delivered as usual.
    bool sendMessage (const juce::MemoryBlock& payload);

    // Any thread: ends the connection now, without waiting for the peer or for the
    // message thread; nothing more of it is delivered.
    void disconnect();

    // Any thread: nothing more is delivered, now or from a later connection; what
    // still arrives is read and dropped.
    void closeDeliveries();

    // Any thread: frames already queued go out, then the sending side is shut, so
    // that the peer reads them all and then the end.
    void finishSending();

    // Any thread: true once the peer has closed its side or the connection has
    // ended, false when the time runs out first.
    bool waitForPeerToClose (int timeoutMs) const;

protected:
    LinkConnection();

    // Takes over a connected socket and starts reading and writing; the
    // deliveries begin with connectionMade. Call it only once the derived object
    // is fully built. A previous connection ends first.
    void start (std::unique_ptr<juce::StreamingSocket> socket);

    // Message thread, in this order.
    virtual void connectionMade() = 0;
    virtual void messageReceived (const juce::MemoryBlock& payload) = 0;
    // The last delivery of a connection; may delete this object.
    virtual void connectionLost() = 0;

private:
    struct Inbox;
    struct Session;

    void readUntilEnd (Session& session);
    bool queueForDelivery (Session& session, juce::MemoryBlock&& payload);
    void postDrain (const std::shared_ptr<Inbox>& inbox);
    void drain (const std::shared_ptr<Inbox>& inbox);

    // Deliveries handed over in one go before the message thread is let go.
    static constexpr int maxDeliveriesPerDrain = 64;

    MessageThreadGate gate;
    mutable std::mutex sessionLock;
    std::shared_ptr<Session> session;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkConnection)
};
