#pragma once

// Makes the X display able to take JUCE windows, or returns false when there is none.
// A bare X server (Xvfb without a window manager) lacks the window-manager atoms that
// JUCE 7 sets on every new window, and a JUCE program without an X error handler of
// its own dies on BadAtom; interning them first, on a connection kept open so the
// server does not reset, avoids that. It runs once at start-up, before the framework
// opens the display; later calls only report. Every JUCE copy in the process (a
// hosted plug-in has its own) finds the atoms then.
bool prepareDisplayForPeers();

// For a process that hosts plug-ins, as a host's toolkit does: an X error is
// reported on stderr instead of ending the process. Windows come and go under
// other clients (a window manager's frames, another process's windows), so a
// request can name a window that has just gone; without a handler Xlib exits
// on it. The handler is the process's, shared by every JUCE copy in it.
void reportXErrorsInsteadOfExiting();
