#pragma once

#include <juce_core/juce_core.h>

// The subcommands of quelvora-host. Each takes the arguments after its name and
// returns the process exit code; all run on the message thread.
namespace ExitCode
{
    inline constexpr int success = 0;
    inline constexpr int checkFailed = 1;
    inline constexpr int usageOrInputError = 2;
}

int runCheckCommand (const juce::StringArray& args);
int runRenderCommand (const juce::StringArray& args);
int runCompareCommand (const juce::StringArray& args);
int runMakeTestWavCommand (const juce::StringArray& args);
int runInstanceCommand (const juce::StringArray& args);
int runIdleCostCommand (const juce::StringArray& args);
int runRulesCommand (const juce::StringArray& args);
