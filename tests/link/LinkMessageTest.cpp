/*
 * Checks how link payloads are read, by running tables of texts through the parser and comparing
 * the results. A text becomes payload bytes in toPayload, tokenize splits those into tokens, and
 * the message readers pick fields out of the tokens by position or by marker. Unusable bytes,
 * out-of-range numbers and missing markers come back as an empty optional, so a result has to be
 * tested before it is dereferenced.
 */
#include "LinkMessage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Dereferences the optional without a check, so it suits texts that tokenize accepts; payloads
    // expected to fail go to tokenize directly.
    juce::StringArray tokens (const char* text)
    {
        return *LinkMessage::tokenize (LinkMessage::toPayload (juce::String::fromUTF8 (text)));
    }
}

TEST (LinkMessageTokens, SplitAtEveryBreakCharacterKeepingEmptyTokens)
{
    // Two breaks in a row enclose an empty token, and a leading or trailing break adds one at that
    // end. The empty text is the exception: it gives no tokens, not one empty token.
    const struct
    {
        const char* text;
        std::vector<const char*> expected;
    } cases[] = {
        { "", {} },
        { "OverlayOwner none", { "OverlayOwner", "none" } },
        { "a  b", { "a", "", "b" } },
        { " a\tb\nc\rd ", { "", "a", "b", "c", "d", "" } },
    };

    for (const auto& c : cases)
    {
        const auto split = tokens (c.text);
        // Asserted, because the loop below indexes the expected list by the size of the split.
        ASSERT_EQ (split.size(), (int) c.expected.size()) << c.text;

        for (int index = 0; index < split.size(); ++index)
            EXPECT_EQ (split[index], c.expected[(size_t) index]) << c.text << " token " << index;

        // Reading past the end is legal and yields an empty string, which is what lets a message
        // with missing trailing fields still be read.
        EXPECT_EQ (split[split.size()], juce::String()) << "past the end reads empty";
    }
}

