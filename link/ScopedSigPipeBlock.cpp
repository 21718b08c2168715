/*
 * Blocks SIGPIPE for the calling thread in the constructor and restores the thread's mask in the
 * destructor, so both must run on the same thread.
 */
#include "ScopedSigPipeBlock.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <pthread.h>
 #include <time.h>

namespace
{
    sigset_t sigPipeOnly() noexcept
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGPIPE);
        return set;
    }

    bool isSigPipePending() noexcept
    {
        sigset_t pending;
        sigemptyset (&pending);
        return sigpending (&pending) == 0 && sigismember (&pending, SIGPIPE) == 1;
    }
}

ScopedSigPipeBlock::ScopedSigPipeBlock() noexcept
{
    const auto set = sigPipeOnly();

    // If the mask cannot be changed, blockedHere stays false and the destructor leaves everything
    // alone.
    if (pthread_sigmask (SIG_BLOCK, &set, &previousMask) != 0)
        return;

    // Already blocked by the caller: whatever is pending belongs to the caller.
    blockedHere = sigismember (&previousMask, SIGPIPE) == 0;
    wasPendingBefore = isSigPipePending();
}

ScopedSigPipeBlock::~ScopedSigPipeBlock() noexcept
{
    if (! blockedHere)
        return;

    if (! wasPendingBefore && isSigPipePending())
    {
        const auto set = sigPipeOnly();
        const timespec noWait { 0, 0 };

        // The zero timeout makes this a poll: it takes a pending signal or fails at once, and only
        // an interruption is tried again.
        while (sigtimedwait (&set, nullptr, &noWait) == -1 && errno == EINTR)
        {
        }
    }

    pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
}

#else

ScopedSigPipeBlock::ScopedSigPipeBlock() noexcept {}
ScopedSigPipeBlock::~ScopedSigPipeBlock() noexcept {}

#endif
