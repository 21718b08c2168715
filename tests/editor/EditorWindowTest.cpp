#include "EditorTestSupport.h"
#include "NativeWindowProbe.h"
#include "processor/LinkProbe.h"

#include <ComponentPropertyKeys.h>
#include <Identifiers.h>

#include <atomic>
#include <thread>

using namespace editortest;
using testutils::PosedProcessor;

// Calls the processor directly and takes ownership of each returned pointer. The display is
// prepared first with an ASSERT, since nothing after it means much without one. Both casts must
// succeed before the two addresses are compared, so two null results cannot pass as different
// editors.
TEST (EditorWindow, EveryEditorRequestGetsANewEditor)
{
    ASSERT_TRUE (prepareDisplayForPeers());

    PosedProcessor host;
    std::unique_ptr<juce::AudioProcessorEditor> first (host.processor.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (host.processor.createEditor());

    ASSERT_NE (dynamic_cast<OrbisalAudioProcessorEditor*> (first.get()), nullptr);
    ASSERT_NE (dynamic_cast<OrbisalAudioProcessorEditor*> (second.get()), nullptr);
    EXPECT_NE (first.get(), second.get());
}

namespace
{
    const juce::String degreeSign = juce::String::charToString ((juce::juce_wchar) 0xB0);

    // The slider test walks this whole list for each slider, so a key that is set by mistake is
    // found as surely as one that is missing.
    const char* const sliderPropertyKeys[] = { ComponentPropertyKeys::standardLinear,
                                               ComponentPropertyKeys::standardRotary,
                                               ComponentPropertyKeys::fromCentre,
                                               ComponentPropertyKeys::fromCentreLower,
                                               ComponentPropertyKeys::forWidth };

    // Counts the state tree's notifications of one property.
    struct PropertyChangeCounter final : juce::ValueTree::Listener
    {
        // A ValueTree is a handle on shared data, so the counter's own copy hears changes made
        // through other handles. The listener is registered on this copy and has to be removed
        // from the same one, which is why the copy is kept as a member.
        PropertyChangeCounter (juce::ValueTree tree, const char* key) : state (tree), property (key)
        {
            state.addListener (this);
        }

        ~PropertyChangeCounter() override { state.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& changed) override
        {
            // Only the property's name is compared, not the tree it changed in, so a property of
            // the same name in a child tree would be counted too.
            if (changed == property)
                ++count;
        }

        juce::ValueTree state;
        juce::Identifier property;
        int count = 0;
    };
}

//==============================================================================
TEST (EditorLayout, BoundsAt490By375)
{
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);
    ASSERT_NE (editor, nullptr);
    EditorParts parts (*editor);

    EXPECT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (0, 0, 490, 375));
    EXPECT_FALSE (editor->isResizable());

    struct Case
    {
        const char* name;
        juce::Rectangle<int> actual, expected;
    };

    // Positions are relative to the editor. The panels keep 5 pixels between them: topPanel ends
    // at y = 10 + 210 = 220 and the bottom ones start at 225; bottomLeftPanel ends at x = 10 + 390
    // = 400 and its neighbour starts at 405. The overlay logo is its button's area reduced by 4 on
    // each side: x 10 + 4 = 14, y 340 + 4 = 344, width 40 - 8 = 32, height 30 - 8 = 22.
    const Case cases[] = {
        { "topPanel", parts.topPanel(), { 10, 10, 470, 210 } },
        { "elevationSlider", parts.elevationSlider().getBounds(), { 405, 15, 70, 180 } },
        { "elevationLabel", parts.elevationLabel().getBounds(), { 405, 195, 70, 20 } },
        { "mainPanner", parts.mainPanner().getBounds(), { 15, 20, 380, 190 } },
        { "bottomLeftPanel", parts.bottomLeftPanel(), { 10, 225, 390, 110 } },
        { "bottomRightPanel", parts.bottomRightPanel(), { 405, 225, 75, 110 } },
        { "orderSlider", parts.orderSlider().getBounds(), { 405, 225, 75, 90 } },
        { "orderLabel", parts.orderLabel().getBounds(), { 405, 315, 75, 20 } },
        { "azimuthSlider", parts.azimuthSlider().getBounds(), { 15, 230, 380, 30 } },
        { "azimuthLabel", parts.azimuthLabel().getBounds(), { 15, 260, 380, 20 } },
        { "widthSlider", parts.widthSlider().getBounds(), { 15, 280, 380, 30 } },
        { "widthLabel", parts.widthLabel().getBounds(), { 15, 310, 380, 20 } },
        { "logoButton", parts.logoButton().getBounds(), { 10, 340, 40, 30 } },
        { "overlayLogo", parts.overlayLogo().getBounds(), { 14, 344, 32, 22 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.name << " is " << c.actual.toString();

    // A transparent button over the logo, which takes the clicks.
    auto& logo = parts.logoButton();
    EXPECT_TRUE (logo.isVisible());
    EXPECT_TRUE (parts.overlayLogo().isVisible());
    // The alpha alone would not show where the colour comes from. The isColourSpecified checks
    // below require that it is set on the button itself, so that a look-and-feel's own button
    // colours cannot show through.
    EXPECT_EQ (logo.findColour (juce::TextButton::buttonColourId).getAlpha(), 0);
    EXPECT_EQ (logo.findColour (juce::ComboBox::outlineColourId).getAlpha(), 0);
    EXPECT_TRUE (logo.isColourSpecified (juce::TextButton::buttonColourId));
    EXPECT_TRUE (logo.isColourSpecified (juce::ComboBox::outlineColourId));
    // Children are drawn and hit-tested by index, the highest in front. The button therefore has
    // to have the higher index, or the logo would cover it and receive the mouse.
    EXPECT_GT (editor->getIndexOfChildComponent (&parts.logoButton()),
               editor->getIndexOfChildComponent (&parts.overlayLogo()));
    // getComponentAt finds nothing in an invisible component, so the editor is made visible first.
    // The point (30, 355) is the middle of both the button and the logo, so the answer depends on
    // their order alone.
    editor->setVisible (true);
    EXPECT_EQ (editor->getComponentAt (30, 355), &parts.logoButton());
}

TEST (EditorControls, SlidersStyledAndBoundToTheirParameters)
{
    UnlinkedInstance host;
    auto& processor = host.processor;
    auto editor = openEditor (processor);
    EditorParts parts (*editor);

    struct Case
    {
        const char* name;
        juce::Slider& slider;
        const char* parameterId;
        juce::Slider::SliderStyle style;
        int boxWidth, boxHeight;
        const char* property;   // nullptr: none of the drawing keys
        juce::String suffix;
        juce::String tooltip;
        float parameterValue;
    };

    // The parameter values 30.5, -45, 90 and 2 all have exact float forms, so the exact comparison
    // with the slider's double value cannot fail through rounding.
    const Case cases[] = {
        { "azimuth", parts.azimuthSlider(), ParameterIds::azimuth, juce::Slider::LinearHorizontal, 75, 20,
          ComponentPropertyKeys::fromCentre, degreeSign, "Azimuth", 30.5f },
        { "elevation", parts.elevationSlider(), ParameterIds::elevation, juce::Slider::LinearVertical, 75, 20,
          ComponentPropertyKeys::fromCentre, degreeSign, {}, -45.0f },
        { "width", parts.widthSlider(), ParameterIds::width, juce::Slider::LinearHorizontal, 75, 20,
          ComponentPropertyKeys::forWidth, degreeSign, {}, 90.0f },
        { "order", parts.orderSlider(), ParameterIds::order, juce::Slider::LinearVertical, 25, 15, nullptr, {}, {},
          2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& s = c.slider;
        EXPECT_EQ (s.getSliderStyle(), c.style);
        EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (s.isTextBoxEditable());
        EXPECT_EQ (s.getTextBoxWidth(), c.boxWidth);
        EXPECT_EQ (s.getTextBoxHeight(), c.boxHeight);
        EXPECT_EQ (s.getTextValueSuffix(), c.suffix);
        EXPECT_EQ (s.getTooltip(), c.tooltip);
        EXPECT_TRUE (s.isVisible());
        EXPECT_EQ (s.getParentComponent(), editor.get());

        // At most one key is wanted per slider, and the others must be absent, not merely false.
        // For the order slider the property is null, so all five must be missing.
        for (auto* key : sliderPropertyKeys)
        {
            const bool wanted = c.property != nullptr && juce::String (key) == c.property;
            EXPECT_EQ (s.getProperties().contains (key), wanted) << key;

            // The type is checked as well as the value: a number or a string that merely converts
            // to true would fail.
            if (wanted)
                EXPECT_TRUE (s.getProperties()[key].isBool() && (bool) s.getProperties()[key]) << key;
        }

        // Both ways through the attachment.
        testutils::setParameter (processor, c.parameterId, c.parameterValue);
        // There is no pumping between setting the parameter and this read, so the attachment has
        // to move the slider within the call, as it does for changes made on the message thread.
        EXPECT_DOUBLE_EQ (s.getValue(), c.parameterValue);
        // The synchronous notification calls the slider's listeners before setValue returns, so
        // the parameter can be read on the next line. The minimum differs from the value just set,
        // so the parameter has to change for the check to pass.
        s.setValue (s.getMinimum(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (testutils::getParameter (processor, c.parameterId), (float) s.getMinimum());
    }
}

TEST (EditorControls, LabelsNamedInTheLabelFontCentredAndFixed)
{
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);
    EditorParts parts (*editor);
    const auto& labelFont = parts.lookAndFeel().labelFont;

    struct Case
    {
        juce::Label& label;
        const char* text;
    };

    const Case cases[] = { { parts.azimuthLabel(), "Azimuth" },
                           { parts.elevationLabel(), "Elevation" },
                           { parts.widthLabel(), "Width" },
                           { parts.orderLabel(), "Order" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto font = c.label.getFont();
        EXPECT_EQ (c.label.getText(), c.text);
        // Equality with the look-and-feel's font shows where the label's font comes from. The
        // checks below pin what that font is, because a change to the shared font would alter both
        // sides of this comparison together.
        EXPECT_TRUE (font == labelFont) << font.toString() << " vs " << labelFont.toString();
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_EQ (font.getHeight(), 15.0f);
        EXPECT_TRUE (font.isBold());
        EXPECT_EQ (c.label.getJustificationType().getFlags(), juce::Justification::centred);
        EXPECT_FALSE (c.label.isEditableOnSingleClick());
        EXPECT_FALSE (c.label.isEditableOnDoubleClick());
        EXPECT_TRUE (c.label.isVisible());
    }
}

TEST (EditorControls, ConstructionTakesTheViewsFromTheState)
{
    struct Case
    {
        bool topDownView;
        bool overlayIsTopDown;
        const char* overlayBackground;
    };

    // The two views get different settings in the first two cases, so an editor that mixed them up
    // would fail. The background strings cover an opaque colour, a translucent one (alpha 1a,
    // which is 26 of 255) and \"0\", which parses to fully transparent black.
    const Case cases[] = { { true, false, "ff112233" }, { false, true, "1affffff" }, { true, true, "0" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.overlayBackground));
        UnlinkedInstance host;
        // The state is filled in before the editor is opened, and nothing is pumped before the
        // checks, so the values must have been read during construction and not by a later tick or
        // message.
        host.processor.parameters.state.setProperty (StateKeys::topDownView, c.topDownView, nullptr);
        host.processor.setOverlayIsTopDown (c.overlayIsTopDown, false);
        host.processor.setOverlayBackgroundColour (c.overlayBackground, false);

        auto editor = openEditor (host.processor);
        EditorParts parts (*editor);

        EXPECT_EQ (parts.mainPanner().isTopDown(), c.topDownView);
        // The main view stays opaque black in every case: the stored background colour belongs to
        // the overlay's view only.
        EXPECT_EQ (parts.mainPanner().getBackgroundColour(), juce::Colour (0xFF000000));
        EXPECT_EQ (parts.overlaySourcePanner().isTopDown(), c.overlayIsTopDown);
        // getHexValue32 returns a signed int, so a string with its top bit set, such as
        // \"ff112233\", comes out negative. The cast to uint32 restores the bits as an ARGB value.
        EXPECT_EQ (parts.overlaySourcePanner().getBackgroundColour(),
                   juce::Colour ((juce::uint32) juce::String (c.overlayBackground).getHexValue32()));
    }
}

//==============================================================================
TEST (EditorPaint, BackgroundPanelsAndHeader)
{
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);
    EditorParts parts (*editor);

    // The editor's own drawing, without its children.
    juce::Image snapshot (juce::Image::ARGB, 490, 375, true);
    {
        // Calling paint directly, rather than taking a component snapshot, is what leaves the
        // children out. The image starts out transparent, so a pixel that paint missed cannot
        // match an opaque expected colour.
        juce::Graphics g (snapshot);
        editor->paint (g);
    }

    struct Sample
    {
        const char* where;
        int x, y;
        juce::uint32 argb;
    };

    // Background points lie beyond the panels' shadows and the header's words.
    const Sample samples[] = {
        { "background, header's left end", 20, 360, 0xFF323232 },
        { "background, left of the words", 120, 365, 0xFF323232 },
        { "background, bottom corner", 2, 373, 0xFF323232 },
        { "topPanel", 245, 115, 0xFF424242 },
        { "topPanel, near its corner", 14, 14, 0xFF424242 },
        { "bottomLeftPanel", 205, 280, 0xFF424242 },
        { "bottomRightPanel", 442, 280, 0xFF424242 },
        { "between the bottom panels", 402, 280, 0 },   // shadowed: darker than the background
    };

    for (const auto& s : samples)
    {
        const auto pixel = snapshot.getPixelAt (s.x, s.y);

        // An argb of 0 marks a sample whose exact colour is not pinned. The one such point, x =
        // 402, lies in the gap between the bottom panels, which runs from 400 to 405, and only has
        // to be darker than the plain background.
        if (s.argb != 0)
            EXPECT_EQ (pixel.getARGB(), s.argb) << s.where << ": " << pixel.toString();
        else
            EXPECT_LT (pixel.getBrightness(), juce::Colour (0xFF323232).getBrightness()) << s.where;
    }

    // The header below the panels' shadows is the look-and-feel's header on the background.
    juce::Image expected (juce::Image::ARGB, 490, 375, true);
    {
        juce::Graphics g (expected);
        g.fillAll (juce::Colour (0xFF323232));
        parts.lookAndFeel().drawHeader (g, { 0, 0, 490, 375 }, "Quelvora");
    }

    // Two counts are needed. If the header drew nothing in the strip, both images would be plain
    // background there and mismatched would be 0 without proving anything, so written shows that
    // there was something to compare.
    int written = 0, mismatched = 0;

    // The strip is the bottom 17 rows, 358 to 374. The bottom panels end at y = 225 + 110 = 335,
    // which leaves 23 rows for their shadows to fade out before the comparison starts.
    for (int y = 358; y < 375; ++y)
        for (int x = 0; x < 490; ++x)
        {
            written += expected.getPixelAt (x, y).getARGB() != 0xFF323232 ? 1 : 0;
            mismatched += snapshot.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        }

    EXPECT_GT (written, 100) << "the header's words reach into the strip compared";
    EXPECT_EQ (mismatched, 0);
}

//==============================================================================
TEST (EditorTimer, TopDownViewFollowsTheMainViewWithinATick)
{
    UnlinkedInstance host;
    // This handle shares its data with the processor's own state, so writes through it reach the
    // processor and the timer's writes can be read back from it.
    auto state = host.processor.parameters.state;
    // Starting from false makes the first step of the loop below, which sets true, a real change.
    state.setProperty (StateKeys::topDownView, false, nullptr);
    auto editor = openEditor (host.processor);
    EditorParts parts (*editor);
    EXPECT_EQ (editor->getTimerInterval(), 33);

    PropertyChangeCounter changes (state, StateKeys::topDownView);

    // Unchanged: ticks write the same value and nobody hears of it.
    linktest::pumpFor (150);
    // One tick is forced by hand, so the check holds even if the loop ran no timer callback during
    // the wait. A ValueTree does not notify when a property is set to the value it already has,
    // which is why the count stays at 0.
    editor->timerCallback();
    EXPECT_EQ (changes.count, 0);

    // The values alternate, so every pass changes the state once. A repeated value would produce
    // no notification and break the count of before + 1.
    for (const bool topDown : { true, false, true })
    {
        const int before = changes.count;
        parts.mainPanner().setTopDown (topDown);
        // Timer callbacks run only while the message loop is pumped, so here the state must still
        // hold the old value. If the view wrote it directly, this check would fail.
        EXPECT_EQ ((bool) state[StateKeys::topDownView], ! topDown) << "written by the timer, not the view";
        EXPECT_TRUE (linktest::pumpUntil ([&] { return (bool) state[StateKeys::topDownView] == topDown; }, 1000));
        // At 33 ms a tick, 120 ms leaves room for about three more ticks, which must not raise the
        // count again.
        linktest::pumpFor (120);
        EXPECT_EQ (changes.count, before + 1) << "one notification per change, none per tick";
        // The timer must store a bool and not a number, so the property's type survives being
        // written back.
        EXPECT_TRUE (state[StateKeys::topDownView].isBool());
    }
}

TEST (EditorParameterIndex, SlidersMapToTheirParametersAndNothingElseDoes)
{
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);
    EditorParts parts (*editor);

    struct Case
    {
        const char* name;
        juce::Component& component;
        int index;
    };

    // The four sliders have to stay first and in parameter order, because the loop further down
    // uses the same row number for the processor's parameter list. An index of -1 is the
    // framework's answer for a component that controls no parameter.
    const Case cases[] = {
        { "azimuthSlider", parts.azimuthSlider(), 0 },
        { "elevationSlider", parts.elevationSlider(), 1 },
        { "widthSlider", parts.widthSlider(), 2 },
        { "orderSlider", parts.orderSlider(), 3 },
        { "azimuthLabel", parts.azimuthLabel(), -1 },
        { "orderLabel", parts.orderLabel(), -1 },
        { "mainPanner", parts.mainPanner(), -1 },
        { "overlaySourcePanner", parts.overlaySourcePanner(), -1 },
        { "logoButton", parts.logoButton(), -1 },
        { "overlayLogo", parts.overlayLogo(), -1 },
        { "the editor", *editor, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (editor->getControlParameterIndex (c.component), c.index) << c.name;

    // The indices are the processor's own.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (host.processor.getParameters()[i]->getParameterIndex(), cases[i].index);

    // The loop above compares only numbers, which would still agree if two parameters changed
    // places. Checking the IDs at positions 0 and 3 ties the ends of the list to particular
    // parameters.
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (host.processor.getParameters()[0])->getParameterID(),
               ParameterIds::azimuth);
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (host.processor.getParameters()[3])->getParameterID(),
               ParameterIds::order);
}

TEST (EditorKeys, AltSIsTakenWhateverTheCaseAndOtherKeysPassOn)
{
    // Alt+S saves screenshots on the desktop: on one of this test's own.
    ScopedHome home;
    // The home is declared before the processor and the editor, so it is destroyed after them and
    // stays in place for as long as the editor can write a screenshot.
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);

    using M = juce::ModifierKeys;

    struct Case
    {
        const char* name;
        juce::KeyPress key;
        // The value keyPressed returns. False leaves the key to be offered elsewhere, so a key
        // wrongly taken here would be lost to the host's own shortcuts.
        bool taken;
    };

    // Alt must be the only modifier: adding Shift or Ctrl makes the key pass on. The letter's case
    // and the typed character, the third argument, make no difference, so 's' and 'S' with Alt are
    // both taken.
    const Case cases[] = {
        { "Alt+s", juce::KeyPress ('s', M::altModifier, 0), true },
        { "Alt+S", juce::KeyPress ('S', M::altModifier, 0), true },
        { "Alt+s typing s", juce::KeyPress ('s', M::altModifier, 's'), true },
        { "s", juce::KeyPress ('s', 0, 's'), false },
        { "S", juce::KeyPress ('S', M::shiftModifier, 'S'), false },
        { "Shift+Alt+S", juce::KeyPress ('S', M::shiftModifier | M::altModifier, 0), false },
        { "Ctrl+Alt+S", juce::KeyPress ('s', M::ctrlModifier | M::altModifier, 0), false },
        { "Alt+D", juce::KeyPress ('d', M::altModifier, 0), false },
        { "Ctrl+S", juce::KeyPress ('s', M::ctrlModifier, 0), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (editor->keyPressed (c.key), c.taken) << c.name;
}

//==============================================================================
TEST (EditorOverlay, DefaultStateGivesA500By250ContentAt100And100)
{
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);
    EditorParts parts (*editor);
    auto& window = parts.overlayWindow();

    EXPECT_EQ (window.getContentComponent(), &parts.overlaySourcePanner());
    EXPECT_EQ (parts.overlaySourcePanner().getWidth(), 500);
    EXPECT_EQ (parts.overlaySourcePanner().getHeight(), 250);
    EXPECT_EQ (window.getScreenPosition(), juce::Point<int> (100, 100));

    const auto border = window.getContentComponentBorder();
    // The stored size is that of the content, so the window has to be larger by its border: its
    // width is 500 plus the left and right borders, its height 250 plus the top and bottom ones.
    EXPECT_EQ (window.getWidth(), 500 + border.getLeftAndRight());
    EXPECT_EQ (window.getHeight(), 250 + border.getTopAndBottom());
    EXPECT_GE (border.getTop(), window.getTitleBarHeight()) << "the window is larger by its title bar";
    EXPECT_FALSE (window.isVisible());

    // The window system agrees once it has been told.
    linktest::pumpFor (100);
    // Window systems can report a position later and shifted by the frame. The second look, after
    // messages have been handled, shows that such a report has neither moved the window nor been
    // written back over the stored position and size.
    EXPECT_EQ (window.getScreenPosition(), juce::Point<int> (100, 100));
    EXPECT_EQ ((int) host.processor.parameters.state[StateKeys::overlayScreenPosX], 100);
    EXPECT_EQ ((int) host.processor.parameters.state[StateKeys::overlayWidth], 500);
}

TEST (EditorLogoButton, AClickTogglesTheOpenFlagAndTheWindowAtOnce)
{
    UnlinkedInstance host;
    auto& processor = host.processor;
    auto editor = openEditor (processor);
    EditorParts parts (*editor);
    showOnDesktop (*editor);
    auto& window = parts.overlayWindow();
    ASSERT_EQ (ownerSeenBy (processor), "none");

    // Two full cycles are clicked, so a flag that can be set but not cleared, or that works only
    // the first time, would be caught. The loop ends with the window closed, which the
    // right-button check below relies on: a toggle there would show up as open.
    for (const bool expectOpen : { true, false, true, false })
    {
        clickThroughPeer (parts.logoButton());
        EXPECT_EQ (stateIsOpen (processor), expectOpen);
        EXPECT_EQ ((bool) processor.overlayState.open.getValue(), expectOpen);
        // The flag and the component's visibility are read with no pumping after the click. Only
        // the native window's mapping is awaited on the next line, because that depends on the
        // window system.
        EXPECT_EQ (window.isVisible(), expectOpen) << "at once, before any message is handled";
        EXPECT_TRUE (linktest::pumpUntil ([&] { return nativewindow::isMapped (window) == expectOpen; }));
    }

    // The right button does not toggle.
    clickThroughPeer (parts.logoButton(), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (stateIsOpen (processor));
    EXPECT_FALSE (window.isVisible());
}

TEST (EditorLogoButton, AClickPublishesTheFlippedFlag)
{
    testutils::ProcessorOnStandInLink host;
    auto editor = openEditor (host.processor);
    EditorParts parts (*editor);
    showOnDesktop (*editor);
    // Drains what opening and showing the editor sent, so that the next read holds the click's
    // frames alone.
    host.sent();

    const auto id = idOf (host.processor);
    clickThroughPeer (parts.logoButton());
    // The whole output is compared, so one click has to send exactly one frame. After the id comes
    // the open flag, followed by the position 100 100 and the size 500 250. The second click must
    // change the flag from 1 to 0 and nothing else.
    EXPECT_EQ (lines (host.sent()), "Overlay " + id + " 1 100 100 500 250 1affffff 0");
    clickThroughPeer (parts.logoButton());
    EXPECT_EQ (lines (host.sent()), "Overlay " + id + " 0 100 100 500 250 1affffff 0");
}

//==============================================================================
TEST (EditorInstances, BindsFiveValuesPerListedInstanceAndRebindsOnChange)
{
    UnlinkedInstance host;
    auto& processor = host.processor;
    auto editor = openEditor (processor);
    EditorParts parts (*editor);
    EXPECT_TRUE (parts.instanceValues().empty()) << "nobody is listed";

    // True when the editor's bindings match the listed ids in order. The values lie in one flat
    // vector, five per record, so record i's field k is at 5 * i + k: with \"aa\" and \"cc\"
    // listed there are 10 values, and the azimuth of \"cc\" is at index 5. The sizes are checked
    // first, both to keep the indexing in range and because the list can change before the editor
    // has rebound.
    const auto bound = [&] (std::initializer_list<const char*> ids)
    {
        if (parts.instanceValues().size() != 5 * ids.size() || processor.sourceList.size() != (int) ids.size())
            return false;

        int i = 0;

        for (auto* id : ids)
        {
            const auto& record = *processor.sourceList[i];

            if (record.instanceId.toString() != id)
                return false;

            // The order has to match that in which the editor binds the fields. The instance id is
            // not among them.
            const juce::Value* fields[] = { &record.azimuth, &record.elevation, &record.width, &record.trackName,
                                            &record.trackColour };

            // refersToSameSourceAs compares the shared source and not the contents. Freshly added
            // records may hold equal values, so comparing contents could accept a binding to the
            // wrong record.
            for (int k = 0; k < 5; ++k)
                if (! parts.instanceValues()[(size_t) (5 * i + k)].refersToSameSourceAs (*fields[k]))
                    return false;

            ++i;
        }

        return true;
    };

    processor.addInstance ("aa");
    processor.addInstance ("bb");
    processor.addInstance ("cc");
    EXPECT_TRUE (linktest::pumpUntil ([&] { return bound ({ "aa", "bb", "cc" }); }));

    // Removing the middle entry moves \"cc\" from index 10 to index 5, so bindings that were only
    // trimmed at the end would not pass.
    processor.removeInstance ("bb");
    EXPECT_TRUE (linktest::pumpUntil ([&] { return bound ({ "aa", "cc" }); }));

    processor.removeInstance ("aa");
    processor.removeInstance ("cc");
    EXPECT_TRUE (linktest::pumpUntil ([&] { return bound ({}); }));
    EXPECT_TRUE (parts.instanceValues().empty());
}

TEST (EditorInstances, InstancesJoiningOverTheLinkAreBound)
{
    Instance a;
    auto editor = openEditor (a.processor);
    EditorParts parts (*editor);

    // An instance appears in its own list, so the count starts at 5 and not 0. Two more joining
    // make 15, and one leaving brings it back to 10.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return parts.instanceValues().size() == 5; })) << "its own entry";
    auto b = join ({ &a });
    auto c = join ({ &a, b.get() });
    EXPECT_TRUE (linktest::pumpUntil ([&] { return parts.instanceValues().size() == 15; }));

    c.reset();
    EXPECT_TRUE (linktest::pumpUntil ([&] { return parts.instanceValues().size() == 10; }));
}

TEST (EditorInstances, TheOverlayViewRepaintsForEveryBoundChange)
{
    UnlinkedInstance host;
    auto& processor = host.processor;
    auto editor = openEditor (processor);
    EditorParts parts (*editor);
    auto& probe = RepaintProbe::attachTo (parts.overlaySourcePanner());
    linktest::pumpFor (50);
    // Opening the editor causes repaints of its own. They are let through by the pump above and
    // then discarded, so the first count comes from the joining instance.
    probe.wholeRepaints = 0;

    processor.addInstance ("aa");
    EXPECT_TRUE (linktest::pumpUntil ([&] { return probe.wholeRepaints > 0; })) << "an instance joined";

    // The reference and the Values in the table below point into the listed record, so they may be
    // used only until that record is removed.
    auto& record = *processor.sourceList[0];

    struct Case
    {
        const char* field;
        juce::Value& value;
        juce::var newValue;
        bool repaints;
    };

    // The instanceId row has to stay last. It is the one field that must not cause a repaint, and
    // writing it renames the record, which the removal below depends on.
    const Case cases[] = {
        { "azimuth", record.azimuth, 12.5, true },
        { "elevation", record.elevation, -30.0, true },
        { "width", record.width, 45.0, true },
        { "trackName", record.trackName, "Lead", true },
        { "trackColour", record.trackColour, "ffff0000", true },
        { "instanceId", record.instanceId, "dd", false },
    };

    for (const auto& c : cases)
    {
        // Value listeners are told through the message loop, so a late repaint from the row before
        // could be counted for this one. The short pump lets it arrive before the count is read.
        linktest::pumpFor (20);
        const int before = probe.wholeRepaints;
        c.value = c.newValue;

        if (c.repaints)
            EXPECT_TRUE (linktest::pumpUntil ([&] { return probe.wholeRepaints > before; })) << c.field;
        else
        {
            // That nothing happens can only be shown by waiting, so this branch gives a stray
            // repaint 150 ms to turn up.
            linktest::pumpFor (150);
            EXPECT_EQ (probe.wholeRepaints, before) << c.field;
        }
    }

    // The record was added as \"aa\" but now goes by \"dd\", the id the last row gave it. The
    // count can be read after the removal because the repaint is expected through the message
    // loop, which has not run yet.
    processor.removeInstance ("dd");
    const int before = probe.wholeRepaints;
    EXPECT_TRUE (linktest::pumpUntil ([&] { return probe.wholeRepaints > before; })) << "an instance left";
    EXPECT_TRUE (parts.instanceValues().empty());
}

//==============================================================================
namespace
{
    // A desktop window hears every change of the default look-and-feel as it
    // happens, and notes whether the processor held its sends back then.
    struct LookAndFeelWitness final : juce::Component
    {
        explicit LookAndFeelWitness (OrbisalAudioProcessor& p) : processor (p)
        {
            // The framework passes a change of the default look-and-feel to the components on the
            // desktop, so the witness has to be one of them. Notes made while it was being added
            // are cleared, which leaves only later changes in the list.
            addToDesktop (0);
            suppressedAtChange.clear();
        }

        void lookAndFeelChanged() override { suppressedAtChange.push_back (processor.suppressSends); }

        OrbisalAudioProcessor& processor;
        std::vector<bool> suppressedAtChange;
    };
}

TEST (EditorConstruction, HoldsBackEverySendAndThenClaims)
{
    testutils::ProcessorOnStandInLink host;
    auto& processor = host.processor;
    const auto id = idOf (processor);

    // Away from the defaults, so that building the editor moves and sizes things.
    processor.setOverlayScreenPos ({ 300, 200 }, false);
    processor.setOverlaySize (420, 180, false);
    LookAndFeelWitness witness (processor);
    linktest::pumpFor (100);
    host.sent();   // the greeting

    auto editor = openEditor (processor);

    // The size is asserted before the first element is read. Exactly one entry also rules out a
    // default that is installed, replaced and installed again during construction.
    ASSERT_EQ (witness.suppressedAtChange.size(), 1u) << "the editor installs its look-and-feel once";
    EXPECT_TRUE (witness.suppressedAtChange[0]) << "sends are held back before the look-and-feel goes in";
    EXPECT_FALSE (processor.suppressSends) << "cleared at the end";
    // Exactly one frame may have gone out. The position and size set above differ from the
    // defaults, so a window or listener that echoed them during construction would add an Overlay
    // frame here.
    EXPECT_EQ (lines (host.sent()), "OverlayOwner " + id) << "the claim comes first, and nothing before it";

    // Later turns of the loop see no change made by the construction either.
    linktest::pumpFor (300);

    // Passes when nothing more was sent and also tolerates a repeated claim; any other frame
    // fails.
    for (const auto& frame : host.sent())
        EXPECT_EQ (frame, "OverlayOwner " + id);
}

TEST (EditorDestruction, ReleasesTheOverlayOnlyWhenItOwnsIt)
{
    struct Case
    {
        const char* name;
        bool ownsIt;
        const char* owner;   // when it does not
        const char* sent;
    };

    // A null sent means silence. The last two rows differ in whether another instance holds the
    // overlay: in neither may the closing editor announce \"none\", which in the first of them
    // would take the overlay away from its owner.
    const Case cases[] = {
        { "owner", true, nullptr, "OverlayOwner none" },
        { "another owns it", false, "0123456789abcdef0123456789abcdef", nullptr },
        { "nobody owns it", false, "none", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testutils::ProcessorOnStandInLink host;
        auto& processor = host.processor;
        auto editor = openEditor (processor);
        const juce::String owner = c.ownsIt ? idOf (processor) : juce::String (c.owner);

        // Ownership is set from the far end of the link for every row, replacing whatever the
        // editor claimed when it opened. The test waits until the processor has seen it, since the
        // destructor's choice depends on the owner known at that moment.
        ASSERT_TRUE (host.link->writeFrame ("OverlayOwner " + owner));
        ASSERT_TRUE (linktest::pumpUntil ([&] { return ownerSeenBy (processor) == owner; }));
        linktest::pumpFor (50);
        host.sent();

        editor.reset();
        EXPECT_EQ (lines (host.sent()), c.sent != nullptr ? c.sent : "");
    }
}

//==============================================================================
namespace
{
    // Notes, as the look-and-feel's last component goes, how many weak
    // references still hold the look-and-feel: the framework asserts none.
    struct LookAndFeelDeathWatch final : juce::ComponentListener
    {
        // Members are destroyed in reverse order of declaration, so the azimuth slider's deletion
        // is the last moment at which the look-and-feel still exists. The listener is not removed
        // by hand, so the watch has to outlive the editor: the tests reset the editor while the
        // watch is in scope.
        LookAndFeelDeathWatch (OrbisalAudioProcessorEditor& editor)
            : lookAndFeel (EditorParts (editor).lookAndFeel())
        {
            // Declared right after the look-and-feel: destroyed right before it.
            EditorParts (editor).azimuthSlider().addComponentListener (this);
        }

        void componentBeingDeleted (juce::Component&) override
        {
            referencesLeft = otherWeakReferences (lookAndFeel);
            // By this time the default must already have been switched away, or the framework
            // would be left pointing at an object about to be destroyed.
            wasDefault = &juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel;
        }

        juce::LookAndFeel& lookAndFeel;
        // Both fields start with a failing value. If the callback never ran, -1 would not equal
        // the expected 0 and wasDefault would still be true.
        int referencesLeft = -1;
        bool wasDefault = true;
    };

    // Names the components that resolve to the given look-and-feel, so a failed comparison with
    // \"\" shows which ones they are. The pointer is compared by address and never followed, which
    // lets callers pass that of a look-and-feel already destroyed.
    juce::String componentsUsing (const juce::LookAndFeel* lookAndFeel)
    {
        juce::StringArray users;

        for (auto* c : everyComponentOnTheDesktop())
            if (&c->getLookAndFeel() == lookAndFeel)
                users.add (c->getName().isNotEmpty() ? c->getName() : juce::String (typeid (*c).name()));

        return users.joinIntoString (", ");
    }
}

TEST (EditorLookAndFeel, TheDefaultWhileOpenAndHeldByNothingOnceClosed)
{
    UnlinkedInstance host;
    // Taken before the editor opens, as this is the object that has to be the default again once
    // it has closed.
    auto* frameworkDefault = &juce::LookAndFeel::getDefaultLookAndFeel();
    auto editor = openEditor (host.processor);
    EditorParts parts (*editor);
    auto* own = &parts.lookAndFeel();

    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), own);
    EXPECT_EQ (&parts.overlayWindow().getLookAndFeel(), own) << "the overlay window draws with it";
    EXPECT_EQ (&parts.azimuthSlider().getLookAndFeel(), own);

    LookAndFeelDeathWatch watch (*editor);
    editor.reset();

    EXPECT_EQ (watch.referencesLeft, 0);
    EXPECT_FALSE (watch.wasDefault);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), frameworkDefault);
    EXPECT_EQ (componentsUsing (own), "");
}

