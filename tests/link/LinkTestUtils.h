#pragma once

#include "InterPluginHub.h"
#include "LinkMessage.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace juce
{
    // The framework's own step of its dispatch loop (JUCE 7, Linux and Windows).
    // runDispatchLoopUntil would need JUCE_MODAL_LOOPS_PERMITTED=1 on the plug-in's
    // own build; this needs nothing.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace linktest
{
    constexpr int defaultWaitMs = 3000;
    constexpr juce::uint32 frameMagic = 0xf2b49e2c;

    // A loopback port nobody listens on right now.
    inline int freeLoopbackPort()
    {
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        return probe.getBoundPort();
    }

    // Runs the message loop on this thread, the message thread, until the
    // condition holds or the time is up; returns the condition.
    inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = defaultWaitMs)
    {
        const auto end = juce::Time::currentTimeMillis() + timeoutMs;

        while (! condition())
        {
            if (juce::Time::currentTimeMillis() >= end)
                return false;

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    // Runs the message loop for a while: for checks that something does not happen.
    inline void pumpFor (int milliseconds)
    {
        pumpUntil ([] { return false; }, milliseconds);
    }

    // One end of a raw TCP link, speaking the frames by hand.
    struct RawPeer
    {
        explicit RawPeer (std::unique_ptr<juce::StreamingSocket> connected) : socket (std::move (connected)) {}

        bool readExactly (void* buffer, int size, int timeoutMs)
        {
            int done = 0;
            const auto end = juce::Time::currentTimeMillis() + timeoutMs;

            while (done < size)
            {
                const auto left = (int) (end - juce::Time::currentTimeMillis());

                if (left <= 0 || socket->waitUntilReady (true, left) != 1)
                    return false;

                const int got = socket->read (static_cast<char*> (buffer) + done, size - done, false);

                if (got <= 0)
                    return false;

                done += got;
            }

            return true;
        }

        // The payload of the next frame, or nothing within the time.
        std::optional<juce::String> readFrame (int timeoutMs = defaultWaitMs)
        {
            juce::uint32 header[2] {};

            if (! readExactly (header, sizeof (header), timeoutMs))
                return {};

            if (juce::ByteOrder::swapIfBigEndian (header[0]) != frameMagic)
                return {};

            juce::MemoryBlock payload (juce::ByteOrder::swapIfBigEndian (header[1]));

            if (payload.getSize() > 0 && ! readExactly (payload.getData(), (int) payload.getSize(), timeoutMs))
                return {};

            return payload.toString();
        }

        // Every frame that arrives until the line stays quiet for quietMs.
        juce::StringArray readFramesUntilQuiet (int quietMs = 200)
        {
            juce::StringArray frames;

            while (auto frame = readFrame (quietMs))
                frames.add (*frame);

            return frames;
        }

        bool writeBytes (const void* data, int size) { return socket->write (data, size) == size; }

        enum class End
        {
            none,     // still open
            orderly,  // the peer shut its sending side or closed
            reset     // the peer's socket went down with a reset
        };

        // Reads and drops what has arrived, without waiting; how the line ended, if it has.
        End readAvailable()
        {
            char scratch[16384];

            for (;;)
            {
                const auto got = ::recv (socket->getRawSocketHandle(), scratch, sizeof (scratch), MSG_DONTWAIT);

                if (got > 0)
                    continue;

                if (got == 0)
                    return End::orderly;

                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    return End::none;

                return End::reset;
            }
        }

        // Reads and drops what arrives until the line ends or the time is up.
        End readUntilEnd (int timeoutMs = defaultWaitMs)
        {
            const auto end = juce::Time::currentTimeMillis() + timeoutMs;

            for (;;)
            {
                if (const auto ended = readAvailable(); ended != End::none)
                    return ended;

                const auto left = (int) (end - juce::Time::currentTimeMillis());
                pollfd descriptor { socket->getRawSocketHandle(), POLLIN, 0 };

                if (left <= 0 || ::poll (&descriptor, 1, left) < 0)
                    return End::none;
            }
        }

        bool writeFrame (const juce::String& text)
        {
            const juce::uint32 header[2] = { juce::ByteOrder::swapIfBigEndian (frameMagic),
                                             juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.getNumBytesAsUTF8()) };
            juce::MemoryBlock frame (header, sizeof (header));
            frame.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
            return writeBytes (frame.getData(), (int) frame.getSize());
        }

        std::unique_ptr<juce::StreamingSocket> socket;
    };

    // Holds a test port that hubs built meanwhile use, with a raw listener on
    // it: a hub then fails to serve and joins this stand-in server instead, so a
    // test sees every byte the hub sends.
    struct StandInServer
    {
        StandInServer() : port (freeLoopbackPort()), portOverride (port)
        {
            listener.createListener (port, InterPluginHub::address);
        }

        // The next hub that connected, or nothing within the time.
        std::unique_ptr<RawPeer> accept (int timeoutMs = defaultWaitMs)
        {
            if (listener.waitUntilReady (true, timeoutMs) != 1)
                return {};

            if (auto* socket = listener.waitForNextConnection())
                return std::make_unique<RawPeer> (std::unique_ptr<juce::StreamingSocket> (socket));

            return {};
        }

        const int port;
        InterPluginHub::ScopedPortOverride portOverride;
        juce::StreamingSocket listener;
    };

    // This process's resident memory, as the kernel counts it.
    inline size_t residentBytes()
    {
        size_t pages = 0, resident = 0;

        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%zu %zu", &pages, &resident) != 2)
                resident = 0;

            std::fclose (statm);
        }

        return resident * (size_t) ::sysconf (_SC_PAGESIZE);
    }

    // A raw client of whatever serves on the port.
    inline std::unique_ptr<RawPeer> connectRaw (int port)
    {
        auto socket = std::make_unique<juce::StreamingSocket>();

        if (! socket->connect (InterPluginHub::address, port, 1000))
            return {};

        return std::make_unique<RawPeer> (std::move (socket));
    }
}
