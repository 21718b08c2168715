/*
 * Exercises the logo button's overlay menu and the colour choosers it opens, checking the saved
 * state, the shared overlay state, the views and the messages sent. Some tests press items of the
 * real menu; others pass a result number straight to the editor. Chooser tests recognise the new
 * box by comparing the desktop before and after the choice. Menus, boxes and colour reports arrive
 * through the message loop, so helpers pump it until a condition holds. Reading the sent messages
 * before an action discards earlier ones, so the later comparison covers that action alone.
 */
#include "EditorTestSupport.h"
#include "MenuTestUtils.h"
#include "PannerTestUtils.h"

#include <Identifiers.h>

#include <climits>

namespace
{
    using namespace pannertest;
    using namespace menutest;

    // The section flags a selector was built with, which the framework keeps
    // private: an explicit instantiation may name a private member.
    using FlagsMember = const int juce::ColourSelector::*;
    // Declared at namespace scope because the definition below is a friend inside a template. Such
    // a friend is otherwise found only through its arguments, and this function takes none.
    FlagsMember colourSelectorFlags();

    template <FlagsMember member>
    struct FlagsAccess
    {
        // Defined when the template is instantiated, returning the member pointer given as
        // template argument. A second instantiation with another member would define the same
        // function twice.
        friend FlagsMember colourSelectorFlags() { return member; }
    };

    // This instantiation is what gives colourSelectorFlags() its body; without it the function
    // declared above would have no definition.
    template struct FlagsAccess<&juce::ColourSelector::flags>;

    int flagsOf (const juce::ColourSelector& selector) { return selector.*colourSelectorFlags(); }

    // Has no alpha channel, so a marker chooser turns whatever it is given into an opaque colour.
    // The background flags add alpha and keep it.
    constexpr int markerFlags = juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                                | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace;
    constexpr int backgroundFlags = markerFlags | juce::ColourSelector::showAlphaChannel;

    // The desktop list belongs to the whole process, so a box left open by one test would show up
    // in the next. Tests therefore close their boxes and wait for them to go.
    std::vector<juce::CallOutBox*> boxesOnTheDesktop()
    {
        std::vector<juce::CallOutBox*> boxes;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                boxes.push_back (box);

        return boxes;
    }

    // Looks at direct children, where a call-out box keeps its content. The result is null when
    // the content is something other than a colour selector.
    juce::ColourSelector* selectorIn (juce::CallOutBox& box)
    {
        for (auto* child : box.getChildren())
            if (auto* selector = dynamic_cast<juce::ColourSelector*> (child))
                return selector;

        return nullptr;
    }

    // The framework dismisses a box on the desktop within 200 ms of finding that no
    // window of this process has the focus; the box takes it when it opens.
    struct Chooser
    {
        // Both pointers turn null when their component is deleted. That lets closeBox() wait for
        // the deletion and lets tests assert that a box is still open before touching it.
        juce::Component::SafePointer<juce::CallOutBox> box;
        juce::Component::SafePointer<juce::ColourSelector> selector;
    };

    // Chooses the menu item `result` and returns the box it opens, if any.
    Chooser chooseItem (OrbisalAudioProcessorEditor& editor, int result)
    {
        // Taken before the choice so that a box already open is not mistaken for the new one, as
        // when a test opens the marker and the background chooser one after the other.
        const auto before = boxesOnTheDesktop();
        editor.handleOverlayMenuResult (result);

        Chooser chooser;
        linktest::pumpUntil ([&] {
            for (auto* box : boxesOnTheDesktop())
                if (std::find (before.begin(), before.end(), box) == before.end())
                    chooser.box = box;

            return chooser.box != nullptr;
        }, 500);

        // If the wait ran out, both members stay null. Callers assert on them before going on.
        if (chooser.box != nullptr)
            chooser.selector = selectorIn (*chooser.box);

        return chooser;
    }

    // Dismissal takes effect later, through the message loop, so this waits for the box and its
    // selector to be deleted and returns whether they were. A box that is already gone skips the
    // dismissal and meets the condition straight away.
    bool closeBox (Chooser& chooser)
    {
        if (chooser.box != nullptr)
            chooser.box->dismiss();

        return linktest::pumpUntil ([&] { return chooser.box == nullptr && chooser.selector == nullptr; });
    }

