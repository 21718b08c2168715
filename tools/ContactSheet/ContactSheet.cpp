// Draws every control of VarnLookAndFeel, in each of its variants, into one PNG so
// that the drawing can be reviewed by eye.
//
//   quelvora-contact-sheet [output.png]
//
// Without an argument the sheet is written beside the program, in the build tree.

#include <ComponentPropertyKeys.h>
#include <OverlayLogo.h>
#include <Palette.h>
#include <RightClickMenuTextButton.h>
#include <Slider_reverse.h>
#include <VarnLookAndFeel.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
    // The width is fixed, while the height is worked out in main from the laid-out rows. Cells
    // stop margin pixels short of the right edge, at 1264.
    constexpr int sheetWidth = 1280;
    constexpr int margin = 16;
    constexpr int captionHeight = 16;

    // One drawing on the sheet. It is drawn with the origin at its own top left corner and clipped
    // to width by height, so draw works in local coordinates from 0, 0.
    struct Cell
    {
        juce::String caption;
        int width, height;
        // A std::function needs a copyable target, which is why the lambdas hold their components
        // by shared_ptr. Copies of a Cell therefore share one component, which lives as long as
        // the last copy.
        std::function<void (juce::Graphics&)> draw;
    };

    // A titled group of cells. One Row may take several lines on the sheet, since main wraps it
    // when it runs past the right edge.
    struct Row
    {
        juce::String title;
        std::vector<Cell> cells;
    };

    // Paints a component and its children without a window or a parent. The component draws at the
    // current origin, so the caller has to place that first; true makes it ignore the component's
    // own alpha.
    void paintComponent (juce::Graphics& g, juce::Component& component)
    {
        component.paintEntireComponent (g, true);
    }

    // Builds a slider ready to paint. The order matters: the range comes before the values,
    // because a slider limits values to its range, and the outer thumbs come before the value,
    // because a three-value slider keeps its value between them.
    std::unique_ptr<juce::Slider> makeSlider (bool reversed, juce::Slider::SliderStyle style, double minimum, double maximum,
                                              double value, std::initializer_list<const char*> keys, int width, int height)
    {
        // Both branches end as a pointer to juce::Slider, so the rest of the setup is the same for
        // the reversed class.
        auto slider = reversed ? std::make_unique<Slider_reverse>() : std::make_unique<juce::Slider>();
        slider->setSliderStyle (style);
        slider->setRange (minimum, maximum);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

        if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal)
        {
            // The outer thumbs go a fifth of the range in from each end: a range of 0 to 1 puts
            // them at 0.2 and 0.8, which leaves room for a middle value of 0.5.
            slider->setMinAndMaxValues (minimum + (maximum - minimum) * 0.2, minimum + (maximum - minimum) * 0.8,
                                        juce::dontSendNotification);
        }

        slider->setValue (value, juce::dontSendNotification);

        // The keys are plain component properties set to true. A key that is not listed stays
        // absent instead of being set to false.
        for (auto key : keys)
            slider->getProperties().set (key, true);

        slider->setSize (width, height);
        return slider;
    }

    // Takes the cell's size from the slider, so makeSlider must already have sized it. The lambda
    // shares ownership, which keeps the slider alive until the rows are destroyed.
    Cell sliderCell (juce::String caption, std::shared_ptr<juce::Slider> slider, bool enabled = true)
    {
        slider->setEnabled (enabled);
        return { caption, slider->getWidth(), slider->getHeight(), [slider] (juce::Graphics& g) { paintComponent (g, *slider); } };
    }

    // Creates all components and the closures that paint them; nothing is drawn until main calls
    // draw. Several closures keep a reference to lf, so the rows must be destroyed before it. The
    // components have no parent and are given no look and feel of their own, so they paint with
    // the default one, which has to be set by then.
    std::vector<Row> makeRows (VarnLookAndFeel& lf)
    {
        using S = juce::Slider;
        namespace K = ComponentPropertyKeys;
        std::vector<Row> rows;

        rows.push_back ({ "Header and panel shadow", {
            { "drawHeader, 490 x 80", 490, 80, [&lf] (juce::Graphics& g) { lf.drawHeader (g, { 0, 0, 490, 80 }, "Quelvora"); } },
            { "drawPanelShadow, corner 8", 240, 130, [&lf] (juce::Graphics& g)
              {
                  // The panel is smaller than its 240 x 130 cell to leave room for the shadow: 20
                  // pixels at the left and right, 15 above and 30 below. A larger panel would have
                  // its shadow clipped.
                  const juce::Rectangle<int> panel (20, 15, 200, 85);
                  // The shadow goes first, so that the panel's fill covers whatever part of it
                  // lies inside the panel.
                  lf.drawPanelShadow (g, panel, 8.0f);
                  g.setColour (Palette::backgroundGrey);
                  g.fillRoundedRectangle (panel.toFloat(), 8.0f);
              } },
        } });

        // Turns the sole owner from makeSlider into a shared one, which the copyable closure in
        // sliderCell needs.
        const auto wrap = [] (std::unique_ptr<S> s) { return std::shared_ptr<S> (std::move (s)); };

        // The fromCentre values are chosen around the middle of their range: in -180 to 180, 60
        // lies a third of the way from the middle to the upper end and -120 two thirds of the way
        // to the lower. The vertical cell at 0 is the edge case exactly on the middle.
        rows.push_back ({ "Linear sliders, default variant", {
            sliderCell ("horizontal", wrap (makeSlider (false, S::LinearHorizontal, 0, 1, 0.3, {}, 220, 30))),
            sliderCell ("horizontal, disabled", wrap (makeSlider (false, S::LinearHorizontal, 0, 1, 0.3, {}, 220, 30)), false),
            sliderCell ("reversed, FromCentre, 60", wrap (makeSlider (true, S::LinearHorizontal, -180, 180, 60, { K::fromCentre }, 220, 30))),
            sliderCell ("reversed, FromCentre, -120", wrap (makeSlider (true, S::LinearHorizontal, -180, 180, -120, { K::fromCentre }, 220, 30))),
            sliderCell ("forWidth (no effect)", wrap (makeSlider (false, S::LinearHorizontal, 0, 180, 90, { K::forWidth }, 220, 30))),
            sliderCell ("10 high", wrap (makeSlider (false, S::LinearHorizontal, 0, 1, 0.6, {}, 150, 10))),
            sliderCell ("vertical", wrap (makeSlider (false, S::LinearVertical, 1, 7, 5, {}, 40, 160))),
            sliderCell ("vertical FromCentre", wrap (makeSlider (false, S::LinearVertical, -90, 90, 30, { K::fromCentre }, 40, 160))),
            sliderCell ("vertical FromCentre, 0", wrap (makeSlider (false, S::LinearVertical, -90, 90, 0, { K::fromCentre }, 40, 160))),
            sliderCell ("two-value", wrap (makeSlider (false, S::TwoValueHorizontal, 0, 1, 0.5, {}, 220, 30))),
        } });

        rows.push_back ({ "Linear sliders, standard variant and bars", {
            sliderCell ("StandardLinear", wrap (makeSlider (false, S::LinearHorizontal, 0, 1, 0.4, { K::standardLinear }, 220, 30))),
            sliderCell ("StandardLinear, disabled", wrap (makeSlider (false, S::LinearHorizontal, 0, 1, 0.4, { K::standardLinear }, 220, 30)), false),
            sliderCell ("StandardLinear two-value", wrap (makeSlider (false, S::TwoValueHorizontal, 0, 1, 0.5, { K::standardLinear }, 220, 30))),
            sliderCell ("StandardLinear three-value", wrap (makeSlider (false, S::ThreeValueHorizontal, 0, 1, 0.5, { K::standardLinear }, 220, 30))),
            sliderCell ("StandardLinear vertical", wrap (makeSlider (false, S::LinearVertical, 0, 1, 0.7, { K::standardLinear }, 40, 160))),
            sliderCell ("bar", wrap (makeSlider (false, S::LinearBar, 0, 1, 0.4, {}, 220, 24))),
            sliderCell ("bar, disabled", wrap (makeSlider (false, S::LinearBar, 0, 1, 0.4, {}, 220, 24)), false),
            sliderCell ("vertical bar", wrap (makeSlider (false, S::LinearBarVertical, 0, 1, 0.4, {}, 30, 160))),
        } });

        // The values 0.3 and 0.8 fall on either side of the middle of 0 to 1, and 0.5 falls on it.
        // The cells without standardRotary use the key fromCentreLower, those with it use
        // fromCentre; the two are separate keys.
        rows.push_back ({ "Rotary sliders", {
            sliderCell ("default", wrap (makeSlider (false, S::Rotary, 0, 1, 0.3, {}, 100, 100))),
            sliderCell ("default, disabled", wrap (makeSlider (false, S::Rotary, 0, 1, 0.3, {}, 100, 100)), false),
            sliderCell ("fromCentre, 0.3", wrap (makeSlider (false, S::Rotary, 0, 1, 0.3, { K::fromCentreLower }, 100, 100))),
            sliderCell ("fromCentre, 0.8", wrap (makeSlider (false, S::Rotary, 0, 1, 0.8, { K::fromCentreLower }, 100, 100))),
            sliderCell ("forWidth, 0.5", wrap (makeSlider (false, S::Rotary, 0, 1, 0.5, { K::forWidth }, 100, 100))),
            sliderCell ("forWidth + fromCentre", wrap (makeSlider (false, S::Rotary, 0, 1, 0.5, { K::forWidth, K::fromCentreLower }, 100, 100))),
            sliderCell ("StandardRotary", wrap (makeSlider (false, S::Rotary, 0, 1, 0.7, { K::standardRotary }, 100, 100))),
            sliderCell ("StandardRotary FromCentre", wrap (makeSlider (false, S::Rotary, 0, 1, 0.3, { K::standardRotary, K::fromCentre }, 100, 100))),
            sliderCell ("StandardRotary, disabled", wrap (makeSlider (false, S::Rotary, 0, 1, 0.7, { K::standardRotary }, 100, 100)), false),
        } });

        // Makes a button cell that calls the look and feel's drawing methods directly. Hover and
        // press normally come from the mouse, so passing them as arguments lets those states be
        // drawn without one.
        const auto buttonCell = [&lf] (juce::String caption, int connected, bool highlighted, bool down, bool enabled,
                                       bool toggled, bool fullWidth, int width)
        {
            // The button's text is the caption up to its first comma, so "On, toggled" reads "On"
            // on the button while the sheet's caption stays whole. A caption without a comma is
            // used entire.
            auto button = std::make_shared<juce::TextButton> (caption.upToFirstOccurrenceOf (",", false, false));
            button->setSize (width, 30);
            button->setConnectedEdges (connected);
            button->setEnabled (enabled);
            button->setToggleState (toggled, juce::dontSendNotification);

            if (fullWidth)
                button->getProperties().set (ComponentPropertyKeys::fullTextWidth, true);

            // The colour is looked up as the button would do it, by its toggle state. The
            // background has to be drawn before the text or it would cover it.
            return Cell { caption, width, 30, [&lf, button, highlighted, down] (juce::Graphics& g)
            {
                const auto colour = button->findColour (button->getToggleState() ? juce::TextButton::buttonOnColourId
                                                                                 : juce::TextButton::buttonColourId);
                lf.drawButtonBackground (g, *button, colour, highlighted, down);
                lf.drawButtonText (g, *button, highlighted, down);
            } };
        };

        // The last two cells have the same text and the same width of 60 and differ only in
        // fullTextWidth, so they can be compared side by side.
        rows.push_back ({ "Text buttons", {
            buttonCell ("Normal", 0, false, false, true, false, false, 110),
            buttonCell ("Highlighted", 0, true, false, true, false, false, 110),
            buttonCell ("Down", 0, false, true, true, false, false, 110),
            buttonCell ("On, toggled", 0, false, false, true, true, false, 110),
            buttonCell ("Disabled", 0, false, false, false, false, false, 110),
            buttonCell ("Left, connected", juce::Button::ConnectedOnLeft, false, false, true, false, false, 110),
            buttonCell ("Right, connected", juce::Button::ConnectedOnRight, false, false, true, false, false, 110),
            buttonCell ("Both, connected", juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, false, false, true, false, false, 110),
            buttonCell ("Squeezed text", 0, false, false, true, false, false, 60),
            buttonCell ("Squeezed text, fullTextWidth", 0, false, false, true, false, true, 60),
        } });

        auto ticked = std::make_shared<juce::ToggleButton> ("Ticked");
        ticked->setToggleState (true, juce::dontSendNotification);
        ticked->setSize (110, 26);
        auto unticked = std::make_shared<juce::ToggleButton> ("Unticked");
        // No state is set here, since a toggle button starts switched off.
        unticked->setSize (110, 26);

        auto editor = std::make_shared<juce::TextEditor>();
        editor->setText ("Text editor");
        editor->setSize (140, 26);
        auto disabledEditor = std::make_shared<juce::TextEditor>();
        disabledEditor->setText ("Disabled editor");
        disabledEditor->setSize (140, 26);
        disabledEditor->setEnabled (false);

        auto combo = std::make_shared<juce::ComboBox>();
        combo->addItem ("Combo box", 1);
        // Item ids must not be 0, which a combo box uses for "nothing selected"; hence the single
        // item has id 1.
        combo->setSelectedId (1, juce::dontSendNotification);
        combo->setSize (140, 26);

        auto label = std::make_shared<juce::Label> ("label", "Azimuth");
        label->setFont (lf.labelFont);
        label->setJustificationType (juce::Justification::centred);
        label->setSize (110, 20);

        rows.push_back ({ "Tick boxes, text editors, combo box, label", {
            { "tick box, ticked", 110, 26, [ticked] (juce::Graphics& g) { paintComponent (g, *ticked); } },
            { "tick box, unticked", 110, 26, [unticked] (juce::Graphics& g) { paintComponent (g, *unticked); } },
            { "text editor", 140, 26, [editor] (juce::Graphics& g) { paintComponent (g, *editor); } },
            { "text editor, disabled", 140, 26, [disabledEditor] (juce::Graphics& g) { paintComponent (g, *disabledEditor); } },
            { "combo box", 140, 26, [combo] (juce::Graphics& g) { paintComponent (g, *combo); } },
            { "label, labelFont", 110, 20, [label] (juce::Graphics& g) { paintComponent (g, *label); } },
        } });

        auto tabs = std::make_shared<juce::TabbedButtonBar> (juce::TabbedButtonBar::TabsAtTop);
        tabs->setSize (240, 30);

        // An index of -1 appends, so the tabs keep the order of this list.
        for (auto name : { "one", "two", "three" })
            tabs->addTab (name, Palette::backgroundGrey.brighter (0.2f), -1);

        // Indices start at 0, so this brings "two" to the front, as the cell's caption says. It
        // has to follow the loop, as the tab must exist first.
        tabs->setCurrentTabIndex (1);

        auto logo = std::make_shared<OverlayLogo>();
        logo->setSize (32, 22);
        auto bigLogo = std::make_shared<OverlayLogo>();
        // Three times the small logo in both directions, so the proportions are the same and only
        // the scale differs.
        bigLogo->setSize (96, 66);

        auto logoButton = std::make_shared<RightClickMenuTextButton>();
        logoButton->setSize (40, 30);
        // With both colours transparent, the colour passed to drawButtonBackground below brings no
        // fill of its own to hide the logo.
        logoButton->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        logoButton->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);

        rows.push_back ({ "Tabs, corner resizer, overlay logo", {
            { "tab bar, front tab two", 240, 30, [tabs] (juce::Graphics& g) { paintComponent (g, *tabs); } },
            { "corner resizer, mouse over", 40, 40, [&lf] (juce::Graphics& g) { lf.drawCornerResizer (g, 40, 40, true, false); } },
            { "corner resizer, mouse away", 40, 40, [&lf] (juce::Graphics& g) { lf.drawCornerResizer (g, 40, 40, false, false); } },
            { "OverlayLogo 32 x 22", 32, 22, [logo] (juce::Graphics& g) { paintComponent (g, *logo); } },
            { "OverlayLogo 96 x 66", 96, 66, [bigLogo] (juce::Graphics& g) { paintComponent (g, *bigLogo); } },
            { "logo button, hovered", 40, 30, [&lf, logoButton, logo] (juce::Graphics& g)
              {
                  {
                      // Restores the origin at the end of the block, so that the translation moves
                      // the logo but not the button background drawn after it.
                      const juce::Graphics::ScopedSaveState state (g);
                      // Centres the 32 x 22 logo in the 40 x 30 button: (40 - 32) / 2 and (30 -
                      // 22) / 2 are both 4.
                      g.addTransform (juce::AffineTransform::translation (4, 4));
                      paintComponent (g, *logo);
                  }
                  // Drawn over the logo, with highlighted passed as true to stand for the mouse
                  // being over the button.
                  lf.drawButtonBackground (g, *logoButton, logoButton->findColour (juce::TextButton::buttonColourId), true, false);
              } },
        } });

        return rows;
    }
}

