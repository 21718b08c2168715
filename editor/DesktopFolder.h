#pragma once

#include <juce_core/juce_core.h>

// Where the user's desktop is: on Windows the shell's desktop folder, on Linux
// the XDG desktop folder, else ~/Desktop. Read afresh on every call.
namespace DesktopFolder
{
    juce::File get();
}
