#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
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

    // Any thread but the audio thread: always posts. Never waits for work that is
    // running, so a thread that work joins may post.
    bool post (std::function<void()> work);

    // Message thread: runs work once at least this many milliseconds have passed,
    // if the gate is still open then. One timer serves every gate, and runs only
    // while such work waits.
    bool postAfter (int milliseconds, std::function<void()> work);

    // Any thread. After it returns nothing posted runs, and nothing runs now
    // unless this very thread is inside it.
    void close();

    // Any thread; never waits.
    bool isOpen() const;

private:
    struct State
    {
        juce::CriticalSection lock;
        std::atomic<bool> open { true };
    };

    static void runIfOpen (State& state, const std::function<void()>& work);

    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThreadGate)
};
