#pragma once

#include "LinkConnection.h"

class InterPluginHub;

// An instance's one connection to the serving instance.
class InterPluginClientConnection final : public LinkConnection
{
public:
    explicit InterPluginClientConnection (InterPluginHub& owner);
    ~InterPluginClientConnection() override;

    // Message thread. Waits for the connection at most the given time; a
    // connection that was made before ends first.
    bool connectToSocket (const juce::String& hostName, int port, int timeoutMs);

private:
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

    InterPluginHub& hub;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginClientConnection)
};
