#include "OrbisalAudioProcessor.h"

#include "Ambisonics.h"
#include "HostIdentity.h"
#include "Identifiers.h"

namespace
{
    constexpr int aaxOrderLimit = 7;
    constexpr int standardOrderLimit = 7;
    constexpr int reaperOrderLimit = 10;
    constexpr int firstReaperVersionWithOrder10 = 7;

    constexpr int maxInputsEncoded = 2;
    constexpr int highestAmbisonicBusOrder = 7;
    constexpr int discreteBusChannels = 64;

    int channelCountForOrder (int order) noexcept { return (order + 1) * (order + 1); }

    bool isReaper7OrLater()
    {
        return HostIdentity::isReaper()
               && HostIdentity::majorVersion (HostIdentity::hostFileVersion()) >= firstReaperVersionWithOrder10;
    }

    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }

    bool isAmbisonicOfOrder1To7 (const juce::AudioChannelSet& set)
    {
        for (int order = 1; order <= highestAmbisonicBusOrder; ++order)
            if (set == juce::AudioChannelSet::ambisonic (order))
                return true;

        return false;
    }

    bool isVst3OrAudioUnit (juce::AudioProcessor::WrapperType format)
    {
        return format == juce::AudioProcessor::wrapperType_VST3 || format == juce::AudioProcessor::wrapperType_AudioUnit;
    }

    std::unique_ptr<juce::AudioParameterFloat> makeParameter (const char* id, const char* name, float start, float end,
                                                              float step, float defaultValue, const char* label)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                            juce::NormalisableRange<float> (start, end, step),
                                                            defaultValue, label);
    }
}

OrbisalAudioProcessor::OrbisalAudioProcessor()
    : juce::AudioProcessor (createBusesProperties()),
      AmbisonicsBase (getMaxAmbisonicOrder()),
      parameters (*this, nullptr, StateKeys::treeType, createParameterLayout())
{
    auto& state = parameters.state;
    state.setProperty (StateKeys::topDownView, false, nullptr);
    state.setProperty (StateKeys::isFirstLoad, true, nullptr);
    state.setProperty (StateKeys::overlayScreenPosX, 100, nullptr);
    state.setProperty (StateKeys::overlayScreenPosY, 100, nullptr);
    state.setProperty (StateKeys::overlayWidth, 500, nullptr);
    state.setProperty (StateKeys::overlayHeight, 250, nullptr);
    state.setProperty (StateKeys::overlayOpen, false, nullptr);
    state.setProperty (StateKeys::overlayBackgroundColour, juce::Colours::white.withAlpha (0.1f).toString(), nullptr);
    state.setProperty (StateKeys::overlayIsTopDown, false, nullptr);
    state.setProperty (StateKeys::hasCustomColour, false, nullptr);
    state.setProperty (StateKeys::customOverlayColour, false, nullptr);

    rawAzimuth = parameters.getRawParameterValue (ParameterIds::azimuth);
    rawElevation = parameters.getRawParameterValue (ParameterIds::elevation);
    rawWidth = parameters.getRawParameterValue (ParameterIds::width);
    rawOrder = parameters.getRawParameterValue (ParameterIds::order);

    // Room for the largest order, so that resizing to the current one never allocates.
    targetGains.resize ((size_t) channelCountForOrder (maxOrder), 0.0f);

    lastAzimuth = lastElevation = lastWidth = lastOrder = 0.0f;

    parameters.addParameterListener (ParameterIds::azimuth, this);
    parameters.addParameterListener (ParameterIds::elevation, this);
    parameters.addParameterListener (ParameterIds::width, this);

    hostIsReaper = HostIdentity::isReaper();
}

OrbisalAudioProcessor::~OrbisalAudioProcessor() = default;

//==============================================================================
int OrbisalAudioProcessor::getMaxAmbisonicOrder() const
{
    const auto format = HostIdentity::format (wrapperType);

    if (format == wrapperType_AAX)
        return aaxOrderLimit;

    if (! isVst3OrAudioUnit (format))
        return 0;

    return isReaper7OrLater() ? reaperOrderLimit : standardOrderLimit;
}

