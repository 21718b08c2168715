/*
 * Draws sources as dots on a panner view and turns mouse gestures into azimuth, elevation and
 * width, seen from above or as a flat map. Parameter changes arrive through the attachments made
 * by attachToParameters, which update this instance's copies of the angles and repaint; until that
 * call the mouse does nothing. A press may pick a source and opens gestures, drags set values, and
 * the release closes what was opened. In the overlay the other sources come from the processor's
 * shared list, and moving one of them goes out through the hub instead of the parameters.
 */
#include "PannerHandle.h"

#include "OrbisalAudioProcessorEditor.h"
#include "Palette.h"
#include "SourcePanner.h"

#include <cmath>

namespace
{
    constexpr float pi = 3.1415927f;
    constexpr float radiansPerDegree = 0.017453292f;

    // Below this whole-pixel distance a press picks a source.
    constexpr int pickDistance = 14;
    // The top-down circle keeps this far from the nearer edges.
    constexpr float circleInset = 10.0f;

    constexpr float centreDotDiameter = 7.0f;
    constexpr float edgeDotDiameter = 15.0f;
    constexpr float widthArcThickness = 3.0f;
    constexpr float widthLineStrokeThickness = 2.0f;

    constexpr int trackNameWidth = 150;
    constexpr int trackNameHeight = 20;
    constexpr float trackNameGap = 10.0f;

    // Degrees of width per parent height of a ctrl-drag, of elevation per parent
    // height of a shift-drag.
    constexpr float widthPerHeight = 180.0f;
    constexpr float elevationPerHeight = 90.0f;

    // Empty text and "0" stand for no chosen colour. Parsed as hex they would give a fully
    // transparent colour, and the dots would vanish.
    juce::Colour colourFromText (const juce::String& text)
    {
        return text.isEmpty() || text == "0" ? Palette::accentColour : juce::Colour::fromString (text);
    }

    void fillDot (juce::Graphics& g, float x, float y, float diameter)
    {
        g.fillEllipse (x - diameter * 0.5f, y - diameter * 0.5f, diameter, diameter);
    }

    // An x wrapped once into the view: what lies left of it comes in from the right.
    float wrapX (float x, float w)
    {
        // fmod keeps the sign of its first argument, so a negative x gets one width added first.
        // With w at 400, -30 becomes 370, 430 becomes 30, and 400 itself becomes 0.
        return std::fmod (x < 0.0f ? x + w : x, w);
    }
}

PannerHandle::PannerHandle (OrbisalAudioProcessorEditor& ownerEditor, SourcePanner* owner, bool overlay)
    : editor (ownerEditor), ownerPanner (owner), isOverlay (overlay)
{
}

PannerHandle::~PannerHandle()
{
    // The callbacks hold this object and references to its angle copies, so the attachments go
    // first, while those members still exist.
    widthParameterAttachment.reset();
    elevationParameterAttachment.reset();
    azimuthParameterAttachment.reset();
}

void PannerHandle::attachToParameters (juce::RangedAudioParameter& azimuth, juce::RangedAudioParameter& elevation,
                                       juce::RangedAudioParameter& width)
{
    const auto attach = [this] (std::unique_ptr<MessageThreadParameterAttachment>& attachment,
                                juce::RangedAudioParameter& parameter, float& copy)
    {
        // The captured reference is bound to the member passed in, not to the lambda's parameter,
        // so it stays valid after attach returns.
        attachment = std::make_unique<MessageThreadParameterAttachment> (parameter,
                                                                         [this, &copy] (float value)
                                                                         {
                                                                             // A drag stores its value in the copy before it sets
                                                                             // the parameter, so the same value coming back is
                                                                             // ignored; a different one replaces the copy.
                                                                             if (value != copy)
                                                                             {
                                                                                 copy = value;
                                                                                 resized();
                                                                             }
                                                                         });
        attachment->sendInitialUpdate();
    };

    attach (azimuthParameterAttachment, azimuth, currentAzimuth);
    attach (elevationParameterAttachment, elevation, currentElevation);
    attach (widthParameterAttachment, width, currentWidth);
}

