/*
 * Draws sliders with VarnLookAndFeel into a RecordingContext and compares the logged fills with
 * shapes worked out by hand, so no pixels are rendered. Table-driven tests pass positions,
 * proportions and angles straight to drawLinearSlider or drawRotarySlider; two others call
 * slider.paint(), so that the framework's own layout feeds the drawing. Expected lists are in
 * drawing order, which makes a change of order fail as well as a change of geometry. Each case
 * gets a fresh context because ops accumulate, and each test declares its look-and-feel before the
 * guard and the sliders that use it, so that it is destroyed last.
 */
#include "DrawingExpectations.h"
#include "RecordingContext.h"

#include <ComponentPropertyKeys.h>
#include <Palette.h>
#include <Slider_reverse.h>
#include <VarnLookAndFeel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace
{
    using Kind = RecordingContext::Kind;
    using Rect = juce::Rectangle<float>;

    // ARGB literals, compared exactly with getARGB(), so a changed colour in the look-and-feel
    // shows up here. Each channel of darkAccent is the accent's divided by 1.4 and truncated, e.g.
    // 0x56 = 86 gives 61 = 0x3D. The default variant uses it for the thumb and value part of a
    // disabled slider, while the grey parts keep their colour.
    constexpr juce::uint32 grey = 0xFF787878;
    constexpr juce::uint32 accent = 0xFF56C2ED;
    constexpr juce::uint32 darkAccent = 0xFF3D8AA9;

    // One expected fill. For a stroke, bounds is the box of the stroked outline, so it is larger
    // than the line's own geometry by half the stroke width at the sides.
    struct Shape
    {
        juce::uint32 colour;
        Rect bounds;
    };

    // Matches the context's rectangles and paths one to one, by position in the list, with the
    // expected ones. Shapes without area are dropped from the drawn side only, so an expected list
    // must leave them out itself.
    void expectShapes (const RecordingContext& context, const std::vector<Shape>& expected)
    {
        // Zero-length strokes leave an outline with no area: nothing is drawn for them.
        std::vector<RecordingContext::Op> drawn;

        for (const auto& op : context.shapes())
            if (op.bounds.getWidth() > 0.001f && op.bounds.getHeight() > 0.001f)
                drawn.push_back (op);

        // A failed ASSERT returns from this helper, not from the calling test: the loop below
        // never indexes past either list, and the caller still runs what follows, such as its
        // setLookAndFeel (nullptr).
        ASSERT_EQ (drawn.size(), expected.size());

        for (size_t i = 0; i < drawn.size(); ++i)
        {
            SCOPED_TRACE ("shape " + std::to_string (i));
            EXPECT_EQ (drawn[i].colour.getARGB(), expected[i].colour) << hex (drawn[i].colour);
            EXPECT_TRUE (boundsNear (drawn[i].bounds, expected[i].bounds));
        }
    }

    // The stroke adds 1 on each side of the 10-pixel circle, hence 12. ring (50, 5) spans x 44 to
    // 56 and y -1 to 11, so it may reach outside a 10-high slider area.
    Rect ring (float cx, float cy)   // a 10-pixel thumb ring drawn 2 wide
    {
        return Rect (12.0f, 12.0f).withCentre ({ cx, cy });
    }

    enum class SliderKind { normal, reversed };

    // One call of drawLinearSlider and the shapes it must leave. sliderPos is a pixel position
    // handed over as it is, not derived from a value; minimum and maximum matter where a key makes
    // the drawing start from the position of value 0.
    struct LinearCase
    {
        const char* name;
        SliderKind kind;
        juce::Slider::SliderStyle style;
        double minimum, maximum;
        std::vector<const char*> keys;
        bool enabled;
        juce::Rectangle<int> area;
        float sliderPos;
        std::vector<Shape> expected;
    };

    // Builds a slider with the given style and range, and stores each key as a property on it. The
    // look-and-feel picks its variant from the presence of these keys. The caller owns the result
    // and decides on parent, bounds and colours.
    std::unique_ptr<juce::Slider> makeSlider (SliderKind kind, juce::Slider::SliderStyle style,
                                              double minimum, double maximum, const std::vector<const char*>& keys)
    {
        // The two branches have different pointer types; the conditional converts the derived one
        // to unique_ptr<juce::Slider>, and deletion through that base works because components
        // have virtual destructors.
        auto slider = kind == SliderKind::reversed ? std::make_unique<Slider_reverse>() : std::make_unique<juce::Slider>();
        slider->setSliderStyle (style);
        slider->setRange (minimum, maximum);

        // A key stored as false still counts.
        for (auto key : keys)
            slider->getProperties().set (key, false);

        return slider;
    }

    // The table is built on the first call and shared afterwards, so the returned reference stays
    // valid for the whole run. Default-variant cases list the grey parts first (end ticks, a tick
    // at zero if there is one, the rest of the track), then the ring, then the value segment.
    const std::vector<LinearCase>& linearCases()
    {
        using S = juce::Slider;
        // In the first case the area is 10 high, so the track is 10 / 4 = 2.5 thick and centred on
        // y = 5, from 3.75 to 6.25. The thumb at 50 keeps 5 + 4 = 9 pixels clear on each side:
        // value track 0 to 41, grey 59 to 200. Areas 16 high and 70 wide both give a thickness of
        // 4. In the reversed case 0 lies a quarter into -50 to 150, mirrored to 0.75 * 200 = 150,
        // so the value segment runs from 59 to 150, 91 long.
        static const std::vector<LinearCase> cases {
            { "horizontal, 10 high", SliderKind::normal, S::LinearHorizontal, 0, 1, {}, true, { 0, 0, 200, 10 }, 50,
              { { grey, { -0.5f, 3.75f, 1, 2.5f } }, { grey, { 199.5f, 3.75f, 1, 2.5f } },
                { grey, { 59, 3.75f, 141, 2.5f } }, { accent, ring (50, 5) }, { accent, { 0, 3.75f, 41, 2.5f } } } },
            { "horizontal, forWidth changes nothing", SliderKind::normal, S::LinearHorizontal, 0, 1,
              { ComponentPropertyKeys::forWidth }, true, { 0, 0, 200, 10 }, 50,
              { { grey, { -0.5f, 3.75f, 1, 2.5f } }, { grey, { 199.5f, 3.75f, 1, 2.5f } },
                { grey, { 59, 3.75f, 141, 2.5f } }, { accent, ring (50, 5) }, { accent, { 0, 3.75f, 41, 2.5f } } } },
            { "horizontal, disabled", SliderKind::normal, S::LinearHorizontal, 0, 1, {}, false, { 0, 0, 200, 10 }, 50,
              { { grey, { -0.5f, 3.75f, 1, 2.5f } }, { grey, { 199.5f, 3.75f, 1, 2.5f } },
                { grey, { 59, 3.75f, 141, 2.5f } }, { darkAccent, ring (50, 5) }, { darkAccent, { 0, 3.75f, 41, 2.5f } } } },
            { "horizontal, thumb at the maximum end", SliderKind::normal, S::LinearHorizontal, 0, 1, {}, true, { 0, 0, 200, 10 }, 200,
              { { grey, { -0.5f, 3.75f, 1, 2.5f } }, { grey, { 199.5f, 3.75f, 1, 2.5f } },
                { accent, ring (200, 5) }, { accent, { 0, 3.75f, 191, 2.5f } } } },
            { "horizontal, thumb at the minimum end", SliderKind::normal, S::LinearHorizontal, 0, 1, {}, true, { 0, 0, 200, 10 }, 0,
              { { grey, { -0.5f, 3.75f, 1, 2.5f } }, { grey, { 199.5f, 3.75f, 1, 2.5f } },
                { grey, { 9, 3.75f, 191, 2.5f } }, { accent, ring (0, 5) } } },
            { "two-value horizontal: one ring, no pointers", SliderKind::normal, S::TwoValueHorizontal, 0, 1, {}, true, { 0, 0, 200, 10 }, 50,
              { { grey, { -0.5f, 3.75f, 1, 2.5f } }, { grey, { 199.5f, 3.75f, 1, 2.5f } },
                { grey, { 59, 3.75f, 141, 2.5f } }, { accent, ring (50, 5) }, { accent, { 0, 3.75f, 41, 2.5f } } } },
            { "vertical, 70 wide", SliderKind::normal, S::LinearVertical, 0, 1, {}, true, { 0, 0, 70, 200 }, 150,
              { { grey, { 33, 199.5f, 4, 1 } }, { grey, { 33, -0.5f, 4, 1 } },
                { grey, { 33, 0, 4, 141 } }, { accent, ring (35, 150) }, { accent, { 33, 159, 4, 41 } } } },
            { "horizontal FromCentre, thumb right of zero", SliderKind::normal, S::LinearHorizontal, -180, 180,
              { ComponentPropertyKeys::fromCentre }, true, { 0, 0, 200, 16 }, 150,
              { { grey, { -0.5f, 6, 1, 4 } }, { grey, { 199.5f, 6, 1, 4 } }, { grey, { 99.5f, 6, 1, 4 } },
                { grey, { 159, 6, 41, 4 } }, { grey, { 0, 6, 141, 4 } }, { accent, ring (150, 8) }, { accent, { 100, 6, 41, 4 } } } },
            { "horizontal fromCentre at value 0: no value segment", SliderKind::normal, S::LinearHorizontal, -180, 180,
              { ComponentPropertyKeys::fromCentreLower }, true, { 0, 0, 200, 16 }, 100,
              { { grey, { -0.5f, 6, 1, 4 } }, { grey, { 199.5f, 6, 1, 4 } }, { grey, { 99.5f, 6, 1, 4 } },
                { grey, { 109, 6, 91, 4 } }, { grey, { 0, 6, 91, 4 } }, { accent, ring (100, 8) } } },
            { "reversed FromCentre: zero where the reversed thumb of 0 sits", SliderKind::reversed, S::LinearHorizontal, -50, 150,
              { ComponentPropertyKeys::fromCentre }, true, { 0, 0, 200, 16 }, 50,
              { { grey, { -0.5f, 6, 1, 4 } }, { grey, { 199.5f, 6, 1, 4 } }, { grey, { 149.5f, 6, 1, 4 } },
                { grey, { 59, 6, 141, 4 } }, { grey, { 0, 6, 41, 4 } }, { accent, ring (50, 8) }, { accent, { 59, 6, 91, 4 } } } },
            { "vertical FromCentre, thumb above zero", SliderKind::normal, S::LinearVertical, -90, 90,
              { ComponentPropertyKeys::fromCentre }, true, { 0, 0, 70, 200 }, 40,
              { { grey, { 33, 199.5f, 4, 1 } }, { grey, { 33, -0.5f, 4, 1 } }, { grey, { 33, 99.5f, 4, 1 } },
                { grey, { 33, 0, 4, 31 } }, { grey, { 33, 49, 4, 151 } }, { accent, ring (35, 40) }, { accent, { 33, 49, 4, 51 } } } },
            { "vertical FromCentre, thumb below zero", SliderKind::normal, S::LinearVertical, -90, 90,
              { ComponentPropertyKeys::fromCentre }, true, { 0, 0, 70, 200 }, 160,
              { { grey, { 33, 199.5f, 4, 1 } }, { grey, { 33, -0.5f, 4, 1 } }, { grey, { 33, 99.5f, 4, 1 } },
                { grey, { 33, 0, 4, 151 } }, { grey, { 33, 169, 4, 31 } }, { accent, ring (35, 160) }, { accent, { 33, 100, 4, 51 } } } },
            { "bar, disabled: one fill, not darkened", SliderKind::normal, S::LinearBar, 0, 1,
              { ComponentPropertyKeys::standardLinear }, false, { 0, 0, 200, 20 }, 50,
              { { accent, { 0, 0.5f, 50, 19 } } } },
            { "vertical bar", SliderKind::normal, S::LinearBarVertical, 0, 1, {}, true, { 0, 0, 30, 200 }, 50,
              { { accent, { 0.5f, 50, 29, 150 } } } },
            { "standard horizontal", SliderKind::normal, S::LinearHorizontal, 0, 1,
              { ComponentPropertyKeys::standardLinear }, false, { 0, 0, 200, 16 }, 50,
              { { grey, { -2, 6, 204, 4 } }, { accent, { -2, 6, 54, 4 } }, { accent, { 45, 3, 10, 10 } } } },
        };
        return cases;
    }

    // Runs each row of linearCases() through drawLinearSlider. The call needs no slider bounds or
    // painting, since area and thumb position come from the row.
    TEST (LinearSliderDrawing, GeometryAndColours)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);

        for (const auto& c : linearCases())
        {
            SCOPED_TRACE (c.name);
            // The slider is disabled through its parent, because a component counts as enabled
            // only if its parents are too. The parent is declared first, so the slider is
            // destroyed before it and takes itself out of the parent.
            juce::Component parent;
            auto slider = makeSlider (c.kind, c.style, c.minimum, c.maximum, c.keys);
            parent.addAndMakeVisible (*slider);
            slider->setLookAndFeel (&lf);
            parent.setEnabled (c.enabled);

            RecordingContext context;
            juce::Graphics g (context);
            // Both the minimum and maximum positions are 0 here. The two-value row still expects
            // the same shapes as the one-value row, which pins down that the default variant draws
            // from sliderPos alone.
            lf.drawLinearSlider (g, c.area.getX(), c.area.getY(), c.area.getWidth(), c.area.getHeight(),
                                 c.sliderPos, 0.0f, 0.0f, c.style, *slider);

            expectShapes (context, c.expected);
            slider->setLookAndFeel (nullptr);
        }
    }

    // A pointer is the framework's pentagon in a square, its point on one side: the two
    // corners on that side are cut away, the two opposite it are filled.
    ::testing::AssertionResult pointsTowards (const juce::Path& pointer, Rect square, juce::Point<float> towards)
    {
        // The probes lie on the lines and diagonals through the centre of the square, so towards
        // must be a unit vector along one axis for them to hit the sides and corners.
        const auto centre = square.getCentre();
        // A little less than half the side, which keeps the probes off the edges where contains()
        // could go either way by rounding. For an 8-pixel square this is 3.6 out of 4.
        const auto reach = 0.45f * square.getWidth();
        // towards turned by a quarter: down (0, 1) gives (-1, 0). Which of the two perpendicular
        // directions it is does not matter, since both corners of each side are probed.
        const juce::Point<float> across (-towards.y, towards.x);

        struct Probe { juce::Point<float> p; bool inside; const char* what; };
        // For the square { 36, 27, 8, 8 } pointing down, the centre is (40, 31). The point is
        // probed at (40, 34.6) and must be inside, the corner (36.4, 34.6) must be outside, and
        // the opposite corner (43.6, 27.4) must be inside.
        const Probe probes[] = {
            { centre + towards * reach, true, "the point" },
            { centre + (towards + across) * reach, false, "a corner beside the point" },
            { centre + (towards - across) * reach, false, "the other corner beside the point" },
            { centre - (towards + across) * reach, true, "a corner opposite the point" },
            { centre - (towards - across) * reach, true, "the other corner opposite the point" },
        };

        // Stops at the first probe that disagrees. The message tells where the probe really is,
        // which is the reverse of the expected flag.
        for (const auto& pr : probes)
            if (pointer.contains (pr.p) != pr.inside)
                return ::testing::AssertionFailure() << pr.what << " at " << pr.p.toString() << " is "
                                                     << (pr.inside ? "outside" : "inside");

        return ::testing::AssertionSuccess();
    }

    // A min or max marker: the square it fills and the unit direction its point faces, towards the
    // slider's axis.
    struct Pointer
    {
        Rect square;
        juce::Point<float> towards;
    };

    // One row for the standard variant. An empty thumb means that neither a thumb nor its shadow
    // may be drawn; pointers are listed minimum first, in the order they are drawn.
    struct StandardLinearCase
    {
        const char* name;
        juce::Slider::SliderStyle style;
        juce::Rectangle<int> area;
        float sliderPos, minSliderPos, maxSliderPos;
        Rect background, valueTrack;
        std::optional<juce::Point<float>> thumb;
        std::vector<Pointer> pointers;
    };

    // Areas 30 across: tw = 4, T = 10; the axis at 35. The value track and the thumb
    // use different colours here, so the pointers' colour tells which one they take.
    TEST (LinearSliderDrawing, StandardVariantThumbShadowAndPointers)
    {
        using S = juce::Slider;
        // Directions in screen coordinates, where y grows downwards, so up is negative.
        const juce::Point<float> up (0, -1), down (0, 1), left (-1, 0), right (1, 0);
        const juce::Rectangle<int> horizontal (10, 20, 200, 30), vertical (20, 10, 30, 200);

        // Round caps lengthen each track by half its thickness at both ends: the area from 10 to
        // 210 gives a background from 8 to 212, 204 long. The value track runs from the start of
        // the area to the thumb (8 to 102), from minimum to maximum (38 to 162), or from minimum
        // to thumb (38 to 102) for three values. Vertical sliders grow upwards, so their minimum
        // position, 160, is the larger number. Each pointer square is 8 wide, centred on its
        // position, with one side on the axis at 35.
        const StandardLinearCase cases[] = {
            { "horizontal", S::LinearHorizontal, horizontal, 100, 40, 160,
              { 8, 33, 204, 4 }, { 8, 33, 94, 4 }, juce::Point<float> (100, 35), {} },
            { "two-value horizontal", S::TwoValueHorizontal, horizontal, 100, 40, 160,
              { 8, 33, 204, 4 }, { 38, 33, 124, 4 }, std::nullopt,
              { { { 36, 27, 8, 8 }, down }, { { 156, 35, 8, 8 }, up } } },
            { "three-value horizontal", S::ThreeValueHorizontal, horizontal, 100, 40, 160,
              { 8, 33, 204, 4 }, { 38, 33, 64, 4 }, juce::Point<float> (100, 35),
              { { { 36, 27, 8, 8 }, down }, { { 156, 35, 8, 8 }, up } } },
            { "vertical", S::LinearVertical, vertical, 100, 160, 40,
              { 33, 8, 4, 204 }, { 33, 98, 4, 114 }, juce::Point<float> (35, 100), {} },
            { "two-value vertical", S::TwoValueVertical, vertical, 100, 160, 40,
              { 33, 8, 4, 204 }, { 33, 38, 4, 124 }, std::nullopt,
              { { { 27, 156, 8, 8 }, right }, { { 35, 36, 8, 8 }, left } } },
            { "three-value vertical", S::ThreeValueVertical, vertical, 100, 160, 40,
              { 33, 8, 4, 204 }, { 33, 98, 4, 64 }, juce::Point<float> (35, 100),
              { { { 27, 156, 8, 8 }, right }, { { 35, 36, 8, 8 }, left } } },
        };

        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);
        constexpr juce::uint32 track = 0xFF30A050;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto slider = makeSlider (SliderKind::normal, c.style, 0, 1, { ComponentPropertyKeys::standardLinear });
            slider->setColour (juce::Slider::trackColourId, juce::Colour (track));

            RecordingContext context;
            juce::Graphics g (context);
            lf.drawLinearSlider (g, c.area.getX(), c.area.getY(), c.area.getWidth(), c.area.getHeight(),
                                 c.sliderPos, c.minSliderPos, c.maxSliderPos, c.style, *slider);

            // The thumb's shadow reaches the context as an image, apart from the rectangles and
            // paths. The count is asserted so that shadows[0] exists wherever a thumb is expected.
            const auto shadows = context.withKind (Kind::image);
            ASSERT_EQ (shadows.size(), c.thumb ? 1u : 0u);

            // Filled in drawing order: background, value track, then the thumb if there is one,
            // then the pointers. The pointer check further down relies on the pointers being last.
            std::vector<Shape> expected { { grey, c.background }, { track, c.valueTrack } };

            if (c.thumb)
            {
                // A circle of radius 6 about the thumb, moved by (2, 2) and grown by the blur radius 2 + 1.
                EXPECT_EQ (shadows[0].colour, juce::Colours::black.withAlpha (0.5f));
                // For the thumb at (100, 35) the 12-pixel square starts at (94, 29), moves to (96,
                // 31) and grows to { 93, 28, 18, 18 }.
                EXPECT_TRUE (boundsNear (shadows[0].bounds, Rect (12, 12).withCentre (*c.thumb).translated (2, 2).expanded (3)));
                // The standard thumb is a filled circle, so its bounds are the plain 10 pixels,
                // without the extra 2 that ring() has for its stroke.
                expected.push_back ({ accent, Rect (10, 10).withCentre (*c.thumb) });
            }

            for (const auto& pointer : c.pointers)
                expected.push_back ({ accent, pointer.square });

            // Compared without the area filter of expectShapes, so an empty shape would also break
            // the count. The paths are needed again below to test the pointers' direction.
            const auto shapes = context.shapes();
            ASSERT_EQ (shapes.size(), expected.size());

            for (size_t i = 0; i < shapes.size(); ++i)
            {
                SCOPED_TRACE ("shape " + std::to_string (i));
                EXPECT_EQ (shapes[i].colour.getARGB(), expected[i].colour) << hex (shapes[i].colour);
                EXPECT_TRUE (boundsNear (shapes[i].bounds, expected[i].bounds));
            }

            for (size_t i = 0; i < c.pointers.size(); ++i)
            {
                SCOPED_TRACE ("pointer " + std::to_string (i));
                // Pointers are the last shapes: with 5 shapes and 2 pointers these are indices 3
                // and 4. The count asserted above keeps the unsigned subtraction from wrapping.
                const auto& drawn = shapes[shapes.size() - c.pointers.size() + i];
                EXPECT_TRUE (pointsTowards (drawn.path, c.pointers[i].square, c.pointers[i].towards));
            }

            // The shadow goes under the thumb.
            if (c.thumb)
            {
                // Searches ops itself, since shapes() leaves out images and so loses their place
                // in the order.
                const auto shadowAt = std::find_if (context.ops.begin(), context.ops.end(),
                                                    [] (const auto& op) { return op.kind == Kind::image; });
                // The first path in the accent colour is the thumb: the value track has been given
                // its own colour, and the pointers, which share the accent, come after the thumb.
                const auto thumbAt = std::find_if (context.ops.begin(), context.ops.end(), [&] (const auto& op)
                                                   { return op.kind == Kind::path && op.colour.getARGB() == accent; });
                EXPECT_LT (shadowAt - context.ops.begin(), thumbAt - context.ops.begin());
            }
        }
    }

    // The framework's layout caps a 20-pixel text box below a 30-pixel slider at 15,
    // leaving a 15-pixel track area.
    TEST (LinearSliderDrawing, TrackWidthFromTheFrameworkLayout)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxBelow);
        slider.setLookAndFeel (&lf);
        // Asks for a text box 20 high, although only half the slider's 30 pixels will be granted.
        // With the full 20 the track area would be 10 high and the track 2.5 thick instead of
        // 3.75.
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 20);
        slider.setBounds (0, 0, 200, 30);

        RecordingContext context;
        juce::Graphics g (context);
        // paint() takes the area from the slider's own layout and passes it to the look-and-feel,
        // which the table-driven tests bypass.
        slider.paint (g);

        const auto shapes = context.shapes();
        ASSERT_FALSE (shapes.empty());
        // The default variant draws an end tick first, and a tick is as long as the track is
        // thick: 15 / 4 = 3.75, centred on 15 / 2 = 7.5.
        EXPECT_NEAR (shapes[0].bounds.getHeight(), 3.75f, 0.001f) << "tick length is the track width";
        EXPECT_NEAR (shapes[0].bounds.getCentreY(), 7.5f, 0.001f);
        slider.setLookAndFeel (nullptr);
    }

    // The mirrored proportion reaches the drawing through the framework's slider.
    TEST (LinearSliderDrawing, ReversedSliderDrawsItsThumbMirrored)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);
        Slider_reverse slider;
        slider.setLookAndFeel (&lf);
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (-180.0, 180.0);
        slider.setBounds (0, 0, 200, 20);

        // The thumb moves along this rectangle, not along the full width of 200, so expected
        // positions are measured from its left edge.
        const auto track = lf.getSliderLayout (slider).sliderBounds.toFloat();

        // Each proportion is one minus the usual one: 90 lies at (90 + 180) / 360 = 0.75 of the
        // range, so its mirrored thumb sits at 0.25. The two range ends swap sides.
        for (auto [value, proportion] : { std::pair { 90.0, 0.25f }, std::pair { -180.0, 1.0f }, std::pair { 180.0, 0.0f } })
        {
            slider.setValue (value, juce::dontSendNotification);
            RecordingContext context;
            juce::Graphics g (context);
            slider.paint (g);

            // Guards against a loop that passes because no shape matched.
            bool found = false;

            // The thumb is recognised by the 12 by 12 bounds of its stroked ring, so the test does
            // not depend on where in the drawing order it comes.
            for (const auto& op : context.shapes())
                if (std::abs (op.bounds.getWidth() - 12.0f) < 0.01f && std::abs (op.bounds.getHeight() - 12.0f) < 0.01f)
                {
                    found = true;
                    EXPECT_NEAR (op.bounds.getCentreX(), track.getX() + proportion * track.getWidth(), 0.5f) << value;
                }

            EXPECT_TRUE (found) << value;
        }

        slider.setLookAndFeel (nullptr);
    }

    //==============================================================================
    constexpr float pi = juce::MathConstants<float>::pi;

    // A stretch of the circle, in radians clockwise from straight up. from may be greater than to,
    // as in some ticks and value arcs; the stroked bounds are the same either way.
    struct Arc
    {
        juce::uint32 colour;
        float from, to;
    };

    // One call of drawRotarySlider. proportion is the thumb's place between the angles start and
    // end, from 0 to 1, and the thumb itself is not listed because the test derives it from these
    // three.
    struct RotaryCase
    {
        const char* name;
        std::vector<const char*> keys;
        bool enabled;
        float proportion, start, end;
        std::vector<Arc> arcs;   // in drawing order, before the thumb
    };

    // The thumb's angle: with proportion 0.25 between 1.2 pi and 2.8 pi it is 1.6 pi.
    float thetaOf (const RotaryCase& c)
    {
        return c.start + c.proportion * (c.end - c.start);
    }

    // About 0.2213 radians, the distance arcs keep from the thumb's angle at radius 40. It feeds
    // the expected arcs here, while GapAngleFor100PixelArea measures the same gap from the drawn
    // outlines.
    const float gapAngle = std::atan2 (9.0f, 40.0f);

    // Default rows list the rest of the arc, the end tick, the start tick and the value arc. A
    // tick reaches 0.025 to each side of its angle, 2 pixels at radius 40. With fromCentreLower
    // the grey part is instead a full ring broken only at the thumb, from theta + a to theta + 2
    // pi - a. The value arc starts at the middle of the range and stops at theta + a for theta
    // below 2 pi, at theta - a above it: 1.5 pi gives 1.5 pi + a, 3 pi gives 3 pi - a.
    std::vector<RotaryCase> rotaryCases()
    {
        const auto a = gapAngle;
        const auto jStart = 1.2f * pi, jEnd = 2.8f * pi;
        // The thumb angle shared by the default rows, 1.6 pi; their proportion of 0.25 has to stay
        // in step with the factor used here.
        const auto jTheta = jStart + 0.25f * (jEnd - jStart);
        return {
            { "default", {}, true, 0.25f, jStart, jEnd,
              { { grey, jTheta + a, jEnd }, { grey, jEnd + 0.025f, jEnd - 0.025f }, { grey, jStart - 0.025f, jStart + 0.025f },
                { accent, jStart, jTheta - a } } },
            { "FromCentre is ignored by the default variant", { ComponentPropertyKeys::fromCentre }, true, 0.25f, jStart, jEnd,
              { { grey, jTheta + a, jEnd }, { grey, jEnd + 0.025f, jEnd - 0.025f }, { grey, jStart - 0.025f, jStart + 0.025f },
                { accent, jStart, jTheta - a } } },
            { "disabled", {}, false, 0.25f, jStart, jEnd,
              { { grey, jTheta + a, jEnd }, { grey, jEnd + 0.025f, jEnd - 0.025f }, { grey, jStart - 0.025f, jStart + 0.025f },
                { darkAccent, jStart, jTheta - a } } },
            { "fromCentre, pi to 3pi, at the middle: no value arc", { ComponentPropertyKeys::fromCentreLower }, true, 0.5f, pi, 3 * pi,
              { { grey, 2 * pi + a, 4 * pi - a } } },
            { "fromCentre, pi to 3pi, at the maximum", { ComponentPropertyKeys::fromCentreLower }, true, 1.0f, pi, 3 * pi,
              { { grey, 3 * pi + a, 5 * pi - a }, { accent, 2 * pi, 3 * pi - a } } },
            { "fromCentre, 0 to 2pi, above the middle: the clamp is at 2pi, not at the middle", { ComponentPropertyKeys::fromCentreLower }, true, 0.75f, 0, 2 * pi,
              { { grey, 1.5f * pi + a, 3.5f * pi - a }, { accent, pi, 1.5f * pi + a } } },
            { "fromCentre, 1.5pi to 3.5pi, past 2pi", { ComponentPropertyKeys::fromCentreLower }, true, 0.75f, 1.5f * pi, 3.5f * pi,
              { { grey, 3 * pi + a, 5 * pi - a }, { accent, 2.5f * pi, 3 * pi - a } } },
            { "fromCentre, 0 to 2pi, below the middle", { ComponentPropertyKeys::fromCentreLower }, true, 0.25f, 0, 2 * pi,
              { { grey, 0.5f * pi + a, 2.5f * pi - a }, { accent, pi, 0.5f * pi + a } } },
            { "forWidth at the maximum spans pi about the middle", { ComponentPropertyKeys::forWidth }, true, 1.0f, 0, pi,
              { { grey, pi, pi }, { grey, pi + 0.025f, pi - 0.025f }, { grey, -0.025f, 0.025f }, { accent, 0, pi } } },
            { "forWidth with fromCentre stays centred on the middle", { ComponentPropertyKeys::forWidth, ComponentPropertyKeys::fromCentreLower },
              true, 0.5f, 0, pi,
              { { grey, 0.5f * pi + a, 2.5f * pi - a }, { accent, 0.25f * pi, 0.75f * pi } } },
        };
    }

    // Turns each row's arcs into the bounds of their stroked outlines, 4 wide at radius 40 with
    // butt ends, adds the thumb ring last and compares the whole list. The rows with forWidth
    // expect a value arc of proportion * (end - start), centred on the middle: 0.5 over 0 to pi
    // gives 0.25 pi to 0.75 pi.
    TEST (RotarySliderDrawing, DefaultVariantArcsAndThumb)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);
        const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;

        for (const auto& c : rotaryCases())
        {
            SCOPED_TRACE (c.name);
            juce::Component parent;
            auto slider = makeSlider (SliderKind::normal, juce::Slider::Rotary, 0, 1, c.keys);
            parent.addAndMakeVisible (*slider);
            parent.setEnabled (c.enabled);

            RecordingContext context;
            juce::Graphics g (context);
            lf.drawRotarySlider (g, 0, 0, 100, 100, c.proportion, c.start, c.end, *slider);

            std::vector<Shape> expected;

            // Arcs of no length are left out, because expectShapes also drops drawn outlines
            // without area. The forWidth row at the maximum has such an arc, from pi to pi;
            // keeping it would make the counts differ.
            for (const auto& arc : c.arcs)
                if (std::abs (arc.to - arc.from) > 1.0e-4f)
                    expected.push_back ({ arc.colour, strokedBounds (arcPath (50, 50, 40, arc.from, arc.to), 4.0f, curved,
                                                                     juce::PathStrokeType::butt) });

            const auto theta = thetaOf (c);
            // Angles start at straight up, while cos and sin start at the right, hence the quarter
            // turn. For 1.6 pi the thumb centre is about (11.96, 37.64), left of the centre and
            // above it.
            const juce::Point<float> thumb (50 + 40 * std::cos (theta - pi / 2), 50 + 40 * std::sin (theta - pi / 2));
            expected.push_back ({ c.enabled ? accent : darkAccent, ring (thumb.x, thumb.y) });

            expectShapes (context, expected);
        }
    }

    // Where the edges of a filled outline cross the circle of the given radius about the
    // centre, as angles clockwise from straight up relative to theta, in (-pi, pi].
    std::vector<float> crossingAngles (const juce::Path& outline, juce::Point<float> centre, float radius, float theta)
    {
        std::vector<float> angles;

        // Curves are walked as short straight segments, so each crossing can be found by solving
        // one quadratic per segment.
        for (juce::PathFlatteningIterator it (outline); it.next();)
        {
            // Coordinates relative to the circle's centre, in double, since the expected gap is
            // compared to within 0.0001 radians.
            const auto x1 = (double) it.x1 - centre.x, y1 = (double) it.y1 - centre.y;
            const auto dx = (double) it.x2 - it.x1, dy = (double) it.y2 - it.y1;

            // |p1 + t (p2 - p1)| = radius, for t in [0, 1).
            const auto a = dx * dx + dy * dy, b = 2 * (x1 * dx + y1 * dy), c = x1 * x1 + y1 * y1 - (double) radius * radius;
            const auto discriminant = b * b - 4 * a * c;

            // A segment of no length would divide by zero below, and a negative discriminant means
            // that its line misses the circle.
            if (a <= 0 || discriminant < 0)
                continue;

            // A line can cut the circle twice, so both roots are tried.
            for (auto sign : { -1.0, 1.0 })
            {
                const auto t = (-b + sign * std::sqrt (discriminant)) / (2 * a);

                // The half-open range counts a crossing at a shared vertex for only one of the two
                // segments. atan2 (x, -y) measures clockwise from straight up with y pointing
                // down, and remainder folds full turns away: for theta = 2 pi, a crossing at
                // 0.2213 gives 0.2213 - 6.2832 = -6.0619, folded back to 0.2213.
                if (t >= 0 && t < 1)
                    angles.push_back ((float) std::remainder (std::atan2 (x1 + t * dx, -(y1 + t * dy)) - (double) theta,
                                                              2 * juce::MathConstants<double>::pi));
            }
        }

        return angles;
    }

    // Every arc is stroked about the radius 40 with square-cut ends, so each end of an
    // arc is where its outline crosses that circle: the nearest such ends on either side
    // of the thumb give the gap the drawing leaves around it.
    TEST (RotarySliderDrawing, GapAngleFor100PixelArea)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);

        // Half the 10-pixel thumb plus the 4-pixel gap, seen from the radius 40.
        const auto expected = std::atan2 (10.0f / 2 + 4, 40.0f);
        // Checks the formula against a number worked out separately, atan (9 / 40), before
        // anything drawn is compared with it.
        ASSERT_NEAR (expected, 0.2213f, 0.0001f);

        struct Case { const char* name; std::vector<const char*> keys; float proportion, start, end; };
        // The thumb angles are 2 pi, 1.68 pi and 0.5 pi, so the gap is measured straight up, away
        // from the top and on a closed ring.
        const Case cases[] = {
            { "default", {}, 0.5f, 1.2f * pi, 2.8f * pi },
            { "default, thumb off the top", {}, 0.3f, 1.2f * pi, 2.8f * pi },
            { "fromCentre ring", { ComponentPropertyKeys::fromCentreLower }, 0.25f, 0, 2 * pi },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto slider = makeSlider (SliderKind::normal, juce::Slider::Rotary, 0, 1, c.keys);

            RecordingContext context;
            juce::Graphics g (context);
            lf.drawRotarySlider (g, 0, 0, 100, 100, c.proportion, c.start, c.end, *slider);

            const auto theta = c.start + c.proportion * (c.end - c.start);
            const juce::Point<float> centre (50, 50);
            auto shapes = context.shapes();
            // At least one arc must remain once the thumb is taken off, or there would be no gap
            // to measure.
            ASSERT_GE (shapes.size(), 2u);

            // The last shape is the thumb ring on the circle at theta.
            const juce::Point<float> thumb (50 + 40 * std::sin (theta), 50 - 40 * std::cos (theta));
            EXPECT_TRUE (boundsNear (shapes.back().bounds, ring (thumb.x, thumb.y)));
            // The ring's edges, 4 and 6 pixels from its centre, cross the circle at about 0.10 and
            // 0.15 radians, nearer than the arcs. Left in the list, it would be measured instead
            // of the gap.
            shapes.pop_back();

            // Start at the far side of the circle and shrink to the nearest crossing. If a side
            // has no crossing at all, the value stays at pi and the comparison below fails.
            auto before = -pi, after = pi;

            for (const auto& shape : shapes)
                for (auto a : crossingAngles (shape.path, centre, 40.0f, theta))
                {
                    if (a < 0)
                        before = juce::jmax (before, a);
                    else
                        after = juce::jmin (after, a);
                }

            EXPECT_NEAR (-before, expected, 1.0e-4f) << "gap on the start side";
            EXPECT_NEAR (after, expected, 1.0e-4f) << "gap on the end side";
        }
    }

    // Small areas leave no room for an arc. The standard variant must then draw nothing with an
    // area, and the default variant just its thumb ring.
    TEST (RotarySliderDrawing, AreaNarrowerThan20)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);

        for (auto standard : { false, true })
        {
            SCOPED_TRACE (standard ? "standard" : "default");
            auto slider = makeSlider (SliderKind::normal, juce::Slider::Rotary, 0, 1,
                                      standard ? std::vector<const char*> { ComponentPropertyKeys::standardRotary }
                                               : std::vector<const char*> {});
            RecordingContext context;
            juce::Graphics g (context);
            // The area starts at x = 5 and is 15 wide. The ring is expected at x = 5 + 10 = 15,
            // not at the area's middle of 12.5, and at the middle height of 50, with no shift from
            // the angle of 0.3 pi.
            lf.drawRotarySlider (g, 5, 0, 15, 100, 0.3f, 0, pi, *slider);

            if (standard)
                expectShapes (context, {});
            else
                expectShapes (context, { { accent, ring (15, 50) } });
        }
    }

    // The standard variant draws a full grey arc, a value arc on top if enabled, and a thumb with
    // a radial gradient. No gap is left around the thumb, so the value arc runs right up to its
    // angle.
    TEST (RotarySliderDrawing, StandardVariant)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);
        const auto start = 1.2f * pi, end = 2.8f * pi;

        struct Case { const char* name; std::vector<const char*> keys; bool enabled; float valueFrom; };
        // With either centre key the value arc starts at 2 pi, halfway between 1.2 pi and 2.8 pi.
        // The disabled row's valueFrom is not read, as no value arc is expected there.
        const Case cases[] = {
            { "enabled", { ComponentPropertyKeys::standardRotary }, true, start },
            { "FromCentre", { ComponentPropertyKeys::standardRotary, ComponentPropertyKeys::fromCentre }, true, 2 * pi },
            { "fromCentre", { ComponentPropertyKeys::standardRotary, ComponentPropertyKeys::fromCentreLower }, true, 2 * pi },
            { "disabled: no value arc", { ComponentPropertyKeys::standardRotary }, false, 0 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            juce::Component parent;
            auto slider = makeSlider (SliderKind::normal, juce::Slider::Rotary, 0, 1, c.keys);
            parent.addAndMakeVisible (*slider);
            parent.setEnabled (c.enabled);

            RecordingContext context;
            juce::Graphics g (context);
            const auto proportion = 0.8f;
            lf.drawRotarySlider (g, 0, 0, 100, 100, proportion, start, end, *slider);

            // 1.2 pi + 0.8 * 1.6 pi = 2.48 pi, past the middle, so the arc from 2 pi is not empty.
            const auto theta = start + proportion * (end - start);
            const auto lineW = 8.0f;
            const auto curved = juce::PathStrokeType::curved;
            const auto rounded = juce::PathStrokeType::rounded;
            const juce::Point<float> thumb (50 + 40 * std::cos (theta - pi / 2), 50 + 40 * std::sin (theta - pi / 2));

            // Rounded ends add a half circle of radius 4 to each end of the arc, which the bounds
            // have to include.
            std::vector<Shape> expected { { grey, strokedBounds (arcPath (50, 50, 40, start, end), lineW, curved, rounded) } };

            if (c.enabled)
                expected.push_back ({ 0xFF8ED6F3, strokedBounds (arcPath (50, 50, 40, c.valueFrom, theta), lineW, curved, rounded) });

            // The thumb is 16 across, twice the line width. Its colour entry is never compared,
            // since a gradient has no single colour; the checks after the loop cover its fill.
            expected.push_back ({ 0, Rect (16, 16).withCentre (thumb) });

            const auto shapes = context.shapes();
            ASSERT_EQ (shapes.size(), expected.size());

            // Stops one short of the end, leaving the thumb out. Written as i + 1 < size() so that
            // the unsigned size is never reduced.
            for (size_t i = 0; i + 1 < expected.size(); ++i)
            {
                EXPECT_EQ (shapes[i].colour.getARGB(), expected[i].colour);
                EXPECT_TRUE (boundsNear (shapes[i].bounds, expected[i].bounds));
            }

            const auto& thumbOp = shapes.back();
            EXPECT_TRUE (boundsNear (thumbOp.bounds, expected.back().bounds));
            // Asserted first, because the colour stops and points below mean something only for a
            // gradient fill.
            ASSERT_TRUE (thumbOp.gradient);
            EXPECT_TRUE (thumbOp.colourGradient.isRadial);
            EXPECT_EQ (thumbOp.colourGradient.getColour (0).getARGB(), 0xFF95D8F3u);
            EXPECT_EQ (thumbOp.colourGradient.getColour (1).getARGB(), accent);
            EXPECT_NEAR (thumbOp.colourGradient.point1.getDistanceFrom (thumb), 0.0f, 0.01f);
            // The outer point lies 8 pixels left of the centre, half of the 16-pixel thumb, so the
            // gradient ends exactly at the thumb's edge. These checks also run for the disabled
            // row, whose thumb keeps the same colours.
            EXPECT_NEAR (thumbOp.colourGradient.point2.getDistanceFrom (thumb - juce::Point<float> (8, 0)), 0.0f, 0.01f);
        }
    }
}
