#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// What the window system holds for a component's native window, read on a
// connection of its own. The framework's requests may still sit in its own
// buffer: poll with the message loop running until the answer is the one expected.
namespace nativewindow
{
    // Creates the atoms, so that the framework finds them when it next builds a window.
    void internAtoms (std::initializer_list<const char*> names);

    bool isMapped (juce::Component& window);
    juce::String name (juce::Component& window);

    // The 32-bit items of a window property of type CARDINAL, at most maxItems of them.
    std::vector<juce::uint32> cardinals (juce::Component& window, const char* property, long maxItems);

    // Whether the window's _NET_WM_STATE lists the atom of that name.
    bool hasState (juce::Component& window, const char* stateAtom);
}
