/*
 * Feeds LinkFrameReader with byte streams built in memory and checks both what it returns and how
 * much it asks for. header() and frame() build the bytes, and Stream hands them out while it
 * records the largest request. The table test calls readNext as often as a case has expected
 * results and compares the outcomes and payloads in order. The last test checks the opposite
 * direction, the header that the class makes itself.
 */
#include "LinkFrameReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The framing read from byte streams held in memory: the wire's own bytes, and
// headers that must be refused before anything is allocated for them.
namespace
{
    using Bytes = std::vector<juce::uint8>;
    using Outcome = LinkFrameReader::Outcome;

    constexpr size_t cap = 64 * 1024;

    // A frame as the framework writes it: magic 0xf2b49e2c and the length, little-endian.
    Bytes header (juce::uint32 length, juce::uint32 magic = 0xf2b49e2c)
    {
        Bytes bytes;

        // The magic goes first and each word starts with its lowest byte, so 0xf2b49e2c becomes 2c
        // 9e b4 f2.
        for (auto word : { magic, length })
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back ((juce::uint8) (word >> shift));

        return bytes;
    }

    Bytes frame (const std::string& payload)
    {
        auto bytes = header ((juce::uint32) payload.size());
        bytes.insert (bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // The stream, and the largest read the reader asked of it.
    struct Stream
    {
        explicit Stream (Bytes content) : bytes (std::move (content)) {}

        bool readExactly (void* destination, size_t size)
        {
            // Noted before the check for the end, so a request that cannot be met counts too.
            largestRead = std::max (largestRead, size);

            // position does not pass the end, so the subtraction cannot wrap, as position + size
            // could for a huge size.
            if (bytes.size() - position < size)
            {
                // A short read uses up what is left, as on a connection that ends in the middle of
                // a frame.
                position = bytes.size();
                return false;
            }

            std::copy_n (bytes.data() + position, size, static_cast<juce::uint8*> (destination));
            position += size;
            return true;
        }

        Bytes bytes;
        size_t position = 0, largestRead = 0;
    };

    struct Read
    {
        Outcome outcome;
        std::string payload;

        bool operator== (const Read& other) const { return outcome == other.outcome && payload == other.payload; }
    };

    // Lets a failed comparison print the results. The payload is cut to 20 characters because one
    // case has 65536 of them.
    std::ostream& operator<< (std::ostream& out, const Read& read)
    {
        return out << (read.outcome == Outcome::frame ? "frame" : read.outcome == Outcome::ended ? "ended" : "refused")
                   << " '" << read.payload.substr (0, 20) << "' (" << read.payload.size() << " bytes)";
    }
}

TEST (LinkFrameReader, ReadsTheFramesOfTheWireAndRefusesBadHeadersUnallocated)
{
    const std::string atTheCap (cap, 'x');

    struct Case
    {
        const char* name;
        Bytes stream;
        std::vector<Read> expected;
        // The largest read allowed: a refused header gets nothing reserved for its length.
        size_t largestRead;
    };

    // A largest read of 8 is the header alone: "ab" and "cde" are shorter, and a refused header
    // must not lead to a read for its payload. The payload cut short allows 10, as the reader asks
    // for the declared 10 bytes while 9 are left. A stream that ends inside a header or payload
    // counts as ended, not as refused.
    const Case cases[] = {
        { "two frames, then the end", frame ("ab") + frame ("cde"),
          { { Outcome::frame, "ab" }, { Outcome::frame, "cde" }, { Outcome::ended, "" } }, 8 },
        { "an empty payload", header (0) + frame ("z"),
          { { Outcome::frame, "" }, { Outcome::frame, "z" }, { Outcome::ended, "" } }, 8 },
        { "a payload at the cap", frame (atTheCap), { { Outcome::frame, atTheCap }, { Outcome::ended, "" } }, cap },
        { "one byte above the cap", header (cap + 1) + Bytes (cap + 1, 'x'), { { Outcome::refused, "" } }, 8 },
        { "0x7fffffff declared", header (0x7fffffff) + Bytes (100, 'x'), { { Outcome::refused, "" } }, 8 },
        { "0xffffffff declared", header (0xffffffff), { { Outcome::refused, "" } }, 8 },
        { "a wrong magic", header (2, 0xdeadbeef) + Bytes (2, 'x'), { { Outcome::refused, "" } }, 8 },
        { "the magic big-endian", header (2, 0x2c9eb4f2) + Bytes (2, 'x'), { { Outcome::refused, "" } }, 8 },
        { "a header cut short", Bytes { 0x2c, 0x9e, 0xb4 }, { { Outcome::ended, "" } }, 8 },
        { "a payload cut short", header (10) + Bytes (9, 'x'), { { Outcome::ended, "" } }, 10 },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own copy. The reader's callback refers to this stream, so it is
        // declared first and outlives the reader.
        Stream stream (c.stream);
        LinkFrameReader reader ([&stream] (void* d, size_t n) { return stream.readExactly (d, n); }, cap);

        std::vector<Read> reads;

        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            auto result = reader.readNext();
            reads.push_back ({ result.outcome, result.payload.toString().toStdString() });
        }

        EXPECT_EQ (reads, c.expected) << c.name;
        // An upper bound, so a reader that takes the header in smaller pieces would pass as well.
        EXPECT_LE (stream.largestRead, c.largestRead) << c.name;
    }
}

TEST (LinkFrameReader, TheHeaderItMakesIsTheFrameworksBytes)
{
    // The bytes of the length differ from each other, so a wrong order would show: 0x00012345 is
    // 45 23 01 00.
    const auto made = LinkFrameReader::makeHeader (0x00012345);
    const Bytes expected { 0x2c, 0x9e, 0xb4, 0xf2, 0x45, 0x23, 0x01, 0x00 };
    EXPECT_EQ (Bytes (made.begin(), made.end()), expected);
}
