/*
 * Opens one X connection to create the atoms that new windows need, before main through a
 * namespace-level constant, and offers an error handler that logs and carries on.
 */
#include "DisplayForPeers.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <initializer_list>

bool prepareDisplayForPeers()
{
    // A local static, so the lambda runs once, on the first call; a failed open is remembered too
    // and not tried again.
    static Display* const display = [] () -> Display*
    {
        auto* d = XOpenDisplay (nullptr);

        if (d == nullptr)
            return nullptr;

        // False for only_if_exists makes the server create a missing name.
        for (auto name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                           "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                           "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS",
                           "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE",
                           "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE" })
            XInternAtom (d, name, False);

        // Waits until the server has handled all requests so far.
        XSync (d, False);
        return d;
    }();

    return display != nullptr;
}

void reportXErrorsInsteadOfExiting()
{
    // Xlib ignores the handler's return value; returning at all keeps the process running.
    XSetErrorHandler ([] (Display* d, XErrorEvent* error)
                      {
                          char text[256] = {};
                          XGetErrorText (d, error->error_code, text, (int) sizeof (text));
                          std::fprintf (stderr, "X error: %s (request %d.%d, resource 0x%lx)\n", text,
                                        (int) error->request_code, (int) error->minor_code, error->resourceid);
                          return 0;
                      });
}

namespace
{
    // The framework reads the atoms once, when it first opens the display: before main.
    [[maybe_unused]] const bool preparedAtStartUp = prepareDisplayForPeers();
}
