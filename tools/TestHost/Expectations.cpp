/*
 * Holds the host names and the parameter table that the checks measure a plug-in against.
 */
#include "Expectations.h"

#include "Identifiers.h"

namespace Expected
{
    std::optional<Host> parseHost (const juce::String& text)
    {
        // Compares with getHostName, so each name is spelled in one place. A new host has to join
        // this list too or its name will not parse. Case counts: "Reaper" gives no host.
        for (auto host : { Host::other, Host::reaper, Host::cubase })
            if (text == getHostName (host))
                return host;

        return std::nullopt;
    }

    juce::String getHostName (Host host)
    {
        switch (host)
        {
        case Host::reaper:
            return "reaper";
        case Host::cubase:
            return "cubase";
        case Host::other:
            break;
        }

        return "other";
    }

    const ParameterSpec& getParameterSpec (int index)
    {
        // Static, so the returned reference outlives the call. The rows must follow
        // ParameterIndex, which indexes them directly; bypassIndex has no row and must not be
        // passed.
        static const ParameterSpec specs[] = {
            { ParameterIds::azimuth, "Azimuth", "deg", -180.0f, 180.0f, 0.5f, 0.0f, "-180.0", "180.0",
              "0.0" },
            { ParameterIds::elevation, "Elevation", "deg", -90.0f, 90.0f, 0.5f, 0.0f, "-90.0", "90.0",
              "0.0" },
            { ParameterIds::width, "Width", "deg", 0.0f, 180.0f, 0.5f, 0.0f, "0.0", "180.0", "0.0" },
            { ParameterIds::order, "Order", "", 1.0f, (float) maxOrder, 1.0f, (float) maxOrder, "1", "7",
              "7" },
        };

        jassert (juce::isPositiveAndBelow (index, (int) std::size (specs)));
        return specs[index];
    }
}
