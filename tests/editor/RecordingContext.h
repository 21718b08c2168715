#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// A graphics context that draws nothing and logs what it is asked to fill, in the
// coordinates of the Graphics that wraps it. Strokes reach it as filled outlines
// (the framework strokes before it fills), so a stroke shows as its outline's bounds.
class RecordingContext final : public juce::LowLevelGraphicsContext
{
public:
    enum class Kind
    {
        rect,
        path,
        glyph,
        image
    };

    struct Op
    {
        Kind kind;
        juce::Colour colour;
        bool gradient = false;
        juce::ColourGradient colourGradient;
        juce::Rectangle<float> bounds;
        juce::Path path;
        juce::Font font;
        int glyphNumber = 0;
        juce::Point<float> origin;
    };

    std::vector<Op> ops;

    std::vector<Op> withKind (Kind kind) const;
    std::vector<Op> shapes() const;   // rectangles and paths, in drawing order
    std::vector<Op> glyphs() const;

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override;
    void addTransform (const juce::AffineTransform& t) override;
    float getPhysicalPixelScaleFactor() override { return 1.0f; }

    bool clipToRectangle (const juce::Rectangle<int>& r) override;
    bool clipToRectangleList (const juce::RectangleList<int>& list) override;
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override;
    void clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t) override;
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override;
    juce::Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override { return state.clip.isEmpty(); }

    void saveState() override { stack.push_back (state); }
    void restoreState() override;
    void beginTransparencyLayer (float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }

    void setFill (const juce::FillType& f) override { state.fill = f; }
    void setOpacity (float o) override { state.fill.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}

    void fillRect (const juce::Rectangle<int>& r, bool) override { fillRect (r.toFloat()); }
    void fillRect (const juce::Rectangle<float>& r) override;
    void fillRectList (const juce::RectangleList<float>& list) override;
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override;
    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override;
    void drawLine (const juce::Line<float>& line) override;

    void setFont (const juce::Font& f) override { state.font = f; }
    const juce::Font& getFont() override { return state.font; }
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override;

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::Rectangle<int> clip { -100000, -100000, 200000, 200000 };   // device coordinates
        juce::FillType fill;
        juce::Font font;
    };

    Op makeOp (Kind kind) const;

    State state;
    std::vector<State> stack;
};

// Text drawn as one run of glyphs: where it starts on its baseline and in what font.
struct TextRun
{
    juce::Colour colour;
    juce::Font font;
    juce::Point<float> origin;   // first glyph's baseline origin
    int numGlyphs = 0;
};

std::vector<TextRun> textRuns (const RecordingContext& context);
