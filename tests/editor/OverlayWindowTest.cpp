/*
 * Checks the floating overlay window from three sides: the JUCE component, the native window
 * behind it, and the state that processors save and exchange. Tests build one or more processors,
 * open editors on them, change the open flag, position or size, and pump the message loop until
 * windows and other instances have followed. Linked instances agree on one owner, and only the
 * owner's window may show, so the ownership tests wait for that agreement before they go on. What
 * arrives over the link or from the window system is awaited with pumpUntil; a pumpFor followed by
 * a check shows that nothing further happens.
 */
#include "EditorTestSupport.h"
#include "NativeWindowProbe.h"
#include "processor/LinkProbe.h"

#include <BinaryData.h>
#include <Identifiers.h>

#include <functional>
#include <map>

using namespace editortest;

namespace
{
    // The EditorParts object is gone when this returns, so the reference points into the editor
    // itself and may be used only while that editor is open.
    OverlayPanner& overlayOf (OrbisalAudioProcessorEditor& editor) { return EditorParts (editor).overlayWindow(); }

    // The user area is the display less what the desktop reserves, such as task bars. The window's
    // own screen bounds choose the display. Without a display the result is empty, which the
    // caller must rule out before it computes with the size.
    juce::Rectangle<int> userAreaFor (juce::Component& window)
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
        return display != nullptr ? display->userArea : juce::Rectangle<int>();
    }

    // Reads the processor's parameter tree. A property that was never set is a void var and reads
    // as 0, so a missing value shows up as a wrong rectangle, not as an error.
    juce::Rectangle<int> savedGeometry (OrbisalAudioProcessor& processor)
    {
        const auto& state = processor.parameters.state;
        return { state[StateKeys::overlayScreenPosX], state[StateKeys::overlayScreenPosY],
                 state[StateKeys::overlayWidth], state[StateKeys::overlayHeight] };
    }

    // The same four numbers from the live shared values. Comparing both with one rectangle shows
    // that tree and shared values have not drifted apart.
    juce::Rectangle<int> sharedGeometry (OrbisalAudioProcessor& processor)
    {
        const auto& o = processor.overlayState;
        return { o.screenX.getValue(), o.screenY.getValue(), o.width.getValue(), o.height.getValue() };
    }

    // Where the overlay lies: the window's top-left corner and its content's size.
    juce::Rectangle<int> shownGeometry (OrbisalAudioProcessorEditor& editor)
    {
        auto& window = overlayOf (editor);
        // The stored width and height are the content's, so measuring the outer window would be
        // off by its border and title bar.
        const auto* content = window.getContentComponent();
        // A window without content reports -1 by -1, a size that no expected rectangle has, so the
        // comparison fails instead of crashing.
        return { window.getScreenPosition().x, window.getScreenPosition().y,
                 content != nullptr ? content->getWidth() : -1, content != nullptr ? content->getHeight() : -1 };
    }

    // Counts direct children only, of the given type or derived from it. What lies deeper, such as
    // parts of the window's content, is not reached.
    template <typename Type>
    int countChildren (juce::Component& parent)
    {
        int n = 0;

        for (auto* child : parent.getChildren())
            n += dynamic_cast<Type*> (child) != nullptr ? 1 : 0;

        return n;
    }
}

