#pragma once

#include "MessageThreadSliderAttachment.h"
#include "OrbisalAudioProcessor.h"
#include "OverlayLogo.h"
#include "OverlayPanner.h"
#include "RightClickMenuTextButton.h"
#include "Slider_reverse.h"
#include "SourcePanner.h"
#include "VarnLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

// The plug-in's editor: the four sliders, the main panner view, the logo
// button, and the overlay window that shows every instance's source. It owns
// the overlay window and decides when it shows: while the shared open flag is
// set and the overlay is this instance's or nobody's. Message thread only.
class OrbisalAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                          public juce::Timer,
                                          public juce::Button::Listener,
                                          public juce::Value::Listener,
                                          public juce::ChangeListener
{
public:
    OrbisalAudioProcessorEditor (OrbisalAudioProcessor& processor, juce::AudioProcessorValueTreeState& valueTreeState);
    ~OrbisalAudioProcessorEditor() override;

    static constexpr int editorWidth = 490;
    static constexpr int editorHeight = 375;
    static constexpr int timerIntervalMs = 33;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    int getControlParameterIndex (juce::Component& component) override;

    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;
    void valueChanged (juce::Value& value) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    OrbisalAudioProcessor& getProcessor() const noexcept { return processor; }

    void toggleOverlayOpen();
    void updateOverlayVisibility();
    void showOverlayMenu();
    void handleOverlayMenuResult (int result);
    void takeScreenshot();

    // The overlay menu's items.
    enum OverlayMenuItem
    {
        setMarkerColourItem = 1,
        resetMarkerColourItem = 2,
        setBackgroundColourItem = 3,
        switchOverlayViewItem = 4
    };

    // The colour choosers' names, by which a change is told apart.
    static constexpr const char* markerChooserName = "Marker Colour";
    static constexpr const char* backgroundChooserName = "Background Colour";

private:
    void rebindOtherInstanceValues();
    bool isOtherInstanceValue (const juce::Value& value) const;
    void applyOverlayGeometry();
    void addLabel (juce::Label& label, const juce::String& text, const juce::Font& font);
    void launchColourChooser (const char* name, int options, juce::Colour startingColour);

    // For the editor's tests, which read its parts.
    friend struct EditorParts;

    VarnLookAndFeel lookAndFeel;
    OrbisalAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    Slider_reverse azimuthSlider;
    juce::Label azimuthLabel;
    juce::Slider elevationSlider;
    juce::Label elevationLabel;
    juce::Slider widthSlider;
    juce::Label widthLabel;
    juce::Slider orderSlider;
    juce::Label orderLabel;

    using SliderAttachment = MessageThreadSliderAttachment;
    std::unique_ptr<SliderAttachment> azimuthAttachment, elevationAttachment, widthAttachment, orderAttachment;

    juce::Rectangle<int> bottomRightPanel, bottomLeftPanel, topPanel;

    SourcePanner mainPanner { *this, false };
    SourcePanner overlaySourcePanner { *this, true };

    RightClickMenuTextButton logoButton;
    OverlayLogo overlayLogo;

    // After both panner views, so that it lets go of its content first.
    OverlayPanner overlayWindow { *this };

    juce::Value overlayScreenXValue, overlayScreenYValue, overlayWidthValue, overlayHeightValue, overlayOpenValue,
        overlayOwnerValue;
    juce::Value instanceCountValue;
    std::vector<juce::Value> instanceValues;

    // The choosers this editor opened and that may still be open: the editor
    // leaves none reporting to it once it is gone.
    std::vector<juce::Component::SafePointer<juce::ColourSelector>> openChoosers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbisalAudioProcessorEditor)
};
