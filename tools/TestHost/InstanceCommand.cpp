/*
 * Loads instances of a plug-in and serves a line protocol on them until "quit" or the end of
 * stdin. A reader thread turns each input line into a call queued on the message thread, where
 * InstanceHost::run picks the command, acts on a Slot and returns the answer to print. A Slot ties
 * a plug-in to the log that listens to it and to its editor window, which are taken down in a
 * fixed order. A client needs to wait for the "ready" line before its first command. At the end
 * the loop stops, the instances are destroyed, "bye" is printed and _Exit ends the process.
 */
#include "CommandArguments.h"
#include "Commands.h"
#include "Expectations.h"
#include "HostedEditorWindow.h"
#include "HostedPlugin.h"

#if JUCE_LINUX
 #include "DisplayForPeers.h"
#else
// Only X servers need help to take windows.
static bool prepareDisplayForPeers() { return true; }
static void reportXErrorsInsteadOfExiting() {}
#endif

#if ! JUCE_WINDOWS
 #include <csignal>
#endif

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

// Keeps instances alive for other processes and lets a test drive them, one
// command per line on stdin, one answer line per command on stdout ("ok ..." or
// "error ..."). All commands run on the message thread, in the order they came.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // Once stdin closes, the process is gone within this time even if an instance hangs.
    constexpr int exitWatchdogMs = 5000;

    // Several ticks of the hosting's 60 Hz parameter dispatcher.
    constexpr int settleMs = 100;

    const char* const usage =
        "usage: quelvora-host instance <bundle.vst3> [--instances N] [--track-name NAME]\n"
        "commands: list | get I | set I azimuth|elevation|width|order V | track-name I NAME\n"
        "          | track-colour I AARRGGBB | state I | events I | editor I open [X Y]|close|where\n"
        "          | add | remove I | signals | ping | quit";

    // The position in this array is the parameter's index in the plug-in: EditLog, describe and
    // set all rely on it, so the order must match that of the plug-in's parameters and of
    // Expected::getParameterSpec.
    const char* const angleNames[] = { "azimuth", "elevation", "width", "order" };

    int fail (const juce::String& message)
    {
        std::cerr << "error: " << message << '\n';
        return ExitCode::usageOrInputError;
    }

    // What the plug-in itself does to its parameters, as the host is told of it.
    class EditLog final : public juce::AudioProcessorListener
    {
    public:
        // Returns the entries in the order they came and empties the log, so an event is reported
        // once. A drag may read "begin:azimuth change:azimuth end:azimuth"; with nothing logged
        // the text is empty.
        juce::String takeAll()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            auto text = entries.joinIntoString (" ");
            entries.clear();
            return text;
        }

        // The new value is left out: the log tells which parameter was touched and in what order,
        // and "get" tells the value.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            add ("change", index);
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            add ("begin", index);
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            add ("end", index);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    private:
        void add (const char* what, int index)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // An index beyond the named parameters is logged as a number, such as "change:7", so
            // that no event is lost.
            entries.add (juce::String (what) + ":" +
                         (juce::isPositiveAndBelow (index, (int) std::size (angleNames))
                              ? juce::String (angleNames[index])
                              : juce::String (index)));
        }

        // Guards entries, since a processor may call its listeners from another thread than the
        // one that runs takeAll.
        std::mutex mutex;
        juce::StringArray entries;
    };

    // One instance with what belongs to it. The members are held by pointer, so the log keeps the
    // address the plug-in knows it by when the vector moves its slots.
    struct Slot
    {
        // Null once the instance has been removed while a later slot still exists; the empty slot
        // then holds its place in the numbering.
        std::unique_ptr<HostedPlugin> plugin;
        std::unique_ptr<EditLog> log;
        juce::String trackName;

        // Declared last, so that the editor goes before the instance it shows.
        std::unique_ptr<HostedEditorWindow> editorWindow;
    };

    class InstanceHost final
    {
    public:
        explicit InstanceHost (const juce::File& bundleFile) : bundle (bundleFile) {}

        ~InstanceHost()
        {
            // Goes from the back, where removeSlot also drops the slot itself, so each round
            // shortens the vector and the loop ends.
            while (! slots.empty())
                removeSlot (slots.size() - 1);
        }

        // Returns an empty string on success, else the reason, in which case no slot is added.
        juce::String add (const juce::String& trackName)
        {
            juce::String error;
            auto plugin = HostedPlugin::load (bundle, sampleRate, blockSize, error);

            if (plugin == nullptr)
                return error;

            auto log = std::make_unique<EditLog>();
            // Listening starts before prepareToPlay, so changes reported during it are logged too.
            plugin->getInstance().addListener (log.get());
            plugin->getInstance().prepareToPlay (sampleRate, blockSize);

            if (trackName.isNotEmpty())
            {
                juce::AudioProcessor::TrackProperties properties;
                properties.name = trackName;
                plugin->getInstance().updateTrackProperties (properties);
            }

            slots.push_back ({ std::move (plugin), std::move (log), trackName, nullptr });
            return {};
        }

        // Counts slots, including the empty ones of removed instances, so it bounds the valid
        // indices rather than telling how many instances live.
        int size() const noexcept { return (int) slots.size(); }

        // The answer line to one command line.
        juce::String run (const juce::String& line)
        {
            // The line is taken apart from the left: "set 0 azimuth 30" gives the word "set" and
            // the rest "0 azimuth 30", which further down becomes the index "0" and the rest
            // "azimuth 30".
            const auto word = line.upToFirstOccurrenceOf (" ", false, false);
            auto rest = line.fromFirstOccurrenceOf (" ", false, false);

            if (word == "ping")
                return "ok pong";

            if (word == "list")
                return list();

            if (word == "signals")
                return signals();

            if (word == "add")
            {
                const auto error = add (rest);
                // add appends, so the new index is the last one. With 0 to 2 in use, removing 1
                // and adding gives 3, as the gap is not filled; removing 2 and adding gives 2
                // again.
                return error.isEmpty() ? "ok " + juce::String (size() - 1) : "error " + error;
            }

            // Tested before the index is read, so that a mistyped command is reported as such and
            // not as a missing instance.
            if (! juce::StringArray{ "get", "set", "track-name", "track-colour", "state", "events", "editor", "remove" }
                      .contains (word))
                return "error unknown command " + word;

            const auto indexText = rest.upToFirstOccurrenceOf (" ", false, false);
            rest = rest.fromFirstOccurrenceOf (" ", false, false);
            const int index = indexText.getIntValue();

            // A removed instance can still have its slot, with a null plugin; it gets the same
            // answer as an index past the end.
            if (indexText.isEmpty() || ! indexText.containsOnly ("0123456789") || index >= size() ||
                slots[(size_t) index].plugin == nullptr)
                return "error no instance " + indexText;

            auto& slot = slots[(size_t) index];
            auto& instance = slot.plugin->getInstance();

            if (word == "get")
                return "ok " + describe (*slot.plugin);

            if (word == "set")
                return set (*slot.plugin, rest);

            if (word == "track-name" || word == "track-colour")
            {
                juce::AudioProcessor::TrackProperties properties;

                if (word == "track-name")
                {
                    properties.name = rest;
                    // Stored before the title is rebuilt, because windowTitle reads the name from
                    // the slot. An empty name brings back the title with the index.
                    slot.trackName = rest;

                    if (slot.editorWindow != nullptr)
                        slot.editorWindow->setName (windowTitle ((size_t) index));
                }
                else
                {
                    // Eight hex digits with alpha first: "ff00ff00" is an opaque green.
                    properties.colour = juce::Colour::fromString (rest);
                }

                instance.updateTrackProperties (properties);
                return "ok";
            }

            if (word == "editor")
                return editor ((size_t) index, rest);

            if (word == "state")
                return state (instance);

            if (word == "events")
                return "ok " + slot.log->takeAll();

            if (word == "remove")
            {
                removeSlot ((size_t) index);
                return "ok";
            }

            return "error unknown command " + word;
        }

    private:
        juce::String windowTitle (size_t index) const
        {
            const auto& name = slots[index].trackName;
            return "quelvora-host " + (name.isNotEmpty() ? name : "instance " + juce::String ((int) index));
        }

        // The id is that of the native window, while the bounds are those of the editor within it,
        // as x, y, width and height: "ok window 0x3a00007 bounds 100 80 640 480".
        static juce::String describeWindow (const HostedEditorWindow& window)
        {
            const auto bounds = window.getEditorScreenBounds();
            return "ok window 0x" + juce::String::toHexString ((juce::int64) window.getNativeWindowId()) + " bounds " +
                   juce::String (bounds.getX()) + " " + juce::String (bounds.getY()) + " " +
                   juce::String (bounds.getWidth()) + " " + juce::String (bounds.getHeight());
        }

        // The instance's editor in a window of its own: "open [X Y]" shows it with
        // its top-left corner there, "close" deletes it, "where" reports it.
        juce::String editor (size_t index, const juce::String& arguments)
        {
            auto& slot = slots[index];
            const auto tokens = juce::StringArray::fromTokens (arguments, " ", "");
            // With no arguments there are no tokens, and tokens[0] is then an empty string, which
            // ends in the error that names the three actions.
            const auto action = tokens[0];

            if (action == "where")
                return slot.editorWindow != nullptr ? describeWindow (*slot.editorWindow) : "error no editor open";

            if (action == "close")
            {
                if (slot.editorWindow == nullptr)
                    return "error no editor open";

                slot.editorWindow.reset();
                return "ok";
            }

            if (action != "open")
                return "error editor needs open, close or where";

            if (slot.editorWindow != nullptr)
                return "error the editor is open already";

            // Either no position or both coordinates: "open" has one token and "open 10 20" three,
            // while "open 10" has two and is refused. The minus sign is let through for screens
            // left of or above the main one.
            const bool placed = tokens.size() == 3;

            if (! (tokens.size() == 1 || (placed && tokens[1].containsOnly ("-0123456789") &&
                                          tokens[2].containsOnly ("-0123456789"))))
                return "error editor open takes no position or X Y in whole pixels";

            // Comes before the editor is made, so that a plug-in is not asked for one where no
            // window can be shown.
            if (! prepareDisplayForPeers())
                return "error no display";

            // A raw pointer that nobody deletes until the window below takes ownership of it, so
            // no early return may come between that and the null check.
            auto* editorComponent = slot.plugin->getInstance().createEditorIfNeeded();

            if (editorComponent == nullptr)
                return "error the plug-in made no editor";

            // Closing by the window manager's button comes back here later, off
            // the window's own call, and closes only the window that asked.
            auto close = [this, index]
            {
                // Turns null if the window is deleted before the queued call runs, for example by
                // a "close" command. The comparison with the slot's present window then keeps a
                // newly opened one from being closed in its place.
                juce::Component::SafePointer<HostedEditorWindow> window (slots[index].editorWindow.get());

                juce::MessageManager::callAsync (
                    [this, index, window]
                    {
                        if (window != nullptr && index < slots.size() &&
                            slots[index].editorWindow.get() == window.getComponent())
                            slots[index].editorWindow.reset();
                    });
            };

            slot.editorWindow = std::make_unique<HostedEditorWindow> (windowTitle (index), editorComponent, close);

            if (placed)
                slot.editorWindow->setTopLeftPosition (tokens[1].getIntValue(), tokens[2].getIntValue());
            else
                slot.editorWindow->centreWithSize (slot.editorWindow->getWidth(), slot.editorWindow->getHeight());

            slot.editorWindow->setVisible (true);
            // Asked for once the window is placed and shown, so the answer gives the bounds it has
            // then.
            return describeWindow (*slot.editorWindow);
        }

        // The order matters: the editor goes before its instance, and the log is unregistered and
        // outlives the plug-in, which could otherwise call a deleted listener while it shuts down.
        // The null test lets the destructor pass over slots emptied earlier.
        void removeSlot (size_t index)
        {
            auto& slot = slots[index];
            slot.editorWindow.reset();

            if (slot.plugin != nullptr)
                slot.plugin->getInstance().removeListener (slot.log.get());

            slot.plugin.reset();
            slot.log.reset();

            // Indices stay as they were given out.
            if (index + 1 == slots.size())
                slots.pop_back();
        }

        // Reads the values through the plug-in's own display text; getDoubleValue takes the
        // leading number and drops what follows, so "30 deg" counts as 30.
        static juce::String describe (const HostedPlugin& plugin)
        {
            juce::StringArray fields;

            for (int index = 0; index < (int) std::size (angleNames); ++index)
                fields.add (juce::String (angleNames[index]) + "=" +
                            juce::String (plugin.getValueText (index).getDoubleValue()));

            return fields.joinIntoString (" ");
        }

        // Puts all instances on one line, as the protocol has one answer line per command. The
        // count is of living instances, and removed ones are passed over, so "ok 2; 0: ...; 2:
        // ..." is a possible answer.
        juce::String list() const
        {
            juce::StringArray lines;

            for (size_t index = 0; index < slots.size(); ++index)
                if (slots[index].plugin != nullptr)
                    lines.add (juce::String ((int) index) + ": " + describe (*slots[index].plugin));

            return "ok " + juce::String (lines.size()) + (lines.isEmpty() ? "" : "; ") +
                   lines.joinIntoString ("; ");
        }

        static juce::String set (HostedPlugin& plugin, const juce::String& arguments)
        {
            const auto name = arguments.upToFirstOccurrenceOf (" ", false, false);
            const auto valueText = arguments.fromFirstOccurrenceOf (" ", false, false).trim();

            for (int index = 0; index < (int) std::size (angleNames); ++index)
            {
                if (name != angleNames[index])
                    continue;

                char* end = nullptr;
                // strtod leaves end at the first character it could not use: for "12abc" that is
                // the "a", so the value is refused. An empty text leaves it at the terminator,
                // which looks like success and needs the test of its own.
                const double value = std::strtod (valueText.toRawUTF8(), &end);

                if (valueText.isEmpty() || end == nullptr || *end != '\0')
                    return "error " + name + " needs a number";

                juce::String error;

                // The command's word only selects the index; the name the plug-in must have there
                // comes from Expected, so a moved or renamed parameter gives an error instead of a
                // change to the wrong one.
                if (! plugin.setPlainValue (index, Expected::getParameterSpec (index).name, value, error))
                    return "error " + error;

                return "ok";
            }

            return "error no parameter " + name;
        }

        // Unpacks two layers: the hosting's XML holds the component's blob as text, and that blob
        // is again XML in the framework's binary form. If the outer layer or its child is absent,
        // componentState stays empty and the second conversion yields null, which ends in the
        // error.
        static juce::String state (juce::AudioPluginInstance& instance)
        {
            juce::MemoryBlock hostState, componentState;
            instance.getStateInformation (hostState);

            // The hosting wraps the component's own blob, base64, in "IComponent".
            if (auto xml =
                    juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
                if (auto* component = xml->getChildByName ("IComponent"))
                    componentState.fromBase64Encoding (component->getAllSubText());

            auto xml = juce::AudioProcessor::getXmlFromBinary (componentState.getData(),
                                                               (int) componentState.getSize());

            if (xml == nullptr)
                return "error the state is not binary XML";

            // Written without line breaks, since a break would split the answer into several
            // lines.
            return "ok " + xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        }

        // The process's SIGPIPE handling as the plug-in finds it: a host that
        // ignores SIGPIPE would hide a write to a closed peer.
        static juce::String signals()
        {
           #if JUCE_WINDOWS
            return "ok sigpipe none";
           #else
            struct sigaction action
            {
            };
            // With a null new action the call changes nothing and only fills in the current one.
            sigaction (SIGPIPE, nullptr, &action);

            sigset_t mask;
            sigemptyset (&mask);
            // With a null set the mask is left as it is and copied out, whatever the first
            // argument. It is the mask of the calling thread, here the message thread.
            pthread_sigmask (SIG_BLOCK, nullptr, &mask);

            const auto disposition = action.sa_handler == SIG_DFL   ? "default"
                                     : action.sa_handler == SIG_IGN ? "ignored"
                                                                    : "caught";
            return juce::String ("ok sigpipe ") + disposition + " blocked " +
                   (sigismember (&mask, SIGPIPE) == 1 ? "yes" : "no");
           #endif
        }

        juce::File bundle;
        std::vector<Slot> slots;
    };

    // std::endl also flushes, which a client on a pipe depends on: it waits for the answer before
    // it goes on.
    void answer (const juce::String& text)
    {
        std::cout << text << std::endl;
    }
} // namespace

