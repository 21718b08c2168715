#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reading a saved state that a host hands back: the blob's XML, checked so that
// the framework's reading of it ends soon without running deep, what loads is what
// the next save writes again, and no number in it reaches a conversion of the
// framework that overflows; and the reading of its values.
namespace SavedStateReader
{
    // A saved state is well under a KiB, with a handful of tags; the framework's
    // reading of far more can take long (each new attribute name is pooled at a
    // cost that grows with the pool) or run deep (its parser recurses per level).
    inline constexpr int maxTextBytes = 256 * 1024;
    inline constexpr int maxTags = 256;

    // The XML of a blob in the framework's binary form, read as the framework
    // reads it; nothing when it would read none, and nothing for XML that no save
    // writes: longer than maxTextBytes, with more '<' than maxTags, with a
    // document type, a repeated attribute, or a number that is NaN or whose
    // exponent is too long to read.
    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

    // A state property as an int: its leading digits, clamped to the range of int.
    int readInt (const juce::var& value);

    // A state property as a flag: set unless it reads as the int zero.
    bool readFlag (const juce::var& value);

    // An overlay size: narrowed to float and truncated toward zero, within the range of int.
    int readSize (const juce::var& value);
}
