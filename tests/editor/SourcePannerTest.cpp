/*
 * Checks how SourcePanner paints itself, answers its view menu and publishes its size, for the
 * main view and the overlay view of a linked editor. The paint tests draw a view into a
 * RecordingContext and compare the recorded shapes, by index, with a list built here from the same
 * dash arithmetic, then walk the recorded glyphs label by label. The menu tests set the mode
 * directly by result number and through a real popup opened by a right-click. The size tests
 * compare the overlay's published width and height with what the main view must leave untouched.
 * Order matters throughout: of shapes, of labels, and of the steps that carry one view's mode
 * forward.
 */
#include "MenuTestUtils.h"
#include "PannerTestUtils.h"

#include <SourcePanner.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using namespace pannertest;
    using Rect = juce::Rectangle<float>;

    // Colour of the four border strips, and so of the first recorded shape whenever no background
    // is filled.
    constexpr juce::uint32 accent = 0xFF56C2ED;

    // Shared by the grid dashes and the label text, so both are checked against one value.
    juce::Colour gridColour() { return juce::Colours::white.withAlpha (0.5f); }

    // Calls paint() directly, so child components are not drawn and only the view's own output is
    // recorded. The clip is set first because a bare context would not otherwise be limited to the
    // view.
    void paintView (SourcePanner& view, RecordingContext& context)
    {
        juce::Graphics g (context);
        g.reduceClipRegion (view.getLocalBounds());
        view.paint (g);
    }

    // One expected filled rectangle, matched with the recorded operation at the same index.
    struct Shape
    {
        juce::uint32 colour;
        Rect bounds;
    };

    // The dashes the framework draws along an axis-parallel line: on, off, on, ... from
    // its start, the last one cut at the end. It steps in fractions of the length, so
    // rounding can leave a sliver of a dash at the very end, as it does here.
    std::vector<Rect> dashes (juce::Point<float> from, juce::Point<float> to, float on, float off, float thickness)
    {
        std::vector<Rect> result;
        const auto delta = (to - from).toDouble();
        // One pixel as a fraction of the line's length: 1/400 for a line of 400. Dash and gap
        // lengths are scaled by it.
        const double step = 1.0 / delta.getDistanceFromOrigin();
        const bool horizontal = from.y == to.y;

        // With 3 on and 2 off over 400 pixels, the dashes run from 0 to 3, 5 to 8 and so on up to
        // 395 to 398. The next start would be exactly 1.0, but the summed fractions may land just
        // below it and add one more, tiny dash.
        for (double fraction = 0.0; fraction < 1.0;)
        {
            const double start = fraction;
            fraction += on * step;

            const auto a = from + (delta * start).toFloat();
            // Cuts the last dash at the line's end. With 4 on and 3 off over 400 pixels the 58th
            // dash starts at 399 and is one pixel long instead of four.
            const auto b = from + (delta * std::min (1.0, fraction)).toFloat();
            // A dash of no length has no sides.
            result.push_back (a == b ? Rect (a, b)
                                     : Rect (a, b).expanded (horizontal ? 0.0f : thickness * 0.5f,
                                                             horizontal ? thickness * 0.5f : 0.0f));
            fraction += off * step;
        }

        return result;
    }

    // Lists the shapes in painting order, since expectShapes() compares by index: the border
    // strips, then the dashes of each grid line in turn.
    std::vector<Shape> expectedBorderAndGrid (float w, float h, float on, float off, float thickness)
    {
        // The side strips start one pixel down and are two shorter than the view, so no corner is
        // covered twice. At a height of 200 they run from 1 to 199.
        std::vector<Shape> shapes = {
            { accent, { 0.0f, 0.0f, w, 1.0f } },
            { accent, { 0.0f, h - 1.0f, w, 1.0f } },
            { accent, { 0.0f, 1.0f, 1.0f, h - 2.0f } },
            { accent, { w - 1.0f, 1.0f, 1.0f, h - 2.0f } },
        };

        // These positions stay fractional, unlike the label centres: at a width of 403 the quarter
        // line lies at 100.75 while its label is centred on 100.
        const juce::Line<float> lines[] = { { 0.0f, h * 0.5f, w, h * 0.5f },
                                            { w * 0.5f, 0.0f, w * 0.5f, h },
                                            { w * 0.25f, 0.0f, w * 0.25f, h },
                                            { w * 0.75f, 0.0f, w * 0.75f, h } };

        // Each line starts a dash pattern of its own; nothing carries over from the line before.
        for (const auto& line : lines)
            for (const auto& dash : dashes (line.getStart(), line.getEnd(), on, off, thickness))
                shapes.push_back ({ gridColour().getARGB(), dash });

        return shapes;
    }

    void expectShapes (const std::vector<RecordingContext::Op>& actual, const std::vector<Shape>& expected)
    {
        // A different count ends this helper, because the loop would index past the shorter list.
        // It does not end the calling test, which goes on to the labels.
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < actual.size(); ++i)
        {
            SCOPED_TRACE ("shape " + std::to_string (i));
            EXPECT_EQ (actual[i].colour.getARGB(), expected[i].colour) << hex (actual[i].colour);
            EXPECT_TRUE (boundsNear (actual[i].bounds, expected[i].bounds));
        }
    }

    // A text and the whole-pixel point it is centred on.
    struct Label
    {
        const char* text;
        int cx, cy;
    };

    //==============================================================================
    TEST (SourcePannerPaint, BorderGridAndLabelsOfEachModeAndScale)
    {
        // In the order the labels are drawn. "back" stands at both side edges. The outer rows keep
        // half a label height from the edge, in whole pixels: 15 / 2 is 7, so they are centred on
        // 7 and on 200 - 7 = 193.
        const std::vector<Label> rectangular400 = { { "front", 200, 100 }, { "left", 100, 100 },
                                                    { "right", 300, 100 }, { "bottom", 200, 193 },
                                                    { "top", 200, 7 },     { "back", 0, 100 },
                                                    { "back", 400, 100 } };

        const struct
        {
            const char* name;
            bool overlay;
            // Set as the editor's transform. The overlay's dashes, line thickness and label height
            // follow it, while the main view's do not.
            float scale;
            bool topDown;
            int w, h;
            // Dash and gap as drawn, after scaling and rounding.
            float dashOn, dashOff;
            int fontHeight;
            std::vector<Label> labels;
        } cases[] = {
            { "main rectangular", false, 1.0f, false, 400, 200, 3.0f, 2.0f, 15, rectangular400 },
            { "main top-down", false, 1.0f, true, 400, 200, 3.0f, 2.0f, 15,
              { { "top/bottom", 200, 100 }, { "left", 100, 100 }, { "right", 300, 100 }, { "back", 200, 193 },
                { "front", 200, 7 } } },
            // Whole-pixel centres: each division rounds toward zero, (3w)/4 after the product.
            { "main rectangular, odd size", false, 1.0f, false, 403, 201, 3.0f, 2.0f, 15,
              { { "front", 201, 100 }, { "left", 100, 100 }, { "right", 302, 100 }, { "bottom", 201, 194 },
                { "top", 201, 7 }, { "back", 0, 100 }, { "back", 403, 100 } } },
            { "main top-down, odd size", false, 1.0f, true, 403, 201, 3.0f, 2.0f, 15,
              { { "top/bottom", 201, 100 }, { "left", 100, 100 }, { "right", 302, 100 }, { "back", 201, 194 },
                { "front", 201, 7 } } },
            { "main ignores the editor's scale", false, 1.25f, false, 400, 200, 3.0f, 2.0f, 15, rectangular400 },
            { "overlay at scale 1", true, 1.0f, false, 400, 200, 3.0f, 2.0f, 15, rectangular400 },
            // 3.75 and 2.5 rounded half away from zero; 18.75 rounded to 19, half of it 9.
            { "overlay at scale 1.25", true, 1.25f, false, 400, 200, 4.0f, 3.0f, 19,
              { { "front", 200, 100 }, { "left", 100, 100 }, { "right", 300, 100 }, { "bottom", 200, 191 },
                { "top", 200, 9 }, { "back", 0, 100 }, { "back", 400, 100 } } },
            { "overlay top-down at scale 1.25", true, 1.25f, true, 400, 200, 4.0f, 3.0f, 19,
              { { "top/bottom", 200, 100 }, { "left", 100, 100 }, { "right", 300, 100 }, { "back", 200, 191 },
                { "front", 200, 9 } } },
            // The dash 4.5 rounds away from zero to 5, the label height 22.5 as the
            // framework's roundToInt does, to the even 22.
            { "overlay at scale 1.5", true, 1.5f, false, 300, 150, 5.0f, 3.0f, 22,
              { { "front", 150, 75 }, { "left", 75, 75 }, { "right", 225, 75 }, { "bottom", 150, 139 },
                { "top", 150, 11 }, { "back", 0, 75 }, { "back", 300, 75 } } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // A new editor for each case, so that no scale, size or mode is left over from the
            // case before.
            LinkedEditor fixture;
            fixture.editor->setTransform (juce::AffineTransform::scale (c.scale));
            auto& view = c.overlay ? fixture.overlayView() : fixture.mainView();
            view.setSize (c.w, c.h);
            view.setTopDown (c.topDown);
            // Without a fill the border is the first shape, as expectedBorderAndGrid() assumes.
            view.setBackgroundColour (juce::Colours::transparentBlack);

            RecordingContext context;
            paintView (view, context);

            // Unlike the dash lengths, the thickness is not rounded: at scale 1.25 the overlay's
            // lines are 1.25 thick, so the one at y 100 reaches from 99.375 to 100.625.
            const float thickness = c.overlay ? c.scale : 1.0f;
            expectShapes (context.shapes(), expectedBorderAndGrid ((float) c.w, (float) c.h, c.dashOn, c.dashOff,
                                                                   thickness));

            const juce::Font font (juce::Font::getDefaultSansSerifFontName(), (float) c.fontHeight, juce::Font::bold);
            const auto glyphs = context.glyphs();
            size_t next = 0;

            // Every label gets an area as large as the view, moved so that its middle lies on the
            // label's centre. "back" at x 0 in a width of 400 gets the area from -200 to 200. The
            // returned index is where the next label's glyphs begin, so a missing or reordered
            // label shows up at once.
            for (const auto& label : c.labels)
                next = expectText (glyphs, next, label.text,
                                   juce::Rectangle<int> (label.cx - c.w / 2, label.cy - c.h / 2, c.w, c.h).toFloat(),
                                   gridColour(), font);

            // All glyphs must have been used up by the labels above; one left over means something
            // else was written.
            EXPECT_EQ (next, glyphs.size()) << "no other labels";
        }
    }

    TEST (SourcePannerPaint, BackgroundFillUnlessTransparent)
    {
        LinkedEditor fixture;
        auto& mainView = fixture.mainView();
        auto& overlayView = fixture.overlayView();

        // What the editor gives them: opaque black, and the shared overlay colour.
        EXPECT_EQ (mainView.getBackgroundColour().getARGB(), 0xFF000000u);
        EXPECT_EQ (overlayView.getBackgroundColour().getARGB(), 0x1AFFFFFFu);

        // The cases refer to the same two views and run in turn, each replacing the colour the
        // last one set. 0x80102030 is partly transparent: it is filled, yet does not make the view
        // opaque.
        const struct
        {
            SourcePanner& view;
            juce::uint32 colour;
        } cases[] = {
            { mainView, 0xFF000000u },
            { overlayView, 0x1AFFFFFFu },
            { mainView, 0x80102030u },
            { overlayView, 0x00000000u },
            { mainView, 0x00FF0000u },   // alpha 0 whatever the channels
        };

        for (const auto& c : cases)
        {
            c.view.setSize (400, 200);
            c.view.setBackgroundColour (juce::Colour (c.colour));
            // The colour comes back exactly as it was set, red channel included when the alpha is
            // 0.
            EXPECT_EQ (c.view.getBackgroundColour().getARGB(), c.colour);

            // Only a view that covers everything behind it may spare its parent's paint.
            EXPECT_EQ (c.view.isOpaque(), juce::Colour (c.colour).isOpaque()) << hex (juce::Colour (c.colour));

            RecordingContext context;
            paintView (c.view, context);
            const auto shapes = context.shapes();
            // front() below needs at least one shape.
            ASSERT_FALSE (shapes.empty());

            if (juce::Colour (c.colour).isTransparent())
            {
                EXPECT_EQ (shapes.front().colour.getARGB(), accent) << hex (juce::Colour (c.colour))
                                                                    << ": the border comes first";
                // The same number as border and grid alone, so no invisible fill was recorded
                // anywhere. Both views are at scale 1 here, hence 3 on and 2 off.
                EXPECT_EQ (shapes.size(), expectedBorderAndGrid (400.0f, 200.0f, 3.0f, 2.0f, 1.0f).size());
            }
            else
            {
                // The fill comes first, since anything painted before it would be covered.
                EXPECT_EQ (shapes.front().colour.getARGB(), c.colour);
                EXPECT_TRUE (boundsNear (shapes.front().bounds, { 0.0f, 0.0f, 400.0f, 200.0f }));
            }
        }
    }
}

