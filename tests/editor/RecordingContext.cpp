/*
 * Takes the place of a drawing surface: drawing calls append an Op to ops in call order, and no
 * pixels are produced. Coordinates go through state.transform at the time of the call, so ops
 * recorded under different origins share one target space. The clip is a single integer rectangle
 * in that same space, an outer bound for more complex regions. The queries and textRuns() read ops
 * once painting is done.
 */
#include "RecordingContext.h"

std::vector<RecordingContext::Op> RecordingContext::withKind (Kind kind) const
{
    std::vector<Op> result;

    for (const auto& op : ops)
        if (op.kind == kind)
            result.push_back (op);

    return result;
}

std::vector<RecordingContext::Op> RecordingContext::shapes() const
{
    std::vector<Op> result;

    // One pass over both kinds keeps their drawing order, which two withKind() calls joined
    // together would lose.
    for (const auto& op : ops)
        if (op.kind == Kind::rect || op.kind == Kind::path)
            result.push_back (op);

    return result;
}

std::vector<RecordingContext::Op> RecordingContext::glyphs() const
{
    return withKind (Kind::glyph);
}

void RecordingContext::setOrigin (juce::Point<int> o)
{
    // The new offset applies first, inside the existing transform: under a scale of 2, an origin
    // of (10, 5) lands at (20, 10).
    state.transform = juce::AffineTransform::translation ((float) o.x, (float) o.y).followedBy (state.transform);
}

void RecordingContext::addTransform (const juce::AffineTransform& t)
{
    state.transform = t.followedBy (state.transform);
}

bool RecordingContext::clipToRectangle (const juce::Rectangle<int>& r)
{
    // Rounds outwards, so a partly covered pixel stays inside: under a scale of 1.5, the unit
    // square at (1, 1) covers 1.5 to 3 and clips to 1 to 3.
    state.clip = state.clip.getIntersection (r.toFloat().transformedBy (state.transform).getSmallestIntegerContainer());
    return ! state.clip.isEmpty();
}

bool RecordingContext::clipToRectangleList (const juce::RectangleList<int>& list)
{
    // Gaps between the rectangles count as inside the clip.
    return clipToRectangle (list.getBounds());
}

void RecordingContext::clipToPath (const juce::Path& p, const juce::AffineTransform& t)
{
    clipToRectangle (p.getBoundsTransformed (t).getSmallestIntegerContainer());
}

void RecordingContext::clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t)
{
    // A shadow or an image drawn with the current brush.
    auto op = makeOp (Kind::image);
    op.bounds = image.getBounds().toFloat().transformedBy (t.followedBy (state.transform));
    ops.push_back (op);
    // The emptied clip keeps a following fill through the image from being recorded as a second
    // op, until restoreState() brings the old clip back.
    state.clip = {};
}

bool RecordingContext::clipRegionIntersects (const juce::Rectangle<int>& r)
{
    return state.clip.intersects (r.toFloat().transformedBy (state.transform).getSmallestIntegerContainer());
}

juce::Rectangle<int> RecordingContext::getClipBounds() const
{
    // Back to the caller's coordinates, again rounded outwards.
    return state.clip.toFloat().transformedBy (state.transform.inverted()).getSmallestIntegerContainer();
}

void RecordingContext::restoreState()
{
    // A restore with nothing saved leaves the state as it is.
    if (! stack.empty())
    {
        state = stack.back();
        stack.pop_back();
    }
}

RecordingContext::Op RecordingContext::makeOp (Kind kind) const
{
    Op op { kind, state.fill.colour };
    op.gradient = state.fill.isGradient();

    // The gradient is copied, so the op keeps it when the fill changes later. For such an op,
    // colour does not describe what is painted.
    if (op.gradient)
        op.colourGradient = *state.fill.gradient;

    op.font = state.font;
    return op;
}

void RecordingContext::fillRect (const juce::Rectangle<float>& r)
{
    // An empty clip drops the fill, but a partial one does not trim the recorded bounds.
    if (state.clip.isEmpty())
        return;

    auto op = makeOp (Kind::rect);
    op.bounds = r.transformedBy (state.transform);
    ops.push_back (op);
}

void RecordingContext::fillRectList (const juce::RectangleList<float>& list)
{
    for (const auto& r : list)
        fillRect (r);
}

void RecordingContext::fillPath (const juce::Path& p, const juce::AffineTransform& t)
{
    if (state.clip.isEmpty())
        return;

    auto op = makeOp (Kind::path);
    op.path = p;
    op.path.applyTransform (t.followedBy (state.transform));
    op.bounds = op.path.getBounds();
    ops.push_back (op);
}

void RecordingContext::drawImage (const juce::Image& image, const juce::AffineTransform& t)
{
    // Recorded whatever the clip is, unlike the fills.
    auto op = makeOp (Kind::image);
    op.bounds = image.getBounds().toFloat().transformedBy (t.followedBy (state.transform));
    ops.push_back (op);
}

void RecordingContext::drawLine (const juce::Line<float>& line)
{
    juce::Path p;
    p.addLineSegment (line, 1.0f);
    // A line becomes a path one unit thick before the transform, so it shows up in shapes() and
    // obeys the empty-clip test.
    fillPath (p, {});
}

void RecordingContext::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    auto op = makeOp (Kind::glyph);
    op.glyphNumber = glyphNumber;
    // The glyph's own zero point, the left end of its baseline, in target space.
    op.origin = juce::Point<float>().transformedBy (t.followedBy (state.transform));
    ops.push_back (op);
}

std::vector<TextRun> textRuns (const RecordingContext& context)
{
    std::vector<TextRun> runs;
    const RecordingContext::Op* previous = nullptr;

    for (const auto& op : context.ops)
    {
        const auto isGlyph = op.kind == RecordingContext::Kind::glyph;

        if (isGlyph)
        {
            // Glyphs at x 10, 18 and 26 on one baseline form a run of 3 with its origin at 10; a
            // next glyph at x 5 starts a new run. Two texts drawn in succession on one line, in
            // the same font and colour, merge if the second lies further right.
            const auto continues = previous != nullptr && previous->colour == op.colour && previous->font == op.font
                                && std::abs (previous->origin.y - op.origin.y) < 0.01f && previous->origin.x < op.origin.x;

            if (continues)
                ++runs.back().numGlyphs;
            else
                runs.push_back ({ op.colour, op.font, op.origin, 1 });
        }

        // Any other op in between ends the run, even if the next glyph would have matched.
        previous = isGlyph ? &op : nullptr;
    }

    return runs;
}
