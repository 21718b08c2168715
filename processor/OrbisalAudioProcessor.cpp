#include "OrbisalAudioProcessor.h"

#include "Ambisonics.h"
#include "HostIdentity.h"
#include "Identifiers.h"
#include "OrbisalAudioProcessorEditor.h"

#include <cmath>
#include <limits>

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

    // The records and the link belong to the message thread. On Linux the framework's
    // VST3 client runs its own message thread until the host attaches a run loop, so
    // the host's calls can arrive on another thread: they hold the message thread.
    std::unique_ptr<juce::MessageManagerLock> lockMessageThreadIfElsewhere()
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

        if (messageManager == nullptr || messageManager->isThisTheMessageThread())
            return nullptr;

        return std::make_unique<juce::MessageManagerLock>();
    }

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

    constexpr int defaultOverlayX = 100;
    constexpr int defaultOverlayY = 100;
    constexpr int defaultOverlayWidth = 500;
    constexpr int defaultOverlayHeight = 250;
    constexpr float defaultOverlayAlpha = 0.1f;

    juce::String defaultOverlayBackground()
    {
        return juce::Colours::white.withAlpha (defaultOverlayAlpha).toString();
    }

    // Saved states arrive as text: numbers are read without the framework's
    // integer conversion, which overflows on long digit strings.
    int readInt (const juce::var& value)
    {
        if (value.isString())
        {
            auto text = value.toString().getCharPointer().findEndOfWhitespace();
            const bool negative = *text == '-';

            if (*text == '-' || *text == '+')
                ++text;

            juce::int64 magnitude = 0;

            while (text.isDigit() && magnitude <= (juce::int64) std::numeric_limits<int>::max() + 1)
                magnitude = magnitude * 10 + (text.getAndAdvance() - '0');

            return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                       (juce::int64) std::numeric_limits<int>::max(),
                                       negative ? -magnitude : magnitude);
        }

        if (value.isDouble())
        {
            const auto number = (double) value;
            return std::isfinite (number) ? (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                                                (double) std::numeric_limits<int>::max(), number)
                                          : 0;
        }

        return (int) value;
    }

    bool readFlag (const juce::var& value)
    {
        return readInt (value) != 0;
    }

    // Narrowed to float and truncated toward zero, within the range of int.
    int readSize (const juce::var& value)
    {
        const auto number = (double) value;

        if (! std::isfinite (number))
            return 0;

        const auto narrowed = (double) (float) juce::jlimit ((double) -std::numeric_limits<float>::max(),
                                                             (double) std::numeric_limits<float>::max(), number);
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                   (double) std::numeric_limits<int>::max(), narrowed);
    }

    // The framework's own reading of a binary XML blob, with the text checked
    // first: its UTF-8 decoder can read past the end of a truncated sequence.
    bool hasRepeatedAttribute (const juce::XmlElement& element)
    {
        for (int i = 0; i < element.getNumAttributes(); ++i)
            for (int j = i + 1; j < element.getNumAttributes(); ++j)
                if (element.getAttributeName (i) == element.getAttributeName (j))
                    return true;

        for (auto* child : element.getChildIterator())
            if (hasRepeatedAttribute (*child))
                return true;

        return false;
    }

    std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
    {
        constexpr int headerSize = 8;
        constexpr juce::uint32 binaryXmlMagic = 0x21324356;

        if (data == nullptr || sizeInBytes <= headerSize
            || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
            return {};

        const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (declaredLength <= 0)
            return {};

        const auto* text = static_cast<const char*> (data) + headerSize;
        const auto length = juce::jmin (sizeInBytes - headerSize, declaredLength);

        if (! juce::CharPointer_UTF8::isValidString (text, length))
            return {};

        const auto xmlText = juce::String::fromUTF8 (text, length);

        // JUCE 7's parser never returns from a processing instruction followed by
        // text inside an element; a state written here has none past its declaration.
        auto body = xmlText.trimStart();

        if (body.startsWith ("<?"))
            body = body.fromFirstOccurrenceOf ("?>", false, false);

        if (body.contains ("<?"))
            return {};

        auto xml = juce::parseXML (xmlText);

        // A repeated attribute reads as its first copy but is written as its last, so
        // the state would change on its way through.
        if (xml != nullptr && hasRepeatedAttribute (*xml))
            return {};

        return xml;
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
      hostThreadLock (lockMessageThreadIfElsewhere()),
      parameters (*this, nullptr, StateKeys::treeType, createParameterLayout()),
      hub (*this),
      pendingAngles ([this] (const PendingAngleChanges::Marks& marks) { writeAnglesToOwnSource (marks); })
{
    auto& state = parameters.state;
    state.setProperty (StateKeys::topDownView, false, nullptr);
    state.setProperty (StateKeys::isFirstLoad, true, nullptr);
    state.setProperty (StateKeys::overlayScreenPosX, 100, nullptr);
    state.setProperty (StateKeys::overlayScreenPosY, 100, nullptr);
    state.setProperty (StateKeys::overlayWidth, 500, nullptr);
    state.setProperty (StateKeys::overlayHeight, 250, nullptr);
    state.setProperty (StateKeys::overlayOpen, false, nullptr);
    state.setProperty (StateKeys::overlayBackgroundColour, defaultOverlayBackground(), nullptr);
    state.setProperty (StateKeys::overlayIsTopDown, false, nullptr);
    state.setProperty (StateKeys::hasCustomColour, false, nullptr);
    state.setProperty (StateKeys::customOverlayColour, false, nullptr);

    ownSource.azimuth = 0.0;
    ownSource.elevation = 0.0;
    ownSource.width = 0.0;

    setOverlaySize (defaultOverlayWidth, defaultOverlayHeight, false);
    setOverlayScreenPos ({ defaultOverlayX, defaultOverlayY }, false);
    setOverlayOpen (false, false);
    setOverlayBackgroundColour (defaultOverlayBackground(), false);
    setOverlayIsTopDown (false, false);
    overlayState.ownerId = OverlayState::noOwner;

    rawAzimuth = parameters.getRawParameterValue (ParameterIds::azimuth);
    rawElevation = parameters.getRawParameterValue (ParameterIds::elevation);
    rawWidth = parameters.getRawParameterValue (ParameterIds::width);
    rawOrder = parameters.getRawParameterValue (ParameterIds::order);

    // Room for the largest order, so that resizing to the current one never allocates.
    targetGains.resize ((size_t) channelCountForOrder (maxOrder), 0.0f);

    lastAzimuth = lastElevation = lastWidth = lastOrder = 0.0f;

    ownSource.instanceId = hub.getInstanceId();
    instanceCount = 0;

    parameters.addParameterListener (ParameterIds::azimuth, this);
    parameters.addParameterListener (ParameterIds::elevation, this);
    parameters.addParameterListener (ParameterIds::width, this);

    hostIsReaper = HostIdentity::isReaper();

    hostThreadLock.reset();
}

OrbisalAudioProcessor::~OrbisalAudioProcessor()
{
    hostThreadLock = lockMessageThreadIfElsewhere();
    hub.shutDown();
}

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
    return new OrbisalAudioProcessorEditor (*this, parameters);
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
    const auto lock = lockMessageThreadIfElsewhere();

    // copyState flushes the parameter values first; the tree alone can lag the
    // host's latest changes by up to half a second.
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void OrbisalAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto lock = lockMessageThreadIfElsewhere();
    const auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto& state = parameters.state;

    if (xml->hasTagName (state.getType()))
    {
        auto restored = juce::ValueTree::fromXml (*xml);

        // A tag that differs only in case must not rename the tree.
        if (restored.getType() != state.getType())
        {
            juce::ValueTree retyped (state.getType());
            retyped.copyPropertiesAndChildrenFrom (restored, nullptr);
            restored = retyped;
        }

        parameters.replaceState (restored);
    }

    const bool firstLoad = xml->hasAttribute (StateKeys::isFirstLoad)
                           && readFlag (state.getProperty (StateKeys::isFirstLoad));

    if (firstLoad && HostIdentity::format (wrapperType) == wrapperType_AAX)
    {
        const auto output = getBusesLayout().getMainOutputChannelSet();

        for (int order = 1; order <= highestAmbisonicBusOrder; ++order)
        {
            if (output == juce::AudioChannelSet::ambisonic (order))
            {
                parameters.getParameter (ParameterIds::order)
                    ->setValueNotifyingHost ((float) (order - 1) / (float) (maxOrder - 1));
                break;
            }
        }
    }

    restoreOverlayState (*xml);

    if (xml->hasAttribute (StateKeys::customOverlayColour) && xml->hasAttribute (StateKeys::hasCustomColour)
        && hasCustomMarkerColour())
        setMarkerColour (getMarkerColour());

    state.setProperty (StateKeys::isFirstLoad, false, nullptr);
    hub.sendSourceProperties (ownSource);
}

void OrbisalAudioProcessor::restoreOverlayState (const juce::XmlElement& xml)
{
    const auto& state = parameters.state;
    const bool hasGeometry = xml.hasAttribute (StateKeys::overlayScreenPosX)
                             || xml.hasAttribute (StateKeys::overlayScreenPosY)
                             || xml.hasAttribute (StateKeys::overlayWidth)
                             || xml.hasAttribute (StateKeys::overlayHeight);

    // Older states lack the geometry: the current overlay fills it in.
    const auto read = [&] (const juce::Value& current, const char* key) {
        return hasGeometry ? state.getProperty (key) : current.getValue();
    };

    const juce::Point<int> position { readInt (read (overlayState.screenX, StateKeys::overlayScreenPosX)),
                                      readInt (read (overlayState.screenY, StateKeys::overlayScreenPosY)) };
    const int width = readSize (read (overlayState.width, StateKeys::overlayWidth));
    const int height = readSize (read (overlayState.height, StateKeys::overlayHeight));
    const bool open = readFlag (read (overlayState.open, StateKeys::overlayOpen));
    const bool isTopDown = readFlag (read (overlayState.isTopDown, StateKeys::overlayIsTopDown));

    juce::String background = overlayState.backgroundColour.toString();

    if (hasGeometry)
        background = xml.hasAttribute (StateKeys::overlayBackgroundColour)
                         ? state.getProperty (StateKeys::overlayBackgroundColour).toString()
                         : defaultOverlayBackground();

    setOverlayScreenPos (position, false);
    setOverlaySize (width, height, false);
    setOverlayOpen (open, true);
    setOverlayBackgroundColour (background, true);
    setOverlayIsTopDown (isTopDown, true);
}

//==============================================================================
void OrbisalAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    PendingAngleChanges::Angle angle;

    if (parameterID == ParameterIds::azimuth)
        angle = PendingAngleChanges::azimuth;
    else if (parameterID == ParameterIds::elevation)
        angle = PendingAngleChanges::elevation;
    else if (parameterID == ParameterIds::width)
        angle = PendingAngleChanges::width;
    else
        return;

    if (! pendingAngles.isMessageThread())
    {
        pendingAngles.mark (angle);
        return;
    }

    juce::Value* fields[] = { &ownSource.azimuth, &ownSource.elevation, &ownSource.width };
    *fields[angle] = (double) newValue;
    hub.sendSourceProperties (ownSource);
}

