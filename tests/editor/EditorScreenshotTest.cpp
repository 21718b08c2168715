/*
 * Presses Alt+S on open editors and checks the PNG files and log lines that result, then checks
 * which folder counts as the desktop. HOME must point at a temporary folder before the key press,
 * because the pictures are looked for below it. The `shots` table supplies the scales, file names
 * and log lines to the checks. Saved pictures are compared with a snapshot of the editor at single
 * size, at flat places only. The failure tests block a file name or limit the file size, then
 * compare what is left on disk.
 */
#include "EditorTestSupport.h"

#include <DesktopFolder.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace editortest;

namespace
{
    // The key code comes in either case with Alt as the one modifier, and the first test expects
    // both to save the pictures.
    const juce::KeyPress altS ('s', juce::ModifierKeys::altModifier, 0);
    const juce::KeyPress altUpperS ('S', juce::ModifierKeys::altModifier, 0);

    // A failing press ends its log with this line and leaves it once, whichever file failed.
    constexpr const char* failureLine = "Failed to save screenshot.";

    struct Shot
    {
        // Pixels along each side for one unit of the editor: at 4, the 490 by 375 editor gives a
        // 1960 by 1500 image.
        int scale;
        const char* name;
        const char* line;
    };

    // The order counts: the log is expected in this order, and the failed-write test takes
    // shots[0] as the first file written.
    const Shot shots[] = {
        { 2, "Quelvora_2.png", "Screenshot saved at double resolution to: " },
        { 4, "Quelvora_4.png", "Screenshot saved at quadruple resolution to: " },
        { 8, "Quelvora_8.png", "Screenshot saved at eight-times resolution to: " },
    };

    // For the first shot in /h/PluginScreenshots this gives "Screenshot saved at double resolution
    // to: /h/PluginScreenshots/Quelvora_2.png".
    juce::String savedLine (const juce::File& folder, const Shot& shot)
    {
        return shot.line + folder.getChildFile (shot.name).getFullPathName();
    }

    juce::String allSavedLines (const juce::File& folder)
    {
        juce::StringArray lines;

        for (const auto& shot : shots)
            lines.add (savedLine (folder, shot));

        // Joined just as the tests join the captured log, so a missing, extra or reordered line
        // makes the comparison fail.
        return lines.joinIntoString ("\n");
    }

    // Every file and folder below `root`, with each file's size and a hash of its
    // bytes, one a line.
    juce::String listing (const juce::File& root)
    {
        // Symbolic links are not followed, which keeps the walk below `root`.
        auto found = root.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                          juce::File::FollowSymlinks::no);
        // The file system promises no order; sorting makes two listings of the same content equal.
        found.sort();
        juce::StringArray lines;

        for (const auto& f : found)
        {
            auto line = f.getRelativePathFrom (root);

            if (f.isDirectory())
            {
                // The slash tells a folder from an empty file of the same name.
                line += "/";
            }
            else
            {
                juce::MemoryBlock bytes;
                f.loadFileAsData (bytes);
                // A file holding "keep me" gives its name, 7 and the hash in hex. std::hash need
                // not give the same result in another run, so listings may be compared within one
                // run but not stored.
                line += " " + juce::String ((juce::int64) bytes.getSize()) + " "
                        + juce::String::toHexString ((juce::int64) std::hash<std::string_view>() (
                            std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize())));
            }

