#pragma once
// Bounded passes: a pipe changes the picture only where its element is, so
// every pass of the pipe that only the pipe reads (the colour pass, the
// masks, the segment blends and their filters) clears and draws only the
// element's screen box, grown by the reach of the filters that read their
// neighbours (a blur reads `radius` texels to each side). The box is the
// area mask's mesh as the area mask's camera sees it, found by the engine
// at every render, so it follows the face.
//
// Outside the box those passes' targets keep whatever they held before;
// nothing reads them there: the segment blends and filters read only
// inside the box (the reach is part of it), and the combine mixes towards
// its top only inside the box the area mask last drew into
// (DrawnBoxParameter), so outside the box the pipe's output is its input
// exactly. The area mask is 0 wherever the mesh is not, so the combine and
// the area mask (unless a filter reads it) draw only the mesh's box grown
// by the rounding (kBoxRoundingReach), not by the filters' reach: inside
// it the combine reads the other passes at most their reach away. The combine's output is read by the next pipe (its passes
// inside their own boxes, its combine's copy everywhere) and by the display
// (inside ChangePlaneRect of every pipe's changed box while its change
// plane is bounded, everywhere otherwise), so its camera starts every
// render from a copy of its input (the camera's bounded base, a memory copy)
// and shades only the same box; a camera that cannot copy draws its whole
// target. The input changes everywhere every frame (a new camera frame), so
// the copy must cover every pixel any reader reads this frame: the whole
// target, or, while the display bounds its change plane, every chained
// pipe's changed box (which the change plane reads at the chain's end) and
// the later pipes' pass boxes (Display in Endpoints.h), which the engine
// finds at the copy from this frame's meshes, the later pipes' included,
// as they are all made before anything renders. Outside it the target keeps an
// older picture that no reader of this frame reads.
//
// Shared global filters are never bounded: other pipes read them
// everywhere.
//
// The whole-target path stays for comparison: with the environment variable
// "TAVRIN_COMPOSITING_FULL_TARGET" set to a non-empty value other than "0"
// when a pipe is built, its passes draw the whole target as before.
//
// Main thread only; no state of its own.
#include "MakeupScripts/Compositing/Parameters.h"
#include "MakeupScripts/Compositing/PipeParts.h"

#include <cstdint>
#include <memory>

namespace tavrin::compositing
{
class SceneCamera;

// Whether pipes built now bound their passes (the variable above unset).
bool BoundedPassesEnabled();

// Pixels the projected box grows by to hold every pixel its mesh covers
// (the rounding of the projection to pixels).
inline constexpr int32_t kBoxRoundingReach = 2;

// Pixels the box grows by for a pipe of this template: the rounding above,
// plus, for each pre- and post-process filter, its blur radius (the
// template's "radius" parameter, 0 to 8, as the blur shader clamps it), 0
// for a copy or the lip gloss (each reads only the texel under its
// fragment), or 8 for any other filter (the neighbourhood the sharpen
// filter reads stays within that).
int32_t PassReach(const PipeTemplate& pipeTemplate);

// The combine's box: the pipe's own bounding box cut to the box the source
// camera's last render drew into (both in texture coordinates, x, y
// lower-left, x, y upper-right), written at every render. A null source or
// a source that is not bounded leaves the pipe's box as it is.
class DrawnBoxParameter final : public IParameter
{
public:
    DrawnBoxParameter(std::shared_ptr<Vector4Parameter> box, const SceneCamera* source)
        : m_Box(std::move(box)), m_Source(source)
    {
    }
    void Apply(std::string_view name, Material& material) const override;
    // The box Apply writes now.
    Vector4 Current() const;

private:
    std::shared_ptr<Vector4Parameter> m_Box;
    const SceneCamera* m_Source;
};
} // namespace tavrin::compositing
