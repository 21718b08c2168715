#include "AudioThreadWatch.h"
#include "DisplayForPeers.h"
#include "EditorParts.h"
#include "Identifiers.h"
#include "link/LinkTestUtils.h"
#include "processor/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The host's automation reaches every listener of a parameter on its audio
// thread. With an editor open, that thread must do no more than with none: no
// allocation, no lock of the editor's, no posted message.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 480;
    constexpr int blocks = 60;

    // Runs host blocks on a thread of their own, one at a time, with this thread,
    // the message thread, running its loop between them so that anything posted
    // is dispatched and could be posted again.
    audiowatch::Counts automate (OrbisalAudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer midi;
        auto& parameters = processor.parameters;
        juce::RangedAudioParameter* automated[] = { parameters.getParameter (ParameterIds::azimuth),
                                                    parameters.getParameter (ParameterIds::elevation),
                                                    parameters.getParameter (ParameterIds::width),
                                                    parameters.getParameter (ParameterIds::order) };

        std::atomic<int> requested { -1 }, finished { -1 };
        audiowatch::Counts counts;

        std::thread audio ([&] {
            const auto before = audiowatch::total();

            for (int block = 0; block < blocks; ++block)
            {
                while (requested.load() < block)
                    std::this_thread::yield();

                {
                    const audiowatch::ScopedWatch watch;

                    for (auto* parameter : automated)
                        parameter->setValueNotifyingHost ((float) ((block * 7) % 100) / 100.0f);

                    processor.processBlock (buffer, midi);
                }

                finished.store (block);
            }

            counts = audiowatch::total() - before;
        });

        for (int block = 0; block < blocks; ++block)
        {
            requested.store (block);
            linktest::pumpUntil ([&] { return finished.load() >= block; });
            linktest::pumpFor (2);
        }

        audio.join();
        return counts;
    }
}

TEST (EditorAudioThread, AutomationDoesNoMoreWithTheEditorOpen)
{
    ASSERT_TRUE (prepareDisplayForPeers());

    testutils::PosedProcessor host;
    auto& processor = host.processor;
    processor.prepareToPlay (sampleRate, blockSize);

    const auto closed = automate (processor);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->addToDesktop (0);
    editor->setVisible (true);
    linktest::pumpFor (50);

    const auto open = automate (processor);

    EXPECT_EQ (open.allocations, 0);
    EXPECT_EQ (open.writes, 0);
    EXPECT_EQ (open.mutexLocks, closed.mutexLocks);

    // The editor still follows, on the message thread.
    const auto* azimuth = processor.parameters.getParameter (ParameterIds::azimuth);
    const auto last = azimuth->convertFrom0to1 (azimuth->getValue());
    EditorParts parts (*dynamic_cast<OrbisalAudioProcessorEditor*> (editor.get()));
    EXPECT_NE (last, 0.0f);
    EXPECT_TRUE (linktest::pumpUntil ([&] {
        return parts.mainPanner().getHandle().getCurrentAzimuth() == last
               && parts.overlaySourcePanner().getHandle().getCurrentAzimuth() == last
               && parts.azimuthSlider().getValue() == (double) last;
    }));
}

TEST (EditorAudioThread, TheWatchSeesWhatItCounts)
{
    const auto before = audiowatch::total();
    {
        const audiowatch::ScopedWatch watch;
        juce::MessageManager::callAsync ([] {});
    }
    const auto seen = audiowatch::total() - before;
    EXPECT_GE (seen.allocations, 1);
    EXPECT_GE (seen.mutexLocks, 1);
    EXPECT_GE (seen.writes, 1);
    linktest::pumpFor (5);
}
