#include "MessageThreadParameterAttachment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The host may move the message thread once it attaches its run loop: the
// attachment must follow the framework's current answer, not the thread it was
// built on.
TEST (ParameterAttachment, FollowsTheMessageThreadWhenTheHostMovesIt)
{
    juce::AudioParameterFloat parameter (juce::ParameterID { "azimuth", 0 }, "Azimuth",
                                         juce::NormalisableRange<float> (-180.0f, 180.0f, 0.5f), 0.0f);
    std::atomic<int> callsOnTheMessageThread { 0 }, callsElsewhere { 0 };
    auto* messageManager = juce::MessageManager::getInstance();

    MessageThreadParameterAttachment attachment (parameter, [&] (float) {
        (messageManager->isThisTheMessageThread() ? callsOnTheMessageThread : callsElsewhere)++;
    });

    std::atomic<bool> moved { false }, formerDone { false };
    int callsAtOnceOnTheNewThread = -1;

    std::thread newMessageThread ([&] {
        messageManager->setCurrentThreadAsMessageThread();
        moved = true;

        while (! formerDone)
            std::this_thread::yield();

        parameter.setValueNotifyingHost (parameter.convertTo0to1 (30.0f));
        callsAtOnceOnTheNewThread = callsOnTheMessageThread.load();
    });

    while (! moved)
        std::this_thread::yield();

    // This thread is no longer the message thread: the change is only marked.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (10.0f));
    formerDone = true;
    newMessageThread.join();
    messageManager->setCurrentThreadAsMessageThread();

    EXPECT_EQ (callsElsewhere.load(), 0) << "the control was told of a change off the message thread";
    EXPECT_EQ (callsAtOnceOnTheNewThread, 1) << "a change on the new message thread waited for a poll";
}
