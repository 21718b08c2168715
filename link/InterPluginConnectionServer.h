#pragma once

#include "InterPluginConnection.h"

class InterPluginHub;

// The serving instance's listener and the connections it accepted. The accept
// thread appends to the list; the message thread walks, sends to and prunes it.
class InterPluginConnectionServer final : public juce::InterprocessConnectionServer
{
public:
    explicit InterPluginConnectionServer (InterPluginHub& owner);
    ~InterPluginConnectionServer() override;

    // Message thread. Nothing is sent while the processor suppresses sends.
    void broadcast (const juce::MemoryBlock& payload);

    // Message thread: for this instance's own announcement, which the flag does
    // not hold back.
    void broadcastUnsuppressed (const juce::MemoryBlock& payload);

    // Message thread.
    void removeDisconnectedConnections();

    // Message thread; for tests.
    int getNumConnections() const;

protected:
    // Called on the accept thread.
    juce::InterprocessConnection* createConnectionObject() override;

private:
    InterPluginHub& hub;
    juce::OwnedArray<InterPluginConnection> connections;
    juce::CriticalSection connectionsLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginConnectionServer)
};
