#pragma once
// Narrowing a bounded drawing's box to where a renderer's mask can draw.
//
// A renderer marked here promises that it draws its material's main texture
// times a colour over a target cleared to 0, so it leaves 0 wherever the
// texture samples 0. Its bounded-drawing box is then the box of the
// triangles that can sample a non-zero texel at the mip level the frame's
// projection picks (MaskedTriangleLevels), instead of its whole mesh's
// bounds. Only the marked renderer's own box narrows: another renderer
// showing the same mesh (another element's mask over the same face) keeps
// its whole box.
//
// The per-triangle levels are worked out again only when the mesh's
// triangles or texture coordinates, the texture, its pixels or its sampling
// change; the frame's part projects the triangles. The mesh's triangles and
// channels are read out again only when its bytes differ from those last
// read (a copy is kept and compared), since several cameras ask for one
// renderer in a frame. Anything that cannot be
// read on the CPU (no readable pixels, a compressed or mirrored texture, no
// material or texture) gives no narrower box.
//
// Within a walk of cameras (MaskedDrawingWalk) the comparison is made once
// per mesh record: the record whose bytes were compared is held, and a mesh
// still showing that record is unchanged, since a writer never changes a
// record somebody else holds (it makes its own copy first). The holds end
// with the walk, before the next frame's generators rewrite their meshes in
// place, so they cost no copy.
//
// Main thread (it reads objects by ID), like the bounded drawing that calls
// it. The marks live until cleared or their renderer is gone.
#include "Runtime/Camera/MaskedTriangleLevels.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>
#include <optional>

class MeshRenderer;
class Mesh;

// Marks (or unmarks) a renderer by instance ID; 0 is ignored. Marks of
// renderers that no longer exist are dropped on the way.
void SetBoundedDrawingByMainTexture(int32_t rendererInstanceID, bool enabled);
bool IsBoundedDrawingByMainTexture(int32_t rendererInstanceID);

// Open while a render manager walks its cameras; nested walks count. While
// one is open, asks hold the mesh record they compared (one reference a
// marked renderer); the outermost's end releases every hold. Outside a walk
// nothing is held and every ask compares the mesh's bytes. Main thread.
class MaskedDrawingWalk
{
public:
    MaskedDrawingWalk();
    ~MaskedDrawingWalk();
    MaskedDrawingWalk(const MaskedDrawingWalk&) = delete;
    MaskedDrawingWalk& operator=(const MaskedDrawingWalk&) = delete;
    static bool IsOpen();
};

// The box in the projector's normalised device coordinates where the marked
// `renderer` can draw anything but 0 (`toClip`: object to the projector's
// clip space; the target's size in pixels), empty when it draws 0
// everywhere. Nullopt when the renderer is not marked or no narrower box
// can be trusted: the caller keeps the mesh's whole box.
std::optional<MaskedBox> MaskedDrawingBoxOf(const MeshRenderer& renderer, const Mesh& mesh, const Matrix4x4f& toClip,
                                            float targetWidth, float targetHeight);
