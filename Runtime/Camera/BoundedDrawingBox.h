#pragma once
// The pixel box a bounded camera clears and draws in: the screen box of one
// or more mesh renderers' bounds, each as its projecting camera sees it and
// grown by its own margin, united. Main thread (it reads objects by ID and
// cameras' matrices), at the start of the camera's render.
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>
#include <optional>
#include <vector>

class Camera;

// One renderer whose box a bounded camera draws: a mesh renderer's instance
// ID, the camera that projects it (0: the bounded camera itself) and the
// margin in pixels (the reach of whatever reads the box).
struct BoundedDrawingEntry
{
    int32_t rendererInstanceID = 0;
    int32_t projectorInstanceID = 0;
    int32_t margin = 0;
};

// The overlap of two pixel rectangles; an empty one (zero size, at the
// first one's corner) when they do not meet.
RectInt IntersectRects(const RectInt& a, const RectInt& b);
// The smallest rectangle holding both; an empty one adds nothing (two empty
// ones give `a`).
RectInt BoundingRectOf(const RectInt& a, const RectInt& b);

// Where the pixels a drawn part covers begin past an edge at `fraction` of
// `size` pixels (a pixel is drawn when its centre lies inside), clamped to
// [0, size]. An edge within 1/64 of a pixel of a whole pixel edge is taken
// as on it (a fraction's float error: 0.336111 of 720 is 241.999985, whose
// part begins at pixel 242); `whole` turns false for an edge that is not.
int DrawnPixelEdge(float fraction, int size, bool& whole);

// The box of one entry in pixels of `rect` (the bounded camera's render
// rectangle), cut to it; empty when the bounds are outside the view. None
// when no box can be trusted: the renderer or its mesh or transform is gone,
// or a corner of the bounds is not in front of the projector.
std::optional<RectInt> BoundedDrawingBoxOf(const Camera& camera, const BoundedDrawingEntry& entry, const Rectf& rect);

// The smallest rectangle holding every entry's box (empty boxes add
// nothing; all of them empty: the first one). The whole rectangle when
// there is no entry or any box is not known, since the render must then
// cover everything its readers may read.
RectInt BoundedDrawingUnionOf(const Camera& camera, const std::vector<BoundedDrawingEntry>& entries, const Rectf& rect);

// The boxes of one bounded camera's entries in pixels of one rectangle,
// each renderer's projection found once per projector: a pipe bounds all
// its passes by one renderer and projector with several margins, and a
// union over its readers names them again and again. The answers are those
// of BoundedDrawingBoxOf and BoundedDrawingUnionOf. What was found is kept
// for this object's life only, which must hold no change to the scene (no
// script, no moved transform, no mesh written): make one on the stack for
// one step of a render and ask it within that step. Main thread; it keeps
// no pointer to the camera's entries, only the camera and the rectangle.
class BoundedDrawingBoxes
{
public:
    BoundedDrawingBoxes(const Camera& camera, const Rectf& rect) : m_Camera(camera), m_Rect(rect) {}
    BoundedDrawingBoxes(const BoundedDrawingBoxes&) = delete;
    BoundedDrawingBoxes& operator=(const BoundedDrawingBoxes&) = delete;

    std::optional<RectInt> BoxOf(const BoundedDrawingEntry& entry);
    RectInt UnionOf(const std::vector<BoundedDrawingEntry>& entries);

    // A renderer's bounds in the projector's normalised device
    // coordinates, narrowed by its mask: none when no box can be trusted.
    // No member initialisers: each is written whole when it is taken, and
    // initialisers would zero every kept slot at each construction, which
    // happens at every bounded render.
    struct Projected
    {
        int32_t rendererInstanceID;
        int32_t projectorInstanceID;
        bool known;
        bool empty;
        float minX, minY, maxX, maxY;
    };

private:
    const Projected& ProjectionOf(const BoundedDrawingEntry& entry);

    const Camera& m_Camera;
    const Rectf m_Rect;
    // Two cameras' worth of entries (the drawing's and the base region's)
    // fit without a heap; past that a projection is found again, not kept.
    static constexpr size_t kKept = 128;
    Projected m_Kept[kKept];
    size_t m_KeptCount = 0;
    Projected m_Unkept;
};
