#include "InterPluginHub.h"

#include "LinkMessage.h"
#include "OrbisalAudioProcessor.h"

#include <algorithm>

namespace
{
    constexpr int noPortOverride = std::numeric_limits<int>::min();

    std::atomic<int>& portOverride()
    {
        static std::atomic<int> value { noPortOverride };
        return value;
    }

    juce::String join (std::initializer_list<juce::String> fields)
    {
        juce::StringArray text;

        for (const auto& field : fields)
            text.add (field);

        return text.joinIntoString (" ");
    }
}

InterPluginHub::ScopedPortOverride::ScopedPortOverride (int portToUse) : previous (portOverride().exchange (portToUse)) {}

InterPluginHub::ScopedPortOverride::~ScopedPortOverride()
{
    portOverride() = previous;
}

int InterPluginHub::getLinkPort() noexcept
{
    const auto value = portOverride().load();
    return value == noPortOverride ? port : value;
}

//==============================================================================
InterPluginHub::InterPluginHub (OrbisalAudioProcessor& owner)
    : processor (owner), linkPort (getLinkPort()), client (*this), server (*this)
{
    instanceId = juce::Uuid().toString();
}

InterPluginHub::~InterPluginHub()
{
    shutDown();
}

void InterPluginHub::shutDown()
{
    const std::lock_guard<std::mutex> guard (shutDownLock);

    if (shutDownDone)
        return;

    shuttingDown = true;
    gate.close();
    client.closeDeliveries();

    // Out of the list, they no longer take broadcasts, and the message thread
    // cannot prune them while this thread waits; none is accepted from now on.
    auto accepted = server.takeConnections();

    for (auto* connection : accepted)
        connection->closeDeliveries();

    server.stop();

    const auto goodbye = LinkMessage::toPayload (join ({ LinkMessage::Words::removeInstance, instanceId }));

    if (isServer)
    {
        for (auto* connection : accepted)
            connection->sendMessage (goodbye);
    }
    else
    {
        client.sendMessage (goodbye);
    }

    // A socket closed with data unread goes down with a reset, which can throw
    // away what the peer has not read yet: the goodbye among it. So each side
    // shuts its sending side and reads until the other has closed too.
    client.finishSending();

    for (auto* connection : accepted)
        connection->finishSending();

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) goodbyeTimeoutMs;
    const auto timeLeft = [deadline] { return juce::jmax (0, (int) (deadline - juce::Time::getMillisecondCounter())); };

    client.waitForPeerToClose (timeLeft());

    for (auto* connection : accepted)
        connection->waitForPeerToClose (timeLeft());

    accepted.clear();
    client.disconnect();
    shutDownDone = true;
}

bool InterPluginHub::connectOrServe()
{
    if (linkPort <= 0)
        return isServer = false;

    server.stop();
    isServer = server.beginWaitingForSocket (linkPort, address);

    if (isServer)
        awaitAnnouncements();

    if (! client.isConnected())
        client.connectToSocket (address, linkPort, connectTimeoutMs);

    return isServer;
}

void InterPluginHub::routeMessage (const juce::MemoryBlock& payload)
{
    if (isServer)
    {
        server.broadcast (payload);
    }
    else
    {
        client.sendMessage (payload);
    }
}

void InterPluginHub::sendOnClient (const juce::String& text)
{
    client.sendMessage (LinkMessage::toPayload (text));
}

juce::String InterPluginHub::getInstanceId() const { return instanceId; }
bool InterPluginHub::isServerInstance() const noexcept { return isServer; }
bool InterPluginHub::isShuttingDown() const noexcept { return shuttingDown.load(); }
juce::String InterPluginHub::getOverlayOwner() const { return processor.overlayState.ownerId.toString(); }
bool InterPluginHub::areSendsSuppressed() const noexcept { return processor.suppressSends; }
SourceProperties InterPluginHub::copyOwnSource() const { return processor.ownSource; }
int InterPluginHub::getNumServerConnections() const { return server.getNumConnections(); }
bool InterPluginHub::isClientConnected() const { return client.isConnected(); }

//==============================================================================
juce::String InterPluginHub::sourcePropertiesText (const SourceProperties& source) const
{
    using namespace LinkMessage::Words;
    return join ({ sourceProperties, instanceId, source.instanceId.toString(), source.azimuth.toString(),
                   source.elevation.toString(), source.width.toString(), trackName })
           + " " + source.trackName.toString() + " " + trackColour + " " + source.trackColour.toString();
}

void InterPluginHub::sendSourceProperties (const SourceProperties& source)
{
    if (areSendsSuppressed() || ! source.hasDirection())
        return;

    routeMessage (LinkMessage::toPayload (sourcePropertiesText (source)));
}

void InterPluginHub::sendAllSourceProperties()
{
    for (auto* record : processor.sourceList)
    {
        if (record->instanceId.toString() == instanceId)
            sendSourceProperties (processor.ownSource);
        else
            sendSourceProperties (*record);
    }
}