//==============================================================================
TEST (OverlayWindowSettings, AsBuilt)
{
    // Without a window manager nobody else creates it, and the framework sets only atoms that exist.
    nativewindow::internAtoms ({ "_NET_WM_STATE_ABOVE" });

    UnlinkedInstance host;
    // Opened only after the atom exists, because the native window is created and made always on
    // top while the editor is built.
    auto editor = openEditor (host.processor);
    auto& window = overlayOf (*editor);

    EXPECT_EQ (window.getName(), "Quelvora Overlay");
    // White at alpha 0, so that the desktop shows through; the framework makes it
    // opaque where the window system cannot show a window's transparency.
    const bool seeThrough = juce::Desktop::canUseSemiTransparentWindows();
    EXPECT_EQ (window.getBackgroundColour().getARGB(), seeThrough ? 0x00FFFFFFu : 0xFFFFFFFFu);
    // An opaque component promises to paint its whole area, so the flag must be false exactly when
    // the background is transparent.
    EXPECT_EQ (window.isOpaque(), ! seeThrough);
    EXPECT_EQ (window.findColour (juce::DocumentWindow::textColourId).getARGB(), 0xFF000000u);

    ASSERT_NE (window.getMaximiseButton(), nullptr);
    ASSERT_NE (window.getCloseButton(), nullptr);
    EXPECT_EQ (window.getMinimiseButton(), nullptr);
    EXPECT_GT (window.getCloseButton()->getX(), window.getWidth() / 2) << "buttons on the right";
    EXPECT_GT (window.getMaximiseButton()->getX(), window.getWidth() / 2);
    // JUCE can put the buttons on either side. With both in the right half, this also fixes their
    // order, with close outermost.
    EXPECT_LT (window.getMaximiseButton()->getX(), window.getCloseButton()->getX());
    // The title bar is drawn inside the window, so its 26 pixels belong to the content border and
    // make the window taller than its content.
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getTitleBarHeight(), 26);

    EXPECT_TRUE (window.isAlwaysOnTop());
    EXPECT_TRUE (window.isResizable());
    // A resizable JUCE window has either a corner grip or a draggable border. One corner and no
    // border shows which kind was chosen.
    EXPECT_EQ (countChildren<juce::ResizableCornerComponent> (window), 1);
    EXPECT_EQ (countChildren<juce::ResizableBorderComponent> (window), 0);

    // Both start as false, so the checks pass only if the call has written true to them.
    bool clicksHere = false, clicksInChildren = false;
    window.getInterceptsMouseClicks (clicksHere, clicksInChildren);
    EXPECT_TRUE (clicksHere);
    EXPECT_TRUE (clicksInChildren);

    // Hidden and yet on the desktop: the native window exists before the overlay is first opened,
    // which is why the peer can be examined here.
    EXPECT_FALSE (window.isVisible());
    EXPECT_TRUE (window.isOnDesktop());

    // The native window.
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // Style flags are fixed when the peer is created, so they tell how the native window was
    // built, not how the component was changed later.
    const int style = peer->getStyleFlags();
    EXPECT_NE (style & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_NE (style & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (style & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_EQ (style & juce::ComponentPeer::windowHasTitleBar, 0) << "the look-and-feel draws the title bar";

    // The window system handles requests in its own time, so native properties are polled until
    // they appear instead of being read once.
    EXPECT_TRUE (linktest::pumpUntil ([&] { return nativewindow::name (window) == "Quelvora Overlay"; }));
    EXPECT_TRUE (linktest::pumpUntil ([&] { return nativewindow::hasState (window, "_NET_WM_STATE_ABOVE"); }))
        << "the native window was built after it was made always on top";
    // Mapped is the window system's own idea of shown. It is checked apart from isVisible because
    // the two can change at different times.
    EXPECT_FALSE (nativewindow::isMapped (window));

    // The icon the window system holds is the embedded image, pixel for pixel.
    const auto icon = juce::ImageCache::getFromMemory (BinaryData::OverlayIcon_png, BinaryData::OverlayIcon_pngSize);
    ASSERT_EQ (icon.getWidth(), 512);
    ASSERT_EQ (icon.getHeight(), 512);
    EXPECT_TRUE (icon.hasAlphaChannel());

    std::vector<juce::uint32> native;
    EXPECT_TRUE (linktest::pumpUntil ([&] {
        // The property holds width, height and then one ARGB number per pixel, row by row: 2 + 512
        // * 512 = 262146 numbers. The poll goes on until that full count is there.
        native = nativewindow::cardinals (window, "_NET_WM_ICON", 2 + 512 * 512);
        return native.size() == 2 + 512 * 512;
    }));
    ASSERT_EQ (native.size(), 2u + 512u * 512u);
    EXPECT_EQ (native[0], 512u);
    EXPECT_EQ (native[1], 512u);

    // Differences are counted and checked once, since a wrong icon would otherwise print up to
    // 262144 failures.
    int differing = 0;

    // Width and height come first, so pixel (x, y) is element 2 + y * 512 + x: pixel (3, 1) is
    // element 2 + 512 + 3 = 517.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            differing += native[(size_t) (2 + y * 512 + x)] != icon.getPixelAt (x, y).getARGB() ? 1 : 0;

    EXPECT_EQ (differing, 0);
}

// Checks the limits as the constrainer states them and again as a resize applies them, because a
// limit that is set but bypassed would pass the first half.
TEST (OverlayWindowSettings, SizeLimits128To32768)
{
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);
    auto& window = overlayOf (*editor);

    auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 128);
    EXPECT_EQ (limits->getMinimumHeight(), 128);
    EXPECT_EQ (limits->getMaximumWidth(), 32768);
    EXPECT_EQ (limits->getMaximumHeight(), 32768);

    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };

    // Each side is limited by itself, with no fixed aspect ratio: 127 x 40000 has its width raised
    // to 128 and its height cut to 32768. The 128 x 128 case shows that the lower limit itself is
    // allowed.
    const Case cases[] = { { 50, 50, 128, 128 },
                           { 127, 40000, 128, 32768 },
                           { 40000, 129, 32768, 129 },
                           { 640, 480, 640, 480 },
                           { 128, 128, 128, 128 } };

    // A user's resize goes through the window's constrainer.
    for (const auto& c : cases)
    {
        // A plain setBounds would not ask the constrainer and so could not show the limits at
        // work.
        window.setBoundsConstrained ({ 100, 100, c.width, c.height });
        EXPECT_EQ (window.getWidth(), c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ (window.getHeight(), c.expectedHeight) << c.width << " x " << c.height;
    }
}

