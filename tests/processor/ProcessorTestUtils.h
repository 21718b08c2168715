#pragma once

#include "HostIdentity.h"
#include "OrbisalAudioProcessor.h"

#include <memory>

namespace testutils
{
    inline HostIdentity::Pose vst3Host (const char* executable = "test-host", const char* version = "")
    {
        return { executable, version, juce::AudioProcessor::wrapperType_VST3 };
    }

    // A processor built and run as under the posed host and format; the pose lasts as
    // long as the processor, since layout checks ask for the host again.
    struct PosedProcessor
    {
        explicit PosedProcessor (const HostIdentity::Pose& hostPose = vst3Host()) : pose (hostPose) {}

        HostIdentity::ScopedPose pose;
        OrbisalAudioProcessor processor;
    };

    inline void setParameter (OrbisalAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    inline float getParameter (OrbisalAudioProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }
}
