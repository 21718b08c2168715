/*
 * Posted work holds a shared State rather than the gate itself, so it can outlive its owner;
 * runIfOpen() checks the open flag under the State's lock at the moment the work would run.
 * Delayed work waits in one list behind one timer and passes the same check when it falls due. The
 * list has no lock, because it is used on the message thread alone.
 */
#include "MessageThreadGate.h"

#include <vector>

namespace
{
    // Work that waits for its time, for every gate of the module. Deleted with the
    // framework, so that work still waiting then is dropped rather than leaked.
    class DelayedWork final : private juce::Timer, private juce::DeletedAtShutdown
    {
    public:
        static DelayedWork& get()
        {
            if (instance == nullptr)
                instance = new DelayedWork();

            return *instance;
        }

        ~DelayedWork() override
        {
            stopTimer();
            // Cleared so that get() never returns the deleted object.
            instance = nullptr;
        }

        void add (int milliseconds, std::function<void()> work)
        {
            waiting.push_back ({ juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds),
                                 std::move (work) });
            startForNext();
        }

    private:
        struct Entry
        {
            juce::uint32 due;
            std::function<void()> work;
        };

        static bool isDue (const Entry& entry, juce::uint32 now) noexcept
        {
            // The millisecond counter wraps at 2^32, so the signed difference is tested instead of
            // comparing the two times. With due at 16 and now at 4294967280, just before the wrap,
            // the difference is -32 and the entry still waits.
            return (juce::int32) (now - entry.due) >= 0;
        }

        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounter();
            std::vector<std::function<void()>> due;

            for (auto entry = waiting.begin(); entry != waiting.end();)
            {
                if (isDue (*entry, now))
                {
                    // Moved out of the list before anything runs, since work that calls add()
                    // would change the list under the iterator.
                    due.push_back (std::move (entry->work));
                    entry = waiting.erase (entry);
                }
                else
                {
                    ++entry;
                }
            }

            startForNext();

            // Run last: the work may add more, or shut the framework down.
            for (auto& work : due)
                work();
        }

        void startForNext()
        {
            if (waiting.empty())
            {
                stopTimer();
                return;
            }

            const auto now = juce::Time::getMillisecondCounter();
            auto soonest = std::numeric_limits<juce::int32>::max();

            for (const auto& entry : waiting)
                soonest = juce::jmin (soonest, (juce::int32) (entry.due - now));

            // Overdue entries give a negative delay, which is raised to one millisecond. The timer
            // is set for the soonest entry and set again after each add or callback.
            startTimer (juce::jmax (1, (int) soonest));
        }

        std::vector<Entry> waiting;
        static inline DelayedWork* instance = nullptr;
    };
}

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

    // The lambda owns a reference to the State, so the lock and flag still exist if the gate is
    // gone when the message arrives.
    return juce::MessageManager::callAsync ([shared = state, work = std::move (work)] {
        runIfOpen (*shared, work);
    });
}

bool MessageThreadGate::postAfter (int milliseconds, std::function<void()> work)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    if (! isOpen())
        return false;

    DelayedWork::get().add (milliseconds, [shared = state, work = std::move (work)] { runIfOpen (*shared, work); });
    return true;
}

void MessageThreadGate::close()
{
    // Taking the lock is what makes closing wait for work that is running on another thread.
    const juce::ScopedLock lock (state->lock);
    state->open = false;
}

bool MessageThreadGate::isOpen() const
{
    return state->open.load();
}

void MessageThreadGate::runIfOpen (State& shared, const std::function<void()>& work)
{
    // Held while the work runs, so that close() on another thread returns only
    // once it is done; recursive, so that the work may close its own gate.
    const juce::ScopedLock lock (shared.lock);

    if (shared.open && work != nullptr)
        work();
}