TEST (EditorLookAndFeel, TwoEditorsClosedInEitherOrder)
{
    struct Case
    {
        const char* name;
        bool closeTheFirstOpenedFirst;
    };

    for (const auto& c : { Case { "first opened, first closed", true }, Case { "last opened, first closed", false } })
    {
        SCOPED_TRACE (c.name);
        UnlinkedInstance hostA, hostB;
        auto* frameworkDefault = &juce::LookAndFeel::getDefaultLookAndFeel();
        auto first = openEditor (hostA.processor);
        auto second = openEditor (hostB.processor);
        auto* firstOwn = &EditorParts (*first).lookAndFeel();
        auto* secondOwn = &EditorParts (*second).lookAndFeel();
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), secondOwn) << "the later one installs its own";

        // References rather than moved pointers, so resetting closing or staying empties first or
        // second itself and neither editor is closed a second time at the end of the block.
        auto& closing = c.closeTheFirstOpenedFirst ? first : second;
        auto& staying = c.closeTheFirstOpenedFirst ? second : first;
        auto* closingOwn = c.closeTheFirstOpenedFirst ? firstOwn : secondOwn;

        {
            LookAndFeelDeathWatch watch (*closing);
            closing.reset();
            EXPECT_EQ (watch.referencesLeft, 0);
        }

        // The later editor's default survives; after the later one closes, the framework's own is used.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(),
                   c.closeTheFirstOpenedFirst ? secondOwn : frameworkDefault);
        // Closing the later editor is the telling case: the first one is still open, yet the
        // default goes back to the framework's object and not to the first editor's, while no
        // component may still resolve to the one just destroyed.
        EXPECT_EQ (componentsUsing (closingOwn), "");

        // What stays open goes on working: it paints, and its window shows and hides.
        showOnDesktop (*staying);
        EditorParts parts (*staying);
        const auto image = staying->createComponentSnapshot (staying->getLocalBounds(), true, 1.0f);
        // Painting the whole editor, children included, would go through a look-and-feel that its
        // neighbour had wrongly taken away. At scale 1 the image is as wide as the editor, 490.
        EXPECT_EQ (image.getWidth(), 490);
        clickThroughPeer (parts.logoButton());
        EXPECT_TRUE (parts.overlayWindow().isVisible());
        linktest::pumpFor (50);
        clickThroughPeer (parts.logoButton());
        EXPECT_FALSE (parts.overlayWindow().isVisible());

        {
            LookAndFeelDeathWatch watch (*staying);
            staying.reset();
            EXPECT_EQ (watch.referencesLeft, 0);
        }

        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), frameworkDefault);
        EXPECT_EQ (componentsUsing (firstOwn), "");
        EXPECT_EQ (componentsUsing (secondOwn), "");
    }
}

