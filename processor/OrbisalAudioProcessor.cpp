/*
 * Encodes a mono or stereo input into Ambisonic channels with gains derived from azimuth,
 * elevation, width and order, and shares this instance's source and overlay with others through
 * the hub. The audio path reads the raw parameter atomics and keeps its own gains, which
 * prepareToPlay() must size before the first block. Source records and sends belong to the message
 * thread; other threads reach them through the gate or by marking angles in pendingAngles. The
 * state tree mirrors the overlay and colour settings for saving and is guarded by stateLock.
 */
#include "OrbisalAudioProcessor.h"

#include "Ambisonics.h"
#include "EncoderKernels.h"
#include "HostIdentity.h"
#include "Identifiers.h"
#include "OrbisalAudioProcessorEditor.h"
#include "SavedStateReader.h"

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
    // Equal to the channel count of order 7, the highest order a single Ambisonic bus can have
    // here.
    constexpr int discreteBusChannels = 64;

    // An order n needs (n + 1) squared channels: 16 for order 3, 64 for order 7 and 121 for order
    // 10.
    int channelCountForOrder (int order) noexcept { return (order + 1) * (order + 1); }

    // A host without a file version gives major version 0, so it gets the layout and order limit
    // of an older REAPER.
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

    // Kept as text, the form in which the state tree stores colours and Colour::fromString() reads
    // them.
    juce::String defaultOverlayBackground()
    {
        return juce::Colours::white.withAlpha (defaultOverlayAlpha).toString();
    }

    // The step makes the range snap: from -180 to 180 in steps of 0.5, a value of 12.3 becomes
    // 12.5.
    std::unique_ptr<juce::AudioParameterFloat> makeParameter (const char* id, const char* name, float start, float end,
                                                              float step, float defaultValue, const char* label)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                            juce::NormalisableRange<float> (start, end, step),
                                                            defaultValue, label);
    }
}

// The order of construction matters. The bus layout is an argument to the AudioProcessor base, so
// it is worked out before that base exists; getMaxAmbisonicOrder() reads wrapperType and therefore
// needs the base built; and createParameterLayout() needs maxOrder for the range of the order
// parameter.
OrbisalAudioProcessor::OrbisalAudioProcessor()
    : juce::AudioProcessor (createBusesProperties()),
      AmbisonicsBase (getMaxAmbisonicOrder()),
      parameters (*this, nullptr, StateKeys::treeType, createParameterLayout()),
      hub (*this),
      pendingAngles ([this] (const PendingAngleChanges::Marks& marks) { writeAnglesToOwnSource (marks); })
{
    // Puts every property key in the tree, so a save made before any change is complete.
    // isFirstLoad starts true and goes into that save, which lets restoreStateTree() recognise a
    // state that has not been restored before.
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

    // These pass false for notify, so nothing is sent while the object is still being built.
    setOverlaySize (defaultOverlayWidth, defaultOverlayHeight, false);
    setOverlayScreenPos ({ defaultOverlayX, defaultOverlayY }, false);
    setOverlayOpen (false, false);
    setOverlayBackgroundColour (defaultOverlayBackground(), false);
    setOverlayIsTopDown (false, false);
    overlayState.ownerId = OverlayState::noOwner;

    // The pointers lead to the parameters' own atomics and stay valid as long as parameters does,
    // so the audio thread reads current values without a lookup or a lock.
    rawAzimuth = parameters.getRawParameterValue (ParameterIds::azimuth);
    rawElevation = parameters.getRawParameterValue (ParameterIds::elevation);
    rawWidth = parameters.getRawParameterValue (ParameterIds::width);
    rawOrder = parameters.getRawParameterValue (ParameterIds::order);

    // Room for the largest order, so that resizing to the current one never allocates.
    targetGains.resize ((size_t) channelCountForOrder (maxOrder), 0.0f);

    // An order of 0 lies below the parameter's lowest value of 1, so the first slice sees a
    // changed order and computes its starting gains for direction 0, 0, 0.
    lastAzimuth = lastElevation = lastWidth = lastOrder = 0.0f;

    // storeRemoteSource() compares ids with the hub's to tell this instance's record from the
    // others.
    ownSource.instanceId = hub.getInstanceId();
    instanceCount = 0;

    // The order has no listener: the audio thread reads it for each slice, and it is not part of
    // the source record.
    parameters.addParameterListener (ParameterIds::azimuth, this);
    parameters.addParameterListener (ParameterIds::elevation, this);
    parameters.addParameterListener (ParameterIds::width, this);

    hostIsReaper = HostIdentity::isReaper();

    // The records and the link belong to the message thread, and the host may
    // construct on another one while its message thread waits: the link is
    // joined later, there, even when this is the message thread.
    gate.post ([this] { hub.connectOrServe(); });
}

