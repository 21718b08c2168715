#pragma once

#include "ChildProcess.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The X screen as a user's programs meet it, through the ordinary X tools:
// Xvfb and openbox, xwininfo and xprop, xdotool, xwd and netpbm.
namespace xscreen
{
    enum class WindowManager
    {
        none,
        openbox
    };

    // An X server of the test's own, on a free display, with a window manager on
    // it when asked. While it lives, DISPLAY names it, so every program the test
    // starts uses it. Both programs end with the object.
    class TestXServer final
    {
    public:
        TestXServer (WindowManager windowManager, int width, int height);
        ~TestXServer();

        // Empty once the server (and the window manager) are up, else what failed.
        const std::string& getError() const noexcept { return error; }
        const std::string& getDisplayName() const noexcept { return displayName; }

    private:
        std::unique_ptr<ChildProcess> server, manager;
        std::optional<std::string> previousDisplay;
        std::string displayName, error;
    };

    struct Window
    {
        std::string id;         // "0x..." as the X tools print it
        std::string name;       // empty when it has none
        int depth = 0;          // 0 for a child of the root
        std::string topLevelId; // the child of the root that holds it
        int x = 0, y = 0;       // on the screen
        int width = 0, height = 0;
    };

    // Every window of the screen (xwininfo -root -tree), each parent before its
    // children, siblings from the top of the stacking order down.
    std::vector<Window> listWindows();

    // Those with exactly that name.
    std::vector<Window> findWindows (const std::vector<Window>& windows, const std::string& name);

    // Mapped, and its ancestors too (xwininfo's "IsViewable").
    bool isViewable (const std::string& id);

    // A property as xprop prints it, "NAME(TYPE) = value"; empty when it could not be read.
    std::string readProperty (const std::string& id, const std::string& name);

    // The process that made the window (_NET_WM_PID), -1 when it does not say.
    long windowProcess (const std::string& id);

    // Pointer events through the server's XTEST extension (xdotool).
    bool click (int x, int y, int button = 1);

    // Presses at the first point, moves through the others and releases at the last.
    bool drag (const std::vector<std::pair<int, int>>& points);

    // Keys pressed and released as a keyboard does it, to the window with the
    // input focus ("alt+s", as xdotool names keys).
    bool pressKeys (const std::string& keys);

    // The window with the input focus, as listWindows names it; empty when there is none.
    std::string inputFocus();

    struct Colour
    {
        int red = 0, green = 0, blue = 0;
    };

    struct Image
    {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgb;

        bool isEmpty() const noexcept { return width <= 0 || height <= 0; }
        Colour at (int x, int y) const;
        Image cropped (int left, int top, int cropWidth, int cropHeight) const;

        // Written as a PNG file through netpbm; false when that failed.
        bool savePng (const std::string& path) const;
    };

    // What the whole screen shows (xwd -root, read through xwdtopnm).
    Image grabScreen();

    // A PNG file's colours, without its alpha (pngtopnm); empty when it cannot be decoded.
    Image readPng (const std::string& path);

    // The largest difference of the three channels.
    int distance (Colour a, Colour b);
} // namespace xscreen
