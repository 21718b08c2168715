#pragma once

#include <juce_events/juce_events.h>

class InterPluginHub;

// The serving instance's end of one accepted socket.
class InterPluginConnection final : public juce::InterprocessConnection
{
public:
    explicit InterPluginConnection (InterPluginHub& owner);
    ~InterPluginConnection() override;

    // Message thread. Until its connectionMade has run, the accept thread may
    // still be handing the socket over, so it is neither touched nor pruned:
    // what is sent meanwhile waits, and goes out first when it is made.
    bool isReady() const noexcept { return ready; }
    void send (const juce::MemoryBlock& payload);

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

private:
    void write (const juce::MemoryBlock& payload);

    static constexpr int maxHeldPayloads = 1024;

    InterPluginHub& hub;
    bool ready = false;
    juce::Array<juce::MemoryBlock> held;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginConnection)
};
