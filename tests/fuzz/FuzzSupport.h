#pragma once

#include "HostIdentity.h"
#include "InterPluginHub.h"
#include "OrbisalAudioProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace juce
{
    // The framework's own step of its dispatch loop (JUCE 7, Linux and Windows).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// What the fuzzers share: the framework, processors whose hubs stay unlinked, a
// drained message queue, and inputs split into several link payloads.
namespace fuzzsupport
{
    // Updates that values and parameters post would otherwise pile up for the
    // whole run: nothing else runs the message loop.
    constexpr int maxDispatchesPerInput = 10000;

    // Enough to reach the states that take several messages (a listed id, then
    // its record; a claimed overlay, then its geometry) and still run fast.
    constexpr int maxPayloadsPerInput = 32;
    constexpr size_t maxPayloadBytes = 4096;

    // Stands for this instance's random id in a payload, so that the fuzzer can
    // reach what only messages naming it do.
    constexpr const char* ownIdPlaceholder = "@self";

    inline void drainMessageQueue()
    {
        for (int i = 0; i < maxDispatchesPerInput && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    inline HostIdentity::Pose vst3Host()
    {
        return { "fuzz-host", "", juce::AudioProcessor::wrapperType_VST3 };
    }

    // A processor built and run under a posed host, whose hub neither listens nor
    // connects. The pose lasts as long as the processor: its checks ask again.
    struct UnlinkedProcessor
    {
        explicit UnlinkedProcessor (const HostIdentity::Pose& hostPose = vst3Host()) : pose (hostPose) {}

        const InterPluginHub::ScopedPortOverride unlinked { 0 };
        const HostIdentity::ScopedPose pose;
        OrbisalAudioProcessor processor;
    };

    // Called once, on the thread that runs every input, which becomes the message
    // thread. A first processor builds the framework's own statics (the list of
    // objects deleted at shutdown among them); a shutdown registered after them
    // runs before they are destroyed at exit.
    inline void initialiseFramework()
    {
        juce::initialiseJuce_GUI();

        {
            UnlinkedProcessor first;
        }

        drainMessageQueue();
        std::atexit ([] { juce::shutdownJuce_GUI(); });
    }

    // A failed check: libFuzzer keeps the input and stops, like a crash.
    [[noreturn]] inline void fail (const char* what)
    {
        std::fprintf (stderr, "fuzz check failed: %s\n", what);
        std::fflush (stderr);
        std::abort();
    }

    // The input as link payloads: each ends at a backslash followed by any other
    // byte; two backslashes stand for one. Every "@self" becomes the given id.
    inline std::vector<juce::MemoryBlock> splitPayloads (const uint8_t* data, size_t size, const juce::String& ownId)
    {
        FuzzedDataProvider input (data, size);
        std::vector<juce::MemoryBlock> payloads;
        const std::string placeholder (ownIdPlaceholder);
        const std::string id (ownId.toStdString());

        while (input.remaining_bytes() > 0 && (int) payloads.size() < maxPayloadsPerInput)
        {
            auto text = input.ConsumeRandomLengthString (maxPayloadBytes);

            for (auto at = text.find (placeholder); at != std::string::npos; at = text.find (placeholder, at + id.size()))
                text.replace (at, placeholder.size(), id);

            payloads.emplace_back (text.data(), text.size());
        }

        return payloads;
    }

    inline std::unique_ptr<juce::XmlElement> savedXml (OrbisalAudioProcessor& processor)
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

        if (xml == nullptr)
            fail ("getStateInformation wrote no readable state");

        return xml;
    }

    inline std::unique_ptr<juce::XmlElement> restoreSaved (OrbisalAudioProcessor& processor)
    {
        auto written = savedXml (processor);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*written, blob);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        return written;
    }

    // What must hold after any input: one count per listed record, an owner or
    // "none", and a state written by the processor that, once read back, reads
    // back unchanged.
    inline void checkProcessor (OrbisalAudioProcessor& processor)
    {
        if ((int) processor.instanceCount.getValue() != processor.sourceList.size())
            fail ("instanceCount differs from the number of records");

        if (processor.hub.getOverlayOwner().isEmpty())
            fail ("the overlay has an empty owner, neither free nor anyone's");

        // The first pass may still settle what the input left (it clears
        // isFirstLoad, limits out-of-range values).
        restoreSaved (processor);
        const auto written = restoreSaved (processor);
        const auto readBack = savedXml (processor);

        if (! readBack->isEquivalentTo (written.get(), false))
        {
            std::fprintf (stderr, "written:\n%s\nread back:\n%s\n", written->toString().toRawUTF8(),
                          readBack->toString().toRawUTF8());
            fail ("a state written by the processor does not read back unchanged");
        }
    }

    // One input of a link fuzzer: a fresh instance, so that every input
    // reproduces on its own, handed each payload in turn.
    inline int runLinkInput (const uint8_t* data, size_t size,
                             void (InterPluginHub::*handle) (const juce::MemoryBlock&))
    {
        {
            UnlinkedProcessor instance;
            auto& hub = instance.processor.hub;

            for (const auto& payload : splitPayloads (data, size, hub.getInstanceId()))
                (hub.*handle) (payload);

            checkProcessor (instance.processor);
        }

        drainMessageQueue();
        return 0;
    }
}
