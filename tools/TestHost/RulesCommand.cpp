/*
 * Loads the plug-in, without processing audio, and prints its order range and buses to standard
 * output, while errors go to standard error. Wrong arguments return usageOrInputError; a plug-in
 * that does not load or lacks the order parameter returns checkFailed.
 */
#include "CommandArguments.h"
#include "Commands.h"
#include "Expectations.h"
#include "HostedPlugin.h"
#include "TestSignal.h"

#include <iostream>

// What the host rules decide, as this host sees it: the order parameter's range
// and the declared buses, one line each, for a test to hold against the rules.
int runRulesCommand (const juce::StringArray& args)
{
    CommandArguments arguments (args, {});

    if (arguments.getError().isNotEmpty() || arguments.getPositionals().size() != 1)
    {
        std::cerr << "usage: quelvora-host rules <bundle.vst3>\n" << arguments.getError() << '\n';
        return ExitCode::usageOrInputError;
    }

    juce::String error;
    auto plugin = HostedPlugin::load (arguments.getFile (0), TestSignal::sampleRate, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << "error: " << error << '\n';
        return ExitCode::checkFailed;
    }

    const auto& spec = Expected::getParameterSpec (Expected::orderIndex);
    auto* order = plugin->findParameter (Expected::orderIndex, spec.name);

    if (order == nullptr)
    {
        std::cerr << "error: no parameter " << spec.name << '\n';
        return ExitCode::checkFailed;
    }

    // The arguments are positions from 0 to 1, not orders, so 0 and 1 give the ends of the range,
    // in a form such as "order 1 to 7 default 3".
    std::cout << "order " << order->getText (0.0f, 16) << " to " << order->getText (1.0f, 16) << " default "
              << order->getText (order->getDefaultValue(), 16) << '\n';

    auto& instance = plugin->getInstance();

    for (const bool isInput : { true, false })
    {
        // A single stereo input bus named In would print "inputs 1: In 2", the last number being
        // its channel count. Further buses follow after a bar.
        std::cout << (isInput ? "inputs " : "outputs ") << instance.getBusCount (isInput) << ':';

        for (int index = 0; index < instance.getBusCount (isInput); ++index)
        {
            auto* bus = instance.getBus (isInput, index);
            const auto layout = bus->getCurrentLayout();
            std::cout << (index == 0 ? " " : " | ") << bus->getName() << ' ' << layout.size();

            // The order is -1 for a set that is not recognised as ambisonic, and such a bus prints
            // its channel count only.
            if (layout.getAmbisonicOrder() >= 0)
                std::cout << " ambisonic(" << layout.getAmbisonicOrder() << ')';
        }

        std::cout << '\n';
    }

    std::cout << "channels " << instance.getTotalNumOutputChannels() << std::endl;
    return ExitCode::success;
}