int runInstanceCommand (const juce::StringArray& args)
{
    CommandArguments arguments (args, { "--instances", "--track-name" });
    const auto count = arguments.getNumber ("--instances");

    if (arguments.getError().isNotEmpty())
        return fail (arguments.getError() + "\n" + usage);

    if (arguments.getPositionals().size() != 1)
        return fail (usage);

    const int numInstances = juce::roundToInt (count.value_or (1.0));

    if (numInstances < 1 || numInstances > 16 || numInstances != count.value_or (1.0))
        return fail ("--instances needs a whole number from 1 to 16");

    // A host's toolkit reports X errors; Xlib alone would end the process on a
    // request about a window that another client has just destroyed.
    reportXErrorsInsteadOfExiting();

    // Held by pointer so that it can be destroyed at a chosen point below; _Exit would not run its
    // destructor.
    auto host = std::make_unique<InstanceHost> (arguments.getFile (0));
    const auto trackName = arguments.getOption ("--track-name").value_or (juce::String());

    for (int i = 0; i < numInstances; ++i)
        if (const auto error = host->add (trackName); error.isNotEmpty())
            return fail (error);

    // What the plug-in itself set while loading reaches the host's edit
    // dispatcher, which hands it back to the plug-in on its next timer tick; a
    // command that ran before that tick would be undone by it.
    juce::Timer::callAfterDelay (settleMs, [&] { answer ("ready " + juce::String (host->size())); });

    auto* messageManager = juce::MessageManager::getInstance();
    // Set on the message thread and read by the reader thread as well, hence atomic.
    std::atomic<bool> quitting{ false };

    // Lines are read off the message thread and run on it in order; the end of
    // stdin is a quit.
    std::thread reader (
        [&]
        {
            std::string line;

            while (! quitting.load() && std::getline (std::cin, line))
            {
                auto text = juce::String::fromUTF8 (line.c_str()).trimCharactersAtEnd ("\r");

                // The text is captured by value because the reader overwrites line with the next
                // input, perhaps before this call runs. Calls queued this way run in the order
                // they were posted, which keeps the order of the commands.
                juce::MessageManager::callAsync (
                    [&, text]
                    {
                        // Lines that were queued behind a "quit" are dropped without an answer.
                        if (quitting.load())
                            return;

                        if (text.trim() == "quit")
                        {
                            quitting = true;
                            messageManager->stopDispatchLoop();
                            return;
                        }

                        answer (host->run (text));
                    });
            }

            // Queued behind the lines read so far, so at the end of stdin the commands already
            // sent are still run and answered before the loop stops.
            juce::MessageManager::callAsync (
                [&]
                {
                    quitting = true;
                    messageManager->stopDispatchLoop();
                });

            // Nothing an instance does may keep the process after its input is gone.
            std::thread (
                []
                {
                    // When the shutdown below is done in time, its _Exit ends this sleeping thread
                    // with the process; otherwise the exit code 3 tells a client that an instance
                    // hung.
                    std::this_thread::sleep_for (std::chrono::milliseconds (exitWatchdogMs));
                    std::_Exit (3);
                })
                .detach();
        });

    messageManager->runDispatchLoop();
    // Destroys editors and plug-ins on the message thread before "bye", so a client that reads it
    // knows they are gone.
    host.reset();
    answer ("bye");

    // The reader may still be blocked on stdin after a "quit".
    reader.detach();
    // _Exit does not flush streams. It is used instead of a return because the detached reader
    // still refers to this function's locals, which a return would destroy.
    std::cout.flush();
    std::_Exit (ExitCode::success);
}
