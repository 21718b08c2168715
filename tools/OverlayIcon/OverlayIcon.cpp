// Draws the overlay window's icon: OverlayLogo's outlined 2:1 rectangle with a dot,
// on a rounded tile of the editor's background so that it reads on light and dark
// panels alike, into a 512 x 512 RGBA PNG.
//
//   quelvora-overlay-icon <output.png>

#include <Palette.h>

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
    constexpr int size = 512;

    // Thicker than OverlayLogo's 2.5 in 32 so the outline survives a 16-pixel icon.
    constexpr float tileInset = 16.0f;
    constexpr float tileCorner = 96.0f;
    constexpr float logoWidth = 384.0f;
    constexpr float lineThickness = 32.0f;
    constexpr float dotDiameter = 60.0f;

    juce::Image drawIcon()
    {
        juce::Image icon (juce::Image::ARGB, size, size, true);
        juce::Graphics g (icon);

        g.setColour (Palette::backgroundGrey);
        g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size).reduced (tileInset),
                                tileCorner);

        // As in the logo, the dot sits centred across and above the middle, a little
        // lower than the logo has it (37.5 %) so it keeps clear of the thicker top line.
        const auto frame = juce::Rectangle<float> (logoWidth, logoWidth / 2.0f).withCentre ({ size / 2.0f, size / 2.0f });
        const juce::Point<float> dotCentre (frame.getCentreX(), frame.getY() + 0.42f * frame.getHeight());

        g.setColour (Palette::lightGrey);
        g.drawRect (frame, lineThickness);
        g.fillEllipse (juce::Rectangle<float> (dotDiameter, dotDiameter).withCentre (dotCentre));

        return icon;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: quelvora-overlay-icon <output.png>\n";
        return 2;
    }

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    output.getParentDirectory().createDirectory();
    output.deleteFile();

    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (drawIcon(), stream))
    {
        std::cerr << "Could not write " << output.getFullPathName() << "\n";
        return 1;
    }

    stream.flush();
    std::cout << "Wrote " << size << " x " << size << " icon to " << output.getFullPathName() << "\n";
    return 0;
}
