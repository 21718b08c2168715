/*
 * Tests the handle that draws sources in a panner view and turns mouse gestures into changes of
 * them. Projections between angles and pixels come first, for the rectangular and the top-down
 * view. In the gesture tests a press picks an index in the processor's source list, drags act on
 * that pick, and the release ends the host gestures the press began; the main view changes the own
 * parameters, the overlay the picked source, which may be another instance's. Painting goes to a
 * recording context whose shapes are compared, and a last test drags a source across a real link.
 * Expected pixels depend on the view's size, which is therefore set or asserted first.
 */
#include "PannerTestUtils.h"

#include <PannerHandle.h>

#include <gtest/gtest.h>

#include <optional>

namespace
{
    using namespace pannertest;
    using Pointf = juce::Point<float>;

    // A thousandth of a pixel or degree leaves room for rounding in float arithmetic while staying
    // far below anything visible.
    constexpr float pointTolerance = 1.0e-3f;

    //==============================================================================
    struct ProjectionCase
    {
        const char* name;
        float azimuth, elevation, w, h;
        Pointf expected;
    };

    // Both projections share one signature, angles in degrees and then the view's size, so one
    // loop serves both. Taking the array by reference lets the compiler work out the number of
    // cases.
    template <size_t numCases>
    void expectProjections (const ProjectionCase (&cases)[numCases],
                            juce::Point<float> (*project) (float, float, float, float) noexcept)
    {
        for (const auto& c : cases)
        {
            const auto p = project (c.azimuth, c.elevation, c.w, c.h);
            EXPECT_NEAR (p.x, c.expected.x, pointTolerance) << c.name;
            EXPECT_NEAR (p.y, c.expected.y, pointTolerance) << c.name;
        }
    }

    // Positive azimuth lies to the left: x = w / 2 - r sin az cos el and y = h / 2 - r cos az cos
    // el. Azimuth 90 gives x = 200 - 90 = 110. At elevation 90 or -90 the cosine is 0, which puts
    // both poles at the centre whatever the azimuth.
    TEST (PannerHandleProjection, TopDownPutsFrontAtTheTopAndThePolesAtTheCentre)
    {
        // r = min (w, h) / 2 - 10: 90 for both views below.
        const ProjectionCase cases[] = {
            { "front", 0.0f, 0.0f, 400.0f, 200.0f, { 200.0f, 10.0f } },
            { "left", 90.0f, 0.0f, 400.0f, 200.0f, { 110.0f, 100.0f } },
            { "right", -90.0f, 0.0f, 400.0f, 200.0f, { 290.0f, 100.0f } },
            { "back +180", 180.0f, 0.0f, 400.0f, 200.0f, { 200.0f, 190.0f } },
            { "back -180", -180.0f, 0.0f, 400.0f, 200.0f, { 200.0f, 190.0f } },
            { "zenith", 37.0f, 90.0f, 400.0f, 200.0f, { 200.0f, 100.0f } },
            { "nadir", -120.0f, -90.0f, 400.0f, 200.0f, { 200.0f, 100.0f } },
            // 90 sin 45 cos 60 = 31.8198
            { "raised diagonal", 45.0f, 60.0f, 400.0f, 200.0f, { 168.1802f, 68.1802f } },
            { "tall view front", 0.0f, 0.0f, 200.0f, 400.0f, { 100.0f, 110.0f } },
            { "tall view left", 90.0f, 0.0f, 200.0f, 400.0f, { 10.0f, 200.0f } },
        };

        expectProjections (cases, PannerHandle::projectTopDown);
    }

    // x = w (180 - az) / 360 and y = h (90 - el) / 180, each axis by its own length. The tall view
    // shows it: azimuth 90 of 300 pixels is 75, elevation 45 of 600 pixels is 150.
    TEST (PannerHandleProjection, RectangularRunsFromPlus180AtTheLeftAndPlus90AtTheTop)
    {
        const ProjectionCase cases[] = {
            { "centre", 0.0f, 0.0f, 400.0f, 200.0f, { 200.0f, 100.0f } },
            { "left edge", 180.0f, 0.0f, 400.0f, 200.0f, { 0.0f, 100.0f } },
            { "right edge", -180.0f, 0.0f, 400.0f, 200.0f, { 400.0f, 100.0f } },
            { "left", 90.0f, 0.0f, 400.0f, 200.0f, { 100.0f, 100.0f } },
            { "right", -90.0f, 0.0f, 400.0f, 200.0f, { 300.0f, 100.0f } },
            { "top", 0.0f, 90.0f, 400.0f, 200.0f, { 200.0f, 0.0f } },
            { "bottom", 0.0f, -90.0f, 400.0f, 200.0f, { 200.0f, 200.0f } },
            { "tall view", 90.0f, 45.0f, 300.0f, 600.0f, { 75.0f, 150.0f } },
        };

        expectProjections (cases, PannerHandle::projectRectangular);
    }