namespace
{
    using namespace pannertest;
    using namespace menutest;

    //==============================================================================
    TEST (SourcePannerMenu, ResultSetsTheModeOfViewAndHandle)
    {
        // Result 1 selects top-down and 2 rectangular. Any other number, such as 0, 3 or -1, must
        // leave the mode as it was, so those are tried from a known starting mode.
        const struct
        {
            bool topDownBefore;
            int result;
            bool topDownAfter;
        } cases[] = {
            { false, 1, true }, { true, 2, false }, { true, 1, true },  { false, 2, false },
            { false, 0, false }, { true, 0, true },  { true, 3, true }, { false, -1, false },
        };

        for (const auto& c : cases)
        {
            const auto what = "from " + juce::String (c.topDownBefore ? "top-down" : "rectangular") + ", result "
                              + juce::String (c.result);
            LinkedEditor fixture;
            auto& view = fixture.mainView();
            view.setTopDown (c.topDownBefore);
            const auto bounds = view.getBounds();
            // Takes out what the set-up has sent, so that the empty list expected below speaks of
            // the menu result alone.
            fixture.linked.sent();

            view.handleViewMenuResult (c.result);

            EXPECT_EQ (view.isTopDown(), c.topDownAfter) << what;
            EXPECT_EQ (view.getHandle().isTopDown(), c.topDownAfter) << what;
            // The handle numbers its modes differently from the menu: 0 is top-down and 1
            // rectangular.
            EXPECT_EQ (view.getHandle().getViewMode(), c.topDownAfter ? 0 : 1) << what;
            EXPECT_EQ (view.getBounds(), bounds) << what;
            EXPECT_EQ (view.getHandle().getBounds(), view.getLocalBounds()) << what;
            EXPECT_EQ (fixture.linked.sent(), juce::StringArray()) << what << ": the main view publishes nothing";
            EXPECT_FALSE (fixture.overlayView().isTopDown()) << what << ": the overlay keeps its own mode";
        }
    }