OrbisalAudioProcessor::~OrbisalAudioProcessor()
{
    // Nothing handed over runs from here on, nor any collection of angles.
    gate.close();
    pendingAngles.stop();

    // Comes last, because work run by the gate and collected angles both send through the hub.
    hub.shutDown();
}

//==============================================================================
int OrbisalAudioProcessor::getMaxAmbisonicOrder() const
{
    // Runs once the base is built, so the processor's own wrapperType can be used, which
    // createBusesProperties() cannot do.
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
    // Static and called before any processor exists, so the format comes from the plug-in client
    // being loaded.
    const auto format = HostIdentity::pluginLoadedAs();
    BusesProperties buses;

    if (isVst3OrAudioUnit (format))
    {
        buses = buses.withInput ("Stereo Input", Set::stereo(), true);

        if (isReaper7OrLater())
        {
            // No single bus holds order 10, so its 121 channels are spread over five: 64 + 16 + 16
            // + 16 + 9.
            for (int order : { 7, 3, 3, 3, 2 })
                buses = buses.withOutput ("10th Order Output", Set::ambisonic (order), true);
        }
        else
        {
            // Four third-order buses of 16 channels each carry the 64 channels of order 7.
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

// Accepts a layout by its main input and output first, then by how the further output buses relate
// to the main one. The input test looks at bus 0 alone.
bool OrbisalAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    using Set = juce::AudioChannelSet;
    const auto input = layout.getChannelSet (true, 0);
    const auto output = layout.getChannelSet (false, 0);

    if (HostIdentity::format (wrapperType) == wrapperType_AAX)
        return isMonoOrStereo (input) && isAmbisonicOfOrder1To7 (output);

    // Cubase and Nuendo get two allowances: an Ambisonic input besides mono and stereo, and
    // further output buses of any kind.
    const bool cubase = HostIdentity::isCubaseOrNuendo();

    if (! (isMonoOrStereo (input) || (cubase && isAmbisonicOfOrder1To7 (input))))
        return false;

    if (! (isAmbisonicOfOrder1To7 (output) || output == Set::discreteChannels (discreteBusChannels)))
        return false;

    const int numOutputBuses = layout.outputBuses.size();

    // Five buses in REAPER must be exactly the split that createBusesProperties() offers. The
    // general rule below would refuse it, since its buses differ from each other.
    if (hostIsReaper && numOutputBuses == 5)
    {
        const int reaperOrders[] = { 7, 3, 3, 3, 2 };

        for (int bus = 0; bus < numOutputBuses; ++bus)
            if (layout.getChannelSet (false, bus) != Set::ambisonic (reaperOrders[bus]))
                return false;

        return true;
    }

    // With more than one output, each must have the same set as the first: four third-order buses
    // pass, while orders 3, 3, 3 and 2 do not.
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
    // The range ends at maxOrder, so the normalised value of an order depends on it: order 3 is
    // 2/6 when the limit is 7 and 2/9 when it is 10.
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

// Some hosts do not cope with a plug-in that reports no programs, so there is one without a name.
int OrbisalAudioProcessor::getNumPrograms() { return 1; }
int OrbisalAudioProcessor::getCurrentProgram() { return 0; }
void OrbisalAudioProcessor::setCurrentProgram (int) {}
const juce::String OrbisalAudioProcessor::getProgramName (int) { return {}; }
void OrbisalAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void OrbisalAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // restoreStateTree() holds the same lock from start to end, so a save on another thread sees
    // the tree before or after a restore, not halfway through.
    const juce::ScopedLock lock (stateLock);

    // copyState flushes the parameter values first; the tree alone can lag the
    // host's latest changes by up to half a second.
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

// May be called with stateLock already held, as restoreStateTree() does through getMarkerColour();
// a CriticalSection can be entered again by the thread that owns it.
juce::var OrbisalAudioProcessor::getStateProperty (const juce::Identifier& key) const
{
    const juce::ScopedLock lock (stateLock);
    return parameters.state.getProperty (key);
}

void OrbisalAudioProcessor::setStateProperty (const juce::Identifier& key, const juce::var& value)
{
    const juce::ScopedLock lock (stateLock);
    parameters.state.setProperty (key, value, nullptr);
}

void OrbisalAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Data that gives no XML leaves the tree, the parameters and the overlay as they were.
    const auto xml = SavedStateReader::readXml (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // The tree and the parameters now, on this thread; the overlay's values, the
    // marker colour and the sends on the message thread.
    const auto restored = restoreStateTree (*xml);
    // The result is captured by value, because off the message thread this runs after the call has
    // returned.
    gate.runOrPost ([this, restored] { applyRestoredState (restored); });
}

// Works in a fixed order under one lock: copy the old tree, replace it, set the order on a first
// AAX load, then gather the overlay values from the new tree or the old copy. It leaves
// overlayState and the source record alone, which belong to the message thread, and returns what
// applyRestoredState() has to put there.
OrbisalAudioProcessor::RestoredState OrbisalAudioProcessor::restoreStateTree (const juce::XmlElement& xml)
{
    const juce::ScopedLock lock (stateLock);
    auto& state = parameters.state;
    // A deep copy, since replaceState() below changes what state refers to and
    // restoreOverlayState() still needs the old values.
    const auto previous = state.createCopy();

    if (xml.hasTagName (state.getType()))
    {
        auto restored = juce::ValueTree::fromXml (xml);

        // A tag that differs only in case must not rename the tree.
        if (restored.getType() != state.getType())
        {
            juce::ValueTree retyped (state.getType());
            retyped.copyPropertiesAndChildrenFrom (restored, nullptr);
            restored = retyped;
        }

        parameters.replaceState (restored);
    }

    // Needs both the attribute in the saved XML and a true value, so a state without the attribute
    // is not taken for a first load.
    const bool firstLoad = xml.hasAttribute (StateKeys::isFirstLoad)
                           && SavedStateReader::readFlag (state.getProperty (StateKeys::isFirstLoad));

    if (firstLoad && HostIdentity::format (wrapperType) == wrapperType_AAX)
    {
        // On a first load the order follows the track's output format instead of the saved value.
        // A main output that is no Ambisonic set of order 1 to 7 leaves the order alone.
        const auto output = getBusesLayout().getMainOutputChannelSet();

        for (int order = 1; order <= highestAmbisonicBusOrder; ++order)
        {
            if (output == juce::AudioChannelSet::ambisonic (order))
            {
                // Normalised by hand, as the range runs from 1 to maxOrder: for AAX, with a limit
                // of 7, order 3 becomes 2/6, which maps back to 1 + 2 = 3.
                parameters.getParameter (ParameterIds::order)
                    ->setValueNotifyingHost ((float) (order - 1) / (float) (maxOrder - 1));
                break;
            }
        }
    }

    auto restored = restoreOverlayState (xml, previous);

    // In the tree at once, so that a save right after this call holds it.
    writeOverlayToState (restored);

    // The colour is passed on only if the saved XML holds both attributes and the flag reads as
    // true; otherwise the optional stays empty and applyRestoredState() does not touch the marker.
    if (xml.hasAttribute (StateKeys::customOverlayColour) && xml.hasAttribute (StateKeys::hasCustomColour)
        && hasCustomMarkerColour())
        restored.markerColour = getMarkerColour();

    // The next save carries false, so loading it keeps the order the user chose instead of
    // deriving it from the output format again.
    state.setProperty (StateKeys::isFirstLoad, false, nullptr);
    return restored;
}

void OrbisalAudioProcessor::applyRestoredState (const RestoredState& restored)
{
    // Angles that the restore set on another thread go out with the record.
    applyPendingAngleChanges();

    // Position and size are stored silently; the three setters after them send, by which time
    // overlayState already holds the restored geometry.
    setOverlayScreenPos (restored.position, false);
    setOverlaySize (restored.width, restored.height, false);
    setOverlayOpen (restored.open, true);
    setOverlayBackgroundColour (restored.backgroundColour, true);
    setOverlayIsTopDown (restored.isTopDown, true);

    if (restored.markerColour.has_value())
        setMarkerColour (*restored.markerColour);

    // Needed even without a marker colour, because the angles may have changed in the restore.
    hub.sendSourceProperties (ownSource);
}

OrbisalAudioProcessor::RestoredState OrbisalAudioProcessor::restoreOverlayState (const juce::XmlElement& xml,
                                                                                 const juce::ValueTree& previous) const
{
    const auto& state = parameters.state;
    // One of the four attributes is enough to count as geometry. All values are then read from the
    // new tree, including those of keys the saved state lacks, and the old overlay is not mixed
    // in.
    const bool hasGeometry = xml.hasAttribute (StateKeys::overlayScreenPosX)
                             || xml.hasAttribute (StateKeys::overlayScreenPosY)
                             || xml.hasAttribute (StateKeys::overlayWidth)
                             || xml.hasAttribute (StateKeys::overlayHeight);

    // Older states lack the geometry: the current overlay, as the tree held it, fills it in.
    const auto read = [&] (const char* key) {
        return hasGeometry ? state.getProperty (key) : previous.getProperty (key);
    };

    RestoredState restored;
    restored.position = { SavedStateReader::readInt (read (StateKeys::overlayScreenPosX)),
                          SavedStateReader::readInt (read (StateKeys::overlayScreenPosY)) };
    restored.width = SavedStateReader::readSize (read (StateKeys::overlayWidth));
    restored.height = SavedStateReader::readSize (read (StateKeys::overlayHeight));
    restored.open = SavedStateReader::readFlag (read (StateKeys::overlayOpen));
    restored.isTopDown = SavedStateReader::readFlag (read (StateKeys::overlayIsTopDown));
    // The background follows a rule of its own: without geometry the old colour stays, while with
    // geometry but no saved colour the default is used rather than the old one.
    restored.backgroundColour = previous.getProperty (StateKeys::overlayBackgroundColour).toString();

    if (hasGeometry)
        restored.backgroundColour = xml.hasAttribute (StateKeys::overlayBackgroundColour)
                                        ? state.getProperty (StateKeys::overlayBackgroundColour).toString()
                                        : defaultOverlayBackground();

    return restored;
}

// Writes to the tree directly and takes no lock, so the caller must hold stateLock, as
// restoreStateTree() does.
void OrbisalAudioProcessor::writeOverlayToState (const RestoredState& overlay)
{
    auto& state = parameters.state;
    state.setProperty (StateKeys::overlayScreenPosX, overlay.position.x, nullptr);
    state.setProperty (StateKeys::overlayScreenPosY, overlay.position.y, nullptr);
    state.setProperty (StateKeys::overlayWidth, overlay.width, nullptr);
    state.setProperty (StateKeys::overlayHeight, overlay.height, nullptr);
    state.setProperty (StateKeys::overlayOpen, overlay.open, nullptr);
    state.setProperty (StateKeys::overlayBackgroundColour, overlay.backgroundColour, nullptr);
    state.setProperty (StateKeys::overlayIsTopDown, overlay.isTopDown, nullptr);
}

//==============================================================================
void OrbisalAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Becomes an index into the field array below, so that array has to list its entries in the
    // order of the enum's values.
    PendingAngleChanges::Angle angle;

    if (parameterID == ParameterIds::azimuth)
        angle = PendingAngleChanges::azimuth;
    else if (parameterID == ParameterIds::elevation)
        angle = PendingAngleChanges::elevation;
    else if (parameterID == ParameterIds::width)
        angle = PendingAngleChanges::width;
    else
        return;

    // The source's fields are juce::Value objects that belong to the message thread. Any other
    // thread, the audio thread included, only marks which angle changed, and
    // writeAnglesToOwnSource() picks up the value later.
    if (! PendingAngleChanges::isMessageThread())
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
    // The values are loaded now, not when they were marked, so several changes merge: an azimuth
    // that went through 10, 20 and 30 before the collection is written once, as 30. Both arrays
    // must keep the order of the marks.
    const std::atomic<float>* values[] = { rawAzimuth, rawElevation, rawWidth };
    juce::Value* fields[] = { &ownSource.azimuth, &ownSource.elevation, &ownSource.width };

    for (size_t angle = 0; angle < marks.size(); ++angle)
        if (marks[angle])
            *fields[angle] = (double) values[angle]->load();

    hub.sendSourceProperties (ownSource);
}

// Must run before ownSource is passed to storeRemoteSource(). That function writes the record's
// angles back to the parameters when the id is this instance's own, so an uncollected change would
// be undone by the older angle still in the record.
void OrbisalAudioProcessor::applyPendingAngleChanges()
{
    pendingAngles.collect();
}

void OrbisalAudioProcessor::addInstance (const juce::String& id)
{
    // A repeated id is ignored, which keeps one record per instance and instanceCount equal to the
    // length of the list.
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
            // The count drops only when a record was really removed, so an unknown id changes
            // nothing. The loop ends here, since the removal shifts the indices after it.
            sourceList.remove (index);
            instanceCount = (int) instanceCount.getValue() - 1;
            return;
        }
    }
}