            lines.add (line);
        }

        return lines.joinIntoString ("\n");
    }

    // A PNG file holds one image when its only end chunk closes the file.
    bool holdsOnePng (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const std::string_view data (static_cast<const char*> (bytes.getData()), bytes.getSize());
        // An end chunk is 12 bytes: a zero length, its name and its checksum. The count must be
        // passed, since the literal starts with zero bytes and would otherwise be taken as empty.
        const std::string_view end ("\0\0\0\0IEND\xae\x42\x60\x82", 12);
        // find gives the first end chunk, so bytes after it, or a second image, make the positions
        // differ. The size test must come first: for a file of 11 bytes, 11 - 12 wraps round to
        // the very value find returns for "not found".
        return data.size() > end.size() && data.find (end) == data.size() - end.size()
               && data.substr (0, 8) == std::string_view ("\x89PNG\r\n\x1a\n", 8);
    }

    // Places in the picture whose neighbourhood is of one colour: there a scaled
    // drawing shows the same colour at the matching place.
    std::vector<juce::Point<int>> flatPlaces (const juce::Image& image)
    {
        // A place needs a 7 by 7 block of one colour. Starting at `radius` and stopping short of
        // the far edge by as much keeps the block inside the image. At 490 by 375 this tries x =
        // 3, 12, ... 480 and y = 3, 12, ... 363, so at most 54 * 41 = 2214 places.
        constexpr int step = 9, radius = 3;
        std::vector<juce::Point<int>> places;

        for (int y = radius; y < image.getHeight() - radius; y += step)
        {
            for (int x = radius; x < image.getWidth() - radius; x += step)
            {
                const auto colour = image.getPixelAt (x, y);
                bool flat = true;

                // Both loops also test `flat`, so the first pixel of another colour ends the
                // search of this block.
                for (int dy = -radius; dy <= radius && flat; ++dy)
                    for (int dx = -radius; dx <= radius && flat; ++dx)
                        flat = image.getPixelAt (x + dx, y + dy) == colour;

                if (flat)
                    places.push_back ({ x, y });
            }
        }

        return places;
    }

    // Allows two steps in each channel, alpha included: 0x80 matches 0x82 but not 0x83.
    bool near (juce::Colour a, juce::Colour b)
    {
        const auto close = [] (juce::uint8 p, juce::uint8 q) { return std::abs ((int) p - (int) q) <= 2; };
        return close (a.getAlpha(), b.getAlpha()) && close (a.getRed(), b.getRed())
               && close (a.getGreen(), b.getGreen()) && close (a.getBlue(), b.getBlue());
    }

    // The three files hold the editor's picture at their scales.
    void expectPictures (const juce::File& folder, const juce::Image& picture,
                         const std::vector<juce::Point<int>>& places)
    {
        for (const auto& shot : shots)
        {
            SCOPED_TRACE (shot.name);
            const auto file = folder.getChildFile (shot.name);
            EXPECT_TRUE (holdsOnePng (file));
            const auto image = juce::ImageFileFormat::loadFrom (file);
            // A failed ASSERT leaves only this helper: the remaining shots go unchecked, while the
            // calling test carries on.
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), 490 * shot.scale);
            EXPECT_EQ (image.getHeight(), 375 * shot.scale);

            int differing = 0;

            for (const auto& p : places)
            {
                const auto expected = picture.getPixelAt (p.x, p.y);
                // One pixel of the picture becomes a square of `scale` by `scale` pixels, and this
                // reads near its middle, away from the neighbours. Place (12, 21) at scale 4 is
                // read at (50, 86).
                const auto got = image.getPixelAt (p.x * shot.scale + shot.scale / 2, p.y * shot.scale + shot.scale / 2);

                // The count goes up for each differing place, but only the first five are printed,
                // so a wholly wrong picture does not flood the output.
                if (! near (got, expected) && ++differing <= 5)
                    ADD_FAILURE() << "at " << p.toString() << ": " << got.toString() << ", not " << expected.toString();
            }

            EXPECT_EQ (differing, 0) << "of " << places.size() << " places";
        }
    }

    // Draws the editor with its children at one pixel a unit. Take it in the state the key press
    // will find, since the files are compared with it.
    juce::Image pictureOf (OrbisalAudioProcessorEditor& editor)
    {
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    // Makes missing parent folders first, so a test can write deep into an empty home, and
    // replaces a file already there. False means that the set-up failed, and callers assert on it.
    bool writeText (const juce::File& file, const juce::String& text)
    {
        return file.getParentDirectory().createDirectory() && file.replaceWithText (text);
    }

    // Files may grow to `bytes` while this lives; a write beyond fails instead of
    // ending the process.
    struct ScopedFileSizeLimit
    {
        // The limit holds for the whole process and for any file it writes, so this should live no
        // longer than the key press under test.
        explicit ScopedFileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &previous);
            // Only the soft limit is lowered. A process without privileges could not raise a
            // lowered hard limit again, and the destructor's restore would fail.
            auto limited = previous;
            limited.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &limited);
            // Writing past the limit raises SIGXFSZ, which by default ends the process. When it is
            // ignored, the write returns an error that the code under test has to handle.
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        }

        ~ScopedFileSizeLimit()
        {
            // The limit goes back before the signal handler, so the default action is not restored
            // while the low limit still holds.
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };

    // Encodes into memory, which gives the number of bytes the picture takes as a file without
    // touching the disk.
    size_t pngSize (const juce::Image& image)
    {
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat().writeImageToStream (image, stream);
        return stream.getDataSize();
    }
}

