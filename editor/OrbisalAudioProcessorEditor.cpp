/*
 * Builds the plugin's editor: a panner and four sliders bound to parameters, and a separate
 * overlay window whose state the plugin's instances share. Parameter edits travel through
 * attachments, while overlay and source-list changes arrive as juce::Value callbacks in
 * valueChanged, which rebinds, repaints or re-reads the state properties. A left click on the logo
 * toggles the overlay; a right click opens an asynchronous menu, which can lead to a colour
 * chooser that reports back through changeListenerCallback. Alt+S saves the editor as images at
 * three scales. The destructor detaches whatever could still call the editor or use its
 * look-and-feel.
 */
#include "OrbisalAudioProcessorEditor.h"

#include "ComponentPropertyKeys.h"
#include "DesktopFolder.h"
#include "Identifiers.h"
#include "Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Two UTF-8 bytes, so the text has to go through String::fromUTF8; juce::String's plain
    // constructor expects ASCII.
    constexpr const char* degreeSuffix = "\xc2\xb0";

    constexpr int margin = 10;
    constexpr int inset = 5;
    constexpr int topPanelHeight = 210;
    constexpr int rightColumnWidth = 80;
    constexpr int labelHeight = 20;
    constexpr int horizontalSliderHeight = 30;
    constexpr int logoButtonWidth = 40;
    constexpr int logoInset = 4;
    constexpr float panelCornerSize = 8.0f;

    constexpr int angleTextBoxWidth = 75;
    constexpr int angleTextBoxHeight = 20;
    constexpr int orderTextBoxWidth = 25;
    constexpr int orderTextBoxHeight = 15;

    // The five Values bound per source-list entry.
    constexpr int valuesPerInstance = 5;

    const juce::Colour editorBackground = Palette::backgroundGrey.darker (0.3f);

    // Where a panel's opaque fill covers every pixel whole: the panel less a pixel
    // along its edges, which a fractional scale may leave partly covered, and
    // less its rounded corners. A corner pixel at the arc inset lies within the arc.
    void addAreaCoveredByPanel (juce::RectangleList<int>& covered, juce::Rectangle<int> panel)
    {
        constexpr int edge = 1;
        const int corner = (int) std::ceil (panelCornerSize);
        // With a corner size of 8, corner is 8 and arcInset is 2.34 rounded up to 3. The three
        // rectangles are then the panel reduced by 8 across and 1 down, by 1 across and 8 down,
        // and by 4 on every side.
        const int arcInset = (int) std::ceil (panelCornerSize * (1.0f - 1.0f / std::sqrt (2.0f)));

        covered.add (panel.reduced (corner, edge));
        covered.add (panel.reduced (edge, corner));
        covered.add (panel.reduced (arcInset + edge));
    }

    constexpr int chooserWidth = 300;
    constexpr int chooserHeight = 400;
    constexpr int markerChooserOptions = juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                                         | juce::ColourSelector::showSliders
                                         | juce::ColourSelector::showColourspace;
    // Only the background can be made translucent: its colour is stored with its alpha, and the
    // marker's chooser offers no alpha slider.
    constexpr int backgroundChooserOptions = markerChooserOptions | juce::ColourSelector::showAlphaChannel;

    constexpr const char* screenshotFolderName = "PluginScreenshots";
    constexpr size_t screenshotBufferSize = 32768;

    struct Screenshot
    {
        // Factor applied to the editor's width and height, so a scale of 4 gives sixteen times the
        // pixels.
        int scale;
        const char* fileSuffix;
        const char* logText;
    };

    constexpr Screenshot screenshots[] = {
        { 2, "_2.png", "Screenshot saved at double resolution to: " },
        { 4, "_4.png", "Screenshot saved at quadruple resolution to: " },
        { 8, "_8.png", "Screenshot saved at eight-times resolution to: " },
    };

    constexpr const char* screenshotFailure = "Failed to save screenshot.";
}