//==============================================================================
TEST (OverlayOwnership, OnlyTheOwnersWindowShowsAndANonOwnersToggleStaysWithIt)
{
    Instance a;
    // The first instance serves the link, and those that join it later are its clients.
    auto b = join ({ &a });
    const auto idA = idOf (a.processor);

    auto editorA = openEditor (a.processor);
    // The owner must be settled before the second editor opens. With two claims under way at once,
    // the test could not say which one should win.
    ASSERT_TRUE (linktest::pumpUntil ([&] { return allSeeOwner ({ &a, b.get() }, idA); }));
    auto editorB = openEditor (b->processor);
    // A refused claim changes nothing that could be waited for, so a fixed time is given for the
    // answer to arrive.
    linktest::pumpFor (100);
    EXPECT_TRUE (allSeeOwner ({ &a, b.get() }, idA)) << "the later claim is refused";

    EditorParts partsA (*editorA), partsB (*editorB);
    auto& windowA = partsA.overlayWindow();
    auto& windowB = partsB.overlayWindow();
    // The clicks below go through native peers, so both editors are put on the desktop, at
    // different places.
    showOnDesktop (*editorA, { 0, 500 });
    showOnDesktop (*editorB, { 500, 500 });

    // The owner opens it: its window at once; the other takes the flag and stays hidden.
    clickThroughPeer (partsA.logoButton());
    EXPECT_TRUE (windowA.isVisible());
    ASSERT_TRUE (linktest::pumpUntil ([&] { return stateIsOpen (b->processor); }));
    EXPECT_TRUE (linktest::pumpUntil ([&] { return nativewindow::isMapped (windowA); }));
    linktest::pumpFor (100);
    EXPECT_FALSE (windowB.isVisible());
    EXPECT_FALSE (nativewindow::isMapped (windowB));
    // Showing and hiding changes visibility alone: both overlays keep their native window, also
    // the one that stays hidden.
    EXPECT_TRUE (windowA.isOnDesktop());
    EXPECT_TRUE (windowB.isOnDesktop());

    // The non-owner's clicks change only its own flag; its window stays hidden.
    for (const bool bOpen : { false, true })
    {
        // The second instance took the open flag from the owner, so the first click clears it and
        // the second sets it again.
        clickThroughPeer (partsB.logoButton());
        EXPECT_EQ (stateIsOpen (b->processor), bOpen);
        linktest::pumpFor (150);
        // Asked again after pumping, since the owner's flag must not come back over the link and
        // overwrite the local choice.
        EXPECT_EQ (stateIsOpen (b->processor), bOpen);
        EXPECT_TRUE (stateIsOpen (a.processor)) << "the owner keeps the shared flag";
        EXPECT_TRUE (windowA.isVisible());
        EXPECT_FALSE (windowB.isVisible());
    }

    // The owner closes it for both.
    clickThroughPeer (partsA.logoButton());
    EXPECT_FALSE (windowA.isVisible());
    // The second click above left this flag true, so the wait sees a real change and not a value
    // that was false all along.
    EXPECT_TRUE (linktest::pumpUntil ([&] { return ! stateIsOpen (b->processor); }));
    EXPECT_FALSE (windowB.isVisible());
}

