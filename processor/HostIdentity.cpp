/*
 * Answers questions about the host and the plug-in format, looking first at a posed identity and
 * only then at the running process. Detection of the real host is done once and kept, while a pose
 * is consulted on each call, so a test can pose even after the real host was detected.
 */
#include "HostIdentity.h"

std::optional<HostIdentity::Pose>& HostIdentity::currentPose()
{
    static std::optional<Pose> pose;
    return pose;
}

// The outer pose is saved before the body replaces it, so nested poses unwind in reverse order.
HostIdentity::ScopedPose::ScopedPose (Pose pose) : previous (currentPose())
{
    currentPose() = std::move (pose);
}

HostIdentity::ScopedPose::~ScopedPose()
{
    currentPose() = previous;
}

HostIdentity::Host HostIdentity::classify (const juce::File& executable)
{
    const auto hostFilename = executable.getFileName();
    const auto hostPath = executable.getFullPathName();

    // The framework's Windows rules: REAPER first, then every Cubase and Nuendo pattern.
    if (hostFilename.containsIgnoreCase ("reaper"))
        return Host::reaper;

    if (hostFilename.containsIgnoreCase ("Cubase") || hostFilename.containsIgnoreCase ("VSTBridgeApp"))
        return Host::cubaseOrNuendo;

    // Searches the whole path, so an executable with another name still matches inside a folder
    // such as "Nuendo 12".
    for (auto* folder : { "Cubase 9.5", "Cubase 9", "Cubase 10.5", "Cubase 10", "Nuendo" })
        if (hostPath.containsIgnoreCase (folder))
            return Host::cubaseOrNuendo;

    return Host::other;
}

HostIdentity::Host HostIdentity::host()
{
    // A posed name is only a file name, so it is placed in the working directory to form the full
    // path that File needs; the file need not exist.
    if (const auto& pose = currentPose())
        return classify (juce::File::getCurrentWorkingDirectory().getChildFile (pose->executableName));

   #if JUCE_WINDOWS
    static const Host detected = []
    {
        const juce::PluginHostType hostType;

        if (hostType.isReaper())
            return Host::reaper;

        return hostType.isCubase() || hostType.isNuendo() ? Host::cubaseOrNuendo : Host::other;
    }();
   #else
    static const Host detected = classify (juce::File::getSpecialLocation (juce::File::hostApplicationPath));
   #endif

    return detected;
}

juce::String HostIdentity::hostFileVersion()
{
    if (const auto& pose = currentPose())
        return pose->fileVersion;

   #if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath).getVersion();
   #else
    // ELF executables carry no version resource.
    return {};
   #endif
}

int HostIdentity::majorVersion (const juce::String& versionText)
{
    return versionText.initialSectionContainingOnly ("0123456789").getIntValue();
}

juce::AudioProcessor::WrapperType HostIdentity::pluginLoadedAs()
{
    if (const auto& pose = currentPose())
        return pose->format;

    return juce::PluginHostType::getPluginLoadedAs();
}

juce::AudioProcessor::WrapperType HostIdentity::format (juce::AudioProcessor::WrapperType own)
{
    if (const auto& pose = currentPose())
        return pose->format;

    return own;
}
