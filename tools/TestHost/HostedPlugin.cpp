/*
 * Scans a VST3 bundle, creates an instance of the first class found, and reads and writes its
 * parameters by index, name and display text. load fills description, numDescriptions and instance
 * in that order and hands out the object only once the instance exists, so the other methods use
 * it without a test. A plain value goes to the plug-in as text and is read back as text before it
 * is set.
 */
#include "HostedPlugin.h"

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                  juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no such bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    std::unique_ptr<HostedPlugin> plugin (new HostedPlugin());
    juce::OwnedArray<juce::PluginDescription> types;
    plugin->format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    plugin->description = *types.getFirst();
    plugin->numDescriptions = types.size();

    // VST3 instances may be created synchronously on the message thread, which this is.
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    plugin->instance =
        plugin->format.createInstanceFromDescription (plugin->description, sampleRate, blockSize, error);

    if (plugin->instance == nullptr)
    {
        // error already holds the framework's reason here and is read before it is overwritten, so
        // the caller gets the plug-in's name and that reason together.
        error = "cannot instantiate " + plugin->description.name + ": " + error;
        return nullptr;
    }

    return plugin;
}

HostedPlugin::~HostedPlugin()
{
    // Null when load gave up after making the object: its unique_ptr then destroys it without an
    // instance.
    if (instance != nullptr)
        instance->releaseResources();
}

juce::HostedAudioProcessorParameter* HostedPlugin::findParameter (int index, const juce::String& name) const
{
    if (! juce::isPositiveAndBelow (index, instance->getParameters().size()))
        return nullptr;

    auto* parameter = instance->getHostedParameter (index);
    return parameter != nullptr && parameter->getName (maxTextLength) == name ? parameter : nullptr;
}

bool HostedPlugin::setPlainValue (int index, const juce::String& name, double value, juce::String& error)
{
    auto* parameter = findParameter (index, name);

    if (parameter == nullptr)
    {
        error = "the plug-in has no parameter " + name + " at index " + juce::String (index);
        return false;
    }

    const auto normalised = parameter->getValueForText (juce::String (value));
    // With a range that ends at 180, a value of 200 reads back as 180; the difference of 20 is
    // over valueTolerance, so nothing is set.
    const auto shown = parameter->getText (normalised, maxTextLength);

    // The plug-in snaps to its steps and limits to its range; a value it would
    // change is refused rather than used silently.
    if (std::abs (shown.getDoubleValue() - value) > valueTolerance)
    {
        error = name + " cannot be " + juce::String (value) + " (the plug-in would use " + shown + ")";
        return false;
    }

    parameter->setValue (normalised);
    return true;
}

juce::String HostedPlugin::getValueText (int index) const
{
    // There is no range check as in findParameter: the index has to be one the plug-in has.
    auto* parameter = instance->getParameters()[index];
    return parameter->getText (parameter->getValue(), maxTextLength);
}
