/*
 * Pins down the colours, fonts, sizes and drawing of VarnLookAndFeel, along with the Palette
 * values behind them. The drawing tests call a look-and-feel method directly with a juce::Graphics
 * built over a RecordingContext, then read back what was recorded as shapes, text runs or images
 * and compare colours, bounds and path containment. Recorded items are matched by index, so the
 * order of drawing is part of what is tested. The look and feel is declared before the scoped
 * default and the components that use it, so it is destroyed after them. Two tests also need a
 * display and skip themselves when there is none.
 */
#include "DisplayForPeers.h"
#include "DrawingExpectations.h"
#include "RecordingContext.h"

#include <ComponentPropertyKeys.h>
#include <Palette.h>
#include <VarnLookAndFeel.h>

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
    using Kind = RecordingContext::Kind;

    // The expected value is packed as 0xAARRGGBB; the name serves only to label a failure.
    struct PaletteCase
    {
        const char* name;
        juce::Colour colour;
        juce::uint32 expected;
    };

    // Comparing the packed value checks alpha as well as the three channels, so each constant must
    // also be fully opaque (FF).
    TEST (Palette, ColoursAndDerivedGreys)
    {
        const PaletteCase cases[] = {
            { "backgroundGrey", Palette::backgroundGrey, 0xFF424242 },
            { "lightGrey", Palette::lightGrey, 0xFF787878 },
            { "textGrey", Palette::textGrey, 0xFFE4E4E4 },
            { "accentColour", Palette::accentColour, 0xFF56C2ED },
            { "secondAccentColour", Palette::secondAccentColour, 0xFF8ED6F3 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (c.colour.getARGB(), c.expected) << c.name;
    }

    // Transparent entries are compared on all 32 bits too: 0x00424242 keeps the RGB of the
    // background grey with zero alpha and does not equal 0x00000000, though both paint nothing.
    TEST (VarnLookAndFeelColours, ColourTable)
    {
        const VarnLookAndFeel lf;

        const std::pair<int, juce::uint32> table[] = {
            { juce::Slider::thumbColourId, 0xFF56C2ED },
            { juce::Slider::trackColourId, 0xFF56C2ED },
            { juce::Slider::backgroundColourId, 0xFF787878 },
            { juce::Slider::rotarySliderFillColourId, 0xFF8ED6F3 },
            { juce::Slider::rotarySliderOutlineColourId, 0xFF787878 },
            { juce::Slider::textBoxBackgroundColourId, 0x00424242 },
            { juce::Slider::textBoxHighlightColourId, 0x00424242 },
            { juce::Slider::textBoxOutlineColourId, 0x00424242 },
            { juce::Slider::textBoxTextColourId, 0xFFE4E4E4 },
            { juce::ComboBox::outlineColourId, 0xFF787878 },
            { juce::ComboBox::backgroundColourId, 0x00000000 },
            { juce::ComboBox::buttonColourId, 0xFF000000 },
            { juce::ComboBox::textColourId, 0xFFE4E4E4 },
            { juce::TextButton::buttonOnColourId, 0xFF373737 },
            { juce::TextButton::buttonColourId, 0xFF424242 },
            { juce::TextButton::textColourOnId, 0xFFE4E4E4 },
            { juce::TextButton::textColourOffId, 0xFFE4E4E4 },
            { juce::TabbedComponent::outlineColourId, 0x00424242 },
            { juce::TabbedButtonBar::tabOutlineColourId, 0x00424242 },
            { juce::TabbedButtonBar::frontOutlineColourId, 0xFF56C2ED },
            { juce::ResizableWindow::backgroundColourId, 0xFF424242 },
            { juce::TextEditor::backgroundColourId, 0xFF424242 },
            { juce::TextEditor::focusedOutlineColourId, 0xFF9E9E9E },
            { juce::TextEditor::outlineColourId, 0xFF787878 },
            { juce::TextEditor::highlightColourId, 0xFF56C2ED },
            { juce::ToggleButton::tickColourId, 0xFF56C2ED },
            { juce::PopupMenu::backgroundColourId, 0xFF424242 },
            { juce::PopupMenu::highlightedBackgroundColourId, 0xFF787878 },
            { juce::PopupMenu::textColourId, 0xFFE4E4E4 },
            { juce::ToggleButton::tickDisabledColourId, 0xFF000000 },
            { juce::ToggleButton::textColourId, 0xFFE4E4E4 },
            { juce::Label::textColourId, 0xFFE4E4E4 },
            { juce::ListBox::backgroundColourId, 0xFF2F2F2F },
        };

        // Guards the table itself: a row lost or added by accident stops the test here, so this
        // count has to change together with the rows.
        ASSERT_EQ (std::size (table), 33u);

        for (const auto& [id, expected] : table)
            EXPECT_EQ (lf.findColour (id).getARGB(), expected) << "colour id 0x" << juce::String::toHexString (id);
    }

    // The widget-background entry changes only what reads the scheme itself: colour IDs
    // the table does not set keep the dark scheme's values.
    TEST (VarnLookAndFeelColours, SchemeEntryIsNotDerivedAgain)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);
        // A plain LookAndFeel_V4 supplies the reference colours, so the expected values below are
        // looked up rather than written out.
        const juce::LookAndFeel_V4 base;

        // White at 60 percent opacity: alpha 0x99 is 153, and 153 / 255 is 0.6.
        EXPECT_EQ (lf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground).getARGB(),
                   0x99FFFFFFu);

        // The casts give the list one element type; the IDs belong to different enums, and a
        // braced list looped over with auto must deduce a single type.
        for (auto id : { (int) juce::AlertWindow::backgroundColourId, (int) juce::ProgressBar::backgroundColourId,
                         (int) juce::ScrollBar::thumbColourId })
            EXPECT_EQ (lf.findColour (id), base.findColour (id)) << "colour id 0x" << juce::String::toHexString (id);
    }

    // Font data that can't be used must come back as a null typeface, both for bytes that are no
    // font and for a null pointer with size 0.
    TEST (VarnLookAndFeelTypeface, MadeFromEmbeddedDataOrRefused)
    {
        const char garbage[] = "not a font at all, just some bytes";

        struct Case { const char* name; const void* data; size_t size; bool usable; };
        const Case cases[] = {
            { "embedded font", BinaryData::PlayRegular_ttf, (size_t) BinaryData::PlayRegular_ttfSize, true },
            { "garbage bytes", garbage, sizeof (garbage), false },
            { "no data", nullptr, 0, false },
        };

        for (const auto& c : cases)
        {
            const auto typeface = VarnLookAndFeel::createTypefaceFromFontData (c.data, c.size);
            EXPECT_EQ (typeface != nullptr, c.usable) << c.name;

            // The check above doesn't stop the test, so this guard keeps a null typeface from
            // being dereferenced, whether the null was expected or not.
            if (typeface != nullptr)
                EXPECT_EQ (typeface->getName(), juce::String ("Play")) << c.name;
        }
    }

    // The typeface compared is the name JUCE uses to ask for the default sans-serif, not the face
    // it resolves to, so the result doesn't depend on the fonts installed on the machine.
    TEST (VarnLookAndFeelFonts, LabelFontIsDefaultSansBold15)
    {
        const VarnLookAndFeel lf;
        EXPECT_EQ (lf.labelFont.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_FLOAT_EQ (lf.labelFont.getHeight(), 15.0f);
        EXPECT_TRUE (lf.labelFont.isBold());
        EXPECT_EQ (lf.headerHeight, 40);
    }

    //==============================================================================
    struct HeaderRun
    {
        const char* text;
        juce::uint32 colour;
        float height;
        const char* typeface;    // resolved face, when it matters
        // The area the text is justified in. Only the side named by the justification and the
        // bottom edge are compared, so the other edges just document the layout.
        juce::Rectangle<float> box;
        juce::Justification justification;
    };

    // A run's box edges follow from its first glyph's baseline origin and its font.
    void expectRunInBox (const TextRun& run, const HeaderRun& expected)
    {
        SCOPED_TRACE (expected.text);
        EXPECT_EQ (run.colour.getARGB(), expected.colour);
        EXPECT_NEAR (run.font.getHeight(), expected.height, 0.001f);
        // Compares the number of glyphs with the number of characters, which catches a text that
        // was cut short; the characters themselves are not compared.
        EXPECT_EQ (run.numGlyphs, juce::String (expected.text).length());

        // Reads the name from the resolved typeface, which proves that the face really was found.
        // A null entry skips this for a run whose face may differ between machines.
        if (expected.typeface != nullptr)
            EXPECT_EQ (run.font.getTypefacePtr()->getName(), juce::String (expected.typeface));

        const auto left = run.origin.x;
        // The width is measured with the font of the run itself, so the right edge follows from
        // the font actually used for drawing.
        const auto right = left + run.font.getStringWidthFloat (expected.text);
        const auto bottom = run.origin.y + run.font.getDescent();

        // Right-justified text is held to the right edge of its box, anything else to the left
        // edge; a centred run would need a branch of its own.
        if (expected.justification.testFlags (juce::Justification::right))
            EXPECT_NEAR (right, expected.box.getRight(), 0.05f);
        else
            EXPECT_NEAR (left, expected.box.getX(), 0.05f);

        // Checked without looking at the justification, which holds because the runs passed in are
        // all bottom-justified.
        EXPECT_NEAR (bottom, expected.box.getBottom(), 0.05f);
    }

    // The boxes follow from the 490 x 375 bounds. Taking 10 off each side leaves 470, which splits
    // into two halves of 235 meeting at x = 245: one text ends there and the next begins there.
    // Taking 5 off top and bottom gives a bottom edge of 370, while the larger text uses 3 and
    // ends at 372.
    TEST (VarnLookAndFeelHeader, BoxesForTheEditorBounds)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);
        RecordingContext context;
        juce::Graphics g (context);

        lf.drawHeader (g, { 0, 0, 490, 375 }, "Quelvora");

        // Listed in drawing order. Only the last text is passed to drawHeader; the other two come
        // from the look and feel, so the version written here must follow the one it draws.
        const HeaderRun expected[] = {
            { "1.4.1", 0xFF787878, 15.0f, nullptr, { 10, 5, 470, 365 }, juce::Justification::bottomRight },
            { "Varn", 0xFF56C2ED, 36.0f, "Play", { 10, 3, 235, 369 }, juce::Justification::bottomRight },
            { "Quelvora", 0xFF787878, 24.0f, "Play", { 245, 5, 235, 365 }, juce::Justification::bottomLeft },
        };

        const auto runs = textRuns (context);
        // Must be fatal, since the loop below uses the index of a run to read the expected array.
        ASSERT_EQ (runs.size(), std::size (expected));

        for (size_t i = 0; i < runs.size(); ++i)
            expectRunInBox (runs[i], expected[i]);

        // This is the typeface name that was asked for, not the resolved one, so it holds even
        // where that font is not installed and another is substituted.
        EXPECT_EQ (runs[0].font.getTypefaceName(), juce::String ("Arial"));
        EXPECT_TRUE (context.shapes().empty());
    }

    // With 10 pixels taken off each side, a width of 20 leaves exactly nothing, and 19 and 0 leave
    // less than nothing. None of these may record any operation.
    TEST (VarnLookAndFeelHeader, NarrowAreaDrawsNothing)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);

        for (auto width : { 0, 19, 20 })
        {
            RecordingContext context;
            juce::Graphics g (context);
            lf.drawHeader (g, { 0, 0, width, 375 }, "Quelvora");
            EXPECT_TRUE (context.ops.empty()) << "width " << width;
        }
    }

    // The panel { 20, 30, 100, 50 } moves down to y = 35 and then grows by 16 on each side, so the
    // image should cover { 4, 19, 132, 82 }. The alpha 0x4C is 76, about 30 percent black.
    TEST (VarnLookAndFeelShadow, PanelShadowColourRadiusAndOffset)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);
        RecordingContext context;
        juce::Graphics g (context);

        lf.drawPanelShadow (g, { 20, 30, 100, 50 }, 8.0f);

        const auto images = context.withKind (Kind::image);
        ASSERT_EQ (images.size(), 1u);
        EXPECT_EQ (images[0].colour.getARGB(), 0x4C000000u);
        // The shadow's image spans the panel moved by (0, 5), grown by radius + 1.
        EXPECT_TRUE (boundsNear (images[0].bounds, juce::Rectangle<float> (20, 35, 100, 50).expanded (16.0f)));
    }

    //==============================================================================
    struct ButtonBackgroundCase
    {
        const char* name;
        bool left, right, top, bottom;
        // Whether both corners on that side are expected to be square instead of rounded.
        bool squareLeft, squareRight;
        // Not read from the recording directly; it is inferred from how far the outline's bounds
        // reach beyond the fill's edge.
        float outlineThickness;
    };

    // Only left and right connections square off corners and thicken the outline from 0.5 to 1.0.
    // Connections on top or bottom must leave the button looking unconnected.
    TEST (VarnLookAndFeelButtons, ConnectedEdgesAndOutline)
    {
        const ButtonBackgroundCase cases[] = {
            { "unconnected", false, false, false, false, false, false, 0.5f },
            { "on left", true, false, false, false, true, false, 1.0f },
            { "on right", false, true, false, false, false, true, 1.0f },
            { "on both sides", true, true, false, false, true, true, 1.0f },
            { "on top only", false, false, true, false, false, false, 0.5f },
            { "on bottom only", false, false, false, true, false, false, 0.5f },
        };

        VarnLookAndFeel lf;

        const ScopedDefaultLookAndFeel useLookAndFeel (lf);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            juce::TextButton button;
            button.setLookAndFeel (&lf);
            button.setBounds (0, 0, 100, 30);
            button.setConnectedEdges ((c.left ? juce::Button::ConnectedOnLeft : 0) | (c.right ? juce::Button::ConnectedOnRight : 0)
                                      | (c.top ? juce::Button::ConnectedOnTop : 0) | (c.bottom ? juce::Button::ConnectedOnBottom : 0));

            RecordingContext context;
            juce::Graphics g (context);
            lf.drawButtonBackground (g, button, lf.findColour (juce::TextButton::buttonColourId), false, false);

            const auto shapes = context.shapes();
            // The fill comes first and the outline second; the checks below rely on that order.
            ASSERT_EQ (shapes.size(), 2u);

            // Near each top corner: inside the fill only where the corner is square.
            EXPECT_EQ (shapes[0].path.contains (1.0f, 1.0f), c.squareLeft);
            // Together with the point above, these lie one pixel in from the four corners of the
            // 100 x 30 button. A rounded corner leaves its point outside the fill, so both corners
            // on a side must agree.
            EXPECT_EQ (shapes[0].path.contains (99.0f, 29.0f), c.squareRight);
            EXPECT_EQ (shapes[0].path.contains (1.0f, 29.0f), c.squareLeft);
            EXPECT_EQ (shapes[0].path.contains (99.0f, 1.0f), c.squareRight);

            EXPECT_EQ (shapes[1].colour.getARGB(), 0xFF787878u);
            // A stroke reaches half its thickness beyond the path it follows. Around { 0.5, 0.5,
            // 99, 29 }, a thickness of 1.0 fills the button's full 100 x 30, while 0.5 stops a
            // quarter pixel short on each side.
            EXPECT_TRUE (boundsNear (shapes[1].bounds, juce::Rectangle<float> (0.5f, 0.5f, 99.0f, 29.0f)
                                                           .expanded (c.outlineThickness / 2.0f)));
            button.setLookAndFeel (nullptr);
        }
    }

    TEST (VarnLookAndFeelButtons, DisabledHalvesBackgroundAndTextAlpha)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);

        for (auto enabled : { true, false })
        {
            SCOPED_TRACE (enabled ? "enabled" : "disabled");
            juce::Component parent;
            juce::TextButton button ("OK");
            parent.addAndMakeVisible (button);
            button.setBounds (0, 0, 100, 30);
            button.setLookAndFeel (&lf);
            // The parent is disabled, not the button: a component counts as disabled when its
            // parent is, and the drawing has to honour that inherited state.
            parent.setEnabled (enabled);

            RecordingContext context;
            juce::Graphics g (context);
            lf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), false, false);
            lf.drawButtonText (g, button, false, false);

            // Half of 255 is 127.5, which rounds to 128.
            const juce::uint8 expectedAlpha = enabled ? 255 : 128;
            // Fatal because front() on an empty list is undefined.
            ASSERT_FALSE (context.shapes().empty());
            EXPECT_EQ (context.shapes().front().colour.getAlpha(), expectedAlpha);

            const auto runs = textRuns (context);
            ASSERT_EQ (runs.size(), 1u);
            EXPECT_EQ (runs[0].colour, Palette::textGrey.withAlpha (expectedAlpha));

            button.setLookAndFeel (nullptr);
        }
    }

    struct TextIndentCase
    {
        const char* name;
        int width, height;
        // The connected flags are expected to shrink the indent on their own side only;
        // fullTextWidth is expected to shrink both.
        bool connectedLeft, connectedRight, fullTextWidth;
        int leftIndent, rightIndent;
    };

    // A text just too long for its box is squeezed to fill it exactly, which shows
    // both indents.
    TEST (VarnLookAndFeelButtons, TextIndents)
    {
        // In these rows a connected side has 3 pixels less than a free one, 7 instead of 10 or 4
        // instead of 7, and indents get smaller with the height. The full text width gives 2 on
        // both sides at either height.
        const TextIndentCase cases[] = {
            { "40 high", 100, 40, false, false, false, 10, 10 },
            { "40 high, connected on left", 100, 40, true, false, false, 7, 10 },
            { "40 high, connected on right", 100, 40, false, true, false, 10, 7 },
            { "40 high, full text width", 100, 40, false, false, true, 2, 2 },
            { "20 high, connected on left", 100, 20, true, false, false, 4, 7 },
            { "10 high", 100, 10, false, false, false, 4, 4 },
            { "10 high, full text width", 100, 10, false, false, true, 2, 2 },
        };

        VarnLookAndFeel lf;

        const ScopedDefaultLookAndFeel useLookAndFeel (lf);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            juce::TextButton button;
            button.setBounds (0, 0, c.width, c.height);
            button.setConnectedEdges ((c.connectedLeft ? juce::Button::ConnectedOnLeft : 0)
                                      | (c.connectedRight ? juce::Button::ConnectedOnRight : 0));

            // The property is deliberately set to false: its presence alone has to switch the
            // narrow indents on, whatever its value.
            if (c.fullTextWidth)
                button.getProperties().set (ComponentPropertyKeys::fullTextWidth, false);

            // Measuring with the font the look and feel picks for this button and height keeps the
            // text length matched to what is drawn.
            const auto font = lf.getTextButtonFont (button, c.height);
            const auto textWidth = (float) (c.width - c.leftIndent - c.rightIndent);
            juce::String text;

            // Adds letters until the text is at least 10 percent too wide, so it has to be
            // squeezed. With indents of 10 and 10 the box is 80 wide and the loop stops at the
            // first length of 88 or more.
            while (font.getStringWidthFloat (text) < textWidth * 1.1f)
                text << "M";

            button.setButtonText (text);

            RecordingContext context;
            juce::Graphics g (context);
            lf.drawButtonText (g, button, false, false);

            const auto runs = textRuns (context);
            // A single run also shows that the text stayed on one line instead of wrapping.
            ASSERT_EQ (runs.size(), 1u);
            EXPECT_NEAR (runs[0].origin.x, (float) c.leftIndent, 0.05f);
            // The run's own font carries the horizontal squeeze, so its string width is the width
            // as drawn. For the first case the text should end at 100 - 10 = 90.
            EXPECT_NEAR (runs[0].origin.x + runs[0].font.getStringWidthFloat (text),
                         (float) (c.width - c.rightIndent), 0.05f);
        }
    }

    //==============================================================================
    TEST (VarnLookAndFeelTickBox, OutlineAloneOrTickWithGradient)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);
        juce::ToggleButton toggle;
        toggle.setLookAndFeel (&lf);

        for (auto ticked : { false, true })
        {
            SCOPED_TRACE (ticked ? "ticked" : "unticked");
            RecordingContext context;
            juce::Graphics g (context);
            lf.drawTickBox (g, toggle, 10.0f, 20.0f, 16.0f, 16.0f, ticked, true, false, false);

            const auto shapes = context.shapes();
            // Unticked, the outline is the only shape. Ticked, the same outline comes first and
            // three more shapes follow it.
            ASSERT_EQ (shapes.size(), ticked ? 4u : 1u);
            EXPECT_EQ (shapes[0].colour.getARGB(), 0xFFFFFFFFu);
            // The 16 x 16 box at (10, 20) grows by half a pixel on each side, as a one-pixel
            // stroke centred on its edge does.
            EXPECT_TRUE (boundsNear (shapes[0].bounds, { 9.5f, 19.5f, 17.0f, 17.0f }));

            if (! ticked)
                continue;

            EXPECT_EQ (shapes[1].colour, Palette::accentColour);
            EXPECT_EQ (shapes[2].colour, Palette::accentColour);
            // Fatal, because the gradient's details are worth reading only if the shape was filled
            // with one.
            ASSERT_TRUE (shapes[3].gradient);
            const auto& gradient = shapes[3].colourGradient;
            EXPECT_TRUE (gradient.isRadial);
            EXPECT_EQ (gradient.getColour (0), Palette::accentColour.brighter (0.9f));
            EXPECT_EQ (gradient.getColour (1), Palette::accentColour);
            // A radial gradient has its centre at point1, here the middle of the box: 10 + 8 and
            // 20 + 8. The brighter colour, at index 0, therefore sits in the centre.
            EXPECT_EQ (gradient.point1, juce::Point<float> (18.0f, 28.0f));
            EXPECT_EQ (gradient.point2, juce::Point<float> (26.0f, 0.0f));
        }

        toggle.setLookAndFeel (nullptr);
    }

    //==============================================================================
    struct OutlineCase
    {
        const char* name;
        bool enabled;
        int width, height;
        bool drawn;
        // The two drawn cases fit half the height with a limit of 8: a height of 10 gives 5, and a
        // height of 30 gives 8 rather than 15. It is unused when nothing is drawn.
        float cornerSize;
    };

    TEST (VarnLookAndFeelTextEditor, OutlineShapeAndWhenItIsDrawn)
    {
        const OutlineCase cases[] = {
            { "plain 100 x 10", true, 100, 10, true, 5.0f },
            { "plain 40 x 30", true, 40, 30, true, 8.0f },
            { "disabled", false, 40, 30, false, 0.0f },
        };

        VarnLookAndFeel lf;

        const ScopedDefaultLookAndFeel useLookAndFeel (lf);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            juce::Component parent;
            juce::TextEditor editor;
            // An ordinary component as parent gives the plain case; the test further down covers a
            // parent that changes the result.
            parent.addChildComponent (editor);
            editor.setEnabled (c.enabled);

            RecordingContext context;
            juce::Graphics g (context);
            lf.drawTextEditorOutline (g, c.width, c.height, editor);

            const auto shapes = context.shapes();
            ASSERT_EQ (shapes.size(), c.drawn ? 1u : 0u);

            if (! c.drawn)
                continue;

            EXPECT_EQ (shapes[0].colour.getARGB(), 0xFF787878u);
            // A quarter pixel on each side matches a stroke 0.5 thick centred on the edge of the
            // bounds.
            EXPECT_TRUE (boundsNear (shapes[0].bounds, juce::Rectangle<float> (0, 0, (float) c.width, (float) c.height)
                                                           .expanded (0.25f)));
            // The left edge runs straight from the corner size down, and curves away above it.
            EXPECT_TRUE (shapes[0].path.contains (0.0f, c.cornerSize + 0.5f));
            // For a corner size of 8 this probes y = 5, where the curve has already moved about
            // 0.6 pixels inwards, more than the quarter pixel the stroke reaches back.
            EXPECT_FALSE (shapes[0].path.contains (0.0f, c.cornerSize - 3.0f));
        }
    }

    // An alert window lays itself out on a display; CI runs the tests on one.
    TEST (VarnLookAndFeelTextEditor, NoOutlineInsideAnAlertWindow)
    {
        if (! prepareDisplayForPeers())
            GTEST_SKIP() << "no display";

        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);
        juce::AlertWindow alert ("title", "message", juce::MessageBoxIconType::NoIcon);
        alert.addTextEditor ("name", "text");

        // Declared after the alert window so that it is destroyed first and takes itself out of
        // its parent. The nested editor and its holder follow the same order.
        juce::TextEditor child;
        alert.addChildComponent (child);

        // Only the editor's own parent counts: one level further down it is outlined.
        juce::Component holder;
        juce::TextEditor nested;
        alert.addChildComponent (holder);
        holder.addChildComponent (nested);

        struct Case { const char* name; juce::TextEditor* editor; bool drawn; };
        const Case cases[] = {
            { "the alert window's own editor", alert.getTextEditor ("name"), false },
            { "an editor added to the alert window", &child, false },
            { "an editor inside a component of the alert window", &nested, true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // The lookup by name gives null when there is no such editor, and the pointer is
            // dereferenced just below. A failure here ends the whole test, not just this case.
            ASSERT_NE (c.editor, nullptr);
            // A disabled editor gets no outline either, so this makes sure that a missing outline
            // can only be put down to the parent.
            ASSERT_TRUE (c.editor->isEnabled());

            RecordingContext context;
            juce::Graphics g (context);
            lf.drawTextEditorOutline (g, 40, 30, *c.editor);

            const auto shapes = context.shapes();
            ASSERT_EQ (shapes.size(), c.drawn ? 1u : 0u);

            if (c.drawn)
                EXPECT_EQ (shapes[0].colour.getARGB(), 0xFF787878u);
        }
    }

    // Keyboard focus needs a window on the desktop.
    TEST (VarnLookAndFeelTextEditor, FocusedOutlineUnlessReadOnly)
    {
        if (! prepareDisplayForPeers())
            GTEST_SKIP() << "no display";

        VarnLookAndFeel lf;

        const ScopedDefaultLookAndFeel useLookAndFeel (lf);

        for (auto readOnly : { false, true })
        {
            SCOPED_TRACE (readOnly ? "read-only" : "editable");
            juce::Component window;
            juce::TextEditor editor;
            window.setBounds (0, 0, 100, 60);
            window.addAndMakeVisible (editor);
            editor.setBounds (10, 10, 80, 30);
            editor.setReadOnly (readOnly);
            // The window has to be on the desktop and visible before the editor asks for focus,
            // because a component that isn't showing can't take it.
            window.addToDesktop (0);
            window.setVisible (true);
            editor.grabKeyboardFocus();

            // Makes sure the focus really arrived; without it the editable case would compare the
            // wrong colour and the read-only case would pass without proving anything.
            ASSERT_TRUE (editor.hasKeyboardFocus (true));

            RecordingContext context;
            juce::Graphics g (context);
            lf.drawTextEditorOutline (g, 80, 30, editor);

            ASSERT_EQ (context.shapes().size(), 1u);
            // A read-only editor keeps the normal outline colour even while it holds the focus;
            // only an editable one gets the focused colour.
            EXPECT_EQ (context.shapes()[0].colour.getARGB(), readOnly ? 0xFF787878u : 0xFF9E9E9Eu);
        }
    }

    //==============================================================================
    TEST (VarnLookAndFeelCornerResizer, LinesOnlyWhileMouseIsOver)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);

        for (auto over : { false, true })
        {
            RecordingContext context;
            juce::Graphics g (context);
            // The last two flags are mouse-over and dragging, passed as opposites. This shows that
            // dragging alone draws nothing and that hovering alone is enough.
            lf.drawCornerResizer (g, 20, 20, over, ! over);

            const auto shapes = context.shapes();

            if (! over)
            {
                EXPECT_TRUE (shapes.empty());
                continue;
            }

            // Four passes, each recording a light line followed by a dark one, hence the 2 * pass
            // indexing below.
            ASSERT_EQ (shapes.size(), 8u);
            // Serves both as the stroke thickness and as the shift that places each dark line
            // right beside its light one.
            const auto t = 1.5f;
            const float steps[] = { 0.0f, 0.3f, 0.6f, 0.9f };

            for (size_t pass = 0; pass < 4; ++pass)
            {
                SCOPED_TRACE ("pass " + std::to_string (pass));
                const auto i = steps[pass];
                const auto& light = shapes[2 * pass];
                const auto& dark = shapes[2 * pass + 1];

                EXPECT_EQ (light.colour.getARGB(), 0xFFD3D3D3u);
                EXPECT_EQ (dark.colour.getARGB(), 0xFF555555u);
                // The ends lie one pixel past the 20 x 20 area. In the second pass, with a step of
                // 0.3, the light line runs from (6, 21) to (21, 6) and the dark one from (7.5, 21)
                // to (21, 7.5).
                EXPECT_TRUE (isButtStroke (light.path, { 20 * i, 21 }, { 21, 20 * i }, t));
                EXPECT_TRUE (isButtStroke (dark.path, { 20 * i + t, 21 }, { 21, 20 * i + t }, t));
            }
        }
    }

    //==============================================================================
    TEST (VarnLookAndFeelTabs, BestWidth)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);

        juce::TabbedButtonBar emptyBar (juce::TabbedButtonBar::TabsAtTop);
        // Built with a reference to the bar but not added to it, so a search through its parents
        // finds no bar and the fallback width of 50 applies.
        juce::TabBarButton loose ("loose", emptyBar);
        EXPECT_EQ (lf.getTabButtonBestWidth (loose, 30), 50) << "no bar among its parents";

        // Makes the button a child of the bar without registering a tab, so the bar is found but
        // its tab count is still zero. The fallback must apply instead of a division by that
        // count.
        emptyBar.addChildComponent (loose);
        emptyBar.setBounds (0, 0, 301, 30);
        EXPECT_EQ (lf.getTabButtonBestWidth (loose, 30), 50) << "a bar with no tabs";

        juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
        bar.setLookAndFeel (&lf);
        bar.setBounds (0, 0, 301, 30);

        for (auto name : { "one", "two", "three" })
            bar.addTab (name, juce::Colours::red, -1);

        // The width is shared equally and rounded down: 301 / 3 gives 100.
        EXPECT_EQ (lf.getTabButtonBestWidth (*bar.getTabButton (0), 30), 100);
        EXPECT_EQ (lf.getTabButtonBestWidth (*bar.getTabButton (2), 999), 100) << "the depth plays no part";
        bar.setLookAndFeel (nullptr);
    }

    TEST (VarnLookAndFeelTabs, DotsFilledAndOutlined)
    {
        VarnLookAndFeel lf;
        const ScopedDefaultLookAndFeel useLookAndFeel (lf);
        juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
        bar.setLookAndFeel (&lf);
        bar.setBounds (0, 0, 300, 30);
        // Both tabs have the same colour, so any difference in the drawn fill comes from being in
        // front or behind.
        bar.addTab ("front", juce::Colour (0xFF204080), -1);
        bar.addTab ("back", juce::Colour (0xFF204080), -1);
        bar.setCurrentTabIndex (0);

        // Expected drawing for one tab. A tab at the back has its fill at 90 percent (230) and a
        // transparent, thinner outline. Disabling the front tab halves only the outline's alpha,
        // to 0x80, and leaves the fill opaque.
        struct Case { int index; bool enabled; juce::uint8 fillAlpha; juce::uint32 outline; float thickness; };
        const Case cases[] = {
            { 0, true, 255, 0xFF56C2ED, 1.0f },
            { 1, true, 230, 0x00424242, 0.5f },
            { 0, false, 255, 0x8056C2ED, 1.0f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("tab " + std::to_string (c.index) + (c.enabled ? "" : ", disabled"));
            auto& button = *bar.getTabButton (c.index);
            button.setEnabled (c.enabled);

            RecordingContext context;
            juce::Graphics g (context);
            lf.drawTabButton (button, g, false, false);

            const auto shapes = context.shapes();
            // Further shapes may follow; only the first two, the filled dot and its outline, are
            // checked.
            ASSERT_GE (shapes.size(), 2u);

            const auto area = button.getActiveArea().toFloat();
            // The dot's diameter is 98 percent of the shorter side of the active area, so a side
            // of 30 would give a radius of 14.7.
            const auto radius = 0.49f * juce::jmin (area.getWidth(), area.getHeight());
            const auto dot = juce::Rectangle<float> (2 * radius, 2 * radius).withCentre (area.getCentre());

            EXPECT_EQ (shapes[0].colour, juce::Colour (0xFF204080).withAlpha (c.fillAlpha));
            EXPECT_TRUE (boundsNear (shapes[0].bounds, dot, 0.05f));
            EXPECT_EQ (shapes[1].colour.getARGB(), c.outline);
            EXPECT_TRUE (boundsNear (shapes[1].bounds, dot.expanded (c.thickness / 2.0f), 0.05f));
            // Drawing has to leave the button painting unclipped, which lets a component paint
            // outside its own bounds.
            EXPECT_TRUE (button.isPaintingUnclipped());

            // The bar is shared by the cases, so the enabled state is restored to keep a disabled
            // tab from affecting a later one.
            button.setEnabled (true);
        }

        bar.setLookAndFeel (nullptr);
    }
}
