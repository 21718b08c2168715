/*
 * Gives one spelling to the strings that tie parameters and properties to saved states; changing a
 * value cuts existing sessions off from what they stored under it.
 */
#pragma once

// Parameter IDs and state-property keys: the names the host, saved states and
// every subsystem use.
namespace ParameterIds
{
    inline constexpr const char* azimuth = "azimuth";
    inline constexpr const char* elevation = "elevation";
    inline constexpr const char* width = "width";
    inline constexpr const char* order = "order";
}

namespace StateKeys
{
    // Root tag of the saved XML; restoreStateTree() replaces the tree only when the tag matches.
    inline constexpr const char* treeType = "Quelvora7Params";

    inline constexpr const char* topDownView = "topDownView";
    inline constexpr const char* isFirstLoad = "isFirstLoad";
    inline constexpr const char* overlayScreenPosX = "overlayScreenPosX";
    inline constexpr const char* overlayScreenPosY = "overlayScreenPosY";
    inline constexpr const char* overlayWidth = "overlayWidth";
    inline constexpr const char* overlayHeight = "overlayHeight";
    inline constexpr const char* overlayOpen = "overlayOpen";
    inline constexpr const char* overlayBackgroundColour = "overlayBackgroundColour";
    inline constexpr const char* overlayIsTopDown = "overlayIsTopDown";
    // Decides whether customOverlayColour is used; the colour may remain stored while this is
    // false.
    inline constexpr const char* hasCustomColour = "hasCustomColour";
    inline constexpr const char* customOverlayColour = "customOverlayColour";
}