void OrbisalAudioProcessor::writeAnglesToOwnSource (const PendingAngleChanges::Marks& marks)
{
    const std::atomic<float>* values[] = { rawAzimuth, rawElevation, rawWidth };
    juce::Value* fields[] = { &ownSource.azimuth, &ownSource.elevation, &ownSource.width };

    for (size_t angle = 0; angle < marks.size(); ++angle)
        if (marks[angle])
            *fields[angle] = (double) values[angle]->load();

    hub.sendSourceProperties (ownSource);
}

void OrbisalAudioProcessor::applyPendingAngleChanges()
{
    pendingAngles.collect();
}

void OrbisalAudioProcessor::addInstance (const juce::String& id)
{
    for (auto* record : sourceList)
        if (record->instanceId.toString() == id)
            return;

    sourceList.add (new SourceProperties())->instanceId = id;
    instanceCount = (int) instanceCount.getValue() + 1;
}

void OrbisalAudioProcessor::removeInstance (const juce::String& id)
{
    for (int index = 0; index < sourceList.size(); ++index)
    {
        if (sourceList.getUnchecked (index)->instanceId.toString() == id)
        {
            sourceList.remove (index);
            instanceCount = (int) instanceCount.getValue() - 1;
            return;
        }
    }
}

void OrbisalAudioProcessor::storeRemoteSource (const SourceProperties& source)
{
    SourceProperties* listed = nullptr;

    for (auto* record : sourceList)
    {
        if (record->instanceId.refersToSameSourceAs (source.instanceId)
            || record->instanceId.getValue() == source.instanceId.getValue())
        {
            listed = record;
            break;
        }
    }

    if (listed == nullptr)
        return;

    listed->azimuth = source.azimuth.getValue();
    listed->elevation = source.elevation.getValue();
    listed->width = source.width.getValue();
    listed->trackName = source.trackName.getValue();
    listed->trackColour = source.trackColour.getValue();

    if (source.instanceId.toString() != hub.getInstanceId())
        return;

    // Another instance moved this one: the host sees one gesture per angle.
    setParameterInGesture (ParameterIds::azimuth, source.azimuth.getValue());
    setParameterInGesture (ParameterIds::elevation, source.elevation.getValue());
    setParameterInGesture (ParameterIds::width, source.width.getValue());
}

