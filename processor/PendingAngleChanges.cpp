#include "PendingAngleChanges.h"

PendingAngleChanges::PendingAngleChanges (std::function<void (const Marks&)> callback)
    : messageThread (juce::MessageManager::getInstance()->getCurrentMessageThread()),
      onCollected (std::move (callback))
{
    startTimer (pollIntervalMs);
}

PendingAngleChanges::~PendingAngleChanges()
{
    stopTimer();
}

bool PendingAngleChanges::isMessageThread() const noexcept
{
    // The framework's own test takes a mutex.
    return juce::Thread::getCurrentThreadId() == messageThread;
}

void PendingAngleChanges::mark (Angle angle) noexcept
{
    marked[(size_t) angle].store (true, std::memory_order_release);
}

void PendingAngleChanges::collect()
{
    Marks marks {};
    bool any = false;

    for (size_t angle = 0; angle < marks.size(); ++angle)
    {
        marks[angle] = marked[angle].exchange (false, std::memory_order_acq_rel);
        any = any || marks[angle];
    }

    if (any && onCollected != nullptr)
        onCollected (marks);
}

void PendingAngleChanges::timerCallback()
{
    collect();
}
