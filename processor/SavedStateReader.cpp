#include "SavedStateReader.h"

#include <cmath>
#include <limits>

namespace SavedStateReader
{
    namespace
    {
        bool hasRepeatedAttribute (const juce::XmlElement& element)
        {
            for (int i = 0; i < element.getNumAttributes(); ++i)
                for (int j = i + 1; j < element.getNumAttributes(); ++j)
                    if (element.getAttributeName (i) == element.getAttributeName (j))
                        return true;

            for (auto* child : element.getChildIterator())
                if (hasRepeatedAttribute (*child))
                    return true;

            return false;
        }
    }

    // The framework's own reading of a binary XML blob, with the text checked
    // first: its UTF-8 decoder can read past the end of a truncated sequence.
    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
    {
        constexpr int headerSize = 8;
        constexpr juce::uint32 binaryXmlMagic = 0x21324356;

        if (data == nullptr || sizeInBytes <= headerSize
            || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
            return {};

        const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (declaredLength <= 0)
            return {};

        const auto* text = static_cast<const char*> (data) + headerSize;
        const auto length = juce::jmin (sizeInBytes - headerSize, declaredLength);

        if (! juce::CharPointer_UTF8::isValidString (text, length))
            return {};

        const auto xmlText = juce::String::fromUTF8 (text, length);

        // JUCE 7's parser never returns from a processing instruction followed by
        // text inside an element; a state written here has none past its declaration.
        auto body = xmlText.trimStart();

        if (body.startsWith ("<?"))
            body = body.fromFirstOccurrenceOf ("?>", false, false);

        if (body.contains ("<?"))
            return {};

        auto xml = juce::parseXML (xmlText);

        // A repeated attribute reads as its first copy but is written as its last, so
        // the state would change on its way through.
        if (xml != nullptr && hasRepeatedAttribute (*xml))
            return {};

        return xml;
    }

    // Saved states arrive as text: numbers are read without the framework's
    // integer conversion, which overflows on long digit strings.
    int readInt (const juce::var& value)
    {
        if (value.isString())
        {
            auto text = value.toString().getCharPointer().findEndOfWhitespace();
            const bool negative = *text == '-';

            if (*text == '-' || *text == '+')
                ++text;

            juce::int64 magnitude = 0;

            while (text.isDigit() && magnitude <= (juce::int64) std::numeric_limits<int>::max() + 1)
                magnitude = magnitude * 10 + (text.getAndAdvance() - '0');

            return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                       (juce::int64) std::numeric_limits<int>::max(),
                                       negative ? -magnitude : magnitude);
        }

        if (value.isDouble())
        {
            const auto number = (double) value;
            return std::isfinite (number) ? (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                                                (double) std::numeric_limits<int>::max(), number)
                                          : 0;
        }

        return (int) value;
    }

    bool readFlag (const juce::var& value)
    {
        return readInt (value) != 0;
    }

    int readSize (const juce::var& value)
    {
        const auto number = (double) value;

        if (! std::isfinite (number))
            return 0;

        const auto narrowed = (double) (float) juce::jlimit ((double) -std::numeric_limits<float>::max(),
                                                             (double) std::numeric_limits<float>::max(), number);
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                   (double) std::numeric_limits<int>::max(), narrowed);
    }
}
