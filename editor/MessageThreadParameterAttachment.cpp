#include "MessageThreadParameterAttachment.h"

#include "PendingAngleChanges.h"

#include <algorithm>
#include <vector>

// One timer for every attachment of the module, so that many open editors cost
// one poll of a few flags per tick.
class MessageThreadParameterAttachment::Poll final : private juce::Timer
{
public:
    static constexpr int intervalMs = 15;

    void add (MessageThreadParameterAttachment* attachment)
    {
        attachments.push_back (attachment);
        startTimer (intervalMs);
    }

    void remove (MessageThreadParameterAttachment* attachment)
    {
        attachments.erase (std::remove (attachments.begin(), attachments.end(), attachment), attachments.end());

        if (attachments.empty())
            stopTimer();
    }

private:
    void timerCallback() override
    {
        // By index: one that goes meanwhile leaves the rest in place, at worst
        // one of them waiting for the next tick.
        for (size_t i = 0; i < attachments.size(); ++i)
            attachments[i]->collect();
    }

    std::vector<MessageThreadParameterAttachment*> attachments;
};

MessageThreadParameterAttachment::MessageThreadParameterAttachment (juce::RangedAudioParameter& parameterToUse,
                                                                    std::function<void (float)> callback)
    : parameter (parameterToUse), onChange (std::move (callback))
{
    parameter.addListener (this);
    poll->add (this);
}

MessageThreadParameterAttachment::~MessageThreadParameterAttachment()
{
    // Waits for a call in progress on another thread; none comes after it.
    parameter.removeListener (this);
    poll->remove (this);
}

void MessageThreadParameterAttachment::sendInitialUpdate()
{
    parameterValueChanged (parameter.getParameterIndex(), parameter.getValue());
}

template <typename Setter>
void MessageThreadParameterAttachment::setIfChanged (float newValue, Setter&& setter)
{
    const auto normalised = parameter.convertTo0to1 (newValue);

    if (parameter.getValue() != normalised)
        setter (normalised);
}

void MessageThreadParameterAttachment::setValueAsCompleteGesture (float newValue)
{
    setIfChanged (newValue, [this] (float normalised)
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (normalised);
        parameter.endChangeGesture();
    });
}

void MessageThreadParameterAttachment::beginGesture()
{
    parameter.beginChangeGesture();
}

void MessageThreadParameterAttachment::setValueAsPartOfGesture (float newValue)
{
    setIfChanged (newValue, [this] (float normalised) { parameter.setValueNotifyingHost (normalised); });
}

void MessageThreadParameterAttachment::endGesture()
{
    parameter.endChangeGesture();
}

void MessageThreadParameterAttachment::parameterValueChanged (int, float newValue)
{
    // The framework's current answer: the host may move the message thread.
    if (! PendingAngleChanges::isMessageThread())
    {
        pendingValue.store (newValue);
        pending.store (true);
        return;
    }

    pending.store (false);

    if (onChange != nullptr)
        onChange (parameter.convertFrom0to1 (newValue));
}

void MessageThreadParameterAttachment::collect()
{
    if (pending.exchange (false) && onChange != nullptr)
        onChange (parameter.convertFrom0to1 (pendingValue.load()));
}
