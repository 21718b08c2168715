#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

// Every wait of the host-level tests has an end.
namespace waiting
{
    using Clock = std::chrono::steady_clock;

    inline constexpr int defaultTimeoutMs = 3000;

    inline Clock::time_point after (int ms) { return Clock::now() + std::chrono::milliseconds (ms); }

    inline int msLeft (Clock::time_point end)
    {
        return (int) std::max<long long> (
            0, std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count());
    }

    // True as soon as the condition holds, false when it did not within the time.
    inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = defaultTimeoutMs, int pollMs = 10)
    {
        const auto end = after (timeoutMs);

        while (! condition())
        {
            if (Clock::now() >= end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
        }

        return true;
    }
} // namespace waiting