// Lays out all cells first, because the image's height is known only then, and paints them in a
// second pass. Returns 0 once the PNG is written and 1 if it could not be.
int main (int argc, char* argv[])
{
    // Components need JUCE's GUI set up, so this comes first and is destroyed last.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // A relative argument is taken from the working directory; getChildFile returns an absolute
    // path as it is.
    auto output = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                           : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                 .getSiblingFile ("contact-sheet.png");

    int written = 0;

    {
        // The nested blocks fix the order of destruction: first the rows with their components,
        // then the default pointer is cleared, and lf goes last. Otherwise components or JUCE
        // could be left pointing at a dead look and feel.
        VarnLookAndFeel lf;
        juce::LookAndFeel::setDefaultLookAndFeel (&lf);

        {
            const auto rows = makeRows (lf);

            // Lay the cells out in rows that wrap at the sheet's width.
            struct Placed { const Cell* cell; juce::Point<int> at; };
            // Holds pointers into rows, which stay valid because rows is const and outlives this
            // vector.
            std::vector<Placed> placed;
            std::vector<std::pair<juce::String, int>> titles;
            int y = margin;

            for (const auto& row : rows)
            {
                titles.emplace_back (row.title, y);
                y += 22;
                int x = margin, rowHeight = 0;

                for (const auto& cell : row.cells)
                {
                    // Narrow cells still take 110 pixels so that their captions have room; a
                    // slider 40 wide is spaced as if it were 110.
                    const auto cellWidth = juce::jmax (cell.width, 110);

                    // In the first slider row five cells of 220 bring x to 16 + 5 * 240 = 1216;
                    // the next, 150 wide, would end at 1366, beyond 1264, and wraps. The test on x
                    // keeps a cell that is too wide by itself from leaving an empty line above it.
                    if (x + cellWidth > sheetWidth - margin && x > margin)
                    {
                        x = margin;
                        // Moves below the tallest cell of the line and its caption: for cells 30
                        // high that is 30 + 16 + 12 = 58 pixels.
                        y += rowHeight + captionHeight + 12;
                        rowHeight = 0;
                    }

                    placed.push_back ({ &cell, { x, y } });
                    x += cellWidth + 20;
                    rowHeight = juce::jmax (rowHeight, cell.height);
                }

                y += rowHeight + captionHeight + 20;
            }

            // After the last row y is the full height needed, including the space for the last
            // captions.
            juce::Image sheet (juce::Image::ARGB, sheetWidth, y, true);
            juce::Graphics g (sheet);
            g.fillAll (Palette::backgroundGrey.darker (0.4f));

            for (const auto& [title, titleY] : titles)
            {
                g.setColour (Palette::accentColour);
                g.setFont (juce::Font (15.0f, juce::Font::bold));
                g.drawText (title, margin, titleY, sheetWidth - 2 * margin, 20, juce::Justification::centredLeft);
            }

            for (const auto& p : placed)
            {
                const juce::Rectangle<int> area (p.at.x, p.at.y, p.cell->width, p.cell->height);
                // Only the cell's true size is filled, not the 110 pixels reserved for it, so the
                // bounds given to the drawing can be seen.
                g.setColour (Palette::backgroundGrey);
                g.fillRect (area);

                {
                    // Undoes the origin and the clip before the caption is drawn, which uses sheet
                    // coordinates and lies below the clipped area.
                    const juce::Graphics::ScopedSaveState state (g);
                    g.setOrigin (area.getPosition());
                    // The origin has already moved, so the clip starts at 0, 0. It keeps a drawing
                    // that overruns its cell out of the neighbours and captions.
                    g.reduceClipRegion (area.withZeroOrigin());
                    p.cell->draw (g);
                }

                g.setColour (Palette::textGrey);
                g.setFont (juce::Font (12.0f));
                // The caption may run 10 pixels past the cell's slot, half of the gap of 20 to the
                // next one.
                g.drawText (p.cell->caption, area.getX(), area.getBottom() + 2, juce::jmax (p.cell->width, 110) + 10,
                            captionHeight, juce::Justification::centredLeft);
                ++written;
            }

            // A FileOutputStream on an existing file writes at its end, so an old sheet has to go
            // first or the new PNG would be appended to it.
            output.deleteFile();
            juce::FileOutputStream stream (output);
            juce::PNGImageFormat png;

            if (! stream.openedOk() || ! png.writeImageToStream (sheet, stream))
            {
                std::cerr << "Could not write " << output.getFullPathName() << "\n";
                // This return skips the reset below, so the default has to be cleared here too
                // before lf is destroyed.
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
                return 1;
            }
        }

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    std::cout << "Wrote " << written << " cells to " << output.getFullPathName() << "\n";
    return 0;
}