TEST (LinkMessageTokens, PayloadsNoSenderWritesAreRefusedUnread)
{
    // The length is spelled out because a string built from the bare literal would stop at the
    // first zero byte.
    const std::string zeroFilled ("SourceProperties abc\0\0\0", 23);
    // The first byte announces a three-byte character, but the text ends after two.
    const std::string truncatedUtf8 = "Overlay \xe2\x82";
    // Neither of these two bytes can occur anywhere in UTF-8.
    const std::string invalidUtf8 = "Overlay \xff\xfe";

    const std::vector<juce::MemoryBlock> refused = {
        juce::MemoryBlock (zeroFilled.data(), zeroFilled.size()),
        juce::MemoryBlock (truncatedUtf8.data(), truncatedUtf8.size()),
        juce::MemoryBlock (invalidUtf8.data(), invalidUtf8.size()),
        juce::MemoryBlock (LinkMessage::maxPayloadBytes + 1, true),
    };

    for (size_t index = 0; index < refused.size(); ++index)
        EXPECT_FALSE (LinkMessage::tokenize (refused[index]).has_value()) << index;

    // Exactly the maximum size is still accepted, and without a break character it stays one
    // token.
    juce::MemoryBlock longest (LinkMessage::maxPayloadBytes);
    longest.fillWith ('x');
    ASSERT_TRUE (LinkMessage::tokenize (longest).has_value());
    EXPECT_EQ (LinkMessage::tokenize (longest)->size(), 1);

    // Characters beyond ASCII survive the way to bytes and back; the expected text goes through
    // CharPointer_UTF8 because a plain literal is taken as ASCII.
    EXPECT_EQ (tokens ("Name \xc3\xa9t\xc3\xa9")[1], juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")));
}

TEST (LinkMessageNumbers, IntegersReadLikeAtoiWithinIntRange)
{
    // Reading stops at the first character that doesn't fit, so "12px" gives 12 and "3.9" gives 3,
    // and no leading digits give 0. A number outside int yields nothing instead of wrapping:
    // 2147483647 passes, 2147483648 does not.
    const struct
    {
        const char* text;
        std::optional<int> expected;
    } cases[] = {
        { "", 0 }, { "abc", 0 }, { "42", 42 }, { "-17", -17 }, { "+5", 5 }, { "12px", 12 }, { "3.9", 3 },
        { "2147483647", 2147483647 }, { "-2147483648", std::numeric_limits<int>::min() },
        { "2147483648", std::nullopt }, { "-2147483649", std::nullopt }, { "99999999999999999999999", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LinkMessage::readInt (c.text), c.expected) << c.text;
}

TEST (LinkMessageNumbers, DecimalsRoundToSinglePrecisionAndRefuseWhatIsNotFinite)
{
    // Values pass through float, so "0.1" comes back as the double nearest to 0.1f, not 0.1.
    // Finite is judged there too: 1e39 fits a double but exceeds the float maximum of about
    // 3.4e38. Leading zeros don't make an exponent too long: the last case is 5e-123, which rounds
    // to 0.
    const struct
    {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        { "", 0.0 }, { "x", 0.0 }, { "30.0", 30.0 }, { "-12.5", -12.5 }, { "1e2", 100.0 },
        { "0.1", (double) 0.1f }, { "nan", std::nullopt }, { "inf", std::nullopt }, { "-inf", std::nullopt },
        { "1e39", std::nullopt }, { "1e300", std::nullopt },
        // Exponents too long for the framework's int sum are refused before it reads them.
        { "1e99999999999", std::nullopt }, { "2E-99999999999", std::nullopt }, { "5e-0000000000000123", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LinkMessage::readDecimal (c.text), c.expected) << c.text;

    // A flag needs just zero or not zero, so texts that readDecimal refuses, such as "nan" or
    // "1e300", count as true here.
    for (const auto* trueFlag : { "1", "0.5", "-2", "nan", "inf", "1e300", "1e99999999999" })
        EXPECT_TRUE (LinkMessage::readDecimalFlag (trueFlag)) << trueFlag;

    // 1e-50 is not zero as written but rounds to zero in single precision.
    for (const auto* falseFlag : { "0", "", "x", "0.0", "1e-50" })
        EXPECT_FALSE (LinkMessage::readDecimalFlag (falseFlag)) << falseFlag;
}

TEST (LinkMessageSourceProperties, TrackNamesAndMarkerOrder)
{
    // The name is the tokens between the two markers, joined again with single blanks. Two blanks
    // after TrackName therefore mean an empty first token, which restores a leading blank, and a
    // tab comes back as a blank. The first colour marker ends the name, whatever its case.
    const struct
    {
        const char* what;
        const char* text;
        bool accepted;
        const char* name;
        const char* colour;
    } cases[] = {
        { "plain", "SourceProperties s r 10.5 -20.0 30.0 TrackName Lead Vocal TrackColour ff00ff00", true,
          "Lead Vocal", "ff00ff00" },
        { "empty name", "SourceProperties s r 0.0 0.0 0.0 TrackName  TrackColour 0", true, "", "0" },
        { "blanks kept", "SourceProperties s r 0.0 0.0 0.0 TrackName  two  blanks  TrackColour 0", true,
          " two  blanks ", "0" },
        { "tab becomes blank", "SourceProperties s r 0.0 0.0 0.0 TrackName a\tb TrackColour 0", true, "a b", "0" },
        { "markers ignore case", "SourceProperties s r 0.0 0.0 0.0 trackname x TRACKCOLOUR 1", true, "x", "1" },
        { "name cut at colour word", "SourceProperties s r 0.0 0.0 0.0 TrackName My Trackcolour Song TrackColour ff",
          true, "My", "Song" },
        { "missing colour reads empty", "SourceProperties s r 0.0 0.0 0.0 TrackName x TrackColour", true, "x", "" },
        { "no markers", "SourceProperties s r 0.0 0.0 0.0", false, "", "" },
        { "no colour marker", "SourceProperties s r 0.0 0.0 0.0 TrackName x", false, "", "" },
        { "no name marker", "SourceProperties s r 0.0 0.0 0.0 TrackColour 1", false, "", "" },
        { "colour before name", "SourceProperties s r 0.0 0.0 0.0 TrackColour 1 TrackName x", false, "", "" },
        { "marker among the angles", "SourceProperties s r 0.0 TrackName x TrackColour 1", false, "", "" },
        { "angle not finite", "SourceProperties s r nan 0.0 0.0 TrackName x TrackColour 1", false, "", "" },
        { "angle beyond float", "SourceProperties s r 0.0 1e300 0.0 TrackName x TrackColour 1", false, "", "" },
    };

    for (const auto& c : cases)
    {
        const auto source = LinkMessage::readSourceProperties (tokens (c.text));
        // Compares acceptance first, since the fields below are read through the optional.
        ASSERT_EQ (source.has_value(), c.accepted) << c.what;

        if (! c.accepted)
            continue;

        EXPECT_EQ (source->senderId, "s") << c.what;
        EXPECT_EQ (source->instanceId, "r") << c.what;
        EXPECT_EQ (source->trackName, c.name) << c.what;
        EXPECT_EQ (source->trackColour, c.colour) << c.what;
    }

    // 10.3 and -0.1 have no exact float, so the expected values are rounded the same way; 180 is
    // exact and needs no cast.
    const auto angles = LinkMessage::readSourceProperties (
        tokens ("SourceProperties s r 10.3 -0.1 180 TrackName x TrackColour 1"));
    ASSERT_TRUE (angles.has_value());
    EXPECT_EQ (angles->azimuth, (double) 10.3f);
    EXPECT_EQ (angles->elevation, (double) -0.1f);
    EXPECT_EQ (angles->width, 180.0);
}

TEST (LinkMessageOverlay, FieldsAndWhatIsRefused)
{
    // The fields after the id are the open flag, x, y, width, height, colour and the top-down
    // flag. The size keeps its fraction, while the position is whole numbers.
    const auto overlay = LinkMessage::readOverlay (tokens ("Overlay id 1 -20 40 300.7 200.2 1affffff 1"));
    ASSERT_TRUE (overlay.has_value());
    EXPECT_EQ (overlay->senderId, "id");
    EXPECT_TRUE (overlay->open);
    EXPECT_EQ (overlay->position, juce::Point<int> (-20, 40));
    EXPECT_EQ (overlay->width, 300.7f);
    EXPECT_EQ (overlay->height, 200.2f);
    EXPECT_EQ (overlay->backgroundColour, "1affffff");
    EXPECT_TRUE (overlay->isTopDown);

    // With just the message word present, numbers fall back to 0, flags to false and the colour to
    // empty.
    const auto sparse = LinkMessage::readOverlay (tokens ("Overlay"));
    ASSERT_TRUE (sparse.has_value()) << "missing tokens read as empty";
    EXPECT_FALSE (sparse->open);
    EXPECT_EQ (sparse->position, juce::Point<int>());
    EXPECT_EQ (sparse->backgroundColour, "");
    EXPECT_FALSE (sparse->isTopDown);

    // The open flag is tested for being non-zero, so a value beyond int does no harm here, unlike
    // in a coordinate.
    EXPECT_TRUE (LinkMessage::readOverlay (tokens ("Overlay id 99999999999 0 0 1 1 0 0"))->open);

    // The size is limited as well as finite: 3e9 is an ordinary float yet lies beyond int, and is
    // turned down with either sign.
    for (const auto* refused : { "Overlay id 1 2147483648 0 1 1 0 0", "Overlay id 1 0 -99999999999 1 1 0 0",
                                 "Overlay id 1 0 0 3e9 1 0 0", "Overlay id 1 0 0 -3e9 1 0 0",
                                 "Overlay id 1 0 0 1 3e9 0 0", "Overlay id 1 0 0 1 -3e9 0 0",
                                 "Overlay id 1 0 0 1 nan 0 0", "Overlay id 1 0 0 inf 1 0 0" })
        EXPECT_FALSE (LinkMessage::readOverlay (tokens (refused)).has_value()) << refused;
}
