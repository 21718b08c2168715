#include "DisplayForPeers.h"
#include "EditorInspector.h"
#include "processor/ProcessorTestUtils.h"

#include <gtest/gtest.h>

using testutils::PosedProcessor;

TEST (EditorWindow, EveryEditorRequestGetsANewEditor)
{
    ASSERT_TRUE (prepareDisplayForPeers());

    PosedProcessor host;
    std::unique_ptr<juce::AudioProcessorEditor> first (host.processor.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (host.processor.createEditor());

    ASSERT_NE (dynamic_cast<OrbisalAudioProcessorEditor*> (first.get()), nullptr);
    ASSERT_NE (dynamic_cast<OrbisalAudioProcessorEditor*> (second.get()), nullptr);
    EXPECT_NE (first.get(), second.get());
}
