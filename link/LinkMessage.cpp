/*
 * Turns received payloads into tokens and tokens into typed records. tokenize() decides whether
 * the bytes are text at all, then readOverlay() and readSourceProperties() pick fields by position
 * and pass them to the number readers. A field that must be a number and fails to read makes the
 * whole record empty, so a caller never gets one that is half filled.
 */
#include "LinkMessage.h"

#include "DecimalText.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace LinkMessage
{
    namespace
    {
        // Tokens 0 to 5 are the message word, sender, instance, azimuth, elevation and width, so
        // the name marker can come no earlier than 6.
        constexpr int firstTrackNameMarker = 6;

        // The bounds lie one beyond the int range and are excluded, because a conversion to int
        // drops the fraction: 2147483647.5 still fits, 2147483648 does not.
        bool fitsInInt (double value) noexcept
        {
            return std::isfinite (value) && value > (double) std::numeric_limits<int>::min() - 1.0
                   && value < (double) std::numeric_limits<int>::max() + 1.0;
        }
    }

    juce::MemoryBlock toPayload (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    std::optional<juce::StringArray> tokenize (const juce::MemoryBlock& payload)
    {
        const auto size = payload.getSize();
        const auto* bytes = static_cast<const char*> (payload.getData());

        if (size > maxPayloadBytes)
            return {};

        juce::StringArray tokens;

        // An empty payload is valid and has no tokens, which differs from the empty optional of a
        // rejected one.
        if (size == 0)
            return tokens;

        // The framework's decoder trusts its input and can read past a
        // truncated sequence, so it only sees checked text.
        if (std::memchr (bytes, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
            return {};

        tokens.addTokens (juce::String::fromUTF8 (bytes, (int) size), " \n\r\t", {});
        return tokens;
    }

    std::optional<int> readInt (const juce::String& token)
    {
        auto text = token.getCharPointer();
        bool negative = false;

        if (*text == '-' || *text == '+')
            negative = text.getAndAdvance() == '-';

        juce::int64 value = 0;

        while (text.isDigit())
        {
            value = value * 10 + (text.getAndAdvance() - '0');

            // Checked after each digit, so a long run of digits cannot overflow the 64-bit value.
            // One above the int maximum must pass here: "-2147483648" is collected as 2147483648
            // and only then negated, while the same digits without a sign fail the check below.
            if (value > (juce::int64) std::numeric_limits<int>::max() + 1)
                return {};
        }

        value = negative ? -value : value;

        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return {};

        return (int) value;
    }

    std::optional<double> readDecimal (const juce::String& token)
    {
        const auto value = DecimalText::read (token);

        if (! value || ! std::isfinite (*value) || std::abs (*value) > (double) std::numeric_limits<float>::max())
            return {};

        // The detour through float drops the extra precision: 0.1 comes back as about
        // 0.1000000015.
        return (double) (float) *value;
    }

    bool readDecimalFlag (const juce::String& token)
    {
        // A number whose exponent is too long to read counts as set.
        const auto value = DecimalText::read (token);

        if (! value || std::isnan (*value) || std::abs (*value) > (double) std::numeric_limits<float>::max())
            return true;

        // Compared after rounding to float, so a value too small for one, such as 1e-60, counts as
        // zero.
        return (float) *value != 0.0f;
    }

    std::optional<Overlay> readOverlay (const juce::StringArray& tokens)
    {
        // An index past the end of a StringArray gives an empty string, so a short message needs
        // no length check here.
        const auto x = readInt (tokens[3]);
        const auto y = readInt (tokens[4]);
        const auto width = readDecimal (tokens[5]);
        const auto height = readDecimal (tokens[6]);

        if (! (x && y && width && height && fitsInInt (*width) && fitsInInt (*height)))
            return {};

        Overlay overlay;
        overlay.senderId = tokens[1];
        // Any digits but zero mean open, also beyond the range of int.
        overlay.open = readInt (tokens[2]).value_or (1) != 0;
        overlay.position = { *x, *y };
        overlay.width = (float) *width;
        overlay.height = (float) *height;
        overlay.backgroundColour = tokens[7];
        overlay.isTopDown = readDecimalFlag (tokens[8]);
        return overlay;
    }

    std::optional<Source> readSourceProperties (const juce::StringArray& tokens)
    {
        const int nameMarker = tokens.indexOf (Words::trackName, true);
        const int colourMarker = tokens.indexOf (Words::trackColour, true);

        if (nameMarker < firstTrackNameMarker || colourMarker <= nameMarker)
            return {};

        const auto azimuth = readDecimal (tokens[3]);
        const auto elevation = readDecimal (tokens[4]);
        const auto width = readDecimal (tokens[5]);

        if (! (azimuth && elevation && width))
            return {};

        Source source;
        source.senderId = tokens[1];
        source.instanceId = tokens[2];
        source.azimuth = *azimuth;
        source.elevation = *elevation;
        source.width = *width;

        // The name was split with the rest of the text; its words are joined again with single
        // blanks, so "TrackName Lead Vox TrackColour" gives "Lead Vox".
        juce::StringArray nameWords;

        for (int index = nameMarker + 1; index < colourMarker; ++index)
            nameWords.add (tokens[index]);

        source.trackName = nameWords.joinIntoString (" ");
        source.trackColour = tokens[colourMarker + 1];
        return source;
    }
}
