#include "PendingAngleChanges.h"

#include <algorithm>
#include <vector>

#if JUCE_LINUX
 #include <linux/futex.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace
{
   #if JUCE_LINUX
    // A word the poller sleeps on with no timeout, and the wake-up of it: a
    // system call that never blocks, takes no lock, allocates nothing and writes
    // to no file.
    constexpr bool canPark = true;

    int* address (std::atomic<int>& word) noexcept
    {
        static_assert (sizeof (std::atomic<int>) == sizeof (int) && std::atomic<int>::is_always_lock_free);
        return reinterpret_cast<int*> (&word);
    }

    void sleepWhile (std::atomic<int>& word, int value) noexcept
    {
        syscall (SYS_futex, address (word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
    }

    void wakeSleeper (std::atomic<int>& word) noexcept
    {
        syscall (SYS_futex, address (word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
   #else
    // Elsewhere the poller never sleeps for good: it keeps polling.
    constexpr bool canPark = false;
    void sleepWhile (std::atomic<int>&, int) noexcept {}
    void wakeSleeper (std::atomic<int>&) noexcept {}
   #endif
}

// Looks at one flag for all instances each interval and posts a collection only
// when it is set, and never a second while one waits, so a stalled message
// thread gets no pile of messages. After a quiet second it sleeps until the next
// mark wakes it: idle instances cost nothing, and only the first mark after a
// quiet spell makes a system call (one, never blocking).
class PendingAngleChanges::Poller final : private juce::Thread
{
public:
    static Poller& get()
    {
        static Poller poller;
        return poller;
    }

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
            stop();
    }

    // Any thread, the audio thread included.
    void marked() noexcept
    {
        anyMarked.store (true, std::memory_order_seq_cst);
        wakeIfSleeping();
    }

private:
    static constexpr int quietRoundsBeforeSleeping = quietMsBeforeSleeping / pollIntervalMs;

    Poller() : juce::Thread ("Angle hand-over") {}

    ~Poller() override
    {
        stop();
    }

    void stop()
    {
        signalThreadShouldExit();
        wakeIfSleeping();
        stopThread (-1);
    }

    void wakeIfSleeping() noexcept
    {
        if (sleeping.load (std::memory_order_seq_cst) != 0 && sleeping.exchange (0, std::memory_order_seq_cst) != 0)
            wakeSleeper (sleeping);
    }

    void sleepUntilMarked()
    {
        // Either this sees the mark, or the marking thread sees the flag and wakes it.
        sleeping.store (1, std::memory_order_seq_cst);

        if (! anyMarked.load (std::memory_order_seq_cst) && ! threadShouldExit())
            sleepWhile (sleeping, 1);

        sleeping.store (0, std::memory_order_seq_cst);
    }

    void run() override
    {
        int quietRounds = 0;

        while (! threadShouldExit())
        {
            if (anyMarked.exchange (false, std::memory_order_acq_rel))
            {
                quietRounds = 0;

                if (! collectionQueued.exchange (true, std::memory_order_acq_rel))
                    juce::MessageManager::callAsync ([] { get().collectAll(); });
            }
            else if (canPark && ++quietRounds >= quietRoundsBeforeSleeping)
            {
                quietRounds = 0;
                sleepUntilMarked();
                continue;
            }

            wait (pollIntervalMs);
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
    std::atomic<bool> anyMarked { false }, collectionQueued { false };
    std::atomic<int> sleeping { 0 };
};

PendingAngleChanges::PendingAngleChanges (std::function<void (const Marks&)> callback)
    : poller (Poller::get()), onCollected (std::move (callback))
{
    poller.add (*this);
    registered = true;
}

PendingAngleChanges::~PendingAngleChanges()
{
    stop();
}

void PendingAngleChanges::stop()
{
    if (std::exchange (registered, false))
        poller.remove (*this);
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
    poller.marked();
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
