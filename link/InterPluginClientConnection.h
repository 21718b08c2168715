#pragma once

#include <juce_events/juce_events.h>

class InterPluginHub;

// An instance's one connection to the serving instance.
class InterPluginClientConnection final : public juce::InterprocessConnection
{
public:
    explicit InterPluginClientConnection (InterPluginHub& owner);
    ~InterPluginClientConnection() override;

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

private:
    InterPluginHub& hub;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginClientConnection)
};
