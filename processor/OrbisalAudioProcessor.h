#pragma once

#include "AmbisonicsBase.h"
#include "InterPluginHub.h"
#include "MessageThreadGate.h"
#include "OverlayState.h"
#include "PendingAngleChanges.h"
#include "SourceProperties.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>
#include <vector>

class OrbisalAudioProcessor final : public juce::AudioProcessor,
                                    private AmbisonicsBase,
                                    public juce::AudioProcessorValueTreeState::Listener
{
public:
    OrbisalAudioProcessor();
    ~OrbisalAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    // Called on the audio thread: no locks, no allocation once prepared.
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    // Any thread. Hosts save and load from worker threads while their message
    // thread waits for them: the tree is read and replaced under a lock of its
    // own, and the link's share follows on the message thread.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Any thread: a property of the saved state, under the same lock.
    juce::var getStateProperty (const juce::Identifier& key) const;
    void setStateProperty (const juce::Identifier& key, const juce::var& value);

    // May be called on any thread: reads only its argument and the host identification.
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    // Any thread: the record's part follows on the message thread.
    void updateTrackProperties (const TrackProperties& properties) override;

    // Called on whichever thread changed azimuth, elevation or width; on any
    // thread but the message thread it only marks the angle.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void addInstance (const juce::String& id);
    void removeInstance (const juce::String& id);
    void storeRemoteSource (const SourceProperties& source);

    bool hasCustomMarkerColour() const;
    juce::Colour getMarkerColour() const;
    void setMarkerColour (juce::Colour colour);
    void resetMarkerColour();

    void setOverlayOpen (bool open, bool notify);
    void setOverlayScreenPos (juce::Point<int> position, bool notify);
    void setOverlaySize (int width, int height, bool notify);
    void setOverlayBackgroundColour (const juce::String& colour, bool notify);
    void setOverlayIsTopDown (bool isTopDown, bool notify);
    void claimOverlayIfFree();

    int getMaxOrder() const noexcept { return maxOrder; }

    // The tree's own properties are read and written under stateLock; the
    // framework guards the parameters' values within it.
    juce::AudioProcessorValueTreeState parameters;

private:
    static BusesProperties createBusesProperties();
    int getMaxAmbisonicOrder() const;
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() const;

    template <typename SampleType>
    void process (juce::AudioBuffer<SampleType>& buffer, juce::AudioBuffer<SampleType>& scratch) noexcept;

    template <typename SampleType>
    void processSlice (juce::AudioBuffer<SampleType>& buffer, juce::AudioBuffer<SampleType>& scratch,
                       int startSample, int numSamples) noexcept;

    bool hasDirectionChanged (float azimuth, float elevation, float width) const noexcept;

    void applyPendingAngleChanges();
    void applyTrackProperties (const TrackProperties& properties);
    void writeAnglesToOwnSource (const PendingAngleChanges::Marks& marks);
    void setParameterInGesture (const char* id, const juce::var& angle);

    // What a restored state leaves for the message thread, by value.
    struct RestoredState
    {
        juce::Point<int> position;
        int width = 0, height = 0;
        bool open = false, isTopDown = false;
        juce::String backgroundColour;
        std::optional<juce::Colour> markerColour;
    };

    RestoredState restoreStateTree (const juce::XmlElement& xml);
    RestoredState restoreOverlayState (const juce::XmlElement& xml, const juce::ValueTree& previous) const;
    void writeOverlayToState (const RestoredState& overlay);
    void applyRestoredState (const RestoredState& restored);

    float lastAzimuth = 0.0f, lastElevation = 0.0f, lastWidth = 0.0f, lastOrder = 0.0f;

    // targetGains holds the left side's new gains within a block, rightTargetGains the right's.
    std::vector<float> leftGains, rightGains, targetGains, rightTargetGains;

    juce::AudioBuffer<float> scratchBuffer;
    juce::AudioBuffer<double> scratchBufferDouble;

    std::atomic<float>* rawAzimuth = nullptr;
    std::atomic<float>* rawElevation = nullptr;
    std::atomic<float>* rawWidth = nullptr;
    std::atomic<float>* rawOrder = nullptr;

    bool hostIsReaper = false;

    // Held by no thread while it waits for another; never taken on the audio thread.
    juce::CriticalSection stateLock;

    // What host calls made elsewhere hand to the message thread; closed first
    // when the processor goes.
    MessageThreadGate gate;

public:
    // The link, the editor and the views use these directly, on the message
    // thread. In this order, so that the hub outlives the records.
    InterPluginHub hub;
    OverlayState overlayState;
    bool suppressSends = false;
    SourceProperties ownSource;
    juce::OwnedArray<SourceProperties> sourceList;
    juce::Value instanceCount;

private:
    juce::uint32 trackColour = 0;

    // Last, so that it stops before the records and the hub go.
    PendingAngleChanges pendingAngles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbisalAudioProcessor)
};
