/*
 * Ties a slider to a parameter in both directions. The constructor gives the slider the
 * parameter's text conversion, default value and range mapping, then its current value. After
 * that, parameter changes arrive through the attachment in setValue, and the user's moves go back
 * from sliderValueChanged; the ignoreCallbacks flag keeps the first path from setting off the
 * second.
 */
#include "MessageThreadSliderAttachment.h"

MessageThreadSliderAttachment::MessageThreadSliderAttachment (juce::RangedAudioParameter& parameter,
                                                              juce::Slider& sliderToUse)
    : slider (sliderToUse), attachment (parameter, [this] (float value) { setValue (value); })
{
    slider.valueFromTextFunction = [&parameter] (const juce::String& text)
    {
        return (double) parameter.convertFrom0to1 (parameter.getValueForText (text));
    };
    slider.textFromValueFunction = [&parameter] (double value)
    {
        return parameter.getText (parameter.convertTo0to1 ((float) value), 0);
    };
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));

    // The slider keeps the parameter's mapping while its own range may be narrowed.
    const auto range = parameter.getNormalisableRange();
    // Puts other ends into a copy of the parameter's range, so that its skew and snapping still
    // apply when the slider asks with narrower ends.
    const auto withEnds = [range] (double start, double end)
    {
        auto copy = range;
        copy.start = (float) start;
        copy.end = (float) end;
        return copy;
    };

    juce::NormalisableRange<double> sliderRange {
        (double) range.start, (double) range.end,
        [withEnds] (double start, double end, double proportion)
        { return (double) withEnds (start, end).convertFrom0to1 ((float) proportion); },
        [withEnds] (double start, double end, double value)
        { return (double) withEnds (start, end).convertTo0to1 ((float) value); },
        [withEnds] (double start, double end, double value)
        { return (double) withEnds (start, end).snapToLegalValue ((float) value); }
    };
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    attachment.sendInitialUpdate();
    // Called outright because setValue notifies nobody when the slider already holds the value.
    slider.valueChanged();
    slider.addListener (this);
}

MessageThreadSliderAttachment::~MessageThreadSliderAttachment()
{
    slider.removeListener (this);
}

void MessageThreadSliderAttachment::setValue (float newValue)
{
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    // The notification has to be synchronous: a later one would arrive after the flag is restored
    // and pass for a user's move.
    slider.setValue (newValue, juce::sendNotificationSync);
}

void MessageThreadSliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        attachment.setValueAsPartOfGesture ((float) slider.getValue());
}
