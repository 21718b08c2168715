#pragma once

#include <juce_core/juce_core.h>

// Prints one line per check, "PASS name" or "FAIL name: details", and a closing
// "N passed, N failed".
class CheckReport final
{
public:
    void pass (const juce::String& name);
    void fail (const juce::String& name, const juce::String& details);

    // Passes when problem is empty, else fails with it as the details.
    void expectNoProblem (const juce::String& name, const juce::String& problem);

    void expectEqual (const juce::String& name, const juce::String& actual, const juce::String& expected);

    // A fact seen on the way, printed but not counted.
    void note (const juce::String& text);

    int getNumFailed() const noexcept { return numFailed; }
    void printSummary() const;

private:
    int numPassed = 0, numFailed = 0;
};
