#pragma once

#include "DisplayForPeers.h"
#include "EditorParts.h"
#include "link/LinkTestUtils.h"
#include "processor/ProcessorTestUtils.h"

#include <Identifiers.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace juce
{
    // For gtest's messages.
    template <typename Type>
    void PrintTo (const Rectangle<Type>& r, std::ostream* os) { *os << r.toString(); }

    template <typename Type>
    void PrintTo (const Point<Type>& p, std::ostream* os) { *os << p.toString(); }
}

// Editors of processors built in this process, linked on the test process's own
// port unless a test keeps them apart, with the message loop run on this thread.
namespace editortest
{
    using Instance = testutils::PosedProcessor;
    using EditorPtr = std::unique_ptr<OrbisalAudioProcessorEditor>;

    inline EditorPtr openEditor (OrbisalAudioProcessor& processor)
    {
        return EditorPtr (dynamic_cast<OrbisalAudioProcessorEditor*> (processor.createEditor()));
    }

    // A processor whose hub neither serves nor joins, so that nobody ever owns its overlay.
    struct UnlinkedInstance
    {
        InterPluginHub::ScopedPortOverride noLink { 0 };
        Instance instance;
        OrbisalAudioProcessor& processor = instance.processor;
    };

    inline juce::String idOf (const OrbisalAudioProcessor& processor) { return processor.hub.getInstanceId(); }

    inline juce::String ownerSeenBy (const OrbisalAudioProcessor& processor)
    {
        return processor.overlayState.ownerId.toString();
    }

    inline SourceProperties* recordOf (OrbisalAudioProcessor& processor, const juce::String& id)
    {
        for (auto* record : processor.sourceList)
            if (record->instanceId.toString() == id)
                return record;

        return nullptr;
    }

    // Messages as one line each, for comparisons that print well.
    inline juce::String lines (const juce::StringArray& messages)
    {
        return messages.joinIntoString ("\n");
    }

    inline bool lists (OrbisalAudioProcessor& processor, const juce::String& id)
    {
        return recordOf (processor, id) != nullptr;
    }

    inline bool stateIsOpen (OrbisalAudioProcessor& processor)
    {
        return processor.parameters.state.getProperty (StateKeys::overlayOpen);
    }

    // Builds an instance after the others and lets all of them list each other.
    inline std::unique_ptr<Instance> join (std::vector<Instance*> others)
    {
        auto instance = std::make_unique<Instance>();
        others.push_back (instance.get());
        const bool settled = linktest::pumpUntil ([&] {
            for (auto* a : others)
                for (auto* b : others)
                    if (! lists (a->processor, idOf (b->processor)))
                        return false;
            return true;
        });
        EXPECT_TRUE (settled) << "every instance lists every instance";
        return instance;
    }

    // Every processor holds the same owner, and it is `id`.
    inline bool allSeeOwner (const std::vector<Instance*>& instances, const juce::String& id)
    {
        for (auto* i : instances)
            if (ownerSeenBy (i->processor) != id)
                return false;

        return true;
    }

    // Puts a component on the desktop, shown, as a host's plug-in window holds an
    // editor. Below the overlay's default place, which is always on top; editors of
    // one test each take a place of their own, since a window above takes the clicks.
    inline void showOnDesktop (juce::Component& component, juce::Point<int> topLeft = { 0, 500 })
    {
        component.setTopLeftPosition (topLeft);
        component.addToDesktop (0);
        component.setVisible (true);
    }

