/*
 * Helpers for tests that compare recorded drawing with expected geometry. boundsNear and
 * isButtStroke return an AssertionResult, so a failing test prints the rectangles or the point
 * that was wrong. The path builders and strokedBounds produce expected shapes with the framework's
 * own geometry code, which gives expectation and drawing the same rounding and curve handling.
 * ScopedDefaultLookAndFeel changes global state for as long as it lives.
 */
#pragma once

#include "RecordingContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

inline constexpr float geometryTolerance = 0.02f;

inline std::string describe (juce::Rectangle<float> r)
{
    return r.toString().toStdString();
}

// Position and size are compared one by one, each within the tolerance, so a right or bottom edge
// may be off by up to twice as much.
inline ::testing::AssertionResult boundsNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected,
                                              float tolerance = geometryTolerance)
{
    // Any comparison with NaN is false, so a NaN coordinate is reported as a failure.
    const auto near = [tolerance] (float a, float b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getX(), expected.getX()) && near (actual.getY(), expected.getY())
        && near (actual.getWidth(), expected.getWidth()) && near (actual.getHeight(), expected.getHeight()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "bounds " << describe (actual) << ", expected " << describe (expected);
}

// What a stroke of the given path looks like once the framework has turned it into a fill.
inline juce::Rectangle<float> strokedBounds (const juce::Path& path, float thickness,
                                             juce::PathStrokeType::JointStyle joints,
                                             juce::PathStrokeType::EndCapStyle ends)
{
    juce::Path outline;
    // The stroke extends half the thickness to each side: a butt-ended line from (0, 0) to (10, 0)
    // of thickness 2 has bounds from y = -1 to y = 1.
    juce::PathStrokeType (thickness, joints, ends).createStrokedPath (outline, path);
    return outline.getBounds();
}

inline juce::Path arcPath (float cx, float cy, float radius, float from, float to)
{
    juce::Path p;
    // Angles are in radians, clockwise from the top. The final true starts a new sub-path at the
    // arc's first point; otherwise a line from the origin would lead into it.
    p.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    return p;
}

inline juce::Path linePath (juce::Point<float> from, juce::Point<float> to)
{
    juce::Path p;
    p.startNewSubPath (from);
    p.lineTo (to);
    return p;
}

// Checks that a filled outline is a straight stroke of the given thickness between
// two points with square-cut ends, by probing just inside and just outside it.
inline ::testing::AssertionResult isButtStroke (const juce::Path& outline, juce::Point<float> from,
                                                juce::Point<float> to, float thickness)
{
    // The two points must differ, since the direction is divided by this length.
    const auto length = from.getDistanceFrom (to);
    const auto dir = (to - from) / length;
    const juce::Point<float> normal (-dir.y, dir.x);
    const auto mid = (from + to) / 2.0f;
    const auto half = thickness / 2.0f;
    // Sets how exact the check is: for a thickness of 2.5 the probes lie 1.15 and 1.35 from the
    // centre line. The stroke must be clearly longer and thicker than this distance.
    constexpr float probe = 0.1f;

    struct Probe { juce::Point<float> p; bool inside; const char* what; };
    // The probes past the two ends are what tells butt ends from round or square caps, which reach
    // half a thickness further.
    const Probe probes[] = {
        { mid + normal * (half - probe), true, "inside one edge" },
        { mid - normal * (half - probe), true, "inside the other edge" },
        { mid + normal * (half + probe), false, "beyond one edge" },
        { mid - normal * (half + probe), false, "beyond the other edge" },
        { from + dir * probe, true, "just after the start" },
        { from - dir * probe, false, "just before the start" },
        { to - dir * probe, true, "just before the end" },
        { to + dir * probe, false, "just after the end" },
    };

    for (const auto& pr : probes)
        if (outline.contains (pr.p, 0.01f) != pr.inside)
            return ::testing::AssertionFailure() << "stroke " << describe (outline.getBounds()) << ": point "
                                                 << pr.p.toString() << " (" << pr.what << ") is "
                                                 << (pr.inside ? "outside" : "inside");

    return ::testing::AssertionSuccess();
}

inline juce::String hex (juce::Colour c)
{
    // Includes alpha, so colours that differ only in opacity give different text.
    return c.toDisplayString (true);
}

// Components without a look-and-feel of their own draw and look up colours with this
// one while it lives, as the editor's windows do.
struct ScopedDefaultLookAndFeel
{
    // The framework stores just the pointer, so lf has to outlive this object.
    explicit ScopedDefaultLookAndFeel (juce::LookAndFeel& lf) { juce::LookAndFeel::setDefaultLookAndFeel (&lf); }
    // Returns to the framework's built-in default, not to whichever one was set before, so these
    // scopes must not be nested.
    ~ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};
