/*
 * Checks a hosted plug-in's buses in two passes that write their results to a CheckReport. The
 * first compares the buses of the loaded plug-in with the Expected values. The second offers it a
 * table of arrangements and compares each answer with the one expected for the given host. An
 * accepted arrangement is also applied, read back and replaced by the default, so that the next
 * case starts from the default layout. The second pass ends by encoding audio, which shows whether
 * the plug-in still works after all the layout changes.
 */
#include "Checks.h"

#include <array>

namespace
{
    using Set = juce::AudioChannelSet;
    using Layout = juce::AudioProcessor::BusesLayout;

    // The checks compare these texts instead of the sets, so what is left out here cannot fail a
    // check. The channel count is added for sets that are not ambisonic: stereo gives "Stereo of
    // 2".
    juce::String describe (const Set& set)
    {
        // getAmbisonicOrder knows orders up to 5 only.
        for (int order = 0; order <= Expected::maxOrder; ++order)
            if (set == Set::ambisonic (order))
                return "ambisonic(" + juce::String (order) + ")";

        return set.getDescription() + " of " + juce::String (set.size());
    }

    juce::String describe (const Layout& layout)
    {
        juce::StringArray outputs;

        for (const auto& set : layout.outputBuses)
            outputs.add (describe (set));

        juce::StringArray inputs;

        for (const auto& set : layout.inputBuses)
            inputs.add (describe (set));

        return "in [" + inputs.joinIntoString (", ") + "], out [" + outputs.joinIntoString (", ") + "]";
    }

    Layout makeLayout (const Set& input, const std::array<Set, Expected::numOutputBuses>& outputs)
    {
        // The position in the array becomes the output bus index, and the array's size gives every
        // case the expected number of output buses.
        Layout layout;
        layout.inputBuses.add (input);

        for (const auto& set : outputs)
            layout.outputBuses.add (set);

        return layout;
    }

    Layout makeLayout (const Set& input, const Set& allOutputs)
    {
        // Four entries fill the array only while numOutputBuses is 4. A smaller count does not
        // compile, and a larger one would leave the remaining buses as empty sets, which means
        // disabled.
        return makeLayout (input, { allOutputs, allOutputs, allOutputs, allOutputs });
    }

    Layout getDefaultLayout()
    {
        // Serves both as a case of its own and as the state that each applied case returns to.
        return makeLayout (Set::stereo(), Set::ambisonic (Expected::outputBusAmbisonicOrder));
    }

    void checkBus (CheckReport& report, juce::AudioProcessor::Bus* bus, const juce::String& prefix,
                   const juce::String& expectedName, const Set& expectedLayout)
    {
        // The host returns null for an index past its last bus. That gives one failure for the bus
        // instead of three, and nothing below dereferences the pointer.
        if (bus == nullptr)
        {
            report.fail (prefix, "not there");
            return;
        }

        report.expectEqual (prefix + " name", bus->getName(), expectedName);
        report.expectEqual (prefix + " layout", describe (bus->getCurrentLayout()),
                            describe (expectedLayout));
        report.expectEqual (prefix + " enabled", bus->isEnabled() ? "yes" : "no", "yes");
    }

    // One arrangement with two expected answers. The host passed to the layout checks picks one of
    // them, and acceptedElsewhere covers every host but the one the other field names.
    struct LayoutCase
    {
        const char* name;
        Layout layout;
        bool acceptedElsewhere, acceptedInCubase;
    };

    // Empty when the host may apply the layout and then reports it, and the
    // default layout applies again afterwards.
    juce::String findApplyProblem (juce::AudioPluginInstance& instance, const Layout& layout)
    {
        // Unlike the question whether a layout is supported, this call changes the instance. The
        // early return does not apply the default again; the comparison after the loop shows
        // whether anything stayed changed.
        if (! instance.setBusesLayout (layout))
            return "accepted but not applied";

        juce::String problem;

        if (instance.getBusesLayout() != layout)
            problem = "applied as " + describe (instance.getBusesLayout());

        // Done even when the layout came back different, so that one bad case does not spoil the
        // next. Both problems can end up in the text, joined by "; ".
        if (! instance.setBusesLayout (getDefaultLayout()))
            problem << (problem.isEmpty() ? "" : "; ") << "the default layout does not apply again";

        return problem;
    }

}

