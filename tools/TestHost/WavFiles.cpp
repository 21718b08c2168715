/*
 * Reads a whole WAV into memory and creates writers for new ones. Both functions report failure
 * through their return value and put a message in error, which they leave untouched on success.
 */
#include "WavFiles.h"

namespace WavFiles
{
    bool read (const juce::File& file, juce::AudioBuffer<float>& samples, double& sampleRate,
               juce::String& error)
    {
        if (! file.existsAsFile())
        {
            error = "no such file: " + file.getFullPathName();
            return false;
        }

        juce::WavAudioFormat wav;
        // The reader takes over the stream, and the true has it deleted when no reader can be
        // made.
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr || reader->numChannels == 0)
        {
            error = "not a readable WAV file: " + file.getFullPathName();
            return false;
        }

        // The reader believes the header's data size and pads with zeros, so a
        // truncated file could claim gigabytes.
        const auto bytesPerFrame =
            (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);

        // The first test also keeps the cast to int below in range. Stereo at 16 bits takes 4
        // bytes per frame, so a claim of 1000000 frames needs a file of at least 4000000 bytes.
        if (reader->lengthInSamples > std::numeric_limits<int>::max()
            || reader->lengthInSamples * bytesPerFrame > file.getSize())
        {
            error = "the WAV header claims more samples than the file holds: " + file.getFullPathName();
            return false;
        }

        const int length = (int) reader->lengthInSamples;
        samples.setSize ((int) reader->numChannels, length);

        if (! reader->read (&samples, 0, length, 0, true, true))
        {
            error = "cannot read the samples of " + file.getFullPathName();
            return false;
        }

        // Set only on success, whereas samples may already be resized when reading fails.
        sampleRate = reader->sampleRate;
        return true;
    }

    std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::File& file, double sampleRate,
                                                           int numChannels, juce::String& error)
    {
        // At 32 bits JUCE writes floating-point samples, so values beyond 1 are not clipped.
        constexpr int bitsPerSample = 32;

        // An output stream on an existing file starts at its end, so the old content would stay in
        // front of the new.
        if (file.exists() && ! file.deleteFile())
        {
            error = "cannot replace " + file.getFullPathName();
            return nullptr;
        }

        auto stream = file.createOutputStream();

        if (stream == nullptr || ! stream->openedOk())
        {
            error = "cannot write " + file.getFullPathName();
            return nullptr;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            stream.get(), sampleRate, juce::AudioChannelSet::discreteChannels (numChannels), bitsPerSample,
            {}, 0));

        if (writer == nullptr)
        {
            error = "cannot create a " + juce::String (numChannels) + "-channel WAV writer for "
                    + file.getFullPathName();
            return nullptr;
        }

        // Released only now: on the failure above the stream still belongs to this function, which
        // deletes it.
        stream.release(); // now owned by the writer
        return writer;
    }
}
