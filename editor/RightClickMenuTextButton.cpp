#include "RightClickMenuTextButton.h"

void RightClickMenuTextButton::internalClickCallback (const juce::ModifierKeys& mods)
{
    // The left button wins when both are held; a click that holds no mouse button,
    // from the keyboard or an accessibility client, does nothing.
    if (mods.isLeftButtonDown())
    {
        juce::TextButton::internalClickCallback (mods);
        return;
    }

    if (mods.isRightButtonDown() && onRightClick != nullptr)
        onRightClick();
}
