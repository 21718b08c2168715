/*
 * Sizes the outline from the width and centres it vertically: in a 40 by 40 component it spans y
 * 10 to 30.
 */
#include "OverlayLogo.h"

#include "Palette.h"

void OverlayLogo::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto top = (h - w / 2.0f) / 2.0f;

    g.setColour (Palette::lightGrey);
    g.drawRect (juce::Rectangle<float> (0.0f, top, w, w / 2.0f), 2.5f);
    g.fillEllipse (0.45f * w, top + 0.2f * h, 0.1f * w, 0.1f * w);
}