// Copies a source into its listed record and, if it is this instance's own, into the parameters as
// well. Also called with ownSource after a colour or track change, so that the local list shows
// the same as what is sent.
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

    // Only addInstance() creates records, so data for an id that is not listed is dropped.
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
    // An azimuth of 1e300 becomes the largest float here and then 180 degrees through
    // convertTo0to1(); NaN becomes 0 degrees.
    const auto value = std::isnan (number) ? 0.0f
                                           : (float) juce::jlimit ((double) -std::numeric_limits<float>::max(),
                                                                   (double) std::numeric_limits<float>::max(), number);

    // Begin and end must stay paired around the change, as hosts use the gesture to tell when
    // automation recording starts and stops.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

//==============================================================================
bool OrbisalAudioProcessor::hasCustomMarkerColour() const
{
    return SavedStateReader::readFlag (getStateProperty (StateKeys::hasCustomColour));
}

juce::Colour OrbisalAudioProcessor::getMarkerColour() const
{
    // A custom colour wins over the track's colour; trackColour holds the latter as a plain ARGB
    // number.
    if (hasCustomMarkerColour())
        return juce::Colour::fromString (getStateProperty (StateKeys::customOverlayColour).toString());

    return juce::Colour (trackColour);
}

void OrbisalAudioProcessor::setMarkerColour (juce::Colour colour)
{
    applyPendingAngleChanges();

    // Flag and colour are stored first, because hasCustomMarkerColour() and getMarkerColour() read
    // the tree and not the source record.
    setStateProperty (StateKeys::hasCustomColour, true);
    setStateProperty (StateKeys::customOverlayColour, colour.toString());
    ownSource.trackColour = colour.toString();
    storeRemoteSource (ownSource);
    hub.sendSourceProperties (ownSource);
}