    // Builds the whole expected line, since tests compare complete messages. With colour 1affffff
    // and the top-down mode on, the text ends in "1affffff 1"; with the mode off it ends in
    // "1affffff 0".
    juce::String overlayMessage (OrbisalAudioProcessor& processor, const juce::String& colour, bool topDown)
    {
        return "Overlay " + processor.hub.getInstanceId() + " 0 100 100 500 250 " + colour + (topDown ? " 1" : " 0");
    }

    // Takes position, width and name from the processor's current values, so a comparison with
    // this text really tests the colour, the form of the message and how often it was sent.
    juce::String sourceMessage (OrbisalAudioProcessor& processor, const juce::String& colour)
    {
        const auto& own = processor.ownSource;
        return "SourceProperties " + processor.hub.getInstanceId() + " " + own.instanceId.toString() + " "
               + own.azimuth.toString() + " " + own.elevation.toString() + " " + own.width.toString() + " TrackName "
               + own.trackName.toString() + " TrackColour " + colour;
    }

    juce::String customColourOf (OrbisalAudioProcessor& processor)
    {
        return processor.parameters.state[StateKeys::customOverlayColour].toString();
    }

    // The flag and the colour text are stored separately: a reset clears the flag but keeps the
    // text. Looking at the text alone would therefore not tell whether the custom colour is in
    // use.
    bool hasCustomFlag (OrbisalAudioProcessor& processor)
    {
        return processor.parameters.state[StateKeys::hasCustomColour];
    }

    // Plays the host's part by handing the processor track properties in which just the colour is
    // filled in.
    void reportTrackColour (OrbisalAudioProcessor& processor, juce::Colour colour)
    {
        juce::AudioProcessor::TrackProperties properties;
        properties.colour = colour;
        processor.updateTrackProperties (properties);
    }

    // Everything a menu choice could change, as one text that prints well.
    juce::String observable (LinkedEditor& fixture)
    {
        // Callers compare this text from before and after an action. It includes the number of
        // desktop components, so a menu or box that is still open also counts as a difference.
        auto& p = fixture.processor;
        const auto& o = p.overlayState;
        return p.parameters.state.toXmlString() + "overlay: " + o.open.toString() + " " + o.backgroundColour.toString()
               + " " + o.isTopDown.toString() + " " + o.ownerId.toString() + "\nown colour: "
               + p.ownSource.trackColour.toString() + "\nmarker: " + p.getMarkerColour().toString()
               + "\noverlay view: " + juce::String ((int) fixture.overlayView().isTopDown()) + " "
               + fixture.overlayView().getBackgroundColour().toString()
               + "\nmain view: " + juce::String ((int) fixture.mainView().isTopDown()) + " "
               + fixture.mainView().getBackgroundColour().toString()
               + "\ndesktop components: " + juce::String (juce::Desktop::getInstance().getNumComponents());
    }

    // Right-clicks the logo button as the window system delivers it and returns the menu it opens.
    OpenMenu rightClickLogo (LinkedEditor& fixture)
    {
        // Sends the click through the native peer, so the editor must already be on the desktop.
        // If no menu appears in time, the returned window is null and the caller has to notice.
        editortest::clickThroughPeer (fixture.inspect().logoButton(), right);
        OpenMenu menu;
        linktest::pumpUntil ([&] { menu = openMenu(); return menu.window != nullptr; }, 1000);
        return menu;
    }

    // Finds the item by its shown title and invokes its accessibility press action. With no
    // matching title, or no menu at all, nothing happens here and the failure shows in the
    // caller's next wait.
    void press (const OpenMenu& menu, const juce::String& title)
    {
        for (auto* item : menu.items)
            if (item->getTitle() == title)
                item->getActions().invoke (juce::AccessibilityActionType::press);
    }
}