void OrbisalAudioProcessor::setParameterInGesture (const char* id, const juce::var& angle)
{
    auto* parameter = parameters.getParameter (id);

    // convertTo0to1 limits to the range but passes a NaN on, and a double beyond
    // float range does not narrow.
    const auto number = (double) angle;
    const auto value = std::isnan (number) ? 0.0f
                                           : (float) juce::jlimit ((double) -std::numeric_limits<float>::max(),
                                                                   (double) std::numeric_limits<float>::max(), number);

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

//==============================================================================
bool OrbisalAudioProcessor::hasCustomMarkerColour() const
{
    return readFlag (parameters.state.getProperty (StateKeys::hasCustomColour));
}

juce::Colour OrbisalAudioProcessor::getMarkerColour() const
{
    if (hasCustomMarkerColour())
        return juce::Colour::fromString (parameters.state.getProperty (StateKeys::customOverlayColour).toString());

    return juce::Colour (trackColour);
}

void OrbisalAudioProcessor::setMarkerColour (juce::Colour colour)
{
    applyPendingAngleChanges();

    auto& state = parameters.state;
    state.setProperty (StateKeys::hasCustomColour, true, nullptr);
    state.setProperty (StateKeys::customOverlayColour, colour.toString(), nullptr);
    ownSource.trackColour = colour.toString();
    storeRemoteSource (ownSource);
    hub.sendSourceProperties (ownSource);
}

void OrbisalAudioProcessor::resetMarkerColour()
{
    applyPendingAngleChanges();

    parameters.state.setProperty (StateKeys::hasCustomColour, false, nullptr);
    ownSource.trackColour = juce::Colour (trackColour).toString();
    storeRemoteSource (ownSource);
    hub.sendSourceProperties (ownSource);
}

void OrbisalAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    const auto lock = lockMessageThreadIfElsewhere();
    applyPendingAngleChanges();

    // JUCE 7 marks what the host did not report as an empty name and a
    // transparent black colour.
    if (properties.name.isNotEmpty())
        ownSource.trackName = properties.name;

    if (properties.colour != juce::Colour() && ! hasCustomMarkerColour())
    {
        trackColour = properties.colour.getARGB();
        ownSource.trackColour = properties.colour.toString();
    }

    storeRemoteSource (ownSource);
    hub.sendSourceProperties (ownSource);
}

