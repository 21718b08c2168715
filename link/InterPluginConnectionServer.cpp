#include "InterPluginConnectionServer.h"

#include "InterPluginHub.h"

#if JUCE_WINDOWS
 #include <winsock2.h>
#else
 #include <sys/socket.h>
#endif

InterPluginConnectionServer::InterPluginConnectionServer (InterPluginHub& owner) : hub (owner) {}

InterPluginConnectionServer::~InterPluginConnectionServer()
{
    stop();
    takeConnections().clear();
}

bool InterPluginConnectionServer::beginWaitingForSocket (int port, const juce::String& bindAddress)
{
    stop();

    auto listening = std::make_unique<juce::StreamingSocket>();

    if (! listening->createListener (port, bindAddress))
        return false;

    const std::lock_guard<std::mutex> guard (listenerLock);
    listener = std::move (listening);
    acceptThread = std::thread ([this, socket = listener.get()] { acceptUntilStopped (*socket); });
    return true;
}

void InterPluginConnectionServer::stop()
{
    const std::lock_guard<std::mutex> guard (listenerLock);

    if (listener == nullptr)
        return;

    stopping = true;

    // Wakes the accept thread's wait; the socket itself is closed only once that
    // thread is gone, so that it never accepts on a descriptor reused meanwhile.
   #if JUCE_WINDOWS
    ::shutdown ((SOCKET) listener->getRawSocketHandle(), SD_BOTH);

    // Windows' shutdown leaves a listener's accept waiting: a connection of
    // our own ends it, and the accept thread, seeing the stop, drops it.
    juce::StreamingSocket waker;
    waker.connect (InterPluginHub::address, listener->getBoundPort(), 200);
   #else
    ::shutdown (listener->getRawSocketHandle(), SHUT_RDWR);
   #endif

    if (acceptThread.joinable())
        acceptThread.join();

    listener.reset();
    stopping = false;
}

void InterPluginConnectionServer::acceptUntilStopped (juce::StreamingSocket& listening)
{
    while (! stopping)
    {
        std::unique_ptr<juce::StreamingSocket> accepted (listening.waitForNextConnection());

        if (stopping)
            return;

        if (accepted == nullptr)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (acceptRetryMs));
            continue;
        }

        const juce::ScopedLock lock (connectionsLock);

        // Refused by closing it at once.
        if (acceptingClosed || connections.size() >= maxConnections)
            continue;

        // Started under the lock, so that no broadcast misses it, and only once it
        // is built, so that no delivery reaches it half-made.
        connections.add (new InterPluginConnection (hub))->begin (std::move (accepted));
    }
}

void InterPluginConnectionServer::broadcast (const juce::MemoryBlock& payload)
{
    if (! hub.areSendsSuppressed())
        broadcastUnsuppressed (payload);
}

void InterPluginConnectionServer::broadcastUnsuppressed (const juce::MemoryBlock& payload)
{
    const juce::ScopedLock lock (connectionsLock);

    for (auto* connection : connections)
        connection->sendMessage (payload);
}

void InterPluginConnectionServer::removeDisconnectedConnections()
{
    juce::OwnedArray<InterPluginConnection> lost;

    {
        const juce::ScopedLock lock (connectionsLock);

        // Only those whose loss was delivered: one that has merely stopped reading
        // may still have payloads on their way to the message thread.
        for (int index = connections.size(); --index >= 0;)
            if (connections.getUnchecked (index)->isLossHandled())
                lost.add (connections.removeAndReturn (index));
    }

    // Deleted outside the lock: each joins its own threads.
    lost.clear();
}

int InterPluginConnectionServer::getNumConnections() const
{
    const juce::ScopedLock lock (connectionsLock);
    return connections.size();
}

juce::OwnedArray<InterPluginConnection> InterPluginConnectionServer::takeConnections()
{
    juce::OwnedArray<InterPluginConnection> taken;

    const juce::ScopedLock lock (connectionsLock);
    acceptingClosed = true;
    taken.swapWith (connections);
    return taken;
}