// The mouse code and project treat any mode other than 0 as rectangular, while paint draws nothing
// unless the mode is 0 or 1.
bool PannerHandle::isTopDown() const noexcept { return viewMode == 0; }
void PannerHandle::setViewMode (int mode) noexcept { viewMode = mode; }

//==============================================================================
juce::Point<float> PannerHandle::projectTopDown (float azimuth, float elevation, float w, float h) noexcept
{
    // Azimuth 0 points up and positive azimuth turns left; elevation pulls the point inwards by
    // its cosine, so +60 and -60 land on the same spot. In a 220 by 220 view r is 100, and azimuth
    // 90 with elevation 60 gives (60, 110).
    const float r = juce::jmin (w, h) * 0.5f - circleInset;
    const float a = azimuth * radiansPerDegree;
    const float e = elevation * radiansPerDegree;
    return { w * 0.5f - r * std::sin (a) * std::cos (e), h * 0.5f - r * std::cos (a) * std::cos (e) };
}

juce::Point<float> PannerHandle::projectRectangular (float azimuth, float elevation, float w, float h) noexcept
{
    // Azimuth +180 is the left edge and -180 the right, elevation +90 the top. In a 400 by 200
    // view, azimuth 90 with elevation 45 gives (100, 50).
    return { w * 0.5f - azimuth / 180.0f * 0.5f * w, h * 0.5f - elevation / 90.0f * 0.5f * h };
}

float PannerHandle::azimuthFromPointTopDown (juce::Point<int> point, float w, float h) noexcept
{
    // Swapping and negating the arguments puts 0 at the top and positive angles on the left, as in
    // projectTopDown: (60, 110) in a 220 by 220 view gives 90 again. The distance from the centre
    // is ignored, so the point says nothing about elevation.
    return std::atan2 (-((float) point.x - w * 0.5f), -((float) point.y - h * 0.5f)) * 180.0f / pi;
}

float PannerHandle::azimuthFromPointRectangular (juce::Point<int> point, float w, float h) noexcept
{
    juce::ignoreUnused (h);
    // Wrapping lets a drag leave by one side and carry on from the other: with w at 400, x 100
    // gives 90 degrees, and x -10 counts as 390 and gives -171.
    return (w * 0.5f - wrapX ((float) point.x, w)) / w * 180.0f * 2.0f;
}

float PannerHandle::elevationFromPointRectangular (juce::Point<int> point, float h) noexcept
{
    // Height is limited, not wrapped, because elevation ends at the poles: with h at 200, y 50
    // gives 45 and y -30 stays at 90.
    const float y = juce::jlimit (0.0f, h, (float) point.y);
    return (h * 0.5f - y) / h * 90.0f * 2.0f;
}

juce::Point<float> PannerHandle::project (float azimuth, float elevation) const noexcept
{
    return isTopDown() ? projectTopDown (azimuth, elevation, parentWidth(), parentHeight())
                       : projectRectangular (azimuth, elevation, parentWidth(), parentHeight());
}

juce::Point<int> PannerHandle::positionInParent (const juce::MouseEvent& event) const
{
    // The projections work in the parent's coordinates, whereas events arrive in this component's,
    // so the handle needs a parent before it takes mouse input.
    return event.getEventRelativeTo (getParentComponent()).getPosition();
}

float PannerHandle::getDrawingScale() const
{
    // The overlay is in a desktop window of its own, outside any scaling applied to the editor, so
    // the editor's scale is put into its dots and lines by hand.
    return isOverlay ? juce::Component::getApproximateScaleFactorForComponent (&editor) : 1.0f;
}

bool PannerHandle::isOwn (const SourceProperties& source) const
{
    return source.instanceId.toString() == editor.getProcessor().hub.getInstanceId();
}

