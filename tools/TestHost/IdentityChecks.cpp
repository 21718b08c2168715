/*
 * Compares what the scan of the bundle and the live instance say about the plug-in with the
 * expected values, one report entry per property.
 */
#include "Checks.h"

void Checks::identity (CheckReport& report, HostedPlugin& plugin)
{
    const auto& description = plugin.getDescription();

    // HostedPlugin keeps the first description, so with more than one class the checks below would
    // cover just that one.
    report.expectEqual ("plug-in classes in the bundle", juce::String (plugin.getNumDescriptions()), "1");
    report.expectEqual ("name", description.name, Expected::name);
    report.expectEqual ("manufacturer", description.manufacturerName, Expected::manufacturer);
    report.expectEqual ("version", description.version, Expected::version);
    report.expectEqual ("category", description.category, Expected::category);
    report.expectEqual ("format", description.pluginFormatName, "VST3");
    report.expectEqual ("kind", description.isInstrument ? "instrument" : "effect", "effect");
    report.expectEqual ("scanned channels",
                        juce::String (description.numInputChannels) + " in, "
                            + juce::String (description.numOutputChannels) + " out",
                        juce::String (Expected::numInputChannels) + " in, "
                            + juce::String (Expected::numOutputChannels) + " out");
    // The entries above read the scanned description; this one asks the running instance.
    report.expectEqual ("instance name", plugin.getInstance().getName(), Expected::name);
}
