#pragma once

#include "InterPluginClientConnection.h"
#include "InterPluginConnectionServer.h"
#include "MessageThreadGate.h"
#include "SourceProperties.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <set>

class OrbisalAudioProcessor;

// This instance's end of the local link: its id, the server it may run, its
// one client connection, the messages it sends and the handling of those it
// receives. Every operation runs on the message thread unless it says otherwise.
class InterPluginHub final
{
public:
    static constexpr const char* address = "127.0.0.1";
    static constexpr int port = 2037;
    static constexpr int connectTimeoutMs = 500;

    // How long a departing instance waits for the server to close after its
    // goodbye; normally the close comes well within a millisecond.
    static constexpr int goodbyeTimeoutMs = 200;

    // Well above any real project; a "NewConnection" beyond it is ignored.
    static constexpr int maxListedInstances = 1024;

    // An instance announces itself again at most this often, however many
    // newcomers it sees, so that a flood of fresh ids costs bounded work.
    static constexpr int minReannouncementIntervalMs = 100;

    // When an instance begins to serve, every instance still there joins it and
    // announces itself within about a connection's time. One it lists that has not
    // announced itself this long after is taken for gone, and its goodbye is given
    // out: it left while the old server was going, and its goodbye went with it.
    static constexpr int announcementGraceMs = 2000;

    explicit InterPluginHub (OrbisalAudioProcessor& owner);

    // Shuts down first; may run on any thread.
    ~InterPluginHub();

    // Any thread; idempotent, and a second caller returns once the first is done.
    // Nothing more is delivered into the processor from the moment it starts. The
    // goodbye ("RemoveInstance") goes out, then the sending side is shut and the
    // peers' close awaited for at most goodbyeTimeoutMs, so that the goodbye is
    // read before the socket goes; then the link is closed and nothing is served.
    // Never waits for the message thread, except for a delivery already running.
    void shutDown();

    // The owner calls it on the message thread once it is built; nothing before
    // that waits for a connection.
    bool connectOrServe();
    void routeMessage (const juce::MemoryBlock& payload);

    juce::String getInstanceId() const;
    bool isServerInstance() const noexcept;
    // May be called on any thread.
    bool isShuttingDown() const noexcept;
    juce::String getOverlayOwner() const;
    bool areSendsSuppressed() const noexcept;
    SourceProperties copyOwnSource() const;

    void sendSourceProperties (const SourceProperties& source);
    void sendAllSourceProperties();
    void sendNewConnections();
    void sendRemoveInstance();
    void sendOverlay();
    void sendOverlayOwner();
    void claimOverlayOwnership();
    void releaseOverlayOwnership();

    void setOverlayOwner (const juce::String& id);
    void applyOverlayState (bool open, juce::Point<int> screenPosition, float width, float height,
                            const juce::String& backgroundColour, bool isTopDown);

    // What the connections hand over. Reachable without a socket.
    void handleServerMessage (const juce::MemoryBlock& payload);
    void handleClientMessage (const juce::MemoryBlock& payload);
    void greetConnections();
    void greetServer();
    void pruneLostConnections();
    void failOver();

    // For tests: the accepted connections, whether the client is connected.
    int getNumServerConnections() const;
    bool isClientConnected() const;

    // For tests: the port that every hub built while one of these lives uses, so
    // that test processes link only among themselves. Zero or less keeps the hubs
    // unlinked: they neither listen nor connect. The plug-in never sets one.
    class ScopedPortOverride final
    {
    public:
        explicit ScopedPortOverride (int portToUse);
        ~ScopedPortOverride();

    private:
        int previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedPortOverride)
    };

    static int getLinkPort() noexcept;

private:
    void sendOnClient (const juce::String& text);
    bool isListed (const juce::String& id) const;
    juce::String sourcePropertiesText (const SourceProperties& source) const;
    void announceAgain();
    void awaitAnnouncements();
    void dropUnannounced();

    OrbisalAudioProcessor& processor;
    // The port in force when the hub was built, which it joins later.
    const int linkPort;
    juce::String instanceId;
    std::atomic<bool> isServer { false };
    InterPluginClientConnection client;
    InterPluginConnectionServer server;
    std::atomic<bool> shuttingDown { false };
    std::mutex shutDownLock;
    bool shutDownDone = false;
    // The overlay was given up while this instance's claim may still be on its way.
    bool releaseWhenGranted = false;

    // The hub's own work for later on the message thread.
    MessageThreadGate gate;
    juce::uint32 lastReannouncementMs = 0;
    bool hasReannounced = false, reannouncementPending = false;

    // The goodbyes this server relayed lately, given again to whoever joins: one
    // that arrives while the others are still joining a new server, after the old
    // one went, would reach none of them otherwise.
    struct RecentGoodbye
    {
        juce::String id;
        juce::uint32 relayedAtMs = 0;
    };

    static constexpr size_t maxRecentGoodbyes = 64;
    static constexpr juce::uint32 recentGoodbyeMs = 10000;
    std::deque<RecentGoodbye> recentGoodbyes;

    // The ids announced to this server since it began to serve, while it waits
    // for them; a count tells a wait from an earlier one.
    std::set<juce::String> announcedSinceServing;
    bool awaitingAnnouncements = false;
    int servingCount = 0;

    static_assert (std::atomic<bool>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginHub)
};
