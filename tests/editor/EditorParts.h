/*
 * Hands tests an editor's child components, panel rectangles and Values by forwarding to the
 * editor's own members. Nothing is cached: an accessor reads the editor when it is called, so
 * tests see its present bounds and state. Components come back as references into the editor,
 * panels as copies.
 */
#pragma once

#include "OrbisalAudioProcessorEditor.h"

// The editor's parts, as its tests read them.
struct EditorParts
{
    explicit EditorParts (OrbisalAudioProcessorEditor& e) : editor (e) {}

    // Held by reference and not owned: the editor must outlive this object and the references or
    // pointers taken through it.
    OrbisalAudioProcessorEditor& editor;

    Slider_reverse& azimuthSlider() { return editor.azimuthSlider; }
    juce::Label& azimuthLabel() { return editor.azimuthLabel; }
    juce::Slider& elevationSlider() { return editor.elevationSlider; }
    juce::Label& elevationLabel() { return editor.elevationLabel; }
    juce::Slider& widthSlider() { return editor.widthSlider; }
    juce::Label& widthLabel() { return editor.widthLabel; }
    juce::Slider& orderSlider() { return editor.orderSlider; }
    juce::Label& orderLabel() { return editor.orderLabel; }
    // Returned by value, so a rectangle kept by a test does not follow a later layout.
    juce::Rectangle<int> topPanel() const { return editor.topPanel; }
    juce::Rectangle<int> bottomLeftPanel() const { return editor.bottomLeftPanel; }
    juce::Rectangle<int> bottomRightPanel() const { return editor.bottomRightPanel; }
    SourcePanner& mainPanner() { return editor.mainPanner; }
    SourcePanner& overlaySourcePanner() { return editor.overlaySourcePanner; }
    RightClickMenuTextButton& logoButton() { return editor.logoButton; }
    OverlayLogo& overlayLogo() { return editor.overlayLogo; }
    OverlayPanner& overlayWindow() { return editor.overlayWindow; }
    VarnLookAndFeel& lookAndFeel() { return editor.lookAndFeel; }
    const std::vector<juce::Value>& instanceValues() const { return editor.instanceValues; }
    juce::Value& instanceCountValue() { return editor.instanceCountValue; }

    // The six Values that refer to the processor's overlay state.
    std::vector<juce::Value*> overlayValues()
    {
        // Pointers, since a copied juce::Value refers to the same source but carries none of the
        // listeners of the original.
        return { &editor.overlayScreenXValue, &editor.overlayScreenYValue, &editor.overlayWidthValue,
                 &editor.overlayHeightValue,  &editor.overlayOpenValue,    &editor.overlayOwnerValue };
    }
};