void OrbisalAudioProcessor::resetMarkerColour()
{
    applyPendingAngleChanges();

    // Clearing the flag is enough: the old custom colour stays in the tree but is no longer read,
    // and the marker returns to the track's colour.
    setStateProperty (StateKeys::hasCustomColour, false);
    ownSource.trackColour = juce::Colour (trackColour).toString();
    storeRemoteSource (ownSource);
    hub.sendSourceProperties (ownSource);
}

void OrbisalAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // The properties are copied into the lambda, since on any thread but the message thread it
    // runs after this call has returned.
    gate.runOrPost ([this, properties] { applyTrackProperties (properties); });
}

void OrbisalAudioProcessor::applyTrackProperties (const TrackProperties& properties)
{
    applyPendingAngleChanges();

    // JUCE 7 marks what the host did not report as an empty name and a
    // transparent black colour.
    if (properties.name.isNotEmpty())
        ownSource.trackName = properties.name;

    // While a custom colour is set, the host's colour is not taken and the marker keeps the user's
    // choice.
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
    // The overlay setters all keep two copies in step: overlayState for use while running and the
    // tree for saving. The send comes last, once both hold the new value.
    overlayState.open = open;
    setStateProperty (StateKeys::overlayOpen, open);

    if (notify)
        hub.sendOverlay();
}

