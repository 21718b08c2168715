/*
 * Counts and prints results: both expect methods end in pass or fail, which alone change the
 * counters behind the summary and the commands' exit codes. Each line is flushed as it is written,
 * so the results so far stay visible if a plug-in brings the process down.
 */
#include "CheckReport.h"

#include <iostream>

void CheckReport::pass (const juce::String& name)
{
    ++numPassed;
    std::cout << "PASS " << name << std::endl;
}

void CheckReport::fail (const juce::String& name, const juce::String& details)
{
    ++numFailed;
    std::cout << "FAIL " << name << ": " << details << std::endl;
}

void CheckReport::expectNoProblem (const juce::String& name, const juce::String& problem)
{
    if (problem.isEmpty())
        pass (name);
    else
        fail (name, problem);
}

void CheckReport::expectEqual (const juce::String& name, const juce::String& actual,
                               const juce::String& expected)
{
    // The comparison is exact and case-sensitive; numbers arrive as text that the caller has
    // formatted.
    if (actual == expected)
        pass (name);
    else
        fail (name, "\"" + actual + "\", expected \"" + expected + "\"");
}

void CheckReport::note (const juce::String& text)
{
    std::cout << "INFO " << text << std::endl;
}

void CheckReport::printSummary() const
{
    std::cout << numPassed << " passed, " << numFailed << " failed" << std::endl;
}
