/*
 * Sorts the arguments into positionals and options once, in the constructor, and stops at the
 * first one it cannot read. getNumber can still set the error afterwards, so a command has to read
 * its numbers before it looks at getError.
 */
#include "CommandArguments.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

CommandArguments::CommandArguments (const juce::StringArray& args, const juce::StringArray& knownOptions)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (! arg.startsWith ("--"))
        {
            positionals.add (arg);
            continue;
        }

        const auto name = arg.upToFirstOccurrenceOf ("=", false, false);

        if (! knownOptions.contains (name))
        {
            error = "unknown option " + name;
            return;
        }

        if (arg.containsChar ('='))
        {
            options[name] = arg.fromFirstOccurrenceOf ("=", false, false);
        }
        else if (i + 1 < args.size())
        {
            // Takes the next argument whatever it begins with and steps past it, so "--azimuth
            // -45" stores "-45" and adds no positional.
            options[name] = args[++i];
        }
        else
        {
            error = name + " needs a value";
            return;
        }
    }
}

std::optional<juce::String> CommandArguments::getOption (const juce::String& name) const
{
    if (const auto it = options.find (name); it != options.end())
        return it->second;

    return std::nullopt;
}

std::optional<double> CommandArguments::getNumber (const juce::String& name)
{
    const auto text = getOption (name);

    if (! text.has_value())
        return std::nullopt;

    const auto trimmed = text->trim();
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (start, &end);

    // strtod stops at the first character it cannot use, so "12abc" leaves end at 'a'. It does
    // accept "inf" and "nan", hence the finite test, and empty text would pass the end test with a
    // value of 0.
    if (trimmed.isEmpty() || end == nullptr || *end != '\0' || ! std::isfinite (value))
    {
        error = name + " needs a number, not \"" + *text + "\"";
        return std::nullopt;
    }

    return value;
}

juce::File CommandArguments::getFile (int position) const
{
    const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (positionals[position]);
    // lexically_normal works on the text alone, so the path need not exist and symbolic links are
    // not followed.
    return juce::File (
        std::filesystem::path (path.getFullPathName().toStdString()).lexically_normal().string());
}
