#pragma once

#include "Identifiers.h"
#include "ProcessorTestUtils.h"
#include "link/LinkTestUtils.h"

#include <gtest/gtest.h>

namespace testutils
{
    // A processor whose hub has joined a stand-in server, so that a test reads
    // every message it sends; without a running message loop nothing arrives back.
    struct ProcessorOnStandInLink
    {
        explicit ProcessorOnStandInLink (const HostIdentity::Pose& hostPose = vst3Host()) : host (hostPose)
        {
            // JUCE 7's parameter tree tells its listeners of the first value set after
            // construction even when it does not change; spend that here, so the tests
            // see the sends of real changes only.
            for (auto* id : { ParameterIds::azimuth, ParameterIds::elevation, ParameterIds::width })
                setParameter (processor, id, getParameter (processor, id));

            sent();
        }

        // Everything sent so far: each send is queued at once, and out within moments.
        juce::StringArray sent (int quietMs = 50) { return link->readFramesUntilQuiet (quietMs); }

        linktest::StandInServer server;
        PosedProcessor host;
        OrbisalAudioProcessor& processor = host.processor;
        std::unique_ptr<linktest::RawPeer> link = server.accept();
    };

    // Parameter gestures and value changes, as the host sees them.
    struct GestureLog final : private juce::AudioProcessorParameter::Listener
    {
        explicit GestureLog (OrbisalAudioProcessor& p) : processor (p)
        {
            for (auto* parameter : processor.getParameters())
                parameter->addListener (this);
        }

        ~GestureLog() override
        {
            for (auto* parameter : processor.getParameters())
                parameter->removeListener (this);
        }

        juce::StringArray events;

    private:
        juce::String idOf (int index) const
        {
            return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID();
        }

        void parameterValueChanged (int index, float) override { events.add ("value " + idOf (index)); }

        void parameterGestureChanged (int index, bool starting) override
        {
            events.add ((starting ? "begin " : "end ") + idOf (index));
        }

        OrbisalAudioProcessor& processor;
    };
}
