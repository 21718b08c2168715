#include "EncoderKernels.h"

#include <cstddef>
#include <utility>

// Compiled with -ffp-contract=off: a compiler that may fuse a * b + c into one
// instruction would round once where the encoder rounds twice.

#if defined(__x86_64__)
 #define QUELVORA_KERNELS_X86_64 1
#else
 #define QUELVORA_KERNELS_X86_64 0
#endif

#if ! defined(__clang__) && defined(__GNUC__) && __GNUC__ < 12
 #error "the encoder kernels need __builtin_shufflevector (GCC 12 or later, or Clang)"
#endif

// The vector loops are written once with the compiler's vector types and inlined into
// one function per instruction set; each such function's target compiles the body.
#define QUELVORA_KERNEL_BODY inline __attribute__ ((always_inline))

// Loops over the rows of a square, unrolled so that the rows stay in registers.
#define QUELVORA_UNROLL_ROWS _Pragma ("GCC unroll 16")

namespace EncoderKernels
{
    namespace
    {
        template <typename T, int lanes>
        struct Lanes
        {
            typedef T Vector __attribute__ ((vector_size (lanes * sizeof (T))));
        };

        // Unaligned loads and stores of the sample type itself (not of bytes, which could
        // alias the channel pointers and make the compiler reload them), through references:
        // a 256-bit vector passed by value would change the calling convention between
        // functions of different targets.
        template <typename V, typename T>
        QUELVORA_KERNEL_BODY void loadVector (V& v, const T* source) noexcept
        {
            typedef V Unaligned __attribute__ ((aligned (alignof (T))));
            v = *reinterpret_cast<const Unaligned*> (source);
        }

        template <typename V, typename T>
        QUELVORA_KERNEL_BODY void storeVector (T* destination, const V& v) noexcept
        {
            typedef V Unaligned __attribute__ ((aligned (alignof (T))));
            *reinterpret_cast<Unaligned*> (destination) = v;
        }

        //==============================================================================
        // The arithmetic, one channel and one sample at a time.
        template <typename T>
        void steadyPortable (const Block<T>& block, const float* leftGains, const float* rightGains) noexcept
        {
            const T half = (T) 0.5;

            for (int c = 0; c < block.numChannels; ++c)
            {
                const T gL = (T) leftGains[c], gR = (T) rightGains[c];
                T* out = block.channels[c] + block.startSample;

                for (int k = 0; k < block.numSamples; ++k)
                    out[k] = (gL * block.left[k] + gR * block.right[k]) * half;
            }
        }

        template <typename T>
        void rampPortable (const Block<T>& block, const float* leftStart, const float* leftTarget,
                           const float* rightStart, const float* rightTarget) noexcept
        {
            const T half = (T) 0.5;
            const T length = (T) block.numSamples;

            for (int c = 0; c < block.numChannels; ++c)
            {
                T gL = (T) leftStart[c], gR = (T) rightStart[c];
                const T stepL = ((T) leftTarget[c] - gL) / length;
                const T stepR = ((T) rightTarget[c] - gR) / length;
                T* out = block.channels[c] + block.startSample;

                for (int k = 0; k < block.numSamples; ++k)
                {
                    out[k] = (gL * block.left[k] + gR * block.right[k]) * half;
                    gL += stepL;
                    gR += stepR;
                }
            }
        }