juce::AudioProcessor::BusesProperties OrbisalAudioProcessor::createBusesProperties()
{
    using Set = juce::AudioChannelSet;
    const auto format = HostIdentity::pluginLoadedAs();
    BusesProperties buses;

    if (isVst3OrAudioUnit (format))
    {
        buses = buses.withInput ("Stereo Input", Set::stereo(), true);

        if (isReaper7OrLater())
        {
            for (int order : { 7, 3, 3, 3, 2 })
                buses = buses.withOutput ("10th Order Output", Set::ambisonic (order), true);
        }
        else
        {
            for (int bus = 0; bus < 4; ++bus)
                buses = buses.withOutput ("7th Order Output", Set::ambisonic (3), true);
        }
    }
    else if (format == wrapperType_AAX)
    {
        buses = buses.withOutput ("7th Order Output", Set::ambisonic (7), true)
                    .withInput ("Stereo Input", Set::stereo(), true);
    }

    return buses;
}

bool OrbisalAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    using Set = juce::AudioChannelSet;
    const auto input = layout.getChannelSet (true, 0);
    const auto output = layout.getChannelSet (false, 0);

    if (HostIdentity::format (wrapperType) == wrapperType_AAX)
        return isMonoOrStereo (input) && isAmbisonicOfOrder1To7 (output);

    const bool cubase = HostIdentity::isCubaseOrNuendo();

    if (! (isMonoOrStereo (input) || (cubase && isAmbisonicOfOrder1To7 (input))))
        return false;

    if (! (isAmbisonicOfOrder1To7 (output) || output == Set::discreteChannels (discreteBusChannels)))
        return false;

    const int numOutputBuses = layout.outputBuses.size();

    if (hostIsReaper && numOutputBuses == 5)
    {
        const int reaperOrders[] = { 7, 3, 3, 3, 2 };

        for (int bus = 0; bus < numOutputBuses; ++bus)
            if (layout.getChannelSet (false, bus) != Set::ambisonic (reaperOrders[bus]))
                return false;

        return true;
    }

    if (numOutputBuses < 2 || cubase)
        return true;

    for (int bus = 1; bus < numOutputBuses; ++bus)
        if (layout.getChannelSet (false, bus) != output)
            return false;

    return true;
}

juce::AudioProcessorValueTreeState::ParameterLayout OrbisalAudioProcessor::createParameterLayout() const
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeParameter (ParameterIds::azimuth, "Azimuth", -180.0f, 180.0f, 0.5f, 0.0f, "deg"));
    layout.add (makeParameter (ParameterIds::elevation, "Elevation", -90.0f, 90.0f, 0.5f, 0.0f, "deg"));
    layout.add (makeParameter (ParameterIds::width, "Width", 0.0f, 180.0f, 0.5f, 0.0f, "deg"));
    layout.add (makeParameter (ParameterIds::order, "Order", 1.0f, (float) maxOrder, 1.0f, (float) maxOrder, ""));
    return layout;
}

//==============================================================================
const juce::String OrbisalAudioProcessor::getName() const { return JucePlugin_Name; }

double OrbisalAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrbisalAudioProcessor::acceptsMidi() const { return false; }
bool OrbisalAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* OrbisalAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool OrbisalAudioProcessor::hasEditor() const { return true; }

int OrbisalAudioProcessor::getNumPrograms() { return 1; }
int OrbisalAudioProcessor::getCurrentProgram() { return 0; }
void OrbisalAudioProcessor::setCurrentProgram (int) {}
const juce::String OrbisalAudioProcessor::getProgramName (int) { return {}; }
void OrbisalAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void OrbisalAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void OrbisalAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

void OrbisalAudioProcessor::parameterChanged (const juce::String&, float) {}

//==============================================================================
void OrbisalAudioProcessor::prepareToPlay (double, int samplesPerBlock)
{
    const float azimuth = rawAzimuth->load();
    const float elevation = rawElevation->load();
    const float width = rawWidth->load();
    const int order = (int) rawOrder->load();

    const auto fullSize = (size_t) channelCountForOrder (maxOrder);
    rightGains.resize (fullSize);
    leftGains.resize (fullSize);
    targetGains.resize (fullSize);

    computeSHGains (azimuth + width * 0.5f, elevation, order, leftGains);
    computeSHGains (azimuth - width * 0.5f, elevation, order, rightGains);

    scratchBuffer.setSize (maxInputsEncoded, samplesPerBlock);
    scratchBufferDouble.setSize (maxInputsEncoded, samplesPerBlock);
}

