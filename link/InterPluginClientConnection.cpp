/*
 * Passes the client socket's events to the hub: a new connection greets the server, a loss starts
 * fail-over, and messages go to the client-side handler.
 */
#include "InterPluginClientConnection.h"

#include "InterPluginHub.h"

InterPluginClientConnection::InterPluginClientConnection (InterPluginHub& owner) : hub (owner) {}

InterPluginClientConnection::~InterPluginClientConnection()
{
    // Done here because the callbacks are this class's overrides, out of reach once the base
    // destructor runs.
    closeDeliveries();
    disconnect();
}

bool InterPluginClientConnection::connectToSocket (const juce::String& hostName, int port, int timeoutMs)
{
    disconnect();

    auto socket = std::make_unique<juce::StreamingSocket>();

    if (! socket->connect (hostName, port, timeoutMs))
        return false;

    start (std::move (socket));
    return true;
}

void InterPluginClientConnection::connectionMade()
{
    hub.greetServer();
}

void InterPluginClientConnection::connectionLost()
{
    hub.failOver();
}

void InterPluginClientConnection::messageReceived (const juce::MemoryBlock& message)
{
    hub.handleClientMessage (message);
}