OrbisalAudioProcessorEditor::OrbisalAudioProcessorEditor (OrbisalAudioProcessor& owner,
                                                          juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (owner), processor (owner), valueTreeState (state)
{
    // Nothing the construction sets reaches the other instances.
    processor.suppressSends = true;

    // Menus and call-out boxes are not children of the editor and would not inherit its
    // look-and-feel, so it becomes the default one.
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    auto* azimuthParameter = valueTreeState.getParameter (ParameterIds::azimuth);
    auto* elevationParameter = valueTreeState.getParameter (ParameterIds::elevation);
    auto* widthParameter = valueTreeState.getParameter (ParameterIds::width);

    addAndMakeVisible (mainPanner);
    mainPanner.setTopDown ((bool) processor.getStateProperty (StateKeys::topDownView));
    mainPanner.setBackgroundColour (juce::Colour (0xFF000000));
    mainPanner.getHandle().attachToParameters (*azimuthParameter, *elevationParameter, *widthParameter);

    struct AngleControl
    {
        // References to the editor's own members, so that the loop below fills in the real
        // attachments and not copies.
        juce::Slider& slider;
        juce::Label& label;
        std::unique_ptr<SliderAttachment>& attachment;
        const char* parameterId;
        juce::Slider::SliderStyle style;
        const char* property;
        const char* text;
    };

    const AngleControl angleControls[] = {
        { azimuthSlider, azimuthLabel, azimuthAttachment, ParameterIds::azimuth, juce::Slider::LinearHorizontal,
          ComponentPropertyKeys::fromCentre, "Azimuth" },
        { elevationSlider, elevationLabel, elevationAttachment, ParameterIds::elevation, juce::Slider::LinearVertical,
          ComponentPropertyKeys::fromCentre, "Elevation" },
        { widthSlider, widthLabel, widthAttachment, ParameterIds::width, juce::Slider::LinearHorizontal,
          ComponentPropertyKeys::forWidth, "Width" },
    };

    for (const auto& control : angleControls)
    {
        addAndMakeVisible (control.slider);
        control.attachment = std::make_unique<SliderAttachment> (*valueTreeState.getParameter (control.parameterId),
                                                                 control.slider);
        control.slider.setSliderStyle (control.style);
        control.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, angleTextBoxWidth, angleTextBoxHeight);
        control.slider.getProperties().set (control.property, true);
        control.slider.setTextValueSuffix (juce::String::fromUTF8 (degreeSuffix));

        if (&control.slider == &azimuthSlider)
            azimuthSlider.setTooltip (juce::translate ("Azimuth"));

        addLabel (control.label, control.text,
                  &control.label == &azimuthLabel
                      ? juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", 15.0f)
                      : lookAndFeel.labelFont);
    }

    // The content gets its size before the window receives it, since the window then takes its own
    // size from the content.
    applyOverlayGeometry();
    overlaySourcePanner.setTopDown ((bool) processor.getStateProperty (StateKeys::overlayIsTopDown));
    overlaySourcePanner.setBackgroundColour (juce::Colour (
        (juce::uint32) processor.getStateProperty (StateKeys::overlayBackgroundColour).toString().getHexValue32()));
    overlaySourcePanner.getHandle().attachToParameters (*azimuthParameter, *elevationParameter, *widthParameter);

    // The panner is a member of the editor, so the window must not delete it. The true makes the
    // window follow later changes of the panner's size, on which applyOverlayGeometry relies.
    overlayWindow.setContentNonOwned (&overlaySourcePanner, true);
    // Looks at the open flag alone; the call to updateOverlayVisibility at the end of the
    // constructor brings in the owner.
    overlayWindow.setVisible ((bool) processor.getStateProperty (StateKeys::overlayOpen));

    addAndMakeVisible (overlayLogo);
    addAndMakeVisible (logoButton);
    // Added after the logo, the button lies in front of it and takes the clicks; transparent fill
    // and outline let the logo show through.
    logoButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    logoButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    logoButton.addListener (this);
    logoButton.onRightClick = [this] { showOverlayMenu(); };

    // referTo makes each member share the processor's value source, so a change made anywhere to
    // that source reaches the listener added below. Listening starts only after the binding
    // because referTo itself notifies listeners already present.
    const auto& overlay = processor.overlayState;
    overlayScreenXValue.referTo (overlay.screenX);
    overlayScreenYValue.referTo (overlay.screenY);
    overlayWidthValue.referTo (overlay.width);
    overlayHeightValue.referTo (overlay.height);
    overlayOpenValue.referTo (overlay.open);
    overlayOwnerValue.referTo (overlay.ownerId);
    instanceCountValue.referTo (processor.instanceCount);

    for (auto* value : { &overlayScreenXValue, &overlayScreenYValue, &overlayWidthValue, &overlayHeightValue,
                         &overlayOpenValue, &overlayOwnerValue, &instanceCountValue })
        value->addListener (this);

    addAndMakeVisible (orderSlider);
    orderAttachment = std::make_unique<SliderAttachment> (*valueTreeState.getParameter (ParameterIds::order), orderSlider);
    orderSlider.setSliderStyle (juce::Slider::LinearVertical);
    orderSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, orderTextBoxWidth, orderTextBoxHeight);

    addLabel (orderLabel, "Order", lookAndFeel.labelFont);

    setSize (editorWidth, editorHeight);
    startTimer (timerIntervalMs);

    processor.suppressSends = false;
    // Claimed only once sends are on again, so that the claim is not held back with the
    // construction's own changes. Visibility is worked out afterwards, as it depends on who owns
    // the overlay.
    processor.claimOverlayIfFree();
    updateOverlayVisibility();
    rebindOtherInstanceValues();
}