SourceProperties* PannerHandle::getPickedSource() const
{
    // An index out of range, such as the -1 of a missed pick or one left over after the list has
    // shrunk, gives null here. Callers must test for it.
    return editor.getProcessor().sourceList[pickedSourceIndex];
}

//==============================================================================
void PannerHandle::pickSource (const juce::MouseEvent& event)
{
    pickedSourceIndex = -1;
    const auto& sources = editor.getProcessor().sourceList;
    const auto mouse = positionInParent (event);

    // No early exit: of several sources within reach, the last in the list wins.
    for (int i = 0; i < sources.size(); ++i)
    {
        const auto& source = *sources.getUnchecked (i);
        // This instance's source is tested where paintSources draws it, at the local copies, not
        // at its entry in the shared list.
        const bool own = isOwn (source);
        const auto point = project (own ? currentAzimuth : (float) (double) source.azimuth.getValue(),
                                    own ? currentElevation : (float) (double) source.elevation.getValue());

        if (juce::Point<int> ((int) point.x, (int) point.y).getDistanceFrom (mouse) < pickDistance)
        {
            pickedSourceIndex = i;
            // The source's own position is kept, not the mouse's, so a drag moves it by the
            // mouse's travel without a jump: a source at x 100 pressed at 105 and dragged by 20
            // goes to 120, not 125.
            pickedX = point.x;
            pickedY = point.y;
        }
    }
}

// Must run inside the gestures that mouseDown opens. From above, a point gives a direction but no
// height, so elevation is left as it is; the rectangular view sets both.
void PannerHandle::setPositionFromPoint (juce::Point<int> point)
{
    if (isTopDown())
    {
        currentAzimuth = azimuthFromPointTopDown (point, parentWidth(), parentHeight());
        azimuthParameterAttachment->setValueAsPartOfGesture (currentAzimuth);
        return;
    }

    currentAzimuth = azimuthFromPointRectangular (point, parentWidth(), parentHeight());
    currentElevation = elevationFromPointRectangular (point, parentHeight());
    elevationParameterAttachment->setValueAsPartOfGesture (currentElevation);
    azimuthParameterAttachment->setValueAsPartOfGesture (currentAzimuth);
}

void PannerHandle::moveSourceToPoint (juce::Point<int> point, int index)
{
    auto* source = editor.getProcessor().sourceList[index];

    if (source == nullptr)
        return;

    if (isOwn (*source))
    {
        setPositionFromPoint (point);
        return;
    }

    // Not limited here: the other instance snaps and limits when it sets its parameters.
    if (isTopDown())
    {
        // The list entry is changed first because the entry itself is what the hub is given to
        // send below.
        source->azimuth = (double) azimuthFromPointTopDown (point, parentWidth(), parentHeight());
    }
    else
    {
        source->azimuth = (double) azimuthFromPointRectangular (point, parentWidth(), parentHeight());
        source->elevation = (double) elevationFromPointRectangular (point, parentHeight());
    }

    editor.getProcessor().hub.sendSourceProperties (*source);
}

