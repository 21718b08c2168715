#include "SavedStateReader.h"

#include "DecimalText.h"
#include "Identifiers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

namespace SavedStateReader
{
    namespace
    {
        // The root's properties that are read as numbers; the parameters' values are
        // the "value" of the root's children, whatever their tag, as the parameter tree
        // reads them.
        constexpr const char* numericKeys[] = {
            StateKeys::topDownView,       StateKeys::isFirstLoad,  StateKeys::overlayScreenPosX,
            StateKeys::overlayScreenPosY, StateKeys::overlayWidth, StateKeys::overlayHeight,
            StateKeys::overlayOpen,       StateKeys::overlayIsTopDown, StateKeys::hasCustomColour,
        };

        constexpr const char* parameterValueKey = "value";

        // NaN included: the parameters would take it as it is, and pass it on.
        bool isReadableNumber (const juce::XmlElement& element, const char* key)
        {
            const auto value = DecimalText::read (element.getStringAttribute (key));
            return value.has_value() && ! std::isnan (*value);
        }

        bool holdsUnreadableNumber (const juce::XmlElement& root)
        {
            for (const auto* key : numericKeys)
                if (! isReadableNumber (root, key))
                    return true;

            for (auto* child : root.getChildIterator())
                if (! isReadableNumber (*child, parameterValueKey))
                    return true;

            return false;
        }

        // A repeated attribute reads as its first copy but is written as its last, so
        // the state would change on its way through. The framework finds an attribute
        // by index only by walking its list, so the names are taken in one walk, as
        // the tree built from them will hold them; pooled names compare by address.
        bool hasRepeatedAttribute (const juce::XmlElement& root)
        {
            std::vector<const juce::XmlElement*> pending { &root };

            while (! pending.empty())
            {
                const auto* element = pending.back();
                pending.pop_back();

                juce::NamedValueSet attributes;
                attributes.setFromXmlAttributes (*element);

                std::unordered_set<const void*> names;
                names.reserve ((size_t) attributes.size());

                for (int index = 0; index < attributes.size(); ++index)
                    if (! names.insert (attributes.getName (index).getCharPointer().getAddress()).second)
                        return true;

                for (auto* child : element->getChildIterator())
                    pending.push_back (child);
            }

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

        if (length > maxTextBytes || ! juce::CharPointer_UTF8::isValidString (text, length))
            return {};

        // Every element the parser makes, also from an entity, starts at a '<' of the
        // text, and it recurses once per level: too many could run the thread out of stack.
        if (std::count (text, text + length, '<') > maxTags)
            return {};

        const auto xmlText = juce::String::fromUTF8 (text, length);

        // JUCE 7's expansion of a document type's entities can loop for good, and a
        // state written here declares none.
        if (xmlText.contains ("<!DOCTYPE"))
            return {};

        // JUCE 7's parser never returns from a processing instruction followed by
        // text inside an element; a state written here has none past its declaration.
        auto body = xmlText.trimStart();

        if (body.startsWith ("<?"))
            body = body.fromFirstOccurrenceOf ("?>", false, false);

        if (body.contains ("<?"))
            return {};

        auto xml = juce::parseXML (xmlText);

        if (xml == nullptr || hasRepeatedAttribute (*xml) || holdsUnreadableNumber (*xml))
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
        const auto number = value.isString() ? DecimalText::read (value.toString()).value_or (0.0) : (double) value;

        if (! std::isfinite (number))
            return 0;

        const auto narrowed = (double) (float) juce::jlimit ((double) -std::numeric_limits<float>::max(),
                                                             (double) std::numeric_limits<float>::max(), number);
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                   (double) std::numeric_limits<int>::max(), narrowed);
    }
}