//==============================================================================
namespace
{
    // Moves a processor's source on a timer, as a user dragging it elsewhere would.
    struct SourceMover final : juce::Timer
    {
        explicit SourceMover (OrbisalAudioProcessor& p) : processor (p) {}

        void timerCallback() override
        {
            // Steps by 10 and wraps from 170 to -170, so every tick gives the parameter a new
            // value. Setting an unchanged one might send nothing and leave the link quiet.
            azimuth = azimuth >= 170.0f ? -170.0f : azimuth + 10.0f;
            testutils::setParameter (processor, ParameterIds::azimuth, azimuth);
            ++moves;
        }

        OrbisalAudioProcessor& processor;
        float azimuth = 0.0f;
        int moves = 0;
    };

    // The Values of a processor that an editor listens to, through copies of its own.
    std::vector<juce::Value*> valuesOf (OrbisalAudioProcessor& processor)
    {
        // The order matters, because the lifetime test picks counts by number. The nine Values
        // here take indices 0 to 8, with screenX at 1, and each record then adds six: the first
        // record's id is at 9 and its azimuth at 10. The pointers lead into the processor and its
        // records, so they hold only while those records stay listed.
        auto& o = processor.overlayState;
        std::vector<juce::Value*> values { &o.open,     &o.screenX, &o.screenY,          &o.width,
                                           &o.height,   &o.ownerId, &o.backgroundColour, &o.isTopDown,
                                           &processor.instanceCount };

        for (auto* record : processor.sourceList)
            for (auto* v : { &record->instanceId, &record->azimuth, &record->elevation, &record->width,
                             &record->trackName, &record->trackColour })
                values.push_back (v);

        return values;
    }