OrbisalAudioProcessorEditor::~OrbisalAudioProcessorEditor()
{
    processor.hub.releaseOverlayOwnership();

    // The call-out boxes own the choosers; the list only tracks them, and an entry is null once
    // its chooser has gone.
    for (auto& chooser : openChoosers)
    {
        if (chooser == nullptr)
            continue;

        // dismiss() only posts a message, so the box and its chooser can outlive the editor and
        // must not call back into it.
        chooser->removeChangeListener (this);

        if (auto* box = chooser->findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    }

    // Nothing may keep the look-and-feel once it goes: neither an open menu nor
    // the framework's default.
    juce::PopupMenu::dismissAllActiveMenus();

    // Another editor may have installed its own look-and-feel since; that one has to stay, so only
    // this editor's is withdrawn. A null pointer brings back the framework's built-in default.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
}

//==============================================================================
void OrbisalAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (editorBackground);
    lookAndFeel.drawHeader (g, getLocalBounds(), "Quelvora");

    // Blurring the shadows is most of the cost of a paint, and most repaints (a
    // moving source, a slider following its parameter) lie wholly where the
    // panels' fills cover them: then no shadow would show, and none is drawn.
    juce::RectangleList<int> covered;

    for (const auto& panel : { topPanel, bottomLeftPanel, bottomRightPanel })
        addAreaCoveredByPanel (covered, panel);

    // What is left is the margins, the gaps between panels and the panels' rims and corners. If
    // the area being repainted touches a single one of these rectangles, all the shadows are
    // drawn.
    juce::RectangleList<int> shadowsCanShow (getLocalBounds());
    shadowsCanShow.subtract (covered);

    const bool anyShadowShows = std::any_of (shadowsCanShow.begin(), shadowsCanShow.end(),
                                             [&g] (const auto& area) { return g.clipRegionIntersects (area); });

    if (anyShadowShows)
        for (const auto& panel : { topPanel, bottomLeftPanel, bottomRightPanel })
            lookAndFeel.drawPanelShadow (g, panel, panelCornerSize);

    g.setColour (Palette::backgroundGrey);

    // The fills come in a loop of their own, after the last shadow, so that no panel's shadow
    // darkens a neighbour's fill.
    for (const auto& panel : { topPanel, bottomLeftPanel, bottomRightPanel })
        g.fillRoundedRectangle (panel.toFloat(), panelCornerSize);
}

