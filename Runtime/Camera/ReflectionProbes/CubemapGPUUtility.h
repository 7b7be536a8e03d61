#pragma once
// GPU helpers of the reflection probes: a cube face drawn as one full-screen
// quad whose corners carry the face's directions, the blend of two cubes
// into every face and mip of a destination ("Hidden/CubeBlend"), and the
// in-place blur of a cube's mip chain with its remap to roughness levels
// ("Hidden/CubeBlur", "Hidden/CubeCopy").
//
// The three materials are made on first use from shaders found by name and
// kept until the runtime cleans up. A missing shader makes the blend return
// false and the convolution -1 without drawing.
//
// Threads: main thread, through the graphics device.
#include <cstdint>

class RenderTexture;
class Texture;

bool CubemapGPUBlend(Texture* a, Texture* b, float t, RenderTexture* destination);
int CubemapGPUConvolution(RenderTexture* source, RenderTexture* scratch, bool otherTexturePrimed, int32_t faceMask, uint32_t firstLevel,
                          uint32_t lastLevel, bool roughnessRemap);
// Forgets the three materials (the runtime's clean-up does this); with
// `destroy`, destroys them first (tests whose shaders go away).
void CleanupCubemapGPUUtilityMaterials(bool destroy);
// The fractional source level level `r` of a `width`-texel chain samples in
// the roughness remap.
float RoughnessRemapSampleLevel(uint32_t width, uint32_t r);
