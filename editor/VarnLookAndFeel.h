/*
 * Restyles JUCE controls by overriding the drawing hooks that components call while painting, with
 * the state to draw passed in as arguments. The shadow and header functions are not hooks, so they
 * show only where a component calls them. Fonts, typeface and shadow are held as members, shared
 * by the components that use one instance.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in family's look-and-feel: colours and fonts for every window of the
// module, and the drawing of its buttons, tick boxes, dot-shaped tabs, text-editor
// outlines, corner resizers, sliders, header strip and panel shadows.
class VarnLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    VarnLookAndFeel();
    // Components refer to a look-and-feel without owning it, so this object must outlive them or
    // be detached with setLookAndFeel (nullptr) first.
    ~VarnLookAndFeel() override;

    // Returns nullptr when the data holds no font the framework can read.
    static juce::Typeface::Ptr createTypefaceFromFontData (const void* data, size_t dataSize);

    void drawPanelShadow (juce::Graphics& g, juce::Rectangle<int> area, float cornerSize);
    void drawHeader (juce::Graphics& g, juce::Rectangle<int> area, juce::String title);

    // A text button calls this before drawButtonText, so the label lands on top; the colour passed
    // in already reflects the toggle state.
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics& g, juce::Component& component,
                      float x, float y, float w, float h,
                      bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor) override;

    // Positions are pixels in the slider's own coordinates, not proportions: with x 10 and width
    // 100, a horizontal slider halfway along has sliderPos 60. The min and max positions matter
    // only to two- and three-value styles.
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;
    // Here the position is a proportion from 0 to 1, and angles are radians clockwise from the
    // top: from 1.2 pi to 2.8 pi, 0.5 points to 2 pi, straight up.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;

    void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    int getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth) override;
    void drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar& bar, juce::Graphics& g, int w, int h) override;
    // JUCE also hit-tests tabs against this path, so changing the shape can change where a tab
    // takes clicks.
    void createTabButtonShape (juce::TabBarButton& button, juce::Path& path, bool isMouseOver, bool isMouseDown) override;
    void fillTabButtonShape (juce::TabBarButton& button, juce::Graphics& g, const juce::Path& path,
                             bool isMouseOver, bool isMouseDown) override;

private:
    // Receives neither the style nor the min and max positions, unlike the standard variant, so a
    // range has to be read from the slider itself.
    void drawDefaultLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                  float sliderPos, juce::Slider& slider);
    void drawStandardLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                   float sliderPos, float minSliderPos, float maxSliderPos,
                                   juce::Slider::SliderStyle style, juce::Slider& slider);
    void drawDefaultRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                  float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                  juce::Slider& slider);
    void drawStandardRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                   float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                   juce::Slider& slider);

    juce::Typeface::Ptr regularTypeface;
    juce::Font headerFont;

public:
    // The editor's slider labels use it.
    juce::Font labelFont;
    // The editor's header strip, in pixels.
    int headerHeight = 40;

private:
    juce::DropShadow panelShadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnLookAndFeel)
};
