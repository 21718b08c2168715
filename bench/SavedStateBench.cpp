#include "HostIdentity.h"
#include "Identifiers.h"
#include "OrbisalAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    // A state as a fresh instance writes it, its root carrying extra attributes:
    // distinct ones, or with the last one repeated, which is refused.
    juce::MemoryBlock stateWithAttributes (OrbisalAudioProcessor& writer, int count, bool repeatLast)
    {
        juce::MemoryBlock saved;
        writer.getStateInformation (saved);
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

        // A stream, since the framework's strings grow by exactly what is appended.
        juce::MemoryOutputStream extra;

        for (int index = 0; index < count; ++index)
            extra << " a" << index << "=\"" << index << "\"";

        if (repeatLast && count > 0)
            extra << " a" << (count - 1) << "=\"0\"";

        const juce::String tag = juce::String ("<") + StateKeys::treeType;
        const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                              .replaceFirstOccurrenceOf (tag, tag + extra.toString());

        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return blob;
    }

    // One restore: the header and text checks, the parse, the repeated-attribute
    // and number checks, the tree's replacement and the overlay's re-application.
    void restoreStateWithAttributes (benchmark::State& state)
    {
        const auto count = (int) state.range (0);
        const bool repeatLast = state.range (1) != 0;

        const HostIdentity::ScopedPose pose { { "bench-host", "", juce::AudioProcessor::wrapperType_VST3 } };
        OrbisalAudioProcessor processor;
        const auto blob = stateWithAttributes (processor, count, repeatLast);

        for (auto _ : state)
            processor.setStateInformation (blob.getData(), (int) blob.getSize());

        state.SetComplexityN (count);
        state.SetBytesProcessed (state.iterations() * (int64_t) blob.getSize());
    }
}

// Linear in the size of the state, up to the largest that is read at all; the
// refused ones stop before the tree is built.
BENCHMARK (restoreStateWithAttributes)
    ->ArgNames ({ "attributes", "repeated" })
    ->ArgsProduct ({ { 1000, 2000, 4000, 8000, 16000 }, { 0 } })
    ->Complexity (benchmark::oN)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (restoreStateWithAttributes)
    ->ArgNames ({ "attributes", "repeated" })
    ->ArgsProduct ({ { 1000, 2000, 4000, 8000, 16000 }, { 1 } })
    ->Complexity (benchmark::oN)
    ->Unit (benchmark::kMillisecond);