void InterPluginHub::sendNewConnections()
{
    if (areSendsSuppressed())
        return;

    for (auto* record : processor.sourceList)
        server.broadcast (LinkMessage::toPayload (join ({ LinkMessage::Words::newConnection,
                                                          record->instanceId.toString() })));
}

void InterPluginHub::sendRemoveInstance()
{
    routeMessage (LinkMessage::toPayload (join ({ LinkMessage::Words::removeInstance, instanceId })));
}

void InterPluginHub::sendOverlay()
{
    const auto& overlay = processor.overlayState;

    if (areSendsSuppressed() || overlay.backgroundColour.toString().isEmpty() || overlay.isTopDown.toString().isEmpty())
        return;

    routeMessage (LinkMessage::toPayload (join ({ LinkMessage::Words::overlay, instanceId, overlay.open.toString(),
                                                  overlay.screenX.toString(), overlay.screenY.toString(),
                                                  overlay.width.toString(), overlay.height.toString(),
                                                  overlay.backgroundColour.toString(),
                                                  overlay.isTopDown.toString() })));
}

void InterPluginHub::sendOverlayOwner()
{
    if (areSendsSuppressed() || ! client.isConnected())
        return;

    routeMessage (LinkMessage::toPayload (join ({ LinkMessage::Words::overlayOwner, getOverlayOwner() })));
}

void InterPluginHub::claimOverlayOwnership()
{
    if (areSendsSuppressed() || ! client.isConnected())
        return;

    releaseWhenGranted = false;
    sendOnClient (join ({ LinkMessage::Words::overlayOwner, instanceId }));
}

void InterPluginHub::releaseOverlayOwnership()
{
    // A claim still on its way would be granted to an instance that no longer
    // shows the overlay, and nobody else could show it: give it back on arrival.
    if (getOverlayOwner() != instanceId)
    {
        releaseWhenGranted = true;
        return;
    }

    routeMessage (LinkMessage::toPayload (join ({ LinkMessage::Words::overlayOwner, OverlayState::noOwner })));
}

void InterPluginHub::setOverlayOwner (const juce::String& id)
{
    processor.overlayState.ownerId = id;
}

void InterPluginHub::applyOverlayState (bool open, juce::Point<int> screenPosition, float width, float height,
                                        const juce::String& backgroundColour, bool isTopDown)
{
    processor.setOverlayOpen (open, false);
    processor.setOverlayScreenPos (screenPosition, false);
    processor.setOverlaySize ((int) width, (int) height, false);
    processor.setOverlayBackgroundColour (backgroundColour, false);
    processor.setOverlayIsTopDown (isTopDown, false);
}

//==============================================================================
void InterPluginHub::handleServerMessage (const juce::MemoryBlock& payload)
{
    using namespace LinkMessage::Words;
    const auto tokens = LinkMessage::tokenize (payload);

    if (! tokens)
        return;

    const auto& word = (*tokens)[0];
    const auto& id = (*tokens)[1];

    if (word == overlay)
    {
        if (id != instanceId && id == getOverlayOwner())
        {
            if (const auto state = LinkMessage::readOverlay (*tokens))
            {
                applyOverlayState (state->open, state->position, state->width, state->height,
                                   state->backgroundColour, state->isTopDown);
                sendOverlay();
            }
        }
    }
    else if (word == overlayOwner)
    {
        // An empty owner would be neither free nor anyone's, for good.
        if (id.isNotEmpty() && (getOverlayOwner() == OverlayState::noOwner || id == OverlayState::noOwner))
        {
            setOverlayOwner (id);
            sendOverlayOwner();
        }
    }
    else if (word == sourceProperties || word == newConnection || word == removeInstance)
    {
        if (word == removeInstance && id.isNotEmpty())
        {
            recentGoodbyes.push_back ({ id, juce::Time::getMillisecondCounter() });

            if (recentGoodbyes.size() > maxRecentGoodbyes)
                recentGoodbyes.pop_front();
        }

        if (word == newConnection)
        {
            // An id taken for gone that announces itself is there after all: a
            // newcomer must not be given its goodbye after it.
            recentGoodbyes.erase (std::remove_if (recentGoodbyes.begin(), recentGoodbyes.end(),
                                                  [&] (const RecentGoodbye& goodbye) { return goodbye.id == id; }),
                                  recentGoodbyes.end());

            if (awaitingAnnouncements && announcedSinceServing.size() < (size_t) maxListedInstances)
                announcedSinceServing.insert (id);
        }

        server.broadcast (payload);
    }
}

