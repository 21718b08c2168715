// The editor as a user meets it: the built bundle in three quelvora-host
// processes on the real link port, each instance's editor in a window of its
// own on an X server of the test's own, bare and under openbox. Real pointer
// events (xdotool) open the shared overlay from a logo button, drag another
// instance's source in it and switch a panner view through its menu; the screen
// is read back with xwininfo, xprop and xwd. A real key press (Alt+S) into an
// editor, with a home of its own, saves its screenshots. Pictures for review are
// written to the build tree.

#include "HostProcess.h"
#include "Waiting.h"
#include "XScreen.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    using namespace xscreen;
    using waiting::waitFor;

    constexpr int linkPort = 2037;
    constexpr int screenWidth = 1280, screenHeight = 1024;
    constexpr int windowWaitMs = 5000;

    // Long enough for what the instances pass over the link to have arrived.
    constexpr int settleMs = 300;

    // Polls, 50 ms apart, that must find a window unchanged before it counts as placed.
    constexpr int settledPolls = 4;

    // The framework's menus take no release as a choice within 250 ms of opening.
    constexpr int menuSettleMs = 400;
    constexpr int menuAnswerMs = 1000;
    constexpr int maxMenuNudges = 3;

    // The editor and where its parts lie in it.
    constexpr int editorWidth = 490, editorHeight = 375;
    constexpr int pannerX = 15, pannerY = 20, pannerWidth = 380, pannerHeight = 190;
    constexpr int logoCentreX = 30, logoCentreY = 355;

    // A spot of the header the editor paints itself, clear of the logo button and of every control.
    constexpr int headerSpotX = 110, headerSpotY = 360;

    // The overlay as every instance starts it, and the framework's title bar.
    const std::string overlayTitle = "Quelvora Overlay";
    constexpr int overlayX = 100, overlayY = 100, overlayWidth = 500, overlayHeight = 250;
    constexpr int titleBarHeight = 26;

    // What Alt+S saves, each file followed by its log line, and the folder and
    // the desktop, as the user's XDG folders name it, that they go to.
    struct SavedScreenshot
    {
        const char* fileName;
        int width, height;
        const char* logText;
    };

    const SavedScreenshot savedScreenshots[] = {
        { "Quelvora_2.png", 980, 750, "Screenshot saved at double resolution to: " },
        { "Quelvora_4.png", 1960, 1500, "Screenshot saved at quadruple resolution to: " },
        { "Quelvora_8.png", 3920, 3000, "Screenshot saved at eight-times resolution to: " },
    };

    const std::string screenshotFolderName = "PluginScreenshots";
    const std::string desktopFolderName = "Schreibtisch";
    const std::string screenshotFailure = "Failed to save screenshot.";

    // How far a pixel of the first screenshot, seen at the editor's size, may lie
    // from the screen's, and the share of pixels that may lie further.
    constexpr int differentPixel = 48;
    constexpr double maxDifferentShare = 0.02;

    // Three PNG encodings, the largest 3920 x 3000, on a machine shared with others.
    constexpr int screenshotWaitMs = 20000;

    const Colour accentColour{ 0x56, 0xC2, 0xED };
    const Colour white{ 0xFF, 0xFF, 0xFF };

    // How far a screen pixel inside a dot may lie from the dot's colour, and how
    // far one outside every dot lies at least.
    constexpr int sameColour = 24;
    constexpr int otherColour = 60;

    struct Track
    {
        std::string name, colour;
        Colour marker;
        int windowX, windowY;
        double azimuth, elevation, width;
    };

    // Clear of the overlay and of one another, with room for a frame above each.
    // Beta is the source dragged; Gamma, a stereo source at width 60, is pictured.
    const Track tracks[] = {
        { "Alpha Track", "ffe53935", { 0xE5, 0x39, 0x35 }, 650, 30, 0.0, 0.0, 0.0 },
        { "Beta Track", "ffff9800", { 0xFF, 0x98, 0x00 }, 650, 480, 30.0, 20.0, 40.0 },
        { "Gamma Track", "ff43a047", { 0x43, 0xA0, 0x47 }, 100, 480, -45.0, 10.0, 60.0 },
    };

    std::vector<std::pair<std::string, double>> trackAngles (const Track& track)
    {
        return { { "azimuth", track.azimuth }, { "elevation", track.elevation }, { "width", track.width } };
    }

    // The parameters as the instance itself holds them, from its saved state.
    std::map<std::string, double> ownParameters (HostProcess& host)
    {
        std::map<std::string, double> values;
        const auto state = host.command ("state 0");
        static const std::regex parameter (R"re(<PARAM id="(\w+)" value="([-0-9.e]+)"/>)re");

        for (std::sregex_iterator match (state.begin(), state.end(), parameter), end; match != end; ++match)
            values[(*match)[1]] = std::stod ((*match)[2]);

        return values;
    }

    //==============================================================================
    // Where a panner view draws a direction: the rectangular view from +180 at the
    // left to -180 at the right and +90 at the top, the top-down view with the
    // front up and +90 on the left, 10 pixels in from the nearer edges.
    struct Point
    {
        double x, y;
    };

    constexpr double radiansPerDegree = 3.14159265358979 / 180.0;

    Point rectangularPoint (double azimuth, double elevation, double w, double h)
    {
        return { w * 0.5 - azimuth / 180.0 * 0.5 * w, h * 0.5 - elevation / 90.0 * 0.5 * h };
    }

    Point topDownPoint (double azimuth, double elevation, double w, double h)
    {
        const double r = std::min (w, h) * 0.5 - 10.0;
        const double a = azimuth * radiansPerDegree, e = elevation * radiansPerDegree;
        return { w * 0.5 - r * std::sin (a) * std::cos (e), h * 0.5 - r * std::cos (a) * std::cos (e) };
    }

    // A source as a view draws it: the white centre dot and the two edge dots
    // width/2 either side.
    struct Dots
    {
        Point centre, edgeA, edgeB;
    };

    Dots rectangularDots (double azimuth, double elevation, double width, double w, double h)
    {
        const auto centre = rectangularPoint (azimuth, elevation, w, h);
        const double half = width * 0.25 / 180.0 * w;
        return { centre, { centre.x - half, centre.y }, { centre.x + half, centre.y } };
    }

    Dots topDownDots (double azimuth, double elevation, double width, double w, double h)
    {
        return { topDownPoint (azimuth, elevation, w, h), topDownPoint (azimuth + width / 2, elevation, w, h),
                 topDownPoint (azimuth - width / 2, elevation, w, h) };
    }

    // The pixel whose area holds the point, in an image whose origin lies at (x0, y0) of the view.
    Colour pixelAt (const Image& image, int x0, int y0, Point p)
    {
        return image.at (x0 + (int) std::floor (p.x), y0 + (int) std::floor (p.y));
    }

    std::string describe (Colour c)
    {
        return "(" + std::to_string (c.red) + ", " + std::to_string (c.green) + ", " + std::to_string (c.blue) + ")";
    }

    std::string describe (Point p) { return "(" + std::to_string (p.x) + ", " + std::to_string (p.y) + ")"; }

    // Empty when the edge dots (and, when asked, the centre dot) show in their
    // colours at the view's origin (x0, y0) of the image, else what differs.
    std::string checkDots (const Image& image, int x0, int y0, const Dots& dots, Colour marker, bool withCentre)
    {
        struct Expected
        {
            const char* what;
            Point point;
            Colour colour;
        };

        std::vector<Expected> expected{ { "edge dot A", dots.edgeA, marker }, { "edge dot B", dots.edgeB, marker } };

        if (withCentre)
            expected.push_back ({ "centre dot", dots.centre, white });

        std::string problems;

        for (const auto& dot : expected)
            if (const auto seen = pixelAt (image, x0, y0, dot.point); distance (seen, dot.colour) > sameColour)
                problems += std::string (dot.what) + " at " + describe (dot.point) + " is " + describe (seen) +
                            ", not " + describe (dot.colour) + "; ";

        return problems;
    }

    // Empty when none of the edge dots shows in the marker colour any more.
    std::string checkDotsGone (const Image& image, int x0, int y0, const Dots& dots, Colour marker)
    {
        std::string problems;

        for (const auto& point : { dots.edgeA, dots.edgeB })
            if (const auto seen = pixelAt (image, x0, y0, point); distance (seen, marker) < otherColour)
                problems += "a dot still shows at " + describe (point) + ": " + describe (seen) + "; ";

        return problems;
    }

    //==============================================================================
    // The gestures of one parameter in an "events" answer: empty when every change
    // lay inside a begun and not yet ended gesture, every gesture ended, and there
    // were changes or none as expected; else what was wrong.
    std::string checkChangesInGestures (const std::string& events, const std::string& parameter, bool expectChanges)
    {
        int open = 0, changes = 0, gestures = 0;

        for (const auto& word : splitWords (events))
        {
            if (word == "begin:" + parameter)
            {
                ++open;
                ++gestures;
            }
            else if (word == "end:" + parameter)
            {
                if (--open < 0)
                    return "an end without a begin of " + parameter;
            }
            else if (word == "change:" + parameter)
            {
                if (open <= 0)
                    return "a change of " + parameter + " outside a gesture";

                ++changes;
            }
        }

        if (open != 0)
            return "a gesture of " + parameter + " was never ended";

        if (gestures == 0)
            return "no gesture of " + parameter;

        if (expectChanges != (changes > 0))
            return std::to_string (changes) + " changes of " + parameter;

        return {};
    }

    std::string describe (const std::vector<Window>& windows)
    {
        std::ostringstream text;

        for (const auto& window : windows)
            if (window.depth == 0 || ! window.name.empty())
                text << std::string ((size_t) window.depth * 2, ' ') << window.id << " \"" << window.name << "\" "
                     << window.width << "x" << window.height << "+" << window.x << "+" << window.y
                     << (isViewable (window.id) ? " viewable" : "") << "\n";

        return text.str();
    }

    bool linkPortTaken()
    {
        const int fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons (linkPort);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        const bool taken = connect (fd, (sockaddr*) &address, sizeof (address)) == 0;
        close (fd);
        return taken;
    }

    const char* variantName (WindowManager manager) { return manager == WindowManager::openbox ? "openbox" : "bare"; }

    // A folder of the test's own in the temporary folder, gone with the object.
    class TemporaryFolder final
    {
    public:
        TemporaryFolder()
        {
            auto pattern = (std::filesystem::temp_directory_path() / "quelvora-home-XXXXXX").lexically_normal().string();

            if (mkdtemp (pattern.data()) != nullptr)
                path = pattern;
        }

        ~TemporaryFolder()
        {
            std::error_code ignored;

            if (! path.empty())
                std::filesystem::remove_all (path, ignored);
        }

        const std::filesystem::path& get() const noexcept { return path; }

    private:
        std::filesystem::path path;
    };

    std::string readText (const std::filesystem::path& path)
    {
        std::ifstream file (path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The lines of the screenshot feature's log among the others of the text.
    std::vector<std::string> screenshotLogLines (const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream stream (text);

        for (std::string line; std::getline (stream, line);)
            if (line.rfind ("Screenshot ", 0) == 0 || line.rfind (screenshotFailure, 0) == 0)
                lines.push_back (line);

        return lines;
    }

    // How far an image at twice the size, averaged over each 2 x 2 block, lies
    // from the one at the size: the share of pixels further apart than the
    // tolerance. 1 when the sizes do not match.
    double shareOfDifferentPixels (const Image& doubled, const Image& original, int tolerance)
    {
        if (original.isEmpty() || doubled.width != 2 * original.width || doubled.height != 2 * original.height)
            return 1.0;

        long different = 0;

        for (int y = 0; y < original.height; ++y)
        {
            for (int x = 0; x < original.width; ++x)
            {
                const Colour a = doubled.at (2 * x, 2 * y), b = doubled.at (2 * x + 1, 2 * y),
                             c = doubled.at (2 * x, 2 * y + 1), d = doubled.at (2 * x + 1, 2 * y + 1);
                const Colour mean{ (a.red + b.red + c.red + d.red + 2) / 4, (a.green + b.green + c.green + d.green + 2) / 4,
                                   (a.blue + b.blue + c.blue + d.blue + 2) / 4 };

                if (distance (mean, original.at (x, y)) > tolerance)
                    ++different;
            }
        }

        return (double) different / ((double) original.width * original.height);
    }
} // namespace

namespace xscreen
{
    // How the test's name shows its variant.
    void PrintTo (WindowManager manager, std::ostream* out) { *out << variantName (manager); }
} // namespace xscreen

namespace
{

    // The one viewable overlay window, when there are that many overlay windows
    // and exactly one of them is viewable.
    std::optional<Window> theVisibleOverlay (int expectedWindows)
    {
        const auto overlays = findWindows (listWindows(), overlayTitle);

        if ((int) overlays.size() != expectedWindows)
            return {};

        std::optional<Window> visible;

        for (const auto& overlay : overlays)
        {
            if (! isViewable (overlay.id))
                continue;

            if (visible.has_value())
                return {};

            visible = overlay;
        }

        return visible;
    }

    // The host window of the track's editor once it is on the screen.
    std::optional<Window> editorWindow (const std::string& trackName)
    {
        for (const auto& window : findWindows (listWindows(), "quelvora-host " + trackName))
            if (isViewable (window.id))
                return window;

        return {};
    }

    // What find gives once it has given the same window, in the same place and
    // size, for a while: a window manager places and sizes a window after it
    // shows. Nothing when it did not settle in time.
    std::optional<Window> settled (const std::function<std::optional<Window>()>& find)
    {
        std::optional<Window> last;
        int unchanged = 0;

        const auto same = [] (const Window& a, const Window& b)
        { return a.id == b.id && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; };

        waitFor (
            [&]
            {
                auto now = find();
                unchanged = now.has_value() && last.has_value() && same (*now, *last) ? unchanged + 1 : 0;
                last = now;
                return unchanged >= settledPolls;
            },
            windowWaitMs, 50);

        return unchanged >= settledPolls ? last : std::nullopt;
    }

    //==============================================================================
    class EditorEndToEnd : public ::testing::TestWithParam<WindowManager>
    {
    protected:
        void SetUp() override
        {
            for (const auto* tool :
                 { "Xvfb", "xdotool", "xwininfo", "xprop", "xwd", "xwdtopnm", "pnmtopng", "pngtopnm", "openbox" })
                ASSERT_TRUE (runCommand ({ "sh", "-c", std::string ("command -v ") + tool }).succeeded())
                    << tool << " is missing: the README's install command installs it";

            // A host left over from another run would serve instead of ours.
            ASSERT_TRUE (waitFor ([] { return ! linkPortTaken(); }, 5000))
                << "something already serves 127.0.0.1:" << linkPort;

            pictures = std::filesystem::path (QUELVORA_PICTURES_DIR) / variantName (GetParam());
            std::filesystem::create_directories (pictures);

            for (const auto& entry : std::filesystem::directory_iterator (pictures))
                if (entry.path().filename().string().rfind ("failed-", 0) == 0)
                    std::filesystem::remove (entry.path());

            managed = GetParam() == WindowManager::openbox;
            server = std::make_unique<TestXServer> (GetParam(), screenWidth, screenHeight);
            ASSERT_EQ (server->getError(), "");
        }

        HostProcess& host (size_t index) { return *hosts[index]; }

        // Waits until the screen passes the check, which answers what is wrong
        // with it; empty when it passed, else the last answer, and the last
        // screen is saved as failed-<name>.png beside the pictures.
        std::string waitForScreen (const std::string& name, const std::function<std::string (const Image&)>& check,
                                   Image* last = nullptr)
        {
            Image screen;
            std::string problems;
            const bool passed = waitFor ([&] { return (problems = check (screen = grabScreen())).empty(); },
                                         windowWaitMs, 50);

            if (! passed)
                screen.savePng ((pictures / ("failed-" + name + ".png")).string());

            if (last != nullptr)
                *last = screen;

            return problems;
        }

        // Three processes, one instance each, the first serving the link; each with
        // its track's colour and angles.
        void startInstances()
        {
            for (const auto& track : tracks)
            {
                hosts.push_back (std::make_unique<HostProcess> (std::vector<std::string>{ "--track-name", track.name }));
                ASSERT_TRUE (hosts.back()->waitUntilReady()) << track.name << " did not start";
            }

            // The colours first: an instance answers a track report on its own
            // message thread by setting its angles from its record once more, which
            // can undo an angle that the host sets at that moment. Then the angles,
            // until both the host and the instance's own state hold them.
            for (size_t i = 0; i < hosts.size(); ++i)
                ASSERT_EQ (host (i).command ("track-colour 0 " + tracks[i].colour), "ok");

            std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));

            const auto setAngles = [] (HostProcess& instance, const Track& track)
            {
                bool ok = true;

                for (const auto& [name, value] : trackAngles (track))
                {
                    std::ostringstream line;
                    line << "set 0 " << name << " " << value;
                    ok = instance.command (line.str()) == "ok" && ok;
                }

                return ok;
            };

            const auto holdsAngles = [] (HostProcess& instance, const Track& track)
            {
                auto hosted = instance.parameters();
                auto own = ownParameters (instance);

                for (const auto& [name, value] : trackAngles (track))
                    if (hosted[name] != value || own[name] != value)
                        return false;

                return true;
            };

            ASSERT_TRUE (waitFor (
                [&]
                {
                    for (size_t i = 0; i < hosts.size(); ++i)
                        if (! holdsAngles (host (i), tracks[i]) && ! setAngles (host (i), tracks[i]))
                            return false;

                    std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));

                    for (size_t i = 0; i < hosts.size(); ++i)
                        if (! holdsAngles (host (i), tracks[i]))
                            return false;

                    return true;
                },
                windowWaitMs))
                << "the instances did not keep their angles";
        }

        // Each editor in its window, one after the other, so that the first one
        // built claims the overlay.
        void openEditors()
        {
            for (size_t i = 0; i < hosts.size(); ++i)
            {
                const auto& track = tracks[i];
                const auto answer = host (i).command ("editor 0 open " + std::to_string (track.windowX) + " " +
                                                      std::to_string (track.windowY));
                ASSERT_EQ (answer.rfind ("ok window ", 0), 0u) << answer;

                const auto window = settled ([&] { return editorWindow (track.name); });
                ASSERT_TRUE (window.has_value()) << track.name << "'s editor did not show:\n" << describe (listWindows());
                editors.push_back (*window);
            }

            for (const auto& editor : editors)
            {
                EXPECT_EQ (editor.width, editorWidth) << editor.name;
                EXPECT_EQ (editor.height, editorHeight) << editor.name;

                // The pixels read below lie outside the overlay.
                ASSERT_TRUE (editor.x >= overlayX + overlayWidth + 2 || editor.y >= overlayY + overlayHeight + 28)
                    << editor.name << " lies under the overlay";
            }

            // Every editor has its overlay window, none shown yet.
            const auto overlays = findWindows (listWindows(), overlayTitle);
            ASSERT_EQ (overlays.size(), hosts.size()) << describe (listWindows());

            for (const auto& overlay : overlays)
                EXPECT_FALSE (isViewable (overlay.id)) << overlay.id;
        }

        // A click on the first editor's logo opens the overlay: exactly one window
        // shows, the owner's, where the shared state puts it, and its content is
        // 500 x 250 below the framework's title bar, inside a border as wide on
        // every side.
        void openTheOverlayFromTheLogo()
        {
            ASSERT_TRUE (click (editors[0].x + logoCentreX, editors[0].y + logoCentreY));

            overlay = settled ([] { return theVisibleOverlay ((int) std::size (tracks)); });
            ASSERT_TRUE (overlay.has_value()) << "no single overlay showed:\n" << describe (listWindows());
            EXPECT_EQ (windowProcess (overlay->id), (long) host (0).getPid());

            const int border = (overlay->width - overlayWidth) / 2;
            ASSERT_GE (border, 0);
            EXPECT_EQ (overlay->width, overlayWidth + 2 * border);
            EXPECT_EQ (overlay->height - overlayHeight - 2 * border, titleBarHeight);
            contentX = overlay->x + border;
            contentY = overlay->y + border + titleBarHeight;

            // The open flag reached every instance, and the position is still the
            // one every instance started with: the window's reports of its own
            // position, as the window manager took it on, did not move it.
            EXPECT_EQ (overlay->x, overlayX);
            EXPECT_EQ (overlay->y, overlayY);

            for (auto& instance : hosts)
                EXPECT_TRUE (waitFor (
                    [&]
                    {
                        const auto state = instance->command ("state 0");
                        return state.find ("overlayOpen=\"1\"") != std::string::npos &&
                               state.find ("overlayScreenPosX=\"100\" overlayScreenPosY=\"100\"") != std::string::npos;
                    }))
                    << instance->command ("state 0");

            if (managed)
                EXPECT_NE (readProperty (overlay->id, "_NET_WM_STATE").find ("_NET_WM_STATE_ABOVE"), std::string::npos)
                    << readProperty (overlay->id, "_NET_WM_STATE");
        }

        // Drag Beta's source in the overlay, which is Alpha's: Beta's parameters
        // follow inside gestures, and Beta's editor and the overlay show the move.
        void dragBetasSourceInTheOverlay()
        {
            auto& alpha = host (0);
            auto& beta = host (1);
            const auto& betaTrack = tracks[1];
            const int betaPannerX = editors[1].x + pannerX, betaPannerY = editors[1].y + pannerY;
            const auto before =
                rectangularDots (betaTrack.azimuth, betaTrack.elevation, betaTrack.width, pannerWidth, pannerHeight);

            EXPECT_EQ (waitForScreen ("beta-before-the-drag", [&] (const Image& screen)
                                      { return checkDots (screen, betaPannerX, betaPannerY, before, accentColour, true); }),
                       "");

            const auto source = rectangularPoint (betaTrack.azimuth, betaTrack.elevation, overlayWidth, overlayHeight);
            const int pressX = (int) source.x, pressY = (int) source.y;
            constexpr int dragX = 100, dragY = 50, steps = 4;
            beta.command ("events 0");
            alpha.command ("events 0");

            std::vector<std::pair<int, int>> path;

            for (int step = 0; step <= steps; ++step)
                path.emplace_back (contentX + pressX + dragX * step / steps, contentY + pressY + dragY * step / steps);

            ASSERT_TRUE (drag (path));

            // The picked position cut to whole pixels plus the drag, read back as a
            // direction; the instance snaps it to steps of 0.5.
            const double releasedX = pressX + dragX, releasedY = pressY + dragY;
            const double expectedAzimuth = (overlayWidth * 0.5 - releasedX) / overlayWidth * 360.0;
            const double expectedElevation = (overlayHeight * 0.5 - releasedY) / overlayHeight * 180.0;
            std::map<std::string, double> moved;

            EXPECT_TRUE (waitFor (
                [&]
                {
                    moved = beta.parameters();
                    return std::abs (moved["azimuth"] - expectedAzimuth) <= 0.25 &&
                           std::abs (moved["elevation"] - expectedElevation) <= 0.25;
                },
                windowWaitMs))
                << "Beta is at " << moved["azimuth"] << ", " << moved["elevation"] << ", not near " << expectedAzimuth
                << ", " << expectedElevation;
            EXPECT_EQ (moved["width"], betaTrack.width);
            EXPECT_EQ (ownParameters (beta)["azimuth"], moved["azimuth"]);

            // Beta's host saw every change inside a gesture; Alpha began and ended
            // its own gestures without a change.
            const auto betaEvents = beta.command ("events 0");
            EXPECT_EQ (checkChangesInGestures (betaEvents, "azimuth", true), "") << betaEvents;
            EXPECT_EQ (checkChangesInGestures (betaEvents, "elevation", true), "") << betaEvents;
            const auto alphaEvents = alpha.command ("events 0");
            EXPECT_EQ (checkChangesInGestures (alphaEvents, "azimuth", false), "") << alphaEvents;
            EXPECT_EQ (checkChangesInGestures (alphaEvents, "elevation", false), "") << alphaEvents;
            EXPECT_EQ (alpha.parameters()["azimuth"], tracks[0].azimuth);

            const auto after =
                rectangularDots (moved["azimuth"], moved["elevation"], moved["width"], pannerWidth, pannerHeight);
            const auto inOverlay =
                rectangularDots (moved["azimuth"], moved["elevation"], moved["width"], overlayWidth, overlayHeight);

            EXPECT_EQ (waitForScreen ("beta-after-the-drag",
                                      [&] (const Image& screen)
                                      {
                                          return checkDots (screen, betaPannerX, betaPannerY, after, accentColour, true) +
                                                 checkDotsGone (screen, betaPannerX, betaPannerY, before, accentColour) +
                                                 checkDots (screen, contentX, contentY, inOverlay, betaTrack.marker, false);
                                      }),
                       "");
        }

        // Gamma's editor in the rectangular view, then switched to the top-down
        // view through the main view's menu; a picture of each, and one of the
        // whole screen.
        void pictureGammaInBothViews()
        {
            auto& gamma = host (2);
            const auto& track = tracks[2];
            const int gammaPannerX = editors[2].x + pannerX, gammaPannerY = editors[2].y + pannerY;
            const auto rectangular =
                rectangularDots (track.azimuth, track.elevation, track.width, pannerWidth, pannerHeight);
            const auto topDown = topDownDots (track.azimuth, track.elevation, track.width, pannerWidth, pannerHeight);
            Image screen;

            EXPECT_EQ (waitForScreen ("gamma-rectangular", [&] (const Image& image)
                                      { return checkDots (image, gammaPannerX, gammaPannerY, rectangular, accentColour, true); },
                                      &screen),
                       "");
            EXPECT_TRUE (screen.cropped (editors[2].x, editors[2].y, editorWidth, editorHeight)
                             .savePng ((pictures / "editor-rectangular.png").string()));

            const auto before = listWindows();
            ASSERT_TRUE (click (gammaPannerX + pannerWidth * 3 / 4, gammaPannerY + pannerHeight * 3 / 4, 3));

            const auto menu = settled (
                [&]() -> std::optional<Window>
                {
                    for (const auto& window : listWindows())
                        if (window.depth == 0 && window.width > 1 &&
                            std::none_of (before.begin(), before.end(), [&] (const Window& w) { return w.id == window.id; }) &&
                            isViewable (window.id))
                            return window;

                    return {};
                });
            ASSERT_TRUE (menu.has_value()) << "no menu showed:\n" << describe (listWindows());

            // Its first item of two, "Top-down view". Now and then the hosted
            // editor leaves a click waiting until more input arrives from the X
            // server; a small move of the pointer within the item brings it in.
            std::this_thread::sleep_for (std::chrono::milliseconds (menuSettleMs));
            const int itemX = menu->x + menu->width / 2, itemY = menu->y + menu->height / 4;
            ASSERT_TRUE (click (itemX, itemY));

            const auto isTopDown = [&] { return gamma.command ("state 0").find ("topDownView=\"1\"") != std::string::npos; };
            int nudges = 0;

            while (! waitFor (isTopDown, menuAnswerMs) && nudges < maxMenuNudges)
                runCommand ({ "xdotool", "mousemove", std::to_string (itemX + ++nudges), std::to_string (itemY) });

            EXPECT_TRUE (isTopDown()) << gamma.command ("state 0");
            RecordProperty ("menuNudges", nudges);

            if (nudges > 0)
                std::cout << "the menu's click was answered after " << nudges << " pointer moves" << std::endl;

            EXPECT_EQ (waitForScreen ("gamma-top-down", [&] (const Image& image)
                                      { return checkDots (image, gammaPannerX, gammaPannerY, topDown, accentColour, true); },
                                      &screen),
                       "");
            EXPECT_TRUE (screen.cropped (editors[2].x, editors[2].y, editorWidth, editorHeight)
                             .savePng ((pictures / "editor-top-down.png").string()));
            EXPECT_TRUE (screen.savePng ((pictures / "screen-three-editors.png").string()));

            // The clicks raised Gamma's window under the window manager; the
            // overlay still lies above every editor. On a bare server nothing keeps
            // a window on top: the overlay stays where it was made, below them.
            if (! managed)
                return;

            const auto windows = listWindows();
            const auto stackPosition = [&] (const std::string& id)
            {
                return std::find_if (windows.begin(), windows.end(),
                                     [&] (const Window& w) { return w.depth == 0 && w.id == id; })
                       - windows.begin();
            };

            for (const auto& editor : editors)
                EXPECT_LT (stackPosition (overlay->topLevelId), stackPosition (editor.topLevelId)) << describe (windows);
        }

        // Closing the owner's editor hands the overlay on: another instance claims
        // it and its window is the one that shows, where the first one was; the
        // instance whose editor closed lives on.
        void closeTheOwnersEditor()
        {
            auto& alpha = host (0);
            ASSERT_EQ (alpha.command ("editor 0 close"), "ok");

            const auto next = settled (
                [&]() -> std::optional<Window>
                {
                    auto visible = theVisibleOverlay ((int) std::size (tracks) - 1);

                    if (visible.has_value() && windowProcess (visible->id) != (long) alpha.getPid() &&
                        ! editorWindow (tracks[0].name).has_value())
                        return visible;

                    return {};
                });

            ASSERT_TRUE (next.has_value()) << "the overlay was not handed on to one instance:\n"
                                           << describe (listWindows());

            const auto nextProcess = windowProcess (next->id);
            EXPECT_TRUE (nextProcess == (long) host (1).getPid() || nextProcess == (long) host (2).getPid())
                << nextProcess;
            EXPECT_EQ (next->x, overlayX);
            EXPECT_EQ (next->y, overlayY);

            if (managed)
                EXPECT_NE (readProperty (next->id, "_NET_WM_STATE").find ("_NET_WM_STATE_ABOVE"), std::string::npos);

            EXPECT_TRUE (alpha.isRunning());
            EXPECT_EQ (alpha.command ("ping"), "ok pong");
        }

        // Every host quits on the end of its input, with its editors open.
        void quitEveryHost()
        {
            for (auto& instance : hosts)
            {
                instance->closeInput();
                EXPECT_TRUE (instance->waitForExit (ChildProcess::exitWaitMs));
                EXPECT_TRUE (WIFEXITED (instance->getExitStatus()) && WEXITSTATUS (instance->getExitStatus()) == 0)
                    << "wait status " << instance->getExitStatus();
            }
        }

        // One instance in a host whose home is the test's own, with the desktop
        // folder named in the XDG user folders as on a localised desktop, and the
        // host's stderr, where the plug-in's log lines go, in a file. Its editor
        // shows as the others do.
        void startAnInstanceWithAHomeOfItsOwn()
        {
            home = std::make_unique<TemporaryFolder>();
            ASSERT_FALSE (home->get().empty()) << "no temporary folder";

            desktop = home->get() / desktopFolderName;
            std::filesystem::create_directories (desktop);
            std::filesystem::create_directories (home->get() / ".config");
            std::ofstream (home->get() / ".config" / "user-dirs.dirs")
                << "XDG_DESKTOP_DIR=\"$HOME/" << desktopFolderName << "\"\n";
            hostErrors = home->get() / "host-stderr.txt";

            const auto& track = tracks[0];
            hosts.push_back (std::make_unique<HostProcess> (std::vector<std::string>{ "--track-name", track.name },
                                                            std::vector<std::pair<std::string, std::string>>{
                                                                { "HOME", home->get().string() } },
                                                            hostErrors.string()));
            ASSERT_TRUE (host (0).waitUntilReady()) << track.name << " did not start";

            const auto answer = host (0).command ("editor 0 open " + std::to_string (track.windowX) + " " +
                                                  std::to_string (track.windowY));
            ASSERT_EQ (answer.rfind ("ok window ", 0), 0u) << answer;

            const auto window = settled ([&] { return editorWindow (track.name); });
            ASSERT_TRUE (window.has_value()) << track.name << "'s editor did not show:\n" << describe (listWindows());
            ASSERT_EQ (window->width, editorWidth);
            ASSERT_EQ (window->height, editorHeight);
            editors.push_back (*window);
        }

        // Whether the keyboard focus lies in the plug-in's own window inside the
        // host's editor window: as large as the editor, unlike the host's 1 x 1
        // key window beside it, which takes the keys while the host has the focus.
        bool focusIsInTheEditor()
        {
            const auto focus = inputFocus();
            const auto windows = listWindows();
            const auto hostWindow = std::find_if (windows.begin(), windows.end(),
                                                  [&] (const Window& w) { return w.id == editors[0].id; });

            if (hostWindow == windows.end())
                return false;

            for (auto w = std::next (hostWindow); w != windows.end() && w->depth > hostWindow->depth; ++w)
                if (w->id == focus && w->width == editorWidth && w->height == editorHeight)
                    return true;

            return false;
        }

        // A user clicks into the editor where a click changes nothing, which
        // gives the plug-in's window the keyboard focus, and presses Alt+S. The
        // three images come into the desktop's screenshot folder, each with its
        // log line; the first shows what the screen shows of the editor.
        void pressAltSInTheEditor()
        {
            const auto& editor = editors[0];
            ASSERT_FALSE (std::filesystem::exists (desktop / screenshotFolderName));
            const auto parameters = host (0).parameters();

            ASSERT_TRUE (click (editor.x + headerSpotX, editor.y + headerSpotY));
            ASSERT_TRUE (waitFor ([&] { return focusIsInTheEditor(); }, windowWaitMs, 20))
                << "the click left the keyboard focus at " << inputFocus() << ":\n" << describe (listWindows());
            EXPECT_EQ (host (0).parameters(), parameters);

            ASSERT_TRUE (pressKeys ("alt+s"));
            const auto pressed = waiting::Clock::now();
            std::vector<std::string> lines;

            EXPECT_TRUE (waitFor (
                [&]
                {
                    lines = screenshotLogLines (readText (hostErrors));
                    return lines.size() >= std::size (savedScreenshots) ||
                           std::find (lines.begin(), lines.end(), screenshotFailure) != lines.end();
                },
                screenshotWaitMs, 20));

            const auto savedMs =
                std::chrono::duration_cast<std::chrono::milliseconds> (waiting::Clock::now() - pressed).count();
            RecordProperty ("screenshotMs", (int) savedMs);
            std::cout << "the three screenshots were saved " << savedMs << " ms after the key press" << std::endl;

            const auto folder = desktop / screenshotFolderName;
            std::vector<std::string> expectedLines, expectedFiles, written;

            for (const auto& shot : savedScreenshots)
            {
                expectedLines.push_back (shot.logText + (folder / shot.fileName).string());
                expectedFiles.push_back (shot.fileName);
            }

            EXPECT_EQ (lines, expectedLines) << "the host's stderr:\n" << readText (hostErrors);

            // Those three are all that the plug-in wrote, and only there.
            if (std::filesystem::is_directory (folder))
                for (const auto& entry : std::filesystem::directory_iterator (folder))
                    written.push_back (entry.path().filename().string());

            std::sort (written.begin(), written.end());
            EXPECT_EQ (written, expectedFiles);
            EXPECT_FALSE (std::filesystem::exists (home->get() / "Desktop"));

            std::vector<Image> images;

            for (const auto& shot : savedScreenshots)
            {
                images.push_back (readPng ((folder / shot.fileName).string()));
                EXPECT_EQ (images.back().width, shot.width) << shot.fileName;
                EXPECT_EQ (images.back().height, shot.height) << shot.fileName;
            }

            // The editor drawn at twice its size, seen at its size, is what the
            // screen shows: text and edges drawn at either size differ a little.
            const auto onScreen = grabScreen().cropped (editor.x, editor.y, editorWidth, editorHeight);
            const double different = shareOfDifferentPixels (images[0], onScreen, differentPixel);
            RecordProperty ("differentPixels", std::to_string (different));
            EXPECT_LT (different, maxDifferentShare) << "of the pixels differ from the screen's";

            onScreen.savePng ((pictures / "alt-s-screen.png").string());
            std::error_code ignored;
            std::filesystem::copy_file (folder / savedScreenshots[0].fileName, pictures / "alt-s-screenshot-2.png",
                                        std::filesystem::copy_options::overwrite_existing, ignored);
        }

        bool managed = false;
        std::filesystem::path pictures;

        // The home of the host that saves screenshots; it outlives the host.
        std::unique_ptr<TemporaryFolder> home;
        std::filesystem::path desktop, hostErrors;

        // Declared before the hosts, so that they go first.
        std::unique_ptr<TestXServer> server;
        std::vector<std::unique_ptr<HostProcess>> hosts;

        std::vector<Window> editors;
        std::optional<Window> overlay;
        int contentX = 0, contentY = 0;
    };

    TEST_P (EditorEndToEnd, ThreeHostedEditorsShareOneOverlay)
    {
        ASSERT_NO_FATAL_FAILURE (startInstances());
        ASSERT_NO_FATAL_FAILURE (openEditors());
        ASSERT_NO_FATAL_FAILURE (openTheOverlayFromTheLogo());
        ASSERT_NO_FATAL_FAILURE (dragBetasSourceInTheOverlay());
        ASSERT_NO_FATAL_FAILURE (pictureGammaInBothViews());
        ASSERT_NO_FATAL_FAILURE (closeTheOwnersEditor());
        quitEveryHost();
    }

    TEST_P (EditorEndToEnd, AltSInTheHostedEditorSavesItsScreenshots)
    {
        ASSERT_NO_FATAL_FAILURE (startAnInstanceWithAHomeOfItsOwn());
        ASSERT_NO_FATAL_FAILURE (pressAltSInTheEditor());
        quitEveryHost();
    }

    INSTANTIATE_TEST_SUITE_P (WindowManagers, EditorEndToEnd,
                              ::testing::Values (WindowManager::none, WindowManager::openbox),
                              [] (const ::testing::TestParamInfo<WindowManager>& info)
                              { return std::string (variantName (info.param)); });
} // namespace
