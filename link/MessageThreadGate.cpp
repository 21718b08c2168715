#include "MessageThreadGate.h"

MessageThreadGate::MessageThreadGate() : state (std::make_shared<State>()) {}

MessageThreadGate::~MessageThreadGate()
{
    close();
}

bool MessageThreadGate::runOrPost (std::function<void()> work)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (! isOpen())
            return false;

        runIfOpen (*state, work);
        return true;
    }

    return post (std::move (work));
}

bool MessageThreadGate::post (std::function<void()> work)
{
    if (! isOpen())
        return false;

    return juce::MessageManager::callAsync ([shared = state, work = std::move (work)] {
        runIfOpen (*shared, work);
    });
}

void MessageThreadGate::close()
{
    const juce::ScopedLock lock (state->lock);
    state->open = false;
}

bool MessageThreadGate::isOpen() const
{
    const juce::ScopedLock lock (state->lock);
    return state->open;
}

void MessageThreadGate::runIfOpen (State& shared, const std::function<void()>& work)
{
    // Held while the work runs, so that close() on another thread returns only
    // once it is done; recursive, so that the work may close its own gate.
    const juce::ScopedLock lock (shared.lock);

    if (shared.open && work != nullptr)
        work();
}
