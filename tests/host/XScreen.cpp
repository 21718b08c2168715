/*
 * Starts an X server of its own and drives it by running command line tools, whose text or image
 * output is parsed here. The TestXServer constructor puts the new display into the process
 * environment, and the tools find it there, so the object has to be alive while the free functions
 * are called. The ids from listWindows feed isViewable, readProperty and windowProcess. Pictures
 * from the screen and from PNG files go through the same decoder, readPpm. A tool that fails shows
 * up as an empty value, false or -1.
 */
#include "XScreen.h"

#include "Waiting.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace xscreen
{
    namespace
    {
        // Ceilings in milliseconds, not delays: a wait ends as soon as what it waits for has
        // happened.
        constexpr int serverStartMs = 10000;
        constexpr int managerStartMs = 10000;
        constexpr int stopGraceMs = 2000;
        constexpr int toolMs = 5000;

        const char* const installHint = " (the README's install command installs it)";

        // The display number Xvfb writes to the descriptor once it takes connections.
        std::optional<std::string> readDisplayNumber (int fd, int timeoutMs)
        {
            // One end time is fixed before the loop and each poll gets what is left of it, so a
            // line that arrives in pieces cannot stretch the wait.
            const auto end = waiting::after (timeoutMs);
            std::string text;

            while (text.find ('\n') == std::string::npos)
            {
                pollfd descriptor{ fd, POLLIN, 0 };

                // 0 is a timeout and -1 an error, and both give up. A hang-up counts as ready, and
                // the read below then tells it apart.
                if (poll (&descriptor, 1, waiting::msLeft (end)) != 1)
                    return {};

                char chunk[64];
                const auto got = read (fd, chunk, sizeof (chunk));

                // Zero means that each write end is closed, as when Xvfb exits before it has a
                // display.
                if (got <= 0)
                    return {};

                text.append (chunk, (size_t) got);
            }

            // A read may bring more than the line, so the text is cut at the first newline: "99\n"
            // gives "99". A blank line counts as no number.
            text = text.substr (0, text.find ('\n'));
            return text.empty() ? std::nullopt : std::optional<std::string> (text);
        }

        bool hasWindowManager()
        {
            // A window manager that follows the EWMH standard sets this property on the root
            // window. xprop can succeed on a property that is not set, so the printed value is
            // looked for as well as the exit status.
            const auto result = runCommand ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }, toolMs);
            return result.succeeded() && result.output.find ("window id #") != std::string::npos;
        }
    } // namespace

    TestXServer::TestXServer (WindowManager windowManager, int width, int height)
    {
        // Copied at once, since the setenv below may overwrite what getenv points at. The optional
        // keeps an unset DISPLAY apart from one set to an empty text.
        if (const char* current = std::getenv ("DISPLAY"))
            previousDisplay = current;

        int ready[2];

        // Close-on-exec keeps both ends out of other programs started meanwhile. The write end is
        // meant for Xvfb, so its number is given twice below: as the -displayfd argument and in
        // the Setup.
        if (pipe2 (ready, O_CLOEXEC) != 0)
        {
            error = "no pipe for Xvfb";
            return;
        }

        server = std::make_unique<ChildProcess> (ChildProcess::Setup{
            { "Xvfb", "-displayfd", std::to_string (ready[1]), "-screen", "0",
              std::to_string (width) + "x" + std::to_string (height) + "x24", "-nolisten", "tcp", "-noreset" },
            false,
            false,
            ready[1] });
        // This copy of the write end has to go before the read. While it is open, an Xvfb that
        // dies causes no end of file, and the wait would run for its full ten seconds.
        close (ready[1]);
        const auto number = readDisplayNumber (ready[0], serverStartMs);
        close (ready[0]);

        if (! number.has_value())
        {
            // DISPLAY is still untouched here and displayName stays empty. The destructor still
            // terminates the server process.
            error = std::string ("Xvfb did not start") + installHint;
            return;
        }

        displayName = ":" + *number;
        // This has to come before openbox and the xprop calls of hasWindowManager, which find the
        // server through the environment. It changes the whole process, so of two nested objects
        // the inner one must go first to restore the right value.
        setenv ("DISPLAY", displayName.c_str(), 1);

        if (windowManager == WindowManager::none)
            return;

        manager = std::make_unique<ChildProcess> (ChildProcess::Setup{ { "openbox", "--sm-disable" }, false, false, -1 });

        // The wait also ends when openbox exits, which saves the rest of the time limit. It then
        // counts as fulfilled, so isRunning is asked once more to tell a dead manager from a ready
        // one.
        if (! waiting::waitFor ([this] { return ! manager->isRunning() || hasWindowManager(); }, managerStartMs, 50) ||
            ! manager->isRunning())
            error = std::string ("openbox did not start") + installHint;
    }

    TestXServer::~TestXServer()
    {
        // The window manager is a client of the server, so it goes first, while its connection
        // still stands.
        if (manager != nullptr)
            manager->terminate (stopGraceMs);

        if (server != nullptr)
            server->terminate (stopGraceMs);

        // Restoring an empty text where there was no variable would not be the same to programs
        // that test for it, hence the unsetenv.
        if (previousDisplay.has_value())
            setenv ("DISPLAY", previousDisplay->c_str(), 1);
        else
            unsetenv ("DISPLAY");
    }

    //==============================================================================
    std::vector<Window> listWindows()
    {
        // A window that goes while xwininfo walks the tree fails the walk: then again.
        CommandResult result;

        // The loop relies on a fresh CommandResult not counting as succeeded. Five tries of toolMs
        // each bound it to about 25 seconds.
        for (int attempt = 0; attempt < 5 && ! result.succeeded(); ++attempt)
            result = runCommand ({ "xwininfo", "-root", "-tree" }, toolMs);

        std::vector<Window> windows;

        // After five failures the caller gets an empty list, the same as for a screen without
        // windows.
        if (! result.succeeded())
            return windows;

        // "     0x600009 "name": ("res" "class")  490x375+650+20  +650+20": the
        // first offset is from the parent, the second on the screen.
        static const std::regex line (
            R"(^( *)(0x[0-9a-fA-F]+) (.*?): \(.*\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+)\s*$)");
        std::istringstream stream (result.output);
        std::string topLevel;

        for (std::string text; std::getline (stream, text);)
        {
            std::smatch match;

            // Lines that are no window entry, such as the heading of the listing, are passed over.
            // In the sample line above the groups give 490 and 375 as the size and 650 and 20 as
            // the place on the screen; the offset from the parent is matched but not captured.
            if (! std::regex_match (text, match, line))
                continue;

            Window window;
            window.id = match[2];
            const std::string name = match[3];
            // xwininfo quotes a real name and prints an unquoted remark for a window without one,
            // which becomes empty here. The size check keeps a single quote from serving as both
            // ends.
            window.name = name.size() >= 2 && name.front() == '"' && name.back() == '"'
                              ? name.substr (1, name.size() - 2)
                              : std::string();
            // Children of the root are indented by 5 blanks and each level below by 3 more: 5
            // gives 0, 8 gives 1, 11 gives 2.
            window.depth = std::max (0, ((int) match[1].length() - 5) / 3);
            window.width = std::stoi (match[4]);
            window.height = std::stoi (match[5]);
            window.x = std::stoi (match[6]);
            window.y = std::stoi (match[7]);

            // A parent is listed before its children, so the last id seen at depth 0 is the
            // ancestor of each deeper line up to the next one at depth 0. At depth 0 a window is
            // its own top level.
            if (window.depth == 0)
                topLevel = window.id;

            window.topLevelId = topLevel;
            windows.push_back (window);
        }

        return windows;
    }

    std::vector<Window> findWindows (const std::vector<Window>& windows, const std::string& name)
    {
        std::vector<Window> found;
        // The order of the list is kept, and an empty name finds the windows without one.
        std::copy_if (windows.begin(), windows.end(), std::back_inserter (found),
                      [&] (const Window& window) { return window.name == name; });
        return found;
    }

    bool isViewable (const std::string& id)
    {
        // A window that has gone makes the tool fail, which reads as not viewable.
        const auto result = runCommand ({ "xwininfo", "-id", id }, toolMs);
        return result.succeeded() && result.output.find ("Map State: IsViewable") != std::string::npos;
    }

    std::string readProperty (const std::string& id, const std::string& name)
    {
        const auto result = runCommand ({ "xprop", "-id", id, name }, toolMs);

        if (! result.succeeded())
            return {};

        auto text = result.output;

        // The end of the text is trimmed; line breaks between the lines of a longer value stay.
        while (! text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();

        return text;
    }

    long windowProcess (const std::string& id)
    {
        const auto text = readProperty (id, "_NET_WM_PID");
        // "_NET_WM_PID(CARDINAL) = 4242" gives 4242: the 3 skips the " = " itself. A property that
        // is missing or could not be read has no such sign and gives -1.
        const auto equals = text.find (" = ");
        return equals == std::string::npos ? -1 : std::strtol (text.c_str() + equals + 3, nullptr, 10);
    }

    //==============================================================================
    bool click (int x, int y, int button)
    {
        // Held for a while as a hand holds it: the framework's menus watch the
        // button on a 20 Hz timer as well as through the events.
        return runCommand ({ "xdotool", "mousemove", std::to_string (x), std::to_string (y), "sleep", "0.05",
                             "mousedown", std::to_string (button), "sleep", "0.15", "mouseup", std::to_string (button) },
                           toolMs)
            .succeeded();
    }

    // The whole gesture is one xdotool command, built up word by word. Its pauses count against
    // toolMs: 100 points would sleep 100 x 0.05 = 5 seconds, the entire limit, so a path has to
    // stay well below that.
    bool drag (const std::vector<std::pair<int, int>>& points)
    {
        if (points.empty())
            return false;

        // Short pauses between the steps, so that each is its own event. (No
        // "--sync": xdotool waits for ever for a move to where the pointer is.)
        std::vector<std::string> arguments{ "xdotool" };

        const auto moveTo = [&] (const std::pair<int, int>& point)
        {
            for (const auto& word : { std::string ("mousemove"), std::to_string (point.first),
                                      std::to_string (point.second), std::string ("sleep"), std::string ("0.05") })
                arguments.push_back (word);
        };

        // The pointer has to be at the first point before the button goes down, or the press would
        // land wherever it was left.
        moveTo (points.front());
        arguments.insert (arguments.end(), { "mousedown", "1", "sleep", "0.05" });

        // With a single point this adds nothing, and the drag is a press and release in place.
        for (size_t i = 1; i < points.size(); ++i)
            moveTo (points[i]);

        arguments.insert (arguments.end(), { "mouseup", "1" });
        return runCommand (arguments, toolMs).succeeded();
    }

    bool pressKeys (const std::string& keys) { return runCommand ({ "xdotool", "key", keys }, toolMs).succeeded(); }

    std::string inputFocus()
    {
        // With "-f" xdotool reports the window that has the focus even when it is not a top-level
        // one.
        const auto result = runCommand ({ "xdotool", "getwindowfocus", "-f" }, toolMs);
        char* end = nullptr;
        const auto id = std::strtoul (result.output.c_str(), &end, 10);

        // No digits leave end at the start of the text, and an id of 0 is X's "no window".
        if (! result.succeeded() || end == result.output.c_str() || id == 0)
            return {};

        std::ostringstream text;
        // xdotool prints decimal and xwininfo hexadecimal, so the number is rewritten to compare
        // equal with Window::id: 6291465 becomes "0x600009".
        text << "0x" << std::hex << id;
        return text.str();
    }

    //==============================================================================
    Colour Image::at (int x, int y) const
    {
        // Outside the picture, or in an empty one, the answer is -1 in each channel, a colour that
        // no pixel can have.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return { -1, -1, -1 };

        // Rows lie one after the other with three bytes a pixel: at width 100, the pixel (2, 1)
        // starts at 3 * (100 + 2) = 306.
        const auto* p = rgb.data() + 3 * ((size_t) y * (size_t) width + (size_t) x);
        return { p[0], p[1], p[2] };
    }

    Image Image::cropped (int left, int top, int cropWidth, int cropHeight) const
    {
        Image part;

        // A rectangle that sticks out is refused with an empty image, not clipped: left 90 and
        // width 20 do not fit a width of 100.
        if (left < 0 || top < 0 || cropWidth <= 0 || cropHeight <= 0 || left + cropWidth > width ||
            top + cropHeight > height)
            return part;

        part.width = cropWidth;
        part.height = cropHeight;
        part.rgb.resize (3 * (size_t) cropWidth * (size_t) cropHeight);

        // Copied row by row, since a row of the source is longer than the part taken from it
        // whenever the crop is narrower.
        for (int y = 0; y < cropHeight; ++y)
            std::copy_n (rgb.data() + 3 * ((size_t) (top + y) * (size_t) width + (size_t) left),
                         3 * (size_t) cropWidth, part.rgb.data() + 3 * (size_t) y * (size_t) cropWidth);

        return part;
    }

    bool Image::savePng (const std::string& path) const
    {
        if (isEmpty())
            return false;

        const auto pnmPath = path + ".ppm";
        {
            // The inner scope closes the stream, and so flushes it, before pnmtopng opens the
            // file.
            std::ofstream pnm (pnmPath, std::ios::binary);
            pnm << "P6\n" << width << " " << height << "\n255\n";
            pnm.write ((const char*) rgb.data(), (std::streamsize) rgb.size());

            if (! pnm)
                return false;
        }

        const auto result = runCommand ({ "pnmtopng", pnmPath }, toolMs);
        // The intermediate file goes whether or not the conversion worked.
        std::remove (pnmPath.c_str());

        if (! result.succeeded() || result.output.empty())
            return false;

        std::ofstream png (path, std::ios::binary);
        png.write (result.output.data(), (std::streamsize) result.output.size());
        return (bool) png;
    }

    namespace
    {
        // A binary PPM ("P6"). xwdtopnm writes 16 bits a sample (maxval 65535) once
        // the screen's colour map says so, as it does when JUCE windows are open.
        Image readPpm (const std::string& bytes)
        {
            // Stays empty until the header and the length have been checked, so malformed input
            // comes back as an empty image.
            Image image;
            size_t position = 0;

            // Reads the next decimal number of the header and leaves position just behind it.
            // Blanks and "#" comments before it are skipped in turn, as several may follow each
            // other. Without a digit there the result is -1, which the check of the header
            // refuses.
            const auto nextNumber = [&]() -> long
            {
                for (;;)
                {
                    while (position < bytes.size() && std::isspace ((unsigned char) bytes[position]))
                        ++position;

                    if (position < bytes.size() && bytes[position] == '#')
                    {
                        while (position < bytes.size() && bytes[position] != '\n')
                            ++position;

                        continue;
                    }

                    break;
                }

                long value = -1;

                for (; position < bytes.size() && std::isdigit ((unsigned char) bytes[position]); ++position)
                    value = (value < 0 ? 0 : value * 10) + (bytes[position] - '0');

                return value;
            };

            if (bytes.compare (0, 2, "P6") != 0)
                return image;

            position = 2;
            // The three are initialised from left to right, which is the order they have in the
            // header; swapping them would swap their values.
            const auto width = nextNumber(), height = nextNumber(), maximum = nextNumber();

            if (width <= 0 || height <= 0 || maximum <= 0 || maximum > 65535 || position >= bytes.size())
                return image;

            // Exactly one is skipped, since the next byte is already a sample and may happen to
            // have the value of a blank.
            ++position; // the single blank after the maximum
            const size_t bytesPerSample = maximum > 255 ? 2 : 1;
            const auto samples = 3 * (size_t) width * (size_t) height;

            // Checked before the resize, so a header that promises more than the data holds
            // reserves nothing. Bytes beyond the picture are ignored.
            if (bytes.size() - position < samples * bytesPerSample)
                return image;

            image.width = (int) width;
            image.height = (int) height;
            image.rgb.resize (samples);
            const auto* data = reinterpret_cast<const unsigned char*> (bytes.data() + position);

            for (size_t i = 0; i < samples; ++i)
            {
                // Two-byte samples have the high byte first: 0x12 0x34 is 4660.
                const long value = bytesPerSample == 2 ? (data[2 * i] << 8) | data[2 * i + 1] : data[i];
                // Scaled to 0..255, with half the maximum added for rounding: 4660 of 65535 gives
                // (1188300 + 32767) / 65535 = 18. With a maximum of 255 the value stays as it is.
                image.rgb[i] = (std::uint8_t) ((value * 255 + maximum / 2) / maximum);
            }

            return image;
        }
    } // namespace

    Image grabScreen()
    {
        // The shell makes the pipe and reports the status of its last command, xwdtopnm. A failing
        // xwd therefore shows up through what xwdtopnm makes of its input.
        const auto result = runCommand ({ "sh", "-c", "xwd -root -silent | xwdtopnm -quiet" }, toolMs);
        return result.succeeded() ? readPpm (result.output) : Image();
    }

    Image readPng (const std::string& path)
    {
        const auto result = runCommand ({ "pngtopnm", path }, toolMs);
        return result.succeeded() ? readPpm (result.output) : Image();
    }

    int distance (Colour a, Colour b)
    {
        // (10, 20, 30) and (12, 15, 30) are 5 apart, from the green channel.
        return std::max ({ std::abs (a.red - b.red), std::abs (a.green - b.green), std::abs (a.blue - b.blue) });
    }
} // namespace xscreen
