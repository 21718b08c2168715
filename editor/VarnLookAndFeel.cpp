/*
 * Paints buttons, tick boxes, sliders, tabs, text editors and panel headers in one palette, mostly
 * through overrides that JUCE calls while a component paints. The constructor fills the colour
 * table, loads the embedded typeface and sets up the panel shadow; the drawing methods then look
 * most colours up with findColour, so a component that sets its own colour gets it. Sliders have
 * two looks, chosen by whether a property key is present on the slider, and further keys decide
 * where the filled part begins. The geometry structs turn the framework's bounds and thumb
 * position into the points and radii that both looks draw from. Drawing leaves the members of this
 * object unchanged.
 */
#include "VarnLookAndFeel.h"

#include "ComponentPropertyKeys.h"
#include "Palette.h"

#include <BinaryData.h>

#include <cmath>

#if JUCE_LINUX || JUCE_BSD
 #include <ft2build.h>
 #include FT_FREETYPE_H
#endif

namespace
{
    constexpr float buttonCornerSize = 8.0f;
    constexpr float tickBoxCornerSize = 4.0f;
    constexpr float textEditorMaxCornerSize = 8.0f;

    constexpr float headerVersionHeight = 15.0f;
    constexpr float headerFontHeight = 36.0f;
    constexpr float headerTitleHeight = 24.0f;
    constexpr const char* headerVersionFontName = "Arial";
    constexpr const char* vendorWord = "Varn";

    // Around the thumb on either side.
    constexpr float thumbGap = 4.0f;
    // With the track capped at 4, twice its width is at most 8, so this minimum is what sets the
    // thumb size at present. Raising maxTrackWidth above 5 would let the track decide.
    constexpr float minThumbSize = 10.0f;
    constexpr float maxTrackWidth = 4.0f;
    constexpr float thumbRingThickness = 2.0f;
    // Leaves room for the thumb, which sits on the circle and sticks out of it: the ring reaches 6
    // pixels beyond (half of 10, plus half its line), the filled thumb of the standard look up to
    // 8.
    constexpr float rotaryInset = 10.0f;
    constexpr float rotaryTickHalfAngle = 0.025f;
    // A little more than a full turn, so that the circle closes.
    constexpr float fullCircleAngle = 6.4f;