        //==============================================================================
        // Steady: vectors along the samples, two channels at a time, which share the loads
        // of the sources.
        template <typename T, int lanes>
        QUELVORA_KERNEL_BODY void steadyLanes (const Block<T>& block, const float* leftGains,
                                               const float* rightGains) noexcept
        {
            using V = typename Lanes<T, lanes>::Vector;
            const T half = (T) 0.5;
            const T* const left = block.left;
            const T* const right = block.right;
            const int numSamples = block.numSamples;
            const int vectorEnd = numSamples - numSamples % lanes;
            int c = 0;

            for (; c + 2 <= block.numChannels; c += 2)
            {
                const T gL0 = (T) leftGains[c], gR0 = (T) rightGains[c];
                const T gL1 = (T) leftGains[c + 1], gR1 = (T) rightGains[c + 1];
                T* const out0 = block.channels[c] + block.startSample;
                T* const out1 = block.channels[c + 1] + block.startSample;
                int k = 0;

                for (; k < vectorEnd; k += lanes)
                {
                    V l, r;
                    loadVector (l, left + k);
                    loadVector (r, right + k);
                    storeVector (out0 + k, (gL0 * l + gR0 * r) * half);
                    storeVector (out1 + k, (gL1 * l + gR1 * r) * half);
                }

                for (; k < numSamples; ++k)
                {
                    out0[k] = (gL0 * left[k] + gR0 * right[k]) * half;
                    out1[k] = (gL1 * left[k] + gR1 * right[k]) * half;
                }
            }

            for (; c < block.numChannels; ++c)
            {
                const T gL = (T) leftGains[c], gR = (T) rightGains[c];
                T* const out = block.channels[c] + block.startSample;
                int k = 0;

                for (; k < vectorEnd; k += lanes)
                {
                    V l, r;
                    loadVector (l, left + k);
                    loadVector (r, right + k);
                    storeVector (out + k, (gL * l + gR * r) * half);
                }

                for (; k < numSamples; ++k)
                    out[k] = (gL * left[k] + gR * right[k]) * half;
            }
        }

        // Transposes a square of lanes x lanes values held as lanes vectors, in two steps.
        // Within each 128-bit lane, where shuffles are cheapest, each group of `width`
        // rows is turned: pairs of rows interleaved, then (for four floats to a lane) pairs
        // of pairs. Then the lanes themselves: rows i and i + b (i without the bit b) swap
        // their off-diagonal blocks of b values, for each b from half the row down to a
        // lane's width.
        // Where value c of the first (second: !first) result comes from: 0 to lanes - 1 in
        // vector a, lanes onwards in vector b.
        template <int width, int lanes>
        constexpr int interleavedSource (int c, bool first)
        {
            const int j = c % width;
            return (j & 1) * lanes + c - j + j / 2 + (first ? 0 : width / 2);
        }

        template <int width, int lanes>
        constexpr int pairedSource (int c, bool first)
        {
            const int j = c % width;
            return (j & 2) / 2 * lanes + c - j + (j & 1) + (first ? 0 : 2);
        }

        template <int b, int lanes>
        constexpr int swappedBlockSource (int c, bool first)
        {
            if (first)
                return (c & b) != 0 ? lanes + (c ^ b) : c;

            return (c & b) != 0 ? lanes + c : (c | b);
        }

        // a and b become the two results that source describes.
        template <int (*source) (int, bool), typename V, std::size_t... c>
        QUELVORA_KERNEL_BODY void shuffle (V& a, V& b, std::index_sequence<c...>) noexcept
        {
            const V x = a, y = b;
            a = __builtin_shufflevector (x, y, source ((int) c, true)...);
            b = __builtin_shufflevector (x, y, source ((int) c, false)...);
        }

        template <int b, int width, typename V, int lanes>
        QUELVORA_KERNEL_BODY void swapLanes (V (&rows)[lanes]) noexcept
        {
            if constexpr (b >= width)
            {
                QUELVORA_UNROLL_ROWS
                for (int i = 0; i < lanes; ++i)
                    if ((i & b) == 0)
                        shuffle<swappedBlockSource<b, lanes>> (rows[i], rows[i + b],
                                                               std::make_index_sequence<lanes>());

                swapLanes<b / 2, width> (rows);
            }
        }

