/*
 * Checks how the host program is recognised from its executable path, how a major number is read
 * from a text, and how a posed identity replaces the real one. Poses stack by scope: the innermost
 * answers the queries, and its end brings back the one before.
 */
#include "HostIdentity.h"

#include <gtest/gtest.h>

using Host = HostIdentity::Host;

TEST (HostIdentity, FileNameRuleNamesReaperCubaseAndNuendo)
{
    // Letter case does not matter, and a folder can decide: /opt/nuendo/host counts through its
    // folder alone. The last three rows are neutral paths that must match neither family.
    const std::pair<const char*, Host> cases[] = {
        { "/opt/REAPER/reaper", Host::reaper },
        { "C:/Program Files/REAPER (x64)/reaper.exe", Host::reaper },
        { "/usr/local/bin/Reaper7", Host::reaper },
        { "/home/me/bin/reaper-quelvora-host", Host::reaper },
        { "C:/Program Files/Steinberg/Cubase 13/Cubase13.exe", Host::cubaseOrNuendo },
        { "/opt/cubase/cubase", Host::cubaseOrNuendo },
        { "C:/Program Files/Steinberg/Cubase 9.5/vst2xscanner.exe", Host::cubaseOrNuendo },
        { "C:/Program Files/Steinberg/VSTBridgeApp.exe", Host::cubaseOrNuendo },
        { "C:/Program Files/Steinberg/Nuendo 12/Nuendo12.exe", Host::cubaseOrNuendo },
        { "/opt/nuendo/host", Host::cubaseOrNuendo },
        { "/usr/bin/bitwig-studio", Host::other },
        { "/usr/bin/ardour8", Host::other },
        { "/work/build/quelvora-host", Host::other },
    };

    for (const auto& [path, expected] : cases)
        EXPECT_EQ (HostIdentity::classify (juce::File (path)), expected) << path;
}

TEST (HostIdentity, MajorVersionIsTheLeadingDigits)
{
    // Text that does not begin with a digit, the empty one included, gives 0.
    const std::pair<const char*, int> cases[] = {
        { "7.0.0.0", 7 }, { "12.3.1.0", 12 }, { "6.82", 6 }, { "", 0 }, { "v7.0", 0 }, { "10", 10 },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (HostIdentity::majorVersion (text), expected) << text;
}

TEST (HostIdentity, PosesNestAndRestore)
{
    // Taken before any pose, so the test assumes nothing about the program it runs in.
    const auto unposed = HostIdentity::host();
    {
        const HostIdentity::ScopedPose outer ({ "reaper.exe", "7.1.0.0", juce::AudioProcessor::wrapperType_AAX });
        EXPECT_TRUE (HostIdentity::isReaper());
        EXPECT_EQ (HostIdentity::hostFileVersion(), "7.1.0.0");
        EXPECT_EQ (HostIdentity::pluginLoadedAs(), juce::AudioProcessor::wrapperType_AAX);
        // The pose's wrapper type wins over the argument; once the poses are gone the argument
        // comes back unchanged.
        EXPECT_EQ (HostIdentity::format (juce::AudioProcessor::wrapperType_VST3), juce::AudioProcessor::wrapperType_AAX);
        {
            const HostIdentity::ScopedPose inner ({ "Cubase", "", juce::AudioProcessor::wrapperType_AudioUnit });
            EXPECT_TRUE (HostIdentity::isCubaseOrNuendo());
        }
        EXPECT_TRUE (HostIdentity::isReaper());
    }
    EXPECT_EQ (HostIdentity::host(), unposed);
    EXPECT_EQ (HostIdentity::format (juce::AudioProcessor::wrapperType_VST3), juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (HostIdentity::hostFileVersion(), juce::String()) << "a Linux executable has no version resource";
}