    // JUCE 7's FreeType typeface dereferences a face it failed to open, so unreadable
    // data has to be turned away before it reaches the framework.
    bool isReadableFontData (const void* data, size_t dataSize)
    {
       #if JUCE_LINUX || JUCE_BSD
        // A private library instance opens the data once as a trial. The face refers to the
        // caller's bytes without copying them, which is fine here because it is closed before
        // returning. The face has to go before the library that owns it.
        FT_Library library = nullptr;

        if (FT_Init_FreeType (&library) != 0)
            return false;

        FT_Face face = nullptr;
        const auto opened = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data),
                                                (FT_Long) dataSize, 0, &face) == 0;

        if (face != nullptr)
            FT_Done_Face (face);

        FT_Done_FreeType (library);
        return opened;
       #else
        // Nothing is tested on these platforms; createTypefaceFromFontData relies on the name
        // check after loading instead.
        juce::ignoreUnused (data, dataSize);
        return true;
       #endif
    }

    // Presence alone counts: a property set to false still switches the feature on, so it has to
    // be removed to switch it off.
    bool hasKey (const juce::Component& component, const char* key)
    {
        return component.getProperties().contains (juce::Identifier (key));
    }

    juce::Path segment (juce::Point<float> from, juce::Point<float> to)
    {
        juce::Path path;
        path.startNewSubPath (from);
        path.lineTo (to);
        return path;
    }

    // Angles are in radians, clockwise from straight up, and may run backwards when toAngle is the
    // smaller one, which the centred fills use. A radius of zero adds nothing, so stroking the
    // result draws nothing.
    juce::Path arc (float cx, float cy, float radius, float fromAngle, float toAngle)
    {
        juce::Path path;
        path.addCentredArc (cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
        return path;
    }

    // The framework's angle convention: clockwise from straight up.
    juce::Point<float> pointOnCircle (float cx, float cy, float radius, float angle)
    {
        // cos and sin start at three o'clock, hence the quarter turn back. Angle 0 gives (cx, cy -
        // radius), and pi/2 gives (cx + radius, cy), clockwise because y grows downwards.
        const auto a = angle - juce::MathConstants<float>::halfPi;
        return { cx + radius * std::cos (a), cy + radius * std::sin (a) };
    }

    // The measurements of a linear slider, written once for both orientations. start is the left
    // or bottom end of the track and end the right or top one, so on a vertical slider the
    // coordinate falls on the way from start to end.
    struct LinearGeometry
    {
        // A horizontal slider 24 high has across 24, a track of min(6, 4) = 4 and a thumb of
        // max(8, 10) = 10; one 8 high has a track of 2 and the same thumb.
        LinearGeometry (int x, int y, int width, int height, float sliderPos, const juce::Slider& slider)
            : horizontal (slider.isHorizontal()),
              across ((float) (horizontal ? height : width)),
              trackWidth (juce::jmin (across / 4.0f, maxTrackWidth)),
              thumbSize (juce::jmax (2.0f * trackWidth, minThumbSize)),
              axis (horizontal ? (float) y + (float) height / 2.0f : (float) x + (float) width / 2.0f),
              start (horizontal ? juce::Point<float> ((float) x, axis) : juce::Point<float> (axis, (float) (y + height))),
              end (horizontal ? juce::Point<float> ((float) (x + width), axis) : juce::Point<float> (axis, (float) y)),
              thumb (onAxis (sliderPos))
        {
        }

        // pos is a pixel coordinate along the track, as the framework passes slider positions, and
        // not a proportion.
        juce::Point<float> onAxis (float pos) const
        {
            return horizontal ? juce::Point<float> (pos, axis) : juce::Point<float> (axis, pos);
        }

        // A tick one pixel thick across the track, centred on pos.
        juce::Rectangle<float> tickAt (juce::Point<float> pos) const
        {
            return horizontal ? juce::Rectangle<float> (pos.x - 0.5f, axis - trackWidth / 2.0f, 1.0f, trackWidth)
                              : juce::Rectangle<float> (axis - trackWidth / 2.0f, pos.y - 0.5f, trackWidth, 1.0f);
        }

        // The order of these members matters: they are initialised in this order, and trackWidth,
        // thumbSize, axis, the end points and thumb are computed from earlier ones.
        const bool horizontal;
        const float across, trackWidth, thumbSize, axis;
        const juce::Point<float> start, end, thumb;
    };
    // What both rotary variants share: the bounds inset on every side, the circle in
    // them, and the thumb's and the middle angle.
    struct RotaryGeometry
    {
        // sliderPos is a proportion here, unlike in LinearGeometry. A 100 by 80 area becomes 80 by
        // 60 after the inset, giving a radius of 30. With angles from pi to 3 pi, a position of
        // 0.25 gives 1.5 pi, and the middle is 2 pi. An area 20 or less on either side is inset to
        // nothing and has radius 0.
        RotaryGeometry (int x, int y, int width, int height, float sliderPos, float startAngle, float endAngle)
            : bounds (juce::Rectangle<int> (x, y, width, height).toFloat().reduced (rotaryInset)),
              cx (bounds.getCentreX()),
              cy (bounds.getCentreY()),
              radius (juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f),
              angle (startAngle + sliderPos * (endAngle - startAngle)),
              middle ((startAngle + endAngle) / 2.0f)
        {
        }

        // bounds comes first because the centre and radius are computed from it. The rotary
        // methods also unpack this struct by position, so a member that is added or moved changes
        // what their names refer to.
        const juce::Rectangle<float> bounds;
        const float cx, cy, radius, angle, middle;
    };
}

