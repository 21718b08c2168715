#pragma once

// Makes the X display able to take JUCE windows, or returns false when there is none.
// A bare X server (Xvfb without a window manager) lacks the window-manager atoms that
// JUCE 7 sets on every new window, and a JUCE program without an X error handler of
// its own dies on BadAtom; interning them first, on a connection kept open so the
// server does not reset, avoids that. It runs once at start-up, before the framework
// opens the display; later calls only report. Every JUCE copy in the process (a
// hosted plug-in has its own) finds the atoms then.
bool prepareDisplayForPeers();
