/*
 * Gives tests a live editor to act on, mouse events to act with, and separate arithmetic to check
 * the outcome. A test builds a LinkedEditor, fills its source list or parameters, works one of its
 * two views through a MouseGesture, then reads back parameters or sent messages. The free
 * functions supply the expected values: the mappings turn angles into pixels and back, and
 * snapping puts an angle on the parameter grid. The text helpers at the end lay a string out
 * through the framework and compare it with glyphs recorded in a RecordingContext.
 */
#pragma once

#include "DisplayForPeers.h"
#include "EditorParts.h"
#include "processor/LinkProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace pannertest
{
    using juce::ModifierKeys;

    inline const ModifierKeys left { ModifierKeys::leftButtonModifier };
    inline const ModifierKeys right { ModifierKeys::rightButtonModifier };
    // On macOS the framework also counts ctrl with the left button as a popup-menu click, so a
    // component that asks isPopupMenu() can answer this one differently per platform.
    inline const ModifierKeys ctrlLeft { ModifierKeys::leftButtonModifier | ModifierKeys::ctrlModifier };
    inline const ModifierKeys shiftLeft { ModifierKeys::leftButtonModifier | ModifierKeys::shiftModifier };

    // A real editor on a processor whose every message a test reads. The greetings and
    // the editor's own overlay claim are spent before the test starts.
    struct LinkedEditor
    {
        LinkedEditor()
        {
            // The caller of createEditor owns the result. If the cast fails, editor stays null,
            // and inspect() and both views dereference it without a check.
            editor.reset (dynamic_cast<OrbisalAudioProcessorEditor*> (processor.createEditor()));
            linktest::pumpFor (100);
            // The result is dropped on purpose. This has to come after the pumping, or the
            // start-up messages would turn up in the test's first sentMessages().
            linked.sent();
        }

        // The editor has to go while the processor that created it is still alive.
        ~LinkedEditor() { editor.reset(); }

        // Each call builds a new EditorParts from the editor, so nothing looked up earlier is kept
        // here.
        EditorParts inspect() { return EditorParts (*editor); }
        SourcePanner& mainView() { return inspect().mainPanner(); }
        SourcePanner& overlayView() { return inspect().overlaySourcePanner(); }
        juce::String ownId() const { return processor.hub.getInstanceId(); }

        // An entry of the source list, with the fields that were given.
        SourceProperties& addSource (const juce::String& id)
        {
            // The entry is found by position: the last one in the list is taken to be the one just
            // added.
            processor.addInstance (id);
            return *processor.sourceList.getLast();
        }

        SourceProperties& addSource (const juce::String& id, double azimuth, double elevation, double width,
                                     const juce::String& name = {}, const juce::String& colour = {})
        {
            // The entry is already in the list when its fields are filled in, and an omitted name
            // or colour is written as an empty string.
            auto& source = addSource (id);
            source.azimuth = azimuth;
            source.elevation = elevation;
            source.width = width;
            source.trackName = name;
            source.trackColour = colour;
            return source;
        }

        // Messages sent since the last call whose first word is the given one.
        juce::Array<juce::StringArray> sentMessages (const juce::String& word)
        {
            juce::Array<juce::StringArray> messages;

            for (const auto& text : linked.sent())
            {
                // The empty quote set means quotation marks do not group words, so a name with a
                // space in it spreads over several tokens. An empty text gives no tokens, and
                // tokens[0] is then an empty string rather than an error.
                const auto tokens = juce::StringArray::fromTokens (text, " ", "");

                if (tokens[0] == word)
                    messages.add (tokens);
            }

            return messages;
        }

        void setParameters (float azimuth, float elevation, float width)
        {
            testutils::setParameter (processor, ParameterIds::azimuth, azimuth);
            testutils::setParameter (processor, ParameterIds::elevation, elevation);
            testutils::setParameter (processor, ParameterIds::width, width);
        }

        float parameter (const char* id) { return testutils::getParameter (processor, id); }

        // Members are initialised in the order declared, so the display is prepared before the
        // processor and the editor exist.
        const bool displayReady = prepareDisplayForPeers();
        testutils::ProcessorOnStandInLink linked;
        OrbisalAudioProcessor& processor = linked.processor;
        std::unique_ptr<OrbisalAudioProcessorEditor> editor;
    };

    // A press, drags and a release on one component, built the way the framework
    // builds them: positions in the component's coordinates, the drag distance
    // measured from the press.
    struct MouseGesture
    {
        explicit MouseGesture (juce::Component& c) : component (c) {}

        // Both times are the same instant, so a press has no measurable length. With a press at
        // (10, 10) and a drag to (13, 14), the event reports a distance of 5 and counts as
        // dragged; at exactly (10, 10) it counts as not dragged.
        juce::MouseEvent event (juce::Point<float> position, ModifierKeys mods, int clicks = 1) const
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation,
                                     juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                     juce::MouseInputSource::defaultTiltY, &component, &component, now, downAt, now,
                                     clicks, position != downAt);
        }

        void down (juce::Point<float> position, ModifierKeys mods)
        {
            // Set before the event is built, so the press itself has distance 0 and later drags
            // measure from here. The handlers are called directly, which bypasses the framework's
            // hit testing and mouse listeners.
            downAt = position;
            component.mouseDown (event (position, mods));
        }

        void drag (juce::Point<float> position, ModifierKeys mods) { component.mouseDrag (event (position, mods)); }
        void up (juce::Point<float> position) { component.mouseUp (event (position, ModifierKeys())); }

        void doubleClick (juce::Point<float> position)
        {
            // Sends the double-click callback alone, with a click count of 2; the presses and
            // releases that would lead up to it are not sent.
            downAt = position;
            component.mouseDoubleClick (event (position, left, 2));
        }

        juce::Component& component;
        juce::Point<float> downAt;
    };

    // The parameters' grid: steps of 0.5 degrees inside the range.
    inline float snapped (float value, float minimum, float maximum)
    {
        // Steps are counted from the minimum and halves round up. With a minimum of -180, 10.3 is
        // 380.6 steps, which becomes 381 and gives 10.5; -10.25 is 339.5 steps, which becomes 340
        // and gives -10.
        const float onGrid = minimum + 0.5f * std::floor ((value - minimum) / 0.5f + 0.5f);
        return juce::jlimit (minimum, maximum, onGrid);
    }

    inline float snappedAzimuth (float value) { return snapped (value, -180.0f, 180.0f); }
    inline float snappedElevation (float value) { return snapped (value, -90.0f, 90.0f); }
    inline float snappedWidth (float value) { return snapped (value, 0.0f, 180.0f); }

    // The two views' mappings, written out here from their definitions.
    inline constexpr float pi = 3.1415927f;
    // Radians in one degree, pi / 180.
    inline constexpr float degree = 0.017453292f;

    inline juce::Point<float> topDownPoint (float azimuth, float elevation, float w, float h)
    {
        // The circle keeps 10 pixels from the shorter side. In a 220 by 220 view r is 100: azimuth
        // 0 is at the top, (110, 10), and azimuth 90 at the left, (10, 110). Elevation 60 halves
        // the distance from the centre, and elevations of either sign land on the same point.
        const float r = std::min (w, h) * 0.5f - 10.0f;
        return { w * 0.5f - r * std::sin (azimuth * degree) * std::cos (elevation * degree),
                 h * 0.5f - r * std::cos (azimuth * degree) * std::cos (elevation * degree) };
    }

    inline juce::Point<float> rectangularPoint (float azimuth, float elevation, float w, float h)
    {
        return { w * 0.5f - azimuth / 180.0f * 0.5f * w, h * 0.5f - elevation / 90.0f * 0.5f * h };
    }

    inline float topDownAzimuthAt (int px, int py, float w, float h)
    {
        // Both offsets are negated because azimuth 0 points up and positive azimuth goes left, so
        // pixel (10, 110) in a 220 by 220 view gives 90.
        return std::atan2 (-((float) px - w * 0.5f), -((float) py - h * 0.5f)) * 180.0f / pi;
    }

    inline float rectangularAzimuthAt (int px, float w)
    {
        // Azimuth wraps around the sides. With w = 200, px 50 gives 90, px 250 wraps to 50 and
        // also gives 90, and px -50 becomes 150 and gives -90. One width is added, so px must not
        // lie further left than -w.
        const float x = px < 0 ? (float) px + w : (float) px;
        return (w * 0.5f - std::fmod (x, w)) / w * 360.0f;
    }

    inline float rectangularElevationAt (int py, float h)
    {
        // Elevation stops at the edges instead of wrapping: above the view it stays 90, below it
        // -90.
        const float y = std::clamp ((float) py, 0.0f, h);
        return (h * 0.5f - y) / h * 180.0f;
    }
}