//==============================================================================
void PannerHandle::mouseDown (const juce::MouseEvent& event)
{
    // attachToParameters makes the three attachments together, so testing one of them covers all
    // three.
    if (azimuthParameterAttachment == nullptr)
        return;

    const auto& mods = event.mods;

    // Modifiers are tested before the buttons, and ctrl wins when both are held. If no source is
    // within reach, no gesture begins.
    if (mods.isCtrlDown() || mods.isShiftDown())
    {
        pickSource (event);
        const auto* picked = getPickedSource();

        if (picked == nullptr)
            return;

        if (mods.isCtrlDown())
        {
            widthParameterAttachment->beginGesture();
            // The flag records that this gesture is open, so that mouseUp ends the ones begun and
            // no others.
            widthGestureActive = true;
            widthAtMouseDown = isOverlay ? (float) (double) picked->width.getValue() : currentWidth;
        }
        else
        {
            elevationParameterAttachment->beginGesture();
            elevationGestureActive = true;
            elevationAtMouseDown = isOverlay ? (float) (double) picked->elevation.getValue() : currentElevation;
        }
    }
    else if (mods.isLeftButtonDown())
    {
        azimuthParameterAttachment->beginGesture();
        elevationParameterAttachment->beginGesture();
        azimuthGestureActive = elevationGestureActive = true;

        // An overlay press just selects, and the source moves with the drag; in the editor's own
        // view the source jumps to the pointer at once.
        if (isOverlay)
            pickSource (event);
        else
            setPositionFromPoint (positionInParent (event));
    }
    else if (mods.isRightButtonDown() && ! isOverlay && ownerPanner != nullptr)
    {
        // The press is handed on in the panner's coordinates, since this component has received it
        // in the panner's place.
        ownerPanner->mouseDown (event.getEventRelativeTo (ownerPanner));
    }
}

void PannerHandle::mouseDrag (const juce::MouseEvent& event)
{
    if (azimuthParameterAttachment == nullptr || (isOverlay && pickedSourceIndex == -1))
        return;

    const auto& mods = event.mods;
    const float dy = (float) event.getDistanceFromDragStartY();

    // Shift changes elevation from above, where a plain drag cannot reach it. In the rectangular
    // view a shift-drag falls through to the ordinary move, which already sets elevation.
    if (mods.isCtrlDown() || (mods.isShiftDown() && isTopDown()))
    {
        auto* picked = getPickedSource();

        if (picked == nullptr)
            return;

        // The editor's view drives this instance's parameters; in the overlay they follow only if
        // the picked source is this instance's, so dragging another one leaves them alone.
        const bool setsOwnParameter = ! isOverlay || isOwn (*picked);

        if (mods.isCtrlDown())
        {
            // Dragging up makes dy negative and so widens. With a parent 200 high and 60 degrees
            // at the press, 50 pixels up give 60 + 0.25 * 180 = 105. Counting from the press keeps
            // rounding from adding up.
            const float width = juce::jlimit (0.0f, 180.0f, widthAtMouseDown - dy / parentHeight() * widthPerHeight);
            picked->width = (double) width;

            if (setsOwnParameter)
            {
                currentWidth = width;
                widthParameterAttachment->setValueAsPartOfGesture (width);
            }
        }
        else
        {
            // The same reckoning at half the rate: from 0 degrees, 50 pixels up in a parent 200
            // high give 22.5.
            const float elevation = juce::jlimit (-90.0f, 90.0f,
                                                  elevationAtMouseDown - dy / parentHeight() * elevationPerHeight);
            picked->elevation = (double) elevation;

            if (setsOwnParameter)
            {
                currentElevation = elevation;
                elevationParameterAttachment->setValueAsPartOfGesture (elevation);
            }
        }

        return;
    }

    if (isOverlay)
        moveSourceToPoint ({ (int) pickedX + event.getDistanceFromDragStartX(),
                             (int) pickedY + event.getDistanceFromDragStartY() },
                           pickedSourceIndex);
    else
        setPositionFromPoint (positionInParent (event));
}

void PannerHandle::mouseUp (const juce::MouseEvent&)
{
    const struct
    {
        // A reference, so clearing it through this const table clears the member itself, and a
        // second release finds nothing left to end.
        bool& active;
        MessageThreadParameterAttachment* attachment;
    } gestures[] = { { azimuthGestureActive, azimuthParameterAttachment.get() },
                     { elevationGestureActive, elevationParameterAttachment.get() },
                     { widthGestureActive, widthParameterAttachment.get() } };

    for (const auto& gesture : gestures)
    {
        if (gesture.active && gesture.attachment != nullptr)
            gesture.attachment->endGesture();

        gesture.active = false;
    }
}

