#include "FuzzSupport.h"

#include <array>
#include <limits>

// A host hands setStateInformation whatever its project file holds. The input
// is the blob itself; its size picks the host, since the first-load rule and
// the order range differ between them.
namespace
{
    std::array<HostIdentity::Pose, 3> hosts()
    {
        return { { fuzzsupport::vst3Host(),
                   { "fuzz-host", "", juce::AudioProcessor::wrapperType_AAX },
                   { "reaper", "7.0.0.0", juce::AudioProcessor::wrapperType_VST3 } } };
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::initialiseFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    {
        static const auto poses = hosts();
        fuzzsupport::UnlinkedProcessor instance (poses[size % poses.size()]);
        instance.processor.setStateInformation (data, (int) size);
        fuzzsupport::checkProcessor (instance.processor);
    }

    fuzzsupport::drainMessageQueue();
    return 0;
}
