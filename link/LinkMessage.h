#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The text of the link's messages: building them, and reading a received
// payload without ever reading past its tokens. Needs no socket, so every rule
// here can be driven straight from a test or a fuzzer.
namespace LinkMessage
{
    namespace Words
    {
        inline constexpr const char* newConnection = "NewConnection";
        inline constexpr const char* sourceProperties = "SourceProperties";
        inline constexpr const char* removeInstance = "RemoveInstance";
        inline constexpr const char* overlayOwner = "OverlayOwner";
        inline constexpr const char* overlay = "Overlay";

        inline constexpr const char* trackName = "TrackName";
        inline constexpr const char* trackColour = "TrackColour";
    }

    // No message a sender writes comes near this; a longer payload is dropped unread.
    inline constexpr size_t maxPayloadBytes = 64 * 1024;

    juce::MemoryBlock toPayload (const juce::String& text);

    // The payload split at every blank, tab, line feed and carriage return, or
    // nothing for a payload that no sender writes: longer than maxPayloadBytes,
    // holding a zero byte (the framework fills a frame cut short with zeros and
    // still delivers it) or not valid UTF-8.
    std::optional<juce::StringArray> tokenize (const juce::MemoryBlock& payload);

    // The leading sign and digits, as atoi reads them; nothing when they lie
    // outside the range of int.
    std::optional<int> readInt (const juce::String& token);

    // The number the token starts with, rounded to single precision; nothing when
    // it is not finite or beyond the range of float.
    std::optional<double> readDecimal (const juce::String& token);

    // A flag sent as a decimal: true unless it reads as zero (NaN counts as true).
    bool readDecimalFlag (const juce::String& token);

    struct Overlay
    {
        juce::String senderId;
        bool open = false;
        juce::Point<int> position;
        float width = 0.0f, height = 0.0f;
        juce::String backgroundColour;
        bool isTopDown = false;
    };

    // Nothing when a position does not read as an int, or a size is not finite
    // or lies outside the range of int.
    std::optional<Overlay> readOverlay (const juce::StringArray& tokens);

    struct Source
    {
        juce::String senderId, instanceId;
        double azimuth = 0.0, elevation = 0.0, width = 0.0;
        juce::String trackName, trackColour;
    };

    // Nothing unless "TrackName" follows the five fixed fields and "TrackColour"
    // follows it, and the three angles are finite numbers within float range.
    std::optional<Source> readSourceProperties (const juce::StringArray& tokens);
}
