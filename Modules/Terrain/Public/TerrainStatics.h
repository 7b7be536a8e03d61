#pragma once
// The terrain module's process-wide statics that the library keeps beside
// tree wind: the cached triangle lists of terrain patches (16 slots, built at
// runtime start, freed at clean-up) and the tree renderer's nine sort
// directions (a constant table). No terrain exists in this library, so the
// lists stay empty.
//
// Threads: main thread. Nothing fails.
#include "Runtime/Math/Vector3.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

struct CachedTriList
{
    uint32_t count = 0;
    uint16_t* indices = nullptr;  // freed under the vertex data label
};

enum { kCachedTriListCount = 16 };

// The list in `slot` (0..15), or null outside runtime start or for a bad slot.
CachedTriList* GetCachedTriList(int slot);

namespace TreeRendererUtils { namespace SortUtility {
    // (x, 0, z) for z = 1, 0, -1 (outer) and x = -1, 0, 1 (inner).
    extern const Vector3f sortDirections[9];
} }

// The runtime start and clean-up pair of the cached lists (order 0).
void InitializeCachedTriList();
void DestroyCachedTriList();

// The splat materials' property names and shader tags, built at runtime
// start (order 1); the fourteen per-layer name arrays stay empty here.
struct SplatStaticVars
{
    enum { kLayerNameArrays = 14 };
    SplatStaticVars();

    ZezadoDad::FastPropertyName control;
    ZezadoDad::FastPropertyName numLayersCount;
    dynamic_array<ZezadoDad::FastPropertyName> layerNames[kLayerNameArrays];
    ZezadoDad::FastPropertyName dstBlend;
    ShaderTagID splatCount, name, format, size;
};
// Null outside runtime start.
const SplatStaticVars* GetSplatStaticVars();
void InitializeSplatStaticVars();
void DestroySplatStaticVars();
