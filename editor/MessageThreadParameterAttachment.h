#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// Binds a control to a parameter as the framework's parameter attachment does,
// with its gestures and its setting of values, but does nothing on the audio
// thread except mark a change: the host's automation reaches parameter
// listeners there, and the framework's attachment would ask for the message
// thread (a mutex on Linux) and post a message (a lock, a pipe write, now and
// then an allocation). A change made on the message thread reaches onChange at
// once; one marked elsewhere within one poll of a message-thread timer.
class MessageThreadParameterAttachment final : private juce::AudioProcessorParameter::Listener
{
public:
    // Built, used and destroyed on the message thread.
    MessageThreadParameterAttachment (juce::RangedAudioParameter& parameter, std::function<void (float)> onChange);
    ~MessageThreadParameterAttachment() override;

    void sendInitialUpdate();
    void setValueAsCompleteGesture (float newValue);
    void beginGesture();
    void setValueAsPartOfGesture (float newValue);
    void endGesture();

    // Hands over a change marked on another thread, if any.
    void collect();

    class Poll;

private:
    // Called on whichever thread changed the parameter.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    // Sets the normalised value when it differs, as the framework's attachment does.
    template <typename Setter>
    void setIfChanged (float newValue, Setter&& setter);

    juce::RangedAudioParameter& parameter;
    const std::function<void (float)> onChange;
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pending { false };
    juce::SharedResourcePointer<Poll> poll;

    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThreadParameterAttachment)
};
