#include "DesktopFolder.h"

juce::File DesktopFolder::get()
{
    // The framework asks the shell on Windows and reads the XDG user folders,
    // falling back to ~/Desktop, on Linux.
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}