void OrbisalAudioProcessor::setOverlayScreenPos (juce::Point<int> position, bool notify)
{
    overlayState.screenX = position.x;
    overlayState.screenY = position.y;
    setStateProperty (StateKeys::overlayScreenPosX, position.x);
    setStateProperty (StateKeys::overlayScreenPosY, position.y);

    // Both coordinates are in place before the single send, so no message goes out with only one
    // of them changed.
    if (notify)
        hub.sendOverlay();
}

void OrbisalAudioProcessor::setOverlaySize (int width, int height, bool notify)
{
    overlayState.width = width;
    overlayState.height = height;
    setStateProperty (StateKeys::overlayWidth, width);
    setStateProperty (StateKeys::overlayHeight, height);

    if (notify)
        hub.sendOverlay();
}

void OrbisalAudioProcessor::setOverlayBackgroundColour (const juce::String& colour, bool notify)
{
    overlayState.backgroundColour = colour;
    setStateProperty (StateKeys::overlayBackgroundColour, colour);

    if (notify)
        hub.sendOverlay();
}

void OrbisalAudioProcessor::setOverlayIsTopDown (bool isTopDown, bool notify)
{
    overlayState.isTopDown = isTopDown;
    setStateProperty (StateKeys::overlayIsTopDown, isTopDown);

    if (notify)
        hub.sendOverlay();
}