//==============================================================================
TEST (EditorScreenshots, AltSSavesTheEditorAtTwoFourAndEightTimesAndASecondPressReplacesThem)
{
    // Locals are destroyed in reverse order: the editor goes before its processor, and HOME is
    // restored last.
    ScopedHome home;
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);
    // The temporary EditorParts is gone after this line, but the reference is to the editor's own
    // member and stays valid as long as the editor.
    auto& panner = EditorParts (*editor).mainPanner();
    const auto folder = home.screenshots();
    // The desktop folder is absent at the start, so the key press has to make both it and the
    // screenshots folder.
    ASSERT_FALSE (home.desktop().exists());

    // A colour the editor's own drawing does not have shows its children are drawn.
    panner.setBackgroundColour (juce::Colour (0xffc08020));
    const auto first = pictureOf (*editor);
    const auto places = flatPlaces (first);
    const auto inPanner = std::count_if (places.begin(), places.end(),
                                         [&] (auto p) { return panner.getBounds().contains (p); });
    // Without enough places on both sides, the picture comparison could pass having compared next
    // to nothing.
    ASSERT_GT (inPanner, 10) << "places inside a child show that children are drawn";
    // The cast keeps the subtraction signed; with an unsigned size a negative result would turn
    // into a huge number and pass.
    ASSERT_GT ((long) places.size() - inPanner, 10) << "and places of the editor's own drawing";

    {
        LogCapture log;
        EXPECT_TRUE (editor->keyPressed (altUpperS));

        // All of it within the key event, on the message thread.
        EXPECT_EQ (log.lines.joinIntoString ("\n"), allSavedLines (folder));
        EXPECT_EQ (log.linesOffTheMessageThread, 0);
        EXPECT_TRUE (folder.isDirectory()) << "made with its missing parent";
        // Exactly three entries: no temporary or backup file may stay beside the images.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);
        expectPictures (folder, first, places);
    }

    // Something visible changes; the second press replaces every file.
    panner.setBackgroundColour (juce::Colour (0xff2080c0));
    const auto second = pictureOf (*editor);
    const auto secondPlaces = flatPlaces (second);
    // Counts the places that are flat in the second picture and had another colour in the first,
    // since only these can tell the two apart.
    const auto changed = std::count_if (secondPlaces.begin(), secondPlaces.end(), [&] (auto p) {
        return first.getPixelAt (p.x, p.y) != second.getPixelAt (p.x, p.y);
    });
    // If the pictures agreed at the compared places, files left from the first press would pass as
    // new ones.
    ASSERT_GT (changed, 10) << "the change shows";

    {
        LogCapture log;
        EXPECT_TRUE (editor->keyPressed (altS));
        EXPECT_EQ (log.lines.joinIntoString ("\n"), allSavedLines (folder));
        // Still three, so the second press reuses the names and does not number new files.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);
        expectPictures (folder, second, secondPlaces);
    }
}

TEST (EditorScreenshots, AnExistingFolderIsUsedAsItIsAndOlderImagesAreReplaced)
{
    ScopedHome home;
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);
    const auto folder = home.screenshots();

    ASSERT_TRUE (writeText (folder.getChildFile ("notes.txt"), "keep me"));
    // The same name one folder down: replacing Quelvora_2.png must not reach into subfolders.
    ASSERT_TRUE (writeText (folder.getChildFile ("older/Quelvora_2.png"), "an older one, elsewhere"));
    // Taken before the older images are written, so it describes just the files that have to
    // survive.
    const auto others = listing (folder);

    // Older images: one far larger than the new one, and a valid picture of something else.
    ASSERT_TRUE (writeText (folder.getChildFile ("Quelvora_2.png"), juce::String::repeatedString ("old ", 2000000)));
    {
        // The inner block destroys the stream, which flushes and closes the file before the key
        // press.
        juce::Image small (juce::Image::ARGB, 10, 10, true);
        small.clear (small.getBounds(), juce::Colours::red);
        juce::FileOutputStream stream (folder.getChildFile ("Quelvora_4.png"));
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (small, stream));
    }

    const auto picture = pictureOf (*editor);
    LogCapture log;
    editor->keyPressed (altS);

    EXPECT_EQ (log.lines.joinIntoString ("\n"), allSavedLines (folder));
    // The older first file holds 8,000,000 bytes of text. Were it overwritten without being cut to
    // the new length, the rest would follow the end chunk and holdsOnePng would fail.
    expectPictures (folder, picture, flatPlaces (picture));

    // With the three images gone, the folder must match the listing taken before they existed.
    for (const auto& shot : shots)
        folder.getChildFile (shot.name).deleteFile();

    EXPECT_EQ (listing (folder), others) << "the folder's other files are left alone";
}

