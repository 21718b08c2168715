/*
 * Passes an accepted socket's events to the hub: connecting prompts a greeting, and messages go to
 * the server-side handler.
 */
#include "InterPluginConnection.h"

#include "InterPluginHub.h"

InterPluginConnection::InterPluginConnection (InterPluginHub& owner) : hub (owner) {}

InterPluginConnection::~InterPluginConnection()
{
    closeDeliveries();
    disconnect();
}

void InterPluginConnection::begin (std::unique_ptr<juce::StreamingSocket> socket)
{
    start (std::move (socket));
}

void InterPluginConnection::connectionMade()
{
    hub.greetConnections();
}

void InterPluginConnection::connectionLost()
{
    // Set before pruning, which takes only connections with this flag; afterwards this object may
    // be gone.
    lossHandled = true;

    // May delete this connection.
    hub.pruneLostConnections();
}

void InterPluginConnection::messageReceived (const juce::MemoryBlock& message)
{
    hub.handleServerMessage (message);
}
