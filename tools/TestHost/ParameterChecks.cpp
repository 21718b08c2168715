/*
 * Compares the parameters as a host sees them with the Expected table: first all names in order,
 * then each parameter by its index, and the bypass last. A mismatch is reported and the checks go
 * on; only a missing parameter ends its own checks. The current values are expected to be the
 * defaults, so this has to run before anything changes a parameter.
 */
#include "Checks.h"

namespace
{
    // The framework's VST3 client numbers a parameter by the hash of its ID, top bit clear.
    juce::String vst3IdFor (const char* parameterId)
    {
        // hashCode is signed, so the cast comes first and the masked result prints as a decimal
        // number without a sign. A hash of -1 would give 2147483647.
        return juce::String ((juce::uint32) juce::String (parameterId).hashCode() & 0x7fffffffu);
    }

    // The distinct values a host reaches, in order, from a sweep finer than one step.
    juce::StringArray sweepValueTexts (juce::AudioProcessorParameter& parameter, int numPoints)
    {
        juce::StringArray texts;

        for (int i = 0; i < numPoints; ++i)
        {
            // Dividing by numPoints - 1 makes the last point exactly 1, so both ends of the range
            // are read. Five points give 0, 0.25, 0.5, 0.75 and 1; fewer than two would divide by
            // zero.
            const auto text =
                parameter.getText ((float) i / (float) (numPoints - 1), HostedPlugin::maxTextLength);

            // Only neighbours are compared, so a text that comes back later in the sweep is added
            // again and shows up as a surplus value.
            if (texts.isEmpty() || texts[texts.size() - 1] != text)
                texts.add (text);
        }

        return texts;
    }

    // Empty when the texts are exactly start, start + step, ..., end.
    juce::String findStepProblem (const juce::StringArray& texts, const Expected::ParameterSpec& spec)
    {
        // One more than the number of steps, since both ends count: 1 to 7 in steps of 1 makes 7
        // values. Rounding absorbs the error of the float division.
        const int expectedCount = juce::roundToInt ((spec.end - spec.start) / spec.step) + 1;

        // Checked first, because with a skipped value all later texts would be held against the
        // wrong step.
        if (texts.size() != expectedCount)
            return juce::String (texts.size()) + " values from " + texts[0] + " to " + texts[texts.size() - 1]
                   + ", expected " + juce::String (expectedCount);

        for (int k = 0; k < texts.size(); ++k)
        {
            // Worked out from k instead of by repeated adding, so rounding errors do not build up
            // along the range. getDoubleValue reads the number at the start of the text and
            // ignores a unit after it.
            const double expected = spec.start + k * (double) spec.step;

            if (std::abs (texts[k].getDoubleValue() - expected) > HostedPlugin::valueTolerance)
                return "value " + juce::String (k) + " is " + texts[k] + ", expected "
                       + juce::String (expected);
        }

        return {};
    }