TEST (EditorScreenshots, AFileThatCannotBeOpenedLeavesOneLineAndNoImage)
{
    // Root may write anywhere: these names are taken by what cannot be written as an image.
    const struct
    {
        const char* what;
        // Builds the obstacle in a fresh home and returns whether that worked, so a case cannot
        // pass because its obstacle was never there.
        std::function<bool (const ScopedHome&)> arrange;
    } cases[] = {
        { "the desktop is a file", [] (const ScopedHome& h) { return h.desktop().replaceWithText ("x"); } },
        { "the folder is a file", [] (const ScopedHome& h) { return writeText (h.screenshots(), "x"); } },
        { "the first image's name is a folder",
          [] (const ScopedHome& h) { return h.screenshots().getChildFile ("Quelvora_2.png").createDirectory().wasOk(); } },
        { "the middle image's name is a folder, an older first image in place",
          [] (const ScopedHome& h)
          {
              // The first image could be written here, yet the listing has to stay the same: one
              // blocked name stops the whole set, and both older pictures keep their bytes.
              return h.screenshots().getChildFile ("Quelvora_4.png").createDirectory().wasOk()
                     && writeText (h.screenshots().getChildFile ("Quelvora_2.png"), "older")
                     && writeText (h.screenshots().getChildFile ("Quelvora_8.png"), "older too");
          } },
        { "the last image's name is a folder",
          [] (const ScopedHome& h) { return h.screenshots().getChildFile ("Quelvora_8.png").createDirectory().wasOk(); } },
    };

    UnlinkedInstance host;
    auto editor = openEditor (host.processor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case has its own home while one editor stays open, so the key press has to look up
        // the desktop folder anew.
        ScopedHome home;
        ASSERT_TRUE (c.arrange (home));
        // Lists the whole home and not just the screenshots folder, so a file or folder made
        // elsewhere below it shows as well.
        const auto before = listing (home.root);

        LogCapture log;
        EXPECT_TRUE (editor->keyPressed (altS));

        EXPECT_EQ (log.lines.joinIntoString ("\n"), failureLine);
        EXPECT_EQ (listing (home.root), before) << "no image, not even an empty file";
    }
}

TEST (EditorScreenshots, AFailedWriteLeavesNoPartialImage)
{
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);
    // The same drawing at the first shot's scale, so its encoded size tells where a limit will cut
    // that file.
    const auto firstSize = pngSize (editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f));
    // Keeps the first case meaningful: its limit of 4096 bytes must fall well inside the image.
    ASSERT_GT (firstSize, 20000u);

    const struct
    {
        const char* what;
        // The most bytes one file may hold. `firstSize - 6` cuts through the 12-byte end chunk, so
        // nearly all of the image is written. `firstSize` lets the first file just fit and stops
        // the larger second one.
        size_t limit;
        bool olderLaterImages;
        // Unlike a name that cannot be opened, a write that fails later does not take back an
        // image already finished.
        bool firstSaved;
    } cases[] = {
        { "the first image fails early", 4096, false, false },
        { "the first image is cut short in its last write", firstSize - 6, false, false },
        { "the second image fails", firstSize, false, true },
        { "the second image fails, older second and third images in place", firstSize, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedHome home;
        const auto folder = home.screenshots();

        if (c.olderLaterImages)
        {
            ASSERT_TRUE (writeText (folder.getChildFile ("Quelvora_4.png"), "older"));
            ASSERT_TRUE (writeText (folder.getChildFile ("Quelvora_8.png"), "older too"));
        }

        LogCapture log;
        {
            // The limit covers the key press alone and is lifted before the results are read and
            // reported.
            const ScopedFileSizeLimit limit ((rlim_t) c.limit);
            editor->keyPressed (altS);
        }

        juce::StringArray expectedLines;

        // The line for a finished image comes before the failure line, so a set that fails halfway
        // leaves two lines.
        if (c.firstSaved)
            expectedLines.add (savedLine (folder, shots[0]));

        expectedLines.add (failureLine);
        EXPECT_EQ (log.lines.joinIntoString ("\n"), expectedLines.joinIntoString ("\n"));

        // What was begun and not finished goes; an older image not yet begun stays.
        juce::StringArray expectedFiles;

        if (c.firstSaved)
            expectedFiles.add ("Quelvora_2.png");

        // Quelvora_4.png is not expected in any case, even where an older one stood: its writing
        // had begun. The third file was not reached, so it stays.
        if (c.olderLaterImages)
            expectedFiles.add ("Quelvora_8.png");

        juce::StringArray files;

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            files.add (f.getFileName());

        // Sorted by name to match the order in which the expected names are added.
        files.sort (false);
        EXPECT_EQ (files.joinIntoString (" "), expectedFiles.joinIntoString (" "));

        if (c.firstSaved)
        {
            EXPECT_TRUE (holdsOnePng (folder.getChildFile ("Quelvora_2.png")));
            // An exact match shows that the limit was just reached by a complete file, which is
            // what the last two cases rest on.
            EXPECT_EQ ((size_t) folder.getChildFile ("Quelvora_2.png").getSize(), firstSize);
        }

        if (c.olderLaterImages)
            EXPECT_EQ (folder.getChildFile ("Quelvora_8.png").loadFileAsString(), "older too");
    }
}

