#pragma once

#include "LinkConnection.h"

class InterPluginHub;

// The serving instance's end of one accepted socket.
class InterPluginConnection final : public LinkConnection
{
public:
    explicit InterPluginConnection (InterPluginHub& owner);
    ~InterPluginConnection() override;

    // The accept thread, once, right after construction.
    void begin (std::unique_ptr<juce::StreamingSocket> socket);

    // Message thread: its loss has been handled, so nothing of it is left to
    // deliver and it may be pruned.
    bool isLossHandled() const noexcept { return lossHandled; }

private:
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

    InterPluginHub& hub;
    bool lossHandled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginConnection)
};