//==============================================================================
TEST (OverlayMenu, FourEnabledUntickedItemsTheLastFollowingTheSharedViewMode)
{
    LinkedEditor fixture;
    editortest::showOnDesktop (*fixture.editor);

    // Built afresh at every right click: the last item follows a change made in between.
    for (const bool topDown : { false, true, false })
    {
        fixture.processor.setOverlayIsTopDown (topDown, false);
        fixture.linked.sent();
        const auto before = observable (fixture);

        const auto menu = rightClickLogo (fixture);
        ASSERT_NE (menu.window, nullptr) << "a right click on the logo opens the menu";

        juce::StringArray titles;

        for (auto* item : menu.items)
        {
            titles.add (item->getTitle());
            // An item offers the press action when it can be chosen, so its presence stands for
            // "enabled".
            EXPECT_TRUE (item->getActions().contains (juce::AccessibilityActionType::press))
                << item->getTitle() << " is enabled";
            EXPECT_FALSE (item->getCurrentState().isChecked()) << item->getTitle() << " is not ticked";
            EXPECT_FALSE (item->getCurrentState().isCheckable()) << item->getTitle();
        }

        // The last title names the mode the item switches to, not the current one: with top-down
        // on, it offers the equirectangular view.
        EXPECT_EQ (titles.joinIntoString (" | "),
                   juce::String ("Set Marker Colour | Reset Marker Colour | Set Background Colour | ")
                       + (topDown ? "Set Equirectangular View" : "Set Top-Down View"));

        // Dismissed: nothing changes and nothing is sent.
        juce::PopupMenu::dismissAllActiveMenus();
        // The menu window is deleted through the message loop. Comparing earlier would still count
        // it among the desktop components and report a difference that means nothing.
        ASSERT_TRUE (waitUntilDeleted (menu.window));
        linktest::pumpFor (50);
        EXPECT_EQ (observable (fixture), before);
        EXPECT_EQ (editortest::lines (fixture.linked.sent()), "");
    }
}

TEST (OverlayMenu, EachItemOfTheShownMenuReachesItsAction)
{
    LinkedEditor fixture;
    auto& processor = fixture.processor;
    editortest::showOnDesktop (*fixture.editor);
    // Track colour and custom colour differ, green against red, so the reset pressed further down
    // has a visible effect: the marker must go back to ff00ff00.
    reportTrackColour (processor, juce::Colour (0xff00ff00));
    processor.setMarkerColour (juce::Colour (0xffff0000));
    fixture.linked.sent();

    {
        // The menu is pressed through its items here, which also checks that each title leads to
        // the right result number. Tests that call handleOverlayMenuResult() directly skip that
        // link.
        const auto boxes = boxesOnTheDesktop().size();
        press (rightClickLogo (fixture), "Set Marker Colour");
        ASSERT_TRUE (linktest::pumpUntil ([&] { return boxesOnTheDesktop().size() == boxes + 1; }));
        // The count has just grown by one, and the last box in the desktop's list is taken as the
        // new one.
        Chooser opened { boxesOnTheDesktop().back(), selectorIn (*boxesOnTheDesktop().back()) };
        ASSERT_NE (opened.selector, nullptr);
        EXPECT_EQ (opened.selector->getName(), "Marker Colour");
        EXPECT_TRUE (closeBox (opened));
    }

    press (rightClickLogo (fixture), "Reset Marker Colour");
    EXPECT_TRUE (linktest::pumpUntil ([&] { return ! hasCustomFlag (processor); }));
    EXPECT_EQ (processor.ownSource.trackColour.toString(), "ff00ff00");

    {
        const auto boxes = boxesOnTheDesktop().size();
        press (rightClickLogo (fixture), "Set Background Colour");
        ASSERT_TRUE (linktest::pumpUntil ([&] { return boxesOnTheDesktop().size() == boxes + 1; }));
        Chooser opened { boxesOnTheDesktop().back(), selectorIn (*boxesOnTheDesktop().back()) };
        ASSERT_NE (opened.selector, nullptr);
        EXPECT_EQ (opened.selector->getName(), "Background Colour");
        EXPECT_TRUE (closeBox (opened));
    }

    // The two presses depend on the title following the mode. If it did not change after the first
    // press, the second would find no item and the wait for the equirectangular view would fail.
    press (rightClickLogo (fixture), "Set Top-Down View");
    EXPECT_TRUE (linktest::pumpUntil ([&] { return fixture.overlayView().isTopDown(); }));
    press (rightClickLogo (fixture), "Set Equirectangular View");
    EXPECT_TRUE (linktest::pumpUntil ([&] { return ! fixture.overlayView().isTopDown(); }));
    EXPECT_FALSE ((bool) processor.overlayState.isTopDown.getValue());
}

