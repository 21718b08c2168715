#include "link/LinkTestUtils.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;

    // Every processor's hub serves or joins the link: on a port of this process's
    // own, test processes running side by side, and any plug-in on the real port,
    // stay apart.
    const InterPluginHub::ScopedPortOverride linkPort (linktest::freeLoopbackPort());

    return RUN_ALL_TESTS();
}
