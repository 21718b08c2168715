#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

// Reads the link's frames from a byte stream: a 4-byte magic number and a 4-byte
// payload length, both little-endian, then the payload. The header is checked
// before anything is reserved for the payload, so no peer can make this side
// allocate more than the cap, whatever length it declares.
class LinkFrameReader final
{
public:
    static constexpr juce::uint32 magic = 0xf2b49e2c;
    static constexpr size_t headerBytes = 8;

    // Fills the whole buffer, or returns false once the stream has ended or failed.
    using ReadExactly = std::function<bool (void* destination, size_t bytes)>;

    enum class Outcome
    {
        frame,   // a whole frame, its payload possibly empty
        ended,   // the stream ended or failed, between frames or within one
        refused  // a wrong magic number or a length above the cap
    };

    struct Result
    {
        Outcome outcome = Outcome::ended;
        juce::MemoryBlock payload;
    };

    LinkFrameReader (ReadExactly readFunction, size_t maxPayloadBytes);

    // Reads one frame. After anything but a frame the stream is of no further use.
    Result readNext();

    // The header that goes before a payload of this size.
    static std::array<juce::uint8, headerBytes> makeHeader (juce::uint32 payloadBytes) noexcept;

private:
    ReadExactly readExactly;
    const size_t maxPayloadBytes;

    JUCE_DECLARE_NON_COPYABLE (LinkFrameReader)
};