    // Only the direction from the view's centre counts, not the distance, so points outside the
    // view still give an angle. A point straight below gives -180 and not +180, although the
    // projection puts both there.
    TEST (PannerHandleProjection, TopDownAzimuthOfAPointAroundTheCentre)
    {
        const struct
        {
            const char* name;
            juce::Point<int> point;
            float w, h, expected;
        } cases[] = {
            { "above", { 200, 50 }, 400.0f, 200.0f, 0.0f },
            { "left", { 150, 100 }, 400.0f, 200.0f, 90.0f },
            { "right", { 250, 100 }, 400.0f, 200.0f, -90.0f },
            { "below", { 200, 150 }, 400.0f, 200.0f, -180.0f },
            { "above right", { 250, 50 }, 400.0f, 200.0f, -45.0f },
            { "below left", { 150, 150 }, 400.0f, 200.0f, 135.0f },
            { "outside the view, left", { -300, 100 }, 400.0f, 200.0f, 90.0f },
            { "tall view, above", { 100, 20 }, 200.0f, 400.0f, 0.0f },
            { "tall view, left", { 0, 200 }, 200.0f, 400.0f, 90.0f },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (PannerHandle::azimuthFromPointTopDown (c.point, c.w, c.h), c.expected, pointTolerance)
                << c.name;
    }

    // The azimuth is 180 - 360 x / w, after the width has been added to a negative x and the
    // remainder by the width taken. So 401 counts as 1 and gives 179.1, and -1 counts as 399 and
    // gives -179.1. An x of -401 becomes -1, which gives 180.9, a value beyond the usual range.
    TEST (PannerHandleProjection, RectangularAzimuthWrapsAtTheSeam)
    {
        const struct
        {
            const char* name;
            int x;
            float w, expected;
        } cases[] = {
            { "left edge", 0, 400.0f, 180.0f },
            { "right edge is the left edge", 400, 400.0f, 180.0f },
            { "quarter", 100, 400.0f, 90.0f },
            { "three quarters", 300, 400.0f, -90.0f },
            { "centre", 200, 400.0f, 0.0f },
            { "last pixel", 399, 400.0f, -179.1f },
            { "past the right edge", 401, 400.0f, 179.1f },
            { "twice the width", 800, 400.0f, 180.0f },
            { "left of the view", -1, 400.0f, -179.1f },
            { "a width left", -400, 400.0f, 180.0f },
            // The width is added once only: what is still negative stays so.
            { "more than a width left", -401, 400.0f, 180.9f },
            { "other width, quarter", 75, 300.0f, 90.0f },
        };

        // The y of 17 and the height are the same throughout, since only x and the width decide
        // the azimuth.
        for (const auto& c : cases)
            EXPECT_NEAR (PannerHandle::azimuthFromPointRectangular ({ c.x, 17 }, c.w, 200.0f), c.expected,
                         pointTolerance)
                << c.name;
    }

    // The elevation is 90 - 180 y / h, held between -90 and 90: y 150 of 600 gives 45, while y -50
    // of 200 would give 135 and stops at 90. Unlike the azimuth it does not wrap, since nothing
    // lies beyond a pole.
    TEST (PannerHandleProjection, RectangularElevationStopsAtThePoles)
    {
        const struct
        {
            int y;
            float h, expected;
        } cases[] = {
            { 0, 200.0f, 90.0f },   { 200, 200.0f, -90.0f }, { 100, 200.0f, 0.0f },   { 50, 200.0f, 45.0f },
            { -50, 200.0f, 90.0f }, { 250, 200.0f, -90.0f }, { 150, 600.0f, 45.0f }, { 600, 600.0f, -90.0f },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (PannerHandle::elevationFromPointRectangular ({ 123, c.y }, c.h), c.expected, pointTolerance)
                << "y " << c.y << " of " << c.h;
    }
}

namespace
{
    using namespace pannertest;

    // The host's view of a gesture: which change gestures were begun and ended.
    juce::StringArray gestureEdges (const juce::StringArray& events)
    {
        // The value changes between the edges are dropped, as their number depends on the drags.
        // The order of the rest is kept, so tests can compare the whole list.
        juce::StringArray edges;

        for (const auto& e : events)
            if (e.startsWith ("begin ") || e.startsWith ("end "))
                edges.add (e);

        return edges;
    }

    // Goes through the processor rather than emptying the list directly, so the entries leave as
    // they would when an instance goes. The loop ends because each call takes the first entry out.
    void clearSources (OrbisalAudioProcessor& processor)
    {
        while (! processor.sourceList.isEmpty())
            processor.removeInstance (processor.sourceList.getFirst()->instanceId.toString());
    }

    //==============================================================================
    TEST (PannerHandlePicking, WholePixelDistanceBelow14PicksAndTheLastMatchWins)
    {
        struct Source { float azimuth, elevation; };

        // The source's pixel position loses its fraction first, then the distance must be below
        // 14. A press 9 right and 10 down is the root of 181, 13.45, and picks; 10 and 10 is 14.14
        // and does not. Without the cut, a press at 214 would be only 13.1 from a source at 200.9
        // and would pick it.
        const struct
        {
            const char* name;
            bool topDown;
            // Order matters here, as the index is the result. Azimuth 5 lies at x 194.4, cut to
            // 194, so a press at 197 is 3 pixels from it and from the source at 200, and the later
            // entry wins.
            std::vector<Source> sources;
            juce::Point<float> press;
            // The index in the source list, or -1 when nothing is in reach.
            int expected;
        } cases[] = {
            // Rectangular 400 x 200: (0, 0) lies at (200, 100).
            { "on the source", false, { { 0.0f, 0.0f } }, { 200, 100 }, 0 },
            { "13 to the right", false, { { 0.0f, 0.0f } }, { 213, 100 }, 0 },
            { "14 to the right", false, { { 0.0f, 0.0f } }, { 214, 100 }, -1 },
            { "14 above", false, { { 0.0f, 0.0f } }, { 200, 86 }, -1 },
            { "diagonal 13.45", false, { { 0.0f, 0.0f } }, { 209, 110 }, 0 },
            { "diagonal 14.14", false, { { 0.0f, 0.0f } }, { 210, 110 }, -1 },
            // (-0.81, -0.81) lies at (200.9, 100.9), which counts as (200, 100).
            { "fraction cut, 14 right", false, { { -0.81f, -0.81f } }, { 214, 100 }, -1 },
            { "fraction cut, 14 below", false, { { -0.81f, -0.81f } }, { 200, 114 }, -1 },
            { "fraction cut, 13 left", false, { { -0.81f, -0.81f } }, { 187, 100 }, 0 },
            // 180.45 lies at x = -0.5, which counts as 0, not -1.
            { "negative cut toward zero, 14", false, { { 180.45f, 0.0f } }, { -14, 100 }, -1 },
            { "negative cut toward zero, 13", false, { { 180.45f, 0.0f } }, { -13, 100 }, 0 },
            { "later of two wins", false, { { 0.0f, 0.0f }, { 5.0f, 0.0f } }, { 197, 100 }, 1 },
            { "later of two wins, reversed", false, { { 5.0f, 0.0f }, { 0.0f, 0.0f } }, { 197, 100 }, 1 },
            { "only the one in reach", false, { { 90.0f, 0.0f }, { 0.0f, 0.0f }, { -90.0f, 0.0f } }, { 205, 95 }, 1 },
            { "none in reach", false, { { 90.0f, 0.0f }, { -90.0f, 0.0f } }, { 200, 100 }, -1 },
            // Top-down 400 x 200: (0, 0) lies at (200, 10), the poles at the centre.
            { "top-down front", true, { { 0.0f, 0.0f } }, { 200, 10 }, 0 },
            { "top-down, where rectangular would be", true, { { 0.0f, 0.0f } }, { 200, 100 }, -1 },
            { "top-down zenith", true, { { 0.0f, 0.0f }, { 77.0f, 90.0f } }, { 205, 105 }, 1 },
        };

        LinkedEditor fixture;
        auto& view = fixture.overlayView();
        view.setSize (400, 200);
        MouseGesture mouse (view.getHandle());

        for (const auto& c : cases)
        {
            // One editor serves all cases, so the sources of the case before must go first.
            clearSources (fixture.processor);
            view.setTopDown (c.topDown);

            for (size_t i = 0; i < c.sources.size(); ++i)
                fixture.addSource ("other" + juce::String ((int) i), c.sources[i].azimuth, c.sources[i].elevation, 0.0);

            // A pick first, so that a miss must clear it.
            fixture.addSource ("far", 0.0, 0.0, 0.0);
            // The point where azimuth 0 and elevation 0 lie in the view in use: top of the circle
            // or centre of the rectangle.
            mouse.down (c.topDown ? juce::Point<float> (200, 10) : juce::Point<float> (200, 100), left);
            mouse.up ({});
            fixture.processor.removeInstance ("far");
            // The extra source was added last, so it wins over anything else in reach and its
            // index equals the number of the case's own sources. The pick is kept although the
            // entry has just been removed, so a later -1 can only come from the next press.
            ASSERT_EQ (view.getHandle().getPickedSourceIndex(), (int) c.sources.size()) << c.name;

            mouse.down (c.press, left);
            EXPECT_EQ (view.getHandle().getPickedSourceIndex(), c.expected) << c.name;
            mouse.up (c.press);
        }
    }

    // A pick is an index into the source list, so the own source can be grabbed only once it has
    // an entry there. For that entry the position comes from the parameters and not from the
    // record, which may lag behind.
    TEST (PannerHandlePicking, OwnSourceOnlyThroughItsEntryAtTheParameterValues)
    {
        LinkedEditor fixture;
        auto& view = fixture.overlayView();
        view.setSize (400, 200);
        auto& handle = view.getHandle();
        MouseGesture mouse (handle);

        // The parameters put the own source at (300, 100); its record says (100, 100).
        fixture.setParameters (-90.0f, 0.0f, 0.0f);
        // The handle works with its own copy of the parameters, so the presses below make sense
        // only once it has taken the new value.
        ASSERT_EQ (handle.getCurrentAzimuth(), -90.0f);

        mouse.down ({ 300, 100 }, left);
        EXPECT_EQ (handle.getPickedSourceIndex(), -1) << "no entry yet: the drawn own source cannot be grabbed";
        mouse.up ({});

        // Put in front, at x 250, so that the own entry gets index 1 and cannot be confused with a
        // default of 0.
        fixture.addSource ("before", -45.0, 0.0, 0.0);
        auto& own = fixture.addSource (fixture.ownId());
        own.azimuth = 90.0;
        own.elevation = 0.0;

        mouse.down ({ 100, 100 }, left);
        EXPECT_EQ (handle.getPickedSourceIndex(), -1) << "the record's own angles are not where the source is";
        mouse.up ({});

        mouse.down ({ 300, 100 }, left);
        EXPECT_EQ (handle.getPickedSourceIndex(), 1);
        mouse.up ({});

        // The main view picks among the entries too, although it draws the own source only.
        auto& mainView = fixture.mainView();
        mainView.setSize (400, 200);
        MouseGesture mainMouse (mainView.getHandle());
        // Pressed with ctrl, since in the main view it is the drags with a modifier that depend on
        // a pick.
        mainMouse.down ({ 250, 100 }, ctrlLeft);
        EXPECT_EQ (mainView.getHandle().getPickedSourceIndex(), 0);
        mainMouse.up ({});
        mainMouse.down ({ 300, 100 }, ctrlLeft);
        EXPECT_EQ (mainView.getHandle().getPickedSourceIndex(), 1);
        mainMouse.up ({});
    }
}

namespace
{
    using namespace pannertest;

    const char* const az = ParameterIds::azimuth;
    const char* const el = ParameterIds::elevation;
    const char* const wd = ParameterIds::width;

    //==============================================================================
    TEST (PannerHandleMainView, PlainPressBeginsBothGesturesAndTheSourceJumpsToTheMouse)
    {
        LinkedEditor fixture;
        auto& view = fixture.mainView();
        // The numbers below rest on this size: 380 pixels stand for 360 degrees of azimuth and 190
        // for 180 degrees of elevation.
        ASSERT_EQ (view.getBounds(), juce::Rectangle<int> (15, 20, 380, 190)) << "the editor's layout";
        ASSERT_FALSE (view.isTopDown());

        // The start values differ from the targets, so that both parameters really change and
        // leave a value event.
        fixture.setParameters (10.0f, 5.0f, 0.0f);
        // The log is attached after the set-up, so it holds only what the mouse causes.
        testutils::GestureLog gestures (fixture.processor);
        MouseGesture mouse (view.getHandle());

        // 380 x 190: x 95 is azimuth 90, y 47 elevation 45.47, snapped to 45.5.
        mouse.down ({ 95, 47 }, left);
        // The order is part of the check: both gestures are open before the first value arrives,
        // and the elevation is written before the azimuth.
        EXPECT_EQ (gestures.events, juce::StringArray ({ "begin azimuth", "begin elevation", "value elevation",
                                                         "value azimuth" }));
        EXPECT_EQ (fixture.parameter (az), 90.0f);
        EXPECT_EQ (fixture.parameter (el), 45.5f);
        EXPECT_EQ (view.getHandle().getCurrentElevation(), 45.5f) << "the copy follows the snapped parameter";

        // The drag's own position counts, not its distance from the press.
        mouse.drag ({ 285, 150 }, left);
        EXPECT_EQ (fixture.parameter (az), -90.0f);
        // 90 - 180 * 150 / 190 = -52.105, which the half-degree steps make -52.
        EXPECT_EQ (fixture.parameter (el), -52.0f);

        mouse.up ({ 285, 150 });
        EXPECT_EQ (gestures.events, juce::StringArray ({ "begin azimuth", "begin elevation", "value elevation",
                                                         "value azimuth", "value elevation", "value azimuth",
                                                         "end azimuth", "end elevation" }));
        EXPECT_EQ (fixture.parameter (wd), 0.0f);
    }

    TEST (PannerHandleMainView, PlainDragsInBothViewsAndPastTheEdges)
    {
        // Expected angles are snapped to half degrees. x 100 gives 180 - 360 * 100 / 380 = 85.26,
        // which becomes 85.5. x 390 wraps to 10 and gives 170.53, which becomes 170.5.
        struct Step
        {
            juce::Point<float> position;
            float azimuth, elevation;
        };

        // The main view is 380 x 190; the top-down centre is (190, 95).
        const struct
        {
            const char* name;
            bool topDown;
            std::vector<Step> steps;   // the press, then the drags
        } cases[] = {
            { "rectangular left edge and x = W", false, { { { 0, 95 }, 180.0f, 0.0f }, { { 380, 95 }, 180.0f, 0.0f } } },
            { "rectangular quarters", false, { { { 95, 95 }, 90.0f, 0.0f }, { { 285, 95 }, -90.0f, 0.0f } } },
            { "past the right edge comes in at +180", false,
              { { { 370, 95 }, -170.5f, 0.0f }, { { 390, 95 }, 170.5f, 0.0f } } },
            { "past the left edge comes in at -180", false,
              { { { 10, 95 }, 170.5f, 0.0f }, { { -10, 95 }, -170.5f, 0.0f } } },
            { "above and below the view", false,
              { { { 100, 50 }, 85.5f, 42.5f }, { { 100, -30 }, 85.5f, 90.0f }, { { 100, 220 }, 85.5f, -90.0f } } },
            // The elevation stays at 20 in the top-down view.
            { "top-down above the centre", true, { { { 190, 20 }, 0.0f, 20.0f } } },
            { "top-down left and right", true, { { { 100, 95 }, 90.0f, 20.0f }, { { 280, 95 }, -90.0f, 20.0f } } },
            { "top-down below", true, { { { 190, 170 }, -180.0f, 20.0f }, { { 190, 400 }, -180.0f, 20.0f } } },
            { "top-down diagonal and outside", true,
              { { { 300, 40 }, -63.5f, 20.0f }, { { 600, 95 }, -90.0f, 20.0f } } },
        };

        for (const auto& c : cases)
        {
            LinkedEditor fixture;
            auto& view = fixture.mainView();
            // In the top-down view, (300, 40) is 110 right of the centre and 55 above it, which is
            // 63.43 degrees to the right, snapped to -63.5. A point there says nothing of the
            // elevation, which therefore keeps its 20.
            view.setTopDown (c.topDown);
            fixture.setParameters (45.0f, 20.0f, 10.0f);
            testutils::GestureLog gestures (fixture.processor);
            MouseGesture mouse (view.getHandle());

            for (size_t i = 0; i < c.steps.size(); ++i)
            {
                const auto& step = c.steps[i];

                if (i == 0)
                    mouse.down (step.position, left);
                else
                    mouse.drag (step.position, left);

                EXPECT_EQ (fixture.parameter (az), step.azimuth) << c.name << ", step " << i;
                EXPECT_EQ (fixture.parameter (el), step.elevation) << c.name << ", step " << i;
            }

            mouse.up ({});
            // One begin and one end for each parameter, however many drags lie between, so the
            // host can treat the whole drag as one change.
            EXPECT_EQ (gestureEdges (gestures.events),
                       juce::StringArray ({ "begin azimuth", "begin elevation", "end azimuth", "end elevation" }))
                << c.name;
            EXPECT_EQ (fixture.parameter (wd), 10.0f) << c.name;
        }
    }

    // The width at the press is changed by 180 degrees times the upward distance over the height,
    // and held between 0 and 180. Up 95 of 190 adds 90, so 30 becomes 120; up 19 adds 18 and gives
    // 48.
    TEST (PannerHandleMainView, CtrlDragSetsTheWidth180DegreesPerHeight)
    {
        // From width 30 in the 190-pixel-high view: each drag measured from the press.
        const struct
        {
            juce::Point<float> drag;
            float width;
        } drags[] = {
            { { 190, 0 }, 120.0f },      // up by half the height
            { { 250, 0 }, 120.0f },      // sideways movement does not count
            { { 190, -95 }, 180.0f },    // up by the height stops at 180
            { { 190, 76 }, 48.0f },      // up by a tenth
            { { 190, 114 }, 12.0f },     // down by a tenth
            { { 190, 190 }, 0.0f },      // down by half stops at 0
            { { 190, 1000 }, 0.0f },
        };

        LinkedEditor fixture;
        auto& view = fixture.mainView();
        fixture.setParameters (0.0f, 0.0f, 30.0f);
        // A ctrl-drag needs a picked entry, and at azimuth 0 and elevation 0 the own one lies
        // right under the press at (190, 95).
        auto& own = fixture.addSource (fixture.ownId());
        testutils::GestureLog gestures (fixture.processor);
        MouseGesture mouse (view.getHandle());

        mouse.down ({ 190, 95 }, ctrlLeft);
        EXPECT_EQ (gestures.events, juce::StringArray ("begin width"));

        // The steps that follow a limit come back to exact values: 48 after 180 shows that nothing
        // from the drag before is carried over.
        for (const auto& d : drags)
        {
            mouse.drag (d.drag, ctrlLeft);
            EXPECT_EQ (fixture.parameter (wd), d.width) << d.drag.toString();
            EXPECT_EQ (view.getHandle().getCurrentWidth(), d.width) << d.drag.toString();
            EXPECT_EQ ((double) own.width.getValue(), (double) d.width) << "the picked entry takes it too";
        }

        mouse.up ({});
        EXPECT_EQ (gestureEdges (gestures.events), juce::StringArray ({ "begin width", "end width" }));
        EXPECT_EQ (fixture.parameter (az), 0.0f);
        EXPECT_EQ (fixture.parameter (el), 0.0f);
    }

    // In the main view the own parameter is what a width drag changes, whichever entry was picked.
    // It starts from the own 30 and not from the entry's 10, so half the height gives 120 for
    // both; starting from the entry would give 100.
    TEST (PannerHandleMainView, CtrlDragOnAnotherEntryStartsFromTheOwnWidth)
    {
        LinkedEditor fixture;
        auto& view = fixture.mainView();
        fixture.setParameters (0.0f, 0.0f, 30.0f);
        fixture.addSource (fixture.ownId());
        auto& other = fixture.addSource ("other", 90.0, 0.0, 10.0);
        testutils::GestureLog gestures (fixture.processor);
        MouseGesture mouse (view.getHandle());

        // Azimuth 90 lies at (95, 95), where the main view draws nothing.
        mouse.down ({ 95, 95 }, ctrlLeft);
        ASSERT_EQ (view.getHandle().getPickedSourceIndex(), 1);
        mouse.drag ({ 95, 0 }, ctrlLeft);

        EXPECT_EQ ((double) other.width.getValue(), 120.0);
        EXPECT_EQ (fixture.parameter (wd), 120.0f);
        mouse.up ({});
        EXPECT_EQ (gestureEdges (gestures.events), juce::StringArray ({ "begin width", "end width" }));
    }

    // With ctrl or shift, a press that picks nothing must leave no trace: no gesture for the host
    // and no changed value, whatever the drag after it does.
    TEST (PannerHandleMainView, CtrlAndShiftWithoutAPickBeginNothingAndChangeNothing)
    {
        const struct
        {
            const char* name;
            bool ownEntry;
            juce::Point<float> press;
        } cases[] = {
            { "14 pixels from the own source", true, { 204, 95 } },
            { "diagonally 14.1 away", true, { 200, 105 } },
            { "no entry for this instance yet", false, { 190, 95 } },
        };

        for (const auto& c : cases)
        {
            for (const auto mods : { ctrlLeft, shiftLeft })
            {
                // Each combination gets a new editor, so neither a value nor a pick can be left
                // over from the one before.
                LinkedEditor fixture;
                auto& view = fixture.mainView();
                view.setTopDown (false);
                fixture.setParameters (0.0f, 0.0f, 30.0f);

                if (c.ownEntry)
                    fixture.addSource (fixture.ownId());

                testutils::GestureLog gestures (fixture.processor);
                MouseGesture mouse (view.getHandle());
                const auto what = juce::String (c.name) + (mods.isCtrlDown() ? ", ctrl" : ", shift");

                mouse.down (c.press, mods);
                // A ctrl-drag cannot widen what was not picked, nor a shift-drag in the
                // top-down view raise it.
                view.setTopDown (mods.isShiftDown());
                // Up by half the height would add 90 degrees to the width or 45 to the elevation,
                // so a wrongly applied drag could not vanish in the snapping.
                mouse.drag (c.press + juce::Point<float> (0, -95), mods);
                mouse.up ({});

                EXPECT_TRUE (gestures.events.isEmpty()) << what << ": " << gestures.events.joinIntoString (", ");
                EXPECT_EQ (fixture.parameter (wd), 30.0f) << what;
                EXPECT_EQ (fixture.parameter (el), 0.0f) << what;
                EXPECT_EQ (view.getHandle().getPickedSourceIndex(), -1) << what;
            }
        }

        // The plain press needs no pick.
        LinkedEditor fixture;
        testutils::GestureLog gestures (fixture.processor);
        MouseGesture mouse (fixture.mainView().getHandle());
        mouse.down ({ 95, 95 }, left);
        // The release is sent at (0, 0), which would be azimuth 180. The azimuth stays 90, so a
        // release ends the gestures without moving the source.
        mouse.up ({});
        EXPECT_EQ (fixture.parameter (az), 90.0f);
        EXPECT_EQ (gestureEdges (gestures.events),
                   juce::StringArray ({ "begin azimuth", "begin elevation", "end azimuth", "end elevation" }));
    }

    // In the top-down view a shift-drag changes the elevation by 90 degrees per view height, half
    // the rate of the width: up 38 of 190 adds 18, so 20 becomes 38. In the rectangular view,
    // where the mouse position already gives an elevation, the same drag moves the source.
    TEST (PannerHandleMainView, ShiftDragRaisesInTopDownAndMovesInRectangular)
    {
        const struct
        {
            juce::Point<float> drag;
            float elevation;
        } drags[] = {
            { { 190, -28 }, 38.0f },     // up by a fifth of 190: 18 degrees
            { { 300, -28 }, 38.0f },     // sideways movement does not count
            { { 190, -85 }, 65.0f },     // up by half: 45
            { { 190, -400 }, 90.0f },
            { { 190, 48 }, 2.0f },       // down by a fifth
            { { 190, 500 }, -90.0f },
        };

        {
            LinkedEditor fixture;
            auto& view = fixture.mainView();
            view.setTopDown (true);
            fixture.setParameters (0.0f, 20.0f, 30.0f);
            fixture.addSource (fixture.ownId());
            testutils::GestureLog gestures (fixture.processor);
            MouseGesture mouse (view.getHandle());

            // r = 85: azimuth 0 at elevation 20 lies at (190, 95 - 85 cos 20) = (190, 15.13).
            mouse.down ({ 190, 10 }, shiftLeft);
            // The elevation alone, as a shift-drag in this view never touches the azimuth.
            EXPECT_EQ (gestures.events, juce::StringArray ("begin elevation"));

            for (const auto& d : drags)
            {
                // As with the width, each position is measured from the press, so the step to 2 is
                // not affected by the 90 reached just before it.
                mouse.drag (d.drag, shiftLeft);
                EXPECT_EQ (fixture.parameter (el), d.elevation) << d.drag.toString();
                EXPECT_EQ (fixture.parameter (az), 0.0f) << d.drag.toString();
            }

            mouse.up ({});
            EXPECT_EQ (gestureEdges (gestures.events), juce::StringArray ({ "begin elevation", "end elevation" }));
            EXPECT_FALSE (gestures.events.contains ("value azimuth"));
        }

        {
            LinkedEditor fixture;
            auto& view = fixture.mainView();
            fixture.setParameters (0.0f, 0.0f, 30.0f);
            fixture.addSource (fixture.ownId());
            testutils::GestureLog gestures (fixture.processor);
            MouseGesture mouse (view.getHandle());

            mouse.down ({ 190, 95 }, shiftLeft);
            // The same target as in the plain drag test, x 95 and y 47, and so the same azimuth 90
            // and elevation 45.5.
            mouse.drag ({ 95, 47 }, shiftLeft);
            EXPECT_EQ (fixture.parameter (az), 90.0f);
            EXPECT_EQ (fixture.parameter (el), 45.5f);
            mouse.up ({});

            // The shift press begins the elevation gesture alone; the drag moves the source as a plain drag.
            EXPECT_EQ (gestures.events, juce::StringArray ({ "begin elevation", "value elevation", "value azimuth",
                                                             "end elevation" }));
        }
    }

    // Each drag event looks at its own modifiers to decide what it does. The press settles only
    // the pick, the start values and which host gestures are begun and later ended.
    TEST (PannerHandleMainView, DragModifiersDecideNotThoseOfThePress)
    {
        LinkedEditor fixture;
        auto& view = fixture.mainView();
        fixture.setParameters (0.0f, 0.0f, 30.0f);
        fixture.addSource (fixture.ownId());
        testutils::GestureLog gestures (fixture.processor);
        MouseGesture mouse (view.getHandle());

        mouse.down ({ 190, 95 }, ctrlLeft);
        mouse.drag ({ 95, 47 }, left);
        EXPECT_EQ (fixture.parameter (az), 90.0f) << "a drag without ctrl moves the source";
        EXPECT_EQ (fixture.parameter (wd), 30.0f);

        // Up 95 from the press at y 95, half the height, so 30 + 90 = 120. The plain drag in
        // between moves the source but not this reference point.
        mouse.drag ({ 95, 0 }, ctrlLeft);
        EXPECT_EQ (fixture.parameter (wd), 120.0f) << "from the width at the press";
        mouse.up ({});
        EXPECT_EQ (gestureEdges (gestures.events), juce::StringArray ({ "begin width", "end width" }));
    }

    // In the main view a double click sets the azimuth to 0, and in the rectangular view the
    // elevation too, each as a complete gesture of its own. A parameter that is already 0 gets no
    // gesture, and the overlay ignores the double click.
    TEST (PannerHandleMainView, DoubleClickReturnsToTheFront)
    {
        const struct
        {
            const char* name;
            bool overlay, topDown;
            float azimuth, elevation;
            float expectedAzimuth, expectedElevation;
            juce::StringArray events;
        } cases[] = {
            { "rectangular", false, false, 45.0f, 20.0f, 0.0f, 0.0f,
              { "begin azimuth", "value azimuth", "end azimuth", "begin elevation", "value elevation",
                "end elevation" } },
            { "top-down keeps the elevation", false, true, 45.0f, 20.0f, 0.0f, 20.0f,
              { "begin azimuth", "value azimuth", "end azimuth" } },
            { "already at the front", false, false, 0.0f, 0.0f, 0.0f, 0.0f, {} },
            { "overlay rectangular", true, false, 45.0f, 20.0f, 45.0f, 20.0f, {} },
            { "overlay top-down", true, true, 45.0f, 20.0f, 45.0f, 20.0f, {} },
        };

        for (const auto& c : cases)
        {
            LinkedEditor fixture;
            auto& view = c.overlay ? fixture.overlayView() : fixture.mainView();
            view.setTopDown (c.topDown);
            fixture.setParameters (c.azimuth, c.elevation, 30.0f);
            fixture.addSource (fixture.ownId());
            testutils::GestureLog gestures (fixture.processor);

            // The point lies well away from the source in each case, so the reset cannot depend on
            // a pick.
            MouseGesture (view.getHandle()).doubleClick ({ 100, 60 });

            EXPECT_EQ (fixture.parameter (az), c.expectedAzimuth) << c.name;
            EXPECT_EQ (fixture.parameter (el), c.expectedElevation) << c.name;
            EXPECT_EQ (fixture.parameter (wd), 30.0f) << c.name;
            EXPECT_EQ (gestures.events, c.events) << c.name << ": " << gestures.events.joinIntoString (", ");
            // The handle's copy is compared too, so that what it works with agrees with the
            // parameter after the reset.
            EXPECT_EQ (view.getHandle().getCurrentAzimuth(), c.expectedAzimuth) << c.name;
        }
    }
}

namespace
{
    using namespace pannertest;

    // A grabbed source keeps its distance from the mouse instead of jumping to it. The source at
    // (208.33, 111.11) counts as (208, 111); a press at (212, 114) and a drag to (262, 139) move
    // it by 50 and 25, so the target is (258, 136).
    struct OverlayDragStep
    {
        juce::Point<float> mouse;
        juce::Point<int> target;   // the picked position cut toward zero, plus the drag distance
    };

    //==============================================================================
    TEST (PannerHandleOverlay, DraggingAnotherSourceSendsItsRecordOncePerDragEvent)
    {
        // The overlay view is 500 x 250. The other source (30, 10) lies at (208.33, 111.11)
        // rectangular and at (193.37, 26.92) top-down (r = 115).
        const struct
        {
            const char* name;
            bool topDown;
            juce::Point<float> press;
            std::vector<OverlayDragStep> drags;
        } cases[] = {
            { "rectangular", false, { 212, 114 },
              { { { 262, 139 }, { 258, 136 } }, { { 112, 64 }, { 108, 61 } }, { { -300, 114 }, { -304, 111 } },
                { { 212, -200 }, { 208, -203 } } } },
            { "top-down", true, { 190, 30 },
              { { { 190, 128 }, { 193, 124 } }, { { 400, 30 }, { 403, 26 } } } },
        };

        for (const auto& c : cases)
        {
            LinkedEditor fixture;
            auto& view = fixture.overlayView();
            // The targets in the table were worked out for this size, so a changed layout should
            // fail here and not in every angle.
            ASSERT_EQ (view.getBounds().getWidth(), 500);
            ASSERT_EQ (view.getBounds().getHeight(), 250);
            view.setTopDown (c.topDown);
            // The own values lie far from those of the dragged source, so a write to the wrong one
            // would show at the end.
            fixture.setParameters (-100.0f, -30.0f, 40.0f);
            fixture.addSource (fixture.ownId());
            auto& other = fixture.addSource ("other", 30.0, 10.0, 20.0, "Bass", "ff00ff00");
            // Throws away what was sent during the set-up, so that the messages of each drag can
            // be counted.
            fixture.linked.sent();

            testutils::GestureLog gestures (fixture.processor);
            MouseGesture mouse (view.getHandle());
            mouse.down (c.press, left);
            ASSERT_EQ (view.getHandle().getPickedSourceIndex(), 1) << c.name;
            // The press begins both host gestures although the picked source is another
            // instance's. No value follows them, as the end of the test shows.
            EXPECT_EQ (gestures.events, juce::StringArray ({ "begin azimuth", "begin elevation" })) << c.name;

            for (const auto& d : c.drags)
            {
                mouse.drag (d.mouse, left);

                // The expected angles are worked out from whole target pixels. In the top-down
                // view only the azimuth follows the mouse, while the elevation stays at the
                // record's 10.
                const float expectedAzimuth = c.topDown ? topDownAzimuthAt (d.target.x, d.target.y, 500.0f, 250.0f)
                                                        : rectangularAzimuthAt (d.target.x, 500.0f);
                const float expectedElevation = c.topDown ? 10.0f : rectangularElevationAt (d.target.y, 250.0f);
                const auto what = juce::String (c.name) + " " + d.mouse.toString();

                EXPECT_NEAR ((double) other.azimuth.getValue(), expectedAzimuth, 1.0e-4) << what;
                EXPECT_NEAR ((double) other.elevation.getValue(), expectedElevation, 1.0e-4) << what;
                // Text in the var would convert to the same number, so the type is checked by
                // itself.
                EXPECT_TRUE (other.azimuth.getValue().isDouble()) << what;

                // Asking for the messages also takes them off the list, so each drag is counted
                // alone. Both angles must travel in one message, so a receiver gets them together.
                const auto sent = fixture.sentMessages ("SourceProperties");
                ASSERT_EQ (sent.size(), 1) << what;
                // Field 1 is the sender and field 2 the source that is meant. They differ here
                // because one instance moves the source of another. Azimuth, elevation and width
                // follow in that order.
                EXPECT_EQ (sent[0][1], fixture.ownId()) << what;
                EXPECT_EQ (sent[0][2], "other") << what;
                EXPECT_NEAR (sent[0][3].getDoubleValue(), expectedAzimuth, 1.0e-4) << what;
                EXPECT_NEAR (sent[0][4].getDoubleValue(), expectedElevation, 1.0e-4) << what;
                EXPECT_EQ (sent[0][5].getDoubleValue(), 20.0) << what;
                // Name and colour go along unchanged: a drag sends the whole record, not just the
                // angles that moved.
                EXPECT_EQ (sent[0].joinIntoString (" ").fromFirstOccurrenceOf ("TrackName", true, false),
                           "TrackName Bass TrackColour ff00ff00")
                    << what;
            }

            mouse.up ({});
            EXPECT_EQ (gestures.events, juce::StringArray ({ "begin azimuth", "begin elevation", "end azimuth",
                                                             "end elevation" }))
                << c.name << ": the own parameters do not move";
            EXPECT_EQ (fixture.parameter (az), -100.0f) << c.name;
            EXPECT_EQ (fixture.parameter (el), -30.0f) << c.name;
            EXPECT_EQ ((double) other.width.getValue(), 20.0) << c.name;
        }
    }

    // Both drags start from the picked record's values and not from the own parameters. With the
    // own width 40, the first case would end at 130 instead of 110.
    TEST (PannerHandleOverlay, CtrlAndShiftDragsOnAnotherSourceChangeOnlyTheRecordAndSendNothing)
    {
        const struct
        {
            const char* name;
            ModifierKeys mods;
            bool topDown;
            juce::Point<float> press;
            // Negative is upward. Down 50 of 250 takes 36 degrees from the width 20, which stops
            // at 0; down 500 takes 180 from the elevation 10, which stops at -90.
            float dy;
            double width, elevation;   // of the record afterwards
            juce::StringArray edges;
        } cases[] = {
            // From the record's width 20: up by half of 250 is 90 more.
            { "ctrl rectangular", ctrlLeft, false, { 208, 111 }, -125.0f, 110.0, 10.0, { "begin width", "end width" } },
            { "ctrl top-down", ctrlLeft, true, { 193, 27 }, 50.0f, 0.0, 10.0, { "begin width", "end width" } },
            // From the record's elevation 10: up by 50 of 250 is 18 more.
            { "shift top-down", shiftLeft, true, { 193, 27 }, -50.0f, 20.0, 28.0,
              { "begin elevation", "end elevation" } },
            { "shift top-down past the pole", shiftLeft, true, { 193, 27 }, 500.0f, 20.0, -90.0,
              { "begin elevation", "end elevation" } },
        };

        for (const auto& c : cases)
        {
            LinkedEditor fixture;
            auto& view = fixture.overlayView();
            view.setTopDown (c.topDown);
            fixture.setParameters (-100.0f, -30.0f, 40.0f);
            fixture.addSource (fixture.ownId());
            auto& other = fixture.addSource ("other", 30.0, 10.0, 20.0, "Bass", "ff00ff00");
            fixture.linked.sent();

            testutils::GestureLog gestures (fixture.processor);
            MouseGesture mouse (view.getHandle());
            mouse.down (c.press, c.mods);
            ASSERT_EQ (view.getHandle().getPickedSourceIndex(), 1) << c.name;
            // The 7 pixels sideways must have no effect, which the unchanged azimuth of 30
            // confirms below.
            mouse.drag (c.press + juce::Point<float> (7.0f, c.dy), c.mods);
            mouse.up ({});

            EXPECT_EQ ((double) other.width.getValue(), c.width) << c.name;
            EXPECT_NEAR ((double) other.elevation.getValue(), c.elevation, 1.0e-4) << c.name;
            EXPECT_EQ ((double) other.azimuth.getValue(), 30.0) << c.name;
            EXPECT_EQ (fixture.linked.sent(), juce::StringArray()) << c.name;
            EXPECT_EQ (gestures.events, c.edges) << c.name << ": " << gestures.events.joinIntoString (", ");
            EXPECT_EQ (fixture.parameter (wd), 40.0f) << c.name;
            EXPECT_EQ (fixture.parameter (el), -30.0f) << c.name;
        }
    }

    // In the overlay too, the own source moves through its parameters, so that the host sees value
    // changes between begin and end. The other entry must keep its angles.
    TEST (PannerHandleOverlay, OwnEntryMovesTheOwnParameters)
    {
        LinkedEditor fixture;
        auto& view = fixture.overlayView();
        fixture.setParameters (90.0f, 0.0f, 40.0f);
        fixture.addSource ("other", -30.0, 0.0, 20.0);
        auto& own = fixture.addSource (fixture.ownId());
        own.azimuth = -90.0;   // the record lags; the parameters count
        testutils::GestureLog gestures (fixture.processor);
        MouseGesture mouse (view.getHandle());

        // Azimuth 90 lies at (125, 125) in the 500 x 250 view; 20 to the right of it
        // and 25 up is azimuth 75.6 and elevation 18, snapped.
        mouse.down ({ 127, 126 }, left);
        // The record says azimuth -90, which lies at x 375. Only the parameters put the own source
        // under this press at x 127.
        ASSERT_EQ (view.getHandle().getPickedSourceIndex(), 1);
        mouse.drag ({ 147, 101 }, left);
        mouse.up ({});

        EXPECT_EQ (fixture.parameter (az), 75.5f);
        EXPECT_EQ (fixture.parameter (el), 18.0f);
        EXPECT_EQ (gestures.events, juce::StringArray ({ "begin azimuth", "begin elevation", "value elevation",
                                                         "value azimuth", "end azimuth", "end elevation" }));
        EXPECT_EQ ((double) fixture.processor.sourceList[0]->azimuth.getValue(), -30.0);
    }

    // In the overlay a plain press begins and ends both gestures even when it hits nothing, while
    // ctrl and shift begin none. That is why one set of events is expected for three rounds.
    TEST (PannerHandleOverlay, PressOnNothingBeginsAndEndsTheGesturesAndMovesNothing)
    {
        LinkedEditor fixture;
        auto& view = fixture.overlayView();
        fixture.setParameters (90.0f, 0.0f, 40.0f);
        auto& other = fixture.addSource ("other", -30.0, 0.0, 20.0);
        fixture.linked.sent();
        testutils::GestureLog gestures (fixture.processor);
        MouseGesture mouse (view.getHandle());

        for (const auto mods : { left, ctrlLeft, shiftLeft })
        {
            mouse.down ({ 400, 20 }, mods);
            // The drag ends about 10 pixels from the other source at (291.67, 125), inside the
            // reach of a press. It must not pick the source up on the way.
            mouse.drag ({ 300, 120 }, mods);
            mouse.up ({});
        }

        EXPECT_EQ (gestures.events, juce::StringArray ({ "begin azimuth", "begin elevation", "end azimuth",
                                                         "end elevation" }));
        EXPECT_EQ ((double) other.azimuth.getValue(), -30.0);
        EXPECT_EQ ((double) other.width.getValue(), 20.0);
        EXPECT_EQ (fixture.linked.sent(), juce::StringArray());
    }

    // The pick is kept as an index, so it can outlast the entry it was made for. A drag has to
    // notice that and do nothing, while the release still ends the gestures that were begun.
    TEST (PannerHandleOverlay, PickOfAnEntryThatLeftChangesNothing)
    {
        for (const bool overlay : { true, false })
        {
            for (const auto mods : { left, ctrlLeft })
            {
                if (! overlay && mods == left)
                    continue;   // the main view's plain drag needs no pick

                const auto what = juce::String (overlay ? "overlay" : "main") + (mods.isCtrlDown() ? ", ctrl" : "");
                LinkedEditor fixture;
                auto& view = overlay ? fixture.overlayView() : fixture.mainView();
                fixture.setParameters (90.0f, 0.0f, 40.0f);
                auto& own = fixture.addSource (fixture.ownId());
                fixture.addSource ("leaving", -30.0, 0.0, 20.0);
                // Worked out from the view's size, as the overlay and the main view differ in it
                // and the source must lie under the press in both.
                const auto leavingAt = PannerHandle::projectRectangular (-30.0f, 0.0f, (float) view.getWidth(),
                                                                         (float) view.getHeight());
                fixture.linked.sent();
                testutils::GestureLog gestures (fixture.processor);
                MouseGesture mouse (view.getHandle());

                mouse.down (leavingAt, mods);
                ASSERT_EQ (view.getHandle().getPickedSourceIndex(), 1) << what;
                // Taken away between press and drag: the list now has one entry, and the picked
                // index 1 points behind it.
                fixture.processor.removeInstance ("leaving");
                ASSERT_EQ (fixture.processor.sourceList.size(), 1);

                mouse.drag (leavingAt + juce::Point<float> (40, -60), mods);
                mouse.up ({});

                EXPECT_EQ (fixture.linked.sent(), juce::StringArray()) << what;
                EXPECT_EQ (fixture.parameter (az), 90.0f) << what;
                EXPECT_EQ (fixture.parameter (wd), 40.0f) << what;
                // The own entry was added without angles or width. Still void means that the drag
                // did not fall on the entry that stayed.
                EXPECT_TRUE (own.azimuth.getValue().isVoid()) << what;
                EXPECT_TRUE (own.width.getValue().isVoid()) << what;
                EXPECT_EQ (gestureEdges (gestures.events),
                           mods.isCtrlDown()
                               ? juce::StringArray ({ "begin width", "end width" })
                               : juce::StringArray ({ "begin azimuth", "begin elevation", "end azimuth",
                                                      "end elevation" }))
                    << what << ": the release ends what the press began";
                EXPECT_FALSE (gestures.events.joinIntoString (" ").contains ("value")) << what;
            }
        }
    }
}

namespace
{
    using namespace pannertest;

    // The tests tell shapes apart by colour: white centre dots, grey width marks, and edge dots in
    // the accent or marker colour. A source marked in this same grey would be taken for a width
    // mark.
    constexpr juce::uint32 white = 0xFFFFFFFF;
    constexpr juce::uint32 grey = 0xFF424242;
    constexpr juce::uint32 accent = 0xFF56C2ED;

    struct Dot
    {
        juce::uint32 colour;
        juce::Point<float> centre;
        float diameter;
    };

    // Everything but the grey width marks is a dot: a filled circle.
    std::vector<Dot> dotsOf (const RecordingContext& context)
    {
        // The dots stay in the order they were painted, which the tests compare as well: the white
        // centre of a source first, then its two edge dots.
        std::vector<Dot> dots;

        for (const auto& op : context.shapes())
            if (op.colour.getARGB() != grey)
                dots.push_back ({ op.colour.getARGB(), op.bounds.getCentre(), op.bounds.getWidth() });

        return dots;
    }

    // The counterpart of dotsOf: the lines and arcs that show a width. The whole operation is
    // kept, because the tests also ask its path about single points.
    std::vector<RecordingContext::Op> greyOf (const RecordingContext& context)
    {
        std::vector<RecordingContext::Op> ops;

        for (const auto& op : context.shapes())
            if (op.colour.getARGB() == grey)
                ops.push_back (op);

        return ops;
    }

    // A failed ASSERT leaves this function only, not the test. Here it keeps the loop from reading
    // beyond the shorter of the two lists.
    void expectDots (const std::vector<Dot>& actual, const std::vector<Dot>& expected)
    {
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < actual.size(); ++i)
        {
            SCOPED_TRACE ("dot " + std::to_string (i));
            EXPECT_EQ (actual[i].colour, expected[i].colour) << hex (juce::Colour (actual[i].colour));
            EXPECT_NEAR (actual[i].centre.x, expected[i].centre.x, 0.01f);
            EXPECT_NEAR (actual[i].centre.y, expected[i].centre.y, 0.01f);
            EXPECT_NEAR (actual[i].diameter, expected[i].diameter, 0.01f);
        }
    }

    // Paints straight into the recording context, with no window involved. The font is set
    // beforehand because the names are drawn in whatever font the graphics context holds.
    void paintHandle (PannerHandle& handle, RecordingContext& context, const juce::Font& font = {})
    {
        juce::Graphics g (context);
        g.setFont (font);
        handle.paint (g);
    }

    //==============================================================================
    TEST (PannerHandleDrawing, RectangularSourceWithItsWidthLineAndWrappedCopies)
    {
        // The two ends in pixels. Width 90 spans 400 * 90 / 360 = 100 pixels around the source at
        // 200, so 150 to 250. A line that leaves the view is drawn twice, one view width apart:
        // -11.1 to 33.3 and again 388.9 to 433.3.
        struct Segment { float from, to; };

        // The main view at 400 x 200, so s = 1: centre dots 7, edge dots 15.
        const struct
        {
            const char* name;
            float azimuth, elevation, width;
            std::vector<Segment> line;
            // A dot that reaches over a side edge is drawn again one view width away, so the
            // source at 394.44 also appears at -5.56. Exactly on the edge, all three dots are
            // doubled, which makes six.
            std::vector<Dot> dots;
        } cases[] = {
            { "centre, width 90", 0.0f, 0.0f, 90.0f, { { 150.0f, 250.0f } },
              { { white, { 200, 100 }, 7 }, { accent, { 150, 100 }, 15 }, { accent, { 250, 100 }, 15 } } },
            { "full width", 0.0f, 30.0f, 180.0f, { { 100.0f, 300.0f } },
              { { white, { 200, 66.667f }, 7 }, { accent, { 100, 66.667f }, 15 }, { accent, { 300, 66.667f }, 15 } } },
            // Both side edges are azimuth 180: each dot shows half at either side.
            { "azimuth 180, width 0", 180.0f, 0.0f, 0.0f, {},
              { { white, { 0, 100 }, 7 }, { white, { 400, 100 }, 7 }, { accent, { 0, 100 }, 15 },
                { accent, { 400, 100 }, 15 }, { accent, { 0, 100 }, 15 }, { accent, { 400, 100 }, 15 } } },
            // sx = 11.11, half = 22.22: the width crosses the left edge.
            { "across the left edge", 170.0f, 45.0f, 40.0f, { { 388.889f, 433.333f }, { -11.111f, 33.333f } },
              { { white, { 11.111f, 50 }, 7 }, { accent, { 388.889f, 50 }, 15 }, { accent, { -11.111f, 50 }, 15 },
                { accent, { 33.333f, 50 }, 15 } } },
            // sx = 394.44, half = 11.11: across the right edge.
            { "across the right edge", -175.0f, -90.0f, 20.0f, { { 383.333f, 405.556f }, { -16.667f, 5.556f } },
              { { white, { 394.444f, 200 }, 7 }, { white, { -5.556f, 200 }, 7 }, { accent, { 383.333f, 200 }, 15 },
                { accent, { 5.556f, 200 }, 15 }, { accent, { 405.556f, 200 }, 15 } } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            LinkedEditor fixture;
            auto& view = fixture.mainView();
            view.setSize (400, 200);
            fixture.setParameters (c.azimuth, c.elevation, c.width);

            // The context records the drawing calls instead of filling pixels, so positions and
            // sizes can be compared to a fraction of a pixel.
            RecordingContext context;
            paintHandle (view.getHandle(), context);

            expectDots (dotsOf (context), c.dots);
            const auto lines = greyOf (context);

            if (c.line.empty())
            {
                EXPECT_TRUE (lines.empty()) << "no width line";
                continue;
            }

            ASSERT_EQ (lines.size(), 1u) << "one path for the whole width";
            // The first dot is the white centre of the source, and the line runs at its height.
            const float y = c.dots.front().centre.y;
            juce::Path expected;

            // Each segment is an outline 1 thick, which is then stroked with 2. The expected path
            // is built in the same two steps, since the stroke and its rounded ends widen the
            // bounds.
            for (const auto& s : c.line)
                expected.addLineSegment ({ s.from, y, s.to, y }, 1.0f);

            EXPECT_TRUE (boundsNear (lines[0].bounds, strokedBounds (expected, 2.0f, juce::PathStrokeType::curved,
                                                                     juce::PathStrokeType::rounded)));

            // Two segments at opposite edges have the same bounds as one line across the whole
            // view. The midpoints, and the gap at x 200 checked afterwards, tell the two apart.
            for (const auto& s : c.line)
                EXPECT_TRUE (lines[0].path.contains ({ (s.from + s.to) * 0.5f, y }))
                    << "segment " << s.from << " to " << s.to;

            if (c.line.size() == 2)
                EXPECT_FALSE (lines[0].path.contains ({ 200.0f, y })) << "nothing across the middle";
        }
    }

    // The edge dots measure 15 + 7.5 sin el, so a raised source looks larger: 20.303 at 45
    // degrees, 22.5 at the zenith and 7.5 at the nadir. The arc lies on a ring of radius 90 cos
    // el, which is 63.64 at 45 degrees and shrinks to nothing at the poles.
    TEST (PannerHandleDrawing, TopDownSourceWithItsArcAndElevationSizedEdgeDots)
    {
        // The main view at 400 x 200: centre (200, 100), r = 90.
        const struct
        {
            const char* name;
            float azimuth, elevation, width;
            // The first edge lies at the azimuth plus half the width, the second at the azimuth
            // minus it: 30 with width 60 gives 60 and 0.
            juce::Point<float> source, edge1, edge2;
            float edgeDiameter, ringRadius;
        } cases[] = {
            { "front quarter", 30.0f, 0.0f, 60.0f, { 155.0f, 22.058f }, { 122.058f, 55.0f }, { 200.0f, 10.0f }, 15.0f,
              90.0f },
            { "right, raised 45", -90.0f, 45.0f, 90.0f, { 263.640f, 100.0f }, { 245.0f, 55.0f }, { 245.0f, 145.0f },
              20.303f, 63.640f },
            { "back, width 0", 180.0f, 0.0f, 0.0f, { 200.0f, 190.0f }, { 200.0f, 190.0f }, { 200.0f, 190.0f }, 15.0f,
              90.0f },
            { "zenith", 60.0f, 90.0f, 40.0f, { 200.0f, 100.0f }, { 200.0f, 100.0f }, { 200.0f, 100.0f }, 22.5f, 0.0f },
            { "nadir", 60.0f, -90.0f, 40.0f, { 200.0f, 100.0f }, { 200.0f, 100.0f }, { 200.0f, 100.0f }, 7.5f, 0.0f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            LinkedEditor fixture;
            auto& view = fixture.mainView();
            view.setSize (400, 200);
            view.setTopDown (true);
            fixture.setParameters (c.azimuth, c.elevation, c.width);

            RecordingContext context;
            paintHandle (view.getHandle(), context);

            expectDots (dotsOf (context), { { white, c.source, 7.0f },
                                            { accent, c.edge1, c.edgeDiameter },
                                            { accent, c.edge2, c.edgeDiameter } });

            // With width 0, or at a pole where the ring has no radius, there is no arc length to
            // compare, so only the dots are checked.
            if (c.width > 0.0f && c.ringRadius > 0.0f)
            {
                EXPECT_EQ (context.shapes().front().colour.getARGB(), grey) << "the arc lies under the dots";
                const auto lines = greyOf (context);
                ASSERT_EQ (lines.size(), 1u);
                // JUCE measures arc angles clockwise from the top in radians, while azimuth grows
                // to the left, hence the minus signs. The front quarter runs from azimuth 0 to 60,
                // which is 0 to -60 degrees here.
                const auto arc = arcPath (200.0f, 100.0f, c.ringRadius, -(c.azimuth - c.width * 0.5f) * pi / 180.0f,
                                          -(c.azimuth + c.width * 0.5f) * pi / 180.0f);
                EXPECT_TRUE (boundsNear (lines[0].bounds, strokedBounds (arc, 3.0f, juce::PathStrokeType::curved,
                                                                         juce::PathStrokeType::rounded),
                                         0.05f));
            }
        }
    }

    // The set-up holds what must not show in this view: a track name, a red marker colour, an own
    // record at another azimuth and a second source.
    TEST (PannerHandleDrawing, MainViewDrawsTheOwnSourceAloneInAccentWithoutAName)
    {
        for (const bool topDown : { false, true })
        {
            SCOPED_TRACE (topDown ? "top-down" : "rectangular");
            LinkedEditor fixture;
            auto& view = fixture.mainView();
            view.setSize (400, 200);
            view.setTopDown (topDown);
            fixture.setParameters (0.0f, 0.0f, 0.0f);
            fixture.processor.ownSource.trackName = "Lead";
            fixture.processor.setMarkerColour (juce::Colour (0xffff0000));
            fixture.addSource (fixture.ownId(), 90.0, 0.0, 0.0);
            fixture.addSource ("other", -90.0, 0.0, 0.0, "Bass", "ff00ff00");

            RecordingContext context;
            paintHandle (view.getHandle(), context);

            const juce::Point<float> at = topDown ? juce::Point<float> (200, 10) : juce::Point<float> (200, 100);
            // With width 0 both edge dots fall on the centre, so three dots share one point.
            expectDots (dotsOf (context), { { white, at, 7 }, { accent, at, 15 }, { accent, at, 15 } });
            EXPECT_TRUE (context.glyphs().empty());
        }
    }

    // The own source comes first, from the parameters. The list follows in its order, without the
    // own entry, so nothing is drawn twice.
    TEST (PannerHandleDrawing, OverlayDrawsEverySourceOnceInItsMarkerColourWithItsName)
    {
        for (const bool topDown : { false, true })
        {
            SCOPED_TRACE (topDown ? "top-down" : "rectangular");
            LinkedEditor fixture;
            auto& view = fixture.overlayView();
            view.setSize (400, 200);
            view.setTopDown (topDown);
            fixture.setParameters (0.0f, 0.0f, 0.0f);
            fixture.processor.ownSource.trackName = "Lead";

            // The own entry's record lags behind the parameters: it is not drawn.
            fixture.addSource (fixture.ownId(), 135.0, 0.0, 0.0, "Lead", "ffff0000");
            fixture.addSource ("green", 90.0, 0.0, 0.0, "Bass", "ff00ff00");
            fixture.addSource ("zero", -90.0, 0.0, 0.0, "Keys", "0");
            fixture.addSource ("empty", 45.0, 0.0, 0.0, {}, {});
            fixture.addSource ("half red", -45.0, 0.0, 0.0, "Pad", "80ff0000");
            fixture.addSource ("announced only");

            const juce::Font font (13.0f);
            RecordingContext context;
            paintHandle (view.getHandle(), context, font);

            // The elevation is 0 for each source here, so the azimuth alone gives the point in
            // either view.
            const auto at = [topDown] (float azimuth)
            {
                return topDown ? topDownPoint (azimuth, 0.0f, 400.0f, 200.0f)
                               : rectangularPoint (azimuth, 0.0f, 400.0f, 200.0f);
            };

            // Colours are kept as text: "0", an empty text and one never set fall back to the
            // accent colour, while "80ff0000" keeps its half transparency.
            const struct
            {
                float azimuth;
                juce::uint32 colour;
                const char* name;
            } expected[] = {
                { 0.0f, accent, "Lead" },   // no marker colour yet: "0"
                { 90.0f, 0xff00ff00, "Bass" },
                { -90.0f, accent, "Keys" },
                { 45.0f, accent, "" },
                { -45.0f, 0x80ff0000, "Pad" },
                { 0.0f, accent, "" },       // fields never set read as 0
            };

            std::vector<Dot> dots;

            // No source has a width, so each gives a white centre and two edge dots at the same
            // point. The marker colour goes to the edge dots only.
            for (const auto& e : expected)
            {
                dots.push_back ({ white, at (e.azimuth), 7.0f });
                dots.push_back ({ e.colour, at (e.azimuth), 15.0f });
                dots.push_back ({ e.colour, at (e.azimuth), 15.0f });
            }

            expectDots (dotsOf (context), dots);

            const auto glyphs = context.glyphs();
            // Each call starts where the last name ended and returns where its own ends. The names
            // must therefore come in the order of the sources, and the final check finds any text
            // left over.
            size_t next = 0;

            for (const auto& e : expected)
            {
                if (juce::String (e.name).isEmpty())
                    continue;

                const auto s = at (e.azimuth);
                // The box is 150 x 20, centred on the source, with its middle 15 pixels above it.
                // Its corner is cut to whole pixels: a source at (200, 10) gives the corner (125,
                // -15).
                const juce::Rectangle<float> area ((float) (int) (s.x - 75.0f), (float) (int) (s.y - 15.0f - 10.0f),
                                                   150.0f, 20.0f);
                next = expectText (glyphs, next, e.name, area, juce::Colour (e.colour), font);
            }

            EXPECT_EQ (next, glyphs.size()) << "no other text";
        }
    }

    // The marker colour reaches the drawing as text, in which fully transparent black is "0", the
    // same as no colour. Such a choice therefore shows in the accent colour, while another
    // translucent colour is kept.
    TEST (PannerHandleDrawing, OverlayOwnSourceTakesTheMarkerColourThroughItsText)
    {
        const struct
        {
            const char* name;
            // Empty means that no colour is set at all, which is a different path from setting 0,
            // although both end at the accent colour.
            std::optional<juce::uint32> custom;
            juce::uint32 expected;
        } cases[] = {
            { "no colour", std::nullopt, accent },
            { "custom red", 0xffff0000u, 0xffff0000u },
            { "custom transparent black", 0u, accent },
            { "custom translucent", 0x40102030u, 0x40102030u },
        };

        for (const auto& c : cases)
        {
            LinkedEditor fixture;
            auto& view = fixture.overlayView();
            view.setSize (400, 200);

            if (c.custom)
                fixture.processor.setMarkerColour (juce::Colour (*c.custom));

            RecordingContext context;
            paintHandle (view.getHandle(), context);
            expectDots (dotsOf (context), { { white, { 200, 100 }, 7 }, { c.expected, { 200, 100 }, 15 },
                                            { c.expected, { 200, 100 }, 15 } });
            EXPECT_TRUE (context.glyphs().empty()) << c.name << ": no track name, no text";
        }
    }

    // At scale 1.25 the dots grow from 7 and 15 to 8.75 and 18.75, the line and the arc thicken,
    // and the name moves further up. Positions do not change, as they depend on the view's size
    // alone, and the name's box stays 150 x 20.
    TEST (PannerHandleDrawing, OverlayScalesDotsLinesAndNameOffsetByTheEditorScale)
    {
        LinkedEditor fixture;
        // The overlay lies in a window of its own and not inside the editor, so the handle has to
        // apply the editor's scale to its marks itself.
        fixture.editor->setTransform (juce::AffineTransform::scale (1.25f));
        ASSERT_FLOAT_EQ (juce::Component::getApproximateScaleFactorForComponent (fixture.editor.get()), 1.25f);

        auto& view = fixture.overlayView();
        view.setSize (400, 200);
        fixture.setParameters (0.0f, 0.0f, 90.0f);
        fixture.processor.ownSource.trackName = "Lead";
        const juce::Font font (11.0f);

        {
            SCOPED_TRACE ("rectangular");
            RecordingContext context;
            paintHandle (view.getHandle(), context, font);
            expectDots (dotsOf (context), { { white, { 200, 100 }, 8.75f }, { accent, { 150, 100 }, 18.75f },
                                            { accent, { 250, 100 }, 18.75f } });

            // The segment is 1.25 thick, its stroke still 2.
            juce::Path line;
            line.addLineSegment ({ 150.0f, 100.0f, 250.0f, 100.0f }, 1.25f);
            const auto lines = greyOf (context);
            ASSERT_EQ (lines.size(), 1u);
            EXPECT_TRUE (boundsNear (lines[0].bounds, strokedBounds (line, 2.0f, juce::PathStrokeType::curved,
                                                                     juce::PathStrokeType::rounded)));

            // y = 100 - 18.75 - 10, cut to 71.
            expectText (context.glyphs(), 0, "Lead", { 125.0f, 71.0f, 150.0f, 20.0f }, juce::Colour (accent), font);
        }

        {
            SCOPED_TRACE ("top-down");
            view.setTopDown (true);
            // Elevation 30 gives an edge dot a size that depends on scale and height at once:
            // 18.75 + 9.375 * 0.5 = 23.4375.
            fixture.setParameters (0.0f, 30.0f, 90.0f);
            RecordingContext context;
            paintHandle (view.getHandle(), context, font);

            // d = 18.75 + 9.375 sin 30; the ring has radius 90 cos 30.
            const auto s = topDownPoint (0.0f, 30.0f, 400.0f, 200.0f);
            expectDots (dotsOf (context), { { white, s, 8.75f },
                                            { accent, topDownPoint (45.0f, 30.0f, 400.0f, 200.0f), 23.4375f },
                                            { accent, topDownPoint (-45.0f, 30.0f, 400.0f, 200.0f), 23.4375f } });

            const auto arc = arcPath (200.0f, 100.0f, 90.0f * std::cos (30.0f * degree), 45.0f * pi / 180.0f,
                                      -45.0f * pi / 180.0f);
            const auto lines = greyOf (context);
            ASSERT_EQ (lines.size(), 1u);
            EXPECT_TRUE (boundsNear (lines[0].bounds, strokedBounds (arc, 3.75f, juce::PathStrokeType::curved,
                                                                     juce::PathStrokeType::rounded),
                                     0.05f));

            expectText (context.glyphs(), 0, "Lead",
                        { (float) (int) (s.x - 75.0f), (float) (int) (s.y - 23.4375f - 10.0f), 150.0f, 20.0f },
                        juce::Colour (accent), font);
        }

        // The main view draws at scale 1 whatever the editor's transform.
        RecordingContext context;
        auto& mainView = fixture.mainView();
        mainView.setSize (400, 200);
        mainView.setTopDown (false);
        paintHandle (mainView.getHandle(), context);
        // The elevation 30 set for the top-down part still holds, so y = 200 * (90 - 30) / 180 =
        // 66.667.
        expectDots (dotsOf (context), { { white, { 200, 66.667f }, 7 }, { accent, { 150, 66.667f }, 15 },
                                        { accent, { 250, 66.667f }, 15 } });
    }

    TEST (PannerHandleDrawing, AnUnknownModeDrawsNothing)
    {
        LinkedEditor fixture;
        auto& handle = fixture.overlayView().getHandle();
        fixture.addSource ("other", 10.0, 10.0, 10.0, "Bass", "ff00ff00");
        handle.setViewMode (2);

        RecordingContext context;
        paintHandle (handle, context);
        // There is a source to draw, so an empty recording is down to the mode. All operations are
        // looked at here, not only shapes and text.
        EXPECT_TRUE (context.ops.empty());
    }
}

namespace
{
    using namespace pannertest;

    // Hands out a pointer into the processor's own list, to be used at once and not kept. Null
    // means that the instance is not listed, which the waiting code below takes as not yet.
    const SourceProperties* findSource (const OrbisalAudioProcessor& processor, const juce::String& id)
    {
        for (auto* record : processor.sourceList)
            if (record->instanceId.toString() == id)
                return record;

        return nullptr;
    }

    // Two instances on the test process's own link: the overlay of one moves the other.
    TEST (PannerHandleLinked, DraggingAnotherInstancesSourceMovesItsParametersInGestures)
    {
        ASSERT_TRUE (prepareDisplayForPeers());
        testutils::PosedProcessor a, b;
        auto& pa = a.processor;
        auto& pb = b.processor;
        const auto idB = pb.hub.getInstanceId();

        testutils::setParameter (pb, az, 30.0f);
        testutils::setParameter (pb, el, 10.0f);
        testutils::setParameter (pb, wd, 20.0f);

        // An entry can be listed before its angles have arrived, and unset angles would read as 0.
        // It is therefore asked for its direction first, and only then are the values compared,
        // exactly.
        const auto holds = [] (const OrbisalAudioProcessor& viewer, const juce::String& id, double azimuth,
                               double elevation)
        {
            const auto* record = findSource (viewer, id);
            return record != nullptr && record->hasDirection() && (double) record->azimuth.getValue() == azimuth
                   && (double) record->elevation.getValue() == elevation;
        };

        // The editor is opened only after both records are there, so the press finds the source it
        // aims at.
        ASSERT_TRUE (linktest::pumpUntil ([&] {
            return holds (pa, idB, 30.0, 10.0) && findSource (pa, pa.hub.getInstanceId()) != nullptr;
        })) << "A lists itself and holds B's record";

        // The caller owns the editor that createEditor returns, so it goes straight into a
        // unique_ptr.
        std::unique_ptr<OrbisalAudioProcessorEditor> editor (
            dynamic_cast<OrbisalAudioProcessorEditor*> (pa.createEditor()));
        auto& view = EditorParts (*editor).overlaySourcePanner();
        ASSERT_FALSE (view.isTopDown());
        ASSERT_EQ (view.getWidth(), 500);

        testutils::GestureLog gesturesA (pa), gesturesB (pb);
        MouseGesture mouse (view.getHandle());

        // B lies at (208.33, 111.11); 50 right and 25 down is azimuth -5.76 and
        // elevation -7.92, which B snaps to -6 and -8.
        mouse.down ({ 208, 111 }, left);
        mouse.drag ({ 258, 136 }, left);

        // The event log below shows the azimuth handled before the elevation. Once the new
        // elevation is there, the azimuth must be too and can be checked without waiting.
        ASSERT_TRUE (linktest::pumpUntil ([&] { return testutils::getParameter (pb, el) == -8.0f; }));
        EXPECT_EQ (testutils::getParameter (pb, az), -6.0f);
        EXPECT_EQ (testutils::getParameter (pb, wd), 20.0f);
        // The drag left the unsnapped -5.76 and -7.92 in the first instance's record. Seeing -6
        // and -8 there proves that the answer of the second instance has replaced them.
        EXPECT_TRUE (linktest::pumpUntil ([&] { return holds (pa, idB, -6.0, -8.0); }))
            << "B's own record comes back to A";

        mouse.up ({});
        linktest::pumpFor (100);

        // A received record is applied as one complete gesture per parameter, one after the other,
        // and the width gets one too although its value stays 20. In the dragging instance the two
        // gestures overlap instead, from press to release.
        EXPECT_EQ (gestureEdges (gesturesB.events),
                   juce::StringArray ({ "begin azimuth", "end azimuth", "begin elevation", "end elevation",
                                        "begin width", "end width" }))
            << "B's host sees the move";
        EXPECT_EQ (gesturesA.events, juce::StringArray ({ "begin azimuth", "begin elevation", "end azimuth",
                                                          "end elevation" }))
            << "A's own parameters do not move";
        EXPECT_EQ (testutils::getParameter (pa, az), 0.0f);

        // Closed while both processors are still alive, since an editor must not outlive the
        // processor it belongs to.
        editor.reset();
    }
}
