#include "PendingAngleChanges.h"

#include <algorithm>
#include <vector>

// Looks at one flag for all instances each interval and posts a collection only
// when it is set, and never a second while one waits: an idle instance costs
// nothing of its own, and a stalled message thread gets no pile of messages.
class PendingAngleChanges::Poller final : private juce::Thread
{
public:
    static Poller& get()
    {
        static Poller poller;
        return poller;
    }

    std::atomic<bool> anyMarked { false };

    void add (PendingAngleChanges& instance)
    {
        const juce::ScopedLock lock (instancesLock);
        instances.push_back (&instance);

        if (! isThreadRunning())
            startThread();
    }

    // Waits for a collection in progress on another thread.
    void remove (PendingAngleChanges& instance)
    {
        const juce::ScopedLock lock (instancesLock);
        instances.erase (std::remove (instances.begin(), instances.end(), &instance), instances.end());

        // Under the lock, so that an instance added meanwhile finds the thread
        // running or starts it; the thread itself never takes the lock.
        if (instances.empty())
            stopThread (-1);
    }

private:
    Poller() : juce::Thread ("Angle hand-over") {}

    ~Poller() override
    {
        stopThread (-1);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            wait (pollIntervalMs);

            if (anyMarked.exchange (false, std::memory_order_acq_rel)
                && ! collectionQueued.exchange (true, std::memory_order_acq_rel))
                juce::MessageManager::callAsync ([] { get().collectAll(); });
        }
    }

    void collectAll()
    {
        // Cleared first: what is marked from here on gets a collection of its own.
        collectionQueued.exchange (false, std::memory_order_acq_rel);

        const juce::ScopedLock lock (instancesLock);

        for (size_t i = 0; i < instances.size(); ++i)
            instances[i]->collect();
    }

    juce::CriticalSection instancesLock;
    std::vector<PendingAngleChanges*> instances;
    std::atomic<bool> collectionQueued { false };
};

PendingAngleChanges::PendingAngleChanges (std::function<void (const Marks&)> callback)
    : anyMarked (Poller::get().anyMarked), onCollected (std::move (callback))
{
    Poller::get().add (*this);
    registered = true;
}

PendingAngleChanges::~PendingAngleChanges()
{
    stop();
}

void PendingAngleChanges::stop()
{
    if (std::exchange (registered, false))
        Poller::get().remove (*this);
}

bool PendingAngleChanges::isMessageThread() noexcept
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr
           && messageManager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}

void PendingAngleChanges::mark (Angle angle) noexcept
{
    marked[(size_t) angle].store (true, std::memory_order_release);
    anyMarked.store (true, std::memory_order_release);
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