void PannerHandle::mouseDoubleClick (const juce::MouseEvent&)
{
    // JUCE calls this after the second mouseUp, so the gestures of that press have ended and the
    // complete gestures below do not nest inside them.
    if (isOverlay || azimuthParameterAttachment == nullptr)
        return;

    currentAzimuth = 0.0f;

    // From above, the elevation is kept, and the call below sets it to the value it already has.
    if (! isTopDown())
        currentElevation = 0.0f;

    azimuthParameterAttachment->setValueAsCompleteGesture (0.0f);
    elevationParameterAttachment->setValueAsCompleteGesture (currentElevation);
    // The copies already hold the new values, so the attachment callbacks may see no difference
    // and not repaint.
    repaint();
}

//==============================================================================
void PannerHandle::paint (juce::Graphics& g)
{
    if (viewMode == 0)
        paintTopDown (g);
    else if (viewMode == 1)
        paintRectangular (g);
}

void PannerHandle::resized()
{
    // Positions are worked out afresh at each paint, so there is no layout to store. The parameter
    // callbacks call this just for the repaint.
    repaint();
}

void PannerHandle::paintTopDown (juce::Graphics& g)
{
    paintSources (g, &PannerHandle::drawSourceTopDown);
}

void PannerHandle::paintRectangular (juce::Graphics& g)
{
    paintSources (g, &PannerHandle::drawSourceRectangular);
}

// The member pointer selects the projection, so both views share one rule for which sources
// appear: the editor's view shows this instance's alone, the overlay draws it first and the others
// on top.
void PannerHandle::paintSources (juce::Graphics& g, DrawSource drawSource)
{
    auto& processor = editor.getProcessor();

    if (! isOverlay)
    {
        (this->*drawSource) (g, currentAzimuth, currentElevation, currentWidth, Palette::accentColour, {});
        return;
    }

    (this->*drawSource) (g, currentAzimuth, currentElevation, currentWidth,
                         colourFromText (processor.getMarkerColour().toString()),
                         processor.ownSource.trackName.toString());

    for (int i = 0; i < processor.sourceList.size(); ++i)
    {
        const auto& source = *processor.sourceList.getUnchecked (i);

        // Already drawn above from the local copies; drawing the list entry too would show it
        // twice.
        if (isOwn (source))
            continue;

        (this->*drawSource) (g, (float) (double) source.azimuth.getValue(), (float) (double) source.elevation.getValue(),
                             (float) (double) source.width.getValue(), colourFromText (source.trackColour.toString()),
                             source.trackName.toString());
    }
}

void PannerHandle::drawSourceTopDown (juce::Graphics& g, float azimuth, float elevation, float width,
                                      juce::Colour colour, const juce::String& trackName)
{
    const float s = getDrawingScale();
    const float w = parentWidth(), h = parentHeight();
    const float r = juce::jmin (w, h) * 0.5f - circleInset;

    const auto source = projectTopDown (azimuth, elevation, w, h);
    const auto edge1 = projectTopDown (azimuth + width * 0.5f, elevation, w, h);
    const auto edge2 = projectTopDown (azimuth - width * 0.5f, elevation, w, h);
    // The size shows what the projection loses, whether a source is above or below: at scale 1 the
    // dots are 22.5 wide at elevation 90, 15 at 0 and 7.5 at -90.
    const float edgeDiameter = edgeDotDiameter * s
                               + edgeDotDiameter * s * 0.5f * std::sin (elevation * radiansPerDegree);

    // Zero points up and angles grow clockwise, so the arc runs from edge 2 to edge 1.
    const float ringRadius = r * std::cos (elevation * radiansPerDegree);
    juce::Path arc;
    // The radius shrinks by the same cosine as in projectTopDown, so the arc meets both edge dots.
    // Azimuth 30 with width 60 runs from the top to 60 degrees left of it.
    arc.addCentredArc (w * 0.5f, h * 0.5f, ringRadius, ringRadius, 0.0f, -(azimuth - width * 0.5f) * pi / 180.0f,
                       -(azimuth + width * 0.5f) * pi / 180.0f, true);
    g.setColour (Palette::backgroundGrey);
    g.strokePath (arc, juce::PathStrokeType (widthArcThickness * s, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));

    g.setColour (juce::Colours::white);
    fillDot (g, source.x, source.y, centreDotDiameter * s);

    // The edge dots go on last: at width 0 both lie on the source and cover the white dot.
    g.setColour (colour);
    fillDot (g, edge1.x, edge1.y, edgeDiameter);
    fillDot (g, edge2.x, edge2.y, edgeDiameter);

    if (isOverlay)
        drawTrackName (g, trackName, source, edgeDiameter);
}