//==============================================================================
TEST (OverlayMenuResult, DismissalAndUnknownResultsChangeNothing)
{
    LinkedEditor fixture;
    // Moves the colours and the mode away from their defaults, so that an unknown result which
    // wrongly triggered a reset or a view switch would show up in the comparison.
    reportTrackColour (fixture.processor, juce::Colour (0xff00ff00));
    fixture.processor.setMarkerColour (juce::Colour (0xffff0000));
    fixture.processor.setOverlayIsTopDown (true, false);
    fixture.linked.sent();

    // The menu's own results are 1 to 4. Zero is what a popup menu returns when dismissed; the
    // others are the neighbours just outside the range, a larger number and the limits of int.
    for (const int result : { 0, -1, 5, 6, 100, INT_MIN, INT_MAX })
    {
        const auto before = observable (fixture);
        fixture.editor->handleOverlayMenuResult (result);
        linktest::pumpFor (50);
        EXPECT_EQ (observable (fixture), before) << "result " << result;
        EXPECT_TRUE (boxesOnTheDesktop().empty()) << "result " << result;
        EXPECT_EQ (editortest::lines (fixture.linked.sent()), "") << "result " << result;
    }
}

TEST (OverlayMenuResult, ResetMarkerColourFollowsTheTrackColourAgainAndPublishes)
{
    // The expected text is the colour in hexadecimal without leading zeros, so a missing track
    // colour, ARGB 0, is published as "0" rather than as eight digits.
    const struct
    {
        const char* what;
        juce::uint32 trackColour;   // 0: the host reported none
        const char* expected;
    } cases[] = {
        { "track colour reported", 0xff00ff00, "ff00ff00" },
        { "track colour with alpha", 0x80123456, "80123456" },
        { "no track colour", 0, "0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LinkedEditor fixture;
        auto& processor = fixture.processor;

        if (c.trackColour != 0)
            reportTrackColour (processor, juce::Colour (c.trackColour));

        // Sets a custom colour over the track colour first; otherwise the reset would have nothing
        // to undo.
        processor.setMarkerColour (juce::Colour (0xffff0000));
        ASSERT_TRUE (hasCustomFlag (processor));
        fixture.linked.sent();

        // Result 2 is the reset. The checks follow without pumping the message loop, so the state,
        // the marker colour and the message must all be updated within this call.
        fixture.editor->handleOverlayMenuResult (2);

        EXPECT_FALSE (hasCustomFlag (processor));
        EXPECT_FALSE (processor.hasCustomMarkerColour());
        EXPECT_EQ (processor.getMarkerColour().getARGB(), c.trackColour);
        EXPECT_EQ (processor.ownSource.trackColour.toString(), c.expected);
        EXPECT_EQ (customColourOf (processor), "ffff0000") << "the custom colour's text is kept";
        EXPECT_EQ (editortest::lines (fixture.linked.sent()), sourceMessage (processor, c.expected));

        // The marker follows the host again.
        reportTrackColour (processor, juce::Colour (0xff0000ff));
        EXPECT_EQ (processor.ownSource.trackColour.toString(), "ff0000ff");
    }
}

TEST (OverlayMenuResult, SwitchingTheViewFlipsTheSharedModeAndThisOverlayViewAtOnce)
{
    LinkedEditor fixture;
    auto& processor = fixture.processor;
    // Kept for comparison, because the overlay and the main view each have a mode and the menu may
    // change just the overlay's.
    const bool mainTopDown = fixture.mainView().isTopDown();

    // The mode starts out false, so three switches in a row must give true, false and true.
    for (const bool expected : { true, false, true })
    {
        fixture.editor->handleOverlayMenuResult (4);

        // Before any message is handled.
        EXPECT_EQ (fixture.overlayView().isTopDown(), expected);
        EXPECT_EQ (fixture.overlayView().getHandle().isTopDown(), expected);
        EXPECT_EQ ((bool) processor.overlayState.isTopDown.getValue(), expected);
        EXPECT_EQ ((bool) processor.parameters.state[StateKeys::overlayIsTopDown], expected);
        EXPECT_EQ (fixture.mainView().isTopDown(), mainTopDown) << "the main view keeps its own mode";
        // The mode, then the overlay view's size once more, which its setTopDown publishes.
        const auto message = overlayMessage (processor, "1affffff", expected);
        EXPECT_EQ (editortest::lines (fixture.linked.sent()), message + "\n" + message);
    }

    // It flips what the shared state holds, not what the view shows.
    fixture.processor.overlayState.isTopDown = false;
    // The loop left the mode at true and the line above set the shared value alone to false.
    // Flipping the shared value gives true again; flipping the view's own earlier mode would have
    // given false.
    fixture.editor->handleOverlayMenuResult (4);
    EXPECT_TRUE (fixture.overlayView().isTopDown());
    EXPECT_TRUE ((bool) processor.overlayState.isTopDown.getValue());
}

//==============================================================================
TEST (OverlayMenuChooser, OpensInABoxOfItsOwnOnTheDesktopPointingAtTheLogo)
{
    struct Case
    {
        const char* what;
        int result;
        // Runs after the editor has been shown and before the item is chosen, so the expected
        // starting colour has to come from the state at the moment of the choice.
        std::function<void (OrbisalAudioProcessor&)> arrange;
        const char* name;
        int flags;
        juce::uint32 startingColour;
    };

    // Background texts are read as ARGB with missing leading digits as zeros: "ff0000" is
    // 0x00ff0000, red with alpha 0, and its chooser must start from exactly that. The marker
    // chooser starts opaque instead, so 0x00000000 becomes 0xff000000.
    const Case cases[] = {
        { "marker, no colour known: transparent black made opaque", 1, [] (OrbisalAudioProcessor&) {},
          "Marker Colour", markerFlags, 0xff000000 },
        { "marker, track colour", 1, [] (OrbisalAudioProcessor& p) { reportTrackColour (p, juce::Colour (0xff123456)); },
          "Marker Colour", markerFlags, 0xff123456 },
        { "marker, custom colour over the track colour", 1,
          [] (OrbisalAudioProcessor& p)
          {
              reportTrackColour (p, juce::Colour (0xff123456));
              p.setMarkerColour (juce::Colour (0xffabcdef));
          },
          "Marker Colour", markerFlags, 0xffabcdef },
        { "background, default", 3, [] (OrbisalAudioProcessor&) {}, "Background Colour", backgroundFlags,
          0x1affffff },
        { "background, alpha 0", 3, [] (OrbisalAudioProcessor& p) { p.setOverlayBackgroundColour ("ff0000", false); },
          "Background Colour", backgroundFlags, 0x00ff0000 },
        { "background, the overlay state's text, not the saved one", 3,
          [] (OrbisalAudioProcessor& p) { p.overlayState.backgroundColour = "80123456"; }, "Background Colour",
          backgroundFlags, 0x80123456 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LinkedEditor fixture;
        editortest::showOnDesktop (*fixture.editor, { 300, 400 });
        c.arrange (fixture.processor);
        fixture.linked.sent();
        const auto before = observable (fixture);

        auto chooser = chooseItem (*fixture.editor, c.result);
        ASSERT_NE (chooser.box, nullptr);
        ASSERT_NE (chooser.selector, nullptr);
        auto& box = *chooser.box;
        auto& selector = *chooser.selector;

        EXPECT_EQ (selector.getName(), c.name);
        EXPECT_EQ (flagsOf (selector), c.flags);
        EXPECT_EQ (selector.getCurrentColour().getARGB(), c.startingColour)
            << selector.getCurrentColour().toString();
        // findColour() would also answer from a parent or the look-and-feel, so this first makes
        // sure that the colour was set on the selector itself.
        EXPECT_TRUE (selector.isColourSpecified (juce::ColourSelector::backgroundColourId));
        EXPECT_EQ (selector.findColour (juce::ColourSelector::backgroundColourId).getARGB(), 0xFF424242u);
        EXPECT_EQ (selector.getWidth(), 300);
        EXPECT_EQ (selector.getHeight(), 400);
        EXPECT_EQ (box.getParentComponent(), nullptr);
        EXPECT_TRUE (box.isOnDesktop()) << "a window of its own";
        EXPECT_TRUE (box.isVisible());

        // Where a box for this content pointing at the logo's place on the screen lies.
        const auto logo = fixture.inspect().logoButton().getScreenBounds();
        juce::Component sameSize;
        sameSize.setSize (300, 400);
        const auto boundsPointingAt = [&] (juce::Rectangle<int> area)
        {
            // Lets the framework place a second box for the same content size and reads its
            // bounds. The expectation thus adapts to the screen in use instead of relying on fixed
            // coordinates; the reference box is gone when the lambda returns.
            juce::CallOutBox reference (sameSize, area, nullptr);
            return reference.getBounds();
        };
        EXPECT_EQ (box.getBounds(), boundsPointingAt (logo));
        // A box pointing at a strip along the editor's right edge must land elsewhere. If both
        // targets gave the same bounds, the equality above would prove nothing about the logo.
        EXPECT_NE (box.getBounds(), boundsPointingAt (fixture.editor->getScreenBounds().removeFromRight (40)))
            << "the place tells the target apart";

        // Opening reports no change: nothing is applied or sent.
        linktest::pumpFor (50);
        EXPECT_EQ (editortest::lines (fixture.linked.sent()), "");
        EXPECT_TRUE (closeBox (chooser));
        EXPECT_EQ (observable (fixture), before) << "opened and closed without a change";
        EXPECT_EQ (editortest::lines (fixture.linked.sent()), "");
    }
}

TEST (OverlayMenuChooser, AMarkerChangeBecomesTheCustomColourAndIsPublished)
{
    LinkedEditor fixture;
    auto& processor = fixture.processor;
    reportTrackColour (processor, juce::Colour (0xff00ff00));
    fixture.linked.sent();
    // Remembered to show at the end that changing the marker leaves the overlay's background
    // alone.
    const auto background = processor.overlayState.backgroundColour.toString();

    auto chooser = chooseItem (*fixture.editor, 1);
    ASSERT_NE (chooser.selector, nullptr);

    const struct
    {
        juce::uint32 set;
        const char* expected;   // without an alpha slider the chooser gives opaque colours
    } steps[] = { { 0xffff0000, "ffff0000" }, { 0x800000ff, "ff0000ff" }, { 0x00000000, "ff000000" } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.expected);
        ASSERT_NE (chooser.selector, nullptr) << "a box stays open while a window of this process has the focus";
        chooser.selector->setCurrentColour (juce::Colour (step.set));
        // Runs before the message loop does. From the second step on the flag is already set by
        // the step before, so the colour text is tested along with it to recognise a report that
        // came too early.
        EXPECT_FALSE (hasCustomFlag (processor) && customColourOf (processor) == step.expected)
            << "the chooser reports asynchronously";
        ASSERT_TRUE (linktest::pumpUntil ([&] { return customColourOf (processor) == step.expected; }));

        EXPECT_TRUE (processor.hasCustomMarkerColour());
        EXPECT_EQ (processor.getMarkerColour().toString(), step.expected);
        EXPECT_EQ (processor.ownSource.trackColour.toString(), step.expected);
        EXPECT_EQ (editortest::lines (fixture.linked.sent()), sourceMessage (processor, step.expected));
    }

    // A burst of changes is applied once, with the last colour.
    ASSERT_NE (chooser.selector, nullptr) << "a box stays open while a window of this process has the focus";
    // No message is handled between these two calls, so their notifications merge into one and
    // 111111 does not reach the processor. A separate message for it would add a line and fail the
    // comparison below.
    chooser.selector->setCurrentColour (juce::Colour (0xff111111));
    chooser.selector->setCurrentColour (juce::Colour (0xff222222));
    ASSERT_TRUE (linktest::pumpUntil ([&] { return customColourOf (processor) == "ff222222"; }));
    EXPECT_EQ (editortest::lines (fixture.linked.sent()), sourceMessage (processor, "ff222222"));

    EXPECT_EQ (processor.overlayState.backgroundColour.toString(), background);
    EXPECT_TRUE (closeBox (chooser));
    EXPECT_EQ (customColourOf (processor), "ff222222") << "closing undoes nothing";
    EXPECT_EQ (editortest::lines (fixture.linked.sent()), "");
}

TEST (OverlayMenuChooser, ABackgroundChangeIsSharedAsTextWithoutLeadingZerosAndShownAtOnce)
{
    LinkedEditor fixture;
    auto& processor = fixture.processor;
    fixture.linked.sent();
    const auto marker = processor.ownSource.trackColour.toString();

    auto chooser = chooseItem (*fixture.editor, 3);
    ASSERT_NE (chooser.selector, nullptr);

    // Zeros at the front are dropped from the text: 0x0000ff00 becomes "ff00" and 0x00000000
    // becomes "0". Each colour also differs from the one before it, because a selector does not
    // report a colour it already has.
    const struct
    {
        juce::uint32 colour;
        const char* text;
    } steps[] = {
        { 0xffff0000, "ffff0000" }, { 0x00ff0000, "ff0000" }, { 0x00000000, "0" },
        { 0x0000ff00, "ff00" },     { 0x800000ff, "800000ff" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.text);
        ASSERT_NE (chooser.selector, nullptr) << "a box stays open while a window of this process has the focus";
        chooser.selector->setCurrentColour (juce::Colour (step.colour));
        ASSERT_TRUE (linktest::pumpUntil ([&] { return processor.overlayState.backgroundColour.toString() == step.text; }));

        EXPECT_EQ (processor.parameters.state[StateKeys::overlayBackgroundColour].toString(), step.text);
        // Compares the number, not the text, so the view must have read the shortened form back
        // correctly: "ff00" has to give 0x0000ff00, with alpha 0.
        EXPECT_EQ (fixture.overlayView().getBackgroundColour().getARGB(), step.colour);
        EXPECT_EQ (editortest::lines (fixture.linked.sent()), overlayMessage (processor, step.text, false));
    }

    EXPECT_FALSE (hasCustomFlag (processor));
    EXPECT_EQ (processor.ownSource.trackColour.toString(), marker);
    EXPECT_NE (fixture.mainView().getBackgroundColour().getARGB(), 0x800000ffu) << "only the overlay view";
    EXPECT_TRUE (closeBox (chooser));
    EXPECT_EQ (processor.overlayState.backgroundColour.toString(), "800000ff") << "closing undoes nothing";
}

TEST (OverlayMenuChooser, NoneReportsToAnEditorThatIsGone)
{
    const struct
    {
        const char* what;
        bool changePending;   // a change made and not yet reported when the editor goes
        bool closedBefore;    // the box closed before the editor goes
    } cases[] = {
        { "open, untouched", false, false },
        { "open, a change on its way", true, false },
        { "closed before", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LinkedEditor fixture;
        auto& processor = fixture.processor;
        // Both boxes are open at the same time, so the editor goes away with two choosers that
        // could still report to it.
        auto marker = chooseItem (*fixture.editor, 1);
        auto background = chooseItem (*fixture.editor, 3);
        ASSERT_NE (marker.selector, nullptr);
        ASSERT_NE (background.selector, nullptr);

        if (c.closedBefore)
        {
            ASSERT_TRUE (closeBox (marker));
            ASSERT_TRUE (closeBox (background));
        }

        if (c.changePending)
        {
            ASSERT_TRUE (marker.selector != nullptr && background.selector != nullptr) << "a box stays open while a window of this process has the focus";
            // The message loop is not pumped on purpose after these calls, to keep the reports
            // queued when the editor is deleted.
            marker.selector->setCurrentColour (juce::Colour (0xffff0000));
            background.selector->setCurrentColour (juce::Colour (0xff00ff00));
        }

        fixture.linked.sent();
        fixture.editor.reset();
        // Taken after the editor is gone, so anything its closing may write is not mistaken for a
        // late report from a chooser.
        const auto before = processor.parameters.state.toXmlString();

        // A change on a selector that is still there reaches nobody.
        for (auto* chooser : { &marker, &background })
            if (chooser->selector != nullptr)
                chooser->selector->setCurrentColour (juce::Colour (0xff0000ff));

        // Deleting the editor has to bring the boxes down by itself; unlike in the other tests,
        // nothing here dismisses them at this point.
        EXPECT_TRUE (linktest::pumpUntil ([&] { return boxesOnTheDesktop().empty(); })) << "the boxes go with the editor";
        EXPECT_EQ (marker.selector, nullptr);
        EXPECT_EQ (background.selector, nullptr);
        linktest::pumpFor (50);

        EXPECT_FALSE (hasCustomFlag (processor));
        // This is the default background. Neither the green change left pending nor the blue one
        // made after the editor went may have replaced it.
        EXPECT_EQ (processor.overlayState.backgroundColour.toString(), "1affffff");
        EXPECT_EQ (processor.parameters.state.toXmlString(), before);
        EXPECT_EQ (editortest::lines (fixture.linked.sent()), "");
    }
}

//==============================================================================
// What a chooser publishes reaches the other instances of the link.
TEST (OverlayMenuLink, TheMarkerColourReachesTheOtherInstancesRecord)
{
    editortest::Instance a;
    auto b = editortest::join ({ &a });
    const auto idA = editortest::idOf (a.processor);
    auto editorA = editortest::openEditor (a.processor);

    auto chooser = chooseItem (*editorA, 1);
    ASSERT_NE (chooser.selector, nullptr);
    chooser.selector->setCurrentColour (juce::Colour (0xffff8000));

    // Reads the record that B holds of A. The record may be missing while the link catches up, so
    // the null test comes before the colour is read.
    EXPECT_TRUE (linktest::pumpUntil ([&] {
        auto* record = editortest::recordOf (b->processor, idA);
        return record != nullptr && record->trackColour.toString() == "ffff8000";
    }));
    EXPECT_FALSE (hasCustomFlag (b->processor)) << "it is A's colour, not B's";
    closeBox (chooser);
}

TEST (OverlayMenuLink, TheBackgroundReachesTheOthersWhenItsInstanceOwnsTheOverlayOrServes)
{
    // The instances in the order they join (the first serves), whose editor opens
    // first and so owns the overlay, and whose chooser changes the background.
    const struct
    {
        // Owner and changer are indexes in joining order, with 0 as the server. In the last case 0
        // serves, 2 owns the overlay and 1 makes the change, so the change stays with instance 1.
        const char* what;
        int instances;
        int owner;
        int changer;
        bool reachesOthers;
    } cases[] = {
        { "the server, not the owner", 2, 1, 0, true },
        { "the owner, not the server", 3, 1, 1, true },
        { "neither owner nor server", 3, 2, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // This list owns the instances, while the other holds the plain pointers that join()
        // takes. Each instance is allocated separately, so those pointers stay valid as the list
        // grows. The editors are declared later and are therefore destroyed before their
        // processors.
        std::vector<std::unique_ptr<editortest::Instance>> owned;
        std::vector<editortest::Instance*> instances;
        owned.push_back (std::make_unique<editortest::Instance>());
        instances.push_back (owned.back().get());

        while ((int) instances.size() < c.instances)
        {
            owned.push_back (editortest::join (instances));
            instances.push_back (owned.back().get());
        }

        auto& owner = instances[(size_t) c.owner]->processor;
        auto& changer = instances[(size_t) c.changer]->processor;
        auto ownerEditor = editortest::openEditor (owner);
        // Ownership must be settled in all instances before a second editor opens; otherwise the
        // case might run with another owner than the table says.
        ASSERT_TRUE (linktest::pumpUntil ([&] { return editortest::allSeeOwner (instances, editortest::idOf (owner)); }));
        // When the owner is also the changer, no second editor is opened and the reference below
        // picks the owner's.
        auto changerEditor = c.changer == c.owner ? nullptr : editortest::openEditor (changer);
        auto& editor = changerEditor != nullptr ? *changerEditor : *ownerEditor;

        auto chooser = chooseItem (editor, 3);
        ASSERT_NE (chooser.selector, nullptr);
        chooser.selector->setCurrentColour (juce::Colour (0x00ff0000));
        // The changer takes over its own colour in all three cases, including the one where nobody
        // else receives it. 0x00ff0000 is shared as "ff0000".
        ASSERT_TRUE (linktest::pumpUntil ([&] { return changer.overlayState.backgroundColour.toString() == "ff0000"; }));

        const auto everyoneHasIt = [&] {
            for (auto* i : instances)
                if (i->processor.overlayState.backgroundColour.toString() != "ff0000")
                    return false;
            return true;
        };

        if (c.reachesOthers)
        {
            EXPECT_TRUE (linktest::pumpUntil (everyoneHasIt));
        }
        else
        {
            // That nothing arrives cannot be waited for as a condition, so the loop runs for a
            // fixed time to give a wrongly forwarded change the chance to show up.
            linktest::pumpFor (300);

            // The changer is left out because it keeps its own new colour; the others must still
            // have the default.
            for (auto* i : instances)
                if (&i->processor != &changer)
                    EXPECT_EQ (i->processor.overlayState.backgroundColour.toString(), "1affffff");
        }

        closeBox (chooser);
    }
}