#include "DrawingExpectations.h"
#include "RecordingContext.h"

namespace pannertest
{
    // Where the framework puts each glyph of a text drawn centred, unclipped and
    // without an ellipsis, in the area.
    inline std::vector<juce::Point<float>> centredGlyphOrigins (const juce::Font& font, const juce::String& text,
                                                               juce::Rectangle<float> area)
    {
        juce::GlyphArrangement arrangement;
        // Laid out at the origin first; justifyGlyphs then moves the whole line into the area.
        arrangement.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), false);
        arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(),
                                   area.getHeight(), juce::Justification::centred);

        std::vector<juce::Point<float>> origins;

        for (const auto& glyph : arrangement)
            if (! glyph.isWhitespace())
                origins.push_back ({ glyph.getLeft(), glyph.getBaselineY() });

        return origins;
    }

    // Checks the glyphs from index `first` on as the given text, and returns the index after them.
    inline size_t expectText (const std::vector<RecordingContext::Op>& glyphs, size_t first, const juce::String& text,
                              juce::Rectangle<float> area, juce::Colour colour, const juce::Font& font)
    {
        const auto origins = centredGlyphOrigins (font, text, area);
        SCOPED_TRACE ("text \"" + text.toStdString() + "\" in " + area.toString().toStdString());

        // Returning the end index lets a chain of checks go on without reading past the vector:
        // with 12 glyphs, first = 10 and 3 needed, this fails and returns 12.
        if (first + origins.size() > glyphs.size())
        {
            ADD_FAILURE() << "only " << glyphs.size() - first << " glyphs left for " << origins.size();
            return glyphs.size();
        }

        for (size_t i = 0; i < origins.size(); ++i)
        {
            const auto& glyph = glyphs[first + i];
            EXPECT_NEAR (glyph.origin.x, origins[i].x, 0.01f) << "glyph " << i;
            EXPECT_NEAR (glyph.origin.y, origins[i].y, 0.01f) << "glyph " << i;
            EXPECT_EQ (glyph.colour.getARGB(), colour.getARGB()) << "glyph " << i << ": " << hex (glyph.colour);
            EXPECT_EQ (glyph.font, font) << "glyph " << i << ": " << glyph.font.toString();
        }

        // Whitespace has no origin here, so "a b" advances the index by 2.
        return first + origins.size();
    }
}
