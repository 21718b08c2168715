#pragma once

#include "CheckReport.h"
#include "Expectations.h"
#include "HostedPlugin.h"

// The groups of checks that "quelvora-host check" runs on one loaded instance,
// in this order; the layout checks come last because they change the buses.
namespace Checks
{
    void identity (CheckReport& report, HostedPlugin& plugin);
    void parameters (CheckReport& report, HostedPlugin& plugin);
    void defaultBuses (CheckReport& report, HostedPlugin& plugin);
    void encoding (CheckReport& report, HostedPlugin& plugin);
    void state (CheckReport& report, HostedPlugin& plugin);
    void layouts (CheckReport& report, HostedPlugin& plugin, Expected::Host host);

    struct EncodingCase
    {
        float azimuth, elevation, width;
        int order;
    };

    // Sets the four parameters; empty when they took, else why not.
    juce::String setParameters (HostedPlugin& plugin, const EncodingCase& encodingCase);

    // Prepares the instance, processes the test signal for a few blocks and
    // compares every output channel; empty when all match. The first block is
    // compared too when the case that the instance encoded last is known: it ramps
    // from that case's direction when the order changed.
    juce::String processAndCompare (HostedPlugin& plugin, const EncodingCase& expected,
                                    const EncodingCase* previous = nullptr);
}
