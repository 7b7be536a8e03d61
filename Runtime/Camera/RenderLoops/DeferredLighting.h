#pragma once
// What the deferred shading loop and the light pre-pass loop share to draw
// lights as screen-space passes: the stencil bits the geometry passes write
// and the lights test, the per-light stencil, depth and culling choice, the
// light proxy geometry (sphere, cone or screen quad) and its built-in
// meshes, the stencil-marking state, the light's shader values, and the
// built-in light materials.
//
// Stencil bits of a geometry-pass pixel: bit 7 every object pixel; bit 6
// objects that use no light probes and no baked lightmap; bits 0-3 the
// lighting-layer channel of the object's layer; bit 4 is the temporary mark
// of a light volume (set by marking, cleared by the light draw).
//
// Materials: the stencil-write material is made on first use from the
// hidden shader "Hidden/Internal-StencilWrite" and forgotten at shut-down;
// a missing shader leaves it null and lights are then drawn unmarked.
// Light meshes come from the built-in resources on first use and stay
// loaded; a light whose mesh is missing is drawn as a screen quad over its
// screen rectangle instead.
//
// Threads: main thread, with the device of the main thread.
#include "Runtime/Camera/RenderLoops/LightingLayers.h"
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ShaderTags.h"

#include <cstdint>

class Camera;
class CameraStackRenderingState;
class GfxDevice;
class Material;
class RenderLoopContext;
class SharedLightData;
class SharedMaterialData;
class Texture;
struct RenderNode;
struct RenderObjectData;
struct ActiveLight;
struct ActiveLights;
struct ShaderPassContext;
namespace ZezadoDad
{
struct FastPropertyName;
}

enum : uint32_t
{
    kStencilBitNonBackground = 0x80,
    kStencilBitNoProbesNoLightmap = 0x40,
    kStencilBitLightVolumeMark = 0x10,
    kStencilLightingChannelMask = 0x0F,
};

// The reference a geometry pass writes for one object: 128, or 192 when
// the object uses no light probes (coefficient type below 2) and has no
// baked lightmap, ORed with 1 << the object's layer channel (none for -1).
uint32_t GeometryStencilReference(int coefficientType, bool bakedLightmap, int layerChannel);
// Enabled, read mask 0xFF, write mask 0xCF, compare always on both faces,
// pass replace, fail and depth-fail keep.
GfxStencilState GeometryPassStencilState();

// How one light is drawn.
struct LightDrawSetup
{
    bool quad = false;         // a full-screen quad (directional, or a volume crossing both planes)
    bool marking = false;      // its volume is stencil-marked first
    bool insideVolume = false; // crosses the near plane only: front faces, depth greater
    uint32_t stencilRef = 0;
    uint32_t stencilReadMask = 0;
    GfxStencilState stencil;
    GfxDepthState depth;
    int cullMode = 2;          // 0 off, 1 front, 2 back
};
// `excludedChannels`: the lighting channels the light does not light
// (LightMask of its culling mask). Marking is used for a spot or point light
// that crosses neither clipping plane and has lightmap mode 0.
LightDrawSetup CalculateLightDrawSetup(const ActiveLight& light, uint32_t excludedChannels);

// Stencil-write material pass 0; colour writes off; no culling; depth test
// less-or-equal without writes; stencil read 0xFF, write 0x10, compare
// not-equal (mask not 0) or always on both faces; depth-fail inverts;
// reference = mask | bits.
void SetRenderStateForStencilMarking(GfxDevice& device, ShaderPassContext& passContext, uint32_t mask, uint32_t bits);
void CleanupRenderStateAfterStencilMarking(GfxDevice& device);
// The w of "zelto_WorldTransformParams": -1 for odd negative scale, else 1.
void SetupOddNegativeScale(GfxDevice& device, bool oddNegativeScale);

// Loads the three light meshes that do not resolve yet.
void InitLightMeshes();
// The light's proxy: a point light's sphere (the finer one when its screen
// rectangle is taller than a quarter of the screen), a spot light's cone,
// else a full-screen quad over the light's screen rectangle at the near
// plane. The caller has set the camera's view and projection (meshes) or
// left them for the quad (set here and restored).
void RenderLightGeom(GfxDevice& device, const Camera& camera, const ActiveLight& light, const Vector3f& position, const Matrix4x4f& lightMatrix,
                     bool forceFullScreen, VertexInputMasks masks);
// "_LightTexture0" = the light's cookie (the material keeps its own when the
// light has none).
void AssignCookieToMaterial(const SharedLightData& light, Material& material);
// The complement of the AND of every non-zero active-light culling mask
// (0 without lights).
uint32_t GetAllLayersExcludedByAtLeastALight(const ActiveLights& lights);

// "zelto_WorldToLight" of the light's cookie space.
Matrix4x4f CalculateDeferredCookieMatrix(const SharedLightData& light);

// One light drawn into the active lighting buffer.
struct DeferredLightDraw
{
    Material* material = nullptr;
    int pass = 0;
    // Blend of the light pass: additive with HDR, else multiplied into the
    // encoded buffer; only the deferred shading loop sets it.
    bool setBlend = false;
    bool hdr = false;
    Vector4f shadowFade = Vector4f(0, 0, 1, 1);
    LightingLayers layers;
};
void RenderDeferredLight(GfxDevice& device, Camera& camera, ShaderPassContext& passContext, const ActiveLight& light, const DeferredLightDraw& draw);

// The lights in drawing order: every visible light but the main one, then
// the main light (the first, when the active lights have one).
template<class Fn>
void ForEachDeferredLight(const ActiveLights& lights, Fn fn);

// Small readers both loops use on their draw lists and global properties.
namespace deferredloops
{
// The property named `text`, made into `slot` on first use.
const ZezadoDad::FastPropertyName& Name(const char* text, ZezadoDad::FastPropertyName& slot);
bool HasBakedLightmap(const RenderNode& node);
// The baked lightmap index in the low half, the realtime one in the high half.
uint32_t LightmapWord(const RenderNode& node);
// The material in the object's slot; null when the renderer has none there.
const SharedMaterialData* SlotMaterial(const RenderNode& node, const RenderObjectData& object);
// Whether the material switches off the passes of this light mode.
bool PassDisabled(const SharedMaterialData& material, ShaderPassType type);
// The render manager's current camera-stack state; null without a manager.
CameraStackRenderingState* CurrentStack();
// A global texture (nothing without global properties).
void SetGlobalTexture(ShaderPassContext& passContext, const char* name, ZezadoDad::FastPropertyName& slot, Texture* texture);
// Receives shadows and is not beyond the shadow distance entirely: its
// centre, or else its nearest point along the view axis, within it.
bool IsShadowReceiver(const RenderLoopContext& context, const RenderNode& node, const RenderObjectData& object);
} // namespace deferredloops

// Puts the no-shadow keywords in place (no light of these loops casts a
// shadow in this build).
void SetNoShadowKeywords(ShaderPassContext& passContext);
// Forgets the stencil-write material (runtime clean-up).
void CleanupDeferredLighting();

#include "Runtime/Camera/ActiveLights.h"

template<class Fn>
void ForEachDeferredLight(const ActiveLights& lights, Fn fn)
{
    const size_t end = lights.GetOnScreenEnd() < lights.lights.size() ? lights.GetOnScreenEnd() : lights.lights.size();
    const size_t first = lights.hasMainLight != 0 ? 1 : 0;
    for (size_t i = first; i < end; ++i)
        fn(lights.lights[i]);
    if (lights.hasMainLight != 0 && !lights.lights.empty())
        fn(lights.lights[0]);
}