void OrbisalAudioProcessorEditor::resized()
{
    // The strip of this height at the bottom is kept clear of panels; the logo button is placed in
    // it at the end.
    const int h = lookAndFeel.headerHeight;
    auto area = getLocalBounds();
    area.removeFromBottom (h);
    area.removeFromTop (margin);
    area.removeFromLeft (margin);
    area.removeFromRight (margin);

    topPanel = area.removeFromTop (topPanelHeight);

    // A copy is cut up from here on, because paint needs topPanel whole.
    auto top = topPanel;
    auto elevationColumn = top.removeFromRight (rightColumnWidth).reduced (inset);
    elevationLabel.setBounds (elevationColumn.removeFromBottom (labelHeight));
    elevationSlider.setBounds (elevationColumn);

    const auto pannerArea = top.reduced (inset);
    mainPanner.setBounds (pannerArea);
    // Keeps the panner twice as wide as high: a width of 400 gives 200, exactly the height that
    // topPanelHeight leaves after an inset of 5 at top and bottom. Other widths leave it shorter
    // or taller than its area, which is why it is centred again further down.
    mainPanner.setSize (mainPanner.getWidth(), mainPanner.getWidth() / 2);

    area.removeFromTop (inset);
    bottomRightPanel = area.removeFromRight (rightColumnWidth);
    // The gap between the lower panels comes out of the right one, which ends up 75 wide instead
    // of 80.
    bottomRightPanel.removeFromLeft (inset);
    bottomLeftPanel = area;

    auto orderColumn = bottomRightPanel;
    orderLabel.setBounds (orderColumn.removeFromBottom (labelHeight));
    orderSlider.setBounds (orderColumn);

    auto sliders = bottomLeftPanel.reduced (inset);
    // The two sliders and two labels take 30 + 20 + 30 + 20 = 100 pixels. removeFromTop hands out
    // no more than is left, so in a lower panel the last rows would shrink, down to nothing.
    azimuthSlider.setBounds (sliders.removeFromTop (horizontalSliderHeight));
    azimuthLabel.setBounds (sliders.removeFromTop (labelHeight));
    widthSlider.setBounds (sliders.removeFromTop (horizontalSliderHeight));
    widthLabel.setBounds (sliders.removeFromTop (labelHeight));

    // Has to follow the azimuth slider's placement, whose centre it uses, and the setSize above,
    // since centring depends on the final size.
    mainPanner.setCentrePosition ((int) ((float) azimuthSlider.getX() + (float) azimuthSlider.getWidth() * 0.5f),
                                  pannerArea.getY() + pannerArea.getHeight() / 2);

    logoButton.setBounds (margin, getHeight() - h + inset, logoButtonWidth, h - 2 * inset);
    overlayLogo.setBounds (logoButton.getBounds().reduced (logoInset));
}

bool OrbisalAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // The text character of 0 matches whatever character the keyboard layout produces for Alt+S.
    // Returning true marks the key as used, so it is not offered to other components.
    if (key == juce::KeyPress ('s', juce::ModifierKeys::altModifier, 0))
    {
        takeScreenshot();
        return true;
    }

    return false;
}

int OrbisalAudioProcessorEditor::getControlParameterIndex (juce::Component& component)
{
    // The position in this table is the answer given to the host, so the order has to follow the
    // processor's parameter indices: azimuth 0, elevation 1, width 2, order 3. Only the slider
    // itself matches; any other component gives -1.
    const juce::Component* const controls[] = { &azimuthSlider, &elevationSlider, &widthSlider, &orderSlider };

    for (int index = 0; index < (int) std::size (controls); ++index)
        if (&component == controls[index])
            return index;

    return -1;
}

void OrbisalAudioProcessorEditor::timerCallback()
{
    // The panner's view is polled and copied into the state on every tick, so a switch made in the
    // panner is stored at the next one.
    processor.setStateProperty (StateKeys::topDownView, mainPanner.isTopDown());
}

void OrbisalAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == &logoButton)
        toggleOverlayOpen();
}

//==============================================================================
void OrbisalAudioProcessorEditor::toggleOverlayOpen()
{
    const bool open = processor.getStateProperty (StateKeys::overlayOpen);
    processor.setOverlayOpen (! open, true);
    updateOverlayVisibility();
}

void OrbisalAudioProcessorEditor::updateOverlayVisibility()
{
    const bool open = processor.getStateProperty (StateKeys::overlayOpen);
    const auto owner = processor.overlayState.ownerId.toString();
    // Of the instances sharing the overlay, only the owner shows its window: if A owns it, A's is
    // visible and B's is hidden, though both read it as open. With no owner, an open overlay shows
    // here too.
    overlayWindow.setVisible (open && (owner == processor.hub.getInstanceId() || owner == OverlayState::noOwner));
}

void OrbisalAudioProcessorEditor::valueChanged (juce::Value& value)
{
    // Values are told apart by the source they share, not by address. A changed instance count
    // means the source list has changed, so the bindings are rebuilt before the repaint.
    if (value.refersToSameSourceAs (instanceCountValue))
    {
        rebindOtherInstanceValues();
        overlaySourcePanner.repaint();
    }
    else if (isOtherInstanceValue (value))
    {
        overlaySourcePanner.repaint();
    }
    else
    {
        // Any of the six overlay values leads here, and everything is re-read whichever it was.
        // The claim comes last, for the case that the owner has just let go; if it changes the
        // owner id, that Value calls back here and visibility is settled again.
        applyOverlayGeometry();
        updateOverlayVisibility();
        processor.claimOverlayIfFree();
    }
}

void OrbisalAudioProcessorEditor::addLabel (juce::Label& label, const juce::String& text, const juce::Font& font)
{
    addAndMakeVisible (label);
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false);
}

