#pragma once

#include "Waiting.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A client of the machine's one link that speaks the framing by hand, and the
// payloads it reads and writes.
namespace linkpeer
{
    inline constexpr int linkPort = 2037;
    inline constexpr std::uint32_t frameMagic = 0xf2b49e2c;

    // The frame's header (magic, then length, little-endian) and payload.
    std::string frameBytes (const std::string& payload, std::uint32_t magic = frameMagic);

    struct Frame
    {
        std::string header, payload;
        waiting::Clock::time_point arrival;

        bool startsWith (const std::string& text) const { return payload.rfind (text, 0) == 0; }
        std::string bytes() const { return header + payload; }
    };

    class RawPeer final
    {
    public:
        // A receive buffer of that many bytes, asked for before connecting, makes
        // a peer that stops reading stall its sender sooner; zero keeps the default.
        explicit RawPeer (int receiveBufferBytes = 0);
        ~RawPeer();

        RawPeer (const RawPeer&) = delete;
        RawPeer& operator= (const RawPeer&) = delete;

        bool isConnected() const noexcept { return fd >= 0; }

        bool writeBytes (const std::string& bytes);
        bool writeFrame (const std::string& payload) { return writeBytes (frameBytes (payload)); }
        bool writeFrames (const std::vector<std::string>& payloads);

        // Nothing when none came in time, the line closed or the header was not a frame's.
        std::optional<Frame> readFrame (int timeoutMs = waiting::defaultTimeoutMs);

        // Every frame that arrives until the line stays quiet for quietMs, or
        // until totalMs have passed.
        std::vector<Frame> readUntilQuiet (int quietMs = 400, int totalMs = 30000);

        // Frames up to and including the first whose payload starts with the
        // text; nothing when none comes in time.
        std::optional<std::vector<Frame>> readUntil (const std::string& start,
                                                     int timeoutMs = waiting::defaultTimeoutMs);

        // True when the other end closed within the time; what came before is dropped.
        bool waitForClose (int timeoutMs = waiting::defaultTimeoutMs);

        // True once the other end has closed or reset the line.
        bool hasEnded() const noexcept { return ended; }

        // Sends what is written so far and then the end of the stream.
        void shutdownWriting();

        void closeNow();

        // A reset instead of an orderly close: the next write to it fails at once.
        void resetNow();

    private:
        bool readExactly (std::string& into, size_t size, waiting::Clock::time_point end);

        int fd = -1;
        bool ended = false;
    };

    // Connects as soon as something serves; nothing when nothing did in time.
    std::unique_ptr<RawPeer> connectPeer (int timeoutMs = waiting::defaultTimeoutMs, int receiveBufferBytes = 0);

    // A "SourceProperties" payload split into its fields.
    struct Source
    {
        std::string sender, id;
        double azimuth = 0, elevation = 0, width = 0;
        std::string trackName, trackColour;
    };

    std::optional<Source> readSource (const std::string& payload);
    std::string sourcePayload (const Source& source);

    // The id after the word of a "NewConnection", "RemoveInstance", "Overlay"
    // or "OverlayOwner"; empty for a frame of another word.
    std::string idAfter (const Frame& frame, const std::string& word);

    // A fresh id in the form instances use: 32 hexadecimal digits.
    std::string freshId();
} // namespace linkpeer
