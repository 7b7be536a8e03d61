#pragma once
// How a compute skinning or blend-shape pass is laid out: which kernel of the
// built-in skinning and blend-shape shaders serves a bone count and a set of
// vertex channels, and how many 64-thread groups cover the vertices. Pure
// functions, callable from any thread.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include <cstdint>

// Channel bits of a ShaderChannelMask that compute skinning reads.
enum : ShaderChannelMask
{
    kSkinningChannelPosition = 1u << 0,
    kSkinningChannelNormal = 1u << 1,
    kSkinningChannelTangent = 1u << 2,
};

// Bones per vertex meaning "each vertex names its own count".
constexpr int kVariableBonesPerVertex = 255;
constexpr uint32_t kSkinningThreadGroupSize = 64;

// True when the channels, ignoring normal and tangent, are exactly the
// position: the only layouts the kernels skin.
bool IsComputeSkinningChannelMaskSupported(ShaderChannelMask channels);

// The skinning kernel: a base of 4, 8 or 12 for 1, 2 or 4 bones per vertex
// and 0 for a variable count, plus 1 with normals and 2 with tangents. -1 for
// any other bone count (no kernel exists; the caller skips the work).
int GetSkinningKernelIndex(int bonesPerVertex, ShaderChannelMask channels);

// The blend-shape kernel: 2 with normals and tangents, 1 with normals only,
// else 0.
int GetBlendShapeKernelIndex(ShaderChannelMask channels);

// Groups of kSkinningThreadGroupSize covering the vertices; 0 for none (and
// for a negative count).
uint32_t GetSkinningThreadGroupCount(int vertexCount);