// The shared overlay's position and size, from the state properties: the
// window moves, its content takes the size and the window fits around it.
void OrbisalAudioProcessorEditor::applyOverlayGeometry()
{
    overlayWindow.setTopLeftPosition (processor.getStateProperty (StateKeys::overlayScreenPosX),
                                      processor.getStateProperty (StateKeys::overlayScreenPosY));
    overlaySourcePanner.setSize (processor.getStateProperty (StateKeys::overlayWidth),
                                 processor.getStateProperty (StateKeys::overlayHeight));
}

bool OrbisalAudioProcessorEditor::isOtherInstanceValue (const juce::Value& value) const
{
    for (const auto& instanceValue : instanceValues)
        if (value.refersToSameSourceAs (instanceValue))
            return true;

    return false;
}

void OrbisalAudioProcessorEditor::rebindOtherInstanceValues()
{
    // Listeners come off first for two reasons: resizing may move the Values, and a moved
    // juce::Value loses its listeners; and referTo would notify a listener still attached in the
    // middle of the rebinding.
    for (auto& value : instanceValues)
        value.removeListener (this);

    const auto& sources = processor.sourceList;
    instanceValues.resize ((size_t) (valuesPerInstance * sources.size()));

    for (int i = 0; i < sources.size(); ++i)
    {
        const auto& source = *sources.getUnchecked (i);
        // The number of entries must equal valuesPerInstance: with a larger constant the loop
        // would read past the end, with a smaller one some fields would go unwatched.
        const juce::Value* fields[] = { &source.azimuth, &source.elevation, &source.width, &source.trackName,
                                        &source.trackColour };

        for (int k = 0; k < valuesPerInstance; ++k)
        {
            // The Values lie flat, five to a source: the width (k = 2) of the source at i = 2 is
            // at 5 * 2 + 2 = 12.
            auto& value = instanceValues[(size_t) (valuesPerInstance * i + k)];
            value.referTo (*fields[k]);
            value.addListener (this);
        }
    }
}

//==============================================================================
void OrbisalAudioProcessorEditor::showOverlayMenu()
{
    const bool isTopDown = processor.overlayState.isTopDown.getValue();

    juce::PopupMenu menu;
    menu.addItem (setMarkerColourItem, "Set Marker Colour");
    menu.addItem (resetMarkerColourItem, "Reset Marker Colour");
    menu.addItem (setBackgroundColourItem, "Set Background Colour");
    // The text names the view that choosing the item leads to, not the current one.
    menu.addItem (switchOverlayViewItem, isTopDown ? "Set Equirectangular View" : "Set Top-Down View");

    // The menu returns at once and answers later, by which time the host may have deleted the
    // editor; the safe pointer is then null and the result is dropped.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [editor = juce::Component::SafePointer<OrbisalAudioProcessorEditor> (this)] (int result)
                        {
                            if (editor != nullptr)
                                editor->handleOverlayMenuResult (result);
                        });
}

void OrbisalAudioProcessorEditor::handleOverlayMenuResult (int result)
{
    switch (result)
    {
        case setMarkerColourItem:
            launchColourChooser (markerChooserName, markerChooserOptions, processor.getMarkerColour());
            break;

        case resetMarkerColourItem:
            processor.resetMarkerColour();
            break;

        case setBackgroundColourItem:
            launchColourChooser (
                backgroundChooserName, backgroundChooserOptions,
                juce::Colour ((juce::uint32) processor.overlayState.backgroundColour.toString().getHexValue32()));
            break;

        case switchOverlayViewItem:
        {
            const bool isTopDown = processor.overlayState.isTopDown.getValue();
            processor.setOverlayIsTopDown (! isTopDown, true);
            // The view is not among the Values the editor listens to, so valueChanged would not
            // pass it on; the panner is told directly.
            overlaySourcePanner.setTopDown (! isTopDown);
            break;
        }

        // A menu closed without a choice reports 0, which ends here, so no item's id may be 0.
        default:
            break;
    }
}

