#pragma once
// The deferred shading render loop (rendering path 3). The opaque objects
// whose shader has a deferred sub-shader are drawn once into the G-buffer
// (albedo, specular, normals, lighting, optional shadow mask) sharing the
// camera's depth and stencil; every visible light is then drawn as a
// screen-space pass that reads the G-buffer and adds into the lighting
// buffer; reflections are applied the same way when the reflections shader
// is enabled; finally the lighting buffer is combined into the camera
// target (with HDR the lighting buffer is the target itself). Objects the
// loop cannot draw go to the caller's remaining list, which the render-loop
// core draws with the forward loop.
//
// Jobs: one job sorts a copy of the opaque list and then collects the
// objects that must be drawn forward (shadow receivers extend the receiver
// bounds); the G-buffer draws run as graphics jobs over ranges of the
// sorted copy after it. The main thread waits for the collect job before
// the lights.
//
// Ownership: the loop record and the job scratches are reference counted
// device command arguments; every scratch holds a reference on the
// RenderLoopContext until its job's clean-up. Built-in materials are made
// on first use from the graphics settings' shaders and forgotten at
// shut-down.
//
// Threads: DoDeferredRenderLoop on the main thread; jobs as above.
#include "Runtime/Camera/RenderLoops/RenderLoop.h"

#include <cstdint>

class RenderTexture;
class Shader;
class SharedMaterialData;
namespace ZezadoDad { class Pass; }

// What consecutive G-buffer draws compare: a difference flushes the batch
// with the returned cause (0 when equal).
struct DeferredShaderRenderState
{
    const SharedMaterialData* material = nullptr;
    const Shader* shader = nullptr;
    const ZezadoDad::Pass* pass = nullptr;
    // Sub-shader in bits 0-14, odd negative scale bit 15, LOD cross-fade bit 16.
    uint32_t stateWord = 0xFFFFFFFFu;
    uint32_t lightmapIndices = 0xFFFFFFFFu;
    uint32_t stencilRef = 0;

    // Material 3, pass 4; state word bit 15: 5, bit 17: 6, else 1;
    // lightmaps 14; stencil bits 0-3: 8, other stencil bits 1. The shader
    // itself is not compared.
    int IsDifferentFromWithCause(const DeferredShaderRenderState& other, bool compareStencil = true) const;
};

// The G-buffer order: sorting layer, queue, static batches (key, mesh,
// first sub-mesh; before unbatched nodes), then for unbatched nodes the
// distance bucket (front to back only), lightmaps, batch key, instancing
// key (descending) and depth (nearer first). True when a goes first.
struct RenderDeferredObjectSorter
{
    bool frontToBack;
    const RenderNodeQueue* nodes;
    bool operator()(const RenderObjectData& a, const RenderObjectData& b) const;
};

// Front-to-back order of the opaque objects for the camera's sort mode
// (1 always, 0 unless the GPU removes hidden surfaces itself, 2 never).
bool DeferredFrontToBack(const Camera& camera);

// Draws `objects` (the context's opaque list; its order is kept) and
// appends to `remaining` what must be drawn forward. Outputs start null or
// false: the depth texture (G-buffer 0, or a resolved copy), the
// depth-normals texture (when the camera asks for one) and whether depth
// was resolved. Without the light material nothing is drawn and
// `remaining` stays empty.
void DoDeferredRenderLoop(RenderLoopContext& context, RenderObjectList& objects, RenderObjectList& remaining, CullResults& results,
                          RenderTexture*& outDepthTexture, RenderTexture*& outDepthNormalsTexture, bool& outDepthWasResolved);

// Installs this loop into the render-loop core's table (and removes it).
// Runtime start-up installs it. Main thread, outside a camera render.
void InstallDeferredShadingRenderLoop();
void UninstallDeferredShadingRenderLoop();

// Forgets the built-in materials (runtime clean-up; tests).
void CleanupDeferredShadingRenderLoop();