    TEST (SourcePannerMenu, RightClickInTheMainViewOpensTheViewMenu)
    {
        ASSERT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
            << "the dispatch loop was stopped earlier in this process: nothing posted is delivered any more";
        LinkedEditor fixture;
        auto& view = fixture.mainView();
        ASSERT_EQ (activeModalComponent(), nullptr);
        testutils::GestureLog gestures (fixture.processor);
        MouseGesture mouse (view.getHandle());

        // The choices run on one view and build on each other: top-down is picked twice to show
        // that it does not toggle, and the dismissal expects rectangular because the choice before
        // it left that mode.
        const struct
        {
            const char* item;
            bool topDownAfter;
        } choices[] = { { "Top-down view", true }, { "Top-down view", true }, { "Rectangular view", false },
                        { nullptr, false } };

        for (const auto& choice : choices)
        {
            const auto what = juce::String (choice.item != nullptr ? choice.item : "dismissed");
            const auto desktopComponents = juce::Desktop::getInstance().getNumComponents();
            mouse.down ({ 100, 50 }, right);
            mouse.up ({ 100, 50 });

            // The asserts on the window and the item count guard the indexing and the wait further
            // down.
            const auto menu = openMenu();
            ASSERT_NE (menu.window, nullptr) << what;
            EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponents + 1) << what;
            ASSERT_EQ (menu.items.size(), 2u) << what;
            EXPECT_EQ (menu.items[0]->getTitle(), "Top-down view");
            EXPECT_EQ (menu.items[1]->getTitle(), "Rectangular view");

            for (auto* item : menu.items)
            {
                EXPECT_TRUE (item->getActions().contains (juce::AccessibilityActionType::press))
                    << item->getTitle() << " is enabled";
                EXPECT_FALSE (item->getCurrentState().isChecked()) << item->getTitle() << ": the mode is not marked";
            }

            if (choice.item != nullptr)
                (juce::String (choice.item) == "Top-down view" ? menu.items[0] : menu.items[1])
                    ->getActions()
                    .invoke (juce::AccessibilityActionType::press);
            else
                juce::PopupMenu::dismissAllActiveMenus();

            // The choice reaches the view through the message loop, so the mode is checked only
            // after the menu's window has gone. This also keeps the next round from finding the
            // old menu.
            ASSERT_TRUE (waitUntilDeleted (menu.window)) << what;
            EXPECT_EQ (view.isTopDown(), choice.topDownAfter) << what;
            EXPECT_EQ (view.getHandle().isTopDown(), choice.topDownAfter) << what;
        }

