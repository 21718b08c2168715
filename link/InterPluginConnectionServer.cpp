#include "InterPluginConnectionServer.h"

#include "InterPluginHub.h"

InterPluginConnectionServer::InterPluginConnectionServer (InterPluginHub& owner) : hub (owner) {}

InterPluginConnectionServer::~InterPluginConnectionServer()
{
    // No append may race the teardown.
    stop();

    const juce::ScopedLock lock (connectionsLock);

    for (auto* connection : connections)
        if (connection != nullptr)
            connection->disconnect (-1, juce::InterprocessConnection::Notify::yes);

    connections.clear();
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
        if (connection != nullptr)
            connection->send (payload);
}

void InterPluginConnectionServer::removeDisconnectedConnections()
{
    juce::OwnedArray<InterPluginConnection> lost;

    {
        const juce::ScopedLock lock (connectionsLock);

        for (int index = connections.size(); --index >= 0;)
        {
            auto* connection = connections.getUnchecked (index);

            if (connection == nullptr || (connection->isReady() && ! connection->isConnected()))
                lost.add (connections.removeAndReturn (index));
        }
    }

    // Deleted outside the lock: each waits for its reading thread.
    lost.clear();
}

int InterPluginConnectionServer::getNumConnections() const
{
    const juce::ScopedLock lock (connectionsLock);
    return connections.size();
}

juce::InterprocessConnection* InterPluginConnectionServer::createConnectionObject()
{
    if (hub.isShuttingDown())
        return nullptr;

    auto connection = std::make_unique<InterPluginConnection> (hub);

    const juce::ScopedLock lock (connectionsLock);
    return connections.add (connection.release());
}
