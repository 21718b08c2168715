/*
 * Takes the plug-in's state through a round trip: set one group of values, save, look into the
 * saved data, set other values, restore, then compare both the values and the encoded audio. The
 * two groups differ in every value, because a restore that did nothing would otherwise pass. If
 * either group cannot be set, the check fails and stops there, as the later comparisons would mean
 * nothing.
 */
#include "Checks.h"

#include "Identifiers.h"

namespace
{
    // The host's state wraps the component's own blob, base64, in "IComponent".
    juce::MemoryBlock extractComponentState (const juce::MemoryBlock& hostState)
    {
        // Stays empty when the host's data is not XML or has no such child. The checks of the
        // header and of the parameters then fail on the empty block, so no separate error is
        // needed.
        juce::MemoryBlock componentState;

        if (auto xml =
                juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                componentState.fromBase64Encoding (component->getAllSubText());

        return componentState;
    }

    juce::String findStoredValueProblem (const juce::MemoryBlock& componentState,
                                         const Checks::EncodingCase& stored)
    {
        // The component's blob is binary XML again, inside the host's own. Its parameters hold
        // plain values, not positions from 0 to 1, and are found by ID, so their order does not
        // matter. The first problem found is the one returned.
        auto xml =
            juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());

        if (xml == nullptr)
            return "not binary XML";

        if (! xml->hasTagName (StateKeys::treeType))
            return "root is " + xml->getTagName() + ", expected " + StateKeys::treeType;

        const std::pair<const char*, double> values[] = { { ParameterIds::azimuth, stored.azimuth },
                                                          { ParameterIds::elevation, stored.elevation },
                                                          { ParameterIds::width, stored.width },
                                                          { ParameterIds::order, stored.order } };

        for (const auto& [id, value] : values)
        {
            auto* element = xml->getChildByAttribute ("id", id);

            if (element == nullptr)
                return juce::String ("no PARAM ") + id;

            // A missing value attribute reads as 0, which is none of the four values that the
            // state check stores.
            if (std::abs (element->getDoubleAttribute ("value") - value) > HostedPlugin::valueTolerance)
                return juce::String (id) + " is " + element->getStringAttribute ("value") + ", expected "
                       + juce::String (value);
        }

        return {};
    }

    juce::String findRestoredValueProblem (HostedPlugin& plugin, const Checks::EncodingCase& stored)
    {
        const std::pair<int, double> values[] = { { Expected::azimuthIndex, stored.azimuth },
                                                  { Expected::elevationIndex, stored.elevation },
                                                  { Expected::widthIndex, stored.width },
                                                  { Expected::orderIndex, stored.order } };

        for (const auto& [index, value] : values)
        {
            // The value is read back from the parameter's text, which is in plain units and so can
            // be compared with the stored number directly.
            const auto text = plugin.getValueText (index);

            if (std::abs (text.getDoubleValue() - value) > HostedPlugin::valueTolerance)
                return juce::String (Expected::getParameterSpec (index).name) + " is " + text + ", expected "
                       + juce::String (value);
        }

        return {};
    }
}

void Checks::state (CheckReport& report, HostedPlugin& plugin)
{
    auto& instance = plugin.getInstance();
    const EncodingCase stored { 30.0f, -45.0f, 90.0f, 3 }, changed { -120.0f, 10.0f, 0.0f, 6 };

    if (const auto problem = setParameters (plugin, stored); problem.isNotEmpty())
    {
        report.fail ("state", problem);
        return;
    }

    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto componentState = extractComponentState (hostState);

    // The size is tested first, because fromUTF8 is told to read four bytes.
    const auto header = componentState.getSize() >= 4
                            ? juce::String::fromUTF8 ((const char*) componentState.getData(), 4)
                            : juce::String();
    // JUCE starts its binary XML with these four characters, and getXmlFromBinary returns null
    // without them.
    report.expectEqual ("state header", header, "VC2!");
    report.expectNoProblem ("state holds the parameters", findStoredValueProblem (componentState, stored));

    if (const auto problem = setParameters (plugin, changed); problem.isNotEmpty())
    {
        report.fail ("state", problem);
        return;
    }

    // Hands back the host's whole state, not the extracted blob, which served for inspection only.
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
    report.expectNoProblem ("state restores the parameters", findRestoredValueProblem (plugin, stored));
    // The values the host shows could be right while the processor still encodes with the changed
    // ones; only the audio tells.
    report.expectNoProblem ("state restores the encoding", processAndCompare (plugin, stored));
}
