#pragma once
// The light pre-pass render loop (rendering path 2), the legacy deferred
// lighting path. The opaque objects with a pre-pass sub-shader are drawn
// three times: a base pass writes normals and specular power into one
// render target while filling the depth and stencil buffer; every visible
// light then accumulates into a light buffer, reading normals and depth; a
// final pass draws the objects again and combines their material with the
// light buffer into the camera target. Objects without a pre-pass
// sub-shader go to the caller's remaining list for the forward loop.
//
// The light buffer is cleared to black with HDR (lights add) and to white
// without (lights multiply an encoded value into it). When no light was
// drawn the final pass reads a 16 x 16 substitute cleared the same way.
//
// Ownership: everything lives within one DoPrePassRenderLoop call, except
// the light material (made on first use from the graphics settings'
// legacy deferred lighting shader, forgotten by CleanupPrepassRenderLoop
// at shut-down) and the built-in textures, which the camera stack keeps.
//
// Threads: main thread only.
#include "Runtime/Camera/RenderLoops/RenderLoop.h"

class RenderTexture;

// The same keys in the same order as the deferred shading loop's sorter.
struct RenderPrePassObjectSorter
{
    bool frontToBack;
    const RenderNodeQueue* nodes;
    bool operator()(const RenderObjectData& a, const RenderObjectData& b) const;
};

// Sorts `objects` (the context's opaque list) in place, draws them and
// appends to `remaining` those without a pre-pass sub-shader. Outputs start
// null or false.
void DoPrePassRenderLoop(RenderLoopContext& context, RenderObjectList& objects, RenderObjectList& remaining, CullResults& results,
                         RenderTexture*& outDepthTexture, RenderTexture*& outDepthNormalsTexture, bool& outDepthWasResolved);

void InstallPrePassRenderLoop();
void UninstallPrePassRenderLoop();
// Forgets the light material (runtime clean-up; tests).
void CleanupPrepassRenderLoop();
