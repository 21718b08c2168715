#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

// A subcommand's arguments: positional values and "--name value" or "--name=value"
// options. A value may start with '-', so negative angles work as option values.
class CommandArguments final
{
public:
    CommandArguments (const juce::StringArray& args, const juce::StringArray& knownOptions);

    // Empty when the arguments could be read, else what was wrong with them.
    const juce::String& getError() const noexcept { return error; }

    const juce::StringArray& getPositionals() const noexcept { return positionals; }

    // A positional argument as a path from the working directory, with "." and
    // ".." resolved (a bundle path may end in "Contents/x86_64-linux/../..").
    juce::File getFile (int position) const;

    std::optional<juce::String> getOption (const juce::String& name) const;

    // The option read as a number; sets the error when it is given but is not one.
    std::optional<double> getNumber (const juce::String& name);

private:
    juce::StringArray positionals;
    std::map<juce::String, juce::String> options;
    juce::String error;
};