    // A press and release of the mouse over the middle of `target`, delivered
    // through the peer of its window as the window system delivers them.
    inline void clickThroughPeer (juce::Component& target,
                                  juce::ModifierKeys buttons = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                  juce::Point<int> where = { -1, -1 }, juce::int64 time = 0)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr) << "the component is not on the desktop";

        if (where.x < 0)
            where = target.getLocalBounds().getCentre();

        if (time == 0)
            time = juce::Time::currentTimeMillis();

        const auto position = peer->getComponent().getLocalPoint (&target, where.toFloat());
        const auto send = [&] (juce::ModifierKeys mods, juce::int64 at)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, at);
        };

        send (juce::ModifierKeys(), time);
        send (buttons, time + 1);
        send (juce::ModifierKeys(), time + 2);
    }

    // The framework enables a document window's title-bar buttons only while the
    // window is active, and windows of other test processes on the same display take
    // the focus whenever they show. Makes the window active, then clicks the button
    // while it is enabled: the click itself is handled at once.
    inline bool clickTitleBarButton (juce::DocumentWindow& window, const std::function<juce::Button*()>& button)
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            window.toFront (true);

            if (linktest::pumpUntil ([&] { return button() != nullptr && button()->isEnabled(); }, 1000))
            {
                clickThroughPeer (*button());
                return true;
            }
        }

        return false;
    }

    // How many juce::Value objects listen to the value that `value` refers to:
    // each Value with listeners registers itself with its source.
    struct ValueSourcePeek : juce::Value::ValueSource
    {
        static int listeningValues (juce::Value& value)
        {
            return (value.getValueSource().*(&ValueSourcePeek::valuesWithListeners)).size();
        }
    };

    inline int listeningValues (juce::Value& value) { return ValueSourcePeek::listeningValues (value); }

    // How many weak references other than this call's own hold the look-and-feel:
    // what the framework's destructor asserts to be none, unless it is the default.
    // A weak reference is nothing but its handle on the master's counted holder.
    inline int otherWeakReferences (juce::LookAndFeel& lookAndFeel)
    {
        using Weak = juce::WeakReference<juce::LookAndFeel>;
        static_assert (std::is_standard_layout_v<Weak> && sizeof (Weak) == sizeof (Weak::SharedRef));

        const Weak probe (&lookAndFeel);
        const auto* holder = reinterpret_cast<const Weak::SharedRef*> (&probe)->get();
        return holder != nullptr ? holder->getReferenceCount() - 2 : 0;   // less the master's and the probe's
    }

    // Counts a component's repaints as they are asked for, before the window
    // system paints anything, and lets them go on as usual. The component owns it.
    struct RepaintProbe final : juce::CachedComponentImage
    {
        static RepaintProbe& attachTo (juce::Component& component)
        {
            auto* probe = new RepaintProbe();
            component.setCachedComponentImage (probe);
            return *probe;
        }

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++wholeRepaints; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++partRepaints; return true; }
        void releaseResources() override {}

        int wholeRepaints = 0;
        int partRepaints = 0;
    };

    // Every component on the desktop and all their children, deepest last.
    inline std::vector<juce::Component*> everyComponentOnTheDesktop()
    {
        std::vector<juce::Component*> found;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            found.push_back (desktop.getComponent (i));

        for (size_t i = 0; i < found.size(); ++i)
            for (auto* child : found[i]->getChildren())
                found.push_back (child);

        return found;
    }
}

#include <cstdlib>
#include <optional>
#include <string>

namespace editortest
{
    // HOME pointed at a fresh folder for as long as this lives: the framework finds
    // the desktop, and the XDG user folders' list, under it on every call.
    struct ScopedHome
    {
        ScopedHome()
        {
            root.createDirectory();

            if (const char* old = std::getenv ("HOME"))
                previous = old;

            setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedHome()
        {
            if (previous)
                setenv ("HOME", previous->c_str(), 1);
            else
                unsetenv ("HOME");

            root.deleteRecursively();
        }

        juce::File desktop() const { return root.getChildFile ("Desktop"); }
        juce::File screenshots() const { return desktop().getChildFile ("PluginScreenshots"); }

        const juce::File root = juce::File::createTempFile ("home");
        std::optional<std::string> previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedHome)
    };

    // The lines written to the log while this lives, and on which thread.
    struct LogCapture final : juce::Logger
    {
        LogCapture() { juce::Logger::setCurrentLogger (this); }
        ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

        void logMessage (const juce::String& message) override
        {
            lines.add (message);
            linesOffTheMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
        }

        juce::StringArray lines;
        int linesOffTheMessageThread = 0;
        juce::Logger* const previous = juce::Logger::getCurrentLogger();
    };
}
