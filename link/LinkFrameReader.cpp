/*
 * Reads a frame in two steps, an 8-byte header that is checked and then exactly the declared
 * payload, and builds the same header layout for the sending side.
 */
#include "LinkFrameReader.h"

LinkFrameReader::LinkFrameReader (ReadExactly readFunction, size_t maxBytes)
    : readExactly (std::move (readFunction)), maxPayloadBytes (maxBytes)
{
}

LinkFrameReader::Result LinkFrameReader::readNext()
{
    juce::uint8 header[headerBytes];

    if (! readExactly (header, sizeof (header)))
        return {};

    const auto declaredMagic = juce::ByteOrder::littleEndianInt (header);
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (header + 4);

    if (declaredMagic != magic || length > maxPayloadBytes)
        return { Outcome::refused, {} };

    Result result { Outcome::frame, {} };

    if (length == 0)
        return result;

    result.payload.setSize (length);

    // A stream that ends inside the payload gives the default Result, so the bytes already read
    // are not handed out.
    if (! readExactly (result.payload.getData(), length))
        return {};

    return result;
}

std::array<juce::uint8, LinkFrameReader::headerBytes> LinkFrameReader::makeHeader (juce::uint32 payloadBytes) noexcept
{
    std::array<juce::uint8, headerBytes> header {};

    for (size_t i = 0; i < 4; ++i)
    {
        // Shifts make the order independent of the machine: a payload of 300 bytes gives 2c 01 00
        // 00.
        header[i] = (juce::uint8) (magic >> (8 * i));
        header[4 + i] = (juce::uint8) (payloadBytes >> (8 * i));
    }

    return header;
}
