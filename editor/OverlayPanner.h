#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OrbisalAudioProcessorEditor;

// The shared overlay: an always-on-top, resizable desktop window around the
// editor's overlay view. It reports its moves, closing and maximising to the
// processor's shared overlay state; the editor decides where it lies and when
// it shows. Message thread only.
class OverlayPanner final : public juce::DocumentWindow
{
public:
    explicit OverlayPanner (OrbisalAudioProcessorEditor& editor);

    static constexpr const char* title = "Quelvora Overlay";
    // What maximising a window that already fills its display's user area
    // leaves around the content, each way.
    static constexpr int unmaximiseMargin = 40;

    void moved() override;
    void closeButtonPressed() override;
    void maximiseButtonPressed() override;
    void broughtToFront() override;

private:
    OrbisalAudioProcessorEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayPanner)
};
