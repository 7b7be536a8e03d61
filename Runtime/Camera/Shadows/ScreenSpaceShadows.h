#pragma once
// Screen-space shadows: a directional light's cascaded shadow map collected
// into a screen-sized texture by a full-screen pass with the graphics
// settings' screen-space shadows shader, so later passes read one shadow
// term per pixel (keyword SHADOWS_SCREEN). Also the cascade parameters that
// describe the map to shaders, and the projection fix-up for devices with a
// reversed depth buffer.
//
// Ownership: the collect material is process-wide, made on first use and
// dropped by CleanupShadows at engine shut-down. The returned texture is a
// temporary the caller owns; the depth shadow map is consumed (released to
// the pool).
//
// Threads: the camera's rendering thread; the device is used in immediate mode.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <cstdint>

class Camera;
class GfxDevice;
class RenderTexture;
class SharedLightData;

// Cascade matrices 1-3, split distances, split spheres and the texel scales
// of cascades 1-3 relative to cascade 0; SHADOWS_SINGLE_CASCADE on for
// fewer than two splits. The map size is not used.
void SetCascadedShadowShaderParams(GfxDevice& device, const Matrix4x4f worldToShadow[4], int splitCount, const float splitDistances[5],
    const Vector4f splitSpheres[4], const Vector2f& shadowMapSize, ShaderPassContext& passContext);

// The projection with its clip-z row negated when the depth buffer is reversed.
void GetProjMatrixForShadowToWorldComposition(bool reversedDepth, const Matrix4x4f& projection, Matrix4x4f& out);

// The four view-space rays to the far plane at the viewport corners
// (0,0), (1,0), (1,1), (0,1), z pointing away from the camera.
void CalculateScreenSpaceShadowRays(const Camera& camera, Vector3f rays[4]);

// Collects the light's shadow map into a new screen-sized texture; null
// (with a warning, the map released) when the setting is off or no collect
// material exists, or when no texture could be had.
RenderTexture* ComputeScreenSpaceShadowMap(const Camera& camera, const SharedLightData& light, RenderTexture* shadowMap,
    int shadowType, int shadowProjection, ShaderPassContext& passContext, uint32_t setActiveFlags);

// Drops the collect material (engine shut-down).
void CleanupShadows();