        EXPECT_TRUE (gestures.events.isEmpty()) << "a right-click is no gesture";
    }

    TEST (SourcePannerMenu, OverlayViewOpensNoMenu)
    {
        LinkedEditor fixture;
        auto& view = fixture.overlayView();
        const auto desktopComponents = juce::Desktop::getInstance().getNumComponents();
        testutils::GestureLog gestures (fixture.processor);
        fixture.addSource (fixture.ownId());

        // The right-click reaches the handle, which lies over the whole view; the
        // view itself would open nothing either.
        MouseGesture (view.getHandle()).down ({ 250, 125 }, right);
        MouseGesture (view.getHandle()).up ({ 250, 125 });
        MouseGesture (view).down ({ 250, 125 }, right);
        EXPECT_EQ (activeModalComponent(), nullptr);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponents);

        // A menu opened asynchronously would not show up in the checks just above, so the message
        // loop gets some time before they are repeated.
        linktest::pumpFor (50);
        EXPECT_EQ (activeModalComponent(), nullptr);
        EXPECT_FALSE (view.isTopDown());
        EXPECT_TRUE (gestures.events.isEmpty());

        // In the main view only the right button opens the menu.
        MouseGesture (fixture.mainView()).down ({ 100, 50 }, left);
        EXPECT_EQ (activeModalComponent(), nullptr);
    }

    //==============================================================================
    juce::Array<juce::StringArray> overlayMessages (LinkedEditor& fixture)
    {
        // Reading takes the messages out: each call sees only those sent since the one before,
        // which the checks below rely on.
        return fixture.sentMessages ("Overlay");
    }

    TEST (SourcePannerSize, OverlayViewPublishesItsSizeOnEveryResizeAndModeSetting)
    {
        LinkedEditor fixture;
        auto& view = fixture.overlayView();
        auto& processor = fixture.processor;
        const auto& state = processor.parameters.state;

        // The size must agree in three places: the overlay state's values, the properties of the
        // saved state and the message to the other instances, where fields 5 and 6 hold width and
        // height. Exactly one message is expected, so every change has to be checked before the
        // next is made.
        const auto expectPublished = [&] (int w, int h, const char* what)
        {
            EXPECT_EQ ((int) processor.overlayState.width.getValue(), w) << what;
            EXPECT_EQ ((int) processor.overlayState.height.getValue(), h) << what;
            EXPECT_EQ ((int) state.getProperty (StateKeys::overlayWidth), w) << what;
            EXPECT_EQ ((int) state.getProperty (StateKeys::overlayHeight), h) << what;

            const auto messages = overlayMessages (fixture);
            ASSERT_EQ (messages.size(), 1) << what;
            EXPECT_EQ (messages[0][1], fixture.ownId()) << what;
            EXPECT_EQ (messages[0][5].getIntValue(), w) << what;
            EXPECT_EQ (messages[0][6].getIntValue(), h) << what;
            EXPECT_EQ (view.getHandle().getBounds(), juce::Rectangle<int> (0, 0, w, h)) << what;
        };

        view.setSize (420, 210);
        expectPublished (420, 210, "resized");

        view.setSize (333, 111);
        expectPublished (333, 111, "resized again");

        view.setTopDown (true);
        expectPublished (333, 111, "top-down");
        EXPECT_TRUE (view.getHandle().isTopDown());

        // Setting the mode the view already has still publishes, so the message hangs on the call
        // and not on a change.
        view.setTopDown (true);
        expectPublished (333, 111, "top-down again, no change of mode");

        view.setTopDown (false);
        expectPublished (333, 111, "rectangular");

        // A move without a change of size is no resize.
        view.setTopLeftPosition (40, 30);
        EXPECT_TRUE (overlayMessages (fixture).isEmpty());
    }

    // Goes through resizing, both ways of setting the mode and a move with a resize. None of the
    // sizes used equals the 500 by 250 expected at the end, so a published one could not go
    // unnoticed.
    TEST (SourcePannerSize, MainViewPublishesNothing)
    {
        LinkedEditor fixture;
        auto& view = fixture.mainView();
        auto& processor = fixture.processor;

        view.setSize (300, 150);
        view.setTopDown (true);
        view.setTopDown (true);
        view.handleViewMenuResult (2);
        view.setBounds (5, 5, 222, 111);

        // The handle fills the view in the view's own coordinates, so the offset of 5 does not
        // appear.
        EXPECT_EQ (view.getHandle().getBounds(), juce::Rectangle<int> (0, 0, 222, 111));
        EXPECT_TRUE (overlayMessages (fixture).isEmpty());
        EXPECT_EQ ((int) processor.overlayState.width.getValue(), 500);
        EXPECT_EQ ((int) processor.overlayState.height.getValue(), 250);
        EXPECT_EQ ((int) processor.parameters.state.getProperty (StateKeys::overlayWidth), 500);
    }
}