void InterPluginHub::handleClientMessage (const juce::MemoryBlock& payload)
{
    using namespace LinkMessage::Words;
    const auto tokens = LinkMessage::tokenize (payload);

    if (! tokens)
        return;

    const auto& word = (*tokens)[0];
    const auto& id = (*tokens)[1];

    if (word == overlay)
    {
        if (id != instanceId)
            if (const auto state = LinkMessage::readOverlay (*tokens))
                applyOverlayState (state->open, state->position, state->width, state->height,
                                   state->backgroundColour, state->isTopDown);
    }
    else if (word == overlayOwner)
    {
        if (id.isNotEmpty())
            setOverlayOwner (id);

        if (id == instanceId && releaseWhenGranted)
        {
            releaseWhenGranted = false;
            releaseOverlayOwnership();
        }
    }
    else if (word == sourceProperties)
    {
        if (id == instanceId)
            return;

        if (const auto received = LinkMessage::readSourceProperties (*tokens))
        {
            SourceProperties record;
            record.instanceId = received->instanceId;
            record.azimuth = received->azimuth;
            record.elevation = received->elevation;
            record.width = received->width;
            record.trackName = received->trackName;
            record.trackColour = received->trackColour;
            processor.storeRemoteSource (record);
        }
    }
    else if (word == newConnection)
    {
        // A nameless instance would be listed, announced and greeted for good.
        if (id.isEmpty())
            return;

        const bool newcomer = id != instanceId && ! isListed (id);

        if (newcomer && processor.sourceList.size() >= maxListedInstances)
            return;

        processor.addInstance (id);

        // The server greets a newcomer with what its own records hold, and they
        // lag the relays it passes on: instances that join in quick succession,
        // as when a host loads a project, would miss each other. So each one
        // announces itself again, through the server, to every instance it sees
        // for the first time; newcomers in quick succession share one announcement.
        if (newcomer)
            announceAgain();
    }
    else if (word == removeInstance)
    {
        processor.removeInstance (id);
    }
}

//==============================================================================
void InterPluginHub::greetConnections()
{
    sendOverlay();
    sendOverlayOwner();
    sendNewConnections();

    const auto now = juce::Time::getMillisecondCounter();

    while (! recentGoodbyes.empty() && now - recentGoodbyes.front().relayedAtMs > recentGoodbyeMs)
        recentGoodbyes.pop_front();

    for (const auto& goodbye : recentGoodbyes)
        server.broadcast (LinkMessage::toPayload (join ({ LinkMessage::Words::removeInstance, goodbye.id })));

    // Not every record it holds: each instance would take its own record back as
    // the server last heard it and move its parameters there, so whenever anyone
    // joins, a move the server has not relayed yet is undone. The others publish
    // their own records when they see the newcomer, and every client does so when
    // it (re)connects.
    sendSourceProperties (processor.ownSource);
}

void InterPluginHub::greetServer()
{
    const auto announcement = LinkMessage::toPayload (join ({ LinkMessage::Words::newConnection, instanceId }));

    client.sendMessage (announcement);

    // The serving instance broadcasts its own record directly, so through the
    // server its announcement would trail it, and an instance that does not list
    // it yet drops the record. A copy on the same path goes first; the relayed
    // one still brings it into its own list, whose connection may not even have
    // been accepted yet.
    if (isServer)
        server.broadcastUnsuppressed (announcement);

    sendSourceProperties (processor.ownSource);
}

void InterPluginHub::announceAgain()
{
    // Newcomers seen meanwhile share the next announcement, which still comes,
    // so none of them misses this instance.
    if (reannouncementPending)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    const auto sinceLast = (int) (now - lastReannouncementMs);

    if (! hasReannounced || sinceLast >= minReannouncementIntervalMs)
    {
        hasReannounced = true;
        lastReannouncementMs = now;
        greetServer();
        return;
    }

    reannouncementPending = true;
    gate.postAfter (minReannouncementIntervalMs - sinceLast, [this] {
        reannouncementPending = false;
        lastReannouncementMs = juce::Time::getMillisecondCounter();
        greetServer();
    });
}

void InterPluginHub::awaitAnnouncements()
{
    announcedSinceServing.clear();
    awaitingAnnouncements = true;

    gate.postAfter (announcementGraceMs, [this, count = ++servingCount] {
        if (count == servingCount && isServer)
            dropUnannounced();
    });
}

void InterPluginHub::dropUnannounced()
{
    awaitingAnnouncements = false;
    juce::StringArray gone;

    for (auto* record : processor.sourceList)
    {
        const auto id = record->instanceId.toString();

        if (id != instanceId && announcedSinceServing.count (id) == 0)
            gone.add (id);
    }

    announcedSinceServing.clear();

    // Relayed as the goodbyes they would have been.
    for (const auto& id : gone)
        handleServerMessage (LinkMessage::toPayload (join ({ LinkMessage::Words::removeInstance, id })));
}

bool InterPluginHub::isListed (const juce::String& id) const
{
    for (auto* record : processor.sourceList)
        if (record->instanceId.toString() == id)
            return true;

    return false;
}

void InterPluginHub::pruneLostConnections()
{
    if (isServer)
        server.removeDisconnectedConnections();
}

void InterPluginHub::failOver()
{
    if (shuttingDown.load())
        return;

    // Still serving, it lost only its own client (dropped when it fell behind):
    // it joins itself again.
    if (isServer)
    {
        client.connectToSocket (address, linkPort, connectTimeoutMs);
        return;
    }

    connectOrServe();
}
