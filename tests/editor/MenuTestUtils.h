#pragma once

#include "link/LinkTestUtils.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// An open popup menu, reached as assistive technology reaches it.
namespace menutest
{
    inline juce::Component* activeModalComponent()
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        return modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
    }

    // The items of an open popup menu, as the framework exposes them to assistive technology.
    inline void collectMenuItems (juce::Component& component, std::vector<juce::AccessibilityHandler*>& items)
    {
        for (auto* child : component.getChildren())
        {
            if (auto* handler = child->getAccessibilityHandler())
                if (handler->getRole() == juce::AccessibilityRole::menuItem)
                    items.push_back (handler);

            collectMenuItems (*child, items);
        }
    }

    struct OpenMenu
    {
        juce::Component* window = nullptr;
        std::vector<juce::AccessibilityHandler*> items;
    };

    inline OpenMenu openMenu()
    {
        OpenMenu menu;
        menu.window = activeModalComponent();

        if (menu.window != nullptr)
            collectMenuItems (*menu.window, menu.items);

        return menu;
    }

    // The menu's callbacks have run once its window is gone: the framework deletes
    // the window right after it calls them.
    inline bool waitUntilDeleted (juce::Component* window)
    {
        const juce::Component::SafePointer<juce::Component> watched (window);
        return linktest::pumpUntil ([&] { return watched == nullptr && activeModalComponent() == nullptr; });
    }
}
