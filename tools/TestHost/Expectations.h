#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// What a host should see of the plug-in.
namespace Expected
{
    inline constexpr const char* name = "Quelvora";
    inline constexpr const char* manufacturer = "Varn Plugins";
    inline constexpr const char* version = "1.4.1";

    // The hosting reports a VST3 class's sub-categories as the plug-in wrote them.
    inline constexpr const char* category = "Spatial|Fx|Ambisonics";

    inline constexpr const char* inputBusName = "Stereo Input";
    inline constexpr const char* outputBusName = "7th Order Output";
    inline constexpr int numInputChannels = 2;
    inline constexpr int numOutputBuses = 4;
    inline constexpr int outputBusAmbisonicOrder = 3;
    inline constexpr int maxOrder = 7;
    inline constexpr int numOutputChannels = 64;

    enum class Host
    {
        other,
        reaper,
        cubase
    };

    std::optional<Host> parseHost (const juce::String& text);
    juce::String getHostName (Host host);

    // Parameters in the order the host lists them; the framework's bypass follows.
    enum ParameterIndex
    {
        azimuthIndex,
        elevationIndex,
        widthIndex,
        orderIndex,
        bypassIndex,
        numParameters
    };

    struct ParameterSpec
    {
        const char* id;
        const char* name;
        const char* label;
        float start, end, step, defaultValue;
        const char* startText;
        const char* endText;
        const char* defaultText;
    };

    // The four parameters of the plug-in, indexed by ParameterIndex; the order
    // limit is 7 in every host that the check covers.
    const ParameterSpec& getParameterSpec (int index);

    inline constexpr const char* bypassName = "Bypass";

    // The framework's VST3 client gives its own bypass the ID 'byps'.
    inline constexpr juce::uint32 bypassVst3Id = 0x62797073;
}
