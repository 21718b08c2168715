#include "OverlayPanner.h"

#include "OrbisalAudioProcessorEditor.h"

#include <BinaryData.h>

OverlayPanner::OverlayPanner (OrbisalAudioProcessorEditor& ownerEditor)
    : juce::DocumentWindow (title, juce::Colour (0x00FFFFFF),
                            juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton, true),
      editor (ownerEditor)
{
    setAlwaysOnTop (true);
    setVisible (false);
    setResizable (true, true);
    setInterceptsMouseClicks (true, true);

    // Again, so that the native window carries the style set above.
    addToDesktop();

    setColour (juce::DocumentWindow::textColourId, juce::Colour (0xFF000000));

    if (auto* peer = getPeer())
        peer->setIcon (juce::ImageCache::getFromMemory (BinaryData::OverlayIcon_png, BinaryData::OverlayIcon_pngSize));
}

void OverlayPanner::moved()
{
    juce::ResizableWindow::moved();
    editor.getProcessor().setOverlayScreenPos (getScreenPosition(), true);
}

void OverlayPanner::closeButtonPressed()
{
    setVisible (false);
    editor.getProcessor().setOverlayOpen (false, true);
}

void OverlayPanner::maximiseButtonPressed()
{
    const auto bounds = getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);

    if (display == nullptr)
        return;

    // A second maximise gives the content the user area less a margin; the
    // editor applies the size when the shared state reports it.
    if (bounds == display->userArea)
        editor.getProcessor().setOverlaySize (getWidth() - unmaximiseMargin, getHeight() - unmaximiseMargin, true);
    else
        setBounds (display->userArea);
}

void OverlayPanner::broughtToFront()
{
    juce::DocumentWindow::broughtToFront();

    // Mapped although hidden: the editor showed the window and hid it again
    // before a window manager had acted on the show (at a change of owner), so
    // the hide went to a window still unmapped and the manager mapped it later.
    // Now that it is mapped, hiding it reaches the manager.
    if (! isVisible())
        if (auto* peer = getPeer())
            peer->setVisible (false);
}
