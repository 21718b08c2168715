#include "InterPluginConnection.h"

#include "InterPluginHub.h"
#include "ScopedSigPipeBlock.h"

InterPluginConnection::InterPluginConnection (InterPluginHub& owner) : hub (owner) {}

InterPluginConnection::~InterPluginConnection()
{
    disconnect (-1, Notify::yes);
}

void InterPluginConnection::send (const juce::MemoryBlock& payload)
{
    if (ready)
        write (payload);
    else if (held.size() < maxHeldPayloads)
        held.add (payload);
}

void InterPluginConnection::write (const juce::MemoryBlock& payload)
{
    if (! isConnected())
        return;

    const ScopedSigPipeBlock noSigPipe;
    sendMessage (payload);
}

void InterPluginConnection::connectionMade()
{
    ready = true;

    for (const auto& payload : held)
        write (payload);

    held.clear();
    hub.greetConnections();
}

void InterPluginConnection::connectionLost()
{
    // May delete this connection.
    hub.pruneLostConnections();
}

void InterPluginConnection::messageReceived (const juce::MemoryBlock& message)
{
    hub.handleServerMessage (message);
}