        template <typename V, int lanes>
        QUELVORA_KERNEL_BODY void transpose (V (&rows)[lanes]) noexcept
        {
            constexpr int width = 16 / (int) (sizeof (V) / lanes);
            const auto indices = std::make_index_sequence<lanes>();

            // Rows i and i + 1 make columns 2k and 2k + 1 of each pair of rows; with four
            // to a lane, rows i and i + 2 then make the four columns of each row.
            QUELVORA_UNROLL_ROWS
            for (int i = 0; i < lanes; i += 2)
                shuffle<interleavedSource<width, lanes>> (rows[i], rows[i + 1], indices);

            if constexpr (width == 4)
            {
                QUELVORA_UNROLL_ROWS
                for (int i = 0; i < lanes; i += 4)
                {
                    V even[2] = { rows[i], rows[i + 2] }, odd[2] = { rows[i + 1], rows[i + 3] };
                    shuffle<pairedSource<width, lanes>> (even[0], even[1], indices);
                    shuffle<pairedSource<width, lanes>> (odd[0], odd[1], indices);
                    rows[i] = even[0];
                    rows[i + 1] = even[1];
                    rows[i + 2] = odd[0];
                    rows[i + 3] = odd[1];
                }
            }

            swapLanes<lanes / 2, width> (rows);
        }

        // Ramp: one lane per channel, so that the chains of additions of several channels'
        // gains run side by side. A group of `lanes` channels makes a square of `lanes`
        // samples at a time, which is then turned so that each channel's samples are stored
        // together; up to eight lanes, two groups take turns square by square, so that their
        // chains, independent of each other, overlap too (more would spread the stores over
        // more cache lines than the cache keeps at once). A group with fewer channels than
        // lanes ramps zeros in the others and stores only its own.
        template <typename T, int lanes>
        struct RampGroup
        {
            using V = typename Lanes<T, lanes>::Vector;
            V gainL, gainR, stepL, stepR;
            T* out[lanes];
        };

        template <typename T, int lanes>
        QUELVORA_KERNEL_BODY void rampSquare (RampGroup<T, lanes>& group, const T* left, const T* right,
                                              typename Lanes<T, lanes>::Vector (&rows)[lanes]) noexcept
        {
            const T half = (T) 0.5;
            auto gL = group.gainL, gR = group.gainR;
            const auto sL = group.stepL, sR = group.stepR;

            // Row j: sample j of every channel of the group.
            QUELVORA_UNROLL_ROWS
            for (int j = 0; j < lanes; ++j)
            {
                rows[j] = (gL * left[j] + gR * right[j]) * half;
                gL += sL;
                gR += sR;
            }

            group.gainL = gL;
            group.gainR = gR;
            transpose (rows);
        }