    std::vector<int> listenerCounts (const std::vector<juce::Value*>& values)
    {
        std::vector<int> counts;

        for (auto* v : values)
            counts.push_back (listeningValues (*v));

        return counts;
    }
}

TEST (EditorLifetime, FiftyEditorsOnABusyLinkLeaveNothingBehind)
{
    Instance a;
    auto b = join ({ &a });
    auto& processor = a.processor;
    // The source is moved on the other instance, so the changes reach the editor's processor over
    // the link. The mover's timer shares this thread and fires only while the loop is pumped.
    SourceMover mover (b->processor);
    mover.startTimer (3);

    const int componentsBefore = juce::Desktop::getInstance().getNumComponents();
    const int peersBefore = juce::ComponentPeer::getNumPeers();
    // Collected once and counted again at the end through the same pointers, so both counts speak
    // of the same Values. Nothing may join or leave in between.
    const auto values = valuesOf (processor);
    const auto listenersBefore = listenerCounts (values);
    ASSERT_EQ (processor.sourceList.size(), 2);

    for (int round = 0; round < 50; ++round)
    {
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);

        if (round == 0)
        {
            // While it lives, it listens to the overlay and to both records.
            EXPECT_EQ (listeningValues (processor.overlayState.screenX), listenersBefore[1] + 1);
            EXPECT_EQ (listeningValues (processor.sourceList[0]->azimuth), listenersBefore[10] + 1);
        }

        // The wait runs through 1, 2, 3, 4 and 5 ms and starts again, so editors are closed at
        // different points relative to the 3 ms timer, some with changes still on their way.
        linktest::pumpFor (round % 5 + 1);
        editor.reset();
        linktest::pumpFor (1);
    }

    EXPECT_GT (mover.moves, 20) << "the link was busy meanwhile";
    // The traffic is stopped and given 100 ms to drain, so that the counts below are compared at
    // rest.
    mover.stopTimer();
    linktest::pumpFor (100);

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), componentsBefore);
    EXPECT_EQ (juce::ComponentPeer::getNumPeers(), peersBefore);
    EXPECT_EQ (listenerCounts (values), listenersBefore);

    // Everything the dead editors listened to still changes, and nobody hears it.
    testutils::setParameter (processor, ParameterIds::azimuth, 45.0f);
    testutils::setParameter (processor, ParameterIds::order, 2.0f);
    processor.setOverlayScreenPos ({ 120, 130 }, true);
    processor.setOverlaySize (300, 200, true);
    processor.setOverlayOpen (true, true);
    processor.addInstance ("aa");
    processor.removeInstance ("aa");
    testutils::setParameter (b->processor, ParameterIds::elevation, 20.0f);

    // Waits for traffic in both directions: the overlay position set here has to reach the other
    // instance, and that instance's elevation has to come back. The record may not be found, so it
    // is checked for null before use.
    EXPECT_TRUE (linktest::pumpUntil ([&] {
        const auto* bInA = recordOf (processor, idOf (b->processor));
        return b->processor.overlayState.screenX.toString() == "120" && bInA != nullptr
               && bInA->elevation.toString() == "20.0";
    }));
}

