#pragma once

// The encoder's inner loops: the left and the right source of a block encoded into
// the first numChannels output channels, each output sample written once:
//
//     out[c][k] = (gL[c] * left[k] + gR[c] * right[k]) * 0.5
//
// in the sample type, the float gains widened to it first; each product is rounded,
// then their sum, then the halving. Nothing is fused or reordered, so the samples
// equal those of clearing the channels, adding each source with its gain (left, then
// right) and halving, one operation at a time.
namespace EncoderKernels
{
    // What the loops are compiled for: plain loops over one channel and one sample at a
    // time, 128-bit vectors (every x86-64 CPU has SSE2), 256-bit vectors where the CPU
    // has AVX2, or 512-bit vectors where it has AVX-512F.
    enum class InstructionSet
    {
        portable,
        sse2,
        avx2,
        avx512
    };

    // Whether this build and this CPU can run the set; portable always. The kernels
    // run a set they cannot use as portable.
    bool canUse (InstructionSet set) noexcept;

    // The widest set that canUse allows.
    InstructionSet widest() noexcept;

    template <typename SampleType>
    struct Block
    {
        // Written from startSample on, numSamples samples of each of numChannels channels.
        SampleType* const* channels;
        int numChannels;
        int startSample;
        int numSamples;

        // The two sources, numSamples each, read from their first sample; they must not
        // overlap the written channels.
        const SampleType* left;
        const SampleType* right;
    };

    // Constant gains over the block.
    template <typename SampleType>
    void encodeSteady (const Block<SampleType>& block, const float* leftGains, const float* rightGains,
                       InstructionSet set = widest()) noexcept;

    // Each gain ramps from its start toward its target: step = (target - start) / numSamples,
    // and sample k takes the gain that k repeated additions of the step make of the start, in
    // the sample type. The last sample is (numSamples - 1) / numSamples of the way; the target
    // belongs to the next block. A gain whose start and target are equal stays put.
    template <typename SampleType>
    void encodeRamp (const Block<SampleType>& block, const float* leftStart, const float* leftTarget,
                     const float* rightStart, const float* rightTarget, InstructionSet set = widest()) noexcept;
}