        template <typename T, int lanes>
        QUELVORA_KERNEL_BODY void rampLanes (const Block<T>& block, const float* leftStart, const float* leftTarget,
                                             const float* rightStart, const float* rightTarget) noexcept
        {
            using V = typename Lanes<T, lanes>::Vector;
            // A square's stores go to as many channels as it has lanes, at one offset. Host
            // buffers often hold their channels a power of two apart, where those stores share
            // a handful of cache sets: two squares of 16 would overflow them.
            constexpr int groupsTogether = lanes >= 16 ? 1 : 2;

            const T* const left = block.left;
            const T* const right = block.right;
            const int numSamples = block.numSamples;
            const int squaresEnd = numSamples - numSamples % lanes;
            const T length = (T) numSamples;

            for (int first = 0; first < block.numChannels; first += groupsTogether * lanes)
            {
                const int channels = block.numChannels - first < groupsTogether * lanes ? block.numChannels - first
                                                                                           : groupsTogether * lanes;
                const int fullGroups = channels / lanes;
                const int groups = (channels + lanes - 1) / lanes;
                RampGroup<T, lanes> state[groupsTogether];

                for (int g = 0; g < groups; ++g)
                {
                    T startL[lanes] = {}, stepL[lanes] = {}, startR[lanes] = {}, stepR[lanes] = {};

                    for (int i = 0; i < lanes && g * lanes + i < channels; ++i)
                    {
                        const int c = first + g * lanes + i;
                        startL[i] = (T) leftStart[c];
                        stepL[i] = ((T) leftTarget[c] - startL[i]) / length;
                        startR[i] = (T) rightStart[c];
                        stepR[i] = ((T) rightTarget[c] - startR[i]) / length;
                    }

                    for (int i = 0; i < lanes; ++i)
                        state[g].out[i] = g * lanes + i < channels
                                              ? block.channels[first + g * lanes + i] + block.startSample
                                              : nullptr;

                    loadVector (state[g].gainL, startL);
                    loadVector (state[g].gainR, startR);
                    loadVector (state[g].stepL, stepL);
                    loadVector (state[g].stepR, stepR);
                }

                int k = 0;

                for (; k < squaresEnd; k += lanes)
                {
                    for (int g = 0; g < fullGroups; ++g)
                    {
                        V rows[lanes];
                        rampSquare (state[g], left + k, right + k, rows);

                        // Row i: channel i's samples k to k + lanes - 1.
                        QUELVORA_UNROLL_ROWS
                        for (int i = 0; i < lanes; ++i)
                            storeVector (state[g].out[i] + k, rows[i]);
                    }

                    if (fullGroups < groups)
                    {
                        V rows[lanes];
                        rampSquare (state[fullGroups], left + k, right + k, rows);

                        for (int i = 0; i < channels - fullGroups * lanes; ++i)
                            storeVector (state[fullGroups].out[i] + k, rows[i]);
                    }
                }

                // Fewer samples than lanes remain: the square's other rows ramp on zeros.
                if (k < numSamples)
                {
                    const int remaining = numSamples - k;
                    T leftRest[lanes] = {}, rightRest[lanes] = {};

                    for (int j = 0; j < remaining; ++j)
                    {
                        leftRest[j] = left[k + j];
                        rightRest[j] = right[k + j];
                    }

                    for (int g = 0; g < groups; ++g)
                    {
                        V rows[lanes];
                        rampSquare (state[g], leftRest, rightRest, rows);

                        for (int i = 0; i < lanes && g * lanes + i < channels; ++i)
                            for (int j = 0; j < remaining; ++j)
                                state[g].out[i][k + j] = rows[i][j];
                    }
                }

            }
        }

        //==============================================================================
        // 128-bit vectors: SSE2, which every x86-64 CPU has, without a target of its own.
        void steadySse2 (const Block<float>& b, const float* l, const float* r) noexcept
        {
            steadyLanes<float, 4> (b, l, r);
        }

        void steadySse2 (const Block<double>& b, const float* l, const float* r) noexcept
        {
            steadyLanes<double, 2> (b, l, r);
        }

        void rampSse2 (const Block<float>& b, const float* l0, const float* l1, const float* r0, const float* r1) noexcept
        {
            rampLanes<float, 4> (b, l0, l1, r0, r1);
        }

        void rampSse2 (const Block<double>& b, const float* l0, const float* l1, const float* r0, const float* r1) noexcept
        {
            rampLanes<double, 2> (b, l0, l1, r0, r1);
        }

       #if QUELVORA_KERNELS_X86_64
        // 256-bit vectors; AVX2 without FMA, so that nothing can be fused.
        __attribute__ ((target ("avx2"))) void steadyAvx2 (const Block<float>& b, const float* l, const float* r) noexcept
        {
            steadyLanes<float, 8> (b, l, r);
        }

        __attribute__ ((target ("avx2"))) void steadyAvx2 (const Block<double>& b, const float* l, const float* r) noexcept
        {
            steadyLanes<double, 4> (b, l, r);
        }

        __attribute__ ((target ("avx2"))) void rampAvx2 (const Block<float>& b, const float* l0, const float* l1,
                                                         const float* r0, const float* r1) noexcept
        {
            rampLanes<float, 8> (b, l0, l1, r0, r1);
        }

