#include "Identifiers.h"
#include "LinkMessage.h"
#include "LinkProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The host's automation changes the angles on its audio thread while the message
// thread goes on with its own work: the records belong to the message thread.
namespace
{
    // A Value's source that counts where it is written.
    struct WriteWatch final : juce::Value::ValueSource
    {
        explicit WriteWatch (const juce::var& initial) : value (initial) {}

        juce::var getValue() const override { return value; }

        void setValue (const juce::var& newValue) override
        {
            ++(juce::MessageManager::getInstance()->isThisTheMessageThread() ? onMessageThread : elsewhere);
            value = newValue;
            sendChangeMessage (false);
        }

        juce::var value;
        std::atomic<int> onMessageThread { 0 }, elsewhere { 0 };
    };

    struct Angles
    {
        float azimuth, elevation, width;
    };

    // On the parameters' half-degree grid, different in every block.
    Angles anglesOfBlock (int block)
    {
        return { (float) (block % 720) * 0.5f - 180.0f, (float) (block % 360) * 0.5f - 90.0f,
                 (float) (block % 361) * 0.5f };
    }
}

TEST (AngleHandOver, AutomationOnAnotherThreadWhileTheMessageThreadRunsIsPublishedFromTheMessageThreadOnly)
{
    testutils::ProcessorOnStandInLink host;
    auto& processor = host.processor;
    processor.prepareToPlay (48000.0, 256);

    juce::Value* angleValues[] = { &processor.ownSource.azimuth, &processor.ownSource.elevation,
                                   &processor.ownSource.width };
    std::vector<WriteWatch*> watches;

    for (auto* value : angleValues)
    {
        auto* watch = new WriteWatch (value->getValue());
        value->referTo (juce::Value (watch));
        watches.push_back (watch);
    }

    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 256);
    juce::MidiBuffer midi;
    auto& parameters = processor.parameters;
    juce::RangedAudioParameter* automated[] = { parameters.getParameter (ParameterIds::azimuth),
                                                parameters.getParameter (ParameterIds::elevation),
                                                parameters.getParameter (ParameterIds::width) };

    constexpr int blocks = 400;
    std::atomic<bool> finished { false };

    std::thread audio ([&] {
        for (int block = 0; block < blocks; ++block)
        {
            // As the VST3 client applies the host's parameter changes before each block.
            const auto angles = anglesOfBlock (block);
            const float values[] = { angles.azimuth, angles.elevation, angles.width };

            for (size_t index = 0; index < std::size (automated); ++index)
                automated[index]->setValueNotifyingHost (automated[index]->convertTo0to1 (values[index]));

            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        finished = true;
    });

    // Meanwhile the message thread runs its loop and reads the records, as the editor does.
    const bool ran = linktest::pumpUntil ([&] {
        for (auto* value : angleValues)
            value->getValue();

        return finished.load();
    }, 30000);
    audio.join();
    ASSERT_TRUE (ran);

    const auto last = anglesOfBlock (blocks - 1);
    EXPECT_TRUE (linktest::pumpUntil ([&] {
        return (double) processor.ownSource.azimuth.getValue() == last.azimuth
               && (double) processor.ownSource.elevation.getValue() == last.elevation
               && (double) processor.ownSource.width.getValue() == last.width;
    }));

    for (auto* watch : watches)
    {
        EXPECT_EQ (watch->elsewhere.load(), 0) << "a record was written off the message thread";
        EXPECT_GT (watch->onMessageThread.load(), 1) << "the changes were handed over only at the end";
    }

    // The link's last record of this instance holds the last values.
    juce::StringArray records;

    for (const auto& frame : host.sent())
        if (frame.startsWith (LinkMessage::Words::sourceProperties))
            records.add (frame);

    ASSERT_FALSE (records.isEmpty());
    const auto tokens = LinkMessage::tokenize (LinkMessage::toPayload (records[records.size() - 1]));
    ASSERT_TRUE (tokens.has_value() && tokens->size() >= 6) << records[records.size() - 1];
    EXPECT_EQ (LinkMessage::readDecimal ((*tokens)[3]), (double) last.azimuth);
    EXPECT_EQ (LinkMessage::readDecimal ((*tokens)[4]), (double) last.elevation);
    EXPECT_EQ (LinkMessage::readDecimal ((*tokens)[5]), (double) last.width);
}
