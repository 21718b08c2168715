#pragma once

#include "MessageThreadParameterAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Binds a slider to a parameter as the framework's slider attachment does (its
// range, text, double-click value and gestures), through an attachment that
// does nothing on the audio thread but mark a change. Message thread only.
class MessageThreadSliderAttachment final : private juce::Slider::Listener
{
public:
    MessageThreadSliderAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~MessageThreadSliderAttachment() override;

private:
    void setValue (float newValue);

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { attachment.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override { attachment.endGesture(); }

    juce::Slider& slider;
    MessageThreadParameterAttachment attachment;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThreadSliderAttachment)
};
