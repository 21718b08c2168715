#pragma once

#include "InterPluginConnection.h"

#include <atomic>
#include <mutex>
#include <thread>

class InterPluginHub;

// The serving instance's listener and the connections it accepted. The accept
// thread appends to the list; the message thread walks, sends to and prunes it.
// No lock is held while anything is written: sends only queue.
class InterPluginConnectionServer final
{
public:
    // Well above any real project; a connection beyond it is closed as soon as
    // it is accepted.
    static constexpr int maxConnections = 256;

    explicit InterPluginConnectionServer (InterPluginHub& owner);
    ~InterPluginConnectionServer();

    // Message thread. Listens on the port and accepts on a thread of its own;
    // false when the port is taken. Listening already under way stops first.
    bool beginWaitingForSocket (int port, const juce::String& bindAddress);

    // Any thread: stops listening. The accepted connections stay.
    void stop();

    // Message thread. Nothing is sent while the processor suppresses sends.
    void broadcast (const juce::MemoryBlock& payload);

    // Any thread: for this instance's own announcement and its goodbye, which the
    // flag does not hold back.
    void broadcastUnsuppressed (const juce::MemoryBlock& payload);

    // Message thread: deletes the connections whose loss has been handled.
    void removeDisconnectedConnections();

    // Any thread; for tests.
    int getNumConnections() const;

    // Any thread: nothing more is accepted, and every connection is handed over
    // for the caller to end. What the caller then waits for holds no lock here.
    juce::OwnedArray<InterPluginConnection> takeConnections();

private:
    void acceptUntilStopped (juce::StreamingSocket& listening);

    // After a failed accept (out of descriptors, say), so as not to spin.
    static constexpr int acceptRetryMs = 20;

    InterPluginHub& hub;

    std::mutex listenerLock;
    std::unique_ptr<juce::StreamingSocket> listener;
    std::thread acceptThread;
    std::atomic<bool> stopping { false };

    mutable juce::CriticalSection connectionsLock;
    juce::OwnedArray<InterPluginConnection> connections;
    bool acceptingClosed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginConnectionServer)
};