    void checkPluginParameter (CheckReport& report, HostedPlugin& plugin, int index)
    {
        const auto& spec = Expected::getParameterSpec (index);
        const auto prefix = "parameter " + juce::String (index) + " " + spec.name;
        auto* parameter = plugin.findParameter (index, spec.name);

        if (parameter == nullptr)
        {
            report.fail (prefix, "not there");
            return;
        }

        report.pass (prefix);
        report.expectEqual (prefix + " VST3 ID", parameter->getParameterID(), vst3IdFor (spec.id));
        report.expectEqual (prefix + " label", parameter->getLabel(), spec.label);
        report.expectEqual (prefix + " automatable", parameter->isAutomatable() ? "yes" : "no", "yes");

        // A float parameter reaches the host without a step count, so the host
        // sees it as continuous; the steps show only in the values' texts.
        report.expectEqual (prefix + " steps seen by the host",
                            juce::String (parameter->getNumSteps())
                                + (parameter->isDiscrete() ? " discrete" : ""),
                            juce::String (juce::AudioProcessor::getDefaultNumParameterSteps()));

        // The host holds values from 0 to 1, so the plain default is scaled linearly: a default of
        // 0 in a range from -180 to 180 becomes 0.5.
        const float expectedDefault = (spec.defaultValue - spec.start) / (spec.end - spec.start);
        report.expectNoProblem (prefix + " default",
                                std::abs (parameter->getDefaultValue() - expectedDefault) < 1.0e-6f
                                    ? juce::String()
                                    : juce::String (parameter->getDefaultValue(), 6) + ", expected "
                                          + juce::String (expectedDefault, 6));

        report.expectEqual (prefix + " text at 0", parameter->getText (0.0f, HostedPlugin::maxTextLength),
                            spec.startText);
        report.expectEqual (prefix + " text at 1", parameter->getText (1.0f, HostedPlugin::maxTextLength),
                            spec.endText);
        report.expectEqual (prefix + " text at the default",
                            parameter->getText (parameter->getDefaultValue(), HostedPlugin::maxTextLength),
                            spec.defaultText);
        // The default's text above comes from converting a number, this one from the parameter's
        // current value. They agree only while nothing has moved it.
        report.expectEqual (prefix + " value now", plugin.getValueText (index), spec.defaultText);

        const int numValues = juce::roundToInt ((spec.end - spec.start) / spec.step) + 1;
        // About eight points fall on each value, so none is skipped. For 7 values the sweep has 57
        // points, 1/56 of the range apart, while one step is 1/6 of the range.
        report.expectNoProblem (prefix + " values " + spec.startText + " to " + spec.endText + " in steps of "
                                    + juce::String (spec.step),
                                findStepProblem (sweepValueTexts (*parameter, 8 * numValues + 1), spec));
    }

    void checkBypassParameter (CheckReport& report, HostedPlugin& plugin)
    {
        const auto prefix = "parameter " + juce::String (Expected::bypassIndex) + " " + Expected::bypassName;
        auto* parameter = plugin.findParameter (Expected::bypassIndex, Expected::bypassName);

        if (parameter == nullptr)
        {
            report.fail (prefix, "not there");
            return;
        }

        report.pass (prefix);
        // Compares pointers: the host must have picked this very parameter as its bypass, not just
        // one of the same name.
        report.expectEqual (prefix + " is the host's bypass",
                            plugin.getInstance().getBypassParameter() == parameter ? "yes" : "no", "yes");
        report.expectEqual (prefix + " VST3 ID", parameter->getParameterID(),
                            juce::String (Expected::bypassVst3Id));
        // Unlike the float parameters, this one must reach the host as a switch with two states.
        report.expectEqual (prefix + " steps seen by the host",
                            juce::String (parameter->getNumSteps())
                                + (parameter->isDiscrete() ? " discrete" : ""),
                            "2 discrete");
        report.expectEqual (prefix + " default", juce::String (parameter->getDefaultValue()), "0");
        report.expectEqual (prefix + " texts",
                            parameter->getText (0.0f, HostedPlugin::maxTextLength) + "/"
                                + parameter->getText (1.0f, HostedPlugin::maxTextLength),
                            "Off/On");
    }
}

void Checks::parameters (CheckReport& report, HostedPlugin& plugin)
{
    const auto& parameters = plugin.getInstance().getParameters();

    // Joined into one text each, so a missing, surplus, renamed or moved parameter fails a single
    // check that shows both lists.
    juce::StringArray names, expectedNames;

    for (auto* parameter : parameters)
        names.add (parameter->getName (HostedPlugin::maxTextLength));

    // The table's parameters take the indices below bypassIndex, so the bypass must come right
    // after them.
    for (int index = 0; index < Expected::bypassIndex; ++index)
        expectedNames.add (Expected::getParameterSpec (index).name);

    expectedNames.add (Expected::bypassName);

    report.expectEqual ("parameters", names.joinIntoString (", "), expectedNames.joinIntoString (", "));

    for (int index = 0; index < Expected::bypassIndex; ++index)
        checkPluginParameter (report, plugin, index);

    checkBypassParameter (report, plugin);
}