//==============================================================================
void OrbisalAudioProcessor::setOverlayOpen (bool open, bool notify)
{
    overlayState.open = open;
    parameters.state.setProperty (StateKeys::overlayOpen, open, nullptr);

    if (notify)
        hub.sendOverlay();
}

void OrbisalAudioProcessor::setOverlayScreenPos (juce::Point<int> position, bool notify)
{
    overlayState.screenX = position.x;
    overlayState.screenY = position.y;
    parameters.state.setProperty (StateKeys::overlayScreenPosX, position.x, nullptr);
    parameters.state.setProperty (StateKeys::overlayScreenPosY, position.y, nullptr);

    if (notify)
        hub.sendOverlay();
}

void OrbisalAudioProcessor::setOverlaySize (int width, int height, bool notify)
{
    overlayState.width = width;
    overlayState.height = height;
    parameters.state.setProperty (StateKeys::overlayWidth, width, nullptr);
    parameters.state.setProperty (StateKeys::overlayHeight, height, nullptr);

    if (notify)
        hub.sendOverlay();
}

void OrbisalAudioProcessor::setOverlayBackgroundColour (const juce::String& colour, bool notify)
{
    overlayState.backgroundColour = colour;
    parameters.state.setProperty (StateKeys::overlayBackgroundColour, colour, nullptr);

    if (notify)
        hub.sendOverlay();
}

void OrbisalAudioProcessor::setOverlayIsTopDown (bool isTopDown, bool notify)
{
    overlayState.isTopDown = isTopDown;
    parameters.state.setProperty (StateKeys::overlayIsTopDown, isTopDown, nullptr);

    if (notify)
        hub.sendOverlay();
}

void OrbisalAudioProcessor::claimOverlayIfFree()
{
    if (overlayState.isFree())
        hub.claimOverlayOwnership();
}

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

    const auto lock = lockMessageThreadIfElsewhere();
    hub.sendSourceProperties (ownSource);
    hub.sendOverlay();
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
