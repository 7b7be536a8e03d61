#pragma once
// The forward render loop: draws one list of visible objects (the opaque or
// the transparent list of the render-loop core) with the forward passes of
// their materials. DoForwardShaderRenderLoop runs on the main thread: it
// copies the list, picks each object's sub-shader and suitable passes,
// computes its lighting inputs, sorts the pass entries, and hands
// ranges of the sorted entries to graphics jobs that draw through the batch
// renderer (BatchRenderer.h), which skip state changes between compatible
// entries and batch consecutive compatible draws.
//
// Lights: with no active light (the makeup scene) every object keeps the
// plain path: its ambient spherical harmonics (the active render settings'
// final ambient probe, black without render settings) or none, no
// "FORWARDADD" pass. With active lights each object gets a lights block
// (ForwardLights.h) from its per-object light list: the base pass sets the
// main and vertex lights, and the "FORWARDADD" pass is drawn once per pixel
// light; a VERTEX pass (the vertex-lit path) takes up to eight lights of
// the object's list. Light textures (cookies, default spot and point
// falloff) are not bound per draw; shaders read the global white and
// attenuation textures. This build has no probes or projectors.
//
// Shadows (opaque list only, when the camera's cull found shadow-casting
// lights): the objects that receive shadows within the shadow range gather
// receiver bounds per shadowed light; each light's map is taken from the
// camera's cache or prepared and drawn before the list (a directional
// light's cascades collected into a screen-space texture), and the draw
// jobs apply it with the shadow keywords to the base pass (main light) and
// the additive pass of that light. Nothing of this runs without such lights.
//
// Sorting: opaque entries sort by sorting layer, queue, first pass, static
// batch, depth bucket (front to back), lightmap, shader, batch key, pass,
// instancing key, depth (near first) and object; transparent entries by
// sorting layer, queue, depth (far first), sorting group, material slot,
// first pass, static batch, lightmap, shader, batch key, pass and object.
// Both comparisons are strict weak orderings: the material-slot key of the
// transparent order is a plain key (entries of one node share their depth,
// so it orders a node's slots; between nodes of equal depth it is compared
// like any other key), never a key that applies to some pairs only.
//
// A list of fewer than kMinPassesForSortJob pass entries is sorted on the
// calling thread; a longer one in one job, beside the shadow maps and the
// clear.
//
// Threads: DoForwardShaderRenderLoop on the main thread; the draw jobs read
// the loop, the node queue and the objects and own their scratch, batch
// renderer and pass-context copy. Reference counts are atomic.
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Shaders/IntShaderTree.h"

#include <cstdint>
#include <cstddef>

// Below this many pass entries the sort runs on the calling thread.
inline constexpr size_t kMinPassesForSortJob = 128;

// One pass to draw.
struct ForwardRenderPassData
{
    enum : uint32_t
    {
        kPassIndexMask = 0xFF,
        kPassTypeShift = 8,
        kFirstPass = 0x1000000u,
        kMultiPass = 0x2000000u,
        kGrabPass = 0x4000000u,
    };

    ZezadoDad::Pass* pass;
    int32_t objectIndex;
    uint32_t passWord;

    int PassIndex() const { return int(passWord & kPassIndexMask); }
    ShaderPassType PassType() const { return ShaderPassType((passWord >> kPassTypeShift) & 0xFF); }
};

// Whether a pass of this type is drawn for the object.
bool IsPassSuitable(int currentRenderOptions, uint32_t passRequiredOptions, ShaderPassType type, bool lightmapped, bool vertexLitFallback,
                    bool hasAdditiveLights, const SharedMaterialData& material);

// What the sort orders of the pass entries read.
struct ForwardSortInput
{
    const RenderObjectData* objects;
    const RenderNodeQueue* nodes;
    bool distanceBuckets;
};
// Sorts the entries in the opaque or the transparent order, each a field
// after field comparison:
// - opaque: sorting layer and order, queue, first passes before later
//   ones, static-batch entries before others (among them by batch key,
//   mesh, first sub-mesh, and then equivalent), the depth's distance bucket
//   (top byte of its bits, with `distanceBuckets`), lightmaps, shader,
//   batch key, pass index, instancing key (higher first), depth (larger,
//   nearer, first), object index;
// - transparent: sorting layer and order, queue, depth (smaller, farther,
//   first), sorting group, material slot, first passes first, static batch
//   as above, lightmaps, shader, batch key, pass index, object index.
// Both zero depths compare equal. Entries an order leaves equivalent keep
// their list order. Scratch memory comes from
// the job temp allocator (callable from jobs and the main thread).
void SortForwardPasses(ForwardRenderPassData* passes, size_t count, const ForwardSortInput& input, bool opaque);

// Collects the suitable passes of every object in list order (the
// sub-shader index is written back into `objects`); objects without a
// usable sub-shader draw nothing. `additiveLights` (null: none) holds one
// byte per object, non-zero when the object has pixel lights.
void CollectForwardPasses(RenderObjectList& objects, const RenderNodeQueue& nodes, bool vertexLitPath,
                          dynamic_array<ForwardRenderPassData>& out, const uint8_t* additiveLights = nullptr);

// The entry point the render-loop core calls (installed by
// InstallForwardShaderRenderLoop).
void DoForwardShaderRenderLoop(RenderLoopContext& context, RenderObjectList& objects, CullResults& results, bool opaque,
                               bool disableDynamicBatching, bool clearFirst, uint32_t renderFlags);

// Makes the render-loop core draw with this loop (keeping its other entries),
// and the reverse. Runtime start-up installs it and clean-up removes it.
// Main thread, outside a camera render.
void InstallForwardShaderRenderLoop();
void UninstallForwardShaderRenderLoop();