void Checks::defaultBuses (CheckReport& report, HostedPlugin& plugin)
{
    // Reads the current layouts, so it has to run while the instance still has the buses it was
    // loaded with.
    auto& instance = plugin.getInstance();

    report.expectEqual ("input buses", juce::String (instance.getBusCount (true)), "1");
    checkBus (report, instance.getBus (true, 0), "input bus 0", Expected::inputBusName, Set::stereo());

    report.expectEqual ("output buses", juce::String (instance.getBusCount (false)),
                        juce::String (Expected::numOutputBuses));

    // Runs over the expected count, so each missing bus gets its own failure, while a surplus bus
    // shows only in the count above.
    for (int bus = 0; bus < Expected::numOutputBuses; ++bus)
        checkBus (report, instance.getBus (false, bus), "output bus " + juce::String (bus),
                  Expected::outputBusName, Set::ambisonic (Expected::outputBusAmbisonicOrder));

    // Totals over all buses. An ambisonic bus of order n has (n + 1) squared channels, so four
    // buses of order 3 would add up to 64 outputs.
    report.expectEqual ("channels",
                        juce::String (instance.getTotalNumInputChannels()) + " in, "
                            + juce::String (instance.getTotalNumOutputChannels()) + " out",
                        juce::String (Expected::numInputChannels) + " in, "
                            + juce::String (Expected::numOutputChannels) + " out");
}

void Checks::layouts (CheckReport& report, HostedPlugin& plugin, Expected::Host host)
{
    auto& instance = plugin.getInstance();
    // VST3 lets a host change bus arrangements only while the component is inactive, so this must
    // come before the first case.
    instance.releaseResources();

    const auto ambisonic = [] (int order) { return Set::ambisonic (order); };
    const auto third = ambisonic (3);

    // The two mixed-order cases put the differing bus at index 1 and at index 0, so both a later
    // bus and the first one are tried.
    const LayoutCase cases[] = {
        { "default", getDefaultLayout(), true, true },
        { "mono input", makeLayout (Set::mono(), third), true, true },
        { "ambisonic(1) input", makeLayout (ambisonic (1), third), false, true },
        { "LCR input", makeLayout (Set::createLCR(), third), false, false },
        { "outputs ambisonic(1) x4", makeLayout (Set::stereo(), ambisonic (1)), true, true },
        { "outputs ambisonic(2) x4", makeLayout (Set::stereo(), ambisonic (2)), true, true },
        { "outputs ambisonic(3, 2, 3, 3)", makeLayout (Set::stereo(), { third, ambisonic (2), third, third }),
          false, true },
        { "outputs ambisonic(1, 3, 3, 3)", makeLayout (Set::stereo(), { ambisonic (1), third, third, third }),
          false, true },
        { "outputs stereo x4", makeLayout (Set::stereo(), Set::stereo()), false, false },

        // A VST3 speaker arrangement has Ambisonic channels up to ACN 15 only, and
        // the framework turns wider buses into other speakers on the way to the
        // plug-in and back, so no host can apply them, whatever the plug-in accepts.
        { "outputs ambisonic(7) x4", makeLayout (Set::stereo(), ambisonic (7)), false, false },
        { "outputs discrete(64) x4",
          makeLayout (Set::stereo(), Set::discreteChannels (Expected::numOutputChannels)), false, false },
    };

    for (const auto& layoutCase : cases)
    {
        const bool expected =
            host == Expected::Host::cubase ? layoutCase.acceptedInCubase : layoutCase.acceptedElsewhere;
        const bool supported = instance.checkBusesLayoutSupported (layoutCase.layout);
        const auto name = juce::String ("layout ") + layoutCase.name + (expected ? " accepted" : " refused");

        // The name holds the expected answer and the failure text the real one: an accepted "LCR
        // input" fails "layout LCR input refused" with "accepted". An expected refusal passes with
        // an empty problem, and only an expected acceptance goes on to be applied.
        if (supported != expected)
            report.fail (name, supported ? "accepted" : "refused");
        else
            report.expectNoProblem (name, supported ? findApplyProblem (instance, layoutCase.layout)
                                                    : juce::String());
    }

    report.expectEqual ("layout after the layout checks", describe (instance.getBusesLayout()),
                        describe (getDefaultLayout()));

    // A refused layout must leave the plug-in's own arrangement at the default too,
    // else the encoder would see other channel counts.
    const EncodingCase encodingCase { -60.0f, 20.0f, 40.0f, 7 };
    auto problem = setParameters (plugin, encodingCase);

    // Audio is compared only once the parameters are set, else the comparison would report a wrong
    // encoding for what is really a parameter problem.
    if (problem.isEmpty())
        problem = processAndCompare (plugin, encodingCase);

    report.expectNoProblem ("encoding after the layout checks", problem);
}
