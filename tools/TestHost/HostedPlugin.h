#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// One instance of the plug-in in a VST3 bundle, loaded through the framework's
// hosting as a host loads it. Message thread only.
class HostedPlugin final
{
public:
    // Long enough for any name or value text, so none is cut.
    static constexpr int maxTextLength = 1024;

    // How far a plain value read back from its text may lie from the one meant.
    static constexpr double valueTolerance = 1.0e-4;

    // The first plug-in class in the bundle; nullptr with the reason in error when
    // there is none or it cannot be instantiated.
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle, double sampleRate, int blockSize,
                                               juce::String& error);

    ~HostedPlugin();

    const juce::PluginDescription& getDescription() const noexcept { return description; }
    int getNumDescriptions() const noexcept { return numDescriptions; }
    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }

    // The parameter at that index when it has that name, else nullptr.
    juce::HostedAudioProcessorParameter* findParameter (int index, const juce::String& name) const;

    // Sets the parameter to a plain value, converted by the plug-in's own text
    // parsing; false with the reason when the plug-in would use another value.
    bool setPlainValue (int index, const juce::String& name, double value, juce::String& error);

    // The parameter's current value as the plug-in shows it.
    juce::String getValueText (int index) const;

private:
    HostedPlugin() = default;

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    int numDescriptions = 0;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedPlugin)
};