VarnLookAndFeel::VarnLookAndFeel()
    : labelFont (juce::Font::getDefaultSansSerifFontName(), 15.0f, juce::Font::bold)
{
    // Changes the scheme entry alone, for code that reads the scheme directly. Installing a whole
    // scheme with setColourScheme would also reset the colour table filled in below. The value is
    // white at alpha 0x99, which is 60 percent.
    getCurrentColourScheme().setUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground,
                                          juce::Colour (0x99FFFFFF));

    using namespace Palette;
    // The cast selects the 0 to 255 overload of withAlpha rather than the one taking a float.
    const auto clear = backgroundGrey.withAlpha ((juce::uint8) 0);

    setColour (juce::Slider::thumbColourId, accentColour);
    // Fills the value part of linear sliders in both looks and of default rotary ones; standard
    // rotary sliders take rotarySliderFillColourId instead.
    setColour (juce::Slider::trackColourId, accentColour);
    setColour (juce::Slider::backgroundColourId, lightGrey);
    setColour (juce::Slider::rotarySliderFillColourId, secondAccentColour);
    setColour (juce::Slider::rotarySliderOutlineColourId, lightGrey);
    setColour (juce::Slider::textBoxBackgroundColourId, clear);
    setColour (juce::Slider::textBoxHighlightColourId, clear);
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::Slider::textBoxTextColourId, textGrey);
    // Also the outline of buttons, which drawButtonBackground looks up under this id.
    setColour (juce::ComboBox::outlineColourId, lightGrey);
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::buttonColourId, juce::Colour (0xFF000000));
    setColour (juce::ComboBox::textColourId, textGrey);
    setColour (juce::TextButton::buttonOnColourId, backgroundGrey.darker (0.2f));
    setColour (juce::TextButton::buttonColourId, backgroundGrey);
    setColour (juce::TextButton::textColourOnId, textGrey);
    setColour (juce::TextButton::textColourOffId, textGrey);
    setColour (juce::TabbedComponent::outlineColourId, clear);
    // Being transparent, this leaves the back tabs without a visible ring, while the front tab
    // gets the accent colour.
    setColour (juce::TabbedButtonBar::tabOutlineColourId, clear);
    setColour (juce::TabbedButtonBar::frontOutlineColourId, accentColour);
    setColour (juce::ResizableWindow::backgroundColourId, backgroundGrey);
    setColour (juce::TextEditor::backgroundColourId, backgroundGrey);
    setColour (juce::TextEditor::focusedOutlineColourId, lightGrey.brighter (0.4f));
    setColour (juce::TextEditor::outlineColourId, lightGrey);
    setColour (juce::TextEditor::highlightColourId, accentColour);
    setColour (juce::ToggleButton::tickColourId, accentColour);
    setColour (juce::PopupMenu::backgroundColourId, backgroundGrey);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, backgroundGrey.brighter (0.4f));
    setColour (juce::PopupMenu::textColourId, textGrey);
    setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (0xFF000000));
    setColour (juce::ToggleButton::textColourId, textGrey);
    setColour (juce::Label::textColourId, textGrey);
    setColour (juce::ListBox::backgroundColourId, backgroundGrey.darker (0.4f));

    regularTypeface = createTypefaceFromFontData (BinaryData::PlayRegular_ttf,
                                                  (size_t) BinaryData::PlayRegular_ttfSize);

    // Without a usable embedded face the header keeps the framework's default one.
    if (regularTypeface != nullptr)
        headerFont = juce::Font (regularTypeface);

    // Set after the typeface, because the assignment above replaces the whole font, height
    // included.
    headerFont.setHeight (headerFontHeight);

    // Black at about 30 percent (0x4C of 255), blurred over 15 pixels and shifted 5 down.
    panelShadow = juce::DropShadow (juce::Colour (0x4C000000), 15, { 0, 5 });
}

VarnLookAndFeel::~VarnLookAndFeel() = default;

// Gives nullptr for null, empty or unreadable data, so callers have to check the result. The tests
// run in this order so that the trial opening never sees a null pointer or an empty block.
juce::Typeface::Ptr VarnLookAndFeel::createTypefaceFromFontData (const void* data, size_t dataSize)
{
    if (data == nullptr || dataSize == 0 || ! isReadableFontData (data, dataSize))
        return nullptr;

    auto typeface = juce::Typeface::createSystemTypefaceFor (data, dataSize);

    // The framework hands back a nameless typeface when it cannot read the data.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return nullptr;

    return typeface;
}

// Draws the shadow and not the panel. The shadow also falls within area, so the panel's own
// background has to be painted afterwards, and it spreads outside area, so g needs a clip region
// larger than the panel.
void VarnLookAndFeel::drawPanelShadow (juce::Graphics& g, juce::Rectangle<int> area, float cornerSize)
{
    const auto r = area.toFloat();
    juce::Path path;
    path.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                              cornerSize, cornerSize, true, true, true, true);
    panelShadow.drawForPath (g, path);
}

