/*
 * Draws the backdrop of a panner view and keeps its mode in step with the child handle laid over
 * it. A mode change, from setTopDown or the right-click menu, goes through setViewMode, which
 * updates both copies of the mode before laying out and repainting. The mode then picks the label
 * set, while the grid lines are the same in either mode. In the overlay, dashes and labels follow
 * the editor's scale factor, and each layout also hands the view's size to the processor.
 */
#include "SourcePanner.h"

#include "OrbisalAudioProcessorEditor.h"
#include "Palette.h"

#include <cmath>

namespace
{
    constexpr float labelHeight = 15.0f;
    constexpr float gridOpacity = 0.5f;
    constexpr float gridDashOn = 3.0f;
    constexpr float gridDashOff = 2.0f;

    constexpr int topDownMode = 0;
    constexpr int rectangularMode = 1;
}

// The handle is built before isOverlay, following the order of the members, so it is given the
// parameter and not the member, which has no value yet. It also receives this while the view is
// still under construction.
SourcePanner::SourcePanner (OrbisalAudioProcessorEditor& ownerEditor, bool overlay)
    : editor (ownerEditor), handle (ownerEditor, this, overlay), isOverlay (overlay)
{
    addAndMakeVisible (handle);
    setInterceptsMouseClicks (true, false);
}

SourcePanner::~SourcePanner()
{
    setLookAndFeel (nullptr);
}

bool SourcePanner::isTopDown() const noexcept { return handle.isTopDown(); }

void SourcePanner::setTopDown (bool topDown)
{
    setViewMode (topDown ? topDownMode : rectangularMode);
}

void SourcePanner::setViewMode (int mode)
{
    viewMode = mode;
    handle.setViewMode (mode);
    // Called by hand because setBounds with unchanged bounds triggers no resized callback in the
    // handle.
    handle.resized();
    resized();
}

void SourcePanner::setBackgroundColour (juce::Colour colour)
{
    viewBackgroundColour = colour;

    // An opaque view spares what lies behind it a paint whenever it repaints.
    setOpaque (colour.isOpaque());
    repaint();
}

float SourcePanner::getDrawingScale() const
{
    return isOverlay ? juce::Component::getApproximateScaleFactorForComponent (&editor) : 1.0f;
}

//==============================================================================
void SourcePanner::resized()
{
    handle.setBounds (getLocalBounds());

    if (isOverlay)
        editor.getProcessor().setOverlaySize (getWidth(), getHeight(), true);

    repaint();
}

void SourcePanner::mouseDown (const juce::MouseEvent& event)
{
    if (isOverlay || ! event.mods.isRightButtonDown())
        return;

    juce::PopupMenu menu;
    menu.addItem (topDownItem, "Top-down view");
    menu.addItem (rectangularItem, "Rectangular view");

    // The call returns at once and the answer comes later, when the view may already be gone; the
    // SafePointer is null by then.
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [view = juce::Component::SafePointer<SourcePanner> (this)] (int result)
                        {
                            if (view != nullptr)
                                view->handleViewMenuResult (result);
                        });
}

void SourcePanner::handleViewMenuResult (int result)
{
    // Dismissing the menu gives 0, which matches neither item and leaves the mode alone.
    if (result == topDownItem)
        setViewMode (topDownMode);
    else if (result == rectangularItem)
        setViewMode (rectangularMode);
}

//==============================================================================
void SourcePanner::paint (juce::Graphics& g)
{
    const float s = getDrawingScale();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.fillAll (viewBackgroundColour);

    g.setColour (Palette::accentColour);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), 1.0f);

    g.setColour (juce::Colours::white);
    // Has to follow setColour, which would reset the opacity.
    g.setOpacity (gridOpacity);
    // Rounded to whole units: at scale 1.5 the dashes are 5 long (4.5 rounded up) and the gaps 3.
    const float dashes[] = { std::round (gridDashOn * s), std::round (gridDashOff * s) };

    for (const auto& line : { juce::Line<float> (0.0f, h * 0.5f, w, h * 0.5f),
                              juce::Line<float> (w * 0.5f, 0.0f, w * 0.5f, h),
                              juce::Line<float> (w * 0.25f, 0.0f, w * 0.25f, h),
                              juce::Line<float> (w * 0.75f, 0.0f, w * 0.75f, h) })
        g.drawDashedLine (line, dashes, 2, s);

    drawLabels (g, s);
}

void SourcePanner::drawLabels (juce::Graphics& g, float scale)
{
    const int w = getWidth();
    const int h = getHeight();
    const int fh = juce::roundToInt (labelHeight * scale);

    struct Label
    {
        const char* text;
        int cx, cy;
    };

    // Both side edges of the rectangular view are azimuth 180.
    const Label topDownLabels[] = { { "top/bottom", w / 2, h / 2 }, { "left", w / 4, h / 2 },
                                    { "right", (3 * w) / 4, h / 2 }, { "back", w / 2, h - fh / 2 },
                                    { "front", w / 2, fh / 2 } };
    const Label rectangularLabels[] = { { "front", w / 2, h / 2 },       { "left", w / 4, h / 2 },
                                        { "right", (3 * w) / 4, h / 2 }, { "bottom", w / 2, h - fh / 2 },
                                        { "top", w / 2, fh / 2 },        { "back", 0, h / 2 },
                                        { "back", w, h / 2 } };

    const auto draw = [&] (const auto& labels)
    {
        for (const auto& label : labels)
        {
            g.setFont (juce::Font ((float) fh, juce::Font::bold));
            // The box is as large as the view and centred on the label's point, so the text is
            // centred there too. In a 400 by 200 view, "left" at (100, 100) gets a box starting at
            // (-100, 0), and a "back" on a side edge shows half of its word.
            g.drawText (label.text, label.cx - w / 2, label.cy - h / 2, w, h, juce::Justification::centred, false);
        }
    };

    if (viewMode == topDownMode)
        draw (topDownLabels);
    else if (viewMode == rectangularMode)
        draw (rectangularLabels);
}