void OrbisalAudioProcessor::releaseResources() {}

void OrbisalAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, scratchBuffer);
}

void OrbisalAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    process (buffer, scratchBufferDouble);
}

bool OrbisalAudioProcessor::hasDirectionChanged (float azimuth, float elevation, float width) const noexcept
{
    return azimuth != lastAzimuth || elevation != lastElevation || width != lastWidth;
}

template <typename SampleType>
void OrbisalAudioProcessor::process (juce::AudioBuffer<SampleType>& buffer,
                                     juce::AudioBuffer<SampleType>& scratch) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int sliceLength = scratch.getNumSamples();

    // A host that breaks its promised block size gets the block in slices the
    // scratch buffers can hold; with no scratch at all it gets silence.
    if (sliceLength == 0 && numSamples > 0)
    {
        buffer.clear();
        return;
    }

    int start = 0;

    do
    {
        const int length = juce::jmin (sliceLength, numSamples - start);
        processSlice (buffer, scratch, start, length);
        start += length;
    } while (start < numSamples);
}

template <typename SampleType>
void OrbisalAudioProcessor::processSlice (juce::AudioBuffer<SampleType>& buffer,
                                          juce::AudioBuffer<SampleType>& scratch, int startSample,
                                          int numSamples) noexcept
{
    const float azimuth = rawAzimuth->load();
    const float elevation = rawElevation->load();
    const float width = rawWidth->load();
    const int order = juce::jlimit (0, maxOrder, (int) rawOrder->load());

    if ((float) order != lastOrder)
    {
        const auto size = (size_t) channelCountForOrder (order);
        leftGains.resize (size);
        rightGains.resize (size);
        targetGains.resize (size);
        computeSHGains (lastAzimuth + lastWidth * 0.5f, lastElevation, order, leftGains);
        computeSHGains (lastAzimuth - lastWidth * 0.5f, lastElevation, order, rightGains);
    }

    const int numWritten = juce::jmin (channelCountForOrder (order), getTotalNumOutputChannels(),
                                      buffer.getNumChannels());
    const bool directionChanged = hasDirectionChanged (azimuth, elevation, width);

    const int inputsUsed = juce::jmin (maxInputsEncoded, getTotalNumInputChannels(), buffer.getNumChannels());
    scratch.clear();

    for (int channel = 0; channel < inputsUsed; ++channel)
        scratch.copyFrom (channel, 0, buffer, channel, startSample, numSamples);

    if (inputsUsed == 1)
        scratch.copyFrom (1, 0, buffer, 0, startSample, numSamples);

    buffer.clear (startSample, numSamples);

    const struct
    {
        float azimuth;
        std::vector<float>& current;
        int source;
    } sides[] = { { azimuth + width * 0.5f, leftGains, 0 }, { azimuth - width * 0.5f, rightGains, 1 } };

    for (const auto& side : sides)
    {
        const auto* source = scratch.getReadPointer (side.source);

        if (directionChanged)
        {
            computeSHGains (side.azimuth, elevation, order, targetGains);

            for (int channel = 0; channel < numWritten; ++channel)
                buffer.addFromWithRamp (channel, startSample, source, numSamples,
                                        (SampleType) side.current[(size_t) channel],
                                        (SampleType) targetGains[(size_t) channel]);

            side.current = targetGains;
        }
        else
        {
            for (int channel = 0; channel < numWritten; ++channel)
                buffer.addFrom (channel, startSample, source, numSamples,
                                (SampleType) side.current[(size_t) channel]);
        }
    }

    // Channels from numWritten on hold only the zeros of the clear above.
    for (int channel = 0; channel < numWritten; ++channel)
        buffer.applyGain (channel, startSample, numSamples, (SampleType) 0.5);

    lastAzimuth = azimuth;
    lastElevation = elevation;
    lastWidth = width;
    lastOrder = (float) order;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrbisalAudioProcessor();
}