// When the owner's editor closes, the claim is released and the editor still open takes it.
// Whether its window then appears depends on the flag its own instance holds, not on that of the
// former owner.
TEST (OverlayOwnership, TheOwnersEditorClosingHandsTheOverlayOn)
{
    struct Case
    {
        const char* name;
        // True makes the serving first instance the owner, false the client that joined it.
        bool ownerServes;
        // The flag the other instance holds by itself at the moment it inherits the overlay.
        bool otherOpen;
    };

    const Case cases[] = { { "serving owner, other open", true, true },
                           { "serving owner, other closed", true, false },
                           { "client owner, other open", false, true },
                           { "client owner, other closed", false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance a;
        auto b = join ({ &a });
        auto& owner = c.ownerServes ? a : *b;
        auto& other = c.ownerServes ? *b : a;

        auto ownerEditor = openEditor (owner.processor);
        ASSERT_TRUE (linktest::pumpUntil ([&] { return allSeeOwner ({ &a, b.get() }, idOf (owner.processor)); }));
        auto otherEditor = openEditor (other.processor);

        // The second argument decides whether the change is published: true reaches the other
        // instance, while the false further down stays local and makes the two flags differ.
        owner.processor.setOverlayOpen (true, true);
        ASSERT_TRUE (linktest::pumpUntil ([&] { return stateIsOpen (other.processor); }));

        if (! c.otherOpen)
            other.processor.setOverlayOpen (false, false);

        linktest::pumpFor (100);
        EXPECT_TRUE (overlayOf (*ownerEditor).isVisible());
        // Hidden even where its flag is open, because showing takes both the flag and the
        // ownership.
        EXPECT_FALSE (overlayOf (*otherEditor).isVisible());

        // Only the editor goes. Its processor lives on and stays linked, so it is the closing
        // editor that gives the claim up, not a leaving instance.
        ownerEditor.reset();
        EXPECT_TRUE (linktest::pumpUntil ([&] { return allSeeOwner ({ &a, b.get() }, idOf (other.processor)); }))
            << "released, then claimed by the open editor";
        linktest::pumpFor (100);
        EXPECT_EQ (overlayOf (*otherEditor).isVisible(), c.otherOpen);
        EXPECT_EQ (nativewindow::isMapped (overlayOf (*otherEditor)), c.otherOpen);
    }
}

// An editor that closes before its claim has come back must not leave the
// overlay to an instance that no longer shows it.
TEST (OverlayOwnership, AClaimGrantedAfterItsEditorClosedIsGivenBack)
{
    for (const bool claimantServes : { true, false })
    {
        SCOPED_TRACE (claimantServes ? "serving claimant" : "client claimant");
        Instance a;
        auto b = join ({ &a });
        auto& claimant = claimantServes ? a : *b;
        auto& other = claimantServes ? *b : a;

        // The editor is destroyed in the same statement that opened it, so this test does no
        // pumping between the claim and the closing.
        openEditor (claimant.processor).reset();

        ASSERT_TRUE (linktest::pumpUntil ([&] { return allSeeOwner ({ &a, b.get() }, OverlayState::noOwner); }));
        // No owner is also the state at the start, so the wait above may succeed before the claim
        // has been answered. This pause and the second check catch a grant that arrives late.
        linktest::pumpFor (200);
        EXPECT_TRUE (allSeeOwner ({ &a, b.get() }, OverlayState::noOwner));

        // The other instance's editor then takes it as usual.
        auto otherEditor = openEditor (other.processor);
        EXPECT_TRUE (linktest::pumpUntil ([&] { return allSeeOwner ({ &a, b.get() }, idOf (other.processor)); }));
    }
}

// With two editors left after the first closing, either may win the overlay, so the test accepts
// any owner on which all three agree.
TEST (OverlayOwnership, ThreeInstancesAgreeAndOnlyTheOwnerShows)
{
    Instance a;
    auto b = join ({ &a });
    auto c = join ({ &a, b.get() });
    const std::vector<Instance*> all { &a, b.get(), c.get() };

    // Declared after the instances and therefore destroyed before them: an editor must not outlive
    // its processor.
    std::map<Instance*, EditorPtr> editors;
    editors[&a] = openEditor (a.processor);
    ASSERT_TRUE (linktest::pumpUntil ([&] { return allSeeOwner (all, idOf (a.processor)); }));
    editors[b.get()] = openEditor (b->processor);
    editors[c.get()] = openEditor (c->processor);

    a.processor.setOverlayOpen (true, true);
    ASSERT_TRUE (linktest::pumpUntil ([&] { return stateIsOpen (b->processor) && stateIsOpen (c->processor); }));

    // Names an owner only if all three instances see the same one, including those whose editor is
    // closed. A null result means that they still differ or that nobody owns the overlay.
    const auto ownerOf = [&] () -> Instance*
    {
        for (auto* i : all)
            if (allSeeOwner (all, idOf (i->processor)))
                return i;

        return nullptr;
    };

    // The open flag has reached all three by now, so visibility depends on ownership alone. Closed
    // editors have no window and are skipped.
    const auto onlyTheOwnerShows = [&] (Instance* owner)
    {
        for (auto& [instance, editor] : editors)
            if (editor != nullptr)
                EXPECT_EQ (overlayOf (*editor).isVisible(), instance == owner)
                    << "instance " << (instance == &a ? "a" : instance == b.get() ? "b" : "c");
    };

    linktest::pumpFor (100);
    ASSERT_EQ (ownerOf(), &a);
    onlyTheOwnerShows (&a);

    // The serving owner goes, then the client that took over: each time one of those left takes it.
    for (int round = 0; round < 2; ++round)
    {
        auto* previous = ownerOf();
        ASSERT_NE (previous, nullptr);
        editors[previous].reset();

        Instance* next = nullptr;
        // The previous owner does not count as an answer: seeing it only means that its release
        // has not come through yet.
        ASSERT_TRUE (linktest::pumpUntil ([&] {
            next = ownerOf();
            return next != nullptr && next != previous;
        })) << "round " << round;
        EXPECT_TRUE (editors[next] != nullptr) << "only an open editor claims";
        linktest::pumpFor (100);
        // The owner must still be the same after the pause, so one closing leads to one handover.
        EXPECT_EQ (ownerOf(), next);
        onlyTheOwnerShows (next);
    }
}

// Without a link there is no owner at all, and then the open flag alone decides whether the window
// shows.
TEST (OverlayOwnership, AloneOnTheLinkTheWindowShowsWheneverOpen)
{
    UnlinkedInstance host;
    auto& processor = host.processor;
    auto editor = openEditor (processor);
    EditorParts parts (*editor);
    auto& window = parts.overlayWindow();
    linktest::pumpFor (50);
    ASSERT_EQ (ownerSeenBy (processor), "none") << "a claim while the link is down changes nothing";

    // However the flag changes: the shared state (as the link or a restore sets it), or the logo.
    for (const bool open : { true, false, true, false })
    {
        processor.setOverlayOpen (open, false);
        // The editor hears of this change through the shared value and may follow later, so it is
        // awaited. The logo clicks below are checked without waiting.
        EXPECT_TRUE (linktest::pumpUntil ([&] { return window.isVisible() == open; })) << open;
    }

    showOnDesktop (*editor);
    clickThroughPeer (parts.logoButton());
    EXPECT_TRUE (window.isVisible());
    clickThroughPeer (parts.logoButton());
    EXPECT_FALSE (window.isVisible());
}

//==============================================================================
TEST (OverlayGeometry, EveryEditorFollowsTheSharedPositionAndSize)
{
    Instance a;
    auto b = join ({ &a });
    auto editorA = openEditor (a.processor);
    ASSERT_TRUE (linktest::pumpUntil ([&] { return allSeeOwner ({ &a, b.get() }, idOf (a.processor)); }));
    auto editorB = openEditor (b->processor);
    a.processor.setOverlayOpen (true, true);

    struct Step
    {
        const char* name;
        std::function<void()> change;
        juce::Rectangle<int> expected;
    };

    // The steps build on each other, and each names the whole rectangle, so a move that disturbed
    // the size would show. The first expects 500 x 250, the size before any resize.
    const Step steps[] = {
        { "moved", [&] { a.processor.setOverlayScreenPos ({ 250, 150 }, true); }, { 250, 150, 500, 250 } },
        { "resized", [&] { a.processor.setOverlaySize (420, 180, true); }, { 250, 150, 420, 180 } },
        { "both", [&] {
              // Two changes with no pumping between them. The wait below ends only when both have
              // been applied in both editors.
              a.processor.setOverlayScreenPos ({ 30, 40 }, true);
              a.processor.setOverlaySize (640, 360, true);
          },
          { 30, 40, 640, 360 } },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        s.change();

        // The second window is hidden, as it does not own the overlay, yet it has to follow as
        // well.
        for (auto* editor : { editorA.get(), editorB.get() })
        {
            EXPECT_TRUE (linktest::pumpUntil ([&] { return shownGeometry (*editor) == s.expected; }))
                << shownGeometry (*editor).toString();
            auto& window = overlayOf (*editor);
            // The shared size is the content's. The border, which includes the title bar, is added
            // to get the outer size.
            const auto border = window.getContentComponentBorder();
            EXPECT_EQ (window.getWidth(), s.expected.getWidth() + border.getLeftAndRight()) << "it fits its content";
            EXPECT_EQ (window.getHeight(), s.expected.getHeight() + border.getTopAndBottom());
        }

        // A window that was moved publishes its position again. The pause lets such an echo arrive
        // before the saved values are compared.
        linktest::pumpFor (100);
        EXPECT_EQ (savedGeometry (b->processor), s.expected);
        EXPECT_EQ (savedGeometry (a.processor), s.expected);
    }

    // A non-owner's move stays with it.
    b->processor.setOverlayScreenPos ({ 60, 70 }, true);
    EXPECT_TRUE (linktest::pumpUntil ([&] { return shownGeometry (*editorB) == juce::Rectangle<int> (60, 70, 640, 360); }));
    // The call above asked for publishing. The pause gives it time to have an effect on the owner,
    // which must keep its own geometry.
    linktest::pumpFor (150);
    EXPECT_EQ (shownGeometry (*editorA), juce::Rectangle<int> (30, 40, 640, 360));
    EXPECT_EQ (savedGeometry (a.processor), juce::Rectangle<int> (30, 40, 640, 360));
}

// Closing by the title bar must do what the logo does: hide the window at once, clear the flag
// here and tell the other instance.
TEST (OverlayWindow, TheCloseButtonHidesAndClearsTheSharedFlag)
{
    Instance a;
    auto b = join ({ &a });
    auto editorA = openEditor (a.processor);
    ASSERT_TRUE (linktest::pumpUntil ([&] { return allSeeOwner ({ &a, b.get() }, idOf (a.processor)); }));
    auto editorB = openEditor (b->processor);
    EditorParts partsA (*editorA);
    auto& window = partsA.overlayWindow();

    a.processor.setOverlayOpen (true, true);
    ASSERT_TRUE (linktest::pumpUntil ([&] { return window.isVisible() && stateIsOpen (b->processor); }));

    // A click on the close button, through the window's own peer.
    ASSERT_TRUE (clickTitleBarButton (window, [&] { return window.getCloseButton(); }));
    EXPECT_FALSE (window.isVisible()) << "hidden at once";
    EXPECT_FALSE (stateIsOpen (a.processor));
    EXPECT_FALSE ((bool) a.processor.overlayState.open.getValue());
    EXPECT_TRUE (linktest::pumpUntil ([&] { return ! stateIsOpen (b->processor); })) << "published";
    EXPECT_TRUE (linktest::pumpUntil ([&] { return ! nativewindow::isMapped (window); }));
    EXPECT_FALSE (overlayOf (*editorB).isVisible());

    // The owner's logo opens it again.
    showOnDesktop (*editorA);
    // The logo toggles, so if the close button had left the flag set, this click would clear it
    // and the window would stay hidden.
    clickThroughPeer (partsA.logoButton());
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (linktest::pumpUntil ([&] { return stateIsOpen (b->processor); }));
}

// Maximise alternates between filling the user area and leaving 40 pixels free at the right and
// bottom. All presses form one sequence, so each expected result depends on those before it.
TEST (OverlayWindow, MaximiseFillsTheUserAreaThenLeavesAMarginThenFillsAgain)
{
    UnlinkedInstance host;
    auto& processor = host.processor;
    processor.setOverlayOpen (true, false);
    auto editor = openEditor (processor);
    auto& window = overlayOf (*editor);
    ASSERT_TRUE (window.isVisible());
    ASSERT_TRUE (linktest::pumpUntil ([&] { return nativewindow::isMapped (window); }));

    const auto userArea = userAreaFor (window);
    ASSERT_FALSE (userArea.isEmpty());
    // Were the window already filling the area, the first press could do nothing and still pass.
    ASSERT_NE (window.getScreenBounds(), userArea);
    const auto border = window.getContentComponentBorder();

    const auto fills = [&] { return window.getScreenBounds() == userArea; };
    // Filling is measured on the outer window, but this rectangle is compared with the content's
    // size. A user area of 1920 x 1040 would give a content of 1880 x 1000.
    const juce::Rectangle<int> shrunk (userArea.getX(), userArea.getY(), userArea.getWidth() - 40,
                                       userArea.getHeight() - 40);

    struct Press
    {
        const char* how;
        // The result tells whether the press got through, so a click that failed is not mistaken
        // for wrong geometry.
        std::function<bool()> press;
        bool fillsAfter;
    };

    // The inner function looks the button up for each click, so no pointer to it is kept between
    // presses.
    const auto maximiseButton = [&] { return clickTitleBarButton (window, [&] { return window.getMaximiseButton(); }); };

    // The framework's double click on the title bar clicks the maximise button by a
    // message, which finds it disabled should another window have taken the focus
    // meanwhile: then it is tried again.
    auto clickTime = juce::Time::currentTimeMillis();
    const auto doubleClickTitleBar = [&]
    {
        // Any change from these bounds counts as success and ends the attempts, so a further
        // double click cannot undo the one that worked.
        const auto before = window.getScreenBounds();

        for (int attempt = 0; attempt < 5 && window.getScreenBounds() == before; ++attempt)
        {
            window.toFront (true);

            if (! linktest::pumpUntil ([&] { return window.getMaximiseButton()->isEnabled(); }, 1000))
                continue;

            // Apart from any earlier click by more than the double-click time.
            clickTime += 1000;
            // A third of the width keeps clear of the buttons at the right, and 26 / 2 + 1 = 14 is
            // about the middle of the title bar.
            const juce::Point<int> onTitleBar (window.getWidth() / 3, window.getTitleBarHeight() / 2 + 1);
            const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
            clickThroughPeer (window, left, onTitleBar, clickTime);
            // The same spot only 50 ms later, so that the two clicks count as one double click.
            clickThroughPeer (window, left, onTitleBar, clickTime + 50);
            linktest::pumpUntil ([&] { return window.getScreenBounds() != before; }, 500);
        }

        return window.getScreenBounds() != before;
    };

    const Press presses[] = {
        { "maximise", maximiseButton, true },
        { "maximise again", maximiseButton, false },
        { "maximise a third time", maximiseButton, true },
        { "double click on the title bar", doubleClickTitleBar, false },
        { "double click on the title bar again", doubleClickTitleBar, true },
    };

    for (const auto& p : presses)
    {
        SCOPED_TRACE (p.how);
        ASSERT_TRUE (p.press());

        if (p.fillsAfter)
        {
            EXPECT_TRUE (linktest::pumpUntil (fills)) << window.getScreenBounds().toString();
            linktest::pumpFor (150);
            EXPECT_TRUE (fills()) << "the shared values coming back keep it so: " << window.getScreenBounds().toString();
            // A window that fills the area saves the area less its border, because the content's
            // size is saved. The shrunk window saves its rectangle as it stands.
            EXPECT_EQ (savedGeometry (processor),
                       juce::Rectangle<int> (userArea.getX(), userArea.getY(),
                                             userArea.getWidth() - border.getLeftAndRight(),
                                             userArea.getHeight() - border.getTopAndBottom()));
        }
        else
        {
            EXPECT_TRUE (linktest::pumpUntil ([&] { return shownGeometry (*editor) == shrunk; }))
                << shownGeometry (*editor).toString() << ", expected " << shrunk.toString();
            linktest::pumpFor (150);
            EXPECT_EQ (shownGeometry (*editor), shrunk);
            EXPECT_EQ (savedGeometry (processor), shrunk);
        }
    }
}

TEST (OverlayWindow, MovesArePublishedAlsoThoseTheEditorMakes)
{
    testutils::ProcessorOnStandInLink host;
    auto& processor = host.processor;
    const auto id = idOf (processor);
    const juce::String otherId = "0123456789abcdef0123456789abcdef";
    auto editor = openEditor (processor);
    auto& window = overlayOf (*editor);
    linktest::pumpFor (50);
    // Reading the sent frames also empties the list, so this drops what opening the editor
    // produced.
    host.sent();

    // As a drag moves it, step by step.
    for (const auto& p : { juce::Point<int> (321, 123), juce::Point<int> (322, 125), juce::Point<int> (330, 140) })
    {
        window.setTopLeftPosition (p);
        // The whole text is compared, so each step must send exactly one frame, with the new
        // position, and nothing else.
        EXPECT_EQ (lines (host.sent()),
                   "Overlay " + id + " 0 " + juce::String (p.x) + " " + juce::String (p.y) + " 500 250 1affffff 0");
        EXPECT_EQ (savedGeometry (processor).getPosition(), p);
    }

    // The shared position arrives from another instance: the editor moves the window and it is published again.
    ASSERT_TRUE (host.link->writeFrame ("Overlay " + otherId + " 0 400 300 500 250 1affffff 0"));
    EXPECT_TRUE (linktest::pumpUntil ([&] { return window.getScreenPosition() == juce::Point<int> (400, 300); }));
    linktest::pumpFor (50);
    // The frame carries this instance's id, not the sender's: it is a message of its own, not the
    // received one passed on. Other frames may have gathered meanwhile, hence contains.
    EXPECT_TRUE (host.sent().contains ("Overlay " + id + " 0 400 300 500 250 1affffff 0"));
}

//==============================================================================
TEST (OverlayWindow, BuildingTheEditorKeepsTheSavedPositionAndSize)
{
    // The size differs from the 500 x 250 seen without a saved one, so an editor that wrote its
    // defaults would be noticed.
    const juce::Rectangle<int> saved { 300, 200, 420, 180 };

    for (const bool open : { false, true })
    {
        SCOPED_TRACE (open ? "open" : "closed");
        testutils::ProcessorOnStandInLink host;
        auto& processor = host.processor;
        processor.setOverlayScreenPos (saved.getPosition(), false);
        processor.setOverlaySize (saved.getWidth(), saved.getHeight(), false);
        processor.setOverlayOpen (open, false);
        // Emptied here, so that an Overlay frame found later can only come from building or
        // closing an editor.
        host.sent();

        // The second round builds on what the first editor left behind, so closing an editor must
        // not change the geometry either.
        for (int build = 0; build < 2; ++build)
        {
            auto editor = openEditor (processor);
            auto& window = overlayOf (*editor);
            EXPECT_EQ (window.isVisible(), open);
            EXPECT_EQ (savedGeometry (processor), saved) << "right after construction";
            EXPECT_EQ (shownGeometry (*editor), saved);

            // Let the window system answer: mapping, configure events.
            if (open)
                EXPECT_TRUE (linktest::pumpUntil ([&] { return nativewindow::isMapped (window); }));

            // A late event from the window system could move the window and be saved like a user's
            // move, so the three readings are repeated after a pause.
            linktest::pumpFor (300);
            EXPECT_EQ (savedGeometry (processor), saved) << "build " << build;
            EXPECT_EQ (sharedGeometry (processor), saved);
            EXPECT_EQ (shownGeometry (*editor), saved);

            // Frames of other kinds may be sent. One that starts with "Overlay " would tell other
            // instances of a move nobody made.
            for (const auto& frame : host.sent())
                EXPECT_FALSE (frame.startsWith ("Overlay ")) << frame;
        }
    }
}
