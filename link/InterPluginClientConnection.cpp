#include "InterPluginClientConnection.h"

#include "InterPluginHub.h"

InterPluginClientConnection::InterPluginClientConnection (InterPluginHub& owner) : hub (owner) {}

InterPluginClientConnection::~InterPluginClientConnection()
{
    disconnect (-1, Notify::yes);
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
