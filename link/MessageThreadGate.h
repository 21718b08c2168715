#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// Runs an owner's work on the message thread without any thread waiting for the
// message thread to come round. Work posted from elsewhere runs later, in the
// order it was posted, while the gate is open; closing it (from any thread)
// waits only for work already running, which itself never waits for another
// thread. So an owner destroyed on a host's worker thread, while its message
// thread is busy or blocked, neither deadlocks nor gets called afterwards.
class MessageThreadGate final
{
public:
    MessageThreadGate();
    ~MessageThreadGate();

    // Any thread but the audio thread: runs work now on the message thread,
    // posts it from any other thread. False once closed, or with no message loop.
    bool runOrPost (std::function<void()> work);

    // Any thread but the audio thread: always posts.
    bool post (std::function<void()> work);

    // Any thread. After it returns nothing posted runs, and nothing runs now
    // unless this very thread is inside it.
    void close();

    bool isOpen() const;

private:
    struct State
    {
        juce::CriticalSection lock;
        bool open = true;
    };

    static void runIfOpen (State& state, const std::function<void()>& work);

    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThreadGate)
};
