#include "DisplayForPeers.h"
#include "EditorParts.h"
#include "processor/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
    // The editor's own painting, without its children, into an image of its size;
    // only the area is painted when one is given.
    juce::Image paintEditor (OrbisalAudioProcessorEditor& editor, const juce::Rectangle<int>* area)
    {
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);

        if (area != nullptr)
            g.reduceClipRegion (*area);

        editor.paint (g);
        return image;
    }

    // The framework's clipped fills can leave the last column of a clip one step
    // lighter or darker; a shadow that is missing where it shows differs by more.
    constexpr int clipEdgeTolerance = 1;

    bool isClose (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= clipEdgeTolerance
               && std::abs (a.getGreen() - b.getGreen()) <= clipEdgeTolerance
               && std::abs (a.getBlue() - b.getBlue()) <= clipEdgeTolerance
               && std::abs (a.getAlpha() - b.getAlpha()) <= clipEdgeTolerance;
    }

    int countDifferingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int differing = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! isClose (a.getPixelAt (x, y), b.getPixelAt (x, y)))
                    ++differing;

        return differing;
    }

    struct RepaintedArea
    {
        const char* what;
        juce::Rectangle<int> (*area) (EditorParts&);
    };
}

// A repaint of part of the editor, as when a source moves or a slider follows its
// parameter, paints that part exactly as a paint of the whole editor does, the
// panels' shadows included wherever they show.
TEST (EditorPaint, APartialRepaintPaintsWhatTheWholePaintDoes)
{
    ASSERT_TRUE (prepareDisplayForPeers());

    testutils::PosedProcessor host;
    std::unique_ptr<juce::AudioProcessorEditor> created (host.processor.createEditor());
    auto& editor = dynamic_cast<OrbisalAudioProcessorEditor&> (*created);
    EditorParts parts (editor);
    const auto whole = paintEditor (editor, nullptr);

    const RepaintedArea areas[] = {
        { "main panner", [] (EditorParts& p) { return p.mainPanner().getBounds(); } },
        { "azimuth slider", [] (EditorParts& p) { return p.azimuthSlider().getBounds(); } },
        { "elevation slider", [] (EditorParts& p) { return p.elevationSlider().getBounds(); } },
        { "order slider, over a rounded corner", [] (EditorParts& p) { return p.orderSlider().getBounds(); } },
        { "top panel's top-left corner", [] (EditorParts& p) { return p.topPanel().withSize (6, 6); } },
        { "bottom-left panel's bottom-right corner",
          [] (EditorParts& p) { return juce::Rectangle<int> (6, 6).withPosition (p.bottomLeftPanel().getBottomRight() - juce::Point<int> (6, 6)); } },
        { "top panel's bottom edge", [] (EditorParts& p) { return p.topPanel().withTrimmedTop (p.topPanel().getHeight() - 1).withTrimmedLeft (20).withWidth (50); } },
        { "between the panels", [] (EditorParts& p) { return p.topPanel().withY (p.topPanel().getBottom()).withHeight (5); } },
        { "header", [] (EditorParts& p) { return p.logoButton().getBounds(); } },
        { "the whole top panel", [] (EditorParts& p) { return p.topPanel(); } },
    };

    for (const auto& c : areas)
    {
        const auto area = c.area (parts);
        ASSERT_FALSE (area.isEmpty()) << c.what;

        const auto partial = paintEditor (editor, &area);
        EXPECT_EQ (countDifferingPixels (whole, partial, area), 0) << c.what << " " << area.toString();
    }
}