void VarnLookAndFeel::drawHeader (juce::Graphics& g, juce::Rectangle<int> area, juce::String title)
{
    area = area.reduced (10, 5);

    g.setColour (Palette::lightGrey);
    g.setFont (juce::Font (headerVersionFontName, headerVersionHeight, juce::Font::plain));
    g.drawText (JucePlugin_VersionString, area, juce::Justification::bottomRight, false);

    g.setColour (Palette::accentColour);
    g.setFont (headerFont);
    // removeFromLeft also shrinks area to what remains. A header 420 wide is inset to 400, so the
    // word gets the left 200 and the title the right 200; one is aligned right and the other left,
    // so they meet in the middle.
    const auto vendorArea = area.removeFromLeft (area.getWidth() / 2);
    // The extra 2 pixels put the bottom of this box below the title's, as the taller font has the
    // deeper descent.
    g.drawText (vendorWord, vendorArea.expanded (0, 2), juce::Justification::bottomRight);

    g.setColour (Palette::lightGrey);
    // Takes a copy of the header font at the smaller height; headerFont itself keeps 36 for the
    // next header.
    g.setFont (g.getCurrentFont().withHeight (headerTitleHeight));
    g.drawText (title, area, juce::Justification::bottomLeft);
}

void VarnLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                            const juce::Colour& backgroundColour,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Half a pixel in on every side keeps an outline one pixel thick within the component, where
    // it would otherwise be cut at the edge.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);

    auto base = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                                .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // Pressed wins over hovered. contrasting moves towards the opposite brightness, so a dark
    // button gets lighter and a light one darker.
    if (shouldDrawButtonAsDown)
        base = base.contrasting (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.contrasting (0.05f);

    g.setColour (base);

    const auto onLeft = button.isConnectedOnLeft();
    const auto onRight = button.isConnectedOnRight();

    // The flags are for top left, top right, bottom left and bottom right, so a neighbour on one
    // side squares both corners there and a button in the middle of a row has none rounded.
    // Connections above or below are not considered.
    if (onLeft || onRight)
    {
        juce::Path path;
        path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                                  buttonCornerSize, buttonCornerSize,
                                  ! onLeft, ! onRight, ! onLeft, ! onRight);
        g.fillPath (path);
        g.setColour (button.findColour (juce::ComboBox::outlineColourId));
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }
    else
    {
        g.fillRoundedRectangle (bounds, buttonCornerSize);
        g.setColour (button.findColour (juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (bounds, buttonCornerSize, 0.5f);
    }
}

void VarnLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // Capped at 4 for normal heights and smaller for low buttons: a height of 10 gives 3.
    const auto yIndent = juce::jmin (4, juce::roundToInt ((float) button.getHeight() * 0.3f));
    const auto cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);

    auto leftIndent = 2;
    auto rightIndent = 2;

    // The indents keep text clear of the rounded ends, with less on a joined side. At 80 by 24
    // with a font height of 15, cornerSize is 12 and fontHeight 9: a free side gets min(9, 2 + 6)
    // = 8 and a joined one 2 + 3 = 5. That leaves 64 for the text with both sides free, or 76 when
    // the key keeps both indents at 2.
    if (! hasKey (button, ComponentPropertyKeys::fullTextWidth))
    {
        leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
        rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    }

    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    // A button narrower than its two indents shows no text.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);
}

void VarnLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component,
                                   float x, float y, float w, float h,
                                   bool ticked, bool, bool, bool)
{
    const juce::Rectangle<float> box (x, y, w, h);

    g.setColour (juce::Colour (0xFFFFFFFF));
    g.drawRoundedRectangle (box, tickBoxCornerSize, 1.0f);

    // An unticked box is just the white outline. The enabled, hovered and pressed states are
    // ignored, so a disabled box looks like an enabled one.
    if (! ticked)
        return;

    const auto tick = component.findColour (juce::ToggleButton::tickColourId);
    g.setColour (tick);
    g.drawRoundedRectangle (box, tickBoxCornerSize, 1.0f);
    g.fillRoundedRectangle (box, tickBoxCornerSize);
    // The last argument makes this gradient radial, brightest in the middle of the box. It lies
    // over the flat fill, which shows through where the tick colour is translucent.
    g.setGradientFill (juce::ColourGradient (tick.brighter (0.9f), x + w / 2.0f, y + h / 2.0f,
                                             tick, x + w, 0.0f, true));
    g.fillRoundedRectangle (box, tickBoxCornerSize);
}

void VarnLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    // No outline inside an alert window or on a disabled editor.
    if (dynamic_cast<juce::AlertWindow*> (textEditor.getParentComponent()) != nullptr || ! textEditor.isEnabled())
        return;

    // A read-only editor keeps the normal outline even while it has the focus.
    const auto focused = textEditor.hasKeyboardFocus (true) && ! textEditor.isReadOnly();
    g.setColour (textEditor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                                : juce::TextEditor::outlineColourId));

    // Limited to half the shorter side: an editor 12 high gets corners of 6.
    const auto cornerSize = juce::jmin (textEditorMaxCornerSize, (float) juce::jmin (width, height) / 2.0f);
    g.drawRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSize, 0.5f);
}

void VarnLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float minSliderPos, float maxSliderPos,
                                        juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Bars have no thumb and are filled up to sliderPos. A vertical one fills from sliderPos down
    // to the bottom: with y 0, height 100 and sliderPos 30, the fill is 70 high. They return
    // before the key is looked at, so standardLinear has no effect on them.
    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        g.setColour (slider.findColour (juce::Slider::trackColourId));

        if (slider.isHorizontal())
            g.fillRect (juce::Rectangle<float> ((float) x, (float) y + 0.5f, sliderPos - (float) x, (float) height - 1.0f));
        else
            g.fillRect (juce::Rectangle<float> ((float) x + 0.5f, sliderPos, (float) width - 1.0f, (float) (y + height) - sliderPos));

        return;
    }

    // The default look receives just the one position. A slider with two or three values needs the
    // standardLinear key for its minimum and maximum to be drawn.
    if (hasKey (slider, ComponentPropertyKeys::standardLinear))
        drawStandardLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    else
        drawDefaultLinearSlider (g, x, y, width, height, sliderPos, slider);
}

void VarnLookAndFeel::drawDefaultLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                               float sliderPos, juce::Slider& slider)
{
    const LinearGeometry geo (x, y, width, height, sliderPos, slider);
    // Measured from the thumb's centre: half of the thumb's 10 plus 4 gives 9.
    const auto gap = geo.thumbSize / 2.0f + thumbGap;
    const auto& S = geo.start;
    const auto& E = geo.end;
    const auto& P = geo.thumb;

    const auto fromCentre = hasKey (slider, ComponentPropertyKeys::fromCentre)
                         || hasKey (slider, ComponentPropertyKeys::fromCentreLower);
    auto Z = S;

    // Z is where the value 0 lies, which is the middle of the track just when the range is
    // symmetric: without skew, -60 to 12 puts it at 60/72, or 0.83. Asking the slider itself lets
    // a subclass that reverses its direction, such as Slider_reverse, be drawn correctly.
    if (fromCentre)
        Z = S + (E - S) * (float) slider.valueToProportionOfLength (0.0);

    auto valueColour = slider.findColour (juce::Slider::trackColourId);
    auto thumbColour = slider.findColour (juce::Slider::thumbColourId);

    if (! slider.isEnabled())
    {
        valueColour = valueColour.darker (0.4f);
        thumbColour = thumbColour.darker (0.4f);
    }

    const juce::PathStrokeType backgroundStroke (geo.trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    const juce::PathStrokeType valueStroke (geo.trackWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillRect (geo.tickAt (S));
    g.fillRect (geo.tickAt (E));

    if (fromCentre)
        g.fillRect (geo.tickAt (Z));

    // Ends of the background segments, each stopping gap short of the thumb centre.
    const auto beyondThumb = geo.horizontal ? geo.onAxis (juce::jmin (E.x, P.x + gap))
                                            : geo.onAxis (juce::jmax (E.y, P.y - gap));
    // The limits stop a segment at the end of the track when the thumb is near it. On a horizontal
    // track from 0 to 200 with the thumb at 5, this gives max(0, -4) = 0, an empty segment. The
    // vertical case swaps min and max and the sign, since start has the larger y.
    const auto beforeThumb = geo.horizontal ? geo.onAxis (juce::jmax (S.x, P.x - gap))
                                            : geo.onAxis (juce::jmin (S.y, P.y + gap));

    g.strokePath (segment (beyondThumb, E), backgroundStroke);

    // Without a centre, the value fill covers this side of the thumb, so background is needed
    // there just for centred sliders.
    if (fromCentre)
        g.strokePath (segment (beforeThumb, S), backgroundStroke);

    g.setColour (thumbColour);
    g.drawEllipse (juce::Rectangle<float> (geo.thumbSize, geo.thumbSize).withCentre (P), thumbRingThickness);

    g.setColour (valueColour);

    if (! fromCentre)
    {
        g.strokePath (segment (S, beforeThumb), valueStroke);
        return;
    }

    // From here on, plain coordinates along the track serve both orientations. On a vertical
    // slider a larger value normally has the smaller coordinate, so p below z then means a value
    // above 0.
    const auto z = geo.horizontal ? Z.x : Z.y;
    const auto p = geo.horizontal ? P.x : P.y;

    if (p >= z)
    {
        // The fill ends short of the thumb. With z at 100 and gap 9, a thumb at 150 is filled from
        // 100 to 141; at 105 the thumb's gap already covers z, and the segment has no length.
        if (z + gap < p)
            g.strokePath (segment (Z, geo.onAxis (p - gap)), valueStroke);
        else
            g.strokePath (segment (geo.onAxis (z + gap), geo.onAxis (z + gap)), valueStroke);
    }
    else
    {
        // The mirror case: with z at 100, a thumb at 60 is filled from 100 to 69. At 95 the limit
        // holds the end at 100, so the fill cannot cross to the other side of z.
        g.strokePath (segment (Z, geo.onAxis (juce::jmin (z, p + gap))), valueStroke);
    }
}

void VarnLookAndFeel::drawStandardLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float minSliderPos, float maxSliderPos,
                                                juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const LinearGeometry geo (x, y, width, height, sliderPos, slider);
    const auto tw = geo.trackWidth;

    const auto isTwoValue = style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
    const auto isThreeValue = style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
    const auto multiValue = isTwoValue || isThreeValue;

    const juce::PathStrokeType stroke (tw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (segment (geo.start, geo.end), stroke);

    // The filled part runs from minPoint to thumbPoint: from the start to the thumb with a single
    // value, from minimum to maximum with two, and from the minimum to the current value with
    // three.
    const auto minPoint = multiValue ? geo.onAxis (minSliderPos) : geo.start;
    const auto maxPoint = multiValue ? geo.onAxis (maxSliderPos) : geo.thumb;
    const auto thumbPoint = isThreeValue ? geo.thumb : maxPoint;

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.strokePath (segment (minPoint, thumbPoint), stroke);

    const auto thumbColour = slider.findColour (juce::Slider::thumbColourId);

    // Two-value sliders have no current value to show and get the pointers alone. The shadow is
    // drawn first so that the thumb covers its middle.
    if (! isTwoValue)
    {
        const auto shadowRadius = 0.6f * geo.thumbSize;
        juce::Path shadowPath;
        shadowPath.addCentredArc (thumbPoint.x, thumbPoint.y, shadowRadius, shadowRadius,
                                  0.0f, 0.0f, fullCircleAngle, true);
        juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 2, { 2, 2 }).drawForPath (g, shadowPath);

        g.setColour (thumbColour);
        g.fillEllipse (juce::Rectangle<float> (geo.thumbSize, geo.thumbSize).withCentre (thumbPoint));
    }

    if (multiValue)
    {
        // The track is at most a quarter of across, so sr equals tw and the pointers, 2 tw wide,
        // are centred on their values. With tw 4 and a minimum at 50, the pointer covers 46 to 54.
        const auto sr = juce::jmin (tw, 0.4f * geo.across);
        const auto a = geo.axis;

        if (geo.horizontal)
        {
            // The last argument counts quarter turns clockwise from pointing up. The minimum sits
            // above the track pointing down and the maximum below it pointing up, so the two stay
            // apart when the values meet; a vertical slider has them left and right. The limits
            // keep them from leaving the slider on the outer side.
            drawPointer (g, minSliderPos - sr, juce::jmax (0.0f, a - 2.0f * tw), 2.0f * tw, thumbColour, 2);
            drawPointer (g, maxSliderPos - tw, juce::jmin ((float) (y + height) - 2.0f * tw, a), 2.0f * tw, thumbColour, 4);
        }
        else
        {
            drawPointer (g, juce::jmax (0.0f, a - 2.0f * tw), minSliderPos - tw, 2.0f * tw, thumbColour, 1);
            drawPointer (g, juce::jmin ((float) (x + width) - 2.0f * tw, a), maxSliderPos - sr, 2.0f * tw, thumbColour, 3);
        }
    }
}

void VarnLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                        juce::Slider& slider)
{
    if (hasKey (slider, ComponentPropertyKeys::standardRotary))
        drawStandardRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, slider);
    else
        drawDefaultRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, slider);
}

