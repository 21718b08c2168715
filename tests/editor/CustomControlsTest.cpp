/*
 * Tests three editor controls: a slider with a reversed track, a logo, and a button that tells
 * left from right clicks. The slider is checked through its conversions between proportion, value
 * and text, without being drawn. The logo paints into a RecordingContext, whose recorded shapes
 * are compared with expected bounds. The button gets its click callback called directly with
 * chosen modifier flags, except in the last test, where a posted click has to travel through the
 * message loop.
 */
#include "DrawingExpectations.h"
#include "RecordingContext.h"
#include "link/LinkTestUtils.h"

#include <OverlayLogo.h>
#include <Palette.h>
#include <RightClickMenuTextButton.h>
#include <Slider_reverse.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
    using Kind = RecordingContext::Kind;

    TEST (SliderReverse, MirroredProportions)
    {
        Slider_reverse slider;
        slider.setRange (-180.0, 180.0);

        struct Case { double proportion, value; };
        // The maximum lies at proportion 0, so the value is 180 - 360 * proportion: 0.25 gives 180
        // - 90 = 90. Each pair is checked in both directions, which also shows that the two
        // conversions undo each other.
        const Case cases[] = { { 0.0, 180.0 }, { 1.0, -180.0 }, { 0.5, 0.0 }, { 0.25, 90.0 }, { 0.75, -90.0 } };

        for (const auto& c : cases)
        {
            EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (c.proportion), c.value) << c.proportion;
            EXPECT_DOUBLE_EQ (slider.valueToProportionOfLength (c.value), c.proportion) << c.value;
        }

        // Out of range, the framework limits the mirrored proportion and the value's proportion.
        EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (-0.5), 180.0);
        EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (1.5), -180.0);
        // 500 is limited to the maximum, which sits at the start of the reversed track, hence 0
        // and not 1.
        EXPECT_DOUBLE_EQ (slider.valueToProportionOfLength (500.0), 0.0);
    }

    TEST (SliderReverse, SkewedMappingMirroredAboutTheMiddle)
    {
        Slider_reverse reversed;
        juce::Slider plain;

        // Both sliders get the same range and skew, so the plain one serves as the reference.
        for (auto* s : { static_cast<juce::Slider*> (&reversed), &plain })
        {
            s->setRange (0.0, 100.0);
            s->setSkewFactor (0.3);
        }

        // The skew shows that the proportion is mirrored and not the value. At 0.1 the plain
        // slider is asked for 0.9 and gives 100 * 0.9^(1 / 0.3), about 70.4; mirroring the value
        // instead would give about 99.95.
        for (auto p : { 0.0, 0.1, 0.37, 0.5, 0.9, 1.0 })
            EXPECT_NEAR (reversed.proportionOfLengthToValue (p), plain.proportionOfLengthToValue (1.0 - p), 1.0e-9) << p;

        for (auto v : { 0.0, 1.0, 12.5, 50.0, 99.0 })
            EXPECT_NEAR (reversed.valueToProportionOfLength (v), 1.0 - plain.valueToProportionOfLength (v), 1.0e-9) << v;
    }

    struct TextCase
    {
        // Held as UTF-8 with some characters outside ASCII, so the tests build their strings with
        // String::fromUTF8.
        const char* text;
        // The expected numbers all fit fmod (v + 180, 360) - 180, where the remainder keeps the
        // sign of its first operand. 190 leaves 10 and gives -170, -200 leaves -20 and stays -200,
        // and -540 leaves 0 and gives -180. Text without a number counts as 0.
        double value;
    };

    // Typed angles above 180 wrap into [-180, 180); those below -180 are left to the
    // slider's range.
    const TextCase textCases[] = {
        { "190", -170.0 },
        { "180", -180.0 },
        { "-180", -180.0 },
        { "540", -180.0 },
        { "+45\xc2\xb0", 45.0 },
        { "+ +45", 45.0 },
        { "  -90.5\xc2\xb0", -90.5 },
        { "-200", -200.0 },
        { "-190", -190.0 },
        { "-540", -180.0 },
        { "abc", 0.0 },
        { "", 0.0 },
    };

    // getValueFromText converts without setting the slider, so a result outside the range, such as
    // -200, is visible here before the slider limits it.
    TEST (SliderReverse, ValueFromTextWraps)
    {
        Slider_reverse slider;
        slider.setRange (-180.0, 180.0, 0.5);
        slider.setTextValueSuffix (juce::String::fromUTF8 ("\xc2\xb0"));

        for (const auto& c : textCases)
            EXPECT_DOUBLE_EQ (slider.getValueFromText (juce::String::fromUTF8 (c.text)), c.value) << c.text;
    }

    // A parameter attachment gives the slider a text conversion that clamps to the
    // parameter's range; the wrap must still see the typed value.
    TEST (SliderReverse, ValueFromTextWrapsWhenAttachedToAParameter)
    {
        juce::AudioParameterFloat parameter (juce::ParameterID { "azimuth", 1 }, "Azimuth",
                                             juce::NormalisableRange<float> (-180.0f, 180.0f, 0.5f), 0.0f);
        Slider_reverse slider;
        // Declared after the parameter and the slider so that it is destroyed first, while both
        // still exist for it to detach from.
        juce::SliderParameterAttachment attachment (parameter, slider, nullptr);
        slider.setTextValueSuffix (juce::String::fromUTF8 ("\xc2\xb0"));

        // Without an installed conversion this test would merely repeat the one above.
        ASSERT_TRUE (slider.valueFromTextFunction != nullptr);

        for (const auto& c : textCases)
            EXPECT_DOUBLE_EQ (slider.getValueFromText (juce::String::fromUTF8 (c.text)), c.value) << c.text;
    }

    //==============================================================================
    struct LogoCase
    {
        int width, height;
        // The outline spans the full width and is half as high, centred vertically: at 32 x 22 it
        // is 16 high, which leaves 3 above and below. The dot is a tenth of the width across.
        juce::Rectangle<float> outline, dot;
    };

    TEST (OverlayLogo, RectangleAndDot)
    {
        const LogoCase cases[] = {
            { 32, 22, { 0, 3, 32, 16 }, { 14.4f, 7.4f, 3.2f, 3.2f } },
            { 40, 40, { 0, 10, 40, 20 }, { 18, 18, 4, 4 } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
            OverlayLogo logo;
            logo.setSize (c.width, c.height);

            RecordingContext context;
            // Graphics keeps a reference to the context, which therefore has to be declared first
            // and outlive it.
            juce::Graphics g (context);
            logo.paint (g);

            const auto rects = context.withKind (Kind::rect);
            const auto paths = context.withKind (Kind::path);
            // Asserted rather than expected, because rects[0] and paths[0] are read below.
            ASSERT_EQ (rects.size(), 4u);
            ASSERT_EQ (paths.size(), 1u);

            juce::Rectangle<float> outline;

            for (const auto& r : rects)
            {
                EXPECT_EQ (r.colour, Palette::lightGrey);
                // The frame arrives as four separate edges; their union is the outline to compare.
                outline = outline.isEmpty() ? r.bounds : outline.getUnion (r.bounds);
            }

            EXPECT_TRUE (boundsNear (outline, c.outline));
            // The height is the line thickness only if the first recorded rectangle is a
            // horizontal edge, so this line depends on the order in which the edges are drawn.
            EXPECT_NEAR (rects[0].bounds.getHeight(), 2.5f, 0.001f) << "line thickness";
            EXPECT_EQ (paths[0].colour, Palette::lightGrey);
            EXPECT_TRUE (boundsNear (paths[0].bounds, c.dot));
        }
    }

    //==============================================================================
    struct ClickCounter : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++clicks; }
        int clicks = 0;
    };

    struct RoutingCase
    {
        const char* name;
        int modifierFlags;
        // Notifications expected from a single click. Two zeros mean that the click is dropped, as
        // for the middle button.
        int listenerClicks, rightClicks;
    };

    TEST (RightClickMenuTextButton, ClickRouting)
    {
        using M = juce::ModifierKeys;
        const RoutingCase cases[] = {
            { "left", M::leftButtonModifier, 1, 0 },
            { "right", M::rightButtonModifier, 0, 1 },
            { "both: a left click", M::leftButtonModifier | M::rightButtonModifier, 1, 0 },
            { "right with shift", M::rightButtonModifier | M::shiftModifier, 0, 1 },
            { "middle", M::middleButtonModifier, 0, 0 },
            { "no mouse button: keyboard or accessibility", 0, 0, 0 },
            { "no mouse button, with ctrl", M::ctrlModifier, 0, 0 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            RightClickMenuTextButton button;
            ClickCounter listener;
            button.addListener (&listener);
            auto rightClicks = 0;
            button.onRightClick = [&rightClicks] { ++rightClicks; };

            // Called directly, so the modifiers are exactly those of the case and not the real
            // state of mouse and keyboard.
            button.internalClickCallback (juce::ModifierKeys (c.modifierFlags));

            EXPECT_EQ (listener.clicks, c.listenerClicks);
            EXPECT_EQ (rightClicks, c.rightClicks);
            // The listener is destroyed before the button, which holds only a pointer to it, so it
            // has to be taken off first.
            button.removeListener (&listener);
        }
    }

    TEST (RightClickMenuTextButton, RightClickWithoutCallbackDoesNothing)
    {
        RightClickMenuTextButton button;
        ClickCounter listener;
        button.addListener (&listener);
        // Makes a right click that slips through to the framework's click handling visible as a
        // changed toggle state.
        button.setClickingTogglesState (true);

        button.internalClickCallback (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));

        EXPECT_EQ (listener.clicks, 0);
        EXPECT_FALSE (button.getToggleState());
        button.removeListener (&listener);
    }

    TEST (RightClickMenuTextButton, LeftClickKeepsTheFrameworkToggling)
    {
        RightClickMenuTextButton button;
        button.setClickingTogglesState (true);
        auto rightClicks = 0;
        button.onRightClick = [&rightClicks] { ++rightClicks; };

        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        button.internalClickCallback (left);
        // Checked after each click: a click that toggled twice would leave the state off here.
        EXPECT_TRUE (button.getToggleState());
        button.internalClickCallback (left);
        EXPECT_FALSE (button.getToggleState());
        EXPECT_EQ (rightClicks, 0);
    }

    // The route of an accessibility client's press: triggerClick posts a message that
    // clicks with the current modifiers, which hold no mouse button.
    TEST (RightClickMenuTextButton, TriggerClickDoesNothing)
    {
        RightClickMenuTextButton button;
        auto rightClicks = 0;
        button.onRightClick = [&rightClicks] { ++rightClicks; };

        // The framework flashes the button down in the message that delivers the click,
        // just before the click callback: that shows the click has arrived.
        struct Watcher final : ClickCounter
        {
            void buttonStateChanged (juce::Button* b) override
            {
                // The state also changes when the button comes up again, so just the change to
                // down is counted.
                if (b->getState() == juce::Button::buttonDown)
                    ++flashes;
            }

            int flashes = 0;
        } watcher;

        button.addListener (&watcher);
        button.triggerClick();
        // Guards the wait below: a flash this early would end it before the posted click had been
        // handled.
        ASSERT_EQ (watcher.flashes, 0) << "the click is delivered later, by a message";

        // Each message is dispatched whole, so the click callback has run once the flash shows.
        ASSERT_TRUE (linktest::pumpUntil ([&watcher] { return watcher.flashes > 0; }, 5000)) << "the posted click never arrived";
        EXPECT_EQ (watcher.clicks, 0);
        EXPECT_EQ (rightClicks, 0);
        button.removeListener (&watcher);
    }
}
