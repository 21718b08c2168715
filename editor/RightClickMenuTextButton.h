#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A text button whose right clicks call onRightClick instead of clicking it.
class RightClickMenuTextButton final : public juce::TextButton
{
public:
    RightClickMenuTextButton() = default;

    void internalClickCallback (const juce::ModifierKeys& mods) override;

    std::function<void()> onRightClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightClickMenuTextButton)
};
