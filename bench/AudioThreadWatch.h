#pragma once

#include <cstdint>

// Counts, on the threads that ask for it, what a real-time thread must not do:
// heap allocations (malloc, calloc and realloc; operator new allocates through
// malloc), mutex locks (pthread_mutex_lock, under std::mutex and
// juce::CriticalSection) and write calls (the message queue's wake-up byte is
// one). The benchmark program interposes these functions; every other thread
// pays one thread-local test per call.
namespace audiowatch
{
    struct Counts
    {
        std::int64_t allocations = 0;
        std::int64_t mutexLocks = 0;
        std::int64_t writes = 0;

        Counts operator- (const Counts& earlier) const noexcept
        {
            return { allocations - earlier.allocations, mutexLocks - earlier.mutexLocks, writes - earlier.writes };
        }

        Counts operator+ (const Counts& other) const noexcept
        {
            return { allocations + other.allocations, mutexLocks + other.mutexLocks, writes + other.writes };
        }
    };

    // Starts or stops counting what the calling thread does.
    void watchThisThread (bool shouldWatch) noexcept;

    // What the watched threads have done so far, all together.
    Counts total() noexcept;

    struct ScopedWatch
    {
        ScopedWatch() noexcept { watchThisThread (true); }
        ~ScopedWatch() { watchThisThread (false); }

        ScopedWatch (const ScopedWatch&) = delete;
        ScopedWatch& operator= (const ScopedWatch&) = delete;
    };
}