void VarnLookAndFeel::drawDefaultRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                               float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                               juce::Slider& slider)
{
    const RotaryGeometry geometry (x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle);
    // The names are bound by position to the members of RotaryGeometry, in the order of their
    // declaration.
    const auto [bounds, cx, cy, radius, angle, middle] = geometry;

    const auto trackWidth = juce::jmin ((float) width / 4.0f, maxTrackWidth);
    const auto thumbSize = juce::jmax (2.0f * trackWidth, minThumbSize);
    // The linear gap as an angle seen from the centre: 9 pixels at radius 30 make about 0.29
    // radians. atan2 accepts a radius of 0, where a division would not.
    const auto gapAngle = std::atan2 (thumbSize / 2.0f + thumbGap, radius);

    // Paths that a branch leaves empty stroke nothing, so a centred knob has no end ticks.
    juce::Path background, endTick, startTick, value;

    // fromCentre on its own does not count here, although it does in drawStandardRotarySlider;
    // such a slider is filled from the start angle.
    if (hasKey (slider, ComponentPropertyKeys::fromCentreLower))
    {
        // A full circle with a hole of gapAngle on either side of the thumb, starting just after
        // it and going round to just before it.
        background = arc (cx, cy, radius, angle + gapAngle, angle - gapAngle + juce::MathConstants<float>::twoPi);

        // The fill stops short of the thumb on the side of the angle 2 pi, which is the
        // middle for the rotary angles pi to 3 pi.
        const auto twoPi = juce::MathConstants<float>::twoPi;
        // At 1.5 pi with a gap of 0.29, the fill runs backwards from 2 pi to about 5.0. Once the
        // thumb is within the gap of 2 pi, the limit gives an empty arc instead of one on the
        // wrong side.
        value = angle <= twoPi ? arc (cx, cy, radius, middle, juce::jmin (angle + gapAngle, twoPi))
                               : arc (cx, cy, radius, middle, juce::jmax (angle - gapAngle, twoPi));
    }
    else
    {
        endTick = arc (cx, cy, radius, rotaryEndAngle + rotaryTickHalfAngle, rotaryEndAngle - rotaryTickHalfAngle);
        startTick = arc (cx, cy, radius, rotaryStartAngle - rotaryTickHalfAngle, rotaryStartAngle + rotaryTickHalfAngle);
        // The limits make the background empty when the thumb is near the end angle, and the fill
        // empty when it is near the start.
        background = arc (cx, cy, radius, juce::jmin (rotaryEndAngle, angle + gapAngle), rotaryEndAngle);
        value = arc (cx, cy, radius, rotaryStartAngle, juce::jmax (rotaryStartAngle, angle - gapAngle));
    }

    // Symmetric about the middle angle, with or without the centred background.
    if (hasKey (slider, ComponentPropertyKeys::forWidth))
    {
        // Up to a quarter turn each way: a position of 0.5 fills 45 degrees on both sides of the
        // middle. This replaces the fill chosen above, and does not leave a gap at the thumb.
        const auto halfSpread = sliderPosProportional * juce::MathConstants<float>::halfPi;
        value = arc (cx, cy, radius, middle - halfSpread, middle + halfSpread);
    }

    auto valueColour = slider.findColour (juce::Slider::trackColourId);
    auto thumbColour = slider.findColour (juce::Slider::thumbColourId);

    if (! slider.isEnabled())
    {
        valueColour = valueColour.darker (0.4f);
        thumbColour = thumbColour.darker (0.4f);
    }

    const juce::PathStrokeType stroke (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    // The value goes on after the background and ticks, since it can overlap them.
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (background, stroke);
    g.strokePath (endTick, stroke);
    g.strokePath (startTick, stroke);

    g.setColour (valueColour);
    g.strokePath (value, stroke);

    g.setColour (thumbColour);
    g.drawEllipse (juce::Rectangle<float> (thumbSize, thumbSize).withCentre (pointOnCircle (cx, cy, radius, angle)),
                   thumbRingThickness);
}

void VarnLookAndFeel::drawStandardRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                                juce::Slider& slider)
{
    const RotaryGeometry geometry (x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle);
    const auto [bounds, cx, cy, radius, angle, middle] = geometry;
    // At radius 30 the line is 8 wide, at radius 10 it is 5. The thumb below uses it as its
    // radius.
    const auto lineW = juce::jmin (radius / 2.0f, 8.0f);

    const juce::PathStrokeType stroke (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (arc (cx, cy, radius, rotaryStartAngle, rotaryEndAngle), stroke);

    const auto fromCentre = hasKey (slider, ComponentPropertyKeys::fromCentre)
                         || hasKey (slider, ComponentPropertyKeys::fromCentreLower);

    // A disabled knob loses its fill but keeps its outline and thumb, so the position can still be
    // read.
    if (slider.isEnabled())
    {
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        g.strokePath (arc (cx, cy, radius, fromCentre ? middle : rotaryStartAngle, angle), stroke);
    }

    // A radius of 0 leaves no line width and so no thumb to draw.
    if (lineW <= 0.0f)
        return;

    const auto thumbColour = slider.findColour (juce::Slider::thumbColourId);
    const auto centre = pointOnCircle (cx, cy, radius, angle);
    // Radial, from a brighter middle to the plain colour 8 pixels out, which is the rim of the
    // largest thumb; smaller ones stay brighter at the edge.
    g.setGradientFill (juce::ColourGradient (thumbColour.brighter (0.6f), centre,
                                             thumbColour, centre.translated (-8.0f, 0.0f), true));
    g.fillEllipse (juce::Rectangle<float> (2.0f * lineW, 2.0f * lineW).withCentre (centre));
}

void VarnLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool)
{
    if (! isMouseOver)
        return;

    const auto fw = (float) w;
    const auto fh = (float) h;
    const auto thickness = (float) juce::jmin (w, h) * 0.075f;

    // Four passes, at 0, 0.3, 0.6 and 0.9, each drawing a light diagonal from the bottom edge to
    // the right edge and a dark one beside it, shifted by the thickness. The later ones are
    // shorter and nearer the corner.
    for (float i = 0.0f; i < 1.0f; i += 0.3f)
    {
        g.setColour (juce::Colour (0xFFD3D3D3));
        g.drawLine (fw * i, fh + 1.0f, fw + 1.0f, fh * i, thickness);

        g.setColour (juce::Colour (0xFF555555));
        g.drawLine (fw * i + thickness, fh + 1.0f, fw + 1.0f, fh * i + thickness, thickness);
    }
}