TEST (EditorLifetime, NothingIsSentWhileEditorsAreBuiltOnABusyLink)
{
    testutils::ProcessorOnStandInLink host;
    auto& processor = host.processor;
    const auto id = idOf (processor);
    const juce::String otherId = "0123456789abcdef0123456789abcdef";

    ASSERT_TRUE (host.link->writeFrame ("NewConnection " + otherId));
    // The writer's frames describe this other instance, so it has to be listed before they start.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return lists (processor, otherId); }));

    // Another instance's source moves all the while, from a thread of its own.
    std::atomic<bool> stop { false };
    std::atomic<int> written { 0 };
    // The thread uses this function's locals by reference, so it has to be joined before they go.
    // Until then only EXPECT is used: an ASSERT returns from the test at once, and destroying a
    // thread that is still joinable ends the whole program.
    std::thread writer ([&] {
        for (int step = 0; ! stop.load(); ++step)
        {
            // Runs from -180 to 179 and starts again: step 0 gives -180, step 359 gives 179 and
            // step 360 gives -180. Neighbouring frames therefore always differ.
            const auto azimuth = juce::String (step % 360 - 180);

            // A failed write ends the thread early, and the count checked after the join then
            // shows whether enough was sent for the test to mean anything.
            if (! host.link->writeFrame ("SourceProperties " + otherId + " " + otherId + " " + azimuth
                                         + " 0.0 0.0 TrackName Other TrackColour ff00ff00"))
                break;

            ++written;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        host.sent (20);
        auto editor = openEditor (processor);
        // Incoming changes keep arriving while the editor is built, yet the only thing sent may be
        // its claim. The read before opening has taken away the previous round's release.
        EXPECT_EQ (lines (host.sent (20)), "OverlayOwner " + id) << "round " << round;
        linktest::pumpFor (5);
        editor.reset();
    }

    stop = true;
    writer.join();
    EXPECT_GT (written.load(), 20);
    // Shows that the frames were really received and applied, and not just written: the track name
    // \"Other\" can only come from them.
    EXPECT_TRUE (linktest::pumpUntil ([&] { return recordOf (processor, otherId)->trackName.toString() == "Other"; }));
}
