#pragma once
// Small drawing helpers the render loops share: a full-screen (or
// sub-rectangle) quad whose corners carry the camera-space point or view ray
// of that corner as their normal (the deferred and motion-vector passes
// reconstruct positions from it), and the lighting-layer channel mask of a
// light's culling mask.
//
// Lights: the light-geometry, light-mesh and cookie helpers of the
// deferred loops are in DeferredLighting.h; the forward loop's light set-up
// is in ForwardLights.h.
//
// Threads: the thread that renders, with its device.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>

class Camera;
class GfxDevice;
struct LightingLayers;

// Eye 0 or 1 draws for that eye alone (single-pass stereo); eye 2 (mono)
// once with the caller's view and projection.
void RenderFullScreenQuad(GfxDevice& device, const Camera& camera, VertexInputMasks masks, const Rectf& rect, float depth, int eye);
// Once per eye under single-pass stereo, else once (mono).
void RenderFullScreenQuad(GfxDevice& device, const Camera& camera, VertexInputMasks masks, const Rectf& rect, float depth);

// The channels (bit per channel) of the layers a light does not light:
// every layer whose bit is clear in `cullingMask` and that has a lighting
// channel. A light lighting every layer gives 0.
uint32_t LightMask(uint32_t cullingMask, const LightingLayers& layers);
