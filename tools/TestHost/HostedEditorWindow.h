#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// A hosted instance's editor in a desktop window of its own, as a host shows a
// plug-in window: the window manager draws the frame, the window owns the editor.
// Message thread only.
class HostedEditorWindow final : public juce::DocumentWindow
{
public:
    // Takes ownership of the editor; onClose runs when the user closes the window.
    HostedEditorWindow (const juce::String& title, juce::AudioProcessorEditor* editor, std::function<void()> onClose);
    ~HostedEditorWindow() override;

    // The native window's id (an X window id on Linux), 0 while there is none.
    juce::uint64 getNativeWindowId() const;

    // The editor's area on the screen, in logical pixels.
    juce::Rectangle<int> getEditorScreenBounds() const;

    void closeButtonPressed() override;

private:
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedEditorWindow)
};