void OrbisalAudioProcessorEditor::launchColourChooser (const char* name, int options, juce::Colour startingColour)
{
    auto chooser = std::make_unique<juce::ColourSelector> (options);
    // The name is what changeListenerCallback later uses to tell whether the marker's or the
    // background's colour is being chosen.
    chooser->setName (name);

    // Before the editor listens, so that the starting colour is no change.
    chooser->setCurrentColour (startingColour, juce::dontSendNotification);
    chooser->addChangeListener (this);
    chooser->setColour (juce::ColourSelector::backgroundColourId, Palette::backgroundGrey);
    chooser->setSize (chooserWidth, chooserHeight);

    // Entries of choosers closed since are dropped here, so the list does not grow with every
    // opening.
    openChoosers.erase (std::remove (openChoosers.begin(), openChoosers.end(), nullptr), openChoosers.end());
    // Noted before the move below, after which the local pointer is null.
    openChoosers.emplace_back (chooser.get());

    // The box takes ownership of the chooser. With no parent component it sits on the desktop,
    // hence the button's bounds in screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (chooser), logoButton.getScreenBounds(), nullptr);
}

void OrbisalAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* chooser = dynamic_cast<juce::ColourSelector*> (source);

    if (chooser == nullptr)
        return;

    const auto colour = chooser->getCurrentColour();

    if (chooser->getName() == markerChooserName)
    {
        processor.setMarkerColour (colour);
    }
    else if (chooser->getName() == backgroundChooserName)
    {
        // Stored as the hex text of the ARGB value, which getHexValue32 turns back into a number:
        // opaque red becomes "ffff0000".
        processor.setOverlayBackgroundColour (juce::String::toHexString (colour.getARGB()), true);
        overlaySourcePanner.setBackgroundColour (colour);
    }
}

//==============================================================================
void OrbisalAudioProcessorEditor::takeScreenshot()
{
    constexpr auto numShots = std::size (screenshots);

    juce::Image images[numShots];

    // Each scale is rendered afresh and not enlarged from a smaller image. All the images are
    // taken before a file is touched.
    for (size_t i = 0; i < numShots; ++i)
        images[i] = createComponentSnapshot (getLocalBounds(), true, (float) screenshots[i].scale);

    const auto folder = DesktopFolder::get().getChildFile (screenshotFolderName);

    // A failure to create it shows when the files cannot be opened.
    if (! folder.isDirectory())
        folder.createDirectory();

    juce::File files[numShots];
    bool existed[numShots] {}, truncated[numShots] {};
    std::unique_ptr<juce::FileOutputStream> streams[numShots];
    bool allOpened = true;

    for (size_t i = 0; i < numShots; ++i)
    {
        files[i] = folder.getChildFile (juce::String (JucePlugin_Name) + screenshots[i].fileSuffix);
        // Has to be asked before the stream is opened, because opening creates the file.
        existed[i] = files[i].exists();
        streams[i] = files[i].createOutputStream (screenshotBufferSize);
        // The loop goes on after a failure, so that every entry of files and existed is filled in
        // when abandonFrom reads them.
        allOpened = allOpened && streams[i] != nullptr;
    }

    // Opening creates a file: what this call created, or began to overwrite,
    // goes again, so that a failure leaves no partial image.
    const auto abandonFrom = [&] (size_t first)
    {
        for (size_t i = first; i < numShots; ++i)
        {
            // Closed before the deletion, since Windows does not delete a file that is still open.
            streams[i].reset();

            // If the second image fails, the first stays saved and the second is deleted because
            // it was truncated. The third goes only if this call created it; an older one, not yet
            // touched, is kept.
            if (! existed[i] || truncated[i])
                files[i].deleteFile();
        }

        juce::Logger::writeToLog (screenshotFailure);
    };

    if (! allOpened)
    {
        abandonFrom (0);
        return;
    }

    juce::PNGImageFormat png;

    for (size_t i = 0; i < numShots; ++i)
    {
        auto& stream = *streams[i];
        // JUCE opens an existing file for appending, so the position goes back to the start and
        // the old content is cut off before writing.
        stream.setPosition (0);
        stream.truncate();
        // Set before the write, so that a failure from here on removes the file even if it existed
        // earlier.
        truncated[i] = true;

        const bool written = png.writeImageToStream (images[i], stream);
        // Up to 32768 bytes may still be in the stream's buffer; without the flush the file's size
        // would fall short of the position compared below.
        stream.flush();

        // A full disk must not be reported as a saved image. A write cut short
        // sets no error, so the file's length must show all that was written.
        if (! written || stream.getStatus().failed() || files[i].getSize() != stream.getPosition())
        {
            abandonFrom (i);
            return;
        }

        juce::Logger::writeToLog (screenshots[i].logText + files[i].getFullPathName());
    }
}