        __attribute__ ((target ("avx2"))) void rampAvx2 (const Block<double>& b, const float* l0, const float* l1,
                                                         const float* r0, const float* r1) noexcept
        {
            rampLanes<double, 4> (b, l0, l1, r0, r1);
        }
        // 512-bit vectors; AVX-512F without FMA, so that nothing can be fused.
        __attribute__ ((target ("avx512f"))) void steadyAvx512 (const Block<float>& b, const float* l,
                                                                const float* r) noexcept
        {
            steadyLanes<float, 16> (b, l, r);
        }

        __attribute__ ((target ("avx512f"))) void steadyAvx512 (const Block<double>& b, const float* l,
                                                                const float* r) noexcept
        {
            steadyLanes<double, 8> (b, l, r);
        }

        __attribute__ ((target ("avx512f"))) void rampAvx512 (const Block<float>& b, const float* l0,
                                                              const float* l1, const float* r0,
                                                              const float* r1) noexcept
        {
            rampLanes<float, 16> (b, l0, l1, r0, r1);
        }

        __attribute__ ((target ("avx512f"))) void rampAvx512 (const Block<double>& b, const float* l0,
                                                              const float* l1, const float* r0,
                                                              const float* r1) noexcept
        {
            rampLanes<double, 8> (b, l0, l1, r0, r1);
        }
       #endif

        InstructionSet usable (InstructionSet set) noexcept
        {
            return canUse (set) ? set : InstructionSet::portable;
        }
    }

    bool canUse (InstructionSet set) noexcept
    {
        switch (set)
        {
            case InstructionSet::portable:
                return true;
           #if QUELVORA_KERNELS_X86_64
            case InstructionSet::sse2:
                return true;
            case InstructionSet::avx2:
                return __builtin_cpu_supports ("avx2");
            case InstructionSet::avx512:
                return __builtin_cpu_supports ("avx512f");
           #endif
            default:
                return false;
        }
    }

    InstructionSet widest() noexcept
    {
        if (canUse (InstructionSet::avx512))
            return InstructionSet::avx512;

        if (canUse (InstructionSet::avx2))
            return InstructionSet::avx2;

        return canUse (InstructionSet::sse2) ? InstructionSet::sse2 : InstructionSet::portable;
    }

    template <typename SampleType>
    void encodeSteady (const Block<SampleType>& block, const float* leftGains, const float* rightGains,
                       InstructionSet set) noexcept
    {
        switch (usable (set))
        {
           #if QUELVORA_KERNELS_X86_64
            case InstructionSet::avx512:
                return steadyAvx512 (block, leftGains, rightGains);
            case InstructionSet::avx2:
                return steadyAvx2 (block, leftGains, rightGains);
           #endif
            case InstructionSet::sse2:
                return steadySse2 (block, leftGains, rightGains);
            default:
                return steadyPortable (block, leftGains, rightGains);
        }
    }

    template <typename SampleType>
    void encodeRamp (const Block<SampleType>& block, const float* leftStart, const float* leftTarget,
                     const float* rightStart, const float* rightTarget, InstructionSet set) noexcept
    {
        if (block.numSamples <= 0)
            return;

        switch (usable (set))
        {
           #if QUELVORA_KERNELS_X86_64
            case InstructionSet::avx512:
                return rampAvx512 (block, leftStart, leftTarget, rightStart, rightTarget);
            case InstructionSet::avx2:
                return rampAvx2 (block, leftStart, leftTarget, rightStart, rightTarget);
           #endif
            case InstructionSet::sse2:
                return rampSse2 (block, leftStart, leftTarget, rightStart, rightTarget);
            default:
                return rampPortable (block, leftStart, leftTarget, rightStart, rightTarget);
        }
    }

    template void encodeSteady (const Block<float>&, const float*, const float*, InstructionSet) noexcept;
    template void encodeSteady (const Block<double>&, const float*, const float*, InstructionSet) noexcept;
    template void encodeRamp (const Block<float>&, const float*, const float*, const float*, const float*,
                              InstructionSet) noexcept;
    template void encodeRamp (const Block<double>&, const float*, const float*, const float*, const float*,
                              InstructionSet) noexcept;
}
