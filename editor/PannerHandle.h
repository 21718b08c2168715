#pragma once

#include "MessageThreadParameterAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class OrbisalAudioProcessorEditor;
class SourcePanner;
struct SourceProperties;

// Draws the sources of a panner view and turns mouse gestures into azimuth,
// elevation and width. In the main view it shows and moves this instance's own
// source; in the overlay view every instance's, another instance's source being
// moved by sending this instance's record of it over the link. Message thread only.
class PannerHandle final : public juce::Component
{
public:
    PannerHandle (OrbisalAudioProcessorEditor& editor, SourcePanner* ownerPanner, bool isOverlay);
    ~PannerHandle() override;

    void attachToParameters (juce::RangedAudioParameter& azimuth, juce::RangedAudioParameter& elevation,
                             juce::RangedAudioParameter& width);

    bool isTopDown() const noexcept;
    // 0 top-down, 1 rectangular; the owning view keeps it equal to its own.
    void setViewMode (int mode) noexcept;
    int getViewMode() const noexcept { return viewMode; }

    float getCurrentAzimuth() const noexcept { return currentAzimuth; }
    float getCurrentElevation() const noexcept { return currentElevation; }
    float getCurrentWidth() const noexcept { return currentWidth; }
    int getPickedSourceIndex() const noexcept { return pickedSourceIndex; }

    // The two views' mapping from a direction, in degrees, to a point of a W x H
    // parent, and back from a whole-pixel point.
    static juce::Point<float> projectTopDown (float azimuth, float elevation, float w, float h) noexcept;
    static juce::Point<float> projectRectangular (float azimuth, float elevation, float w, float h) noexcept;
    static float azimuthFromPointTopDown (juce::Point<int> point, float w, float h) noexcept;
    static float azimuthFromPointRectangular (juce::Point<int> point, float w, float h) noexcept;
    static float elevationFromPointRectangular (juce::Point<int> point, float h) noexcept;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // The drawing of one source, in the view's mode.
    using DrawSource = void (PannerHandle::*) (juce::Graphics&, float, float, float, juce::Colour,
                                              const juce::String&);

    void pickSource (const juce::MouseEvent& event);
    void setPositionFromPoint (juce::Point<int> point);
    void moveSourceToPoint (juce::Point<int> point, int index);

    void paintTopDown (juce::Graphics& g);
    void paintRectangular (juce::Graphics& g);
    void paintSources (juce::Graphics& g, DrawSource drawSource);
    void drawSourceTopDown (juce::Graphics& g, float azimuth, float elevation, float width, juce::Colour colour,
                            const juce::String& trackName);
    void drawSourceRectangular (juce::Graphics& g, float azimuth, float elevation, float width, juce::Colour colour,
                                const juce::String& trackName);
    void drawTrackName (juce::Graphics& g, const juce::String& trackName, juce::Point<float> source, float above);

    juce::Point<float> project (float azimuth, float elevation) const noexcept;
    juce::Point<int> positionInParent (const juce::MouseEvent& event) const;
    float getDrawingScale() const;
    float parentWidth() const noexcept { return (float) getParentWidth(); }
    float parentHeight() const noexcept { return (float) getParentHeight(); }

    // The picked entry of the processor's source list, or nullptr when the
    // index no longer names one.
    SourceProperties* getPickedSource() const;
    bool isOwn (const SourceProperties& source) const;

    OrbisalAudioProcessorEditor& editor;
    SourcePanner* ownerPanner;

    std::unique_ptr<MessageThreadParameterAttachment> azimuthParameterAttachment;
    std::unique_ptr<MessageThreadParameterAttachment> elevationParameterAttachment;
    std::unique_ptr<MessageThreadParameterAttachment> widthParameterAttachment;

    bool azimuthGestureActive = false;
    bool elevationGestureActive = false;
    bool widthGestureActive = false;

    float currentAzimuth = 0.0f;
    float currentElevation = 0.0f;
    float currentWidth = 0.0f;

    int viewMode = 1;
    const bool isOverlay;

    float widthAtMouseDown = 0.0f;
    float elevationAtMouseDown = 0.0f;

    float pickedX = 0.0f;
    float pickedY = 0.0f;
    int pickedSourceIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PannerHandle)
};
