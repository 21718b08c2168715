/*
 * Feeds hand-made blobs and single property values to SavedStateReader and compares the answers
 * with tables. The XML half wraps a text in the binary envelope of a saved state and asks only
 * whether readXml accepts it. The value half gives the same var to all three readers, because they
 * may disagree on one input.
 */
#include "SavedStateReader.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // Writes marker, text length, text and a closing zero that the length does not count, so
    // "<S/>" takes 4 + 4 + 4 + 1 = 13 bytes.
    juce::MemoryBlock blobOf (const char* xmlText)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        const auto length = std::strlen (xmlText);
        // Written little-endian, this comes out as the bytes 56 43 32 21, the "VC2!" marker.
        out.writeInt (0x21324356);
        out.writeInt ((int) length);
        out.write (xmlText, length);
        out.writeByte (0);
        return blob;
    }

    bool isRead (const char* xmlText)
    {
        const auto blob = blobOf (xmlText);
        return SavedStateReader::readXml (blob.getData(), (int) blob.getSize()) != nullptr;
    }

    constexpr int intMin = std::numeric_limits<int>::min();
    constexpr int intMax = std::numeric_limits<int>::max();
}

TEST (SavedStateReaderXml, WhatNoSaveWritesIsRefused)
{
    // Names are case-sensitive, so a and A may stand together, while a repeat is refused at any
    // depth shown. An exponent is judged by its value, not its length: 5e0000000000000002 means
    // 5e2 and passes, but 99999999999 does not fit an int.
    const struct
    {
        const char* xml;
        bool read;
    } cases[] = {
        { "<S a=\"1\" b=\"2\"><PARAM id=\"azimuth\" value=\"30.0\"/></S>", true },
        { "<S a=\"1\" A=\"1\"/>", true },
        { "<S a=\"1\" b=\"2\" a=\"3\"/>", false },
        { "<S><PARAM id=\"order\" value=\"7\"/><PARAM id=\"width\" value=\"1\" value=\"2\"/></S>", false },
        { "<S><A><B><C x=\"1\" x=\"1\"/></B></A></S>", false },

        // Numbers whose exponent the framework's reader would overflow on.
        { "<S overlayWidth=\"1e99999999999\"/>", false },
        { "<S overlayScreenPosY=\"-2E-99999999999\"/>", false },
        { "<S><PARAM id=\"azimuth\" value=\"3e+99999999999\"/></S>", false },
        { "<S><ANY id=\"azimuth\" value=\"3e99999999999\"/></S>", false },
        { "<Other topDownView=\"1e99999999999\"/>", false },
        { "<S><PARAM id=\"order\" value=\" nan\"/></S>", false },
        { "<S overlayOpen=\"NaN\"/>", false },
        { "<S overlayWidth=\"5e0000000000000002\" overlayHeight=\"1e9999\"/>", true },
        // Texts are not numbers, even when they look like one.
        { "<S customOverlayColour=\"ffe12345\" overlayBackgroundColour=\"ffe10000\" note=\"1e99999999999\"/>", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isRead (c.xml), c.read) << c.xml;

    // Binary data in the framework's own encoding: the tree built from it would hold "x" twice.
    const auto binary = "<S x=\"1\" base64:x=\"" + juce::MemoryBlock ("1", 1).toBase64Encoding() + "\"/>";
    // The XML names x and base64:x differ, so comparing attribute names as written would not find
    // this duplicate.
    EXPECT_FALSE (isRead (binary.toRawUTF8())) << binary;
}

TEST (SavedStateReaderValues, IntsFlagsAndSizes)
{
    // readInt stops at the first character that cannot continue a whole number, so "1e3" gives 1,
    // and readFlag is true where that int is not zero. readSize takes in fraction and exponent,
    // giving 1000, then truncates toward zero and clamps to the int range. An exponent too big for
    // an int gives size 0, whereas 1e300 clamps.
    const struct
    {
        juce::var value;
        int asInt;
        bool asFlag;
        int asSize;
    } cases[] = {
        { "0", 0, false, 0 },
        { "1", 1, true, 1 },
        { "-1", -1, true, -1 },
        { " 42px", 42, true, 42 },
        { "+5", 5, true, 5 },
        { "", 0, false, 0 },
        { "x", 0, false, 0 },
        { "300.9", 300, true, 300 },
        { "-2.7", -2, true, -2 },
        { "0.5", 0, false, 0 },
        { "1e3", 1, true, 1000 },
        { "99999999999", intMax, true, intMax },
        { "-99999999999", intMin, true, intMin },
        { "1e300", 1, true, intMax },
        { "-1e300", -1, true, intMin },
        // Narrowed to float before the truncation.
        { "16777217", 16777217, true, 16777216 },
        { "nan", 0, false, 0 },
        { "inf", 0, false, 0 },
        { "1e99999999999", 1, true, 0 },
        // Summed in a wrapping int, the exponent would read as 2.
        { "3e4294967298", 3, true, 0 },
        { 500, 500, true, 500 },
        { -3, -3, true, -3 },
        { 2.75, 2, true, 2 },
        { 1.0e300, intMax, true, intMax },
        { std::numeric_limits<double>::quiet_NaN(), 0, false, 0 },
        { true, 1, true, 1 },
        { false, 0, false, 0 },
    };

    // The index labels the cases that are not strings; the NaN double, for one, is reported as
    // case 24.
    for (size_t index = 0; index < std::size (cases); ++index)
    {
        const auto& c = cases[index];
        // The framework's text of a NaN double is undefined behaviour.
        const auto text = c.value.isString() ? c.value.toString().toStdString() : "case " + std::to_string (index);
        EXPECT_EQ (SavedStateReader::readInt (c.value), c.asInt) << text;
        EXPECT_EQ (SavedStateReader::readFlag (c.value), c.asFlag) << text;
        EXPECT_EQ (SavedStateReader::readSize (c.value), c.asSize) << text;
    }
}
