#pragma once

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
 #include <signal.h>
#endif

// Keeps a write to a socket whose peer has gone from raising SIGPIPE, which by
// default ends the whole host process. The framework's socket writes without
// MSG_NOSIGNAL, so the signal is blocked on this thread for the duration and one
// that the write raised is taken off the thread before the old mask returns. The
// process-wide disposition is never touched.
class ScopedSigPipeBlock final
{
public:
    ScopedSigPipeBlock() noexcept;
    ~ScopedSigPipeBlock() noexcept;

private:
   #if ! JUCE_WINDOWS
    sigset_t previousMask;
    bool blockedHere = false;
    bool wasPendingBefore = false;
   #endif

    JUCE_DECLARE_NON_COPYABLE (ScopedSigPipeBlock)
};
