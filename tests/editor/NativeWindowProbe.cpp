/*
 * On Linux, answers questions about a component's native window by turning the component into an X
 * window id and asking the X server over one shared connection. A missing connection or window
 * gives an empty or false answer rather than an error. Property reads share one helper that copies
 * the items out and releases Xlib's buffer; the cardinal and state queries are built on it. On
 * other platforms the same functions answer from the component itself or return an empty or false
 * result.
 */
#include "NativeWindowProbe.h"

#if JUCE_LINUX
 #include <X11/Xatom.h>
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#endif

namespace nativewindow
{
   #if JUCE_LINUX
    namespace
    {
        // Opened on the first call and kept for the life of the process. A failed open is
        // remembered as null as well and not tried again, so callers test for null before using
        // it.
        Display* display()
        {
            static Display* const d = XOpenDisplay (nullptr);
            return d;
        }

        ::Window windowOf (juce::Component& window)
        {
            if (auto* peer = window.getPeer())
                return (::Window) peer->getNativeHandle();

            // Zero is no valid window id, so callers treat it as "no native window yet".
            return 0;
        }

        // The items of a 32-bit property; Xlib hands them over as longs.
        std::vector<unsigned long> property (juce::Component& window, const char* propertyName, Atom type,
                                             long maxItems)
        {
            std::vector<unsigned long> items;
            const auto w = windowOf (window);

            if (display() == nullptr || w == 0)
                return items;

            const auto atom = XInternAtom (display(), propertyName, False);
            Atom actualType = 0;
            int actualFormat = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;

            // Offset and length count 32-bit units, so maxItems is a number of items here. A
            // property of another type still reports success, but with a count of zero, which
            // leaves the list empty.
            if (XGetWindowProperty (display(), w, atom, 0, maxItems, False, type, &actualType, &actualFormat, &count,
                                    &remaining, &data)
                    == Success
                && data != nullptr)
            {
                if (actualFormat == 32)
                {
                    const auto* longs = reinterpret_cast<const unsigned long*> (data);
                    items.assign (longs, longs + count);
                }

                // Xlib allocated the buffer, so it is released here even when the format was not
                // 32 and nothing was copied.
                XFree (data);
            }

            return items;
        }
    }

    void internAtoms (std::initializer_list<const char*> names)
    {
        if (display() == nullptr)
            return;

        for (auto* n : names)
            XInternAtom (display(), n, False);

        XSync (display(), False);
    }

    bool isMapped (juce::Component& window)
    {
        const auto w = windowOf (window);
        XWindowAttributes attributes {};
        // IsViewable also requires the ancestors to be mapped; a mapped window inside an unmapped
        // one gives false.
        return display() != nullptr && w != 0 && XGetWindowAttributes (display(), w, &attributes) != 0
               && attributes.map_state == IsViewable;
    }

    juce::String name (juce::Component& window)
    {
        const auto w = windowOf (window);
        XTextProperty text {};

        // Set as UTF8_STRING, which XFetchName does not hand back.
        if (display() == nullptr || w == 0 || XGetWMName (display(), w, &text) == 0 || text.value == nullptr)
            return {};

        const auto result = juce::String::fromUTF8 (reinterpret_cast<const char*> (text.value), (int) text.nitems);
        XFree (text.value);
        return result;
    }

    std::vector<juce::uint32> cardinals (juce::Component& window, const char* propertyName, long maxItems)
    {
        std::vector<juce::uint32> result;

        for (auto item : property (window, propertyName, XA_CARDINAL, maxItems))
            result.push_back ((juce::uint32) item);

        return result;
    }

    bool hasState (juce::Component& window, const char* stateAtom)
    {
        if (display() == nullptr)
            return false;

        const auto wanted = XInternAtom (display(), stateAtom, False);

        // Reads at most 64 states; one listed beyond that would not be found.
        for (auto item : property (window, "_NET_WM_STATE", XA_ATOM, 64))
            if ((Atom) item == wanted)
                return true;

        return false;
    }
   #else
    void internAtoms (std::initializer_list<const char*>) {}
    bool isMapped (juce::Component& window) { return window.isShowing(); }
    juce::String name (juce::Component& window) { return window.getName(); }
    std::vector<juce::uint32> cardinals (juce::Component&, const char*, long) { return {}; }
    bool hasState (juce::Component&, const char*) { return false; }
   #endif
}
