#include "CommandArguments.h"
#include "Commands.h"
#include "Expectations.h"
#include "HostedPlugin.h"

#include <atomic>
#include <csignal>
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
        "          | track-colour I AARRGGBB | state I | events I | add | remove I | signals | ping | quit";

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
        juce::String takeAll()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            auto text = entries.joinIntoString (" ");
            entries.clear();
            return text;
        }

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
            entries.add (juce::String (what) + ":" +
                         (juce::isPositiveAndBelow (index, (int) std::size (angleNames))
                              ? juce::String (angleNames[index])
                              : juce::String (index)));
        }

        std::mutex mutex;
        juce::StringArray entries;
    };

    struct Slot
    {
        std::unique_ptr<HostedPlugin> plugin;
        std::unique_ptr<EditLog> log;
    };

    class InstanceHost final
    {
    public:
        explicit InstanceHost (const juce::File& bundleFile) : bundle (bundleFile) {}

        ~InstanceHost()
        {
            while (! slots.empty())
                removeSlot (slots.size() - 1);
        }

        juce::String add (const juce::String& trackName)
        {
            juce::String error;
            auto plugin = HostedPlugin::load (bundle, sampleRate, blockSize, error);

            if (plugin == nullptr)
                return error;

            auto log = std::make_unique<EditLog>();
            plugin->getInstance().addListener (log.get());
            plugin->getInstance().prepareToPlay (sampleRate, blockSize);

            if (trackName.isNotEmpty())
            {
                juce::AudioProcessor::TrackProperties properties;
                properties.name = trackName;
                plugin->getInstance().updateTrackProperties (properties);
            }

            slots.push_back ({ std::move (plugin), std::move (log) });
            return {};
        }

        int size() const noexcept { return (int) slots.size(); }

        // The answer line to one command line.
        juce::String run (const juce::String& line)
        {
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
                return error.isEmpty() ? "ok " + juce::String (size() - 1) : "error " + error;
            }

            if (! juce::StringArray{ "get", "set", "track-name", "track-colour", "state", "events", "remove" }
                      .contains (word))
                return "error unknown command " + word;

            const auto indexText = rest.upToFirstOccurrenceOf (" ", false, false);
            rest = rest.fromFirstOccurrenceOf (" ", false, false);
            const int index = indexText.getIntValue();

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
                    properties.name = rest;
                else
                    properties.colour = juce::Colour::fromString (rest);

                instance.updateTrackProperties (properties);
                return "ok";
            }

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
        void removeSlot (size_t index)
        {
            auto& slot = slots[index];

            if (slot.plugin != nullptr)
                slot.plugin->getInstance().removeListener (slot.log.get());

            slot.plugin.reset();
            slot.log.reset();

            // Indices stay as they were given out.
            if (index + 1 == slots.size())
                slots.pop_back();
        }

        static juce::String describe (const HostedPlugin& plugin)
        {
            juce::StringArray fields;

            for (int index = 0; index < (int) std::size (angleNames); ++index)
                fields.add (juce::String (angleNames[index]) + "=" +
                            juce::String (plugin.getValueText (index).getDoubleValue()));

            return fields.joinIntoString (" ");
        }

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
                const double value = std::strtod (valueText.toRawUTF8(), &end);

                if (valueText.isEmpty() || end == nullptr || *end != '\0')
                    return "error " + name + " needs a number";

                juce::String error;

                if (! plugin.setPlainValue (index, Expected::getParameterSpec (index).name, value, error))
                    return "error " + error;

                return "ok";
            }

            return "error no parameter " + name;
        }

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

            return "ok " + xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        }

        // The process's SIGPIPE handling as the plug-in finds it: a host that
        // ignores SIGPIPE would hide a write to a closed peer.
        static juce::String signals()
        {
            struct sigaction action
            {
            };
            sigaction (SIGPIPE, nullptr, &action);

            sigset_t mask;
            sigemptyset (&mask);
            pthread_sigmask (SIG_BLOCK, nullptr, &mask);

            const auto disposition = action.sa_handler == SIG_DFL   ? "default"
                                     : action.sa_handler == SIG_IGN ? "ignored"
                                                                    : "caught";
            return juce::String ("ok sigpipe ") + disposition + " blocked " +
                   (sigismember (&mask, SIGPIPE) == 1 ? "yes" : "no");
        }

        juce::File bundle;
        std::vector<Slot> slots;
    };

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

                juce::MessageManager::callAsync (
                    [&, text]
                    {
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
                    std::this_thread::sleep_for (std::chrono::milliseconds (exitWatchdogMs));
                    std::_Exit (3);
                })
                .detach();
        });

    messageManager->runDispatchLoop();
    host.reset();
    answer ("bye");

    // The reader may still be blocked on stdin after a "quit".
    reader.detach();
    std::cout.flush();
    std::_Exit (ExitCode::success);
}
