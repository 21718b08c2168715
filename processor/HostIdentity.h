#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Which host and plug-in format this instance runs in.
//
// On Windows the framework names the host from its executable; on Linux JUCE 7's
// host detection knows neither REAPER nor Cubase nor Nuendo, and an executable has
// no version resource. This layer applies the Windows file-name rule to the resolved
// host executable everywhere, reads the file version where the platform has one,
// and lets tests pose as any host and format.
//
// May be called on any thread; a pose is only set by tests, before the processors
// they build.
class HostIdentity final
{
public:
    enum class Host
    {
        reaper,
        cubaseOrNuendo,
        other
    };

    static Host host();
    static bool isReaper() { return host() == Host::reaper; }
    static bool isCubaseOrNuendo() { return host() == Host::cubaseOrNuendo; }

    // The host executable's file version, "7.0.0.0" style; empty where it has none.
    static juce::String hostFileVersion();

    // The leading digits of the version as a number; 0 when there are none.
    static int majorVersion (const juce::String& versionText);

    // The format of the plug-in client being loaded; before the processor exists.
    static juce::AudioProcessor::WrapperType pluginLoadedAs();

    // A processor's own format, or the posed one.
    static juce::AudioProcessor::WrapperType format (juce::AudioProcessor::WrapperType own);

    // The file-name rule, on a host executable's path.
    static Host classify (const juce::File& executable);

    struct Pose
    {
        juce::String executableName;
        juce::String fileVersion;
        juce::AudioProcessor::WrapperType format = juce::AudioProcessor::wrapperType_VST3;
    };

    // For tests: the host and format seen by everything built while it lives.
    class ScopedPose final
    {
    public:
        explicit ScopedPose (Pose pose);
        ~ScopedPose();

    private:
        std::optional<Pose> previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedPose)
    };

private:
    static std::optional<Pose>& currentPose();
};