TEST (EditorScreenshots, OtherKeysTakeNone)
{
    using M = juce::ModifierKeys;
    // Alt has to be the only modifier: with Shift or Ctrl added the key is refused, as is the
    // letter alone or Alt with another letter.
    const struct
    {
        const char* name;
        juce::KeyPress key;
    } cases[] = {
        { "s", juce::KeyPress ('s', 0, 's') },
        { "S", juce::KeyPress ('S', M::shiftModifier, 'S') },
        { "Shift+Alt+S", juce::KeyPress ('S', M::shiftModifier | M::altModifier, 0) },
        { "Ctrl+Alt+S", juce::KeyPress ('s', M::ctrlModifier | M::altModifier, 0) },
        { "Alt+D", juce::KeyPress ('d', M::altModifier, 0) },
    };

    ScopedHome home;
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);
    LogCapture log;

    for (const auto& c : cases)
    {
        // False tells the framework that the key was not used, so it can be offered elsewhere.
        EXPECT_FALSE (editor->keyPressed (c.key)) << c.name;
        // Not even an empty folder may appear for a refused key.
        EXPECT_FALSE (home.desktop().exists()) << c.name;
    }

    // One capture spans all the cases, so a line logged for any of them shows here.
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

//==============================================================================
TEST (DesktopFolder, TheXdgDesktopFolderWhenItExistsElseDesktopInHome)
{
    // "Listed and there" and "listed and missing" have the same list and differ in whether the
    // folder was made; without it the answer falls back to Desktop. No case makes Desktop, so the
    // fallback is returned even when it does not exist.
    const struct
    {
        const char* what;
        const char* userDirs;     // the XDG user folders' list, or none
        const char* makeFolder;   // a folder made below home, or none
        const char* expected;     // below home
    } cases[] = {
        { "no list", nullptr, nullptr, "Desktop" },
        { "listed and there", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch", "Schreibtisch" },
        { "listed among others, indented",
          "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n  XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n",
          "Bureau", "Bureau" },
        { "listed and missing", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", nullptr, "Desktop" },
        { "listed as home itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", nullptr, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh home for each case keeps one case's list or folder from deciding the next.
        ScopedHome home;

        if (c.userDirs != nullptr)
            ASSERT_TRUE (writeText (home.root.getChildFile (".config/user-dirs.dirs"), c.userDirs));

        if (c.makeFolder != nullptr)
            ASSERT_TRUE (home.root.getChildFile (c.makeFolder).createDirectory().wasOk());

        EXPECT_EQ (DesktopFolder::get().getFullPathName(), home.root.getChildFile (c.expected).getFullPathName());
    }
}

TEST (EditorScreenshots, GoToTheXdgDesktopFolder)
{
    ScopedHome home;
    // Both the list and the folder it names are needed: without the folder the pictures would go
    // to Desktop.
    ASSERT_TRUE (writeText (home.root.getChildFile (".config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));
    ASSERT_TRUE (home.root.getChildFile ("Schreibtisch").createDirectory().wasOk());
    UnlinkedInstance host;
    auto editor = openEditor (host.processor);

    LogCapture log;
    editor->keyPressed (altS);

    // Built by hand, since home.screenshots() points below Desktop, which this test expects to
    // stay absent.
    const auto folder = home.root.getChildFile ("Schreibtisch/PluginScreenshots");
    EXPECT_EQ (log.lines.joinIntoString ("\n"), allSavedLines (folder));
    EXPECT_FALSE (home.desktop().exists());

    // Checks that the files are complete images; their content is compared in the tests that use
    // expectPictures.
    for (const auto& shot : shots)
        EXPECT_TRUE (holdsOnePng (folder.getChildFile (shot.name))) << shot.name;
}
