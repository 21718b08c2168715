#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// WAV alone: this framework build has no FLAC or Ogg Vorbis codecs.
namespace WavFiles
{
    // The whole file; false with the reason in error when it cannot be read.
    bool read (const juce::File& file, juce::AudioBuffer<float>& samples, double& sampleRate,
               juce::String& error);

    // A 32-bit float writer of numChannels discrete channels, replacing the file;
    // nullptr with the reason in error when it cannot be created.
    std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::File& file, double sampleRate,
                                                           int numChannels, juce::String& error);
}
