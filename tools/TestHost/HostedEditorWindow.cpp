/*
 * Shows a plug-in editor in a native desktop window that owns it, and offers the window's native
 * ID and the editor's screen position.
 */
#include "HostedEditorWindow.h"

HostedEditorWindow::HostedEditorWindow (const juce::String& title, juce::AudioProcessorEditor* editor,
                                        std::function<void()> closeAction)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton),
      onClose (std::move (closeAction))
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    // Takes ownership of the editor; the second argument makes the window follow the editor's
    // size.
    setContentOwned (editor, true);
}

HostedEditorWindow::~HostedEditorWindow()
{
    // The editor goes before the window, while its native parent still exists.
    clearContentComponent();
}

juce::uint64 HostedEditorWindow::getNativeWindowId() const
{
    // The window has a peer only while it is on the desktop; without one the ID is 0.
    auto* peer = getPeer();
    return peer != nullptr ? (juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

juce::Rectangle<int> HostedEditorWindow::getEditorScreenBounds() const
{
    auto* content = getContentComponent();
    return content != nullptr ? content->getScreenBounds() : juce::Rectangle<int>();
}

void HostedEditorWindow::closeButtonPressed()
{
    // The window neither hides nor deletes itself; what closing does is up to the callback.
    if (onClose != nullptr)
        onClose();
}