void PannerHandle::drawSourceRectangular (juce::Graphics& g, float azimuth, float elevation, float width,
                                          juce::Colour colour, const juce::String& trackName)
{
    const float s = getDrawingScale();
    const float w = parentWidth(), h = parentHeight();
    const auto source = projectRectangular (azimuth, elevation, w, h);
    // Half the width at the map's scale of w pixels to 360 degrees: width 90 in a view 400 wide
    // reaches 50 pixels to each side.
    const float half = width * 0.25f / 180.0f * w;

    const float edgeA = wrapX (source.x - half, w);
    const float edgeB = wrapX (source.x + half, w);

    // A width that crosses a side edge is drawn in two pieces, one at each side.
    juce::Path line;

    if (edgeA < edgeB)
    {
        // The segment is itself a rectangle s thick, and the stroke of 2 adds 1 on each side, so
        // at scale 1 the line is 3 thick, like the arc seen from above.
        line.addLineSegment ({ edgeA, source.y, edgeB, source.y }, s);
    }
    else if (edgeA > edgeB)
    {
        // With w at 400, a source at x 20 and a half width of 50, the edges are 370 and 70: the
        // pieces run from 370 to 470 and from -30 to 70, and the view shows the parts inside it.
        // Equal edges, at width 0, draw no line.
        line.addLineSegment ({ edgeA, source.y, w + edgeB, source.y }, s);
        line.addLineSegment ({ edgeA - w, source.y, edgeB, source.y }, s);
    }

    g.setColour (Palette::backgroundGrey);
    g.strokePath (line, juce::PathStrokeType (widthLineStrokeThickness, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    const float centreDiameter = centreDotDiameter * s;
    g.setColour (juce::Colours::white);
    fillDot (g, source.x, source.y, centreDiameter);

    // Both side edges are the same direction, so a dot cut off at one side is drawn again a full
    // width away to show its other part.
    if (source.x < centreDiameter)
        fillDot (g, source.x + w, source.y, centreDiameter);

    if (source.x > w - centreDiameter)
        fillDot (g, source.x - w, source.y, centreDiameter);

    const float edgeDiameter = edgeDotDiameter * s;
    g.setColour (colour);

    for (const float x : { edgeA, edgeB })
    {
        fillDot (g, x, source.y, edgeDiameter);

        if (x > w - edgeDiameter)
            fillDot (g, x - w, source.y, edgeDiameter);

        if (x < edgeDiameter)
            fillDot (g, x + w, source.y, edgeDiameter);
    }

    if (isOverlay)
        drawTrackName (g, trackName, source, edgeDiameter);
}

// Centres the name's box on the source and lifts its top by the dot size plus the gap: for a
// source at (200, 100) and a dot of 15, the box starts at (125, 75). A name too long for it is cut
// without an ellipsis.
void PannerHandle::drawTrackName (juce::Graphics& g, const juce::String& trackName, juce::Point<float> source,
                                  float above)
{
    // The font is whatever the context carries into the paint.
    g.drawText (trackName, (int) (source.x - (float) trackNameWidth * 0.5f), (int) (source.y - above - trackNameGap),
                trackNameWidth, trackNameHeight, juce::Justification::centred, false);
}