void OrbisalAudioProcessor::claimOverlayIfFree()
{
    // An overlay that already has an owner is left to it; only a free one is claimed.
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

    // Sized for the largest order, 121 gains when maxOrder is 10, so that a later change of order
    // on the audio thread resizes within memory already reserved.
    const auto fullSize = (size_t) channelCountForOrder (maxOrder);
    rightGains.resize (fullSize);
    leftGains.resize (fullSize);
    targetGains.resize (fullSize);
    rightTargetGains.resize (fullSize);

    // The width is split evenly around the azimuth: azimuth 30 and width 60 put the left input at
    // 60 degrees and the right one at 0.
    computeSHGains (azimuth + width * 0.5f, azimuth - width * 0.5f, elevation, order, leftGains, rightGains);

    // The length set here is also the longest slice process() hands on. Both precisions are
    // prepared, because either processBlock() may be called.
    scratchBuffer.setSize (maxInputsEncoded, samplesPerBlock);
    scratchBufferDouble.setSize (maxInputsEncoded, samplesPerBlock);

    // May run later than this call, as the host can prepare on a thread other than the message
    // thread.
    gate.runOrPost ([this] {
        hub.sendSourceProperties (ownSource);
        hub.sendOverlay();
    });
}

void OrbisalAudioProcessor::releaseResources() {}

// Near the poles the high-order gains are tiny, and a quiet tail times them falls below
// the smallest normal number: flushed to zero rather than computed slowly.
void OrbisalAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    process (buffer, scratchBuffer);
}

void OrbisalAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    process (buffer, scratchBufferDouble);
}

// Exact comparison is intended: a parameter nobody moved loads the very same float, so any
// difference at all means a ramp is needed.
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
        // This exit also keeps the loop below finite, since slices of length 0 would never bring
        // start to numSamples.
        buffer.clear();
        return;
    }

    int start = 0;

    // With scratch buffers of 512 samples, a block of 1200 is handled as 512, 512 and 176. An
    // empty block still passes through once with length 0.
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
    // Limited to maxOrder, the order for which the gain arrays were reserved.
    const int order = juce::jlimit (0, maxOrder, (int) rawOrder->load());

    const auto size = (size_t) channelCountForOrder (order);

    // prepareToPlay sized the gains for the order of its moment, which the last block
    // need not have had: the size is checked too, or the loops would read past it.
    if ((float) order != lastOrder || leftGains.size() != size || rightGains.size() != size)
    {
        // The gains are rebuilt at the new order for the previous direction, not the current one.
        // A direction that changed in the same slice is therefore still ramped from where the
        // source was, while the order itself switches at the start of the slice.
        leftGains.resize (size);
        rightGains.resize (size);
        targetGains.resize (size);
        rightTargetGains.resize (size);
        computeSHGains (lastAzimuth + lastWidth * 0.5f, lastAzimuth - lastWidth * 0.5f, lastElevation, order,
                        leftGains, rightGains);
    }

    // The order may ask for more channels than the layout has: order 7 in a 16-channel buffer
    // writes the first 16 only.
    const int numWritten = juce::jmin (channelCountForOrder (order), getTotalNumOutputChannels(),
                                      buffer.getNumChannels());
    const bool directionChanged = hasDirectionChanged (azimuth, elevation, width);

    // The inputs share the buffer with the outputs, so they are copied to scratch before any
    // channel is cleared or encoded; the first output would otherwise overwrite the first input.
    // With no input channel at all, the cleared scratch encodes silence.
    const int inputsUsed = juce::jmin (maxInputsEncoded, getTotalNumInputChannels(), buffer.getNumChannels());
    scratch.clear();

    for (int channel = 0; channel < inputsUsed; ++channel)
        scratch.copyFrom (channel, 0, buffer, channel, startSample, numSamples);

    // A mono input feeds both sides, so the width still spreads it over two directions.
    if (inputsUsed == 1)
        scratch.copyFrom (1, 0, buffer, 0, startSample, numSamples);

    // The kernels write every sample of the encoded channels once; the others are silent.
    for (int channel = numWritten; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, startSample, numSamples);

    // Output pointers cover the whole buffer and startSample places the slice in it, while the
    // scratch data begins at 0 for each slice.
    const EncoderKernels::Block<SampleType> block { buffer.getArrayOfWritePointers(), numWritten, startSample,
                                                    numSamples, scratch.getReadPointer (0),
                                                    scratch.getReadPointer (1) };

    // Left: azimuth + width / 2, input 0; right: azimuth - width / 2, input 1 (or 0 again).
    if (directionChanged)
    {
        computeSHGains (azimuth + width * 0.5f, azimuth - width * 0.5f, elevation, order, targetGains,
                        rightTargetGains);
        EncoderKernels::encodeRamp (block, leftGains.data(), targetGains.data(), rightGains.data(),
                                    rightTargetGains.data());
        // The ramp's end becomes the next slice's start, so the gains continue without a jump,
        // which would be heard as a click.
        leftGains = targetGains;
        rightGains = rightTargetGains;
    }
    else
    {
        EncoderKernels::encodeSteady (block, leftGains.data(), rightGains.data());
    }

    // Stored only after the gains match these values, because the next slice takes them as the
    // direction and order its present gains stand for.
    lastAzimuth = azimuth;
    lastElevation = elevation;
    lastWidth = width;
    lastOrder = (float) order;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plug-in wrapper calls this to create an instance and takes ownership of it.
    return new OrbisalAudioProcessor();
}
