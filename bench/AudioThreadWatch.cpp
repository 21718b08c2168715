/*
 * Replaces malloc, calloc, realloc, write and pthread_mutex_lock for the whole program with
 * versions that add to a counter when the calling thread's flag is set, then pass the call on to
 * glibc. The flag belongs to one thread but the counters are shared, and nothing resets them, so a
 * caller measures a stretch by subtracting two totals.
 */
#include "AudioThreadWatch.h"

#include <atomic>
#include <cstddef>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/types.h>

// glibc's own entry points, under the names it exports for interposers.
extern "C"
{
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* block, std::size_t size);
    ssize_t __write (int fd, const void* data, std::size_t size);
}

namespace
{
    // Constant-initialised and trivial, so that reading it never allocates, even
    // inside malloc on a thread that has only just started.
    thread_local bool watching = false;

    std::atomic<std::int64_t> allocations { 0 };
    std::atomic<std::int64_t> mutexLocks { 0 };
    std::atomic<std::int64_t> writes { 0 };

    // Relaxed order is enough for a bare tally that publishes no other data.
    inline void countIfWatching (std::atomic<std::int64_t>& counter) noexcept
    {
        if (watching)
            counter.fetch_add (1, std::memory_order_relaxed);
    }

    using MutexLockFunction = int (*) (pthread_mutex_t*);
    std::atomic<MutexLockFunction> realMutexLock { nullptr };

    // Threads racing here find the same address and store it twice, harmlessly; a mutex would come
    // back into pthread_mutex_lock below.
    MutexLockFunction getRealMutexLock() noexcept
    {
        auto function = realMutexLock.load (std::memory_order_acquire);

        if (function == nullptr)
        {
            // The dynamic linker locks with its own internal calls, not through this one.
            function = reinterpret_cast<MutexLockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
            realMutexLock.store (function, std::memory_order_release);
        }

        return function;
    }

    // Does the lookup during static initialisation; a lock taken before that still resolves
    // through the null check.
    [[maybe_unused]] const bool resolvedAtStartUp = getRealMutexLock() != nullptr;
}

namespace audiowatch
{
    // A flag, not a depth: the first of two nested watches to end stops the counting.
    void watchThisThread (bool shouldWatch) noexcept { watching = shouldWatch; }

    Counts total() noexcept
    {
        return { allocations.load(), mutexLocks.load(), writes.load() };
    }
}

extern "C"
{
    void* malloc (std::size_t size) noexcept
    {
        countIfWatching (allocations);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        countIfWatching (allocations);
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, std::size_t size) noexcept
    {
        // Counts one per call, even when the block is resized in place.
        countIfWatching (allocations);
        return __libc_realloc (block, size);
    }

    ssize_t write (int fd, const void* data, std::size_t size)
    {
        countIfWatching (writes);
        return __write (fd, data, size);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        countIfWatching (mutexLocks);
        return getRealMutexLock() (mutex);
    }
}
