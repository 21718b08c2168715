#include "RightClickMenuTextButton.h"

void RightClickMenuTextButton::internalClickCallback (const juce::ModifierKeys& mods)
{
    // The left button wins when both are held. A click from the keyboard or an
    // accessibility client carries no mouse button and must still press the button.
    if (mods.isLeftButtonDown() || ! mods.isAnyMouseButtonDown())
    {
        juce::TextButton::internalClickCallback (mods);
        return;
    }

    if (mods.isRightButtonDown() && onRightClick != nullptr)
        onRightClick();
}