// Shares the bar's width equally among the tabs. The division drops the remainder: 400 over 3 tabs
// gives 133 each and leaves 1 pixel. Without a bar or tabs it returns 50, which also avoids
// dividing by zero.
int VarnLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int)
{
    const auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>();

    if (bar == nullptr || bar->getNumTabs() == 0)
        return 50;

    return bar->getWidth() / bar->getNumTabs();
}

void VarnLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto activeArea = button.getActiveArea();

    juce::Path shape;
    createTabButtonShape (button, shape, isMouseOver, isMouseDown);
    // createTabButtonShape builds the circle as if the active area began at (0, 0), so it has to
    // be moved into place before it is filled.
    shape.applyTransform (juce::AffineTransform::translation ((float) activeArea.getX(), (float) activeArea.getY()));

    // Stops the button's painting from being clipped to its bounds, which the outer edge of the
    // ring can slightly exceed.
    button.setPaintingIsUnclipped (true);
    fillTabButtonShape (button, g, shape, isMouseOver, isMouseDown);
    drawTabButtonText (button, g, isMouseOver, isMouseDown);
}

// Left empty so that nothing is painted between the back tabs and the front one.
void VarnLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int)
{
}

void VarnLookAndFeel::createTabButtonShape (juce::TabBarButton& button, juce::Path& path, bool, bool)
{
    const auto area = button.getActiveArea().toFloat();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    // Just under half the shorter side: a 30 by 40 area gives a circle 29.4 across, centred.
    const auto radius = 0.49f * juce::jmin (w, h);

    path.addCentredArc (w / 2.0f, h / 2.0f, radius, radius, 0.0f, 0.0f, fullCircleAngle, true);
    path.closeSubPath();
}

void VarnLookAndFeel::fillTabButtonShape (juce::TabBarButton& button, juce::Graphics& g, const juce::Path& path, bool, bool)
{
    const auto isFront = button.getToggleState();

    auto fill = button.getTabBackgroundColour();

    // The toggle state marks the front tab; the others are slightly translucent and get a thinner
    // ring.
    if (! isFront)
        fill = fill.withMultipliedAlpha (0.9f);

    g.setColour (fill);
    g.fillPath (path);

    g.setColour (button.findColour (isFront ? juce::TabbedButtonBar::frontOutlineColourId
                                            : juce::TabbedButtonBar::tabOutlineColourId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.strokePath (path, juce::PathStrokeType (isFront ? 1.0f : 0.5f));
}
