#pragma once

#include "PannerHandle.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OrbisalAudioProcessorEditor;

// A panner view: background, border, dashed grid and direction labels of its
// mode, under a handle that draws the sources and takes every mouse event. The
// editor's main view has a right-click menu that switches the mode; the
// overlay view publishes its size as the shared overlay's. Message thread only.
class SourcePanner final : public juce::Component
{
public:
    SourcePanner (OrbisalAudioProcessorEditor& editor, bool isOverlay);
    ~SourcePanner() override;

    bool isTopDown() const noexcept;
    void setTopDown (bool topDown);
    void setBackgroundColour (juce::Colour colour);
    juce::Colour getBackgroundColour() const noexcept { return viewBackgroundColour; }

    PannerHandle& getHandle() noexcept { return handle; }

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // What the view menu's items return.
    enum ViewMenuItem
    {
        topDownItem = 1,
        rectangularItem = 2
    };

    void handleViewMenuResult (int result);

private:
    void setViewMode (int mode);
    void drawLabels (juce::Graphics& g, float scale);
    float getDrawingScale() const;

    OrbisalAudioProcessorEditor& editor;
    PannerHandle handle;
    const bool isOverlay;
    juce::Colour viewBackgroundColour;
    int viewMode = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourcePanner)
};
